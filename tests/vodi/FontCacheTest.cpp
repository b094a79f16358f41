// The font cache: pixel sizes, face choice and its warnings, the glyph map
// and the atlas layout, FreeType's error names.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <memory>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/render/EmbeddedFonts.hpp"
#include "vodi/render/FontCache.hpp"
#include "vodi/render/FreetypeError.hpp"

namespace ridaz::vodi::test {
namespace {

using ridaz::test::LogCapture;

struct FontCacheTest : WindowFixture {
    FontCacheEntry& lookup(const Font& f) {
        auto e = lookupFontCacheEntry(win, f);
        EXPECT_TRUE(e.has_value());
        return **e;
    }
    std::string faceFamily(const FontCacheEntry& e) { return e.face->family_name; }
};

TEST_F(FontCacheTest, PixelSizeIsTheLargestWhoseMIsNoTallerThanTheSize) {
    struct Row {
        float size;
        std::uint32_t pixels;
    };
    const Row rows[] = {{9, 13}, {10, 14}, {12, 17}, {16, 22}, {20, 28}, {24, 33}};
    for (const char* family : {"DejaVu Sans", "Vera Sans"}) {
        for (const Row& r : rows) {
            FontCacheEntry& e = lookup(fontNamed(family, r.size));
            EXPECT_EQ(e.pixel_size, r.pixels) << family << " " << r.size;
            EXPECT_EQ(e.m_height, r.size) << family << " " << r.size;
            EXPECT_GT(e.height, e.ascent);
        }
    }
}

TEST_F(FontCacheTest, FaceChoiceAndItsWarnings) {
    // Only the normal and the italic face of "Alpha": bold takes the first.
    // Copies: the database keeps one entry per address, and the theme has these.
    static const std::vector<std::uint8_t> sans(fontBytesDejaVuSans().begin(), fontBytesDejaVuSans().end());
    static const std::vector<std::uint8_t> mono(fontBytesDejaVuSansMono().begin(), fontBytesDejaVuSansMono().end());
    const EmbeddedFontFile files[] = {
        {sans, fontNamed("Alpha", 0)},
        {mono, fontNamed("Alpha", 0, FontWeight::normal, FontStyle::italic)},
    };
    windowAddEmbeddedFonts(win, files);
    {
        LogCapture log;
        FontCacheEntry& e = lookup(fontNamed("Alpha", 12, FontWeight::bold));
        EXPECT_EQ(faceFamily(e), "DejaVu Sans");
        EXPECT_NE(log.lines.find("Font Alpha Bold not loaded in vodi, using second best Alpha\n"), std::string::npos)
            << log.lines;
    }
    {
        // Same weight, other style: the italic one is preferred over a weight mismatch.
        LogCapture log;
        FontCacheEntry& e = lookup(fontNamed("Alpha", 12, FontWeight::normal, FontStyle::italic));
        EXPECT_EQ(faceFamily(e), "DejaVu Sans Mono");
        EXPECT_EQ(log.lines, "");
    }
    {
        LogCapture log;
        FontCacheEntry& e = lookup(fontNamed("Nowhere", 16));
        EXPECT_EQ(faceFamily(e), "Bitstream Vera Sans");
        EXPECT_EQ(e.m_height, 16);
        EXPECT_NE(log.lines.find("Font Nowhere not loaded in vodi, using fallback"), std::string::npos);
        // One warning per new entry, not per look-up.
        lookup(fontNamed("Nowhere", 16));
        EXPECT_EQ(log.lines.find("using fallback"), log.lines.rfind("using fallback"));
    }
}

TEST_F(FontCacheTest, LineHeightAndDecorationsKeepTheEntry) {
    Font a = fontNamed("DejaVu Sans", 12);
    Font b = a;
    b.line_height_factor = 2;
    b.underline = FontLine{0.1f};
    b.strike = FontLine{0.1f};
    EXPECT_EQ(fontCacheKey(a), fontCacheKey(b));
    EXPECT_EQ(&lookup(a), &lookup(b));
    Font c = a;
    c.size = 13;
    EXPECT_NE(fontCacheKey(a), fontCacheKey(c));
    EXPECT_EQ(fontFaceName(fontNamed("Vera Sans", 1, FontWeight::bold, FontStyle::italic)), "Vera Sans Bold Italic");
}

TEST_F(FontCacheTest, EachFieldOfTheKeyPicksItsOwnEntryWhenFontsAlternate) {
    // Asking for fonts in turn, each differing from the first in one field
    // of the key, must give each its own entry: the entry filed under its key.
    const Font base = fontNamed("DejaVu Sans", 12);
    Font larger = base;
    larger.size = 12.5f;
    struct Row {
        const char* name;
        Font font;
    };
    const Row rows[] = {
        {"family", fontNamed("Vera Sans", 12)},
        {"size", larger},
        {"weight", fontNamed("DejaVu Sans", 12, FontWeight::bold)},
        {"style", fontNamed("DejaVu Sans", 12, FontWeight::normal, FontStyle::italic)},
    };
    const auto filed = [&](const Font& f) {
        return static_cast<FontCacheEntry*>(win.font_cache.entries.at(fontCacheKey(f)).value.get());
    };
    for (int round = 0; round < 2; ++round) {
        for (const Row& r : rows) {
            FontCacheEntry* b = &lookup(base);
            EXPECT_EQ(b, filed(base)) << r.name;
            FontCacheEntry* other = &lookup(r.font);
            EXPECT_EQ(other, filed(r.font)) << r.name;
            EXPECT_NE(other, b) << r.name;
            EXPECT_EQ(&lookup(r.font), other) << r.name;
        }
    }
}

TEST_F(FontCacheTest, AnEntryDroppedByTheSweepIsOpenedAgainOnTheNextLookUp) {
    // The last font asked is remembered; once the sweep drops its entry, the
    // next look-up must open a live one, not hand back the one that went.
    const Font f = fontNamed("DejaVu Sans", 12);
    // The entry that goes is held here, so that the new one cannot take its
    // address and pass for it.
    std::shared_ptr<void> gone;
    frame(16 * kMs, [&] {
        lookup(f);
        gone = win.font_cache.entries.at(fontCacheKey(f)).value;
    });
    frame();
    frame();
    ASSERT_TRUE(win.font_cache.entries.empty());
    EXPECT_EQ(gone.use_count(), 1) << "the cache let it go";
    FontCacheEntry& again = lookup(f);
    EXPECT_NE(&again, gone.get());
    ASSERT_EQ(win.font_cache.entries.size(), 1u);
    EXPECT_EQ(&again, win.font_cache.entries.at(fontCacheKey(f)).value.get());
    EXPECT_EQ(again.m_height, 12);
    ASSERT_TRUE(glyphInfoGet(again, 'M'));
}

TEST_F(FontCacheTest, KerningIsFreetypesWhetherAskedFirstOrRemembered) {
    FontCacheEntry& e = lookup(fontNamed("DejaVu Sans", 24));
    const auto freetype = [&](std::uint32_t a, std::uint32_t b) {
        FT_Vector k{};
        EXPECT_EQ(FT_Get_Kerning(e.face, FT_Get_Char_Index(e.face, a), FT_Get_Char_Index(e.face, b),
                                 FT_KERNING_DEFAULT, &k),
                  0);
        return static_cast<float>(k.x) / 64.0f;
    };
    struct Row {
        const char* name;
        std::uint32_t previous, codepoint;
    };
    // Inside and at both ends of the ASCII table, and just outside it.
    const Row rows[] = {
        {"AV", 'A', 'V'},   {"To", 'T', 'o'},     {"space A", ' ', 'A'},   {"tilde A", '~', 'A'},
        {"A tilde", 'A', '~'}, {"tab A", '\t', 'A'}, {"DEL A", 0x7F, 'A'}, {"A with grave V", 0xC0, 'V'},
        {"A DEL", 'A', 0x7F}, {"Y A with grave", 'Y', 0xC0},
    };
    bool any_kerned = false;
    for (const Row& r : rows) {
        const float expected = freetype(r.previous, r.codepoint);
        EXPECT_EQ(fontKernPair(e, r.previous, r.codepoint), expected) << r.name << ", first";
        EXPECT_EQ(fontKernPair(e, r.previous, r.codepoint), expected) << r.name << ", remembered";
        any_kerned = any_kerned || expected != 0;
    }
    EXPECT_TRUE(any_kerned);  // else the rows would prove nothing about the values
    // The reverse pair is its own slot of the table.
    EXPECT_EQ(fontKernPair(e, 'V', 'A'), freetype('V', 'A'));
}

TEST_F(FontCacheTest, AFaceThatCannotOpenFallsBackToTheDefaultFont) {
    static const std::uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
    const EmbeddedFontFile files[] = {{junk, fontNamed("Broken", 0)}};
    windowAddEmbeddedFonts(win, files);
    LogCapture log;
    FontCacheEntry& e = lookup(fontNamed("Broken", 12));
    EXPECT_EQ(faceFamily(e), "Bitstream Vera Sans");
    EXPECT_EQ(e.m_height, 10);
    EXPECT_NE(log.lines.find("Font Broken init got error.FontError, using fallback"), std::string::npos);
    EXPECT_NE(log.lines.find("trying to FT_Open_Face font Broken"), std::string::npos);
}

TEST_F(FontCacheTest, WhenTheDefaultFontItselfFailsTheLookUpFails) {
    // Before the mend the fallback looked the default font up again and
    // again, without end.
    static const std::uint8_t junk[] = {9, 9, 9, 9};
    static const std::uint8_t more_junk[] = {7, 7, 7, 7};
    const EmbeddedFontFile files[] = {{junk, fontNamed("Broken", 0)}, {more_junk, fontNamed("Vera", 0)}};
    windowAddEmbeddedFonts(win, files);
    LogCapture log;
    auto e = lookupFontCacheEntry(win, fontNamed("Broken", 12));
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error(), Error::FontError);
    EXPECT_TRUE(win.font_cache.entries.empty());
}

TEST_F(FontCacheTest, ANewGlyphQueuesTheAtlasAndJoinsTheNextOne) {
    FontCacheEntry& e = lookup(fontNamed("DejaVu Sans", 12));
    e.atlas = Texture{reinterpret_cast<void*>(0x1234), 10, 10};
    ASSERT_TRUE(glyphInfoGet(e, 'a'));  // inline glyph: the atlas stays
    EXPECT_TRUE(e.atlas.has_value());
    auto g = glyphInfoGet(e, 0xE9);  // é
    ASSERT_TRUE(g);
    EXPECT_GT(g->advance, 0);
    EXPECT_FALSE(e.atlas.has_value());
    ASSERT_EQ(win.texture_trash.size(), 1u);
    EXPECT_EQ(win.texture_trash[0].handle, reinterpret_cast<void*>(0x1234));
    win.texture_trash.clear();  // the fake handle must not reach the backend

    // 95 + 1 glyphs: ten columns, every glyph placed inside the image.
    auto img = glyphAtlasRender(e);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->columns, 10u);
    EXPECT_EQ(img->pixels.size(), std::size_t{img->width} * img->height);
    GlyphInfo placed = *glyphInfoGet(e, 0xE9);
    EXPECT_GT(placed.uv.x, 0);
    EXPECT_LE(placed.uv.x * img->width + placed.w, img->width);
    EXPECT_LE(placed.uv.y * img->height + placed.h, img->height);
    // The M's cell holds coverage, premultiplied white (all four bytes equal).
    GlyphInfo m = *glyphInfoGet(e, 'M');
    std::size_t inked = 0;
    for (std::uint32_t y = 0; y < static_cast<std::uint32_t>(m.h); ++y) {
        for (std::uint32_t x = 0; x < static_cast<std::uint32_t>(m.w); ++x) {
            std::size_t px = static_cast<std::size_t>(std::lround(m.uv.y * img->height) + y) * img->width +
                             static_cast<std::size_t>(std::lround(m.uv.x * img->width) + x);
            const PixelRgba p = img->pixels[px];
            EXPECT_TRUE(p.r == p.g && p.g == p.b && p.b == p.a);
            inked += p.a > 128;
        }
    }
    EXPECT_GT(inked, static_cast<std::size_t>(m.h) * 2);  // at least the two stems
}

