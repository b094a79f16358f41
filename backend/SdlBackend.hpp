// The SDL backend record of the one OS window: its window, renderer and
// cursors, the sizes it last read, its saved placement, and the marks that
// catch a step taken twice in a frame. `sdlBackendOps` hands the toolkit its
// services over this record.
//
// Life: `initWindow` creates the window and renderer from `InitOptions`; the
// record takes them over (`sdlBackendAdopt`); `sdlBackendDeinit` (or the
// destructor) saves the placement and releases exactly what the record holds,
// so a start that failed half-way tears down only what it made.
#pragma once

#include <SDL3/SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "backend/WindowGeometry.hpp"
#include "backend/WindowIcon.hpp"
#include "backend/X11Errors.hpp"
#include "core/foundation/Error.hpp"
#include "vodi/core/Backend.hpp"
#include "vodi/core/Geometry.hpp"

namespace ridaz::vodi {

struct Window;

// A clock for the toolkit in place of SDL's: tests step one by hand so that
// timers, fades and frame times come out the same on every run.
struct BackendClock {
    void* context = nullptr;
    std::int64_t (*nowNs)(void* context) = nullptr;         // monotonic nanoseconds
    void (*sleepNs)(void* context, std::int64_t ns) = nullptr;  // 0 yields
};

// What the window is made from. The defaults are the program's own values.
struct InitOptions {
    std::string title = "Ridaz";        // also the application name of SDL's preference folder
    std::string organisation = "vodi";  // organisation name of SDL's preference folder
    std::span<const std::uint8_t> icon = windowIconPng();  // PNG; empty for no icon
    std::optional<std::string> geometry_directory;  // absolute; else the preference folder
    Size size{980, 660};                // natural units, when no geometry was saved
    std::optional<Size> min_size = Size{600, 420};
    std::optional<Size> max_size;
    bool vsync = true;
    bool hidden = false;
    bool fullscreen = false;
    bool transparent = false;
    bool persist_geometry = true;
    std::optional<BackendClock> clock;  // SDL's clock when unset
};

inline constexpr std::size_t kCursorCount = 13;

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};
struct SdlRendererDeleter {
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
};
using SdlWindowPtr = std::unique_ptr<SDL_Window, SdlWindowDeleter>;
using SdlRendererPtr = std::unique_ptr<SDL_Renderer, SdlRendererDeleter>;

// A window and renderer that nobody has taken over yet; destroyed (renderer
// first) when dropped.
struct CreatedWindow {
    SdlWindowPtr window;
    SdlRendererPtr renderer;
    std::optional<WindowGeometry> geometry;  // the saved one, when it was read and accepted
};

struct SDLBackend {
    SDLBackend() = default;
    SDLBackend(const SDLBackend&) = delete;
    SDLBackend& operator=(const SDLBackend&) = delete;
    ~SDLBackend();

    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    std::array<SDL_Cursor*, kCursorCount> cursors{};
    std::array<bool, kCursorCount> cursor_created{};
    std::optional<InitOptions> init_options;  // present when initWindow made the window
    Size pixel_size{800, 600};
    Size window_size{800, 600};
    WindowGeometry geometry;
    Cursor cursor = Cursor::arrow;
    bool presented = false;  // this frame
    bool cursor_set = false;
    bool text_input_set = false;
    bool owns_window = false;
    bool initialised_sdl = false;
    X11ErrorHandler x11_errors;  // while SDL is initialised, on X
    bool clear_on_begin = true;

    // The toolkit window this backend serves, for the natural size that the
    // text-input area is given in.
    Window* toolkit_window = nullptr;
    // The event loop's last wait, for the toolkit's pacing: an event ended
    // the timed wait, or the loop is blocked in a wait right now.
    bool last_wait_interrupted = false;
    bool waiting = false;
    bool* running = nullptr;

    // Reused for the float colours of each triangle draw.
    std::vector<SDL_FColor> colors;
};

// Creates the window and renderer. BackendError after logging the failing call.
Result<CreatedWindow> initWindow(const InitOptions& options);

// The window's size for a saved geometry: within the usable bounds of
// `bounds` when known, and never below the minimum size (in window
// coordinates).
WindowGeometry geometryClamped(WindowGeometry g, std::optional<SDL_Rect> bounds, std::optional<Size> min_size);

// The frame a window manager draws around a window, in window coordinates.
struct FrameBorders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

// Where a window of `size` (its own, without the frame) goes in a display's
// usable area when its saved place is `at`. The frame's top stays within
// the area, so the title bar can be taken. A window whose saved size the
// area could not hold (`shrunk`: saved on a larger display) is also pulled
// in from the right and bottom edges, so that none of it stands past them;
// a window that fits keeps its saved x and its place below the top, even
// partly past an edge, where its user left it.
SDL_Point placeOnDisplay(SDL_Point at, SDL_Point size, SDL_Rect usable, FrameBorders frame, bool shrunk);

// Sets an icon from 8-bit RGBA pixels. BackendError when SDL could not make the
// surface; an icon SDL refuses to set is logged only.
Status setIconFromABGR8888(SDL_Window* window, std::span<const std::uint8_t> pixels, int width, int height);

// Takes over a created window: from now on the record owns it.
void sdlBackendAdopt(SDLBackend& backend, CreatedWindow created, const InitOptions& options);

// Saves the placement when asked to, then releases cursors, renderer, window
// and SDL itself, each only when the record holds it. Safe on a record that
// holds nothing and to call twice.
void sdlBackendDeinit(SDLBackend& backend);

// The toolkit's services over this backend (Backend.hpp).
Backend sdlBackendOps(SDLBackend& backend);

// ---- The backend's operations (7.103), also called by the runner ---------------

Size sdlPixelSize(SDLBackend& backend);
Size sdlWindowSize(SDLBackend& backend);
Status sdlBeginFrame(SDLBackend& backend);
void sdlSetCursor(SDLBackend& backend, Cursor cursor);
// `rect` in the toolkit's natural units.
void sdlTextInputRect(SDLBackend& backend, std::optional<Rect> rect);
void sdlRenderPresent(SDLBackend& backend);
Result<Texture> sdlTextureCreate(SDLBackend& backend, std::span<const PixelRgba> pixels,
                                 const TextureDescription& description);
void sdlTextureDestroy(Texture texture);
Status sdlDrawClippedTriangles(SDLBackend& backend, std::optional<Texture> texture, std::span<const Vertex> vertexes,
                               std::span<const std::uint16_t> indices, std::optional<RectPhysical> clip);

// The SDL pixel format and bytes per pixel of a texture format; none for a
// format the backend does not know.
struct SdlTextureFormat {
    SDL_PixelFormat format = SDL_PIXELFORMAT_UNKNOWN;
    int bytes_per_pixel = 0;
};
std::optional<SdlTextureFormat> sdlTextureFormat(std::uint8_t format);

// The name a cursor shape is logged under.
std::string_view cursorName(Cursor cursor);

}  // namespace ridaz::vodi
