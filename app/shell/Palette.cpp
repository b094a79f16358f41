#include "app/shell/Palette.hpp"

#include "core/foundation/Error.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/EmbeddedFonts.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/DropdownWidget.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"
#include "vodi/widgets/ScrollBarWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz {

using vodi::Color;
using vodi::colorHex;
using vodi::Options;
using vodi::Rect;
using vodi::StyleKind;

// Entry roles: 0 background (content fill, even rows, secondary button fill),
// 1 surface (window and control fill, plain button fill, header strips),
// 2 surface pressed, 3 alternate row, 4 divider (window border, plain button
// border, separators), 5 outline, 6 text, 7 secondary text, 8 muted text,
// 9 accent, 10 focus ring, 11 primary fill, 12 accent strong, 13 accent tint
// (hover fills, selection), 14 row hover, 15 selected text, 16 text on accent
// and danger, 17 warm accent (favourites, tag text), 18 warm tint (tag chips),
// 19 and 20 spare, 21 success, 22 warning, 23 danger and error, 24 green tint,
// 25 deep green, 26 warm tint, 27 warm text.
const Palette kPaletteLight{{
    colorHex(0xfaf9f6ff), colorHex(0xf3f1ecff), colorHex(0xeae8e1ff), colorHex(0xeae8e1ff),  // 0-3
    colorHex(0xdad6ccff), colorHex(0x8f8977ff), colorHex(0x2b2a26ff), colorHex(0x5c5a53ff),  // 4-7
    colorHex(0x8a8779ff), colorHex(0x55688aff), colorHex(0x7284a3ff), colorHex(0x55688aff),  // 8-11
    colorHex(0x435374ff), colorHex(0xe4e8f0ff), colorHex(0xe4e8f0ff), colorHex(0x435374ff),  // 12-15
    colorHex(0xffffffff), colorHex(0xa8623eff), colorHex(0xf3e4daff), colorHex(0xeae8e1ff),  // 16-19
    colorHex(0x8f8977ff), colorHex(0x5f7a52ff), colorHex(0xa8623eff), colorHex(0xa63a33ff),  // 20-23
    colorHex(0xe8eee4ff), colorHex(0x4a6b3aff), colorHex(0xf3e4daff), colorHex(0xa8623eff),  // 24-27
}};

const Palette kPaletteDark{{
    colorHex(0x1e1d19ff), colorHex(0x262420ff), colorHex(0x2e2c27ff), colorHex(0x2e2c27ff),  // 0-3
    colorHex(0x3d3a34ff), colorHex(0x6b665aff), colorHex(0xf3f1ecff), colorHex(0xc9c5b8ff),  // 4-7
    colorHex(0xa19c8cff), colorHex(0x8ca0c4ff), colorHex(0x8fa3c6ff), colorHex(0x8ca0c4ff),  // 8-11
    colorHex(0xa6b8d6ff), colorHex(0x29344aff), colorHex(0x29344aff), colorHex(0xa6b8d6ff),  // 12-15
    colorHex(0x1e1d19ff), colorHex(0xd08a64ff), colorHex(0x3d2a20ff), colorHex(0x2e2c27ff),  // 16-19
    colorHex(0x6b665aff), colorHex(0x8aab77ff), colorHex(0xd08a64ff), colorHex(0xe0685eff),  // 20-23
    colorHex(0x2b3326ff), colorHex(0x8aab77ff), colorHex(0x3d2a20ff), colorHex(0xd08a64ff),  // 24-27
}};

Palette palette_current = kPaletteLight;

namespace {

constexpr Color kTransparent{0, 0, 0, 0};
constexpr Color kBlack{0, 0, 0, 255};

vodi::Corners roundCorners(float radius) { return vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, radius, radius}); }

// A black shadow straight below, as every shadow of the application is.
vodi::BoxShadow shadowBelow(float offset, float fade, float opacity) {
    vodi::BoxShadow s;
    s.color = kBlack;
    s.offset = vodi::Point{0, offset};
    s.fade = fade;
    s.alpha = opacity;
    return s;
}

// A font of the application's faces with the weight and slant of the
// built-in theme's font it replaces.
vodi::Font faceLike(std::string_view family, float size, const vodi::Font& like) {
    return vodi::fontNamed(family, size, like.weight, like.style, 1.2f);
}

}  // namespace

