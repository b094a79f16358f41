// The ready-made scrolled region: a bordered horizontal box holding an
// optional vertical scroll bar on the right and an inner column with the
// scroll container above an optional horizontal scroll bar.
//
// Every frame it decides which bars show, from the content size the
// container measured the frame before; it keeps the scroll state in the data
// store when the caller does not own one, and draws floating thumbs over the
// content. Usual use: newScrollArea, the content, scrollAreaDeinit.
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ScrollBarWidget.hpp"
#include "vodi/widgets/ScrollContainerWidget.hpp"

namespace ridaz::vodi {

// When a bar shows: `when_needed` and `floating_when_needed` once the content
// exceeds the view by more than 0.001 units (the floating bar lies over the
// content instead of taking room); `always` whenever the axis scrolls.
enum class ScrollBarShow : std::uint8_t { never = 0, when_needed = 1, floating_when_needed = 2, always = 3 };

struct ScrollAreaInitOptions {
    ScrollInfo* scroll_info = nullptr;     // none: the area keeps its own, its modes set from below every frame
    std::optional<WidgetId> focus_target;  // none: the area's container
    Point* scrolled_by = nullptr;
    std::optional<Point> layout_offset;
    std::optional<ScrollMode> vertical_mode;  // none: from_children
    ScrollBarShow vertical_bar = ScrollBarShow::when_needed;
    std::optional<ScrollMode> horizontal_mode;  // none: off
    ScrollBarShow horizontal_bar = ScrollBarShow::when_needed;
    bool keep_first_visible = false;
    bool handle_events_after = true;
    bool with_container = true;  // false: boxes and bars only, the caller brings its own container
    // false: the container paints no fill of its own, so that what lies
    // behind the area (a text entry's rounded box) shows at its corners.
    bool container_background = true;
};

struct ScrollAreaWidget {
    // Made by newScrollArea: its end releases it. First, so that no box's end
    // mistakes the record (or a caller's record holding it) for its own.
    bool arena_owned = false;
    BoxWidget hbox;  // the outer box; its WidgetData is the area's
    std::optional<ScrollBarWidget> vbar;
    BoxWidget vbox;
    std::optional<ScrollBarWidget> hbar;
    ScrollInfo* si = nullptr;
    bool has_container = false;
    ScrollContainerWidget container;
    std::optional<ThumbPaint> vthumb;  // floating thumbs, drawn after the content
    std::optional<ThumbPaint> hthumb;
    Pinned pinned;
};

namespace defaults {
// Top corners square, bottom ones the theme's; window style; role
// scroll_view; background.
extern Options scroll_area;
// The inner column: expand both.
extern Options scroll_area_vbox;
}  // namespace defaults

// Creates the area in the widget arena; when it returns the container (if
// any) is the current parent. "OOM" when the arena cannot hold it.
ScrollAreaWidget& newScrollArea(CallSite src, const ScrollAreaInitOptions& init = {}, const Options& options = {});

// The same on a record the caller holds (text entry, tabs, menus, grid).
void scrollAreaInit(ScrollAreaWidget& area, CallSite src, const ScrollAreaInitOptions& init,
                    const Options& options = {});

// After the content: ends the container, draws floating thumbs, keeps the
// scroll state and releases the record.
void scrollAreaDeinit(ScrollAreaWidget& area);

}  // namespace ridaz::vodi
