#include "backend/SdlBackend.hpp"

#include <algorithm>
#include <limits>

#include "backend/BackendLog.hpp"

namespace ridaz::vodi {
namespace {

struct PropertiesGuard {
    SDL_PropertiesID id = 0;
    ~PropertiesGuard() {
        if (id) SDL_DestroyProperties(id);
    }
};

struct DisplayList {
    SDL_DisplayID* ids = nullptr;
    int count = 0;
    ~DisplayList() { SDL_free(ids); }
};

bool setNumber(SDL_PropertiesID props, const char* name, Sint64 value) {
    if (SDL_SetNumberProperty(props, name, value)) return true;
    logSdlError(SdlCall::setNumberProperty);
    return false;
}

float contentScaleOf(SDL_DisplayID display) {
    float s = SDL_GetDisplayContentScale(display);
    if (s == 0) {
        logContentScaleZero();
        return 1;
    }
    return s;
}

int truncated(float v) {
    if (!(v > -2147483648.0f && v < 2147483647.0f)) return 0;
    return static_cast<int>(v);
}

// The display whose usable area holds the saved window's test point (the
// middle of its top edge, 10 below it), with that area; none when no display
// does. Sums beyond 32 bits lie on no display.
std::optional<std::pair<SDL_DisplayID, SDL_Rect>> displayOfGeometry(const WindowGeometry& g) {
    std::int64_t px = std::int64_t{g.x} + g.w / 2;
    std::int64_t py = std::int64_t{g.y} + 10;
    constexpr std::int64_t kMin = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
    if (px < kMin || px > kMax || py < kMin || py > kMax) return std::nullopt;
    DisplayList list;
    list.ids = SDL_GetDisplays(&list.count);
    if (!list.ids) return std::nullopt;
    for (int k = 0; k < list.count; ++k) {
        SDL_Rect b;
        if (!SDL_GetDisplayUsableBounds(list.ids[k], &b)) continue;
        std::int64_t right = std::int64_t{b.x} + b.w, bottom = std::int64_t{b.y} + b.h;
        if (b.x <= px && px < right && b.y <= py && py < bottom) return std::pair{list.ids[k], b};
    }
    return std::nullopt;
}

struct SavedPlace {
    SDL_Point at;         // the window's own top-left corner, as SDL reports it
    SDL_Rect usable;      // the usable area of the display it lies on
    bool shrunk = false;  // its saved size was more than that area holds
};

// The saved place is where SDL reported the window, which under a window
// manager that frames it is the corner of the window inside the frame. A
// place given at creation may land off by the frame, up or down, depending on
// when the manager has framed the window; every start would then move the
// window by the frame's height. Once the window is shown, its frame is known
// and a move lands it where asked. The frame's top stays within the usable
// area, so that a window saved with its title bar above the screen can be
// taken by the title bar again.
void moveToSavedPlace(SDL_Window* window, const SavedPlace& place) {
    FrameBorders frame;
    if (!SDL_GetWindowBordersSize(window, &frame.top, &frame.left, &frame.bottom, &frame.right)) frame = {};
    SDL_Point size{0, 0};
    if (!SDL_GetWindowSize(window, &size.x, &size.y)) size = {0, 0};
    const SDL_Point at = placeOnDisplay(place.at, size, place.usable, frame, place.shrunk);
    (void)SDL_SetWindowPosition(window, at.x, at.y);
    // Waits for the window manager's answer (briefly, when none comes), so
    // that the window is in place before the first frame shows it.
    (void)SDL_SyncWindow(window);
}

}  // namespace

SDLBackend::~SDLBackend() { sdlBackendDeinit(*this); }

SDL_Point placeOnDisplay(SDL_Point at, SDL_Point size, SDL_Rect usable, FrameBorders frame, bool shrunk) {
    const std::int64_t top = std::int64_t{usable.y} + std::max(frame.top, 0);
    std::int64_t x = at.x, y = std::max<std::int64_t>(at.y, top);
    if (shrunk) {
        // Pulled in from the right and bottom edges, never past the left and
        // the top: a window wider than the area keeps its left edge in it.
        const std::int64_t left = std::int64_t{usable.x} + std::max(frame.left, 0);
        const std::int64_t right = std::int64_t{usable.x} + usable.w - std::max(frame.right, 0);
        const std::int64_t bottom = std::int64_t{usable.y} + usable.h - std::max(frame.bottom, 0);
        x = std::max(left, std::min(x, right - size.x));
        y = std::max(top, std::min(y, bottom - size.y));
    }
    return SDL_Point{static_cast<int>(x), static_cast<int>(y)};
}

WindowGeometry geometryClamped(WindowGeometry g, std::optional<SDL_Rect> bounds, std::optional<Size> min_size) {
    if (bounds && bounds->w > 0 && bounds->h > 0) {
        g.w = std::min(g.w, bounds->w);
        g.h = std::min(g.h, bounds->h);
    }
    if (min_size) {
        g.w = std::max(g.w, truncated(min_size->w));
        g.h = std::max(g.h, truncated(min_size->h));
    }
    return g;
}

Result<CreatedWindow> initWindow(const InitOptions& options) {
    CreatedWindow out;
    if (options.persist_geometry) {
        if (auto path = windowGeometryPath(options)) out.geometry = windowGeometryRead(*path);
    }

    PropertiesGuard props{SDL_CreateProperties()};
    if (!props.id) {
        logSdlError(SdlCall::setNumberProperty);
        return fail(Error::BackendError);
    }
    int width = truncated(options.size.w), height = truncated(options.size.h);
    std::optional<SavedPlace> place;
    if (out.geometry) {
        // A size saved on a larger display, or written by hand, must not make
        // the window larger than where it opens: a window the display cannot
        // hold may fail to open, and then every later start would fail too.
        auto on = displayOfGeometry(*out.geometry);
        std::optional<SDL_Rect> bounds;
        SDL_DisplayID display = 0;
        if (on) {
            display = on->first;
            bounds = on->second;
            // Made on that display and moved to its place once it is there
            // (see moveToSavedPlace).
            if (!setNumber(props.id, SDL_PROP_WINDOW_CREATE_X_NUMBER, SDL_WINDOWPOS_UNDEFINED_DISPLAY(display)) ||
                !setNumber(props.id, SDL_PROP_WINDOW_CREATE_Y_NUMBER, SDL_WINDOWPOS_UNDEFINED_DISPLAY(display)))
                return fail(Error::BackendError);
            place = SavedPlace{SDL_Point{out.geometry->x, out.geometry->y}, *bounds};
        } else {
            display = SDL_GetPrimaryDisplay();
            SDL_Rect b;
            if (display && SDL_GetDisplayUsableBounds(display, &b)) bounds = b;
        }
        std::optional<Size> min_window;
        if (options.min_size) {
            float s = display ? SDL_GetDisplayContentScale(display) : 1.0f;
            if (s == 0) s = 1;
            min_window = Size{options.min_size->w * s, options.min_size->h * s};
        }
        const WindowGeometry saved = *out.geometry;
        *out.geometry = geometryClamped(*out.geometry, bounds, min_window);
        if (place) place->shrunk = out.geometry->w < saved.w || out.geometry->h < saved.h;
        width = out.geometry->w;
        height = out.geometry->h;
    }

    if (!SDL_SetStringProperty(props.id, SDL_PROP_WINDOW_CREATE_TITLE_STRING, options.title.c_str())) {
        logSdlError(SdlCall::setStringProperty);
        return fail(Error::BackendError);
    }
    SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY;
    if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
    if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN;
    if (options.transparent) flags |= SDL_WINDOW_TRANSPARENT;
    if (!setNumber(props.id, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, width) ||
        !setNumber(props.id, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, height) ||
        !setNumber(props.id, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags)))
        return fail(Error::BackendError);

