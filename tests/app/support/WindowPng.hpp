// A PNG of an X window as the X server shows it, for the screenshot
// journeys. Kept apart from everything else: Xlib's macros clash with the
// program's names.
#pragma once

#include <string>

namespace ridaz::test {

// Reads the window from the display named by DISPLAY and writes it as an
// RGB PNG; false when the display, the window or the file fails.
bool writeWindowPng(unsigned long xwindow, const std::string& path);

}  // namespace ridaz::test
