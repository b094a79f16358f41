/*
 * Opens an X connection for a test and turns the cursor the server shows into text that can be
 * compared; a null connection is accepted throughout.
 */
#include "tests/backend/XCursorProbe.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace ridaz::vodi::test_x11 {

struct XConnection {
    Display* dpy = nullptr;
};

XConnection* xOpen() {
    Display* dpy = XOpenDisplay(nullptr);
    return dpy ? new XConnection{dpy} : nullptr;
}

void xClose(XConnection* c) {
    if (!c) return;
    XCloseDisplay(c->dpy);
    delete c;
}

std::string xCursorImage(XConnection* c) {
    if (!c) return {};
    XFixesCursorImage* img = XFixesGetCursorImage(c->dpy);
    if (!img) return {};
    std::string out = std::to_string(img->width) + "x" + std::to_string(img->height) + ":";
    // Xlib may hand out each pixel in a 64-bit long, so only the low 32 bits are kept.
    for (int i = 0; i < img->width * img->height; ++i) out += std::to_string(img->pixels[i] & 0xFFFFFFFFul) + ",";
    XFree(img);
    return out;
}

}  // namespace ridaz::vodi::test_x11
