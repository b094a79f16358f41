// Reading TinyVG, the compact binary vector format (version 1), from bytes
// in memory: the header and colour table first, then one drawing command at
// a time until the end of the document.
//
// The reader never writes TinyVG and never logs: its errors go to the caller
// unchanged. The lists a command hands out live in the parser and are valid
// until the next command is read.
//
// Counts in the file are not trusted for allocation: a list is made room for
// only when the bytes left could hold it, so a short file that claims
// billions of points fails with EndOfStream, as reading them would, without
// asking for the memory first.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/foundation/Error.hpp"

namespace ridaz::vodi {

// Straight (not premultiplied) colour, channels in 0..1.
struct TvgColor {
    float r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const TvgColor&, const TvgColor&) = default;
};

// Width of every coordinate: 16 bits, 8 bits or 32 bits.
enum class TvgCoordinateRange : std::uint8_t { default_range = 0, reduced = 1, enhanced = 2 };
enum class TvgColorEncoding : std::uint8_t { rgba8888 = 0, rgb565 = 1, rgba_f32 = 2, custom = 3 };

struct TvgPoint {
    float x = 0, y = 0;
    friend bool operator==(const TvgPoint&, const TvgPoint&) = default;
};

enum class TvgStyleKind : std::uint8_t { flat = 0, linear = 1, radial = 2 };

// A flat colour, or a gradient from colour_index at p0 to colour_index_1 at p1.
struct TvgStyle {
    TvgStyleKind kind = TvgStyleKind::flat;
    std::uint32_t color_index = 0;
    TvgPoint p0, p1;
    std::uint32_t color_index_1 = 0;
};

struct TvgRect {
    float x = 0, y = 0, w = 0, h = 0;
};

struct TvgLine {
    TvgPoint p0, p1;
};

enum class TvgNodeKind : std::uint8_t {
    line = 0, horizontal_line = 1, vertical_line = 2, cubic_bezier = 3,
    arc_circle = 4, arc_ellipse = 5, close = 6, quadratic_bezier = 7,
};

// One step of a path segment; which fields count depends on the kind.
struct TvgNode {
    TvgNodeKind kind = TvgNodeKind::line;
    std::optional<float> line_width;  // carried, not used for drawing
    TvgPoint end;                     // line, béziers, arcs
    float coordinate = 0;             // horizontal line: x; vertical line: y
    TvgPoint control0, control1;      // cubic: both; quadratic: control0
    float radius_x = 0, radius_y = 0;  // arc circle: both the radius
    float rotation = 0;               // arc ellipse, degrees
    bool large_arc = false;
    bool sweep = false;
};

struct TvgSegment {
    TvgPoint start;
    std::span<const TvgNode> nodes;  // at least one
};

enum class TvgCommandKind : std::uint8_t {
    end_of_document = 0, fill_polygon = 1, fill_rectangles = 2, fill_path = 3, draw_lines = 4,
    draw_line_loop = 5, draw_line_strip = 6, draw_line_path = 7, outline_fill_polygon = 8,
    outline_fill_rectangles = 9, outline_fill_path = 10,
};

// One drawing command. Fills use fill_style, lines line_style and
// line_width, outline fills all three; the item list of the kind is set.
struct TvgCommand {
    TvgCommandKind kind = TvgCommandKind::end_of_document;
    TvgStyle fill_style;
    TvgStyle line_style;
    float line_width = 0;
    std::span<const TvgPoint> points;
    std::span<const TvgRect> rectangles;
    std::span<const TvgLine> lines;
    std::span<const TvgSegment> segments;
};

struct TvgParser {
    std::span<const std::uint8_t> source;
    std::size_t position = 0;
    std::vector<TvgColor> colors;
    std::uint32_t width = 0;  // units, never 0
    std::uint32_t height = 0;
    std::uint8_t version = 1;
    std::uint8_t scale = 0;  // fraction bits of every coordinate
    TvgColorEncoding color_encoding = TvgColorEncoding::rgba8888;
    TvgCoordinateRange coordinate_range = TvgCoordinateRange::default_range;
    bool at_end = false;

    // Reused by every command: what the last command's lists point into.
    std::vector<TvgPoint> scratch_points;
    std::vector<TvgRect> scratch_rects;
    std::vector<TvgLine> scratch_lines;
    std::vector<TvgSegment> scratch_segments;
    std::vector<TvgNode> scratch_nodes;
};

// Reads the header and the colour table. InvalidData, UnsupportedVersion,
// UnsupportedColorFormat, EndOfStream, OutOfMemory.
Result<TvgParser> tvgParserInit(std::span<const std::uint8_t> bytes);

// The next command; end_of_document sets at_end, and the caller stops there.
// InvalidData, EndOfStream, OutOfMemory.
Result<TvgCommand> tvgParserNextCommand(TvgParser& parser);

// One variable-length unsigned number at the parser's position (seven bits a
// byte); InvalidData when cut short or above 32 bits.
Result<std::uint32_t> tvgReadVarUInt(TvgParser& parser);

// A path holds at most this many segments; more is InvalidData.
inline constexpr std::uint32_t kTvgMaxSegments = 1024;

}  // namespace ridaz::vodi
