// The application's menu bar, drawn by the toolkit at the top of the window
// (the window system offers none here), and its keyboard shortcuts.
//
// A menu item never does its work itself: apart from "Preferences…", which
// opens the settings window at once, it raises a one-shot request in
// AppState that the frame's action tail takes, and it asks for a new frame.
// Whether an item may act is asked twice with the same rule: while its menu
// is drawn (a disabled item shows muted and cannot be chosen) and again
// before a shortcut acts, since a shortcut needs no open menu.
//
// Bar, left to right: "Ridaz" (About, Preferences…, Quit), "File" (Import…,
// Set Up Folders…), "Sync" (Scan for Changes, Sync Now). The Sync menu is
// left out while auto-sync is on, and then its shortcut does nothing either.
#pragma once

#include <string_view>

#include "app/shell/AppState.hpp"
#include "core/foundation/Error.hpp"

namespace ridaz::vodi {
struct Window;
}

namespace ridaz {

inline constexpr std::string_view kRidazVersion = "0.2.1";

// The number each item that the shell handles carries. 0 is an item with an
// action of its own (About); 2, 7 and anything above 8 are never given.
enum class MenuTag : int {
    none = 0,
    import_items = 1,
    scan = 3,
    sync_now = 4,
    preferences = 5,
    quit = 6,
    setup_folders = 8,
};

// Puts the shortcuts into the window's key bindings: Ctrl+, Preferences…,
// Ctrl+Q Quit, Ctrl+N Import…, Ctrl+S Sync Now. Once per window, at
// start-up. OutOfMemory.
Status ridazInstallMenu(vodi::Window& win);

// Whether the item may act now. It changes nothing. A tag outside the set
// stops the program.
bool ridazMenuEnabled(const AppState& app, MenuTag tag);

// What choosing the item does: raises its request (Preferences…: replaces any
// open modal by a fresh settings window) and asks for a frame. A tag outside
// the set stops the program.
void ridazMenuAction(AppState& app, MenuTag tag);

// Whether the Sync menu belongs on the bar: auto-sync off, a session open,
// and one of its items could act.
bool syncMenuWanted(const AppState& app);

// One frame of the bar at the top of the current parent: the Sync menu's
// place decided, the menus and their items drawn, a chosen item's action
// and every pending shortcut taken. "About Ridaz" queues a toolkit dialog
// with the name and version.
void renderSystemMenu(AppState& app);

}  // namespace ridaz
