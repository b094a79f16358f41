// The debug window's Style page, frame by frame on the test backend, under
// a caller that behaves like the options editor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string_view>

#include "tests/vodi/DebugPageFixture.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/debug/StylePage.hpp"

namespace ridaz::vodi::test {
namespace {

struct StylePages : DebugPageFixture {
    void SetUp() override {
        screen = Size{1000, 1600};  // room for the page with both sections open
        DebugPageFixture::SetUp();
    }
    bool drawPage(Options& w, WidgetId id) override { return debugStylePage(w, id); }
    // Clicks the last label showing `text`; whether that frame changed the record.
    bool clickLabel(std::string_view text) {
        const std::size_t n = count("Label", text);
        EXPECT_GT(n, 0u) << text;
        if (n == 0) return false;
        const RectPhysical r = nth("Label", text, n - 1)->rect;
        return clickAt(Point{r.x + r.w / 2, r.y + r.h / 2});
    }
};

// Nothing set: every tab shows "?", both sections are closed, and looking at
// the page changes nothing, frame after frame.
TEST_F(StylePages, ViewingARecordThatSetsNothingChangesNothing) {
    EXPECT_FALSE(settle());
    EXPECT_FALSE(settle());
    EXPECT_FALSE(stored);
    EXPECT_EQ(count("Label", "?"), 7u);
    EXPECT_EQ(count("Label", "Set to null"), 0u);
    EXPECT_NE(nth("Label", "font not set"), nullptr);
    EXPECT_NE(nth("Label", "box_shadow not set"), nullptr);
    EXPECT_EQ(working.font, std::nullopt);
    EXPECT_EQ(working.box_shadow, std::nullopt);
}

TEST_F(StylePages, BackgroundIsSetTrueOrCleared) {
    settle();
    EXPECT_TRUE(clickLabel("background"));
    EXPECT_EQ(stored->background, std::optional<bool>(true));
    settle();
    EXPECT_TRUE(clickLabel("background"));
    EXPECT_EQ(stored->background, std::nullopt) << "cleared, never false";
}

TEST_F(StylePages, TheChosenTabsColourIsEditedAndSetToNull) {
    settle();
    clickLabel("text_hover");
    EXPECT_FALSE(settle());
    const Color fallback = optionsResolveColor(own, ColorKind::text_hover, win.theme);
    // The picker's red row edits the colour the widget falls back to.
    EXPECT_TRUE(stepEntry(0));
    ASSERT_TRUE(stored && stored->color_text_hover);
    EXPECT_LE(std::abs(stored->color_text_hover->r - (fallback.r + 1)), 1) << int(fallback.r);
    EXPECT_EQ(stored->color_text_hover->a, fallback.a);
    EXPECT_EQ(stored->color_fill, std::nullopt);
    EXPECT_EQ(count("Label", "Set to null"), 1u) << "shown in the frame the picker set it";
    settle();
    EXPECT_EQ(count("Label", "?"), 6u);

    EXPECT_TRUE(clickLabel("Set to null"));
    EXPECT_EQ(stored->color_text_hover, std::nullopt);
    settle();
    EXPECT_EQ(count("Label", "?"), 7u);

    // After a frame without the page the chosen tab is "fill" again.
    page_shown = false;
    step();
    page_shown = true;
    settle();
    EXPECT_TRUE(stepEntry(0));
    EXPECT_TRUE(stored->color_fill.has_value());
    EXPECT_EQ(stored->color_text_hover, std::nullopt);
}

// A translucent colour keeps its alpha through an edit of the picker, whose
// hex entry hides the alpha digits.
TEST_F(StylePages, ATranslucentColourKeepsItsAlpha) {
    own.color_fill = Color{10, 200, 30, 128};
    EXPECT_FALSE(settle());
    EXPECT_TRUE(stepEntry(1));
    ASSERT_TRUE(stored && stored->color_fill);
    EXPECT_EQ(stored->color_fill->a, 128);
    EXPECT_LE(std::abs(stored->color_fill->r - 10), 1);
    EXPECT_LE(std::abs(stored->color_fill->g - 201), 1);
}

// The font section: opened, it sets the theme's body font once; closed, it
// clears a set font once; otherwise it reports nothing.
TEST_F(StylePages, TheFontSectionOpensAndClosesTheFont) {
    EXPECT_FALSE(settle());
    EXPECT_TRUE(clickLabel("font not set"));
    EXPECT_EQ(stored->font, std::optional<Font>(win.theme.font_body));
    EXPECT_FALSE(settle());
    EXPECT_NE(nth("Label", "font"), nullptr);

    EXPECT_TRUE(clickLabel("font"));
    EXPECT_EQ(stored->font, std::nullopt);
    EXPECT_FALSE(settle()) << "a closed section without a font reports nothing";
    EXPECT_FALSE(settle());
}

// The sections follow the chosen widget's fields: choosing another widget
// neither clears a font or shadow it has nor sets one it lacks, and only a
// click on a header clears its field, reported in that frame alone.
TEST_F(StylePages, ChoosingAnotherWidgetKeepsItsFontAndShadow) {
    const Font font = fontNamed("Gamma", 17);
    const BoxShadow shadow{Color{9, 8, 7, 255}, std::nullopt, 1, Point{3, 4}, 5, 0.25f};
    EXPECT_FALSE(settle());
    own.font = font;
    own.box_shadow = shadow;
    EXPECT_FALSE(settle()) << "the sections were closed for the widget without either";
    EXPECT_FALSE(stored);
    EXPECT_EQ(working.font, std::optional<Font>(font));
    EXPECT_EQ(working.box_shadow, std::optional<BoxShadow>(shadow));
    EXPECT_NE(nth("Label", "font"), nullptr);
    EXPECT_NE(nth("Label", "box_shadow"), nullptr);

    own = Options{};
    EXPECT_FALSE(settle()) << "the sections were open for the widget with both";
    EXPECT_FALSE(stored);
    EXPECT_EQ(working.font, std::nullopt);
    EXPECT_EQ(working.box_shadow, std::nullopt);
    EXPECT_NE(nth("Label", "font not set"), nullptr);
    EXPECT_NE(nth("Label", "box_shadow not set"), nullptr);

    own.font = font;
    own.box_shadow = shadow;
    EXPECT_FALSE(settle());
    EXPECT_TRUE(clickLabel("font"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->font, std::nullopt);
    EXPECT_EQ(stored->box_shadow, std::optional<BoxShadow>(shadow));
    EXPECT_FALSE(settle()) << "cleared once";
    EXPECT_TRUE(clickLabel("box_shadow"));
    EXPECT_EQ(stored->box_shadow, std::nullopt);
    EXPECT_FALSE(settle());
}

TEST_F(StylePages, AnOpenedFontStartsFromTheRecordsOwnTheme) {
    Theme theme = themeBuiltIn();
    theme.font_body = fontNamed("Own Body", 13);
    own.theme = &theme;
    settle();
    EXPECT_TRUE(clickLabel("font not set"));
    EXPECT_EQ(stored->font, std::optional<Font>(theme.font_body));
}

TEST_F(StylePages, FacesComeFromTheFontDatabase) {
    win.font_database.push_back(EmbeddedFontFile{{}, fontNamed("Alpha", 9)});
    win.font_database.push_back(EmbeddedFontFile{{}, fontNamed("Beta", 9, FontWeight::bold)});
    win.font_database.push_back(EmbeddedFontFile{{}, fontNamed("Beta", 9, FontWeight::normal, FontStyle::italic)});
    own.font = fontNamed("Gamma", 17, FontWeight::normal, FontStyle::italic, 1.5f);
    EXPECT_FALSE(settle());
    ASSERT_NE(nth("Label", "Unknown"), nullptr);

    EXPECT_FALSE(clickLabel("Unknown")) << "opening the list changes nothing";
    settle();
    EXPECT_NE(nth("Label", "Beta Italic"), nullptr);
    EXPECT_TRUE(clickLabel("Beta Bold"));
    ASSERT_TRUE(stored && stored->font);
    EXPECT_EQ(*stored->font, fontNamed("Beta", 17, FontWeight::bold, FontStyle::normal, 1.5f));
    settle();
    EXPECT_NE(nth("Label", "Beta"), nullptr);
    EXPECT_EQ(nth("Label", "Unknown"), nullptr);
}

TEST_F(StylePages, TheFontSizeStaysWithinItsRange) {
    own.font = fontNamed("Gamma", 100);
    settle();
    // The first slider entries are the picker's three rows, then size and line height.
    stepEntry(3);
    EXPECT_EQ(working.font->size, 100) << "already at its maximum";
    EXPECT_TRUE(stepEntry(4));
    ASSERT_TRUE(stored && stored->font);
    EXPECT_NEAR(stored->font->line_height_factor, 1.3f, 1e-5);
    EXPECT_EQ(stored->font->size, 100);
}

TEST_F(StylePages, TheBoxShadowSection) {
    EXPECT_FALSE(settle()) << "closed on a record without a shadow";
    EXPECT_TRUE(clickLabel("box_shadow not set"));
    EXPECT_EQ(stored->box_shadow, std::optional<BoxShadow>(kBoxShadowStart));
    EXPECT_FALSE(settle()) << "open without edits";

    // The corners between null and four theme corners of radius 0.
    EXPECT_FALSE(clickLabel("null")) << "opening the list changes nothing";
    settle();
    EXPECT_TRUE(clickLabel("not null"));
    EXPECT_EQ(stored->box_shadow->corners, std::optional<Corners>(cornersAll(Corner{CornerKind::theme, 0, 0})));
    settle();
    EXPECT_FALSE(clickLabel("not null")) << "opening the list changes nothing";
    settle();
    EXPECT_TRUE(clickLabel("null"));
    EXPECT_EQ(stored->box_shadow->corners, std::nullopt);
    settle();

    EXPECT_TRUE(clickLabel("box_shadow"));
    EXPECT_EQ(stored->box_shadow, std::nullopt);
    EXPECT_FALSE(settle()) << "closed again: reported once";
}

}  // namespace
}  // namespace ridaz::vodi::test
