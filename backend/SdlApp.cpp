#include "backend/SdlApp.hpp"

#include <algorithm>

#define SDL_MAIN_HANDLED
#include <SDL3/SDL_main.h>

#include <stb/stb_image.h>

#include "backend/BackendLog.hpp"
#include "backend/SdlEvents.hpp"
#include "backend/SdlLogBridge.hpp"
#include "vodi/debug/Debug.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/widgets/WidgetServices.hpp"

namespace ridaz::vodi {
namespace {

// The runner of this process: SDL's init callback has no user data, so the
// callbacks find it here. Set by sdlMain for the length of the loop.
Runner* the_runner = nullptr;
bool loop_entered = false;

struct StbPixels {
    unsigned char* data = nullptr;
    ~StbPixels() { stbi_image_free(data); }
};

SDL_AppResult appInit(void** appstate, int, char**) {
    Runner& r = *the_runner;
    *appstate = &r;
    const InitOptions& options = r.app->options;
    (void)SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "1");
    (void)SDL_SetHint(SDL_HINT_MAC_SCROLL_MOMENTUM, "1");
    if (!SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_PREFER_LIBDECOR, "1")) logLibdecorHintFailed();
    if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS)) {
        logSdlError(SdlCall::init);
        logInitWindowFailed(Error::BackendError);
        return SDL_APP_FAILURE;
    }
    r.backend.initialised_sdl = true;
    x11ErrorHandlerInstall(r.backend.x11_errors);
    auto created = initWindow(options);
    if (!created) {
        logInitWindowFailed(created.error());
        return SDL_APP_FAILURE;
    }
    vodi_macos_monitor_install();
    if (!options.icon.empty()) {
        int w = 0, h = 0, channels = 0;
        StbPixels pixels{stbi_load_from_memory(options.icon.data(), static_cast<int>(options.icon.size()), &w, &h,
                                               &channels, 4)};
        if (!pixels.data) {
            const char* reason = stbi_failure_reason();
            logIconDecodeFailed(reason ? reason : "");
            logInitWindowFailedStbImage();
            return SDL_APP_FAILURE;
        }
        std::span<const std::uint8_t> bytes(pixels.data, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
        if (auto st = setIconFromABGR8888(created->window.get(), bytes, w, h); !st) {
            logInitWindowFailed(st.error());
            return SDL_APP_FAILURE;
        }
    }
    sdlBackendAdopt(r.backend, std::move(*created), options);
    r.backend.running = &r.running;
    if (!SDL_EnableScreenSaver()) logSdlError(SdlCall::enableScreenSaver);

    if (auto st = windowInit(r.window, WindowInit{sdlBackendOps(r.backend), renderOpsWithText()}); !st) {
        logWindowInitFailed(st.error());
        return SDL_APP_FAILURE;
    }
    widgetServicesInstall(r.window);
    debugInstall(r.window);
    r.backend.toolkit_window = &r.window;
    r.running = true;
    r.window.open_flag = &r.running;
    if (auto st = windowBegin(r.window, windowPacedFrameTime(r.window)); !st) {
        logWindowBeginFailed(st.error());
        return SDL_APP_FAILURE;
    }
    r.app_started = true;
    if (r.app->init) {
        if (auto st = r.app->init(r.app->context, r.window); !st) {
            logAppInitFailed(st.error());
            // The frame stays open: quit closes it before the window goes.
            return SDL_APP_FAILURE;
        }
    }
    if (auto wait = windowEnd(r.window, WindowEndOptions{true, true}); !wait) {
        logWindowEndFailed(wait.error());
        return SDL_APP_FAILURE;
    }
    return SDL_APP_CONTINUE;
}

// Whether the loop must draw: input came, someone asked for a frame, or
// the toolkit's own wake-up (an animation, a timer) is due. A wake-up for
// the application's timed work alone, or for nothing, draws none.
bool frameDue(const Runner& r) {
    const Window& win = r.window;
    if (!r.waited || r.input_since_frame || r.skip_next_wait || win.refresh_frames != 0) return true;
    if (win.woken_by_refresh.load(std::memory_order_acquire)) return true;
    return r.toolkit_due_ns && windowClockNow(win) >= *r.toolkit_due_ns;
}

// Blocks until the next event, the toolkit's next wake-up or the
// application's timed work, whichever comes first; `micros` is the toolkit's
// wait as windowIdleWaitMicros gave it.
void waitForNext(Runner& r, std::uint32_t micros) {
    SDLBackend& b = r.backend;
    const std::int64_t now = windowClockNow(r.window);
    r.toolkit_due_ns.reset();
    if (micros != kWaitForEvent) r.toolkit_due_ns = now + std::int64_t{micros} * 1000;
    if (r.app_due_ns) {
        // Rounded up: waking a little before the work is due would find it
        // not due yet and wait again for nothing.
        const std::int64_t app_us = (std::max<std::int64_t>(*r.app_due_ns - now, 0) + 999) / 1000;
        if (app_us < std::int64_t{micros}) micros = static_cast<std::uint32_t>(app_us);
    }
    r.waited = true;
    if (b.waiting || r.skip_next_wait) {
        // The next iteration draws at once, as after a routed resize.
        r.skip_next_wait = false;
        r.waited = false;
        return;
    }
    b.waiting = true;
    if (micros != 0) {
        r.wait_micros.store(micros, std::memory_order_relaxed);
        r.waits.fetch_add(1, std::memory_order_release);
    }
    if (micros == 0) {
        b.last_wait_interrupted = false;
    } else if (micros == kWaitForEvent) {
        (void)SDL_WaitEvent(nullptr);
        b.last_wait_interrupted = false;
    } else {
        bool arrived = SDL_WaitEventTimeout(nullptr, static_cast<Sint32>(waitMillisFromMicros(micros)));
        (void)SDL_PollEvent(nullptr);
        b.last_wait_interrupted = arrived;
    }
    if (micros != 0) r.waits_ended.fetch_add(1, std::memory_order_release);
    b.waiting = false;
}

