// A small box of text shown beside a trigger rectangle while the pointer
// hovers it, above everything else in a subwindow of its own.
//
// The container decides whether it shows (the pointer over the trigger this
// frame, or "_showing" kept from the last), places itself on screen beside
// the trigger, near the pointer or where its rect says, opens its layer and
// holds a scale container, optionally inside a fade-in, for the content.
// Leaving the trigger shows it one last frame and asks for the next, in
// which it is gone.
//
// Usual use: `tooltip` with a text; or floatingTooltipInit, and when
// floatingTooltipInstall says it shows, the content; floatingTooltipDeinit
// in either case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vodi/widgets/AnimateWidget.hpp"
#include "vodi/widgets/FloatingWidget.hpp"
#include "vodi/widgets/ScaleWidget.hpp"

namespace ridaz::vodi {

// Beside the trigger (left or right), above or below it, near the pointer
// where it first showed, or where the tooltip's own rect option puts it.
enum class TooltipPosition : std::uint8_t { horizontal = 0, vertical = 1, sticky = 2, absolute = 3 };

struct FloatingTooltipInitOptions {
    RectPhysical active_rect;              // the trigger, screen pixels
    std::optional<std::int32_t> fade_in;   // µs; none: no fade
    std::optional<float> scale;            // none: the parent's, over the window's natural scale
    TooltipPosition position = TooltipPosition::horizontal;
    bool interactive = false;              // also stays while the pointer is over the tooltip itself
    // A press on the trigger, or a key pressed, ends it until the pointer
    // has left the trigger: what a button or a shortcut opens is not to sit
    // under a hint about the button. A hint for a focused entry, wanted
    // after the press that focused it and while typing, is kept.
    bool press_ends = true;
};

struct FloatingTooltipWidget {
    FloatingLayer layer;
    FloatingTooltipWidget* outer = nullptr;  // the tooltip being built around this one
    WidgetData wd;
    ScaleWidget scale_widget;
    AnimateWidget animate;
    Options content_options;
    float scale = 1;
    FloatingTooltipInitOptions init_opts;
    bool showing = false;
    bool hovered = false;
    bool installed = false;
    bool child_hovered = false;
    bool animating = false;
    bool in_arena = false;
    Pinned pinned;
};

namespace defaults {
// The content: border 1, theme corners, style content, background.
extern Options tooltip;
// The container itself: the name only.
extern Options floating_tooltip;
}  // namespace defaults

// Whether it shows is kept under this key while it does.
inline constexpr std::string_view kTooltipShowingKey = "_showing";

void floatingTooltipInit(FloatingTooltipWidget& tt, CallSite src, const FloatingTooltipInitOptions& init,
                         const Options& options = {});
// True when the tooltip shows this frame; then the content follows.
bool floatingTooltipInstall(FloatingTooltipWidget& tt);
void floatingTooltipDeinit(FloatingTooltipWidget& tt);

// The innermost tooltip being built; null outside any.
FloatingTooltipWidget* currentTooltip();

// The whole tooltip with a text.
void tooltip(CallSite src, const FloatingTooltipInitOptions& init, std::string_view text, const Options& options = {});

}  // namespace ridaz::vodi
