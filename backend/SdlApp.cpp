#include "backend/SdlApp.hpp"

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

constexpr std::int32_t kSessionTimerMicros = 2'000'000;

struct StbPixels {
    unsigned char* data = nullptr;
    ~StbPixels() { stbi_image_free(data); }
};

// The widget id the session timer is kept under.
WidgetId sessionTimerId(Window& win, CallSite site = std::source_location::current()) {
    return widgetIdHash(win.id, site, 0);
}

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

SDL_AppResult appIterate(void* appstate) {
    Runner& r = *static_cast<Runner*>(appstate);
    Window& win = r.window;
    SDLBackend& b = r.backend;
    std::int64_t t = windowPacedFrameTime(win);
    if (auto st = windowBegin(win, t); !st) {
        logWindowBeginFailed(st.error());
        return SDL_APP_FAILURE;
    }
    bool keep = r.app->frame ? r.app->frame(r.app->context, win) : true;
    if (r.app->hasSession && r.app->hasSession(r.app->context)) {
        WidgetId id = sessionTimerId(win);
        // A timer that ran out stays visible for the frame it woke; that
        // frame starts the next one, or nothing would wake the loop again.
        auto timer = findAnimation(win, id, "_timer");
        if (!timer || animationDone(*timer)) {
            if (auto st = timerStart(win, id, kSessionTimerMicros); !st) logTimerFailed(st.error(), id);
        }
    }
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

    std::uint32_t micros = windowIdleWaitMicros(win, *wait);
    if (b.waiting || r.skip_next_wait) {
        r.skip_next_wait = false;
        return SDL_APP_CONTINUE;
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
    b.waiting = false;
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
