// Drawing text: glyph quads placed as measuring places them, selection and
// decorations, line height, rotation, deferral, the magenta fallback and
// runs longer than one mesh can index.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/RenderFixture.hpp"
#include "vodi/render/FontCache.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi::test {
namespace {

using ridaz::test::LogCapture;

const Font kSansFont = fontNamed("DejaVu Sans", 12);

struct Quad {
    float left, top, right, bottom;
};

// Every glyph quad of the textured meshes, in drawing order.
std::vector<Quad> quadsOf(const std::vector<BackendDraw>& draws) {
    std::vector<Quad> out;
    for (const BackendDraw& d : draws) {
        if (!d.texture) continue;
        for (std::size_t i = 0; i + 3 < d.vertexes.size(); i += 4)
            out.push_back({d.vertexes[i].pos.x, d.vertexes[i].pos.y, d.vertexes[i + 2].pos.x, d.vertexes[i + 2].pos.y});
    }
    return out;
}

RectPhysical boundsOf(const BackendDraw& d) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Vertex& v : d.vertexes) {
        x0 = std::min(x0, v.pos.x);
        y0 = std::min(y0, v.pos.y);
        x1 = std::max(x1, v.pos.x);
        y1 = std::max(y1, v.pos.y);
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

struct TextRenderTest : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        win.render_ops = renderOpsWithText();
        begin();
    }
    void TearDown() override { end(); }

    RenderTextOptions run(std::string_view text, Font font = kSansFont) {
        RenderTextOptions o;
        o.text = text;
        o.font = font;
        o.rs = ScaledRect{{10, 20, 300, 40}, 1};
        o.color = kBlack;
        o.kerning = false;
        return o;
    }
    FontCacheEntry& entry(Font f = kSansFont) { return **lookupFontCacheEntry(win, f); }
    float measured(std::string_view text, bool kerning = false) {
        TextMeasureOptions o;
        o.kerning = kerning;
        return fontMeasureTextEx(kSansFont, text, o).w;
    }
};

TEST_F(TextRenderTest, GlyphsStandWhereMeasuringPutsThem) {
    // A marker glyph after each text: measured with it, the text ends at the
    // marker's advance, so the marker's quad starts one advance back from the
    // measured width plus its bearing. Measuring the text alone would count
    // a last glyph's ink that reaches past its advance.
    const FontCacheEntry& e = entry();
    const float marker_bearing = e.ascii_glyphs['|' - 32].bearing_x;
    const float marker_advance = std::round(e.ascii_glyphs['|' - 32].advance);
    struct Row {
        const char* name;
        std::string_view text;
        bool kerning;
    };
    const Row rows[] = {
        {"ascii", "Hello", false},
        {"accents", "\xC3\xA9t\xC3\xA9 na\xC3\xAFve", false},
        {"carriage return", "a\rb\r", false},
        {"tab", "a\tb", false},
        {"invalid bytes", "a\xC3(b\xE2\x82", false},
        {"kerned", "AVAT", true},
    };
    for (const Row& r : rows) {
        backend.geometry.clear();
        std::string text = std::string(r.text) + "|";
        RenderTextOptions o = run(text);
        o.kerning = r.kerning;
        ASSERT_TRUE(renderText(win, o)) << r.name;
        std::vector<Quad> quads = quadsOf(backend.geometry);
        ASSERT_FALSE(quads.empty()) << r.name;
        EXPECT_FLOAT_EQ(quads.back().left, 10 + measured(text, r.kerning) - marker_advance + marker_bearing) << r.name;
    }
}

TEST_F(TextRenderTest, WithoutSnappingGlyphsScaleAndStillMeetMeasuring) {
    // At 12.5 the face's M is 12 pixels: glyphs and advances are scaled by
    // 12.5 / 12 and not rounded, in measuring as in drawing.
    win.pixel_snap = false;
    Font f = kSansFont;
    f.size = 12.5f;
    FontCacheEntry& e = entry(f);
    const float g = 12.5f / e.m_height;
    ASSERT_NE(g, 1.0f);
    const GlyphInfo bar = e.ascii_glyphs['|' - 32];
    for (std::string_view text : {"Hello", "a\rb", "AVAT"}) {
        backend.geometry.clear();
        const std::string with_bar = std::string(text) + "|";
        RenderTextOptions o = run(with_bar, f);
        o.kerning = true;
        ASSERT_TRUE(renderText(win, o));
        TextMeasureOptions mo;
        mo.kerning = true;
        const float w = fontMeasureTextEx(f, with_bar, mo).w;
        Quad last = quadsOf(backend.geometry).back();
        EXPECT_NEAR(last.left, 10 + w - g * bar.advance + g * bar.bearing_x, 1e-3) << text;
        EXPECT_NEAR(last.bottom - last.top, g * bar.h, 1e-3) << text;
    }
    win.pixel_snap = true;
}

