#include "backend/X11Errors.hpp"

#include <SDL3/SDL_video.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

#include "backend/BackendLog.hpp"

// Last: Xlib's macros clash with ordinary names.
#include <X11/Xlib.h>

namespace ridaz::vodi {
namespace {

using XlibErrorHandler = int (*)(Display*, XErrorEvent*);
using XlibSetErrorHandler = XlibErrorHandler (*)(XlibErrorHandler);

// Xlib keeps one error handler per process and calls it without any data of
// ours, so the one it replaced is kept per process too.
std::atomic<XlibErrorHandler> replaced_handler{nullptr};

int passOverGoneWindows(Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow) {
        logXWindowGonePassedOver(error->request_code, error->resourceid);
        return 0;
    }
    XlibErrorHandler replaced = replaced_handler.load();
    require(replaced != nullptr, "passOverGoneWindows: installed without the handler it replaced");
    return replaced(display, error);
}

XlibSetErrorHandler setErrorHandlerOf(void* xlib) {
    return reinterpret_cast<XlibSetErrorHandler>(::dlsym(xlib, "XSetErrorHandler"));
}

}  // namespace

X11ErrorHandler::~X11ErrorHandler() { x11ErrorHandlerRemove(*this); }

void x11ErrorHandlerInstall(X11ErrorHandler& handler) {
    if (handler.xlib) return;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || std::strcmp(driver, "x11") != 0) return;
    // The library SDL already loaded (it loads it itself, by this name, or the
    // program was linked with it); never a second one.
    void* xlib = ::dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    XlibSetErrorHandler set = setErrorHandlerOf(xlib);
    if (!set) {
        ::dlclose(xlib);
        return;
    }
    replaced_handler.store(set(passOverGoneWindows));
    handler.xlib = xlib;
}

void x11ErrorHandlerRemove(X11ErrorHandler& handler) {
    if (!handler.xlib) return;
    if (XlibSetErrorHandler set = setErrorHandlerOf(handler.xlib)) set(replaced_handler.exchange(nullptr));
    ::dlclose(handler.xlib);
    handler.xlib = nullptr;
}

}  // namespace ridaz::vodi
