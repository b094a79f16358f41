// Colours as widgets and themes hand them around.
#pragma once

#include <cstdint>

namespace ridaz::vodi {

// r, g, b, a bytes in this order; alpha is straight, not premultiplied. Only
// vertex colours and texture pixels are premultiplied, by the renderer.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    friend bool operator==(const Color&, const Color&) = default;
};

// 0xrrggbbaa as written in the theme tables.
constexpr Color colorHex(std::uint32_t rgba) {
    return Color{static_cast<std::uint8_t>(rgba >> 24), static_cast<std::uint8_t>(rgba >> 16),
                 static_cast<std::uint8_t>(rgba >> 8), static_cast<std::uint8_t>(rgba)};
}

inline constexpr Color kWhite{255, 255, 255, 255};
inline constexpr Color kBlack{0, 0, 0, 255};
inline constexpr Color kTransparent{0, 0, 0, 0};

}  // namespace ridaz::vodi

namespace ridaz::vodi {

// The window alpha rule: a colour's alpha scaled by the window's current
// alpha, unless that is above 1 (then the colour is left as it is).
constexpr Color colorWithWindowAlpha(Color c, float alpha) {
    if (alpha > 1) return c;
    float a = alpha * static_cast<float>(c.a);
    a = a < 0 ? 0 : (a > 255 ? 255 : a);
    c.a = static_cast<std::uint8_t>(a);
    return c;
}

}  // namespace ridaz::vodi