TEST_F(FontCacheTest, UnusedEntriesGoAfterAFrame) {
    frame(16 * kMs, [&] { lookup(fontNamed("DejaVu Sans", 12)); });
    EXPECT_EQ(win.font_cache.entries.size(), 1u);
    frame();
    frame();
    EXPECT_TRUE(win.font_cache.entries.empty());
}

TEST(FreetypeErrorTest, CodesMapToTheirNames) {
    EXPECT_TRUE(freetypeErrorToError(0).has_value());
    struct Row {
        int code;
        Error error;
    };
    const Row rows[] = {
        {FT_Err_Cannot_Open_Resource, Error::CannotOpenResource},
        {FT_Err_Invalid_Pixel_Size, Error::InvalidPixelSize},
        {FT_Err_Invalid_Character_Code, Error::InvalidCharacterCode},
        {FT_Err_Corrupted_Font_Glyphs, Error::CorruptedFontGlyphs},
        {FT_Err_Out_Of_Memory, Error::OutOfMemory},
        {FT_Err_Syntax_Error, Error::SyntaxError},
        {FT_Err_ENDF_In_Exec_Stream, Error::ENDFInExecStream},
        {0x7777, Error::FreetypeError},
    };
    for (const Row& r : rows) {
        Status st = freetypeErrorToError(r.code);
        ASSERT_FALSE(st.has_value()) << r.code;
        EXPECT_EQ(st.error(), r.error) << r.code;
    }
    EXPECT_EQ(errorName(Error::CannotOpenResource), "CannotOpenResource");
}

}  // namespace
}  // namespace ridaz::vodi::test
