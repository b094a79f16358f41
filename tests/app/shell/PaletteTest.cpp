// The application's look: the five button styles, the theme dressed in the
// palette, and the widget defaults the screens share.
#include <gtest/gtest.h>

#include "app/shell/Palette.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/ScrollBarWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz {
namespace {

using vodi::Color;
using vodi::colorHex;

// Fixes the look as numbers: expected colours are given by their index in the palette's colors, so
// moving an entry there means changing the tables here as well. buttonOptions and appTheme are
// judged by the value they return. themeApply is judged by what it changes, namely
// palette_current, the window's theme and the shared vodi::defaults, and by the colour of a label
// drawn after it in the same frame.
TEST(ButtonOptions, EachStyleTakesItsPaletteEntries) {
    const auto& p = kPaletteLight.colors;
    // Alpha 0, so an icon button shows neither fill nor border until it is hovered or pressed.
    constexpr Color kClear{0, 0, 0, 0};
    struct Row {
        ButtonStyle style;
        // The two active colours serve both hover and press. A primary button goes from fill 11 to
        // 12 and keeps its text at 16, while a danger button stays at 23 throughout.
        Color fill, fillActive, text, textActive, border;
        bool shadow;
        float borderWidth;
    } rows[] = {
        {ButtonStyle::primary, p[11], p[12], p[16], p[16], p[11], true, 1},
        {ButtonStyle::secondary, p[0], p[13], p[9], p[12], p[9], false, 1},
        {ButtonStyle::plain, p[1], p[13], p[7], p[9], p[4], false, 1},
        {ButtonStyle::icon, kClear, p[13], p[9], p[12], kClear, false, 0},
        {ButtonStyle::danger, p[23], p[23], p[16], p[16], p[23], true, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.style));
        vodi::Options o = buttonOptions(kPaletteLight, row.style);
        EXPECT_EQ(o.color_fill, row.fill);
        EXPECT_EQ(o.color_fill_hover, row.fillActive);
        EXPECT_EQ(o.color_fill_press, row.fillActive);
        EXPECT_EQ(o.color_text, row.text);
        EXPECT_EQ(o.color_text_hover, row.textActive);
        EXPECT_EQ(o.color_text_press, row.textActive);
        EXPECT_EQ(o.color_border, row.border);
        // The outer parentheses are needed: without them the preprocessor would take the commas
        // inside the braces as separators between macro arguments.
        EXPECT_EQ(o.border, (vodi::Rect{row.borderWidth, row.borderWidth, row.borderWidth, row.borderWidth}));
        EXPECT_EQ(o.padding, (vodi::Rect{12, 6, 12, 6}));
        EXPECT_EQ(o.corners, vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 8, 8}));
        EXPECT_EQ(o.background, true);
        EXPECT_EQ(o.style, vodi::StyleKind::control);
        // Stops the test on a mismatch, because the checks below dereference the shadow.
        ASSERT_EQ(o.box_shadow.has_value(), row.shadow);
        if (row.shadow) {
            EXPECT_EQ(o.box_shadow->color, (Color{0, 0, 0, 255}));
            EXPECT_EQ(o.box_shadow->offset, (vodi::Point{0, 1}));
            EXPECT_EQ(o.box_shadow->fade, 4);
            EXPECT_FLOAT_EQ(o.box_shadow->alpha, 0.1f);
        }
    }
    // The dark palette gives the same entries of its own.
    EXPECT_EQ(buttonOptions(kPaletteDark, ButtonStyle::primary).color_fill, kPaletteDark.colors[11]);
}

TEST(ButtonOptionsDeath, AStyleOutsideTheSetStops) {
    // The call runs in a child process and passes only if that process dies with "button style" in
    // its error output, so falling back to some other style would fail.
    EXPECT_DEATH(buttonOptions(kPaletteLight, static_cast<ButtonStyle>(5)), "button style");
}

TEST(Palette, EveryEntryIsOpaqueAndTheTwoLooksDiffer) {
    for (std::size_t i = 0; i < kPaletteSize; ++i) {
        EXPECT_EQ(kPaletteLight.colors[i].a, 255) << i;
        EXPECT_EQ(kPaletteDark.colors[i].a, 255) << i;
    }
    // The last two hex digits are the alpha, ff being 255. Only the entries named here are held to
    // exact colours; the other tests compare with the palette itself and would not notice a
    // changed hex value.
    EXPECT_EQ(kPaletteLight.colors[0], colorHex(0xfaf9f6ff));
    EXPECT_EQ(kPaletteDark.colors[0], colorHex(0x1e1d19ff));
    EXPECT_EQ(kPaletteLight.colors[23], colorHex(0xa63a33ff));
    EXPECT_EQ(kPaletteDark.colors[23], colorHex(0xe0685eff));
    EXPECT_EQ(kPaletteDark.colors[16], colorHex(0x1e1d19ff));  // text on accent is dark on the dark look
}