    out.window.reset(SDL_CreateWindowWithProperties(props.id));
    if (!out.window) {
        logSdlError(SdlCall::createWindow);
        return fail(Error::BackendError);
    }
    SDL_Window* window = out.window.get();
    float scale = contentScaleOf(SDL_GetDisplayForWindow(window));
    // A restored size is the window's own and is never rescaled.
    if (!out.geometry && scale != 1)
        SDL_SetWindowSize(window, truncated(options.size.w * scale), truncated(options.size.h * scale));
    if (options.min_size &&
        !SDL_SetWindowMinimumSize(window, truncated(options.min_size->w * scale),
                                  truncated(options.min_size->h * scale))) {
        logSdlError(SdlCall::setMinimumSize);
        return fail(Error::BackendError);
    }
    if (options.max_size &&
        !SDL_SetWindowMaximumSize(window, truncated(options.max_size->w * scale),
                                  truncated(options.max_size->h * scale))) {
        logSdlError(SdlCall::setMaximumSize);
        return fail(Error::BackendError);
    }

    PropertiesGuard rprops{SDL_CreateProperties()};
    if (!rprops.id || !SDL_SetPointerProperty(rprops.id, SDL_PROP_RENDERER_CREATE_WINDOW_POINTER, window)) {
        logSdlError(SdlCall::setPointerProperty);
        return fail(Error::BackendError);
    }
    if (options.vsync && !setNumber(rprops.id, SDL_PROP_RENDERER_CREATE_PRESENT_VSYNC_NUMBER, 1))
        return fail(Error::BackendError);
    out.renderer.reset(SDL_CreateRendererWithProperties(rprops.id));
    if (!out.renderer) {
        logSdlError(SdlCall::createRenderer);
        return fail(Error::BackendError);
    }
    // Premultiplied colours: source one, destination one minus source alpha,
    // for colour and alpha alike. SDL's named mode is exactly that blend and,
    // unlike a composed one, every renderer (the software one too) has it.
    if (!SDL_SetRenderDrawBlendMode(out.renderer.get(), SDL_BLENDMODE_BLEND_PREMULTIPLIED)) {
        logSdlError(SdlCall::setDrawBlendMode);
        return fail(Error::BackendError);
    }