TEST_F(TextRenderTest, ANewGlyphMakesTheNextDrawingBuildALargerAtlas) {
    ASSERT_TRUE(renderText(win, run("abc")));
    ASSERT_EQ(backend.created_textures.size(), 1u);
    const Texture first = backend.created_textures[0].texture;
    ASSERT_TRUE(renderText(win, run("abc")));
    EXPECT_EQ(backend.created_textures.size(), 1u);  // built once, reused
    ASSERT_TRUE(renderText(win, run("\xC3\xA9\xC3\xB1\xC3\xBC\xC3\xB8 and more: \xE2\x82\xAC\xC3\x9F")));
    ASSERT_EQ(backend.created_textures.size(), 2u);
    const Texture second = backend.created_textures[1].texture;
    EXPECT_GE(std::uint64_t{second.width} * second.height, std::uint64_t{first.width} * first.height);
    // The old atlas may still be drawn this frame; it goes at the next one.
    ASSERT_EQ(win.texture_trash.size(), 1u);
    EXPECT_EQ(win.texture_trash[0], first);
    EXPECT_EQ(backend.geometry.back().texture, second);
}

TEST_F(TextRenderTest, NewlineAndCarriageReturnDrawNothing) {
    ASSERT_TRUE(renderText(win, run("a\nb\rc")));
    EXPECT_EQ(quadsOf(backend.geometry).size(), 3u);
    EXPECT_EQ(entry().glyph_map.count('\r'), 0u);
}

TEST_F(TextRenderTest, ASelectionSpansItsBytes) {
    RenderTextOptions o = run("abcde");
    o.sel_start = 1;
    o.sel_end = 3;
    o.sel_color = Color{0, 0, 255, 255};
    ASSERT_TRUE(renderText(win, o));
    ASSERT_EQ(backend.geometry.size(), 2u);  // the selection, then the glyphs
    EXPECT_FALSE(backend.geometry[0].texture);
    RectPhysical sel = boundsOf(backend.geometry[0]);
    EXPECT_FLOAT_EQ(sel.x, 10 + measured("a"));
    EXPECT_FLOAT_EQ(sel.x + sel.w, 10 + measured("abc"));
    EXPECT_EQ(sel.y, 20);
    EXPECT_EQ(backend.geometry[0].vertexes[0].col, (Color{0, 0, 255, 255}));
}

TEST_F(TextRenderTest, LineHeightFactorMovesTheBaselineAndTheBackground) {
    FontCacheEntry& e = entry();
    const GlyphInfo m = e.ascii_glyphs['M' - 32];
    Font half = kSansFont;
    half.line_height_factor = 0.5f;
    RenderTextOptions o = run("M", half);
    o.background_color = Color{0, 255, 0, 255};
    ASSERT_TRUE(renderText(win, o));
    ASSERT_EQ(backend.geometry.size(), 2u);
    Quad q = quadsOf(backend.geometry)[0];
    EXPECT_EQ(q.top, 20 + std::round(e.ascent * 0.5f) - m.bearing_y);
    RectPhysical bg = boundsOf(backend.geometry[0]);
    // Half a line, unless the glyph reaches lower.
    EXPECT_EQ(bg.y + bg.h, std::max(q.bottom, 20 + 0.5f * e.height));
}

TEST_F(TextRenderTest, UnderlineAndStrikeScaleWithTheGlyphs) {
    // Not snapping, at a size between pixel sizes, the glyphs are scaled by
    // size / M height. The lines used to keep the unscaled offsets and
    // thickness and so sat off the glyphs.
    win.pixel_snap = false;
    Font f = kSansFont;
    f.size = 12.5f;
    f.underline = FontLine{0.1f};
    f.strike = FontLine{0.1f};
    Font px = f;
    FontCacheEntry& e = entry(px);
    const float g = 12.5f / e.m_height;
    ASSERT_NE(g, 1.0f);
    ASSERT_TRUE(renderText(win, run("MM", f)));
    ASSERT_EQ(backend.geometry.size(), 3u);  // underline, strike, glyphs
    const float thick = std::max(1.0f, g * 0.1f * e.m_height);
    RectPhysical under = boundsOf(backend.geometry[0]);
    RectPhysical strike = boundsOf(backend.geometry[1]);
    EXPECT_NEAR(under.y, 20 + g * (e.ascent + 0.2f * e.m_height), 1e-4);
    EXPECT_NEAR(under.h, thick, 1e-4);
    EXPECT_NEAR(strike.y, 20 + g * (e.ascent - 0.5f * e.m_height) - 0.5f * thick, 1e-4);
    // The M's top is g × (ascent − bearing) below the start: the strike lies
    // across it, between its top and the baseline.
    Quad first = quadsOf(backend.geometry)[0];
    EXPECT_GT(strike.y, first.top);
    EXPECT_LT(strike.y + strike.h, 20 + g * e.ascent);
    EXPECT_EQ(under.x, first.left - g * e.ascii_glyphs['M' - 32].bearing_x);
}

