// The application's look: one palette of 28 colours in a light and a dark
// version, the toolkit theme dressed in it, the default looks of the widget
// kinds the screens use most, and the five button styles.
//
// Screens name palette entries by number (`palette_current.colors[23]` is
// the error colour); the numbers and their roles are listed with the two
// constant palettes in Palette.cpp. Every frame starts with `themeApply`, so
// a change of preference or of the system's appearance shows at once.
#pragma once

#include <array>
#include <cstdint>

#include "vodi/core/Options.hpp"
#include "vodi/core/Theme.hpp"

namespace ridaz::vodi {
struct Window;
}

namespace ridaz {

inline constexpr std::size_t kPaletteSize = 28;

// The entries the screens name most often.
inline constexpr std::size_t kPaletteBackground = 0;  // content fill
inline constexpr std::size_t kPaletteSurface = 1;     // window and control fill, header strips
inline constexpr std::size_t kPaletteDivider = 4;     // borders and separators
inline constexpr std::size_t kPaletteMutedText = 8;   // secondary text

// The application's colours, alpha 255 in every entry.
struct Palette {
    std::array<vodi::Color, kPaletteSize> colors{};
};

extern const Palette kPaletteLight;
extern const Palette kPaletteDark;

// The palette of the frame being drawn: a copy of the light or the dark one,
// made by themeApply.
extern Palette palette_current;

// How a button looks: its role on the screen.
enum class ButtonStyle : std::uint8_t { primary = 0, secondary = 1, plain = 2, icon = 3, danger = 4 };

// The look of one button style; callers merge their own options over it.
vodi::Options buttonOptions(const Palette& palette, ButtonStyle style);

// The toolkit theme in the palette's colours and the application's fonts.
vodi::Theme appTheme(const Palette& palette, bool dark);

// Sets the default looks of the widget kinds the screens share (buttons,
// entries, dropdowns, menus, floating menus and windows, tooltips, scroll
// bars). The same every time, so running it each frame changes nothing once
// it ran.
void widgetDefaultsApply();

// The first step of every frame: the palette, the window's theme with its
// embedded fonts, and the widget defaults for a light or dark look.
void themeApply(vodi::Window& win, bool dark);

}  // namespace ridaz
