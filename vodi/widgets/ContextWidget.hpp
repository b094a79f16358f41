// A context menu area: it covers a screen rectangle (a table row, a sidebar
// entry) and turns a right-button press, or a finger held still for the
// window's hold time, into an open context menu at the pointer.
//
// The area does not draw the menu. While it is open the caller builds a
// floating menu at `activePoint` and fills it; the area stays open as long as
// it holds the keyboard focus of its subwindow, so a click elsewhere closes
// it. `open` is worked out from the focus every frame: the caller reads it
// and closes the menu with contextClose, never by clearing it.
//
// Per frame: context, then (when open) the popup and its items, then
// contextDeinit.
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/core/Event.hpp"
#include "vodi/widgets/MenuWidget.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct ContextInitOptions {
    RectPhysical rect;  // the screen rectangle the area covers
};

// A finger held on the area, kept between frames.
struct HoldState {
    float elapsed = 0;  // seconds
    Point point;        // physical pixels
    std::uint16_t event_num = 0;  // of the touch press
    bool holding = false;
    MouseButton button = MouseButton::none;
};

struct ContextWidget {
    WidgetData wd;
    std::optional<MenuCloseHook> saved_hook;  // the hook installed when the area began
    WidgetId subwindow = 0;                   // current when the area began
    RectPhysical rect;
    Point activePoint;  // natural units: where the menu opens
    HoldState hold;
    bool open = false;  // read only: the area holds the focus of its subwindow
};

namespace defaults {
// The name only.
extern Options context;
}  // namespace defaults

// Allocates the area in the widget arena and begins it.
ContextWidget& context(CallSite src, const ContextInitOptions& init, const Options& options = {});

// Opens the menu at `point` (physical pixels), one unit right of it, and
// focuses the area from event `num` on; the widget focused before is kept.
void contextOpenMenuAt(ContextWidget& area, Point point, std::uint16_t num);

// Closes the menu: the area's subwindow is left with no focused widget, or
// with the one focused before the menu opened when `restore_focus` is set.
void contextClose(ContextWidget& area, bool restore_focus = false);

void contextDeinit(ContextWidget& area);

}  // namespace ridaz::vodi
