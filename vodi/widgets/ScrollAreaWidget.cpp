/*
 * Decides which scroll bars a region needs, builds the boxes, bars and container in that order,
 * and unwinds them once the caller has added the content. The decisions rest on the content size
 * measured a frame earlier, because the bars are laid out before this frame's children exist. One
 * ScrollInfo, the caller's or a stored one, is shared by the bars and the container, so a drag on
 * a bar changes the offset before the container reads it. Init and deinit must be paired, with the
 * content between them.
 */
#include "vodi/widgets/ScrollAreaWidget.hpp"

#include <algorithm>

#include "vodi/core/DataStore.hpp"

namespace ridaz::vodi {

namespace defaults {
Options scroll_area = [] {
    Options o = optionsNamed("ScrollAreaWidget");
    o.corners = Corners{Corner{CornerKind::square, 0, 0}, Corner{CornerKind::square, 0, 0}, kThemeCorner, kThemeCorner};
    o.style = StyleKind::window;
    o.role = AccessibilityRole::scroll_view;
    o.background = true;
    return o;
}();
Options scroll_area_vbox = [] {
    Options o = optionsNamed("ScrollAreaWidget vbox");
    o.expand = Expand::both;
    return o;
}();
}  // namespace defaults

namespace {

constexpr std::string_view kScrollInfoKey = "_scroll_info";
constexpr std::string_view kContainerKey = "_container_id";

// A bar is needed once the content passes the view by more than this.
constexpr float kNeededBy = 0.001f;
// A floating bar's gravity: strictly inside 0..1, so the box lays it over the
// whole content instead of packing it beside.
constexpr float kFloatingGravity = 0.999f;

// What the inner box, bars and container take from the area: its look.
Options inherited(const Options& o) {
    Options look = optionsLook(o);
    look.rotation = o.rotation;
    return look;
}

struct BarChoice {
    bool shown = false;
    bool floating = false;
};

// Whether the bar shows, taking its thickness from `room` when it takes room.
BarChoice chooseBar(ScrollBarShow show, bool needed, float& room, float thickness) {
    BarChoice c;
    switch (show) {
        case ScrollBarShow::never: return c;
        case ScrollBarShow::always: c.shown = true; break;
        case ScrollBarShow::when_needed: c.shown = needed; break;
        case ScrollBarShow::floating_when_needed:
            c.shown = needed;
            c.floating = true;
            break;
    }
    // A shown bar that does not float shrinks the view for the tests that follow, which is why the
    // order of the calls in scrollAreaInit matters. A view thinner than the bar ends at 0.
    if (c.shown && !c.floating) room = std::max(room - thickness, 0.0f);
    return c;
}

// Runs one bar's whole frame. A floating thumb is handed back instead of painted, since content
// drawn later would cover it. ThumbPaint holds its own rectangle and colour, so it can be filled
// after the bar has ended.
std::optional<ThumbPaint> bar(ScrollBarWidget& b, CallSite src, ScrollInfo& si, std::optional<WidgetId> focus,
                              bool vertical, BarChoice choice, Options options) {
    options.expand = vertical ? Expand::vertical : Expand::horizontal;
    const float gravity = choice.floating ? kFloatingGravity : 1.0f;
    (vertical ? options.gravity_x : options.gravity_y) = gravity;
    scrollBarForFrame(b, src, ScrollBarInitOptions{&si, focus, vertical}, options);
    ThumbPaint paint = scrollBarThumbPaint(b);
    std::optional<ThumbPaint> deferred;
    if (choice.floating)
        deferred = paint;
    else
        scrollBarFillThumb(paint);
    scrollBarDeinit(b);
    return deferred;
}

}  // namespace

ScrollAreaWidget& newScrollArea(CallSite src, const ScrollAreaInitOptions& init, const Options& options) {
    ScrollAreaWidget& a = widgetArenaCreate<ScrollAreaWidget>();
    scrollAreaInit(a, src, init, options);
    // Set only now, because scrollAreaInit starts by resetting the record.
    a.arena_owned = true;
    return a;
}

void scrollAreaInit(ScrollAreaWidget& a, CallSite src, const ScrollAreaInitOptions& init, const Options& options) {
    widgetRecordReset(a);
    const Options merged = optionsMergeOver(defaults::scroll_area, options);
    boxInit(a.hbox, src, BoxInitOptions{std::nullopt, Direction::horizontal, false}, merged);
    const WidgetId id = a.hbox.wd.id;

    // With a caller's ScrollInfo the mode options in init are ignored, and only the modes already
    // stored in it count.
    if (init.scroll_info) {
        a.si = init.scroll_info;
        scrollModeCheck(a.si->vertical_mode);
        scrollModeCheck(a.si->horizontal_mode);
    } else {
        if (init.vertical_mode) scrollModeCheck(*init.vertical_mode);
        if (init.horizontal_mode) scrollModeCheck(*init.horizontal_mode);
        a.si = dataGetPtrDefault<ScrollInfo>(id, kScrollInfoKey, ScrollInfo{});
        a.si->vertical_mode = init.vertical_mode.value_or(ScrollMode::from_children);
        a.si->horizontal_mode = init.horizontal_mode.value_or(ScrollMode::off);
    }
    ScrollInfo& si = *a.si;
    widgetPaintBorderAndFill(a.hbox.wd);

    // The container is created after the bars, so its id comes from what scrollAreaDeinit stored
    // last frame. On the first frame there is none, and the bars then leave focus events
    // unhandled.
    std::optional<WidgetId> focus = init.focus_target;
    if (!focus) focus = dataGet<WidgetId>(id, kContainerKey);

    // The visible size as last frame's container saw it, before the bars take their room.
    const Rect content = contentRect(a.hbox.wd);
    // The container stored this inset under the area's id when it started last frame; without one
    // it counts as zero. scrollContainerInit later writes the measured size over this estimate,
    // but the vertical bar is laid out from it.
    const Point inset = dataGet<Point>(id, kScrollInsetKey).value_or(Point{});
    si.view_rect.w = std::max(content.w - inset.x, 0.0f);
    si.view_rect.h = std::max(content.h - inset.y, 0.0f);

    // The bars' room is the bar kind's own outer size, whatever options a bar gets.
    const Size thickness = optionsOuterMinSize(defaults::scroll_bar);
    const bool v_scrolls = si.vertical_mode != ScrollMode::off;
    const bool h_scrolls = si.horizontal_mode != ScrollMode::off;
    auto v_needed = [&] { return si.content_size.h > si.view_rect.h + kNeededBy; };
    BarChoice v;
    // The vertical bar is chosen first, so the width test below already sees the width it takes.
    // Take a view of 100 by 100, bars 10 thick and content 120 wide and 95 high: 95 fits at first,
    // the horizontal bar then cuts the height to 90, so the second test shows the vertical bar too
    // and the width drops to 90.
    if (v_scrolls) v = chooseBar(init.vertical_bar, v_needed(), si.view_rect.w, thickness.w);
    BarChoice h;
    if (h_scrolls)
        h = chooseBar(init.horizontal_bar, si.content_size.w > si.view_rect.w + kNeededBy, si.view_rect.h,
                      thickness.h);
    // The horizontal bar's room may make the vertical one needed after all.
    if (v_scrolls && !v.shown && h.shown && init.vertical_bar != ScrollBarShow::always)
        v = chooseBar(init.vertical_bar, v_needed(), si.view_rect.w, thickness.w);

    const Options look = inherited(merged);
    // The bar joins the row before the column, which expands both ways, so it has its edge before
    // the column takes the rest. The horizontal bar and the container follow the same order inside
    // the column.
    if (v.shown) {
        a.vbar.emplace();
        a.vthumb = bar(*a.vbar, std::source_location::current(), si, focus, true, v, look);
    }
    Options vbox = optionsMergeOver(defaults::scroll_area_vbox, look);
    boxInit(a.vbox, std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical, false}, vbox);
    widgetPaintBorderAndFill(a.vbox.wd);
    if (h.shown) {
        a.hbar.emplace();
        a.hthumb = bar(*a.hbar, std::source_location::current(), si, focus, false, h, look);
    }
    if (init.with_container) {
        Options co = look;
        co.expand = Expand::both;
        if (!init.container_background) co.background = false;
        ScrollContainerInitOptions ci;
        ci.inset_owner = id;
        ci.scrolled_by = init.scrolled_by;
        ci.layout_offset = init.layout_offset;
        ci.keep_first_visible = init.keep_first_visible;
        ci.handle_events_after = init.handle_events_after;
        scrollContainerInit(a.container, std::source_location::current(), si, ci, co);
        a.has_container = true;
        // Events go first: a finger press has to clear the fling velocity and mark the finger as
        // down before the velocity step would move the offset.
        scrollContainerProcessEvents(a.container);
        scrollContainerProcessVelocity(a.container);
    }
}

void scrollAreaDeinit(ScrollAreaWidget& a) {
    const WidgetId id = a.hbox.wd.id;
    if (a.has_container) {
        dataSet<WidgetId>(id, kContainerKey, a.container.wd.id);
        // Ending the container restores the clip, so floating thumbs are not cut to its content
        // area, and writes the new content size into the ScrollInfo before the copy below is kept.
        scrollContainerDeinit(a.container);
    }
    if (a.hthumb) scrollBarFillThumb(*a.hthumb);
    boxDeinit(a.vbox);
    if (a.vthumb) scrollBarFillThumb(*a.vthumb);
    const ScrollInfo kept = *a.si;  // a.si may point at the stored value itself
    dataSet<ScrollInfo>(id, kScrollInfoKey, kept);
    // Read while the record is still held. The release comes last because the boxes and bars live
    // inside the record.
    const bool release = a.arena_owned;
    boxDeinit(a.hbox);
    if (release) widgetArenaRelease(a);
}

}  // namespace ridaz::vodi
