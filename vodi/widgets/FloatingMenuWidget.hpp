// A popup menu: a vertical menu in a subwindow of its own above the rest of
// the window, placed beside what it was opened from (an item's activated
// rectangle, a dropdown's button, a point) and kept on screen. It scrolls
// when it is taller than the window, takes the keyboard focus when it opens
// by keyboard, moves the focus with "next_widget" and "prev_widget", and
// closes its whole chain of menus when the focus leaves the chain.
//
// Its first frame is laid out at size 0 and asks for a second, in which the
// popup has its size and place and decides about the focus.
//
// Per frame while it should show: newFloatingMenu, the items (usually
// menuItemLabel), floatingMenuDeinit.
#pragma once

#include <optional>

#include "vodi/core/Layout.hpp"
#include "vodi/widgets/FloatingWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"
#include "vodi/widgets/ScaleWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz::vodi {

struct FloatingMenuInitOptions {
    Rect from;  // natural units, window coordinates: what it opens from; a point has size 0
    // The side of `from` kept clear; unset: below a menu bar's entry, beside
    // a menu's item, none outside any menu.
    std::optional<Avoid> avoid;
};

struct FloatingMenuWidget {
    WidgetData wd;  // the placed popup rectangle, window coordinates
    FloatingMenuInitOptions init_opts;
    Options options;  // the caller's over the defaults: they dress the scroll area
    FloatingLayer layer;
    std::optional<WidgetId> saved_last_focus;
    FloatingMenuWidget* previous = nullptr;  // the popup that was current when this began
    float scale = 1;                         // the parent's scale over the natural scale
    bool chain_tested = false;  // an enclosed popup tested the chain's focus this frame
    ScaleWidget scale_widget;
    ScrollAreaWidget scroll_area;
    MenuWidget menu;
    Pinned pinned;
};

namespace defaults {
// Border 1, padding 4, theme corners, style window, background.
extern Options floating_menu;
}  // namespace defaults

// The innermost popup being built; the popups form a chain through `previous`.
extern FloatingMenuWidget* currentFloatingMenu;

// Creates the popup in the widget arena and begins it; its menu is then the
// current menu and its box the current parent.
FloatingMenuWidget& newFloatingMenu(CallSite src, const FloatingMenuInitOptions& init, const Options& options = {});
void floatingMenuInit(FloatingMenuWidget& popup, CallSite src, const FloatingMenuInitOptions& init,
                      const Options& options = {});

// Whether the focused subwindow is one of the chain's popups or the place
// the outermost popup was opened from. Enclosing popups asked are marked so
// they do not ask again at their own end.
bool floatingMenuChainHasFocus(FloatingMenuWidget& popup, bool first);

void floatingMenuDeinit(FloatingMenuWidget& popup);

}  // namespace ridaz::vodi
