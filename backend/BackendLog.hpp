// The backend's log lines: every failure it notices is one line on standard
// error, scope SDLBackend, in one of two forms. An SDL call that failed is
// named by its call site's fixed text, then " failed, error=" and SDL's own
// text; a failure passed up from elsewhere is a fixed prefix and the error's
// name. The wording is fixed here so that each call site only names itself.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"

namespace ridaz::vodi {

inline constexpr std::string_view kBackendScope = "SDLBackend";

// The SDL call sites whose failure is logged, each with its fixed text.
enum class SdlCall : std::uint8_t {
    renderPresent, beginClip, clearScreen, clearColor, pixelSize, windowSize,
    createSystemCursor, setCursor, hideCursor, showCursor,
    setTextInputArea, startTextInput, stopTextInput,
    textureSurface, textureFromSurface, textureScaleMode, textureBlendMode,
    drawGetClip, drawSetClip, drawGeometry, drawResetClip, drawBlendMode,
    setClipboardText, getClipboardText, pushEvent,
    init, createWindow, setStringProperty, setNumberProperty, setPointerProperty,
    setMinimumSize, setMaximumSize, createRenderer, setDrawBlendMode,
    iconSurface, setWindowIcon, enableScreenSaver, getPrefPath,
};

std::string_view sdlCallText(SdlCall call);

// "<fixed text> failed, error=<SDL's text>".
std::string sdlFailureMessage(SdlCall call, std::string_view sdl_error);

// Logs the failure with the given SDL text, or with SDL_GetError's text read
// right now on this thread.
void logSdlError(SdlCall call, std::string_view sdl_error);
void logSdlError(SdlCall call);

// Failures passed up as error names.
void logWindowBeginFailed(Error e);
void logWindowEndFailed(Error e);
void logBackendAddEventFailed(Error e);
void logAppInitFailed(Error e);
void logWindowInitFailed(Error e);
void logInitWindowFailed(Error e);
// initWindow's own failure for a window icon that would not decode, whose
// error is the image decoder's and has no name in the program's set.
void logInitWindowFailedStbImage();

// Fixed lines.
void logContentScaleZero();
void logLibdecorHintFailed();
void logGeometryWriteFailed();
void logIconDecodeFailed(std::string_view reason);  // warning
void logCursorOutOfSync();
void logSetCursorShapeFailed(std::string_view shape_name);
// Warns that an X request about a window that had gone failed and was passed
// over (see X11Errors.hpp); the request's major code and the window's id.
void logXWindowGonePassedOver(int request, unsigned long window);

// The three backend steps that Window.end may also take for the application.
enum class ManagedStep : std::uint8_t { renderPresent = 0, setCursor = 1, textInputRect = 2 };
// Warns (scope vodi) that the step ran twice in one frame.
void warnCalledByWindowEnd(ManagedStep which);

}  // namespace ridaz::vodi
