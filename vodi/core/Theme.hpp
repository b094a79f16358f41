// Theme colours: widgets name a style and ask for a colour kind; the answer
// comes from their options, else from the theme.
//
// A theme defines few colours. Unset style colours fall back to the content
// style, and hover and press fills are derived from the plain fill by moving
// its perceptual lightness (HSLuv): darker on a light theme, lighter on a
// dark one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vodi/core/Color.hpp"
#include "vodi/core/Options.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

// The colours of one non-content style; each may be left to the content style.
struct ColorStyle {
    std::optional<Color> fill;
    std::optional<Color> fill_hover;
    std::optional<Color> fill_press;
    std::optional<Color> text;
    std::optional<Color> text_hover;
    std::optional<Color> text_press;
    std::optional<Color> border;
};

// The background images of one style.
struct StyleNinepatches {
    const Ninepatch* fill = nullptr;
    const Ninepatch* hover = nullptr;
    const Ninepatch* press = nullptr;
};

// A TrueType file the theme carries, registered with the window under its
// face. The bytes are not copied and must outlive the window.
struct EmbeddedFontFile {
    std::span<const std::uint8_t> bytes;
    Font font;  // family, weight and style the bytes provide
};

struct Theme {
    std::string_view name;
    bool dark = false;  // decides whether derived fills go lighter or darker

    // The content style: text, fill and border are always there.
    Color text;
    std::optional<Color> text_hover;
    std::optional<Color> text_press;
    Color fill;
    std::optional<Color> fill_hover;
    std::optional<Color> fill_press;
    Color border;

    // window, control, highlight, err, app1, app2, app3 in StyleKind order.
    std::array<ColorStyle, 7> styles{};
    // content first, then the seven styles above.
    std::array<StyleNinepatches, 8> ninepatches{};

    Color focus;
    // Selected text; when unset the highlight style's fill serves.
    std::optional<Color> text_select;
    Color separator;  // the line of a separator widget
    Corner default_corner;

    // The default font of every widget that sets none, then the heading
    // (header, title), bold and monospace faces.
    Font font_body;
    Font font_heading;
    Font font_bold;
    Font font_mono;

    std::span<const EmbeddedFontFile> embedded_fonts;
};

// The light theme a new window starts with.
Theme themeBuiltIn();

// The colour selected text is marked with.
Color themeTextSelectColor(const Theme& theme);

Color themeStyleColor(const Theme& theme, StyleKind style, ColorKind kind);

// The hover or press shade of `color`; any other kind returns it unchanged.
Color themeFillVariant(const Theme& theme, Color color, ColorKind kind);

// The widget's own colour of that kind when set, else the theme's (the
// options' theme when set, else `window_theme`).
Color optionsResolveColor(const Options& options, ColorKind kind, const Theme& window_theme);

// The same against the current window's theme.
Color optionsResolveColor(const Options& options, ColorKind kind);

// The largest HSLuv chroma inside the sRGB gamut at lightness L and hue H (degrees).
float hsluvMaxChroma(float L, float H);

}  // namespace ridaz::vodi
