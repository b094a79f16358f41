// Asks the X server which cursor it shows. Kept apart from the tests because
// Xlib's macros clash with ordinary names.
#pragma once

#include <string>

namespace ridaz::vodi::test_x11 {

struct XConnection;

XConnection* xOpen();  // the display named by DISPLAY; null when none
void xClose(XConnection* c);
// The shown cursor's size and pixels as text; empty when the server would not say.
std::string xCursorImage(XConnection* c);

}  // namespace ridaz::vodi::test_x11
