#include "tests/backend/XWindowProbe.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>

namespace ridaz::vodi::test_x11 {
namespace {

struct DisplayCloser {
    void operator()(Display* d) const { XCloseDisplay(d); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Up to the first four 32-bit items of a property; none when it is missing.
std::optional<std::array<long, 4>> cardinals(Display* dpy, Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 4, False, AnyPropertyType, &type, &format,
                           &items, &after, &data) != Success)
        return std::nullopt;
    std::optional<std::array<long, 4>> out;
    if (data && format == 32) {
        std::array<long, 4> v{};
        auto* longs = reinterpret_cast<long*>(data);
        for (unsigned long i = 0; i < items && i < 4; ++i) v[i] = longs[i];
        out = v;
    }
    if (data) XFree(data);
    return out;
}

}  // namespace

std::optional<XPlacement> xPlacementOn(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(dpy, window, &attributes)) return std::nullopt;
    XPlacement p;
    Window child = None;
    if (!XTranslateCoordinates(dpy, window, attributes.root, 0, 0, &p.x, &p.y, &child)) return std::nullopt;
    if (auto extents = cardinals(dpy, window, "_NET_FRAME_EXTENTS")) {
        p.frame_left = static_cast<int>((*extents)[0]);
        p.frame_top = static_cast<int>((*extents)[2]);
    }
    return p;
}

std::optional<XPlacement> xPlacement(unsigned long window) {
    DisplayPtr dpy{XOpenDisplay(nullptr)};
    if (!dpy) return std::nullopt;
    return xPlacementOn(dpy.get(), window);
}

bool xAskAboutAGoneWindow(void* display) {
    auto* dpy = static_cast<Display*>(display);
    Window root = DefaultRootWindow(dpy);
    Window gone = XCreateSimpleWindow(dpy, root, 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    int x = 0, y = 0;
    Window child = None;
    return XTranslateCoordinates(dpy, gone, root, 0, 0, &x, &y, &child) != 0;
}

bool xAwaitWindowManager(const char* display, int seconds) {
    DisplayPtr dpy{XOpenDisplay(display)};
    if (!dpy) return false;
    const Window root = DefaultRootWindow(dpy.get());
    // Changes to the root's properties are asked for before the first look,
    // so that a window manager announcing itself in between is not missed.
    XSelectInput(dpy.get(), root, PropertyChangeMask);
    XSync(dpy.get(), False);
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Sleeps until the server sends the next event or `until` passes;
    // false when it passed, or the whole wait's bound did.
    auto nextEvents = [&](std::chrono::steady_clock::time_point until, const auto& take) {
        until = std::min(until, give_up);
        while (XPending(dpy.get()) == 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd readable{ConnectionNumber(dpy.get()), POLLIN, 0};
            (void)poll(&readable, 1, static_cast<int>(left.count()));
        }
        while (XPending(dpy.get()) > 0) {
            XEvent event;
            XNextEvent(dpy.get(), &event);
            take(event);
        }
        return true;
    };
    for (;;) {
        auto check = cardinals(dpy.get(), root, "_NET_SUPPORTING_WM_CHECK");
        if (check && (*check)[0] != 0) break;
        if (!nextEvents(give_up, [](const XEvent&) {})) return false;
    }
    // The announcement comes before the manager handles windows: one mapped
    // while it still starts may never be managed. A window of the probe's
    // own is mapped until the manager frames it; a map request that went
    // unanswered for a while is sent again.
    const Window probe = XCreateSimpleWindow(dpy.get(), root, 0, 0, 16, 16, 0, 0, 0);
    XSelectInput(dpy.get(), probe, StructureNotifyMask);
    bool framed = false;
    while (!framed && std::chrono::steady_clock::now() < give_up) {
        XUnmapWindow(dpy.get(), probe);
        XMapWindow(dpy.get(), probe);
        XFlush(dpy.get());
        const auto again = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (!framed && nextEvents(again, [&](const XEvent& e) {
            framed = framed || (e.type == ReparentNotify && e.xreparent.window == probe && e.xreparent.parent != root);
        })) {
        }
    }
    XDestroyWindow(dpy.get(), probe);
    XSync(dpy.get(), False);
    return framed;
}

}  // namespace ridaz::vodi::test_x11