Options buttonOptions(const Palette& palette, ButtonStyle style) {
    const auto& p = palette.colors;
    Options o;
    o.border = Rect{1, 1, 1, 1};
    o.padding = Rect{12, 6, 12, 6};
    o.corners = roundCorners(8);
    o.background = true;
    o.style = StyleKind::control;
    auto colours = [&o](Color fill, Color fillActive, Color text, Color textActive, Color border) {
        o.color_fill = fill;
        o.color_fill_hover = fillActive;
        o.color_fill_press = fillActive;
        o.color_text = text;
        o.color_text_hover = textActive;
        o.color_text_press = textActive;
        o.color_border = border;
    };
    switch (style) {
        case ButtonStyle::primary:
            colours(p[11], p[12], p[16], p[16], p[11]);
            o.box_shadow = shadowBelow(1, 4, 0.1f);
            return o;
        case ButtonStyle::secondary: colours(p[0], p[13], p[9], p[12], p[9]); return o;
        case ButtonStyle::plain: colours(p[1], p[13], p[7], p[9], p[4]); return o;
        case ButtonStyle::icon:
            colours(kTransparent, p[13], p[9], p[12], kTransparent);
            o.border = Rect{0, 0, 0, 0};
            return o;
        case ButtonStyle::danger:
            colours(p[23], p[23], p[16], p[16], p[23]);
            o.box_shadow = shadowBelow(1, 4, 0.1f);
            return o;
    }
    fatal("buttonOptions: button style outside the set");
}

vodi::Theme appTheme(const Palette& palette, bool dark) {
    const auto& p = palette.colors;
    // There is one built-in theme; every colour the application's look needs
    // is set below, whichever way the palette goes.
    vodi::Theme t = vodi::themeBuiltIn();
    t.name = "Dezizi";
    t.dark = dark;
    t.focus = p[10];
    t.fill = p[0];
    t.fill_hover = p[1];
    t.fill_press = p[2];
    t.text = p[6];
    t.border = p[5];
    auto style = [&t](StyleKind k) -> vodi::ColorStyle& { return t.styles[static_cast<std::size_t>(k) - 1]; };
    style(StyleKind::window) = {p[1], p[2], p[2], p[6], {}, {}, p[4]};
    style(StyleKind::control) = {p[1], p[2], p[2], p[6], {}, {}, p[5]};
    style(StyleKind::highlight) = {p[13], p[13], p[13], p[12], {}, {}, p[5]};
    style(StyleKind::err) = {p[23], p[23], p[23], p[16], {}, {}, p[23]};
    // The built-in separator is the light divider; the divider entry is what
    // separators are drawn in on either look.
    t.separator = p[4];
    t.default_corner = vodi::Corner{vodi::CornerKind::round, 8, 8};
    // Body text at 12; the 10 point face titles windows and expanders; the
    // 9 point face is the small print; the monospaced face shows secrets,
    // recovery keys and link codes.
    const vodi::Theme built_in = vodi::themeBuiltIn();
    t.font_body = faceLike("DejaVu Sans", 12, built_in.font_body);
    t.font_heading = faceLike("DejaVu Sans", 10, built_in.font_heading);
    t.font_bold = faceLike("DejaVu Sans", 9, built_in.font_bold);
    t.font_mono = faceLike("DejaVu Sans Mono", 10, built_in.font_mono);
    t.embedded_fonts = vodi::embeddedThemeFonts();
    return t;
}

void widgetDefaultsApply() {
    namespace d = vodi::defaults;
    d::button.padding = Rect{12, 6, 12, 6};
    d::button.corners = roundCorners(8);

    d::text_entry.padding = Rect{10, 7, 10, 7};
    d::text_entry.corners = roundCorners(8);

    d::dropdown.padding = Rect{10, 7, 10, 7};
    d::dropdown.corners = roundCorners(8);
    d::dropdown.style = StyleKind::content;

    d::menu.padding = Rect{6, 6, 6, 6};
    d::menu.corners = roundCorners(8);

    d::menu_item.style = StyleKind::content;

    d::floating_menu.corners = roundCorners(8);
    d::floating_menu.style = StyleKind::content;
    d::floating_menu.box_shadow = shadowBelow(2, 6, 0.08f);

    d::floating_window.corners = roundCorners(16);
    d::floating_window.style = StyleKind::content;
    d::floating_window.box_shadow = shadowBelow(8, 24, 0.1f);

    d::tooltip.padding = Rect{6, 6, 6, 6};
    d::tooltip.corners = roundCorners(8);
    d::tooltip.box_shadow = shadowBelow(1, 2, 0.06f);

    d::scroll_bar.min_size_content = vodi::Size{8, 8};
}

void themeApply(vodi::Window& win, bool dark) {
    palette_current = dark ? kPaletteDark : kPaletteLight;
    win.theme = appTheme(palette_current, dark);
    vodi::windowAddEmbeddedFonts(win, win.theme.embedded_fonts);
    widgetDefaultsApply();
}

}  // namespace ridaz
