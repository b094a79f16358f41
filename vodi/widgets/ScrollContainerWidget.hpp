// The clipped, scrolled area in which a scroll area's children live: it
// stacks its children top to bottom inside content that may be larger than
// what shows, and shows the part the scroll offset selects.
//
// The shared scroll state, `ScrollInfo`, is kept by whoever owns the area
// (the scroll area keeps its own in the data store); the container, the scroll
// bars, text layouts, menus and the grid read and write it.
//
// A container's frame: scrollContainerInit (it becomes the parent and the top
// of the scroll-container stack), scrollContainerProcessEvents and
// scrollContainerProcessVelocity (finger tracking, a tap that stops a fling,
// the fling and the spring-back of over-scroll), the children, then
// scrollContainerDeinit (keys, wheel, focus clicks and finger drags the
// children left, the content size measured from the children, the stack popped).
//
// Sections: scroll state, the container record, its life, requests from
// inside (scroll into view, drag auto-scroll).
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

// ---- Scroll state --------------------------------------------------------------

// Per axis: `off` does not scroll (the content is as large as the view),
// `from_children` measures the content from the children every frame,
// `set_by_caller` leaves the content size to the caller.
enum class ScrollMode : std::uint8_t { off = 0, from_children = 1, set_by_caller = 2 };

// One scrolled area's state, natural units.
struct ScrollInfo {
    Size content_size;
    Rect view_rect;        // x, y: the offset (content point at the view's top-left); w, h: the visible size
    Point fling_velocity;  // units per fiftieth of a second
    ScrollMode vertical_mode = ScrollMode::from_children;
    ScrollMode horizontal_mode = ScrollMode::off;
};

// A mode outside the three values is a programming fault: stops the process.
void scrollModeCheck(ScrollMode mode);

// One axis of a ScrollInfo, so that the rules written once serve both.
struct ScrollAxis {
    float* offset;
    float* visible;
    float* content;
    float* velocity;
    ScrollMode mode;
};
ScrollAxis scrollAxis(ScrollInfo& si, bool vertical);

// How far the offset may go on an axis: max(content - visible, 0).
float scrollMax(const ScrollInfo& si, bool vertical);

// ---- The container ---------------------------------------------------------------

struct ScrollContainerInitOptions {
    std::optional<WidgetId> inset_owner;  // keeps the content inset under its id (the scroll area)
    Point* scrolled_by = nullptr;         // zeroed at init; every change of the offset this frame is added
    std::optional<Point> layout_offset;   // place the children as if the offset were this
    std::optional<RectPhysical> event_rect;  // events match here instead of the border box
    bool keep_first_visible = false;      // the first visible child keeps its place when content above it changes
    bool handle_events_after = true;
};

// The child that was first visible, and where it and the view were.
struct FirstVisible {
    WidgetId id = 0;   // 0: none
    Point offset;      // view origin minus the child's origin
    Point view_origin;
};

struct ScrollContainerWidget {
    WidgetData wd;
    ScrollInfo* si = nullptr;
    ScrollContainerInitOptions init_opts;
    std::optional<WidgetId> focused_at_init;  // the frame's last focused widget when the container began
    ScrollContainerWidget* prev = nullptr;    // the enclosing container being built, if any
    WidgetId subwindow = 0;
    FirstVisible first_visible;
    Point layout_offset;  // in effect: layout_offset, else the offset
    ScaledRect content;   // the content box on screen
    RectPhysical saved_clip;
    float widest_child = 0;
    float stacked = 0;  // the children's minimum heights so far: where the next child starts
    bool seen_expanded = false;
    bool restore_pending = false;
    bool drag_scrolled = false;  // processScrollDrag was called this frame
    bool finger_down = false;
    Pinned pinned;
};

// Where the container keeps its content inset (its content box's corner in
// its parent's child coordinates) under the `inset_owner`'s id.
inline constexpr std::string_view kScrollInsetKey = "_scroll_inset";

namespace defaults {
// Minimum content 5 by 5, window style, background.
extern Options scroll_container;
}  // namespace defaults

// Builds the container on `si` and makes it the current parent and the top
// of the container stack.
void scrollContainerInit(ScrollContainerWidget& sc, CallSite src, ScrollInfo& si,
                         const ScrollContainerInitOptions& init, const Options& options = {});

// The event pass before the children: fingers down and up, a tap on a fling.
void scrollContainerProcessEvents(ScrollContainerWidget& sc);
// One event of that pass; a text entry routes its own events here too.
void scrollContainerProcessEvent(ScrollContainerWidget& sc, Event& e);
// The fling and the spring-back of over-scroll for this frame.
void scrollContainerProcessVelocity(ScrollContainerWidget& sc);

Rect scrollContainerRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
ScaledRect scrollContainerScaledRectFor(void* self, Rect rect);
void scrollContainerMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kScrollContainerOps{defaultWidgetData, scrollContainerRectFor, scrollContainerScaledRectFor,
                                               scrollContainerMinSizeFromChild};

// The event pass after the children, the measured content size, the minimum
// size, and the parent and container stack handed back.
void scrollContainerDeinit(ScrollContainerWidget& sc);

// ---- Requests from inside ------------------------------------------------------------

// The innermost container being built; null outside any.
ScrollContainerWidget* currentScrollContainer();
// Floating widgets hide the containers behind them from their content.
void currentScrollContainerSet(ScrollContainerWidget* sc);

// Scrolls the innermost container so that `rect` (screen pixels) shows;
// without `over_scroll` the offset stays within the content.
void scrollIntoView(RectPhysical rect, bool over_scroll);

// While something is dragged near or past the innermost container's edge,
// scrolls toward it: 200 units a second on the first call of a frame, 5
// units on every later call in the same frame.
struct ScrollDragOptions {
    Point point;        // the pointer, screen pixels
    RectPhysical rect;  // the dragged thing on screen
};
void processScrollDrag(const ScrollDragOptions& options);

}  // namespace ridaz::vodi
