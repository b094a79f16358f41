/*
 * Parses TinyVG bytes into a header with a colour table and then into one drawing command per
 * call. `tvgParserInit` must come first: it checks the header, loads the colours and leaves the
 * position at the first command, from where `tvgParserNextCommand` reads on. Both work through a
 * small reader that keeps no state of its own and moves the parser's position. The points,
 * rectangles, lines, segments and nodes of a command lie in scratch vectors of the parser that
 * later commands reuse, so a command has to be consumed before the next one is read. A failed read
 * does not move the position back.
 */
#include "vodi/render/TinyVg.hpp"

#include <bit>
#include <new>

namespace ridaz::vodi {
namespace {

struct Reader {
    TvgParser& p;

    // The position must never pass the end of the source, or this unsigned subtraction would wrap
    // to a huge number. The reads below keep to that by checking before they advance.
    std::size_t left() const { return p.source.size() - p.position; }

    // Fails with EndOfStream unless `bytes` more are there.
    Status need(std::uint64_t bytes) const {
        if (bytes > left()) return fail(Error::EndOfStream);
        return {};
    }

    Result<std::uint8_t> byte() {
        if (left() < 1) return fail(Error::EndOfStream);
        return p.source[p.position++];
    }

    // Takes at most 4 bytes, the width of the result, least significant first: 0x34 0x12 gives
    // 0x1234. The length is checked up front, so a failure consumes nothing.
    Result<std::uint32_t> little(int bytes) {
        if (left() < static_cast<std::size_t>(bytes)) return fail(Error::EndOfStream);
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= std::uint32_t{p.source[p.position++]} << (8 * i);
        return v;
    }

    // Seven bits a byte, least significant group first; the fifth byte is
    // taken whole and must fit the remaining four bits.
    Result<std::uint32_t> varUInt() {
        std::uint32_t value = 0;
        for (int i = 0; i < 5; ++i) {
            // Input ending inside the number is InvalidData here, not the EndOfStream of the other
            // reads.
            if (left() < 1) return fail(Error::InvalidData);
            std::uint8_t b = p.source[p.position++];
            if (i == 4) {
                // This also refuses a fifth byte with its continuation bit set. The largest value
                // accepted is 2^32 - 1.
                if (b > 15) return fail(Error::InvalidData);
                return value | (std::uint32_t{b} << 28);
            }
            // The bytes 0xAC 0x02 give 44 from the first and 2 << 7 = 256 from the second,
            // together 300.
            value |= std::uint32_t{b & 0x7Fu} << (7 * i);
            if ((b & 0x80) == 0) return value;
        }
        return value;  // not reached: the fifth byte returns
    }

    // Bytes of one coordinate. The size checks made before allocating rely on this matching what
    // `unit` consumes.
    int unitBytes() const {
        switch (p.coordinate_range) {
            case TvgCoordinateRange::reduced: return 1;
            case TvgCoordinateRange::enhanced: return 4;
            case TvgCoordinateRange::default_range: break;
        }
        return 2;
    }

    Result<float> unit() {
        const int n = unitBytes();
        std::uint32_t raw = RIDAZ_TRY(little(n));
        float v = 0;
        // Narrowing to the signed type of the same width restores the sign. With two bytes and a
        // scale of 4, raw 0xFFE8 is -24 and becomes -24 / 16 = -1.5.
        if (n == 1) v = static_cast<float>(static_cast<std::int8_t>(raw));
        else if (n == 2) v = static_cast<float>(static_cast<std::int16_t>(raw));
        else v = static_cast<float>(static_cast<std::int32_t>(raw));
        // The scale comes from four header bits, so it is at most 15 and the shift stays in range.
        return v / static_cast<float>(1u << p.scale);
    }

    Result<TvgPoint> point() {
        float x = RIDAZ_TRY(unit());
        float y = RIDAZ_TRY(unit());
        return TvgPoint{x, y};
    }

    Result<std::uint32_t> colorIndex() {
        std::uint32_t i = RIDAZ_TRY(varUInt());
        // Checked while parsing, so a style that is returned indexes an existing colour. With an
        // empty colour table every index fails, and with it every command that has a style.
        if (i >= p.colors.size()) return fail(Error::InvalidData);
        return i;
    }

    // 0 is a flat colour, 1 a linear and 2 a radial gradient. Callers refuse 3 beforehand; here it
    // would pass as radial.
    Result<TvgStyle> style(std::uint8_t kind) {
        TvgStyle s;
        if (kind == 0) {
            s.color_index = RIDAZ_TRY(colorIndex());
            return s;
        }
        s.kind = kind == 1 ? TvgStyleKind::linear : TvgStyleKind::radial;
        s.p0 = RIDAZ_TRY(point());
        s.p1 = RIDAZ_TRY(point());
        // Both indices are stored after the two points, and both are read before either is
        // checked.
        std::uint32_t i0 = RIDAZ_TRY(varUInt());
        std::uint32_t i1 = RIDAZ_TRY(varUInt());
        if (i0 >= p.colors.size() || i1 >= p.colors.size()) return fail(Error::InvalidData);
        s.color_index = i0;
        s.color_index_1 = i1;
        return s;
    }

