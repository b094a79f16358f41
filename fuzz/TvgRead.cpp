// Reads arbitrary bytes as a TinyVG drawing to the end or the first error,
// then tessellates the ones that read. Every list a command hands out must
// lie within what the bytes could hold, reading must stop, and a mesh must
// index only its own vertices.
#include <cstddef>
#include <cstdint>
#include <span>

#include "vodi/core/Window.hpp"
#include "vodi/render/RenderTvg.hpp"
#include "vodi/render/TinyVg.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/TestBackend.hpp"

namespace {

using namespace ridaz;
using namespace ridaz::vodi;

void readAll(std::span<const std::uint8_t> bytes) {
    auto parser = tvgParserInit(bytes);
    if (!parser) return;
    require(parser->width > 0 && parser->height > 0, "a drawing of size 0 was accepted");
    require(parser->colors.size() <= bytes.size(), "more colours than bytes");
    while (!parser->at_end) {
        std::size_t before = parser->position;
        auto command = tvgParserNextCommand(*parser);
        if (!command) return;
        require(parser->position > before, "a command consumed nothing");
        require(parser->position <= bytes.size(), "read past the end");
        std::size_t items = command->points.size() + command->rectangles.size() + command->lines.size() +
                            command->segments.size();
        require(items <= bytes.size(), "more items than bytes");
        for (const TvgSegment& s : command->segments) require(!s.nodes.empty(), "a segment without nodes");
        if (command->kind == TvgCommandKind::end_of_document) continue;
        const auto style_ok = [&](const TvgStyle& s) {
            return s.color_index < parser->colors.size() &&
                   (s.kind == TvgStyleKind::flat || s.color_index_1 < parser->colors.size());
        };
        const bool fills = command->kind <= TvgCommandKind::fill_path ||
                           command->kind >= TvgCommandKind::outline_fill_polygon;
        const bool lines = command->kind >= TvgCommandKind::draw_lines;
        if (fills) require(style_ok(command->fill_style), "a fill colour outside the table");
        if (lines) require(style_ok(command->line_style), "a line colour outside the table");
    }
}

// One window for the whole run: tessellating strokes asks it for the clip.
Window& fuzzWindow() {
    static TestBackend backend;
    static Window win;
    static bool ready = [] {
        require(windowInit(win, WindowInit{testBackendOps(backend), renderOpsWithText()}).has_value(),
                "the fuzz window did not start");
        return true;
    }();
    (void)ready;
    return win;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    readAll(bytes);
    // Small drawings only: a large one is as valid but slow to tessellate,
    // and the reading above has seen it.
    if (size > 512) return 0;
    TvgDrawOptions options;
    options.stroke_override = kWhite;
    auto mesh = buildIconMesh(fuzzWindow(), bytes, 24, options);
    if (!mesh) return 0;
    require(mesh->vertexes.size() <= 65536, "a mesh beyond 16-bit indices");
    for (std::uint16_t i : mesh->indices) require(i < mesh->vertexes.size(), "an index past the vertices");
    return 0;
}
