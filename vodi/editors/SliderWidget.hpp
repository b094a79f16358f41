// The plain slider: a track with a round knob that edits a caller's fraction
// in [0, 1], horizontally or vertically.
//
// A press on the track jumps the knob to the pointer and captures the mouse,
// so the drag goes on outside the slider until the button is released; the
// arrow keys step by 0.05 while it has the focus. It keeps nothing between
// frames: the window's mouse capture carries the drag.
//
// Usual use, once per frame: `if (slider(src, {&fraction})) ...`.
#pragma once

#include <optional>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct SliderInitOptions {
    float* fraction = nullptr;             // the caller's value; within [0, 1] on entry
    Direction dir = Direction::horizontal;  // vertical: 1 at the top
    std::optional<Color> color_bar;        // the value part of the track; the theme's highlight fill when unset
};

namespace defaults {
// Name, role slider, style control, padding 2, content at least 20 by 20.
extern Options slider;
}  // namespace defaults

// How far one arrow key moves the fraction.
inline constexpr float kSliderKeyStep = 0.05f;

// Shows the slider and applies this frame's input to the fraction; true when
// a press, drag or arrow key changed it. A fraction outside [0, 1] or not a
// number is a programming fault.
bool slider(CallSite src, SliderInitOptions init, const Options& options = {});

}  // namespace ridaz::vodi