TEST(AppTheme, StylesFontsAndCornerFollowThePalette) {
    for (bool dark : {false, true}) {
        SCOPED_TRACE(dark);
        const Palette& pal = dark ? kPaletteDark : kPaletteLight;
        const auto& p = pal.colors;
        // The palette and the flag are separate arguments, so a caller has to pass a matching
        // pair, as the line choosing pal does.
        vodi::Theme t = appTheme(pal, dark);
        EXPECT_EQ(t.name, "Dezizi");
        EXPECT_EQ(t.dark, dark);
        EXPECT_EQ(t.focus, p[10]);
        using K = vodi::ColorKind;
        using S = vodi::StyleKind;
        // Some rows repeat pairs from the button table: err uses 23 and 16 like the danger button,
        // and highlight uses 13 and 12 like a hovered secondary button. Changing one alone makes
        // the two looks drift apart.
        struct Row {
            S style;
            K kind;
            Color want;
        } rows[] = {
            {S::content, K::fill, p[0]},      {S::content, K::fill_hover, p[1]}, {S::content, K::fill_press, p[2]},
            {S::content, K::text, p[6]},      {S::content, K::border, p[5]},     {S::window, K::fill, p[1]},
            {S::window, K::fill_hover, p[2]}, {S::window, K::text_hover, p[6]},  {S::window, K::border, p[4]},
            {S::control, K::fill, p[1]},      {S::control, K::fill_press, p[2]}, {S::control, K::border, p[5]},
            {S::highlight, K::fill, p[13]},   {S::highlight, K::text, p[12]},    {S::highlight, K::border, p[5]},
            {S::err, K::fill, p[23]},         {S::err, K::text, p[16]},          {S::err, K::border, p[23]},
        };
        for (const Row& row : rows)
            EXPECT_EQ(vodi::themeStyleColor(t, row.style, row.kind), row.want)
                << static_cast<int>(row.style) << "/" << static_cast<int>(row.kind);
        EXPECT_EQ(t.separator, p[4]);
        EXPECT_EQ(t.default_corner, (vodi::Corner{vodi::CornerKind::round, 8, 8}));
        EXPECT_EQ(t.font_body, vodi::fontNamed("DejaVu Sans", 12));
        EXPECT_EQ(t.font_heading, vodi::fontNamed("DejaVu Sans", 10, vodi::FontWeight::bold));
        EXPECT_EQ(t.font_bold, vodi::fontNamed("DejaVu Sans", 9, vodi::FontWeight::bold));
        EXPECT_EQ(t.font_mono, vodi::fontNamed("DejaVu Sans Mono", 10));
        // The four fonts above need only three faces, since heading and bold differ in size alone.
        EXPECT_EQ(t.embedded_fonts.size(), 3u);
    }
}

struct ThemeApplyTest : vodi::test::WindowFixture {};

TEST_F(ThemeApplyTest, AFrameDrawsInTheChosenLookAndTheDefaultsAreAdjusted) {
    // Dark comes first and light second in the same window, so the second pass also shows that an
    // applied look can be replaced.
    for (bool dark : {true, false}) {
        SCOPED_TRACE(dark);
        frame(16 * vodi::test::kMs, [&] {
            // Comes before the label is drawn, so the label already takes its text colour from the
            // new theme.
            themeApply(win, dark);
            vodi::LabelWidget label;
            vodi::labelInitNoFmt(label, std::source_location::current(), "Vault");
            vodi::labelDraw(label);
            vodi::labelDeinit(label);
        });
        const Palette& want = dark ? kPaletteDark : kPaletteLight;
        EXPECT_EQ(palette_current.colors, want.colors);
        EXPECT_EQ(win.theme.dark, dark);
        EXPECT_EQ(win.theme.fill, want.colors[0]);
        // Starts as false, so a frame that never draws "Vault" fails too. If the text is drawn
        // more than once, the last draw decides.
        bool textInPaletteColour = false;
        for (const vodi::RecordedDraw& d : backend.draws)
            if (d.text == "Vault") textInPaletteColour = d.color == want.colors[6];
        EXPECT_TRUE(textInPaletteColour);
        // Keeps the draws of this look out of the search made in the next pass.
        backend.draws.clear();
    }
    // These defaults belong to the widgets and not to the window. They are read once after both
    // passes, so applying the theme a second time must not add to them: the button padding is
    // still 12 and 6.
    EXPECT_EQ(vodi::defaults::button.padding, (vodi::Rect{12, 6, 12, 6}));
    EXPECT_EQ(vodi::defaults::text_entry.padding, (vodi::Rect{10, 7, 10, 7}));
    EXPECT_EQ(vodi::defaults::floating_window.corners,
              vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 16, 16}));
    // Checked first because the next lines dereference the shadow.
    ASSERT_TRUE(vodi::defaults::floating_window.box_shadow);
    EXPECT_EQ(vodi::defaults::floating_window.box_shadow->offset, (vodi::Point{0, 8}));
    EXPECT_EQ(vodi::defaults::floating_window.box_shadow->fade, 24);
    EXPECT_EQ(vodi::defaults::scroll_bar.min_size_content, (vodi::Size{8, 8}));
}

}  // namespace
}  // namespace ridaz
