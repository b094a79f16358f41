// The toolkit's record of the one OS window, and the frame cycle around the
// application's drawing code.
//
// Life: the backend builds the record in place with `windowInit`; each frame
// runs `windowPacedFrameTime`, `windowBegin`, the application's widgets,
// `windowEnd`, then `windowIdleWaitMicros` and the wait for an event; the
// quit path calls `windowDeinit` (or lets the destructor do it).
//
// Almost every toolkit call finds the window through `current_window`, which
// is set only while a frame is open. Other threads touch the window only
// through `refresh` with the window given and through the data store's lock.
//
// Sections: services the window holds, the record, the frame cycle, pacing,
// refresh, clipboard, caches.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/Animation.hpp"
#include "vodi/core/Backend.hpp"
#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/DialogToast.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Layout.hpp"
#include "vodi/core/FrameProbe.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/RenderCommands.hpp"
#include "vodi/core/Subwindow.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/TrackingMap.hpp"
#include "vodi/core/WidgetArena.hpp"
#include "vodi/core/WidgetData.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

// ---- Services held by the window -----------------------------------------

// The debug window's hooks, installed by the inspector layer; each runs only
// while `debug_enabled` is set.
struct DebugHooks {
    // At every widget's init: the options the debug window holds for this id
    // instead of the widget's own, if any.
    const Options* (*optionsOverride)(Window& win, WidgetId id) = nullptr;
    // At every widget's registration: the debug window's capture of the
    // widget tree, picking under the mouse and its chosen widget.
    void (*widgetRegistered)(Window& win, WidgetData& wd) = nullptr;
    void (*frameBegin)(Window& win) = nullptr;  // at every begin, before any widget registers
    void (*frameEnd)(Window& win) = nullptr;    // at every end, before toasts and dialogs show
    void (*show)(Window& win) = nullptr;        // at every end, after toasts and dialogs
    void (*deinit)(Window& win) = nullptr;      // at deinit: free what it holds
    // Input as the backend adds it, so that picking a widget with the mouse or
    // Escape does not also act on the program. False drops the key.
    bool (*keyAdded)(Window& win, const KeyEvent& key) = nullptr;
    // False drops the press or release; may turn the button into another.
    bool (*mouseButtonAdded)(Window& win, MouseAction action, MouseButton& button) = nullptr;
    // The button a motion event carries.
    MouseButton (*motionButton)(Window& win, MouseButton button) = nullptr;
};

// This frame's drawing, counted by the rendering layer.
struct RenderStats {
    std::uint32_t draw_calls = 0;
    std::uint32_t triangles = 0;
    std::uint32_t vertices = 0;
    std::uint32_t textured_draws = 0;
    std::uint32_t textures_created = 0;
};

// A tag's widget as registered this frame.
struct TagEntry {
    WidgetId id = 0;
    RectPhysical rect;
    bool visible = false;
};

// Meshes kept by key. Tessellating is dear, so entries are not dropped when
// unused for a frame; the cap bounds the memory when many come and go (the
// oldest entry goes first).
template <class Mesh>
struct MeshCache {
    std::unordered_map<std::uint64_t, Mesh> meshes;
    std::deque<std::uint64_t> order;  // insertion order, oldest first
    std::size_t cap = 512;
};

template <class Mesh>
Mesh* meshCacheGet(MeshCache<Mesh>& cache, std::uint64_t key) {
    auto it = cache.meshes.find(key);
    return it == cache.meshes.end() ? nullptr : &it->second;
}

template <class Mesh>
Mesh& meshCachePut(MeshCache<Mesh>& cache, std::uint64_t key, Mesh mesh) {
    auto it = cache.meshes.find(key);
    if (it != cache.meshes.end()) {
        it->second = std::move(mesh);
        return it->second;
    }
    while (cache.cap > 0 && cache.meshes.size() >= cache.cap && !cache.order.empty()) {
        cache.meshes.erase(cache.order.front());
        cache.order.pop_front();
    }
    cache.order.push_back(key);
    return cache.meshes.emplace(key, std::move(mesh)).first->second;
}

// Tessellated icons: few, each drawn on many rows.
using IconMeshCache = MeshCache<IconMesh>;

// The font last looked up and its slot in the font cache: text in one font
// asks for its entry again and again, and hashing the key is most of the
// look-up. Node slots stay put while the map grows; the memo is forgotten
// wherever the cache drops entries.
struct FontCacheMemo {
    Font font;
    TrackingMap<std::uint64_t, std::shared_ptr<void>>::Entry* slot = nullptr;
};