TEST_F(TextRenderTest, RotationTurnsTheGlyphsOnly) {
    RenderTextOptions o = run("ab");
    o.background_color = Color{0, 255, 0, 255};
    o.rotation = std::numbers::pi_v<float> / 2;
    ASSERT_TRUE(renderText(win, o));
    ASSERT_EQ(backend.geometry.size(), 2u);
    RectPhysical bg = boundsOf(backend.geometry[0]);
    EXPECT_EQ(bg.x, 10);
    EXPECT_EQ(bg.y, 20);
    // Turned a quarter around the start (10, 20): everything now lies left of
    // x = 10 + ... and below y = 20, the run running downwards.
    RectPhysical glyphs = boundsOf(backend.geometry[1]);
    EXPECT_GT(glyphs.h, glyphs.w);
    EXPECT_GE(glyphs.y, 20 - 1e-3);
    EXPECT_LE(glyphs.x + glyphs.w, 10 + 1e-3);
}

TEST_F(TextRenderTest, AFirstGlyphWithANegativeBearingStartsAtTheStart) {
    // DejaVu Sans draws the tail of its "j" left of the pen.
    const GlyphInfo& j = entry().ascii_glyphs['j' - 32];
    ASSERT_LT(j.bearing_x, 0);
    ASSERT_GT(j.w, 0);
    ASSERT_TRUE(renderText(win, run("j")));
    EXPECT_EQ(quadsOf(backend.geometry)[0].left, 10);
}

TEST_F(TextRenderTest, WhenTheAtlasCannotBeMadeTheAreaIsMagenta) {
    backend.create_error = Error::BackendError;
    LogCapture log;
    ASSERT_TRUE(renderText(win, run("abc")));
    ASSERT_EQ(backend.geometry.size(), 1u);
    EXPECT_FALSE(backend.geometry[0].texture);
    EXPECT_EQ(backend.geometry[0].vertexes[0].col, (Color{255, 0, 255, 255}));
    EXPECT_TRUE(near(boundsOf(backend.geometry[0]), RectPhysical{10, 20, 300, 40}, 1.0f));
    EXPECT_NE(log.lines.find("Could not get texture atlas for font DejaVu Sans, text area marked in magenta, to "
                             "display 'abc'"),
              std::string::npos)
        << log.lines;
}

TEST_F(TextRenderTest, DeferredDrawingKeepsItsOwnCopies) {
    win.render_directly = false;
    std::string text = "copy me";
    std::vector<std::uint32_t> gate = {3};
    RenderTextOptions o = run(text);
    o.kern_in = std::span<const std::uint32_t>(gate);
    ASSERT_TRUE(renderText(win, o));
    text.assign("XXXXXXX");
    gate[0] = 99;
    ASSERT_EQ(recorded().size(), 1u);
    const auto& cmd = std::get<TextCommand>(recorded()[0].payload);
    EXPECT_EQ(cmd.text, "copy me");
    ASSERT_TRUE(cmd.kern_in);
    EXPECT_EQ((*cmd.kern_in)[0], 3u);
    EXPECT_TRUE(backend.geometry.empty());
    win.render_directly = true;
}

TEST_F(TextRenderTest, NothingIsDrawnOutsideTheClipOrAtZeroScale) {
    RenderTextOptions o = run("abc");
    o.rs.r = RectPhysical{5000, 5000, 10, 10};
    ASSERT_TRUE(renderText(win, o));
    o = run("abc");
    o.rs.s = 0;
    ASSERT_TRUE(renderText(win, o));
    ASSERT_TRUE(renderText(win, run("")));
    EXPECT_TRUE(backend.geometry.empty());
}

TEST_F(TextRenderTest, ARunLongerThanOneMeshIsSplit) {
    std::string text(20000, 'a');
    ASSERT_TRUE(renderText(win, run(text)));
    ASSERT_EQ(backend.geometry.size(), 2u);
    std::size_t quads = 0;
    for (const BackendDraw& d : backend.geometry) {
        ASSERT_LE(d.vertexes.size(), kMaxMeshVertices);
        for (std::uint16_t i : d.indices) ASSERT_LT(i, d.vertexes.size());
        quads += d.vertexes.size() / 4;
    }
    EXPECT_EQ(quads, 20000u);
}

}  // namespace
}  // namespace ridaz::vodi::test
