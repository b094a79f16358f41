// The graphical half of the colour editor: a value/saturation square and a
// hue strip in one box, side by side or one above the other, editing the
// caller's HsvColor in place. The caller may add children to the box after
// init (the colour picker adds its rows) and ends it with
// colorPickerWidgetDeinit.
//
// Both gradients are tiny textures (2 x 2 and 7 texels) kept in the window's
// texture cache and stretched with linear filtering, so a frame costs one
// textured quad each and a frame without a hue change makes no texture.
//
// Sections: the colour, the widget, its two parts.
#pragma once

#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz::vodi {

// ---- The colour ----------------------------------------------------------------

// A colour as hue (degrees; the widget keeps it in [0, 360)), saturation,
// value and alpha (each in [0, 1]).
struct HsvColor {
    float h = 0;
    float s = 0;
    float v = 0;
    float a = 1;
    friend bool operator==(const HsvColor&, const HsvColor&) = default;
};

// Any hue of 360 or more (or -60 or less) is opaque magenta: the sector
// table has six rows. h / 60 must lie strictly between -129 and 128, and s,
// v and a within [0, 1]; anything else stops the process.
Color hsvToColor(HsvColor hsv);

// Red is tested first, so yellow has hue 60 and a grey hue 0.
HsvColor hsvFromColor(Color color);

// ---- The widget -----------------------------------------------------------------

struct ColorPickerWidgetInitOptions {
    HsvColor* hsv = nullptr;  // the caller's, edited in place
    Direction dir = Direction::horizontal;  // horizontal: the strip right of the square
};

// Lives from init to deinit within one frame, in the caller's storage.
struct ColorPickerWidget {
    BoxWidget box;  // the current parent between init and deinit
    HsvColor* hsv = nullptr;
    Direction dir = Direction::horizontal;
    bool value_changed = false;  // the square or the strip changed the colour in init
    Pinned pinned;
};

namespace defaults {
// Name and label "Color Picker", role group.
extern Options color_picker;
// Name "Hue Slider", label "Hue", role slider, margin 2, content at least 20 x 20.
extern Options hue_slider;
}  // namespace defaults

// Builds the square and the strip for this frame with this frame's events;
// the widget's box is then the current parent.
void colorPickerWidgetInit(ColorPickerWidget& picker, CallSite src, ColorPickerWidgetInitOptions init,
                           const Options& options = {});
void colorPickerWidgetDeinit(ColorPickerWidget& picker);

// ---- Its two parts --------------------------------------------------------------------

// The saturation (left to right) and value (bottom to top) square of the
// colour's hue; true when it changed the colour this frame.
bool valueSaturationBox(CallSite src, HsvColor* hsv);

// The hue strip, laid out along `dir`; true when a press, motion or arrow key
// changed the hue this frame. A typed number in [0, 360) also sets the hue
// but is not reported.
bool hueSlider(CallSite src, Direction dir, float* hue, const Options& options = {});

}  // namespace ridaz::vodi