// ---- The record ------------------------------------------------------------

struct WindowEndOptions {
    bool manage_backend = true;  // set the cursor and text-input area and present here
    bool show_toasts = true;
};

struct Window {
    Window() = default;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;
    ~Window();

    bool initialised = false;

    // Identity: the root widget's id and call site; the main subwindow has the same id.
    WidgetId id = 0;
    CallSite site;
    Rect rect;  // the whole window in natural units

    Backend backend;
    RenderOps render_ops;
    DebugHooks debug_hooks;
    bool* open_flag = nullptr;
    Window* previous_window = nullptr;

    // Sizes and drawing state.
    RectPhysical rect_pixels;
    float content_scale = 1;
    float natural_scale = 1;
    RectPhysical clip_rect;
    float alpha = 1;
    bool pixel_snap = true;
    bool text_kerning = true;
    bool render_directly = false;
    Point render_target_offset;  // subtracted from every drawn position
    RenderStats render_stats;
    RenderStats render_stats_prev;

    // Input that the frame cycle itself looks at.
    Point mouse_pt{-1, -1};
    Point mouse_pt_prev{-1, -1};
    std::optional<Cursor> cursor;
    std::optional<Rect> text_input_rect;

    // The frame's events and what they act on.
    std::vector<Event> events;  // always ends with the synthetic position event
    std::uint16_t event_number = 0;  // the number of the last real event
    bool events_full_warned = false;
    Mod mod = 0;  // the modifiers of the latest key event
    std::optional<MouseCapture> capture;
    bool capture_renewed = false;
    WheelTracker wheel;
    bool add_motion_event = false;  // the next frame starts with a motion event
    Drag drag;
    KeyBindMap keybinds;
    std::int64_t touch_hold_ns = 500'000'000;  // a finger held still this long opens a context menu

    // Focus: this frame's tab stops and the complete list of the last frame.
    std::vector<TabStop> tab_index;
    std::vector<TabStop> tab_index_prev;
    bool focus_moved = false;  // the newly focused widget scrolls into view when it registers
    std::optional<WidgetId> focused_widget_seen;             // focused in the focused subwindow
    std::optional<WidgetId> focused_widget_in_current_seen;  // focused in its own subwindow
    WidgetId last_registered_widget = 0;

    // The widget tree: the window is its root.
    WidgetData wd;
    Widget current_parent;
    StackLayout layout;  // places the window's direct children, top to bottom
    WidgetArena widget_arena;  // container records handed back to callers, for one frame

    // Dialogs and toasts, and the widgets layer's displays for them.
    DialogToastList dialogs;
    DialogToastList toasts;
    DialogToastDisplays dialog_toast_displays;
    // Scrolls the innermost scroll container to show a rectangle; the widgets
    // layer installs it.
    void (*scroll_into_view)(Window& win, RectPhysical rect, bool past_ends) = nullptr;

    // Subwindows and where recorded drawing goes.
    SubwindowList subwindows;
    WidgetId current_subwindow = 0;
    Rect current_subwindow_rect;
    WidgetId focused_subwindow = 0;
    RenderCommandList* render_cmds_target = nullptr;
    RenderCommandList* render_cmds_after_target = nullptr;

    // Stores swept every frame.
    Data data;
    AnimationMap animations;
    TrackingMap<WidgetId, Size> min_sizes;
    TrackingMap<std::string, TagEntry> tags;
    TrackingMap<std::uint64_t, Texture> texture_cache;
    std::vector<Texture> texture_trash;  // destroyed at the next begin
    // Font cache entries are the text layer's; each releases what it owns
    // (face, glyph atlas) when its last holder lets go.
    TrackingMap<std::uint64_t, std::shared_ptr<void>> font_cache;
    FontCacheMemo font_cache_memo;
    IconMeshCache icon_meshes;
    MeshCache<KeptMesh> kept_meshes;  // rounded outlines replayed again and again (KeptMeshes.hpp)
    std::vector<EmbeddedFontFile> font_database;
    void* freetype = nullptr;  // the font library handle

    Theme theme;

    // Texts handed out for the rest of the frame (clipboard reads); a deque so
    // that adding one never moves the others.
    std::deque<std::string> frame_texts;

    std::uint8_t refresh_frames = 0;
    bool debug_enabled = true;
    bool end_rendering_done = false;
    bool frame_open = false;
    FrameProbe* probe = nullptr;

