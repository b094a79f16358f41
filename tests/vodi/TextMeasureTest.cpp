// Measuring text: line ends, width limits, line heights, carriage returns
// and bytes that are not UTF-8.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/render/FontCache.hpp"
#include "vodi/render/TextMeasure.hpp"

namespace ridaz::vodi::test {
namespace {

// Measures short strings through the font functions and compares the sizes and stop offsets with
// the font cache entry or with the widths of other strings. Tests on the fixture run inside a
// begun frame, which is ended after each one. Expected widths come from measuring a plainer text
// with the same font, so no pixel count is tied to the face. The last test needs no window: it
// feeds bytes straight to the UTF-8 clean-up.
const Font kSans = fontNamed("DejaVu Sans", 12);

struct TextMeasureTest : WindowFixture {
    void SetUp() override {
        WindowFixture::SetUp();
        // A fatal failure in SetUp makes googletest skip the test body, so no test measures
        // without a frame.
        ASSERT_TRUE(windowBegin(win, 1));
    }
    void TearDown() override { (void)windowEnd(win, WindowEndOptions{false, true}); }

    FontCacheEntry& entry(Font f) {
        // The font is passed by value, so scaling its size to find the entry leaves kSans as it
        // was.
        f.size *= win.natural_scale;
        return **lookupFontCacheEntry(win, f);
    }
    float width(std::string_view text, TextMeasureOptions o = {}) { return fontMeasureTextEx(kSans, text, o).w; }
};

TEST_F(TextMeasureTest, ANewlineEndsTheLine) {
    std::size_t end = 0;
    TextMeasureOptions o;
    o.end_idx = &end;
    Size s = fontMeasureTextEx(kSans, "ab\ncd", o);
    // The offset lies past the newline, two letters plus one byte, though the width leaves the
    // newline out.
    EXPECT_EQ(end, 3u);
    EXPECT_EQ(s.w, width("ab"));
    EXPECT_EQ(s.h, entry(kSans).height);
}

TEST_F(TextMeasureTest, AWidthLimitStopsBeforeOrAtTheClosestEnd) {
    // The limits derive from these two widths. Were they 16 and 24, the first three rows would use
    // 19.5, 22 and 18: 19.5 has no room for the third letter, 22 is nearer to 24, and 18 is nearer
    // to 16.
    const float w2 = width("ab"), w3 = width("abc");
    ASSERT_LT(w2, w3);
    struct Row {
        const char* name;
        float limit;
        bool closest;
        std::size_t end;
    };
    const Row rows[] = {
        {"between two and three letters", (w2 + w3) / 2 - 0.5f, false, 2},
        {"closest end, three letters overshoot by less", w3 - (w3 - w2) / 4, true, 3},
        {"closest end, two letters fall short by less", w2 + (w3 - w2) / 4, true, 2},
        {"room for all", 1000, false, 4},
        {"no room", 0.5f, false, 0},
    };
    for (const Row& r : rows) {
        // No row expects 99, so a call that leaves the offset unwritten fails even where 0 is
        // expected.
        std::size_t end = 99;
        TextMeasureOptions o;
        o.end_idx = &end;
        o.max_width = r.limit;
        o.closest_end = r.closest;
        Size s = fontMeasureTextEx(kSans, "abcd", o);
        EXPECT_EQ(end, r.end) << r.name;
        EXPECT_EQ(s.w, r.end == 0 ? 0 : width(std::string_view("abcd").substr(0, r.end))) << r.name;
    }
}

TEST_F(TextMeasureTest, EmptyTextAndLineHeights) {
    const float line = entry(kSans).height;
    EXPECT_EQ(fontMeasureTextEx(kSans, ""), (Size{0, line}));
    EXPECT_EQ(fontMeasureText(kSans, ""), (Size{0, fontSizeOfM(kSans, 1).h}));
    EXPECT_EQ(fontSizeOfM(kSans, 10).w, 10 * width("M"));

    Font tall = kSans;
    tall.line_height_factor = 1.5f;
    // The first line advances by the factor and the last counts its natural height: 1.5 + 1 = 2.5
    // lines.
    EXPECT_FLOAT_EQ(fontMeasureText(tall, "M\nM").h, 2.5f * line);
    EXPECT_FLOAT_EQ(fontMeasureText(tall, "M\nM\n").h, 2.5f * line);  // a trailing newline adds no line
    EXPECT_FLOAT_EQ(fontLineHeight(tall), 1.5f * line);
    Font tight = kSans;
    tight.line_height_factor = 0.8f;
    // Below 1 the last line shrinks as well: 0.8 + 0.8 = 1.6, not 1.8.
    EXPECT_FLOAT_EQ(fontMeasureText(tight, "M\nM").h, 1.6f * line);
    EXPECT_FLOAT_EQ(fontLineHeight(tight), 0.8f * line);
    EXPECT_FLOAT_EQ(fontSizeOfM(tight, 1).h, 0.8f * line);

    Font none = kSans;
    none.size = 0;
    // Starts at a value other than the expected 0, to show that size zero still writes the ascent.
    float ascent = -1;
    TextMeasureOptions o;
    o.ascent_out = &ascent;
    EXPECT_EQ(fontMeasureTextEx(none, "abc", o), (Size{0, 0}));
    EXPECT_EQ(ascent, 0);
}

TEST_F(TextMeasureTest, ACarriageReturnMeasuresAsHalfASpace) {
    // It used to be measured through the face's own glyph for U+000D, which
    // drawing never uses, and that glyph joined the entry and threw its
    // atlas away.
    TextMeasureOptions off;
    off.kerning = false;
    FontCacheEntry& e = entry(kSans);
    // The ASCII table starts at code 32, so index 0 is the space. The half is rounded to whole
    // pixels: an advance of 5 would give 3.
    const float half_space = std::round(0.5f * e.ascii_glyphs[0].advance);
    EXPECT_EQ(width("a\rb", off), width("ab", off) + half_space);
    EXPECT_EQ(e.glyph_map.count('\r'), 0u);
}

TEST_F(TextMeasureTest, BytesThatAreNotUtf8MeasureAsReplacementCharacters) {
    struct Row {
        const char* name;
        std::string_view bad;
        std::string_view shown;
    };
    // E2 82 could still begin a character, so the cut sequence yields one replacement; ED cannot
    // be followed by A0, so each surrogate byte yields its own.
    const Row rows[] = {
        {"a lone lead byte", "a\xC3(", "a\xEF\xBF\xBD("},
        {"a sequence cut by the end", "a\xE2\x82", "a\xEF\xBF\xBD"},
        {"a surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a stray continuation byte", "x\x80y", "x\xEF\xBF\xBDy"},
    };
    for (const Row& r : rows) {
        std::size_t end = 0;
        TextMeasureOptions o;
        o.end_idx = &end;
        EXPECT_EQ(fontMeasureTextEx(kSans, r.bad, o).w, width(r.shown)) << r.name;
        EXPECT_EQ(end, r.bad.size()) << r.name;  // offsets count the bytes given
    }
}

TEST_F(TextMeasureTest, KerningIsReportedAndGated) {
    // "AV" kerns in DejaVu Sans; the stop offset follows the kerned offsets.
    std::uint32_t out[4] = {};
    TextMeasureOptions o;
    o.kerning = true;
    o.kern_out = std::span<std::uint32_t>(out);
    const float kerned = fontMeasureTextEx(kSans, "AVA", o).w;
    TextMeasureOptions off;
    off.kerning = false;
    EXPECT_LT(kerned, width("AVA", off));
    EXPECT_EQ(out[0], 1u);
    EXPECT_EQ(out[1], 2u);
    EXPECT_EQ(out[2], 3u);  // the stop offset: the text's length

    // A gate past the first pair leaves it unkerned.
    const std::uint32_t gate[] = {2};
    TextMeasureOptions gated;
    gated.kerning = true;
    gated.kern_in = std::span<const std::uint32_t>(gate);
    float w = fontMeasureTextEx(kSans, "AVA", gated).w;
    // Only the pair at offset 2 is kerned now, which puts the width strictly between both pairs
    // kerned and none.
    EXPECT_GT(w, kerned);
    EXPECT_LT(w, width("AVA", off));
}

TEST(Utf8SanitizeTest, IllFormedSubsequencesBecomeOneReplacementEach) {
    struct Row {
        std::string_view in;
        std::string_view out;
    };
    // C0 starts no valid sequence and F4 90 would pass U+10FFFF, so those rows give one
    // replacement per byte, while the truncated F0 9F 98 gives a single one.
    const Row rows[] = {
        {"\xC3\x28", "\xEF\xBF\xBD\x28"},
        {"\xE2\x82\x41", "\xEF\xBF\xBD\x41"},
        {"\xF0\x9F\x98", "\xEF\xBF\xBD"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ok \xFF", "ok \xEF\xBF\xBD"},
    };
    for (const Row& r : rows) {
        std::string copy;
        auto got = sanitizeUtf8(r.in, copy);
        ASSERT_TRUE(got);
        EXPECT_EQ(*got, r.out);
    }
    // Valid text comes back as it is, not copied.
    for (std::string_view valid : {std::string_view("plain"), std::string_view("\xC3\xA9t\xC3\xA9 \xEF\xBF\xBD"),
                                   std::string_view("\xF0\x9F\x98\x80"), std::string_view("")}) {
        std::string copy;
        auto got = sanitizeUtf8(valid, copy);
        ASSERT_TRUE(got);
        // Equal pointers mean the result borrows the input, which must therefore outlive it.
        EXPECT_EQ(got->data(), valid.data());
        EXPECT_TRUE(copy.empty());
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
