// The complete colour editor: the colour picker widget's square and strip,
// then a column of slider-entry rows (red, green, blue or hue, saturation,
// value, each optionally followed by alpha) and an optional hexadecimal text
// entry, all editing the caller's HsvColor in place.
//
// Usual use, once per frame:
// `if (colorPicker(src, {&hsv, Direction::horizontal, ColorPickerSliderMode::rgb, false, true})) save(hsvToColor(hsv));`
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/editors/ColorPickerWidget.hpp"

namespace ridaz::vodi {

enum class ColorPickerSliderMode : std::uint8_t {
    rgb = 0,  // rows R, G, B on 0..255, through the colour's bytes
    hsv = 1,  // rows H, S, V on the HsvColor's own fields
};

struct ColorPickerInitOptions {
    HsvColor* hsv = nullptr;  // the caller's, edited in place
    Direction dir = Direction::horizontal;  // horizontal: square, strip and column side by side
    ColorPickerSliderMode slider_mode = ColorPickerSliderMode::rgb;
    bool alpha = false;      // an alpha row, and alpha digits in the hex entry
    bool hex_entry = false;  // a hex entry below the rows
};

namespace defaults {
// Name "textEntryColor".
extern Options text_entry_color;
}  // namespace defaults

// Data store keys of the hex entry, under its id.
inline constexpr std::string_view kHexBufferKey = "buffer";  // 9 bytes: "#rrggbbaa" at most
inline constexpr std::string_view kHexValueKey = "value";    // the Color the text was written from or accepted as

// True when the square, the strip, a row or the hex entry changed the colour
// during this call. The options go to the picker widget's box.
bool colorPicker(CallSite src, ColorPickerInitOptions init, const Options& options = {});

// The hex entry of `c`: "#rrggbb", with "aa" after it when alpha digits are
// shown and c is not opaque. It is refilled from c only when c differs from
// the colour it last showed, so a partial or short text survives. Yields a
// colour when the user typed, or confirmed with Enter, a valid text of
// another colour; with alpha digits hidden c's alpha is kept.
std::optional<Color> textEntryColor(CallSite src, Color c, bool alpha, const Options& options = {});

}  // namespace ridaz::vodi