// The toolkit's wait left of the one planned after the last frame.
std::uint32_t toolkitMicrosLeft(const Runner& r) {
    if (!r.toolkit_due_ns) return kWaitForEvent;
    const std::int64_t left = std::max<std::int64_t>(*r.toolkit_due_ns - windowClockNow(r.window), 0) / 1000;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(left, kWaitForEvent - 1));
}

SDL_AppResult appIterate(void* appstate) {
    Runner& r = *static_cast<Runner*>(appstate);
    Window& win = r.window;
    SDLBackend& b = r.backend;
    if (!frameDue(r)) {
        // Woken for the application's timed work, or by a worker's quiet
        // wake-up: the work runs, and only a frame it asks for is drawn.
        if (r.app->idle) r.app_due_ns = r.app->idle(r.app->context, win, windowClockNow(win));
        if (!frameDue(r)) {
            waitForNext(r, toolkitMicrosLeft(r));
            return SDL_APP_CONTINUE;
        }
    }
    std::int64_t t = windowPacedFrameTime(win);
    if (auto st = windowBegin(win, t); !st) {
        logWindowBeginFailed(st.error());
        return SDL_APP_FAILURE;
    }
    r.input_since_frame = false;
    bool keep = r.app->frame ? r.app->frame(r.app->context, win) : true;
    bool close = !keep;
    auto wait = windowEnd(win, WindowEndOptions{false, true});
    if (!wait) {
        logWindowEndFailed(wait.error());
        return SDL_APP_FAILURE;
    }
    if (!r.running) close = true;

    Cursor cursor = win.cursor.value_or(Cursor::arrow);
    if (win.drag.state == DragState::dragging && win.drag.cursor) cursor = *win.drag.cursor;
    sdlSetCursor(b, cursor);
    sdlTextInputRect(b, win.text_input_rect);
    sdlRenderPresent(b);
    if (close) return SDL_APP_SUCCESS;

    r.app_due_ns.reset();
    if (r.app->idle) r.app_due_ns = r.app->idle(r.app->context, win, win.frame_time_ns);
    waitForNext(r, windowIdleWaitMicros(win, *wait));
    return SDL_APP_CONTINUE;
}

SDL_AppResult appEvent(void* appstate, SDL_Event* event) {
    Runner& r = *static_cast<Runner*>(appstate);
    if (event->type == SDL_EVENT_USER) return SDL_APP_CONTINUE;
    // Events can come before the window exists (a failed start still pumps).
    if (!r.window.initialised) return SDL_APP_CONTINUE;
    SDL_Window* target = SDL_GetWindowFromEvent(event);
    // There is one OS window; an event for any other is dropped.
    if (!target || target == r.backend.window) {
        if (auto added = addEvent(r.backend, r.window, *event); !added) {
            logBackendAddEventFailed(added.error());
            return SDL_APP_FAILURE;
        }
    }
    r.input_since_frame = true;
    if (event->type == SDL_EVENT_WINDOW_RESIZED) r.skip_next_wait = true;
    return SDL_APP_CONTINUE;
}

void appQuit(void* appstate, SDL_AppResult) {
    Runner* r = static_cast<Runner*>(appstate);
    if (!r) r = the_runner;
    if (r->window.frame_open) {
        // A start-up that failed inside the first frame left it open.
        (void)windowEnd(r->window, WindowEndOptions{false, false});
    }
    if (r->app_started && r->app->deinit) r->app->deinit(r->app->context);
    r->app_started = false;
    windowDeinit(r->window);
    sdlBackendDeinit(r->backend);
}

}  // namespace

std::uint32_t waitMillisFromMicros(std::uint32_t micros) {
    return static_cast<std::uint32_t>((std::uint64_t{micros} + 999) / 1000);
}

Runner* sdlRunner() { return the_runner; }

int sdlMain(const App& app) {
    require(!loop_entered, "sdlMain: the callback loop runs once per process");
    loop_entered = true;
    auto runner = std::make_unique<Runner>();
    runner->app = &app;
    the_runner = runner.get();
    (void)SDL_SetAppMetadata("VODI App Example", "0.1", "org.example.vodi.runner");
    SDL_SetLogOutputFunction(sdlLogOutput, nullptr);
    SDL_SetLogPriorities(SDL_LOG_PRIORITY_WARN);
    SDL_SetLogPriority(SDL_LOG_CATEGORY_SYSTEM, SDL_LOG_PRIORITY_WARN);
    SDL_SetLogPriority(SDL_LOG_CATEGORY_RENDER, SDL_LOG_PRIORITY_WARN);
    SDL_SetMainReady();
    int result = SDL_EnterAppMainCallbacks(0, nullptr, appInit, appIterate, appEvent, appQuit);
    the_runner = nullptr;
    runner.reset();
    return result & 0xFF;
}

}  // namespace ridaz::vodi
