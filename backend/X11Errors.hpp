// What the program does with an X error while SDL drives an X display. Xlib's
// own answer to any error is to end the process, and SDL keeps that answer.
// A window manager, though, destroys windows of its own whenever it likes:
// when our window is hidden (as the program does while it quits) it lets the
// window go and destroys the frame around it, and SDL, handling the move that
// comes with it, asks the X server for the window's parent and then for that
// parent's place. Between the two the frame may be gone, and the process
// ended there, before the quit had joined its jobs and saved the settings and
// the window's place. An error about a window that is no longer there is
// therefore logged and passed over; every other error goes on to the handler
// that was in place, as before.
#pragma once

namespace ridaz::vodi {

// Installed while SDL's X display is open; puts back the handler it replaced
// when it goes.
struct X11ErrorHandler {
    void* xlib = nullptr;  // the X library SDL loaded, held while installed

    X11ErrorHandler() = default;
    X11ErrorHandler(const X11ErrorHandler&) = delete;
    X11ErrorHandler& operator=(const X11ErrorHandler&) = delete;
    ~X11ErrorHandler();
};

// Installs the handler when SDL's video runs on X; does nothing on any other
// video driver, or when already installed. Call after SDL's video is up:
// SDL installs a handler of its own then, and this one goes on to it.
void x11ErrorHandlerInstall(X11ErrorHandler& handler);

// Puts back the handler it replaced; before SDL closes the display.
void x11ErrorHandlerRemove(X11ErrorHandler& handler);

}  // namespace ridaz::vodi
