/*
 * Checks how a colour request is answered, from an explicit setting down through derived shades
 * and style fallbacks to the theme's own values. Most tests start from the built-in theme, change
 * a few fields and ask for single colour kinds. Lookups are compared exactly, while computed hover
 * and press shades mostly go through a helper that allows one step per channel. Several tests keep
 * changing one theme or options object, so later checks depend on the assignments before them.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "vodi/core/Theme.hpp"

namespace ridaz::vodi {
namespace {

// The channels are promoted to int before subtracting, so a result below the wanted value gives a
// small negative number and does not wrap. Alpha gets no tolerance, since a shade change must
// leave it alone.
void expectNear(Color got, Color want, const char* row) {
    EXPECT_LE(std::abs(got.r - want.r), 1) << row;
    EXPECT_LE(std::abs(got.g - want.g), 1) << row;
    EXPECT_LE(std::abs(got.b - want.b), 1) << row;
    EXPECT_EQ(got.a, want.a) << row;
}

// Expected shades computed independently of this code, to within one step
// per channel.
TEST(ThemeFillVariant, LightnessShiftsMatchIndependentValues) {
    Theme light = themeBuiltIn();
    Theme dark = light;
    // The flag reverses the direction of the shift: the same red 0xa63a33 goes darker to 0x7f2a25
    // on hover in the light theme and lighter to 0xcf4a42 in the dark one. Press goes further than
    // hover: white drops by 28 to 0xe3, then by 56 to 0xc7. Black has nowhere darker to go.
    dark.dark = true;
    struct Row {
        const char* name;
        const Theme* theme;
        std::uint32_t fill;
        ColorKind kind;
        std::uint32_t want;
    };
    const Row rows[] = {
        {"white hover", &light, 0xffffffff, ColorKind::fill_hover, 0xe3e3e3ff},
        {"white press", &light, 0xffffffff, ColorKind::fill_press, 0xc7c7c7ff},
        {"content hover", &light, 0xfaf9f6ff, ColorKind::fill_hover, 0xe3ddcaff},
        {"content press", &light, 0xfaf9f6ff, ColorKind::fill_press, 0xc6c1b0ff},
        {"err hover", &light, 0xa63a33ff, ColorKind::fill_hover, 0x7f2a25ff},
        {"err press", &light, 0xa63a33ff, ColorKind::fill_press, 0x5a1b17ff},
        {"err dark hover", &dark, 0xa63a33ff, ColorKind::fill_hover, 0xcf4a42ff},
        {"black dark hover", &dark, 0x000000ff, ColorKind::fill_hover, 0x1b1b1bff},
        {"black stays black", &light, 0x000000ff, ColorKind::fill_hover, 0x000000ff},
        {"alpha survives", &light, 0xffffff80, ColorKind::fill_hover, 0xe3e3e380},
        {"other kinds unchanged", &light, 0x123456ff, ColorKind::text, 0x123456ff},
    };
    for (const Row& r : rows) expectNear(themeFillVariant(*r.theme, colorHex(r.fill), r.kind), colorHex(r.want), r.name);
}

TEST(ThemeStyleColor, UnsetStyleColoursFallBackToContent) {
    Theme t = themeBuiltIn();
    // The built-in err style sets text, fill and border; app1 sets nothing.
    t.styles[static_cast<int>(StyleKind::err) - 1] = ColorStyle{colorHex(0xa63a33ff), {}, {}, {}, {}, {}, {}};
    // A marker colour on the theme itself, which serves as the content style. It shows that an err
    // style without text or text hover takes content's hover, not content's plain text.
    t.text_hover = colorHex(0x010203ff);
    EXPECT_EQ(themeStyleColor(t, StyleKind::err, ColorKind::text), t.text);
    EXPECT_EQ(themeStyleColor(t, StyleKind::err, ColorKind::text_hover), colorHex(0x010203ff));
    EXPECT_EQ(themeStyleColor(t, StyleKind::err, ColorKind::border), t.border);
    // A derived hover comes from the style's own fill, not from content's.
    EXPECT_EQ(themeStyleColor(t, StyleKind::err, ColorKind::fill_hover),
              themeFillVariant(t, colorHex(0xa63a33ff), ColorKind::fill_hover));
    // Runs over the seven colour kinds, 0 to 6; a style that sets none of them must match content
    // in each.
    for (int k = 0; k <= 6; ++k) {
        auto kind = static_cast<ColorKind>(k);
        EXPECT_EQ(themeStyleColor(t, StyleKind::app1, kind), themeStyleColor(t, StyleKind::content, kind));
    }
    // A style's own text answers its hover before content's hover does.
    t.styles[static_cast<int>(StyleKind::highlight) - 1].text = colorHex(0x445566ff);
    EXPECT_EQ(themeStyleColor(t, StyleKind::highlight, ColorKind::text_hover), colorHex(0x445566ff));
}

TEST(ThemeStyleColor, BuiltInThemeAnswersItsTable) {
    Theme t = themeBuiltIn();
    EXPECT_EQ(themeStyleColor(t, StyleKind::content, ColorKind::fill_hover), colorHex(0xf3f1ecff));
    EXPECT_EQ(themeStyleColor(t, StyleKind::window, ColorKind::border), colorHex(0xdad6ccff));
    EXPECT_EQ(themeStyleColor(t, StyleKind::highlight, ColorKind::text), colorHex(0x435374ff));
    EXPECT_EQ(themeStyleColor(t, StyleKind::err, ColorKind::text_press), colorHex(0xffffffff));
    EXPECT_EQ(t.focus, colorHex(0x7284a3ff));
    EXPECT_EQ(t.default_corner, (Corner{CornerKind::round, 8, 8}));
    EXPECT_EQ(fontFamily(t.font_body), "DejaVu Sans");
    EXPECT_EQ(t.font_mono.size, 10);
    EXPECT_EQ(t.font_heading, t.font_bold);
}

TEST(ThemeTextSelect, TheHighlightFillServesUnlessTheThemeSetsOne) {
    Theme t = themeBuiltIn();
    EXPECT_EQ(themeTextSelectColor(t), colorHex(0xe4e8f0ff));
    // A set colour is returned whole, with its own alpha of 0x44.
    t.text_select = colorHex(0x11223344);
    EXPECT_EQ(themeTextSelectColor(t), colorHex(0x11223344));
}

TEST(OptionsResolveColor, OwnColoursFirstThenDerivedThenTheme) {
    Theme t = themeBuiltIn();
    Options o;
    EXPECT_EQ(optionsResolveColor(o, ColorKind::fill, t), t.fill);
    // A plain text colour set on the options also answers for hover, ahead of the theme's hover
    // text.
    o.color_text = colorHex(0x0000ffff);
    EXPECT_EQ(optionsResolveColor(o, ColorKind::text_hover, t), colorHex(0x0000ffff));
    // The hover is derived from this fill, although the built-in theme stores a content hover of
    // its own, 0xf3f1ec. An explicit press colour, set next, is returned without deriving.
    o.color_fill = colorHex(0xfaf9f6ff);
    expectNear(optionsResolveColor(o, ColorKind::fill_hover, t), colorHex(0xe3ddcaff), "derived hover");
    o.color_fill_press = colorHex(0x010101ff);
    EXPECT_EQ(optionsResolveColor(o, ColorKind::fill_press, t), colorHex(0x010101ff));
    // The options set no border, so the request passes to the chosen style.
    o.style = StyleKind::err;
    EXPECT_EQ(optionsResolveColor(o, ColorKind::border, t), colorHex(0xa63a33ff));
    Theme dark = t;
    dark.dark = true;
    dark.border = colorHex(0x222222ff);
    Options own;
    // A theme held by the options replaces the one passed in. It is held by pointer, so it must
    // outlive its use.
    own.theme = &dark;
    EXPECT_EQ(optionsResolveColor(own, ColorKind::border, t), colorHex(0x222222ff));
}

}  // namespace
}  // namespace ridaz::vodi
