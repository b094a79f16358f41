/*
 * Acts on another client's window over a short connection of its own, writing the state property
 * and the new size directly.
 */
#include "tests/backend/XWindowManagerStandIn.hpp"

#include <X11/Xlib.h>

namespace ridaz::vodi::test_x11 {

bool xMaximizeAsAWindowManagerWould(unsigned long window, int width, int height) {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) return false;
    Atom state = XInternAtom(dpy, "_NET_WM_STATE", False);
    Atom atom = XInternAtom(dpy, "ATOM", False);
    Atom both[2] = {XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_VERT", False),
                    XInternAtom(dpy, "_NET_WM_STATE_MAXIMIZED_HORZ", False)};
    XChangeProperty(dpy, window, state, atom, 32, PropModeReplace, reinterpret_cast<unsigned char*>(both), 2);
    XMoveResizeWindow(dpy, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    // Waits until the server has processed both requests, so that they have taken effect before
    // the caller goes on.
    XSync(dpy, False);
    XCloseDisplay(dpy);
    return true;
}

}  // namespace ridaz::vodi::test_x11
