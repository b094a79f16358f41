// A menu bar (a row) or a menu (a column) of menu items. It tracks whether
// one of its items shows its submenu, whether the user drives it by mouse or
// by keyboard and whether an item holds the focus, and it handles the keys
// that close a menu or leave a submenu.
//
// Submenus and popups are floating menus the caller opens from the rectangle
// an item reports; each popup holds a menu of its own, so the menus being
// built form a chain through `parent_menu`, innermost first in `currentMenu`.
// Closing a menu closes that whole chain.
//
// Per frame: menuInit, the items, menuDeinit. The record lives in its owner
// (a dropdown, a popup) or the caller's storage.
#pragma once

#include <optional>

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FocusGroupWidget.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct MenuInitOptions {
    std::optional<WidgetId> parent_subwindow;  // gets the focus back when the chain closes
    Direction dir = Direction::horizontal;     // horizontal: a menu bar
    bool close_when_unfocused = false;         // close the open submenu once nothing of the menu is focused
};

struct MenuWidget {
    WidgetData wd;
    MenuInitOptions init_opts;
    WidgetId subwindow = 0;             // current when the menu began
    MenuWidget* parent_menu = nullptr;  // the enclosing menu being built
    std::optional<WidgetId> last_focus;  // the frame's last-focused widget when the menu began
    std::optional<RectPhysical> child_popup_rect;  // the popup opened from this menu, on screen
    bool submenu_active = false;    // an item shows its submenu
    bool had_focused_item = false;  // an item held the focus last frame
    bool has_focused_item = false;  // an item holds the focus this frame
    bool hovered = false;           // the pointer rests over the menu in mouse mode
    bool mouse_mode = false;        // last driven by the mouse rather than keys
    FocusGroupWidget focus_group;
    BoxWidget box;  // the items' parent
    Pinned pinned;
};

namespace defaults {
// Style window, role menu.
extern Options menu;
}  // namespace defaults

// Called with the value 0 when a menu chain is closed by a menu, 1 when a
// popup closes its chain because the focus left it.
struct MenuCloseHook {
    void* context = nullptr;
    void (*close)(void* context, int value) = nullptr;
};

// The innermost menu being built, and the hook a context menu area installs
// while it is built.
extern MenuWidget* currentMenu;
extern std::optional<MenuCloseHook> menuCloseHook;

inline constexpr std::string_view kSubmenusActivatingKey = "_submenus_activating";

void menuInit(MenuWidget& menu, CallSite src, MenuInitOptions init, const Options& options = {});

// Closes the menu and every enclosing one, then gives the focus to the
// subwindow the outermost menu names.
void menuClose(MenuWidget& menu);

// Clears the open submenu of the menu and every enclosing one.
void menuChainClear(MenuWidget& menu);

void menuDeinit(MenuWidget& menu);

}  // namespace ridaz::vodi