    // Room for n items of `units` coordinates each, once the bytes are known to be there.
    template <class T>
    Result<std::span<const T>> items(std::vector<T>& into, std::uint64_t n, int units) {
        // Checked before the resize, so that a large count in a short input fails here instead of
        // asking for a large allocation. `n` is at most 2^32 and an item at most 16 bytes, so the
        // product cannot overflow 64 bits.
        RIDAZ_TRY(need(n * static_cast<std::uint64_t>(units * unitBytes())));
        try {
            // Overwrites what an earlier command left in this vector and may move it, which ends
            // the life of that command's span.
            into.resize(n);
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
        for (T& item : into) {
            if constexpr (std::is_same_v<T, TvgPoint>) {
                item = RIDAZ_TRY(point());
            } else if constexpr (std::is_same_v<T, TvgRect>) {
                item.x = RIDAZ_TRY(unit());
                item.y = RIDAZ_TRY(unit());
                item.w = RIDAZ_TRY(unit());
                item.h = RIDAZ_TRY(unit());
            } else {
                item.p0 = RIDAZ_TRY(point());
                item.p1 = RIDAZ_TRY(point());
            }
        }
        return std::span<const T>(into);
    }

    Result<TvgNode> node() {
        std::uint8_t tag = RIDAZ_TRY(byte());
        TvgNode n;
        // The low three bits of the tag select the kind and bit 0x10 says that a line width
        // follows. That width stands before the node's own data, so it has to be read first.
        n.kind = static_cast<TvgNodeKind>(tag & 0x07);
        if (tag & 0x10) n.line_width = RIDAZ_TRY(unit());
        // Both kinds of arc start with this byte: bit 0 is the large arc, bit 1 the sweep.
        const auto flags = [&]() -> Status {
            std::uint8_t f = RIDAZ_TRY(byte());
            n.large_arc = (f & 1) != 0;
            n.sweep = (f & 2) != 0;
            return {};
        };
        switch (n.kind) {
            case TvgNodeKind::line: n.end = RIDAZ_TRY(point()); break;
            case TvgNodeKind::horizontal_line:
            case TvgNodeKind::vertical_line: n.coordinate = RIDAZ_TRY(unit()); break;
            case TvgNodeKind::cubic_bezier:
                n.control0 = RIDAZ_TRY(point());
                n.control1 = RIDAZ_TRY(point());
                n.end = RIDAZ_TRY(point());
                break;
            case TvgNodeKind::arc_circle:
                RIDAZ_TRY(flags());
                // A circle stores one radius; filling in both lets users of the node treat it like
                // an ellipse.
                n.radius_x = n.radius_y = RIDAZ_TRY(unit());
                n.end = RIDAZ_TRY(point());
                break;
            case TvgNodeKind::arc_ellipse:
                RIDAZ_TRY(flags());
                n.radius_x = RIDAZ_TRY(unit());
                n.radius_y = RIDAZ_TRY(unit());
                // The rotation is stored as a coordinate, so it is divided by the document's scale
                // as well.
                n.rotation = RIDAZ_TRY(unit());
                n.end = RIDAZ_TRY(point());
                break;
            case TvgNodeKind::close: break;
            case TvgNodeKind::quadratic_bezier:
                n.control0 = RIDAZ_TRY(point());
                n.end = RIDAZ_TRY(point());
                break;
        }
        return n;
    }

    Result<std::span<const TvgSegment>> path(std::uint64_t segments) {
        // The format's own limit on segments per path; more is refused rather
        // than written past the table of node counts.
        if (segments > kTvgMaxSegments) return fail(Error::InvalidData);
        std::uint64_t counts[kTvgMaxSegments];
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < segments; ++i) {
            // Counts are stored less one, so a segment has at least one node. Adding in 64 bits
            // keeps a stored 2^32 - 1 from wrapping to 0.
            counts[i] = std::uint64_t{RIDAZ_TRY(varUInt())} + 1;
            total += counts[i];
        }
        // Each segment starts with a point and each node with its tag byte.
        RIDAZ_TRY(need(segments * 2 * static_cast<std::uint64_t>(unitBytes()) + total));
        try {
            p.scratch_segments.resize(segments);
            // Sized once for the nodes of all segments, because the spans taken below point into
            // this vector and growing it later would leave them dangling.
            p.scratch_nodes.resize(total);
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
        // Index of the first node of the current segment; the segments' nodes lie one after
        // another in the shared vector.
        std::size_t at = 0;
        for (std::uint64_t i = 0; i < segments; ++i) {
            TvgSegment& s = p.scratch_segments[i];
            s.start = RIDAZ_TRY(point());
            for (std::uint64_t k = 0; k < counts[i]; ++k) p.scratch_nodes[at + k] = RIDAZ_TRY(node());
            s.nodes = std::span<const TvgNode>(p.scratch_nodes).subspan(at, counts[i]);
            at += counts[i];
        }
        return std::span<const TvgSegment>(p.scratch_segments);
    }

    Result<TvgColor> color() {
        switch (p.color_encoding) {
            case TvgColorEncoding::rgba8888: {
                std::uint32_t v = RIDAZ_TRY(little(4));
                return TvgColor{static_cast<float>(v & 0xFF) / 255, static_cast<float>((v >> 8) & 0xFF) / 255,
                                static_cast<float>((v >> 16) & 0xFF) / 255, static_cast<float>(v >> 24) / 255};
            }
            case TvgColorEncoding::rgb565: {
                std::uint32_t v = RIDAZ_TRY(little(2));
                // Red is in the low five bits, green in the next six and blue in the top five,
                // each divided by its largest value. 0x001F is therefore full red, and alpha is
                // always 1.
                return TvgColor{static_cast<float>(v & 0x1F) / 31, static_cast<float>((v >> 5) & 0x3F) / 63,
                                static_cast<float>(v >> 11) / 31, 1};
            }
            case TvgColorEncoding::rgba_f32: {
                TvgColor c;
                // The four bytes are taken as the bits of a float, with no clamping to 0..1.
                c.r = std::bit_cast<float>(RIDAZ_TRY(little(4)));
                c.g = std::bit_cast<float>(RIDAZ_TRY(little(4)));
                c.b = std::bit_cast<float>(RIDAZ_TRY(little(4)));
                c.a = std::bit_cast<float>(RIDAZ_TRY(little(4)));
                return c;
            }
            case TvgColorEncoding::custom: break;
        }
        return fail(Error::UnsupportedColorFormat);
    }
};

// Must agree with the bytes `color` reads for each encoding. The 0 for custom would make any size
// check pass, so `tvgParserInit` refuses that encoding before it asks.
std::uint64_t colorBytes(TvgColorEncoding e) {
    switch (e) {
        case TvgColorEncoding::rgba8888: return 4;
        case TvgColorEncoding::rgb565: return 2;
        case TvgColorEncoding::rgba_f32: return 16;
        case TvgColorEncoding::custom: break;
    }
    return 0;
}

}  // namespace

// A temporary reader is enough, since the advance is kept in the parser itself.
Result<std::uint32_t> tvgReadVarUInt(TvgParser& parser) { return Reader{parser}.varUInt(); }

Result<TvgParser> tvgParserInit(std::span<const std::uint8_t> bytes) {
    TvgParser p;
    p.source = bytes;
    Reader r{p};
    if (bytes.size() < 2 || bytes[0] != 0x72 || bytes[1] != 0x56) return fail(Error::InvalidData);
    p.position = 2;
    // A missing version byte is reported as InvalidData; without this line `byte` would report
    // EndOfStream.
    if (r.left() < 1) return fail(Error::InvalidData);
    p.version = RIDAZ_TRY(r.byte());
    if (p.version != 1) return fail(Error::UnsupportedVersion);
    std::uint8_t packed = RIDAZ_TRY(r.byte());
    // One byte holds three fields: scale in the low four bits, colour encoding in the next two,
    // coordinate range in the top two. 0x45 gives scale 5, so coordinates are divided by 32,
    // encoding 0 and range 1.
    p.scale = packed & 0x0F;
    p.color_encoding = static_cast<TvgColorEncoding>((packed >> 4) & 0x03);
    const std::uint8_t range = packed >> 6;
    if (range == 3) return fail(Error::InvalidData);
    p.coordinate_range = static_cast<TvgCoordinateRange>(range);
    switch (p.coordinate_range) {
        case TvgCoordinateRange::default_range: {
            std::uint32_t w = RIDAZ_TRY(r.little(2));
            std::uint32_t h = RIDAZ_TRY(r.little(2));
            // A stored 0 means one more than the field can hold, 65536 for two bytes and 256 for
            // one. The four-byte form has no such meaning and refuses 0.
            p.width = w == 0 ? 65536 : w;
            p.height = h == 0 ? 65536 : h;
            break;
        }
        case TvgCoordinateRange::reduced: {
            std::uint32_t w = RIDAZ_TRY(r.little(1));
            std::uint32_t h = RIDAZ_TRY(r.little(1));
            p.width = w == 0 ? 256 : w;
            p.height = h == 0 ? 256 : h;
            break;
        }
        case TvgCoordinateRange::enhanced:
            p.width = RIDAZ_TRY(r.little(4));
            if (p.width == 0) return fail(Error::InvalidData);
            p.height = RIDAZ_TRY(r.little(4));
            if (p.height == 0) return fail(Error::InvalidData);
            break;
    }
    const std::uint32_t count = RIDAZ_TRY(r.varUInt());
    // Returns before the encoding is looked at, so a custom encoding is an error only when there
    // are colours to read.
    if (count == 0) return p;
    if (p.color_encoding == TvgColorEncoding::custom) return fail(Error::UnsupportedColorFormat);
    // Makes sure the whole table is present before room for it is allocated.
    RIDAZ_TRY(r.need(std::uint64_t{count} * colorBytes(p.color_encoding)));
    try {
        p.colors.resize(count);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    for (TvgColor& c : p.colors) c = RIDAZ_TRY(r.color());
    return p;
}

Result<TvgCommand> tvgParserNextCommand(TvgParser& p) {
    Reader r{p};
    const std::uint8_t b = RIDAZ_TRY(r.byte());
    const std::uint8_t index = b & 0x3F;
    const std::uint8_t primary = b >> 6;
    // The low six bits of the first byte are the command, 0 to 10, and the top two the primary
    // style kind. A style kind of 3 is refused for every command, including the end, which has no
    // style.
    if (primary == 3 || index > 10) return fail(Error::InvalidData);
    TvgCommand c;
    c.kind = static_cast<TvgCommandKind>(index);
    switch (c.kind) {
        // `at_end` is for the caller to test: this function does not look at it, and another call
        // would read on from the next byte.
        case TvgCommandKind::end_of_document: p.at_end = true; return c;
        case TvgCommandKind::fill_polygon:
        case TvgCommandKind::fill_rectangles:
        case TvgCommandKind::fill_path: {
            // The count is stored less one and is widened before the addition, so it lies between
            // 1 and 2^32. It comes before the style, while the items come after it.
            const std::uint64_t n = std::uint64_t{RIDAZ_TRY(r.varUInt())} + 1;
            c.fill_style = RIDAZ_TRY(r.style(primary));
            if (c.kind == TvgCommandKind::fill_polygon) c.points = RIDAZ_TRY(r.items(p.scratch_points, n, 2));
            else if (c.kind == TvgCommandKind::fill_rectangles) c.rectangles = RIDAZ_TRY(r.items(p.scratch_rects, n, 4));
            else c.segments = RIDAZ_TRY(r.path(n));
            return c;
        }
        case TvgCommandKind::draw_lines:
        case TvgCommandKind::draw_line_loop:
        case TvgCommandKind::draw_line_strip:
        case TvgCommandKind::draw_line_path: {
            const std::uint64_t n = std::uint64_t{RIDAZ_TRY(r.varUInt())} + 1;
            c.line_style = RIDAZ_TRY(r.style(primary));
            c.line_width = RIDAZ_TRY(r.unit());
            // A line is two points, hence four coordinates an item, against two for a point.
            if (c.kind == TvgCommandKind::draw_lines) c.lines = RIDAZ_TRY(r.items(p.scratch_lines, n, 4));
            else if (c.kind == TvgCommandKind::draw_line_path) c.segments = RIDAZ_TRY(r.path(n));
            else c.points = RIDAZ_TRY(r.items(p.scratch_points, n, 2));
            return c;
        }
        case TvgCommandKind::outline_fill_polygon:
        case TvgCommandKind::outline_fill_rectangles:
        case TvgCommandKind::outline_fill_path: {
            const std::uint8_t head = RIDAZ_TRY(r.byte());
            // Here one byte holds both the count, 1 to 64, and the kind of the line style: 0x83
            // means 4 items and kind 2, a radial gradient.
            const std::uint64_t n = std::uint64_t{head & 0x3Fu} + 1;
            const std::uint8_t secondary = head >> 6;
            if (secondary == 3) return fail(Error::InvalidData);
            c.fill_style = RIDAZ_TRY(r.style(primary));
            // The fill style is stored first and takes its kind from the command byte; the line
            // style follows with the kind from `head`.
            c.line_style = RIDAZ_TRY(r.style(secondary));
            c.line_width = RIDAZ_TRY(r.unit());
            if (c.kind == TvgCommandKind::outline_fill_polygon) c.points = RIDAZ_TRY(r.items(p.scratch_points, n, 2));
            else if (c.kind == TvgCommandKind::outline_fill_rectangles)
                c.rectangles = RIDAZ_TRY(r.items(p.scratch_rects, n, 4));
            else c.segments = RIDAZ_TRY(r.path(n));
            return c;
        }
    }
    return fail(Error::InvalidData);
}

}  // namespace ridaz::vodi
