// The toolkit's inspector: one process-wide record, the hooks through which
// the core consults it every frame, and the debug window drawn from it.
//
// A developer picks one widget (by its id, by following the keyboard focus,
// or by pointing at it), reads a summary of its layout, replaces its options
// through an override, and switches toolkit-wide aids (touch simulation,
// reduced motion, a frame-rate cap). The hooks run whether or not the window
// is shown, so they cost a flag test or a map look-up while it is idle.
//
// Life: `debugInstall` hands the hooks to a window once it exists; nothing in
// the program opens the window, an embedding program or a test sets `open`.
//
// Sections: modes, the records, the process-wide record, hooks, the window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "vodi/core/Window.hpp"
#include "vodi/debug/OptionsOverride.hpp"

namespace ridaz::vodi {

struct FloatingWindowWidget;

// ---- Modes -----------------------------------------------------------------------

// How `Debug.widget_id` is being chosen. The last three capture: the widgets
// under the mouse are recorded every frame while one holds.
enum class DebugMode : std::uint8_t { none = 0, follow_focus = 1, until_esc = 2, until_click = 3, stopping = 4 };

constexpr bool debugModeCaptures(DebugMode mode) {
    return mode == DebugMode::until_esc || mode == DebugMode::until_click || mode == DebugMode::stopping;
}

// ---- The records -------------------------------------------------------------------

// A widget found under the mouse, with its own copy of its name.
struct UnderMouseEntry {
    WidgetId id = 0;
    std::string name;  // empty when the widget has none
};

// One widget of a captured frame, with what it resolved to.
struct WidgetCapture {
    WidgetId id = 0;
    WidgetId parent_id = 0;
    std::string name;
    CallSite src;
    WidgetId subwindow = 0;
    RectPhysical border_rect;
    RectPhysical content_rect;
    RectPhysical fill_rect;
    Expand expand = Expand::none;
    Point gravity;
    Font font;
    Color color_text;
    Color color_fill;
    Color color_border;
};

// Every widget registered in one captured frame.
struct FrameCapture {
    std::int64_t frame_time_ns = 0;
    std::uint64_t sequence = 0;
    std::vector<WidgetCapture> widgets;
};

struct Debug {
    WidgetId widget_id = 0;                   // the widget under inspection; 0 none
    std::optional<WidgetData> widget_data;    // its record from this frame, parent cleared
    std::vector<UnderMouseEntry> under_mouse;  // found by the last capture
    OptionsOverrideMap options_overrides;
    std::vector<FrameCapture> frame_captures;  // oldest first
    std::uint64_t frame_capture_sequence = 0;
    std::uint32_t frame_capture_left = 0;  // frames still to capture
    std::uint32_t frame_capture_max = 32;  // records kept
    bool open = false;                     // "VODI Debug" is shown
    bool options_editor_open = false;
    bool overrides_open = false;
    bool frame_times_open = false;
    DebugMode mode = DebugMode::none;
    bool log_refresh = false;  // under debugLock()
    bool log_events = false;   // under debugLock()
    bool panic_requested = false;
    bool touch_simulate = false;
    bool touch_simulate_down = false;
    bool frame_capturing = false;
};

// ---- The process-wide record -----------------------------------------------------------

// The inspector's state; GUI thread only, but for the two logging toggles.
Debug& debugState();

// Guards the logging toggles; the lock refresh, marking events handled and
// focus changes take for a moment.
std::mutex& debugLock();

// ---- Hooks ----------------------------------------------------------------------------------

// Hands the window the inspector's hooks.
void debugInstall(Window& win);

// ---- The window -------------------------------------------------------------------------------

// A floating window of the inspector opened with its title row: the row's
// close button clears `open`, and a press on the row moves the window.
FloatingWindowWidget& debugFloatingWindow(std::string_view title, bool& open, const Options& options,
                                          CallSite src = std::source_location::current());

// Draws "Frame Times" while `frame_times_open` is set, then "VODI Debug"
// while `open` is set; at the end of every frame, after every other widget
// has registered.
void debugShow(Window& win);

}  // namespace ridaz::vodi
