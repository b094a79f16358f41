/*
 * Holds one OS window's state from construction to teardown and drives each frame through it.
 * windowInit checks the backend, fills in the root widget and starts the font library; a failure
 * part way is unwound through windowDeinit. windowBegin makes the window current, sweeps the
 * per-frame stores, measures the surface and opens the frame, and windowEnd replays the drawing
 * recorded since then, resets the frame's input and reports how soon to come back. The file-level
 * current_window links them: begin saves the previous value in the window, end puts it back, and
 * the clipboard and windowless refresh calls rely on it.
 */
#include "vodi/core/Window.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <new>

#include "vodi/core/ToolkitLog.hpp"

namespace ridaz::vodi {

namespace {

// The window whose frame is open. Process-wide by design: toolkit calls
// made deep inside widgets find the window through it.
Window* current_window = nullptr;

// Ignores its argument: none already means "show the text as it is", so the default hook neither
// copies nor allocates.
std::optional<std::string> identityText(std::string_view) { return std::nullopt; }

// Two decimals, halves away from zero, as natural sizes and scales are kept.
float round2(float v) { return std::round(v * 100) / 100; }

// Floors a difference of two clock readings at zero, so that stamps out of order never give a
// negative duration: 900 - 1000 becomes 0.
std::int64_t nonNegative(std::int64_t v) { return std::max<std::int64_t>(v, 0); }

// Restores current_window on every way out of begin and end.
struct CurrentWindowRestore {
    // windowEnd leaves this armed, so its normal return restores too; windowBegin disarms it on
    // success, since the window must then stay current. If B begins while A is open, B keeps A as
    // its previous window, and B's end or failed begin makes A current again.
    Window& win;
    bool armed = true;
    ~CurrentWindowRestore() {
        if (armed) current_window = win.previous_window;
    }
};

// Checked once at init because the operations are later called without a null test. The `running`
// pointer is not in the list: it is optional, and windowInit tests it separately.
void requireBackend(const Backend& b) {
    require(b.nowNs && b.sleepNs && b.begin && b.pixelSize && b.windowSize && b.contentScale && b.setCursor &&
                b.textInputRect && b.renderPresent && b.eventArrived && b.wake && b.clipboardHasText &&
                b.clipboardText && b.clipboardTextSet && b.drawClippedTriangles && b.textureCreate &&
                b.textureUpdate && b.textureDestroy,
            "windowInit: the backend's table of operations is incomplete");
}

// A zero scale becomes 1 because windowBegin divides the window size by the result.
float displayScale(Window& win) {
    float s = win.backend.contentScale(win.backend.context);
    return s == 0 ? 1.0f : s;  // the backend has logged the zero
}

}  // namespace

// A font counts as known when its bytes start at the same address, not when its contents or face
// match. Adding a theme's list again therefore adds nothing, while a copy of a file held elsewhere
// in memory gets an entry of its own.
void windowAddEmbeddedFonts(Window& win, std::span<const EmbeddedFontFile> fonts) {
    for (const EmbeddedFontFile& f : fonts) {
        bool known = std::any_of(win.font_database.begin(), win.font_database.end(),
                                 [&](const EmbeddedFontFile& e) { return e.bytes.data() == f.bytes.data(); });
        if (known) continue;
        try {
            win.font_database.push_back(f);
        } catch (const std::bad_alloc&) {
            // The full face name is built for the log line alone, such as family, then " Bold",
            // then " Italic".
            std::string face(fontFamily(f.font));
            if (f.font.weight == FontWeight::bold) face += " Bold";
            if (f.font.style == FontStyle::italic) face += " Italic";
            logCallSiteError("addEmbeddedFontsFromTheme", Error::OutOfMemory, "trying to add embedded font " + face);
        }
    }
}

namespace {

// Runs at begin and at deinit, not when a texture is put in the trash, so drawing recorded earlier
// in a frame can still use that texture when it is replayed.
void destroyTextures(Window& win) {
    for (Texture t : win.texture_trash) win.backend.textureDestroy(win.backend.context, t);
    win.texture_trash.clear();
}

// Draws the frame: the debug window, then every subwindow's recorded drawing
// bottom to top, each layer's "after" list over its normal one.
void endRendering(Window& win, bool show_toasts) {
    // One reading serves as both the end of the widgets' time and the start of the flush time, so
    // the two spans meet without gap or overlap.
    std::int64_t t0 = windowClockNow(win);
    win.frame_open = false;
    win.pre_widget_ns = nonNegative(win.first_widget_ns - win.begin_end_ns);
    win.widgets_ns = nonNegative(t0 - win.first_widget_ns);
    if (win.debug_enabled && win.debug_hooks.frameEnd) win.debug_hooks.frameEnd(win);
    // Toasts, dialogs and the debug window must be shown before the loop below, or whatever they
    // record into a subwindow would miss this frame's replay.
    if (show_toasts) toastsShow(win, std::nullopt, win.wd.rect);
    dialogsShow(win);
    if (win.debug_enabled && win.debug_hooks.show) win.debug_hooks.show(win);
    for (std::size_t i = 0; i < win.subwindows.size(); ++i) {
        WidgetId id = win.subwindows[i].id;
        // Moved out first: the lists must be empty after the frame whatever the
        // replay does, and a replayed call may not append to the list it reads.
        RenderCommandList cmds = std::move(win.subwindows[i].render_cmds);
        // A move does not by itself promise an empty source, hence the explicit clear. It comes
        // before the replay so that anything recorded meanwhile is not wiped.
        win.subwindows[i].render_cmds.clear();
        // A failed replay costs this one list: the error is logged and the "after" list and the
        // remaining subwindows are still drawn.
        if (auto st = renderCommandsReplay(win, cmds); !st)
            logCallSiteError("endRendering", st.error(), "Failed to render commands for subwindow " + hexId(id));
        RenderCommandList after = std::move(win.subwindows[i].render_cmds_after);
        win.subwindows[i].render_cmds_after.clear();
        if (auto st = renderCommandsReplay(win, after); !st)
            logCallSiteError("endRendering", st.error(), "Failed to render commands after for subwindow " + hexId(id));
    }
    // Kept because the next begin zeroes render_stats; the finished frame's counts stay readable
    // while the new frame is counting.
    win.render_stats_prev = win.render_stats;
    win.flush_ns = nonNegative(windowClockNow(win) - t0);
    win.end_rendering_done = true;
}

// When the focused layer was not drawn this frame, the topmost drawn layer
// that does not stay above another takes the focus.
void handOverFocus(Window& win) {
    Subwindow* focused = subwindowFind(win.subwindows, win.focused_subwindow);
    if (!focused || focused->used) return;
    for (auto it = win.subwindows.rbegin(); it != win.subwindows.rend(); ++it) {
        if (it->used && !it->stay_above && it->takes_focus) {
            setFocusedSubwindow(win, it->id, std::nullopt);
            break;
        }
    }
    // Reached whether or not a layer was found to take the focus. The non-zero count makes
    // windowEnd return 0, so the following frame is drawn at once with the new focus.
    win.refresh_frames = 1;
}

}  // namespace

// Starts with a working function rather than null, so a caller can call it before the application
// installs its own.
TextDisplayHook text_display_hook = identityText;

Window* currentWindowOrNull() { return current_window; }

Window& currentWindow() {
    if (!current_window) fatal("current_window was null, most vodi functions must be between Window.begin/end");
    return *current_window;
}

// Subtracts the reading taken at init: with an epoch of 5,000,000,000 ns, a backend reading of
// 5,016,000,000 gives 16,000,000. windowInit has to set the epoch before any stamp is taken.
std::int64_t windowClockNow(const Window& win) {
    return win.backend.nowNs(win.backend.context) - win.clock_epoch_ns;
}

Window::~Window() {
    if (initialised) windowDeinit(*this);
}

Status windowInit(Window& win, const WindowInit& init) {
    require(!win.initialised, "windowInit: the window is already initialised");
    requireBackend(init.backend);
    win.backend = init.backend;
    win.render_ops = init.render_ops;
    win.site = init.site;
    win.id = widgetIdHash(std::nullopt, init.site, 0);
    win.rect = {};
    win.wd = WidgetData{};
    win.wd.id = win.id;
    // The root is its own parent, so a walk up the tree has to stop at the window rather than wait
    // for an empty parent.
    win.wd.parent = windowWidget(win);
    win.wd.options.name = "Window";
    win.wd.options.role = AccessibilityRole::window;
    win.wd.src = init.site;
    win.wd.floating = true;
    win.current_parent = windowWidget(win);
    win.focused_subwindow = win.id;
    win.current_subwindow = win.id;
    // The frame clock counts from the window's start, not from whatever epoch
    // the platform clock has (the machine's boot): frame lengths are then
    // differences of small numbers, and the first real frame is not mistaken
    // for one that lasted since boot.
    win.clock_epoch_ns = win.backend.nowNs(win.backend.context);
    // Sets the base for the first begin: a first stamp of 20,000,001 gives a frame length of
    // 20,000 µs.
    win.frame_time_ns = 1;
    win.theme = themeBuiltIn();
    windowAddEmbeddedFonts(win, win.theme.embedded_fonts);
    Size px = win.backend.pixelSize(win.backend.context);
    win.rect_pixels = RectPhysical{0, 0, px.w, px.h};
    win.clip_rect = win.rect_pixels;
    (void)displayScale(win);

    win.events.clear();
    win.event_number = 0;
    Status input = addMousePositionEvent(win);
    if (input) input = keyBindsFill(win.keybinds, init.key_binds);
    if (!input) {
        // windowDeinit returns at once for a window not marked initialised, so the mark is set
        // just to let it release what has been built so far. The freetype handle is still null
        // here, and the teardown skips it.
        win.initialised = true;
        windowDeinit(win);
        return fail(input.error());
    }

    FT_Library library = nullptr;
    if (FT_Error e = FT_Init_FreeType(&library); e != 0) {
        logVodi(LogLevel::error, "freetype error " + std::to_string(e) + " trying to init freetype library\n");
        win.initialised = true;
        windowDeinit(win);
        return fail(Error::FreetypeError);
    }
    win.freetype = library;
    // Raised only once nothing can fail any more, so a failed init leaves the backend's flag
    // untouched.
    if (win.backend.running) {
        *win.backend.running = true;
        win.open_flag = win.backend.running;
    }
    win.initialised = true;
    return {};
}

Status windowBegin(Window& win, std::int64_t frame_time_ns) {
    require(win.initialised, "windowBegin: the window is not initialised");
    win.begin_start_ns = windowClockNow(win);
    // A later stamp gives the elapsed time in whole µs, kept between 1 and the 32-bit maximum:
    // 16,666,667 ns gives 16,666, and 500 ns gives 1 rather than 0. A stamp that is equal or
    // earlier cannot be measured, so 10,000 µs is assumed and the stored time does not move back.
    if (frame_time_ns > win.frame_time_ns) {
        std::int64_t micros = (frame_time_ns - win.frame_time_ns) / 1000;
        win.micros_since_last = static_cast<std::uint32_t>(std::clamp<std::int64_t>(micros, 1, 4294967295));
        win.frame_time_ns = frame_time_ns;
    } else {
        win.micros_since_last = 10000;
    }

    win.previous_window = current_window;
    if (current_window == &win)
        logVodi(LogLevel::error,
                "Window.begin() window is already the current_window - ensure Window.end() is called for each "
                "Window.begin()\n");
    current_window = &win;
    // Covers the early returns hidden in the RIDAZ_TRY lines below, which would otherwise leave a
    // window without an open frame as the current one.
    CurrentWindowRestore restore{win};

    win.end_rendering_done = false;
    win.render_stats = {};
    win.cursor.reset();
    win.text_input_rect.reset();
    win.focused_widget_seen.reset();
    win.focused_widget_in_current_seen.reset();
    if (win.debug_enabled && win.debug_hooks.frameBegin) win.debug_hooks.frameBegin(win);

    dataReset(win.data);
    trackingSweep(win.texture_cache, [&](Texture& t) { win.backend.textureDestroy(win.backend.context, t); });
    destroyTextures(win);
    subwindowsSweep(win.subwindows);
    // The memo holds a raw pointer into font_cache, so it is dropped before the sweep can remove
    // the entry it points to.
    win.font_cache_memo = {};
    trackingSweep(win.font_cache);
    // Each slot takes its right neighbour's age plus the new frame length, and the last slot
    // becomes 0 for this begin. At a steady 16,000 µs the array ends in 32,000, 16,000, 0. The sum
    // is made in 64 bits and capped, so a long pause saturates instead of wrapping.
    for (std::size_t i = 0; i + 1 < win.frame_history.size(); ++i) {
        std::uint64_t v = std::uint64_t{win.frame_history[i + 1]} + win.micros_since_last;
        win.frame_history[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(v, 4294967295u));
    }
    win.frame_history.back() = 0;
    trackingSweep(win.min_sizes);
    trackingSweep(win.tags);
    // Swapped before clearing: last frame's full list stays available while this frame collects
    // its own stops, and both vectors keep their storage.
    std::swap(win.tab_index, win.tab_index_prev);
    win.tab_index.clear();

    RIDAZ_TRY(win.backend.begin(win.backend.context));
    Size px = win.backend.pixelSize(win.backend.context);
    win.rect_pixels = RectPhysical{0, 0, px.w, px.h};
    win.clip_rect = win.rect_pixels;
    // For 800 points, 1600 pixels, a display scale of 1 and a content_scale of 1.25, the natural
    // width is 800 / 1.25 = 640 and natural_scale is 1600 / 640 = 2.5. A width of zero gives 1
    // instead of a division by zero.
    float scale = displayScale(win) * win.content_scale;
    Size points = win.backend.windowSize(win.backend.context);
    win.rect = Rect{0, 0, round2(points.w / scale), round2(points.h / scale)};
    win.natural_scale = win.rect.w == 0 ? 1.0f : round2(px.w / win.rect.w);

    // The main layer is added every frame under the window's own id. It follows the measuring
    // above because it is given this frame's sizes.
    RIDAZ_TRY(subwindowAdd(win.subwindows, win.id, win.rect, win.rect_pixels, false, std::nullopt, true));
    win.current_subwindow = win.id;
    win.current_subwindow_rect = win.rect;

    // Uses up one requested frame. A refresh during a frame sets the count to 1, windowEnd then
    // returns 0, and the next begin brings it back to 0, so one request gives one extra frame.
    if (win.refresh_frames > 0) --win.refresh_frames;
    win.secs_since_last = static_cast<float>(win.micros_since_last) / 1'000'000.0f;
    animationsAdvance(win.animations, win.micros_since_last);

    if (win.probe) win.probe->frames.emplace_back();

    // A capture its widget did not renew last frame belongs to a widget that is gone.
    if (!win.capture_renewed) win.capture.reset();
    // Lowered for the new frame, so a captured widget has to renew its capture in every frame to
    // keep it.
    win.capture_renewed = false;
    win.wd.rect = win.rect;
    win.wd.parent = windowWidget(win);
    win.current_parent = windowWidget(win);
    widgetDataRegister(win.wd);
    win.layout = StackLayout{};
    // Both stamps start equal, so a frame in which first_widget_ns is never moved reports no time
    // before its widgets.
    win.begin_end_ns = win.first_widget_ns = windowClockNow(win);
    win.frame_open = true;
    restore.armed = false;
    return {};
}

Result<std::optional<std::uint32_t>> windowEnd(Window& win, WindowEndOptions options) {
    require(win.initialised, "windowEnd: the window is not initialised");
    CurrentWindowRestore restore{win};
    restoreParentWidget(win, win.id, windowWidget(win));
    if (!win.end_rendering_done) endRendering(win, options.show_toasts);
    eventsEndOfFrame(win);
    win.mouse_pt_prev = win.mouse_pt;
    // Comes after endRendering, since layers shown there, such as dialogs, also count as drawn
    // when the focus is decided.
    handOverFocus(win);
    widgetArenaReset(win.widget_arena);
    win.frame_texts.clear();
    RIDAZ_TRY(eventsReset(win));
    win.frame_ns = nonNegative(windowClockNow(win) - win.begin_start_ns);

    if (options.manage_backend) {
        // A drag in progress with a cursor of its own overrides what the widgets asked for; with
        // neither, the arrow is shown, so last frame's cursor does not linger.
        Cursor cursor = win.cursor.value_or(Cursor::arrow);
        if (win.drag.state == DragState::dragging && win.drag.cursor) cursor = *win.drag.cursor;
        win.backend.setCursor(win.backend.context, cursor);
        win.backend.textInputRect(win.backend.context, win.text_input_rect);
        win.backend.renderPresent(win.backend.context);
    }
    if (win.refresh_frames != 0) return std::optional<std::uint32_t>(0);
    return animationsNextWake(win.animations);
}

// Does nothing on a second call, so an explicit deinit followed by the destructor is fine. The
// backend must still be usable, because textures are handed back to it.
void windowDeinit(Window& win) {
    if (!win.initialised) return;
    // Made current so that toolkit calls made from the debug hook can find the window.
    current_window = &win;
    if (win.debug_enabled && win.debug_hooks.deinit) win.debug_hooks.deinit(win);
    // The cache holds plain handles, so each texture is given back to the backend before the
    // entries are cleared.
    for (auto& [key, entry] : win.texture_cache.entries)
        win.backend.textureDestroy(win.backend.context, entry.value);
    win.texture_cache.entries.clear();
    destroyTextures(win);
    win.font_cache_memo = {};
    // Must precede FT_Done_FreeType: that call destroys the library along with its faces, and a
    // font entry releasing its face afterwards would touch freed memory.
    win.font_cache.entries.clear();
    win.icon_meshes = {};
    win.font_database.clear();
    {
        // Other threads may use the data store, so it is emptied under its own lock, as are the
        // dialogs and toasts below.
        std::lock_guard guard(win.data.mutex);
        win.data.entries.clear();
        win.data.trash.clear();
    }
    win.animations.entries.clear();
    win.min_sizes.entries.clear();
    win.tags.entries.clear();
    win.subwindows.clear();
    win.frame_texts.clear();
    win.events.clear();
    win.tab_index.clear();
    win.tab_index_prev.clear();
    win.keybinds.clear();
    win.capture.reset();
    {
        std::lock_guard guard(win.dialogs.mutex);
        win.dialogs.entries.clear();
    }
    {
        std::lock_guard guard(win.toasts.mutex);
        win.toasts.entries.clear();
    }
    if (win.freetype) FT_Done_FreeType(static_cast<FT_Library>(win.freetype));
    win.freetype = nullptr;
    win.initialised = false;
    // Nothing may reach a torn-down window through current_window.
    current_window = nullptr;
}

// ---- Refresh ---------------------------------------------------------------

std::mutex& refreshMutex() {
    // Built on first use, which the language makes thread-safe, so it is ready whichever thread
    // asks first.
    static std::mutex m;
    return m;
}

void refresh(Window* win, CallSite site, std::optional<WidgetId>) {
    if (win) {
        { std::lock_guard guard(refreshMutex()); }
        // The flag is set before the wake, so a loop roused by it finds the reason already
        // recorded. refresh_frames is a plain field that this path, open to any thread, leaves
        // alone.
        win->woken_by_refresh.store(true, std::memory_order_release);
        win->backend.wake(win->backend.context);
        return;
    }
    Window* cur = current_window;
    if (!cur) {
        std::string_view file = site.file;
        if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
        logVodi(LogLevel::error, std::string(file) + ":" + std::to_string(site.line) +
                                     " refresh current_window was null, pass a *Window as first parameter if "
                                     "calling from other thread or outside window.begin()/end()");
        return;
    }
    { std::lock_guard guard(refreshMutex()); }
    cur->refresh_frames = 1;
}

void refreshFrame(Window& win) {
    { std::lock_guard guard(refreshMutex()); }
    win.refresh_frames = 1;
}

std::string windowCallSiteName(const Window& win) {
    // A string_view may not be built from a null pointer, so a null file name is replaced by an
    // empty text.
    std::string_view file = win.site.file ? win.site.file : "";
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return std::string(file) + ":" + std::to_string(win.site.line);
}

// ---- Clipboard ---------------------------------------------------------------

void clipboardTextSet(std::string_view text) {
    Window& win = currentWindow();
    // Empty text leaves the clipboard as it was rather than clearing it. The window look-up comes
    // first, so even an empty call needs an open frame.
    if (text.empty()) return;
    Status st;
    // Copying the text can run out of memory; the exception is turned into a status so that it
    // shares the log line below with the backend's own failures.
    try {
        st = win.backend.clipboardTextSet(win.backend.context, std::string(text));
    } catch (const std::bad_alloc&) {
        st = fail(Error::OutOfMemory);
    }
    if (!st)
        logCallSiteError("clipboardTextSet", st.error(), "Could not set clipboard text '" + std::string(text) + "'");
}

std::string_view clipboardText() {
    Window& win = currentWindow();
    if (!win.backend.clipboardHasText(win.backend.context)) return {};
    try {
        std::string text = win.backend.clipboardText(win.backend.context);
        if (text.empty()) return {};
        // The view must be taken from the stored string, not from the local one: a short text can
        // live inside the string object itself, so a view of the local would dangle after the
        // return. windowEnd clears the store.
        win.frame_texts.push_back(std::move(text));
        return win.frame_texts.back();
    } catch (const std::bad_alloc&) {
        logCallSiteError("clipboardText", Error::OutOfMemory, "Could not get clipboard text");
        return {};
    }
}

}  // namespace ridaz::vodi
