// The clickable container behind every button: it takes clicks (press and
// release inside it, or the "activate" binding while focused), shows its
// state by its fill (pressed, hovered with a short fade, idle) and by an
// optional focus ring, and is the parent of whatever the caller puts in it.
//
// `button` is one with a text label, `buttonLabelAndIcon` one with a label
// and a TinyVG icon, `buttonIcon` one with an icon alone. The record lives in
// the caller's storage and uses the default widget table. A caller drawing
// its own content: buttonInit, buttonClick, buttonDrawBackground, the
// children, buttonDeinit.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct ButtonInitOptions {
    bool draw_focus = false;  // draw the focus ring while focused
    bool dim_text = false;    // text colour halfway to the fill colour
    std::uint8_t keep_touch_press = 0;  // a moving finger keeps the press instead of scrolling
};

struct ButtonWidget {
    WidgetData wd;
    ButtonInitOptions init_opts;
    bool hovered = false;  // the pointer is over it this frame
    bool clicked = false;  // clicked this frame
    // The hover fraction once worked out this frame: the fade steps once
    // per frame however often the state colours are asked for.
    std::optional<float> fade;
    Pinned pinned;
};

namespace defaults {
// Margin 4, padding 6, theme corners, control style, role button, background.
extern Options button;
}  // namespace defaults

inline constexpr std::string_view kHoverFadeKey = "__hover_fade";
inline constexpr float kHoverFadeSeconds = 0.12f;

void buttonInit(ButtonWidget& button, CallSite src, ButtonInitOptions init, const Options& options = {});

// The click test with the button's own settings; the result is also kept in `clicked`.
bool buttonClick(ButtonWidget& button);

// The hover fraction in 0..1, moving towards the hover state over 0.12 s.
float hoverFade(ButtonWidget& button);

// The colour options of the current state.
Options buttonStyle(ButtonWidget& button);

// Shadow, border, background and image in the state's colour.
void buttonDrawBackground(ButtonWidget& button);

void buttonDeinit(ButtonWidget& button);

// Channel by channel, alpha included; t at or below 0 gives a, at or above 1 gives b.
Color colorLerp(Color a, Color b, float t);

// A button with a text label; true in the frame it was clicked.
bool button(CallSite src, std::string_view text, const Options& options = {});

struct ButtonLabelAndIconArgs {
    std::string_view label;
    std::span<const std::uint8_t> tvg;  // constant for the window's life
    std::string_view name;              // the icon's name; empty: the label
    ButtonInitOptions init{true, false, 0};
    bool icon_first = false;
};

bool buttonLabelAndIcon(CallSite src, const ButtonLabelAndIconArgs& args, const Options& options = {});

// An icon-only button; the name is its accessible label.
bool buttonIcon(CallSite src, std::string_view name, std::span<const std::uint8_t> tvg, const Options& options = {});

}  // namespace ridaz::vodi