    // Last, as other steps (the renderer's among them) may still see the
    // window placed by the window manager.
    if (place) moveToSavedPlace(window, *place);
    if (out.geometry && !options.hidden) {
        if (out.geometry->state == WindowGeometry::State::maximized) {
            (void)SDL_MaximizeWindow(window);
        } else if (out.geometry->state == WindowGeometry::State::fullscreen) {
            (void)SDL_SetHint("SDL_VIDEO_MAC_FULLSCREEN_MENU_VISIBILITY", "1");
            (void)SDL_SetWindowFullscreen(window, true);
        }
    }
    return out;
}

Status setIconFromABGR8888(SDL_Window* window, std::span<const std::uint8_t> pixels, int width, int height) {
    // SDL reads the pixels only; its signature just does not say so.
    SDL_Surface* surface = SDL_CreateSurfaceFrom(width, height, SDL_PIXELFORMAT_ABGR8888,
                                                 const_cast<std::uint8_t*>(pixels.data()), width * 4);
    if (!surface) {
        logSdlError(SdlCall::iconSurface);
        return fail(Error::BackendError);
    }
    if (!SDL_SetWindowIcon(window, surface)) logSdlError(SdlCall::setWindowIcon);
    SDL_DestroySurface(surface);
    return {};
}

void sdlBackendAdopt(SDLBackend& backend, CreatedWindow created, const InitOptions& options) {
    backend.renderer = created.renderer.release();
    backend.window = created.window.release();
    backend.owns_window = true;
    backend.init_options = options;
    backend.pixel_size = Size{800, 600};
    backend.window_size = Size{800, 600};
    backend.geometry = created.geometry.value_or(WindowGeometry{});
    backend.cursor = Cursor::arrow;
    backend.cursors = {};
    backend.cursor_created = {};
    backend.presented = backend.cursor_set = backend.text_input_set = false;
    backend.clear_on_begin = true;
}

void sdlBackendDeinit(SDLBackend& backend) {
    for (SDL_Cursor*& c : backend.cursors) {
        if (c) SDL_DestroyCursor(c);
        c = nullptr;
    }
    backend.cursor_created = {};
    if (backend.owns_window) {
        if (backend.init_options && backend.init_options->persist_geometry) {
            windowGeometryRefresh(backend);
            if (auto path = windowGeometryPath(*backend.init_options)) windowGeometryWrite(*path, backend.geometry);
        }
        if (backend.renderer) SDL_DestroyRenderer(backend.renderer);
        if (backend.window) SDL_DestroyWindow(backend.window);
        backend.renderer = nullptr;
        backend.window = nullptr;
        backend.owns_window = false;
    }
    if (backend.initialised_sdl) {
        x11ErrorHandlerRemove(backend.x11_errors);
        SDL_Quit();
        backend.initialised_sdl = false;
    }
}

}  // namespace ridaz::vodi
