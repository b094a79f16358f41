/*
 * Supplies the built-in theme and decides which colour a widget is drawn with. A lookup goes from
 * the widget's own options to the chosen style and then to the theme's content colours, stopping
 * at the first that is set. Hover and press fills with no colour of their own are derived by
 * themeFillVariant, which shifts lightness in the HSLuv colour space and converts back. Apart from
 * the overload that reads the current window's theme, the colour functions depend only on their
 * arguments.
 */
#include "vodi/core/Theme.hpp"

#include <algorithm>
#include <cmath>

#include "vodi/core/Window.hpp"
#include "vodi/render/EmbeddedFonts.hpp"

namespace ridaz::vodi {

Theme themeBuiltIn() {
    Theme t;
    t.name = "Light";
    t.dark = false;
    t.fill = colorHex(0xfaf9f6ff);
    t.fill_hover = colorHex(0xf3f1ecff);
    t.fill_press = colorHex(0xeae8e1ff);
    t.text = colorHex(0x2b2a26ff);
    t.border = colorHex(0x8f8977ff);
    // Style number n is stored at n - 1, because content has no entry and uses the theme's
    // top-level colours. themeStyleColor applies the same offset, so the two must change together.
    auto style = [&](StyleKind k) -> ColorStyle& { return t.styles[static_cast<std::size_t>(k) - 1]; };
    style(StyleKind::window) = {colorHex(0xf3f1ecff), colorHex(0xeae8e1ff), colorHex(0xeae8e1ff),
                                colorHex(0x2b2a26ff), {}, {}, colorHex(0xdad6ccff)};
    style(StyleKind::control) = {colorHex(0xf3f1ecff), colorHex(0xeae8e1ff), colorHex(0xeae8e1ff),
                                 colorHex(0x2b2a26ff), {}, {}, colorHex(0x8f8977ff)};
    style(StyleKind::highlight) = {colorHex(0xe4e8f0ff), colorHex(0xe4e8f0ff), colorHex(0xe4e8f0ff),
                                   colorHex(0x435374ff), {}, {}, colorHex(0x8f8977ff)};
    style(StyleKind::err) = {colorHex(0xa63a33ff), colorHex(0xa63a33ff), colorHex(0xa63a33ff),
                             colorHex(0xffffffff), {}, {}, colorHex(0xa63a33ff)};
    t.focus = colorHex(0x7284a3ff);
    t.separator = colorHex(0xdad6ccff);  // the window style's border
    t.default_corner = Corner{CornerKind::round, 8, 8};
    t.font_body = fontNamed("DejaVu Sans", 9);
    t.font_bold = fontNamed("DejaVu Sans", 10, FontWeight::bold);
    t.font_heading = t.font_bold;
    t.font_mono = fontNamed("DejaVu Sans Mono", 10);
    t.embedded_fonts = embeddedThemeFonts();
    return t;
}

Color themeTextSelectColor(const Theme& theme) {
    return theme.text_select ? *theme.text_select : themeStyleColor(theme, StyleKind::highlight, ColorKind::fill);
}

namespace {

// The last step of each lookup, so it has an answer for every kind: hover and press text fall back
// to the plain text colour, hover and press fills to a shifted fill.
Color contentColor(const Theme& t, ColorKind kind) {
    switch (kind) {
        case ColorKind::text: return t.text;
        case ColorKind::text_hover: return t.text_hover.value_or(t.text);
        case ColorKind::text_press: return t.text_press.value_or(t.text);
        case ColorKind::fill: return t.fill;
        case ColorKind::fill_hover: return t.fill_hover ? *t.fill_hover : themeFillVariant(t, t.fill, kind);
        case ColorKind::fill_press: return t.fill_press ? *t.fill_press : themeFillVariant(t, t.fill, kind);
        case ColorKind::border: return t.border;
    }
    fatal("themeStyleColor: colour kind outside the set");
}

}  // namespace

Color themeStyleColor(const Theme& t, StyleKind style, ColorKind kind) {
    if (style == StyleKind::content) return contentColor(t, kind);
    auto index = static_cast<std::size_t>(style) - 1;
    // A style numbered 0 would wrap to a huge index in the subtraction and be caught here too.
    require(index < t.styles.size(), "themeStyleColor: style outside the set");
    const ColorStyle& s = t.styles[index];
    switch (kind) {
        case ColorKind::text: return s.text.value_or(contentColor(t, kind));
        // The style's plain text colour comes before the content's hover text, so a style that
        // sets only text keeps it unchanged under the pointer.
        case ColorKind::text_hover: return s.text_hover ? *s.text_hover : s.text.value_or(contentColor(t, kind));
        case ColorKind::text_press: return s.text_press ? *s.text_press : s.text.value_or(contentColor(t, kind));
        case ColorKind::fill: return s.fill.value_or(contentColor(t, kind));
        case ColorKind::fill_hover:
            if (s.fill_hover) return *s.fill_hover;
            // A style with its own fill derives the hover from that fill. Taking the content's
            // hover here would make the widget jump to an unrelated colour.
            return s.fill ? themeFillVariant(t, *s.fill, kind) : contentColor(t, kind);
        case ColorKind::fill_press:
            if (s.fill_press) return *s.fill_press;
            return s.fill ? themeFillVariant(t, *s.fill, kind) : contentColor(t, kind);
        case ColorKind::border: return s.border.value_or(contentColor(t, kind));
    }
    fatal("themeStyleColor: colour kind outside the set");
}

Color optionsResolveColor(const Options& o, ColorKind kind, const Theme& window_theme) {
    // A theme in the options replaces the window's for the whole lookup, including the dark flag
    // that decides which way derived fills shift.
    const Theme& theme = o.theme ? *o.theme : window_theme;
    switch (kind) {
        case ColorKind::text:
            if (o.color_text) return *o.color_text;
            break;
        case ColorKind::text_hover:
            if (o.color_text_hover) return *o.color_text_hover;
            if (o.color_text) return *o.color_text;
            break;
        case ColorKind::text_press:
            if (o.color_text_press) return *o.color_text_press;
            if (o.color_text) return *o.color_text;
            break;
        case ColorKind::fill:
            if (o.color_fill) return *o.color_fill;
            break;
        case ColorKind::fill_hover:
            if (o.color_fill_hover) return *o.color_fill_hover;
            // An explicit fill outranks the style's hover colour, so a widget given only
            // color_fill still reacts to the pointer in a shade of that fill.
            if (o.color_fill) return themeFillVariant(theme, *o.color_fill, kind);
            break;
        case ColorKind::fill_press:
            if (o.color_fill_press) return *o.color_fill_press;
            if (o.color_fill) return themeFillVariant(theme, *o.color_fill, kind);
            break;
        case ColorKind::border:
            if (o.color_border) return *o.color_border;
            break;
    }
    return themeStyleColor(theme, o.style.value_or(StyleKind::content), kind);
}

// Needs a current window, even when the options carry their own theme.
Color optionsResolveColor(const Options& options, ColorKind kind) {
    return optionsResolveColor(options, kind, currentWindow().theme);
}

// ---- HSLuv, in 32-bit floats throughout ------------------------------------

namespace {

constexpr float kKappa = 903.2963f;
constexpr float kEpsilon = 0.008856452f;
// The u and v coordinates of the white point. Greys share them, so subtracting them gives a grey
// zero chroma.
constexpr float kRefU = 0.19783f;
constexpr float kRefV = 0.46832f;

// Converts XYZ to linear sRGB, one row per channel; kRgbToXyz is its inverse. hsluvMaxChroma also
// reads these rows to find the gamut's edges, so the matrices must be changed as a pair.
constexpr float kXyzToRgb[3][3] = {
    {3.24097f, -1.5373832f, -0.49861076f},
    {-0.96924365f, 1.8759675f, 0.04155506f},
    {0.05563008f, -0.20397696f, 1.0569715f},
};
constexpr float kRgbToXyz[3][3] = {
    {0.41239080f, 0.35758433f, 0.18048079f},
    {0.21263901f, 0.71516868f, 0.07219232f},
    {0.019330818f, 0.11919478f, 0.95053214f},
};

float toLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
// Negative input, from a colour just outside the gamut, takes the straight branch, so pow does not
// see a negative base.
float fromLinear(float c) { return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }

}  // namespace

// Finds the largest chroma sRGB can show at this lightness and hue. Each channel reaching 0 or 1
// draws a straight line in the chroma plane; the ray at angle H is cut with all six lines, and the
// nearest cut not behind the origin is the limit. Callers must keep L away from 0 and 100: at
// black the divisions become 0 / 0, and at white the limit shrinks to about zero.
float hsluvMaxChroma(float L, float H) {
    float sub1 = (L + 16) * (L + 16) * (L + 16) / 1560896.0f;
    // Turns L back into luminance. 1560896 is 116 cubed; at L = 8 this gives 13824 / 1560896,
    // about 0.008856, which is kEpsilon, and below that the straight branch L / kKappa applies.
    float sub2 = sub1 > kEpsilon ? sub1 : L / kKappa;
    float hrad = H * 0.017453292f;
    float best = 3.4028235e38f;
    for (const auto& row : kXyzToRgb) {
        float m1 = row[0], m2 = row[1], m3 = row[2];
        for (int t = 0; t < 2; ++t) {
            float top1 = (284517 * m1 - 94839 * m3) * sub2;
            float top2 = (838422 * m3 + 769860 * m2 + 731718 * m1) * L * sub2 - 769860.0f * static_cast<float>(t) * L;
            float bottom = (632260 * m3 - 126452 * m2) * sub2 + 126452.0f * static_cast<float>(t);
            float slope = top1 / bottom;
            float intercept = top2 / bottom;
            float length = intercept / (std::sin(hrad) - slope * std::cos(hrad));
            if (length >= 0) best = std::min(best, length);
        }
    }
    return best;
}

// Moves the fill 10 lightness points for hover and 20 for press, up in a dark theme and down in a
// light one, keeping hue and relative saturation. Other kinds return the colour untouched. The
// steps are sRGB to linear, XYZ, LUV, then HSLuv, and the same way back.
Color themeFillVariant(const Theme& theme, Color color, ColorKind kind) {
    float shift;
    if (kind == ColorKind::fill_hover)
        shift = 10;
    else if (kind == ColorKind::fill_press)
        shift = 20;
    else
        return color;
    if (!theme.dark) shift = -shift;

    float lin[3] = {toLinear(color.r / 255.0f), toLinear(color.g / 255.0f), toLinear(color.b / 255.0f)};
    float xyz[3];
    for (int i = 0; i < 3; ++i)
        xyz[i] = kRgbToXyz[i][0] * lin[0] + kRgbToXyz[i][1] * lin[1] + kRgbToXyz[i][2] * lin[2];
    float X = xyz[0], Y = xyz[1], Z = xyz[2];

    float L = Y <= kEpsilon ? Y * kKappa : 116 * std::cbrt(Y) - 16;
    float U = 0, V = 0;
    // Black has X, Y and Z all zero, so d would be zero as well; U and V then stay 0.
    if (L >= 0.00001f) {
        float d = X + 15 * Y + 3 * Z;
        U = 13 * L * (4 * X / d - kRefU);
        V = 13 * L * (9 * Y / d - kRefV);
    }
    float C = std::sqrt(U * U + V * V);
    float H = 0;
    // Near grey the angle is only rounding noise, so the hue stays 0. atan2 gives -180 to 180, and
    // -30 becomes 330.
    if (C >= 0.0001f) {
        H = std::atan2(V, U) * 57.29577951308232f;
        if (H < 0) H += 360;
    }
    // Saturation is the chroma as a percentage of the limit at this lightness. A colour at half
    // its limit has S = 50 and gets half the limit at the new lightness below, which keeps it
    // displayable.
    float S = (L < 0.00001f || L > 99.9999f) ? 0 : C / hsluvMaxChroma(L, H) * 100;

    // The shift stops at the ends: L = 15 pressed in a light theme gives -5, held at 0, so very
    // dark fills change by less than the full step.
    float L2 = std::clamp(std::clamp(L, 0.0f, 100.0f) + shift, 0.0f, 100.0f);
    float H2 = C < 0.00001f ? 0 : std::clamp(H, 0.0f, 360.0f);
    float S2 = std::clamp(S, 0.0f, 100.0f);
    float C2 = (L2 > 99.9999f || L2 < 0.00001f) ? 0 : S2 * hsluvMaxChroma(L2, H2) / 100;

    float X2 = 0, Y2 = 0, Z2 = 0;
    if (L2 > 0.00001f) {
        float angle = S2 < 0.00001f ? 0 : H2 * 0.017453292f;
        float u = std::cos(angle) * C2 / (13 * L2) + kRefU;
        float v = std::sin(angle) * C2 / (13 * L2) + kRefV;
        Y2 = L2 <= 8 ? L2 / kKappa : ((L2 + 16) / 116) * ((L2 + 16) / 116) * ((L2 + 16) / 116);
        // Solves the u and v formulas above for X. The divisor reduces to -4v, so this is 9 * Y2 *
        // u / (4 * v); Z2 then follows from the formula for v.
        X2 = -9 * Y2 * u / ((u - 4) * v - u * v);
        Z2 = (9 * Y2 - 15 * v * Y2 - v * X2) / (3 * v);
    }
    auto channel = [&](int i) {
        float c = kXyzToRgb[i][0] * X2 + kXyzToRgb[i][1] * Y2 + kXyzToRgb[i][2] * Z2;
        c = fromLinear(c);
        // Clamping comes before the cast because converting a float outside the byte's range is
        // undefined. Scaling by 255.99 and truncating maps 1.0 to 255 without reaching 256.
        return static_cast<std::uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255.99f);
    };
    // The two hundreds cancel, leaving a * 255.99 / 255. The small excess absorbs rounding before
    // truncation, so alpha comes back unchanged: 128 becomes about 128.5 and is stored as 128.
    float a = static_cast<float>(color.a) * 100 / 255 / 100 * 255.99f;
    return Color{channel(0), channel(1), channel(2), static_cast<std::uint8_t>(a)};
}

}  // namespace ridaz::vodi
