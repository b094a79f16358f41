/*
 * Builds the text of each backend failure and hands it to logLine as one line. A failed SDL call
 * goes from its SdlCall value through sdlCallText and sdlFailureMessage to logSdlError; an error
 * passed up from elsewhere goes through logNamed. Error lines leave by backendError, while the
 * three warnings call logLine themselves. Nothing is kept between calls, but the one-argument
 * logSdlError depends on SDL's current error text, so it must run before another SDL call on that
 * thread can replace it.
 */
#include "backend/BackendLog.hpp"

#include <SDL3/SDL_error.h>

#include <cstdio>

#include "core/foundation/Log.hpp"

namespace ridaz::vodi {
namespace {

void backendError(std::string_view message) { logLine(LogLevel::error, kBackendScope, message); }

// Nothing is put between the two parts, so each prefix brings its own ": ". For example,
// "initWindow failed: " and "stbImageError" give "initWindow failed: stbImageError".
void logNamed(std::string_view prefix, std::string_view name) {
    std::string line(prefix);
    line.append(name);
    backendError(line);
}

}  // namespace

// Returns views of string literals, which stay valid for the whole run. The switch has no default,
// so a compiler that checks enum switches can point out a new SdlCall without a text.
std::string_view sdlCallText(SdlCall call) {
    switch (call) {
        case SdlCall::renderPresent: return "SDL_RenderPresent in renderPresent";
        case SdlCall::beginClip: return "SDL_SetRenderClipRect in begin";
        case SdlCall::clearScreen: return "SDL_RenderClear in clearScreen";
        case SdlCall::clearColor: return "SDL_SetRenderDrawColor in clearScreen";
        case SdlCall::pixelSize: return "SDL_GetCurrentRenderOutputSize in pixelSize";
        case SdlCall::windowSize: return "SDL_GetWindowSize in windowSize";
        case SdlCall::createSystemCursor: return "SDL_CreateSystemCursor in setCursor";
        case SdlCall::setCursor: return "SDL_SetCursor in setCursor";
        case SdlCall::hideCursor: return "SDL_HideCursor in cursorShow";
        case SdlCall::showCursor: return "SDL_ShowCursor in cursorShow";
        case SdlCall::setTextInputArea: return "SDL_SetTextInputArea in textInputRect";
        case SdlCall::startTextInput: return "SDL_StartTextInput in textInputRect";
        case SdlCall::stopTextInput: return "SDL_StopTextInput in textInputRect";
        case SdlCall::textureSurface: return "SDL_CreateSurfaceFrom in textureCreate";
        case SdlCall::textureFromSurface: return "SDL_CreateTextureFromSurface in textureCreate";
        // The plural is how the line has always read; log readers match it.
        case SdlCall::textureScaleMode: return "SDL_SetTextureScaleMode in textureCreates";
        case SdlCall::textureBlendMode: return "SDL_SetTextureBlendMode in textureCreate";
        case SdlCall::drawGetClip: return "SDL_GetRenderClipRect in drawClippedTriangles";
        case SdlCall::drawSetClip: return "SDL_SetRenderClipRect in drawClippedTriangles";
        case SdlCall::drawGeometry: return "SDL_RenderGeometryRaw, in drawClippedTriangles";
        // The same SDL function and caller as drawSetClip; only the ending "reset clip" tells the
        // two lines apart.
        case SdlCall::drawResetClip: return "SDL_SetRenderClipRect in drawClippedTriangles reset clip";
        case SdlCall::drawBlendMode: return "SDL_SetRenderDrawBlendMode in drawClippedTriangles";
        case SdlCall::setClipboardText: return "SDL_SetClipboardText in clipboardTextSet";
        case SdlCall::getClipboardText: return "SDL_GetClipboardText in clipboardText";
        case SdlCall::pushEvent: return "SDL_PushEvent in refresh";
        case SdlCall::init: return "SDL_Init in initWindow";
        case SdlCall::createWindow: return "SDL_CreateWindowWithProperties in initWindow";
        case SdlCall::setStringProperty: return "SDL_SetStringProperty in initWindow";
        case SdlCall::setNumberProperty: return "SDL_SetNumberProperty in initWindow";
        case SdlCall::setPointerProperty: return "SDL_SetPointerProperty in initWindow";
        case SdlCall::setMinimumSize: return "SDL_SetWindowMinimumSize in initWindow";
        case SdlCall::setMaximumSize: return "SDL_SetWindowMaximumSize in initWindow";
        case SdlCall::createRenderer: return "SDL_CreateRendererWithProperties in initWindow";
        case SdlCall::setDrawBlendMode: return "SDL_SetRenderDrawBlendMode in initWindow";
        case SdlCall::iconSurface: return "SDL_CreateSurfaceFrom in setIconFromABGR8888";
        case SdlCall::setWindowIcon: return "SDL_SetWindowIcon in setIconFromABGR8888";
        case SdlCall::enableScreenSaver: return "SDL_EnableScreenSaver in sdl main";
        case SdlCall::getPrefPath: return "SDL_GetPrefPath in WindowGeometry";
    }
    // Reached only by a value that is no enumerator, such as a cast integer, since each case above
    // returns.
    fatal("sdlCallText: unknown call site");
}

// For SdlCall::init and the text "no display" the result is "SDL_Init in initWindow failed,
// error=no display". An empty text leaves the line ending at "error=".
std::string sdlFailureMessage(SdlCall call, std::string_view sdl_error) {
    std::string line(sdlCallText(call));
    line.append(" failed, error=").append(sdl_error);
    return line;
}

// For a caller that already holds SDL's text, for instance one that copied it before making
// further SDL calls.
void logSdlError(SdlCall call, std::string_view sdl_error) { backendError(sdlFailureMessage(call, sdl_error)); }

void logSdlError(SdlCall call) {
    const char* text = SDL_GetError();
    // A string_view must not be built from a null pointer, so null becomes an empty text. The
    // second argument selects the other overload, so this doesn't call itself.
    logSdlError(call, text ? std::string_view(text) : std::string_view());
}

void logWindowBeginFailed(Error e) { logNamed("vodi.Window.begin failed: ", errorName(e)); }
void logWindowEndFailed(Error e) { logNamed("vodi.Window.end failed: ", errorName(e)); }
void logBackendAddEventFailed(Error e) { logNamed("vodi.Window.addEvent failed: ", errorName(e)); }
void logAppInitFailed(Error e) { logNamed("vodi.App.initFn failed: ", errorName(e)); }
void logWindowInitFailed(Error e) { logNamed("vodi.Window.init failed: ", errorName(e)); }
void logInitWindowFailed(Error e) { logNamed("initWindow failed: ", errorName(e)); }
// Shares its prefix with logInitWindowFailed, so both kinds of start-up failure read alike. The
// decoder's own reason is in the line from logIconDecodeFailed, which appInit writes just before.
void logInitWindowFailedStbImage() { logNamed("initWindow failed: ", "stbImageError"); }

void logContentScaleZero() { backendError("SDL_GetDisplayContentScale returned 0"); }
void logLibdecorHintFailed() { backendError("failed to set libdecor hint"); }
void logGeometryWriteFailed() { backendError("failed to write window_geometry.zon"); }

// A warning, as it only carries the detail: appInit follows it with an error line and ends the
// start. An empty reason is fine and leaves the line ending after the colon.
void logIconDecodeFailed(std::string_view reason) {
    std::string line("when setting icon, stbi_load error: ");
    line.append(reason);
    logLine(LogLevel::warning, kBackendScope, line);
}

void logCursorOutOfSync() { backendError("Cursor shown state was out of sync"); }

void logSetCursorShapeFailed(std::string_view shape_name) {
    std::string line("setCursor \"");
    line.append(shape_name).append("\" failed");
    backendError(line);
}

void logXWindowGonePassedOver(int request, unsigned long window) {
    // Large enough: with a 32-bit int and a 64-bit long the text takes at most 90 characters and
    // the final zero.
    char line[128];
    std::snprintf(line, sizeof line, "X request %d about window 0x%lx, which has gone, failed; passed over", request,
                  window);
    logLine(LogLevel::warning, kBackendScope, line);
}

void warnCalledByWindowEnd(ManagedStep which) {
    // The last arm takes whatever is not named before it, so a new ManagedStep needs its own arm
    // here or it would be reported as textInputRect.
    std::string_view name = which == ManagedStep::renderPresent ? "renderPresent"
                            : which == ManagedStep::setCursor   ? "setCursor"
                                                                : "textInputRect";
    std::string line("backend.");
    line.append(name).append(
        " has already been called once in this frame. `vodi.Window.end(.{})` is now doing it by default, pass "
        "`.manage_backend = false` if needed.");
    // Goes out under "vodi" instead of kBackendScope, so it bypasses backendError, which would
    // also raise it to an error.
    logLine(LogLevel::warning, "vodi", line);
}

}  // namespace ridaz::vodi
