// Reading TinyVG: header fields and their errors, numbers, colours, each
// command and path node, and that no cut-short drawing is accepted.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "vodi/render/TinyVg.hpp"
#include "vodi/render/ToolkitIcons.hpp"

namespace ridaz::vodi::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// 20 × 20, scale 10, rgba8888, default range, one opaque white colour.
const Bytes kHeader = {0x72, 0x56, 0x01, 0x0A, 20, 0, 20, 0, 0x01, 255, 255, 255, 255};

// Gives the first error met, whether in the header or in a later command. If the drawing reads to
// its end, the test is marked as failed and Unexpected is returned, so that callers still get a
// value to compare.
Error errorOf(const Bytes& b) {
    auto p = tvgParserInit(b);
    if (!p) return p.error();
    while (!p->at_end) {
        auto c = tvgParserNextCommand(*p);
        if (!c) return c.error();
    }
    ADD_FAILURE() << "read without an error";
    return Error::Unexpected;
}

std::vector<TvgCommand> readAll(TvgParser& p) {
    std::vector<TvgCommand> out;
    while (!p.at_end) {
        auto c = tvgParserNextCommand(p);
        EXPECT_TRUE(c) << (c ? "" : errorName(c.error()));
        // Leaves at the first error, since a failed read need not set at_end and the loop could
        // then go on for ever. The end-of-document command is kept in the result, so a drawing of
        // one shape gives two commands.
        if (!c) break;
        out.push_back(*c);
    }
    return out;
}

TEST(TinyVgTest, AnEmptyDrawing) {
    // The fourth byte packs three fields: 0x0A is scale 10 in the low four bits, with zero for the
    // colour encoding in the next two and for the coordinate range in the top two. Sizes follow
    // low byte first, then no colours, the end command and one stray byte.
    const Bytes b = {0x72, 0x56, 0x01, 0x0A, 20, 0, 20, 0, 0x00, 0x00, 0xEE};
    auto p = tvgParserInit(b);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 20u);
    EXPECT_EQ(p->height, 20u);
    EXPECT_EQ(p->scale, 10);
    EXPECT_EQ(p->color_encoding, TvgColorEncoding::rgba8888);
    EXPECT_EQ(p->coordinate_range, TvgCoordinateRange::default_range);
    EXPECT_TRUE(p->colors.empty());
    auto c = tvgParserNextCommand(*p);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, TvgCommandKind::end_of_document);
    EXPECT_TRUE(p->at_end);  // the byte after it is never read
}

TEST(TinyVgTest, HeaderSizesAndErrors) {
    struct Row {
        const char* name;
        Bytes bytes;
        std::optional<Error> error;
        std::uint32_t width;
    };
    // The range decides how wide the size fields are: two bytes each by default, one for 0x40 and
    // four for 0x80. A zero size stands for 65536 or 256 in the first two and is an error in the
    // third. A missing magic or version byte is InvalidData, while most later cuts are
    // EndOfStream. The colour count is an exception, because a broken variable-length number is
    // InvalidData. Custom colours are refused only when there is at least one.
    const Row rows[] = {
        {"default range width 0 is 65536", {0x72, 0x56, 1, 0x00, 0, 0, 1, 0, 0}, {}, 65536},
        {"reduced range width 0 is 256", {0x72, 0x56, 1, 0x40, 0, 1, 0}, {}, 256},
        {"enhanced range width 0", {0x72, 0x56, 1, 0x80, 0, 0, 0, 0, 1, 0, 0, 0, 0}, Error::InvalidData, 0},
        {"enhanced range height 0", {0x72, 0x56, 1, 0x80, 5, 0, 0, 0, 0, 0, 0, 0, 0}, Error::InvalidData, 0},
        {"enhanced range", {0x72, 0x56, 1, 0x80, 5, 0, 0, 0, 6, 0, 0, 0, 0}, {}, 5},
        {"one byte", {0x72}, Error::InvalidData, 0},
        {"bad magic", {0x72, 0x57, 1, 0, 1, 0, 1, 0, 0}, Error::InvalidData, 0},
        {"version missing", {0x72, 0x56}, Error::InvalidData, 0},
        {"version 2", {0x72, 0x56, 2, 0, 1, 0, 1, 0, 0}, Error::UnsupportedVersion, 0},
        {"packed byte missing", {0x72, 0x56, 1}, Error::EndOfStream, 0},
        {"coordinate range 3", {0x72, 0x56, 1, 0xC0, 1, 1, 0}, Error::InvalidData, 0},
        {"height cut short", {0x72, 0x56, 1, 0, 1, 0, 1}, Error::EndOfStream, 0},
        {"colour count cut short", {0x72, 0x56, 1, 0, 1, 0, 1, 0, 0x80}, Error::InvalidData, 0},
        {"custom colours, none", {0x72, 0x56, 1, 0x30, 1, 0, 1, 0, 0}, {}, 1},
        {"custom colours, one", {0x72, 0x56, 1, 0x30, 1, 0, 1, 0, 1, 0, 0, 0, 0}, Error::UnsupportedColorFormat, 0},
        {"colour cut short", {0x72, 0x56, 1, 0, 1, 0, 1, 0, 1, 255, 255}, Error::EndOfStream, 0},
        // A count the bytes cannot hold fails as reading them would, without
        // asking for room for four billion colours first.
        {"colour count beyond the bytes", {0x72, 0x56, 1, 0, 1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 1, 2},
         Error::EndOfStream, 0},
    };
    for (const Row& r : rows) {
        auto p = tvgParserInit(r.bytes);
        // Rows without an error must parse and give the stated width; the width in the other rows
        // is not looked at.
        if (r.error) {
            ASSERT_FALSE(p) << r.name;
            EXPECT_EQ(p.error(), *r.error) << r.name << ": " << errorName(p.error());
        } else {
            ASSERT_TRUE(p) << r.name << ": " << errorName(p.error());
            EXPECT_EQ(p->width, r.width) << r.name;
        }
    }
}

