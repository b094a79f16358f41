// Text and icons as a renderer draws them: SDL's software renderer on the
// offscreen driver, read back pixel by pixel.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdlib>

#include "SdlPixelAdapter.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/render/FontCache.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/IconWidget.hpp"

namespace ridaz::vodi {
namespace {

struct TextPixels : test::PixelFixture {
    void SetUp() override {
        PixelFixture::SetUp();
        win.render_ops = renderOpsWithText();
    }
    RenderTextOptions run(std::string_view text, Font font) {
        RenderTextOptions o;
        o.text = text;
        o.font = font;
        o.rs = ScaledRect{{8, 8, 50, 40}, 1};
        o.color = kBlack;
        return o;
    }
    const FontCacheEntry& entry(const Font& f) { return **lookupFontCacheEntry(win, f); }
};

bool dark(Color c) { return c.r < 90 && c.g < 90 && c.b < 90; }

TEST_F(TextPixels, GlyphsAreSampledFromTheAtlas) {
    const Font f = fontNamed("DejaVu Sans", 16);
    frame([&] { ASSERT_TRUE(renderText(win, run("M", f))); });
    const GlyphInfo m = entry(f).ascii_glyphs['M' - 32];
    const int left = 8 + static_cast<int>(m.bearing_x);
    const int top = 8 + static_cast<int>(entry(f).ascent - m.bearing_y);
    // The left stem is inked top to bottom; the space above the M is not.
    for (int y = top + 1; y < top + static_cast<int>(m.h) - 1; ++y) EXPECT_TRUE(dark(pixel(left + 1, y))) << y;
    EXPECT_EQ(pixel(left + 1, top - 2), kWhite);
    EXPECT_EQ(pixel(60, 60), kWhite);
    // Between the stems at the baseline the M is open.
    EXPECT_FALSE(dark(pixel(left + static_cast<int>(m.w) / 2, top + static_cast<int>(m.h) - 1)));
}

TEST_F(TextPixels, EveryPrintableGlyphDrawsAsItsOwnRasterisation) {
    // Each glyph drawn alone, black on white, against FreeType's bitmap of it
    // at the entry's pixel size: every pixel of the frame is the bitmap's
    // coverage where the bitmap lies and white elsewhere. A glyph sampled
    // from a texel off its cell in the atlas loses a column (the H its right
    // stem) or shows a neighbour's ink.
    const Font fonts[] = {
        fontNamed("DejaVu Sans", 9),
        fontNamed("DejaVu Sans", 11),
        fontNamed("DejaVu Sans", 16),
        fontNamed("DejaVu Sans", 10, FontWeight::bold),
        fontNamed("DejaVu Sans Mono", 10),
    };
    for (const Font& f : fonts) {
        for (char c = 33; c <= 126; ++c) {
            const char text[] = {c, 0};
            frame([&] { ASSERT_TRUE(renderText(win, run(text, f))); });
            FontCacheEntry& e = **lookupFontCacheEntry(win, f);
            ASSERT_EQ(FT_Load_Char(e.face, static_cast<unsigned char>(c), FT_LOAD_RENDER), 0);
            const FT_GlyphSlotRec_& slot = *e.face->glyph;
            const FT_Bitmap& bm = slot.bitmap;
            ASSERT_EQ(bm.pixel_mode, FT_PIXEL_MODE_GRAY);
            ASSERT_GT(bm.pitch, 0);
            // A glyph reaching left of the origin starts at it.
            const int left = 8 + std::max(0, slot.bitmap_left);
            const int top = 8 + static_cast<int>(e.ascent) - slot.bitmap_top;
            const int rows = static_cast<int>(bm.rows), cols = static_cast<int>(bm.width);
            ASSERT_LE(top + rows, px.size);
            ASSERT_LE(left + cols, px.size);
            int wrong = 0;
            std::string first;
            for (int y = 0; y < px.size; ++y) {
                for (int x = 0; x < px.size; ++x) {
                    const int bx = x - left, by = y - top;
                    const int expected = bx >= 0 && bx < cols && by >= 0 && by < rows
                                             ? bm.buffer[static_cast<std::size_t>(by * bm.pitch + bx)]
                                             : 0;
                    const int drawn = 255 - pixel(x, y).r;
                    if (std::abs(drawn - expected) <= 2) continue;
                    if (wrong++ == 0)
                        first = "at " + std::to_string(bx) + "," + std::to_string(by) + " of the bitmap: " +
                                std::to_string(drawn) + " for " + std::to_string(expected);
                }
            }
            EXPECT_EQ(wrong, 0) << fontFaceName(f) << " " << f.size << " '" << c << "' " << first;
        }
    }
}

TEST_F(TextPixels, MeasuredWidthIsWhereTheNextGlyphIsDrawn) {
    // Each text is followed by a bar; the bar's ink ends where measuring the
    // text with the bar says, give or take the edge pixel.
    const Font f = fontNamed("DejaVu Sans", 10);
    const char* rows[] = {"Hi", "\xC3\xA9t\xC3\xA9", "a\rb", "a\tb", "a\xC3(b", "AV"};
    for (const char* text : rows) {
        const std::string with_bar = std::string(text) + "|";
        float expected_right = 0;
        frame([&] {
            const FontCacheEntry& e = entry(f);
            const GlyphInfo bar = e.ascii_glyphs['|' - 32];
            expected_right = 8 + fontMeasureTextEx(f, with_bar).w - std::round(bar.advance) + bar.bearing_x + bar.w;
            ASSERT_TRUE(renderText(win, run(with_bar, f)));
        });
        int right = -1;
        for (int x = 0; x < px.size; ++x)
            for (int y = 8; y < 30; ++y)
                if (dark(pixel(x, y))) right = x;
        EXPECT_NEAR(static_cast<float>(right + 1), expected_right, 1.0f) << text;
    }
}

TEST_F(TextPixels, UnderlineStrikeAndBackground) {
    Font f = fontNamed("DejaVu Sans", 16);
    f.underline = FontLine{0.15f};
    f.strike = FontLine{0.15f};
    RenderTextOptions o = run("oo", f);
    o.background_color = Color{0, 200, 0, 255};
    frame([&] { ASSERT_TRUE(renderText(win, o)); });
    const FontCacheEntry& e = entry(f);
    const float thick = 0.15f * e.m_height;
    const int under = static_cast<int>(std::round(8 + e.ascent + 0.2f * e.m_height) + thick / 2);
    const int strike = static_cast<int>(std::round(8 + e.ascent - 0.5f * e.m_height - 0.5f * thick) + thick / 2);
    const GlyphInfo oo = e.ascii_glyphs['o' - 32];
    // Across the whole run, the lines are solid text colour.
    for (int x = 9 + static_cast<int>(oo.bearing_x); x < 8 + static_cast<int>(2 * oo.advance) - 2; ++x) {
        EXPECT_TRUE(dark(pixel(x, under))) << "underline at " << x;
        EXPECT_TRUE(dark(pixel(x, strike))) << "strike at " << x;
    }
    // Above the glyphs, inside the run: the background.
    EXPECT_EQ(pixel(12, 9), (Color{0, 200, 0, 255}));
    EXPECT_EQ(pixel(60, 9), kWhite);
}

TEST_F(TextPixels, WithoutAnAtlasTheTextAreaIsMagenta) {
    win.backend.textureCreate = [](void*, std::span<const PixelRgba>, const TextureDescription&) -> Result<Texture> {
        return fail(Error::BackendError);
    };
    ridaz::test::LogCapture log;
    frame([&] { ASSERT_TRUE(renderText(win, run("abc", fontNamed("DejaVu Sans", 12)))); });
    EXPECT_EQ(pixel(10, 10), (Color{255, 0, 255, 255}));
    EXPECT_EQ(pixel(56, 46), (Color{255, 0, 255, 255}));
    EXPECT_EQ(pixel(60, 60), kWhite);
}

TEST_F(TextPixels, IconsAreTinted) {
    struct Row {
        Color tint;
        Color centre;
    };
    // The select-all icon's filled block covers the centre of its box.
    const Row rows[] = {
        {Color{255, 0, 0, 255}, Color{255, 0, 0, 255}},
        {Color{255, 0, 0, 128}, Color{255, 127, 127, 255}},  // half red over white
    };
    for (const Row& r : rows) {
        frame([&] {
            Options o;
            o.rect = Rect{4, 4, 40, 40};
            o.min_size_content = Size{40, 40};
            o.color_text = r.tint;
            showIcon("select all", kIconSelectAll, o);
        });
        EXPECT_NEAR(pixel(24, 24).r, r.centre.r, 2);
        EXPECT_NEAR(pixel(24, 24).g, r.centre.g, 2);
        EXPECT_NEAR(pixel(24, 24).b, r.centre.b, 2);
        EXPECT_EQ(pixel(62, 62), kWhite);
    }
}

}  // namespace
}  // namespace ridaz::vodi
