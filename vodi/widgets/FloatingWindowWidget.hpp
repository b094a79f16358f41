// A window inside the toolkit window: a subwindow of its own that the user
// moves by dragging and resizes by its edges, corners and bottom-right grip,
// that sizes itself to its content and centres itself when first shown, and
// that may be modal (dimming everything below and taking all mouse input).
// Dialogs, toasts, the application's modal screens and the debug window are
// floating windows; the title row is windowHeader (WindowHeader.hpp).
//
// A window shows from its second frame: in its first its content is laid out
// at zero size, so that its size is known before it is centred.
//
// Usual use: newFloatingWindow (init, the events over the grip and a drag in
// progress, the background and the inner box), the content (usually
// windowHeader first, whose rectangle may become `move_area`),
// floatingWindowDeinit.
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWidget.hpp"

namespace ridaz::vodi {

// The part of the window a drag moves, each with its cursor.
enum class WindowDragPart : std::uint8_t {
    move = 0, top = 1, bottom = 2, left = 3, right = 4, top_left = 5, bottom_right = 6, top_right = 7, bottom_left = 8,
};
Cursor windowDragPartCursor(WindowDragPart part);

// Where a window that centring puts exactly on its reference's corner goes:
// `step_off_origin` moves it by 24, 24; `cascade` then keeps moving it by 24,
// 24 while another subwindow's corner is there.
enum class AvoidOverlap : std::uint8_t { none = 0, step_off_origin = 1, cascade = 2 };

struct FloatingWindowInitOptions {
    Rect* rect = nullptr;             // the caller's: read instead of the stored one, written back
    std::optional<Rect> center_on;    // none: the subwindow the window is created in
    std::optional<Rect> within;       // where it sizes, moves and is kept; none: the toolkit window
    bool modal = false;
    std::optional<std::uint8_t> modal_dim_alpha;  // none: 80, or 60 on a dark theme
    bool resize = true;
    bool handle_events_after = true;
    bool stay_above_parent = false;
    AvoidOverlap avoid_overlap = AvoidOverlap::none;
    bool takes_focus = true;  // false: never given the keyboard (a column of toasts)
};

struct FloatingWindowWidget {
    WidgetData wd;  // identity options only; the rectangle in window coordinates
    FloatingLayer layer;
    FloatingWindowInitOptions init_opts;
    Options box_options;  // the merged options the inner box draws the frame with
    std::optional<WidgetId> saved_focused_seen;
    BoxWidget inner;
    bool inner_open = false;
    RectPhysical move_area;  // where a press moves the window; the caller may narrow it
    bool laid_out_before = false;  // its minimum size from the last frame is known
    bool auto_pos = false;
    bool auto_size = false;
    std::optional<std::uint8_t> saved_refresh;  // while auto size waits for the content to settle
    std::optional<WindowDragPart> drag_part;
    Pinned pinned;
};

namespace defaults {
// Margin 2, border 1, theme corners, window style, role dialog, background.
extern Options floating_window;
}  // namespace defaults

// The smallest a resize leaves a window, and how much of it stays on screen.
inline constexpr Size kWindowMinSize{40, 10};
inline constexpr Size kWindowKeptOnScreen{48, 24};

// Escape pressed while the window has the keyboard and no widget in it took
// the key before this call: the caller closes the window as its Cancel or
// Close button would. Call it after the content, before the window's end.
bool floatingWindowTakeEscape(FloatingWindowWidget& fw);

// Creates the window in the widget arena, handles the grip and a drag in
// progress, and draws the background; the caller then builds the content.
// "OOM" when the arena cannot hold it.
FloatingWindowWidget& newFloatingWindow(CallSite src, const FloatingWindowInitOptions& init = {},
                                        const Options& options = {});

void floatingWindowInit(FloatingWindowWidget& fw, CallSite src, const FloatingWindowInitOptions& init,
                        const Options& options = {});
// The modal dimming from the second frame on, and the inner box.
void floatingWindowDrawBackground(FloatingWindowWidget& fw);

// A window not laid out last frame is centred once its size is known.
void floatingWindowCenterIfNew(FloatingWindowWidget& fw);
// A new window is centred and sized to its content; it shows from its second frame.
void floatingWindowAutoSizeFirstFrame(FloatingWindowWidget& fw);

// Moves or resizes by `delta` and the pointer `point` (window coordinates).
void floatingWindowApplyDrag(FloatingWindowWidget& fw, WindowDragPart part, Point point, Point delta);

// Tab moves, focus clicks and drags the content left, the rectangle kept,
// and everything the window changed put back.
void floatingWindowDeinit(FloatingWindowWidget& fw);

}  // namespace ridaz::vodi