TEST(TinyVgTest, VarUIntsAndUnits) {
    struct Row {
        Bytes bytes;
        std::optional<std::uint32_t> value;
    };
    // Each byte carries seven bits, lowest first, and its top bit says that another follows: 0x81,
    // 0x01 is 1 + (1 << 7) = 129. After four bytes 28 bits are filled, so the fifth may add only
    // four: 0x0F completes the largest 32-bit value, and 0x10 would set bit 32.
    const Row rows[] = {
        {{0x05}, 5u},
        {{0x81, 0x01}, 129u},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, 4294967295u},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0x10}, {}},
        {{0x80}, {}},
    };
    for (const Row& r : rows) {
        TvgParser p;
        // No header is needed here: a fresh parser starts reading at the first byte of its source.
        p.source = r.bytes;
        auto v = tvgReadVarUInt(p);
        if (r.value) {
            ASSERT_TRUE(v);
            EXPECT_EQ(*v, *r.value);
        } else {
            ASSERT_FALSE(v);
            EXPECT_EQ(v.error(), Error::InvalidData);
        }
    }

    // Scale 10, default range: 1024 is 1.0 and −512 is −0.5.
    // The parser reads the bytes in place: they outlive it.
    const Bytes one_point = cat({kHeader, {0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0xFE, 0x00}});
    auto p = tvgParserInit(one_point);
    ASSERT_TRUE(p);
    auto c = tvgParserNextCommand(*p);
    ASSERT_TRUE(c);
    // Counts of points are stored less one, so the zero byte after the command means a single
    // point.
    ASSERT_EQ(c->points.size(), 1u);
    EXPECT_EQ(c->points[0], (TvgPoint{1.0f, -0.5f}));
    // Scale 0, reduced range: the byte 0xFF is −1.
    const Bytes reduced = {0x72, 0x56, 1, 0x40, 8, 8, 1, 1, 2, 3, 4, 0x01, 0x00, 0x00, 0xFF, 0x01};
    auto q = tvgParserInit(reduced);
    ASSERT_TRUE(q);
    c = tvgParserNextCommand(*q);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->points[0], (TvgPoint{-1.0f, 1.0f}));
}

