// A popup menu: a vertical menu in a subwindow of its own above the rest of
// the window, placed beside what it was opened from and kept on screen.
#pragma once

namespace ridaz::vodi {

struct FloatingMenuWidget;

// The innermost popup being built; the popups form a chain through `previous`.
extern FloatingMenuWidget* currentFloatingMenu;

}  // namespace ridaz::vodi
