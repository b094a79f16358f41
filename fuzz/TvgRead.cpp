// Reads arbitrary bytes as a TinyVG drawing to the end or the first error.
// Every list a command hands out must lie within what the bytes could hold,
// and reading must stop: each command consumes at least its command byte.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vodi/render/TinyVg.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ridaz;
    using namespace ridaz::vodi;
    std::span<const std::uint8_t> bytes(data, size);
    auto parser = tvgParserInit(bytes);
    if (!parser) return 0;
    require(parser->width > 0 && parser->height > 0, "a drawing of size 0 was accepted");
    require(parser->colors.size() <= size, "more colours than bytes");
    while (!parser->at_end) {
        std::size_t before = parser->position;
        auto command = tvgParserNextCommand(*parser);
        if (!command) return 0;
        require(parser->position > before, "a command consumed nothing");
        require(parser->position <= size, "read past the end");
        std::size_t items = command->points.size() + command->rectangles.size() + command->lines.size() +
                            command->segments.size();
        require(items <= size, "more items than bytes");
        for (const TvgSegment& s : command->segments) require(!s.nodes.empty(), "a segment without nodes");
        if (command->kind != TvgCommandKind::end_of_document) {
            const auto style_ok = [&](const TvgStyle& s) {
                return s.color_index < parser->colors.size() &&
                       (s.kind == TvgStyleKind::flat || s.color_index_1 < parser->colors.size());
            };
            bool fills = command->kind == TvgCommandKind::fill_polygon ||
                         command->kind == TvgCommandKind::fill_rectangles ||
                         command->kind == TvgCommandKind::fill_path ||
                         command->kind >= TvgCommandKind::outline_fill_polygon;
            bool lines = command->kind >= TvgCommandKind::draw_lines;
            if (fills) require(style_ok(command->fill_style), "a fill colour outside the table");
            if (lines) require(style_ok(command->line_style), "a line colour outside the table");
        }
    }
    return 0;
}