    // Frame timing. Time stamps are nanoseconds since the window started.
    std::int64_t clock_epoch_ns = 0;  // the backend's clock reading at init
    std::int64_t frame_time_ns = 1;
    std::uint32_t micros_since_last = 0;
    float secs_since_last = 0;
    std::array<std::uint32_t, 10> frame_history{};
    std::int64_t begin_start_ns = 0;
    std::int64_t begin_end_ns = 0;
    std::int64_t first_widget_ns = 0;
    std::int64_t pre_widget_ns = 0;
    std::int64_t widgets_ns = 0;
    std::int64_t flush_ns = 0;
    std::int64_t frame_ns = 0;

    // Wake pacing.
    std::optional<float> max_fps;
    std::optional<std::int64_t> wait_target_ns;
    bool wait_interruptible = false;
    std::int32_t wake_slop_us = 1000;
    std::int32_t wake_slop_step_us = 0;
    std::atomic<bool> woken_by_refresh{false};  // set from any thread by refresh
};

// ---- current_window ----------------------------------------------------------

Window* currentWindowOrNull();
// Stops the process when no frame is open.
Window& currentWindow();

// ---- Frame cycle ---------------------------------------------------------------

struct WindowInit {
    Backend backend;
    RenderOps render_ops;
    CallSite site = std::source_location::current();
    KeyBindTable key_binds = kPlatformKeyBindTable;
};

// Builds the window for a backend whose OS window and renderer exist.
// FreetypeError when the font library cannot start; OutOfMemory when the key
// bindings or the first event cannot be stored.
Status windowInit(Window& win, const WindowInit& init);

// Opens a frame stamped `frame_time_ns` (normally windowPacedFrameTime's).
// OutOfMemory, BackendError; current_window is as before on failure.
Status windowBegin(Window& win, std::int64_t frame_time_ns);

// Closes the frame: draws, upkeep, and the µs until the next frame is needed
// (0 at once, none only on input). OutOfMemory.
Result<std::optional<std::uint32_t>> windowEnd(Window& win, WindowEndOptions options = {});

// Registers each font file under its face in the window's font database, once
// per file; a failure is logged and the next file registered.
void windowAddEmbeddedFonts(Window& win, std::span<const EmbeddedFontFile> fonts);

// Releases everything the window owns; leaves no current window.
void windowDeinit(Window& win);

// The window's clock: nanoseconds since it started.
std::int64_t windowClockNow(const Window& win);

// ---- Pacing ----------------------------------------------------------------------

inline constexpr std::uint32_t kWaitForEvent = 4294967295u;

// How long the event loop may block: 0 none, kWaitForEvent until an event,
// else at most that many µs. Sleeps itself to honour max_fps.
std::uint32_t windowIdleWaitMicros(Window& win, std::optional<std::uint32_t> end_micros);

// The time stamp for the next begin; learns how late the loop wakes.
std::int64_t windowPacedFrameTime(Window& win);

// ---- Refresh ---------------------------------------------------------------------

// The process-wide lock that refresh, marking events handled and focus
// changes take and release.
std::mutex& refreshMutex();

// Asks for another frame. With a window it may be called from any thread and
// wakes the event loop; without one it must be inside a frame.
void refresh(Window* win, CallSite site = std::source_location::current(), std::optional<WidgetId> id = {});

// Asks for another frame from the GUI thread, whether or not a frame is open
// (the add operations run between frames).
void refreshFrame(Window& win);

// "file:line" of the call site that created the window, the file without its folders.
std::string windowCallSiteName(const Window& win);

// ---- Text display hook -------------------------------------------------------------

// Turns a text into the text to display (the application installs right-to-left
// reordering); none means the text shows as it is, which costs no copy.
// Labels and the text layouts that keep their own selection call it for
// every text they show, so views hand over their texts as they are. A text
// entry's layout does not: its offsets are the buffer's.
using TextDisplayHook = std::optional<std::string> (*)(std::string_view text);
extern TextDisplayHook text_display_hook;

// ---- Clipboard ------------------------------------------------------------------------

// Puts the text on the clipboard; failures are logged, not returned.
void clipboardTextSet(std::string_view text);
// The clipboard's text, valid until the frame ends; empty when there is none.
std::string_view clipboardText();

// ---- Frame probe -------------------------------------------------------------------------

// Reports a drawn widget to the installed probe, if any.
inline void probeWidget(Window& win, ProbeWidget widget) {
    if (win.probe && !win.probe->frames.empty()) win.probe->frames.back().push_back(std::move(widget));
}

}  // namespace ridaz::vodi
