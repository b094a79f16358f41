// What a window manager would do when a window asks to be maximized, for an X
// server that runs none (Xvfb): without one, SDL's request goes unanswered.
// Kept apart from the tests because Xlib's macros clash with ordinary names.
#pragma once

namespace ridaz::vodi::test_x11 {

// Marks the window maximized in both directions, as its _NET_WM_STATE, and
// stretches it over the screen's `width` × `height`. False without a display.
bool xMaximizeAsAWindowManagerWould(unsigned long window, int width, int height);

}  // namespace ridaz::vodi::test_x11
