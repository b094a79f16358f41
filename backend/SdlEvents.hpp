// Turns SDL's events into the toolkit's: keys, text, mouse, wheel, touch,
// window and drop events, in physical pixels, appended to the window's event
// list for the next frame.
#pragma once

#include <SDL3/SDL.h>

#include "core/foundation/Error.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Geometry.hpp"

namespace ridaz::vodi {

struct SDLBackend;
struct Window;

// Zero, one or two toolkit events for one SDL event; whether it went to a
// subwindow other than the main one. OutOfMemory.
Result<bool> addEvent(SDLBackend& backend, Window& win, const SDL_Event& event);

Key sdlKeyToKey(SDL_Keycode code);
Mod sdlModToMod(SDL_Keymod mod);
MouseButton sdlButtonToButton(Uint8 button);

// A point in SDL's window coordinates, in physical pixels.
Point windowPointToPixels(SDLBackend& backend, float x, float y);
// The same ratio serves both axes.
Point pointScaled(float window_width, float pixel_width, Point p);

// How much one wheel step scrolls at the window display's refresh rate: 60 Hz
// is 1, faster displays scroll less per step (they deliver more steps).
float wheelRateFactor(SDL_Window* window);
float wheelRateFactorFor(float refresh_rate);  // 1 when the rate is unknown (0)

// The precise-scroll hook: whether the last scroll came from a device with
// fine deltas (1), a notched wheel (0), or cannot be told (-1). On this
// platform nothing reports it, so the window's wheel tracker decides.
void vodi_macos_monitor_install();
int vodi_macos_monitor_last_scroll_precise();

}  // namespace ridaz::vodi
