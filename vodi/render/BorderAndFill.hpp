// What every widget may have behind its content: a soft drop shadow, the
// border, the background fill and a nine-patch image over the fill.
//
// The painting works on plain rectangles on screen (the widget's border box
// and fill box) and a look resolved from the widget's options, so that a
// widget's paint call is: resolve the look, hand over its two boxes. All
// shapes are rounded rectangles with the widget's corners, in physical
// pixels; failures are logged by the drawing operations, never returned.
#pragma once

#include <optional>

#include "vodi/core/Options.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Window;
struct WidgetData;

// A widget's shadow, border, fill and nine-patch, lengths in natural units.
struct BorderAndFillLook {
    std::optional<BoxShadow> box_shadow;
    std::optional<Rect> border;      // left, top, right, bottom widths
    std::optional<Corners> corners;  // resolved; radius 0 everywhere when unset
    bool background = false;
    Color fill_color;
    Color border_color;
    const Ninepatch* ninepatch = nullptr;  // drawn over the fill
};

// What a widget's state may put in place of its options: a button passes the
// fill colour and nine-patch of its hovered or pressed state.
struct BorderAndFillOverrides {
    const Ninepatch* ninepatch = nullptr;
    std::optional<Color> fill_color;
};

// The look from the options: the override, else the options' own colour or
// nine-patch, else the theme style's (the options' theme, else
// `window_theme`). An options nine-patch set to none switches the theme's off.
BorderAndFillLook borderAndFillLook(const Options& options, const Theme& window_theme,
                                    const BorderAndFillOverrides& overrides = {});

// Corners with every radius multiplied by `s`.
Corners cornersScaled(const Corners& corners, float s);

// Paints the look behind a widget whose border box (the widget less its
// margin) and fill box (less its border too) are given on screen. Nothing at
// all when the border box lies outside the clip, not even a shadow reaching
// into it.
void paintBorderAndFillBoxes(Window& win, const ScaledRect& border_box, const ScaledRect& fill_box,
                             const BorderAndFillLook& look);

// What a widget calls once, right after registering: its own look painted
// behind its border and fill boxes, in the current window.
void paintBorderAndFill(const WidgetData& wd, const BorderAndFillOverrides& overrides = {});

}  // namespace ridaz::vodi
