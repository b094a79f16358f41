// One entry of a menu: it highlights under the pointer with a short fade,
// takes the focus, reports when it was activated (click, tap or the
// "activate" binding) and, for an entry that owns a submenu, where that
// submenu opens.
//
// Per frame, inside a menu: menuItemInit, menuItemProcessEvents,
// menuItemDrawBackground, the content (usually a label dressed with
// menuItemContentOptions), menuItemActivatedRect, menuItemDeinit.
// `menuItemLabel` does all of it for a text entry.
#pragma once

#include <optional>
#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct MenuItemInitOptions {
    bool submenu = false;           // the entry opens a submenu
    bool suppress_active = false;   // never shown as the active entry
    bool focus_as_outline = false;  // the active entry gets a focus ring instead of highlight colours
};

struct MenuItemWidget {
    WidgetData wd;
    float fade = 0;          // this frame's hover fade
    bool highlight = false;  // the pointer is over it in mouse mode (the fade's target)
    MenuItemInitOptions init_opts;
    bool activated = false;    // activated this frame
    bool show_active = false;  // drawn as the active (focused) entry
    bool mouse_over = false;   // the pointer is over it in mouse mode
    Pinned pinned;
};

namespace defaults {
// Padding 6, theme corners, style control, role menu_item.
extern Options menu_item;
}  // namespace defaults

void menuItemInit(MenuItemWidget& item, CallSite src, MenuItemInitOptions init, const Options& options = {});
void menuItemProcessEvents(MenuItemWidget& item);
void menuItemDrawBackground(MenuItemWidget& item);

// The item's look for its content, in the colours of its state.
Options menuItemContentOptions(const MenuItemWidget& item);

// The item's fill box in window coordinates (natural units) when it was
// activated this frame, or when it is a submenu entry holding the focus while
// its menu shows a submenu: where a submenu or an action opens.
std::optional<Rect> menuItemActivatedRect(const MenuItemWidget& item);

void menuItemDeinit(MenuItemWidget& item);

// A text entry; its activated rectangle, if any.
std::optional<Rect> menuItemLabel(CallSite src, std::string_view text, MenuItemInitOptions init = {},
                                  const Options& options = {});

}  // namespace ridaz::vodi
