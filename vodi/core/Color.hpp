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
