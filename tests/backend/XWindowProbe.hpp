// Asks the X server where a window really is and what frames it, apart from
// what SDL believes. Kept apart from the tests because Xlib's macros clash
// with ordinary names.
#pragma once

#include <optional>

namespace ridaz::vodi::test_x11 {

struct XPlacement {
    int x = 0;  // the window's own top-left corner on the screen
    int y = 0;
    // The frame a window manager drew around it (_NET_FRAME_EXTENTS); zero
    // when none did.
    int frame_left = 0;
    int frame_top = 0;
};

// The placement of `window` on the display named by DISPLAY; none when the
// server cannot be reached or does not know the window.
std::optional<XPlacement> xPlacement(unsigned long window);
// The same asked on `display` (an Xlib Display*, SDL's own), without a
// connection of its own.
std::optional<XPlacement> xPlacementOn(void* display, unsigned long window);

// On `display` (an Xlib Display*, SDL's own), makes a window, destroys it and
// then asks where it is, as a request racing a window manager that destroys
// its frame would; whether the X server answered (it should not).
bool xAskAboutAGoneWindow(void* display);

// Waits on one connection to `display` (":N") until a window manager that
// follows the desktop conventions runs there and frames a window mapped
// then, for at most `seconds`; whether one does.
bool xAwaitWindowManager(const char* display, int seconds);

}  // namespace ridaz::vodi::test_x11