TEST(TinyVgTest, ColourEncodings) {
    // The first colour has every bit set. The second is 0x001F once its bytes are put in order,
    // and its low five bits are red. This encoding has no alpha, so both must come out opaque.
    const Bytes rgb565 = {0x72, 0x56, 1, 0x10, 1, 0, 1, 0, 2, 0xFF, 0xFF, 0x1F, 0x00};
    auto p = tvgParserInit(rgb565);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->colors.size(), 2u);
    EXPECT_EQ(p->colors[0], (TvgColor{1, 1, 1, 1}));
    EXPECT_EQ(p->colors[1], (TvgColor{1, 0, 0, 1}));
    const Bytes rgba = {0x72, 0x56, 1, 0x00, 1, 0, 1, 0, 1, 255, 0, 51, 102};
    auto q = tvgParserInit(rgba);
    ASSERT_TRUE(q);
    // Bytes are divided by 255: 51 gives 0.2 and 102 gives 0.4.
    EXPECT_EQ(q->colors[0], (TvgColor{1, 0, 0.2f, 0.4f}));
    Bytes f32 = {0x72, 0x56, 1, 0x20, 1, 0, 1, 0, 1};
    for (float v : {0.25f, 0.5f, 0.75f, 1.0f}) {
        // Copies each float's bytes in the machine's own order. The four values are exact in
        // binary, so they can be compared for equality after the round trip.
        auto raw = std::bit_cast<std::array<std::uint8_t, 4>>(v);
        f32.insert(f32.end(), raw.begin(), raw.end());
    }
    auto r = tvgParserInit(f32);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->colors[0], (TvgColor{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST(TinyVgTest, CommandsAndTheirErrors) {
    // 0x41: fill_polygon with a linear gradient from colour 0 to colour 0.
    const Bytes gradient = cat({kHeader, {0x41, 0x00, 0, 4, 0, 4, 0, 8, 0, 8, 0x00, 0x00, 0, 1, 0, 1, 0x00}});
    auto p = tvgParserInit(gradient);
    ASSERT_TRUE(p);
    auto cmds = readAll(*p);
    // The polygon and the end of the document.
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(cmds[0].kind, TvgCommandKind::fill_polygon);
    EXPECT_EQ(cmds[0].fill_style.kind, TvgStyleKind::linear);
    // The gradient's second point is stored as 0x0800 twice, and 2048 / 1024 = 2 at scale 10.
    EXPECT_EQ(cmds[0].fill_style.p1, (TvgPoint{2, 2}));

    struct Row {
        const char* name;
        Bytes commands;
        Error error;
    };
    // The header brings one colour, so index 0 is the only valid one and index 1 is already past
    // the end. The path row's count 0x80, 0x08 is 1024, stored less one, so it asks for 1025
    // segments and is refused before any are read. The row without an end command has a complete
    // polygon; its error comes from the read after it.
    const Row rows[] = {
        {"primary style kind 3", {0xC1}, Error::InvalidData},
        {"command index 11", {0x0B}, Error::InvalidData},
        {"no end of document", {0x01, 0x00, 0x00, 0, 0, 0, 0}, Error::EndOfStream},
        {"flat colour index equal to the count", {0x01, 0x00, 0x01, 0, 0, 0, 0, 0x00}, Error::InvalidData},
        {"gradient colour index equal to the count", {0x41, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x01}, Error::InvalidData},
        {"secondary style kind 3", {0x08, 0xC0}, Error::InvalidData},
        {"a point count beyond the bytes", {0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 0x00, 0, 0}, Error::EndOfStream},
        {"a path of 1025 segments", {0x03, 0x80, 0x08, 0x00}, Error::InvalidData},
        {"a node byte missing", {0x03, 0x00, 0x00, 0x00, 0, 0, 0, 0}, Error::EndOfStream},
    };
    // The joined bytes are a temporary that lives until the whole expression is done, so the
    // parser inside errorOf can read them in place.
    for (const Row& r : rows) EXPECT_EQ(errorOf(cat({kHeader, r.commands})), r.error) << r.name;
}

TEST(TinyVgTest, PathNodes) {
    // One segment of eight nodes, one of each kind: 0x10 is a line with a
    // width before its end point, 0x08 a plain line (bit 3 ignored).
    const Bytes path = {
        0x07, 0x00, 0x00, 0x00, 0x04,  // draw_line_path, 1 segment, colour 0, width 1/256
        0x07,                          // 8 nodes
        0x00, 0x04, 0x00, 0x04,        // start (1, 1)
        0x10, 0x00, 0x02, 0x00, 0x08, 0x00, 0x08,  // line, width 0.5, to (2, 2)
        0x08, 0x00, 0x0C, 0x00, 0x0C,              // line to (3, 3)
        0x01, 0x00, 0x10,                          // horizontal to x 4
        0x02, 0x00, 0x14,                          // vertical to y 5
        0x03, 0, 0, 0, 0, 0, 0x04, 0, 0x04, 0, 0x08, 0, 0x08,  // cubic
        0x04, 0x03, 0x00, 0x04, 0x00, 0x08, 0x00, 0x08,        // circle arc, large and sweep
        0x05, 0x02, 0x00, 0x04, 0x00, 0x08, 0x00, 0x5A, 0x00, 0x04, 0x00, 0x04,  // ellipse arc, 22.5°
        0x06,                                                  // close
        0x00,
    };
    const Bytes drawing = cat({kHeader, path});
    auto p = tvgParserInit(drawing);
    ASSERT_TRUE(p);
    auto c = tvgParserNextCommand(*p);
    ASSERT_TRUE(c) << errorName(c.error());
    ASSERT_EQ(c->segments.size(), 1u);
    const TvgSegment& s = c->segments[0];
    EXPECT_EQ(s.start, (TvgPoint{1, 1}));
    // The node count is also stored less one: 0x07 means eight.
    ASSERT_EQ(s.nodes.size(), 8u);
    EXPECT_EQ(s.nodes[0].kind, TvgNodeKind::line);
    // The width 0x0200 is 512 / 1024 = 0.5. It is optional for each node, and the next line, whose
    // tag lacks bit 4, must leave it unset.
    EXPECT_EQ(s.nodes[0].line_width, 0.5f);
    EXPECT_EQ(s.nodes[0].end, (TvgPoint{2, 2}));
    EXPECT_EQ(s.nodes[1].kind, TvgNodeKind::line);
    EXPECT_FALSE(s.nodes[1].line_width);
    // Horizontal and vertical lines store one number instead of a point: 0x1000 is 4096 / 1024 =
    // 4, and 0x1400 is 5.
    EXPECT_EQ(s.nodes[2].coordinate, 4);
    EXPECT_EQ(s.nodes[3].coordinate, 5);
    EXPECT_EQ(s.nodes[4].kind, TvgNodeKind::cubic_bezier);
    // The second of the two control points; the first is at the origin in these bytes.
    EXPECT_EQ(s.nodes[4].control1, (TvgPoint{1, 1}));
    EXPECT_EQ(s.nodes[5].kind, TvgNodeKind::arc_circle);
    // The flag byte 0x03 sets both: bit 0 is the large arc and bit 1 the sweep. The ellipse below
    // has 0x02, so only its sweep is set.
    EXPECT_TRUE(s.nodes[5].large_arc && s.nodes[5].sweep);
    // A circle arc stores a single radius, which must be filled in as the vertical one too.
    EXPECT_EQ(s.nodes[5].radius_y, 1);
    EXPECT_EQ(s.nodes[6].kind, TvgNodeKind::arc_ellipse);
    EXPECT_FALSE(s.nodes[6].large_arc);
    EXPECT_TRUE(s.nodes[6].sweep);
    // Angles use the same units as coordinates: 0x5A00 is 23040 / 1024 = 22.5.
    EXPECT_EQ(s.nodes[6].rotation, 22.5f);
    EXPECT_EQ(s.nodes[7].kind, TvgNodeKind::close);
    // Finding the end command here shows that the path took exactly its own bytes; one too many or
    // too few would misread this one.
    c = tvgParserNextCommand(*p);
    ASSERT_TRUE(c);
    EXPECT_TRUE(p->at_end);
}

// A view of an icon's bytes with a name for failure messages. It owns nothing, so the bytes must
// outlive it.
struct Icon {
    const char* name;
    std::span<const std::uint8_t> bytes;
};
const Icon kIcons[] = {
    {"dropdown_triangle", kIconDropdownTriangle}, {"sorted ascending", kIconSortedAscending},
    {"sorted descending", kIconSortedDescending}, {"down_arrow", kIconDownArrow},
    {"right_arrow", kIconRightArrow},             {"close", kIconClose},
    {"paste", kIconPaste},                        {"select all", kIconSelectAll},
    {"cut", kIconCut},                            {"copy", kIconCopy},
    {"find", kIconFind},                          {"reset", kIconReset},
};

TEST(TinyVgTest, TheToolkitIconsReadWholeAndNoPrefixOfThemReads) {
    for (const Icon& icon : kIcons) {
        auto p = tvgParserInit(icon.bytes);
        ASSERT_TRUE(p) << icon.name;
        EXPECT_EQ(p->width, 20u);
        EXPECT_EQ(p->height, 20u);
        EXPECT_EQ(p->scale, 10);
        ASSERT_EQ(p->colors.size(), 1u);
        EXPECT_EQ(p->colors[0], (TvgColor{1, 1, 1, 1}));
        auto cmds = readAll(*p);
        EXPECT_GE(cmds.size(), 2u) << icon.name;
        // The end command must be the last byte of the array, with nothing left over behind it.
        EXPECT_EQ(p->position, icon.bytes.size()) << icon.name;
        // Tries every length from empty up to one byte short. Each prefix is a copy of just that
        // length, so a read past the cut cannot find the icon's remaining bytes.
        for (std::size_t n = 0; n < icon.bytes.size(); ++n) {
            Bytes prefix(icon.bytes.begin(), icon.bytes.begin() + static_cast<std::ptrdiff_t>(n));
            Error e = errorOf(prefix);
            // Where the cut falls decides the error: inside the magic, the version or a
            // variable-length number it is InvalidData, elsewhere EndOfStream. A prefix that read
            // without error would be failed by errorOf itself.
            EXPECT_TRUE(e == Error::EndOfStream || e == Error::InvalidData)
                << icon.name << " cut at " << n << ": " << errorName(e);
        }
    }
    // Compares addresses, not contents: the two names must refer to the same bytes.
    EXPECT_EQ(static_cast<const void*>(kIconSortedDescending), static_cast<const void*>(kIconDropdownTriangle));
}

}  // namespace
}  // namespace ridaz::vodi::test
