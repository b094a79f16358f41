/*
 * Stacks children in a column, shows them through a clipped view and moves that view by keys,
 * wheel, touch, flings and requests from inside. Init makes the container the current parent,
 * after which children ask for a rectangle, have it mapped to the screen and report their size,
 * which moves the place of the next one. Events and velocity processed before the children can
 * still shift this frame's layout, while events handled in deinit show in the next. The ScrollInfo
 * carries the offset, content size and fling velocity across frames, and the data store keeps the
 * first visible child and the finger state. Nested containers must end in reverse order.
 */
#include "vodi/widgets/ScrollContainerWidget.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/ToolkitLog.hpp"

namespace ridaz::vodi {

namespace defaults {
Options scroll_container = [] {
    Options o = optionsNamed("ScrollContainer");
    o.min_size_content = Size{5, 5};
    o.style = StyleKind::window;
    o.background = true;
    return o;
}();
}  // namespace defaults

namespace {

static_assert(kWidgetDataFirst<ScrollContainerWidget>);

// Both are kept in the data store under the container's id, because init resets the record.
constexpr std::string_view kFirstVisibleKey = "_first_visible";
constexpr std::string_view kFingerDownKey = "_finger_down";

// A fling loses speed by this factor each second while it is fast (at or
// above kFlingFast units per fiftieth of a second); slower, it dies faster.
constexpr float kFlingKeep = 0.7f;
constexpr float kFlingFast = 50;
constexpr float kFlingStop = 1;         // at or below this the fling ends
constexpr float kFramesPerSecond = 50;  // velocity is per fiftieth of a second
constexpr float kOverScroll = 20;       // the most the offset passes an end
constexpr float kSpringBack = 250;      // units per second back to the end
constexpr float kKeyStep = 10;
constexpr float kDragScrollSpeed = 200;  // units per second, first call of a frame
constexpr float kDragScrollStep = 5;     // each later call in the same frame
// While a first-visible restore is pending, children are put this far away.
constexpr float kFarAway = 10000;

// The innermost container being built: the toolkit-wide stack of containers
// is linked through each record's `prev`.
ScrollContainerWidget* current_scroll_container = nullptr;

// The children are placed by this copy, not by the live offset, so an offset changed while they
// are being built does not tear the column apart. It has to be called again after a step before
// the children moves the offset.
void refreshLayoutOffset(ScrollContainerWidget& sc) {
    sc.layout_offset = sc.init_opts.layout_offset.value_or(Point{sc.si->view_rect.x, sc.si->view_rect.y});
}

RectPhysical eventRect(const ScrollContainerWidget& sc) {
    return sc.init_opts.event_rect.value_or(borderScaledRect(sc.wd).r);
}

// Adds what the offset moved since `before` to the caller's tally.
void addScrolledBy(ScrollContainerWidget& sc, Point before) {
    // Init sets the tally to zero, and callers take `before` ahead of their change, so several
    // moves within one frame add up.
    if (!sc.init_opts.scrolled_by) return;
    sc.init_opts.scrolled_by->x += sc.si->view_rect.x - before.x;
    sc.init_opts.scrolled_by->y += sc.si->view_rect.y - before.y;
}

Point offsetOf(const ScrollContainerWidget& sc) { return Point{sc.si->view_rect.x, sc.si->view_rect.y}; }

void logChildAfterExpanded(Window& win, const ScrollContainerWidget& sc, WidgetId child) {
    auto here = std::source_location::current();
    std::string_view file = here.file_name();
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the name stays whole.
    file.remove_prefix(file.rfind('/') + 1);
    logVodi(LogLevel::error, std::string(file) + ":" + std::to_string(here.line()) + " rectFor() got child " +
                                 hexId(child) + " after expanded child");
    // Outlines the container and its ancestors up to the root, which is recognised by being its
    // own parent.
    for (const WidgetData* r = &sc.wd;; r = &r->parent.data()) {
        debugHighlightRect(win, outerScaledRect(*r));
        if (r->parent.data().id == r->id) break;
    }
}

// ---- Keys, wheel and fingers after the children ----------------------------------------

// Page up (-1) or down (+1) by the visible part of the content, over-scroll
// counted into the total.
void pageBy(ScrollContainerWidget& sc, float dir) {
    // Works in fractions of the scroll room. With a view of 100 and content of 500, a page is
    // 0.25, so page down from offset 100 goes from 0.25 to 0.5 and lands on 200. An infinite page,
    // used when there is no view or no room, clamps to an end. With vertical scrolling off, init
    // has made content and view equal, so the result is 0.
    ScrollInfo& si = *sc.si;
    float view = si.view_rect.h;
    float mx = scrollMax(si, true);
    float y = si.view_rect.y;
    float total = std::max(view, si.content_size.h);
    if (y < 0) total -= y;
    if (y > mx) total += y - mx;
    float room = total - view;
    float page = view == 0 || room <= 0 ? INFINITY : view / room;
    float frac = room <= 0 ? 0 : std::clamp(y / room, 0.0f, 1.0f);
    si.view_rect.y = mx * std::clamp(frac + dir * page, 0.0f, 1.0f);
}

// A key step of the arrows: the offset moves and stays within the content.
void stepBy(ScrollContainerWidget& sc, bool vertical, float d) {
    ScrollAxis a = scrollAxis(*sc.si, vertical);
    if (a.mode == ScrollMode::off) return;
    *a.offset = std::clamp(*a.offset + d, 0.0f, scrollMax(*sc.si, vertical));
}

// The six scroll keys are consumed even when the offset is already at its end or the axis is off.
// Other keys return false and stay unhandled.
bool handleKey(Window& win, ScrollContainerWidget& sc, Event& e, const KeyEvent& k) {
    Point before = offsetOf(sc);
    switch (k.code) {
        case Key::up: stepBy(sc, true, -kKeyStep); break;
        case Key::down: stepBy(sc, true, kKeyStep); break;
        case Key::left: stepBy(sc, false, -kKeyStep); break;
        case Key::right: stepBy(sc, false, kKeyStep); break;
        case Key::page_up: pageBy(sc, -1); break;
        case Key::page_down: pageBy(sc, 1); break;
        default: return false;
    }
    eventMarkHandled(e);
    refreshFrame(win);
    addScrolledBy(sc, before);
    return true;
}

// A wheel scrolls only when the content can move that way, so that a wheel at
// an end reaches the enclosing scroll area.
void handleWheel(Window& win, ScrollContainerWidget& sc, Event& e, bool vertical, float amount) {
    ScrollAxis a = scrollAxis(*sc.si, vertical);
    float mx = scrollMax(*sc.si, vertical);
    // The event must stay unhandled on this path, or the enclosing area would not get it. At
    // offset 0 a positive amount leaves here, while at offset 30 an amount of 50 is consumed and
    // stops at 0.
    if (!(mx > 0) || (amount > 0 && *a.offset <= 0) || (amount < 0 && *a.offset >= mx)) return;
    Point before = offsetOf(sc);
    eventMarkHandled(e);
    *a.offset = std::clamp(*a.offset - amount, 0.0f, mx);
    addScrolledBy(sc, before);
    refreshFrame(win);
}

// A finger drag moves the innermost container that can still move in the
// drag's main direction; one at its edge hands the drag to the container
// around it in the same subwindow, and the outermost one always moves (into
// over-scroll if need be). The last delta becomes the fling velocity.
void processMotionScroll(Window& win, ScrollContainerWidget& sc, Point delta) {
    for (ScrollContainerWidget* c = &sc; c;) {
        // Motion comes in physical pixels and offsets are in content units. At scale 2 a drag of
        // 12 down lowers the offset by 6 and leaves a velocity of -6.
        float s = c->content.s > 0 ? c->content.s : 1;
        // Handing on needs an enclosing container in the same subwindow, so the step to `prev`
        // below is not taken with a null pointer.
        bool chained = c->prev && c->prev->subwindow == c->subwindow;
        bool hand_on = false;
        Point before = offsetOf(*c);
        auto axisStep = [&](bool vertical, float d, float across) {
            ScrollAxis a = scrollAxis(*c->si, vertical);
            float mx = scrollMax(*c->si, vertical);
            bool scrolls = a.mode != ScrollMode::off;
            // A finger moving down or right uncovers earlier content, which needs an offset above
            // 0. The other way needs room before the maximum.
            bool can_move = scrolls && ((d > 0 && *a.offset > 0) || (d < 0 && *a.offset < mx));
            // The offset is not clamped here. A step past an end stays as over-scroll until
            // scrollContainerProcessVelocity limits it and springs it back.
            if (scrolls && (!chained || can_move)) {
                *a.offset -= d / s;
                *a.velocity = -d / s;
                refreshFrame(win);
            } else if (chained && std::fabs(d) > std::fabs(across)) {
                // An axis that does not scroll is at its edge for good.
                hand_on = true;
            }
        };
        axisStep(true, delta.y, delta.x);
        axisStep(false, delta.x, delta.y);
        addScrolledBy(*c, before);
        if (!hand_on) return;
        c = c->prev;
    }
}

// Runs from deinit so that the children have first claim on the events. The offset it changes
// places the children in the next frame, as those of this frame are already laid out.
void processEventsAfter(Window& win, ScrollContainerWidget& sc) {
    EventTargetOptions target{sc.wd.id, std::nullopt, std::nullopt, eventRect(sc), false};
    // Keys a focused descendant left unhandled reach the container.
    if (win.focused_widget_seen != sc.focused_at_init) target.also_id = win.focused_widget_seen;
    for (std::size_t i = 0; i < win.events.size(); ++i) {
        Event& e = win.events[i];
        MouseEvent* m = e.mouse();
        // Tested before the target check, so the finger's capture ends even when the release was
        // already handled or falls outside the container.
        if (m && m->action == MouseAction::release && buttonIsTouch(m->button) && captured(win, sc.wd.id)) {
            mouseCaptureSet(win, nullptr, e.num);
            dragStop();
            if (!e.handled) eventMarkHandled(e);
            continue;
        }
        if (!eventTargetsWidget(win, e, target)) continue;
        if (const KeyEvent* k = e.key()) {
            if (k->action != KeyAction::up) handleKey(win, sc, e, *k);
            continue;
        }
        if (!m) continue;
        switch (m->action) {
            case MouseAction::wheel_x: handleWheel(win, sc, e, false, m->wheel); break;
            case MouseAction::wheel_y: handleWheel(win, sc, e, true, m->wheel); break;
            case MouseAction::focus:
                eventMarkHandled(e);
                setFocusedWidget(win, sc.wd.id, std::nullopt, e.num);
                break;
            case MouseAction::press:
                // Mouse presses are left unhandled. Only a finger on free content captures the
                // container.
                if (!buttonIsTouch(m->button)) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, &sc.wd, e.num);
                break;
            case MouseAction::release:
                if (!captured(win, sc.wd.id)) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
                break;
            case MouseAction::motion:
                if (!buttonIsTouch(m->button)) break;
                eventMarkHandled(e);
                // A motion takes the capture as well, so a finger drag whose press went to a child
                // can still become a scroll.
                mouseCaptureSet(win, &sc.wd, e.num);
                processMotionScroll(win, sc, m->motion);
                break;
            case MouseAction::position: break;
        }
    }
}

}  // namespace

// ---- Scroll state -------------------------------------------------------------------------

void scrollModeCheck(ScrollMode mode) {
    // Compares the raw number, since an enum variable can hold a value without an enumerator. The
    // test relies on set_by_caller being the highest mode.
    if (static_cast<std::uint8_t>(mode) > static_cast<std::uint8_t>(ScrollMode::set_by_caller))
        fatal("ScrollMode " + std::to_string(static_cast<int>(mode)) + " is not a scroll mode");
}

// Lets one piece of code serve both axes. The pointers lead into `si`, so writes through them
// change the shared state, and they are valid only as long as it is.
ScrollAxis scrollAxis(ScrollInfo& si, bool vertical) {
    if (vertical)
        return ScrollAxis{&si.view_rect.y, &si.view_rect.h, &si.content_size.h, &si.fling_velocity.y, si.vertical_mode};
    return ScrollAxis{&si.view_rect.x, &si.view_rect.w, &si.content_size.w, &si.fling_velocity.x, si.horizontal_mode};
}

// Content of 300 in a view of 100 may scroll by 200. Content smaller than the view gives 0, never
// a negative limit.
float scrollMax(const ScrollInfo& si, bool vertical) {
    return vertical ? std::max(si.content_size.h - si.view_rect.h, 0.0f)
                    : std::max(si.content_size.w - si.view_rect.w, 0.0f);
}

// ---- Life of the container -------------------------------------------------------------------

void scrollContainerInit(ScrollContainerWidget& sc, CallSite src, ScrollInfo& si,
                         const ScrollContainerInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    scrollModeCheck(si.vertical_mode);
    scrollModeCheck(si.horizontal_mode);
    widgetRecordReset(sc);
    sc.wd = widgetDataInit(src, false, optionsMergeOver(defaults::scroll_container, options));
    sc.si = &si;
    sc.init_opts = init;
    sc.focused_at_init = win.focused_widget_seen;
    sc.subwindow = win.current_subwindow;
    if (init.scrolled_by) *init.scrolled_by = Point{};
    sc.finger_down = dataGet<std::uint8_t>(sc.wd.id, kFingerDownKey).value_or(0) != 0;

    Rect content = contentRect(sc.wd);
    // Only the size is set. The x and y of view_rect are the scroll offset and carry over from the
    // last frame.
    si.view_rect.w = content.w;
    si.view_rect.h = content.h;
    widgetDataRegister(sc.wd);
    widgetProbe(win, sc.wd);
    // The scroll area reads this back next frame to estimate the view before its container exists.
    if (init.inset_owner) dataSet<Point>(*init.inset_owner, kScrollInsetKey, Point{content.x, content.y});
    // An axis that does not scroll gets content equal to its view, which makes scrollMax 0 and
    // disables wheel and paging without a test of the mode.
    if (si.horizontal_mode == ScrollMode::off) si.content_size.w = si.view_rect.w;
    if (si.vertical_mode == ScrollMode::off) si.content_size.h = si.view_rect.h;
    widgetPaintBorderAndFill(sc.wd);

    sc.content = contentScaledRect(sc.wd);
    sc.saved_clip = win.clip_rect;
    // Intersecting keeps a nested container inside the clip of the outer one. Deinit puts the
    // saved clip back.
    win.clip_rect = rectIntersect(win.clip_rect, sc.content.r);
    refreshLayoutOffset(sc);

    sc.restore_pending = init.keep_first_visible;
    if (sc.restore_pending) {
        std::optional<FirstVisible> fv = dataGet<FirstVisible>(sc.wd.id, kFirstVisibleKey);
        // A restore is pending only when there is a child to wait for. Otherwise no rectFor call
        // could end it, and the children would all be placed far away.
        if (fv && fv->id != 0)
            sc.first_visible = *fv;
        else
            sc.restore_pending = false;
    }

    sc.prev = current_scroll_container;
    current_scroll_container = &sc;
    win.current_parent = widgetOf(sc, kScrollContainerOps);
}

// Goes before the children and before scrollContainerProcessVelocity, which depends on the finger
// state and velocity set here.
void scrollContainerProcessEvents(ScrollContainerWidget& sc) {
    Window& win = currentWindow();
    EventTargetOptions target{sc.wd.id, std::nullopt, std::nullopt, eventRect(sc), false};
    for (Event& e : win.events) {
        if (const MouseEvent* m = e.mouse(); m && buttonIsTouch(m->button)) {
            // Tracked for touches anywhere in the window, ahead of the target test, so a finger
            // lifted outside the container does not stay marked as down.
            if (m->action == MouseAction::press) sc.finger_down = true;
            if (m->action == MouseAction::release) sc.finger_down = false;
        }
        if (eventTargetsWidget(win, e, target)) scrollContainerProcessEvent(sc, e);
    }
    refreshLayoutOffset(sc);
}

void scrollContainerProcessEvent(ScrollContainerWidget& sc, Event& e) {
    const MouseEvent* m = e.mouse();
    if (!m || m->action != MouseAction::press || !buttonIsTouch(m->button)) return;
    Point& v = sc.si->fling_velocity;
    // Without a fling the press goes on to the children as an ordinary touch.
    if (v.x == 0 && v.y == 0) return;
    // A tap stops a fling and does not reach the children.
    eventMarkHandled(e);
    v = Point{};
}

// Moves the offset by the fling, then pulls back any over-scroll. Both steps scale with the time
// since the last frame, and each asks for another frame while it still moves.
void scrollContainerProcessVelocity(ScrollContainerWidget& sc) {
    Window& win = currentWindow();
    ScrollInfo& si = *sc.si;
    const float dt = win.secs_since_last;
    Point before = offsetOf(sc);
    for (bool vertical : {false, true}) {
        ScrollAxis a = scrollAxis(si, vertical);
        float& v = *a.velocity;
        // With a finger down the drag itself moves the offset, so the last drag velocity is
        // neither damped nor applied until the finger lifts.
        if (!sc.finger_down) {
            // At 50 or more the kept share per second is 0.7, at 25 about 0.35. The added 0.0001
            // keeps the logarithm finite when the velocity is 0.
            float keep = std::min(std::fabs(v) / kFlingFast, 1.0f) * (kFlingKeep - 0.0001f) + 0.0001f;
            // Raises the kept share to the power of the elapsed seconds, so the decay does not
            // depend on the frame rate. A velocity of 100 over 0.02 s becomes about 99.3 and moves
            // the offset by the same amount.
            v *= std::exp(dt * std::log(keep));
            if (std::fabs(v) > kFlingStop) {
                *a.offset += v * kFramesPerSecond * dt;
                refreshFrame(win);
            } else {
                v = 0;
            }
        }
    }
    // Runs with the finger down too, so a drag is also held to 20 past an end. At 0.02 s the
    // spring returns 5 units: -30 becomes -25 and is limited to -20, while -3 stops at 0 and does
    // not overshoot. The far end mirrors this around the maximum.
    for (bool vertical : {false, true}) {
        ScrollAxis a = scrollAxis(si, vertical);
        float mx = scrollMax(si, vertical);
        float& off = *a.offset;
        if (off < 0) {
            *a.velocity = 0;
            off = std::min(std::max(off + kSpringBack * dt, -kOverScroll), 0.0f);
            if (off < 0) refreshFrame(win);
        } else if (off > mx) {
            *a.velocity = 0;
            off = std::max(mx, std::min(mx + kOverScroll, off - kSpringBack * dt));
            if (off > mx) refreshFrame(win);
        }
    }
    addScrolledBy(sc, before);
    refreshLayoutOffset(sc);
}

// Gives a child its place below those that have already reported their size. A child must
// therefore report through scrollContainerMinSizeFromChild before the next one asks, or both would
// start at the same height.
Rect scrollContainerRectFor(void* self, WidgetId child, Size min, Expand expand, Point gravity) {
    auto& sc = *static_cast<ScrollContainerWidget*>(self);
    const ScrollInfo& si = *sc.si;
    // A vertically expanding child takes the height that is left, so one that follows has no
    // proper room. It is logged and still gets a rectangle.
    if (sc.seen_expanded)
        logChildAfterExpanded(currentWindow(), sc, child);
    else if (expand == Expand::vertical || expand == Expand::both)
        sc.seen_expanded = true;

    const float y0 = sc.stacked;
    float avail_h = 0;
    switch (si.vertical_mode) {
        case ScrollMode::set_by_caller: avail_h = si.content_size.h - y0; break;
        // The rest of the view, but at least what the child needs: in a view of 100 with 80 used,
        // a child of 50 gets 50, not 20, and the column grows past the view. The other two modes
        // stay within the remaining height.
        case ScrollMode::from_children: avail_h = std::max(si.view_rect.h - y0, min.h); break;
        case ScrollMode::off: avail_h = si.view_rect.h - y0; break;
    }
    const float avail_w = std::max(si.content_size.w, si.view_rect.w);
    Rect r = layoutPlaceIn(Rect{0, y0, avail_w, std::max(avail_h, 0.0f)}, expand, min, gravity);

    if (sc.restore_pending && child == sc.first_visible.id) {
        const FirstVisible was = sc.first_visible;
        sc.restore_pending = false;
        sc.first_visible.id = 0;
        // Keeps the child at its old place on screen, plus whatever was scrolled since. If it was
        // at 300 with the offset at 320, the stored distance is 20. Should it now start at 350 and
        // the offset be 330, the new offset is 10 + 370 = 380.
        sc.layout_offset = Point{0, (sc.layout_offset.y - was.view_origin.y) + (y0 + was.offset.y)};
        // Written back so that the next frame starts from the corrected offset.
        sc.si->view_rect.x = sc.layout_offset.x;
        sc.si->view_rect.y = sc.layout_offset.y;
    }
    // The first child whose lower edge lies below the top of the view is remembered, and id 0
    // means none has been found yet. After a restore the id was cleared above, so the search
    // starts again with this very child.
    if (!sc.restore_pending && sc.first_visible.id == 0 && sc.layout_offset.y < r.y + r.h)
        sc.first_visible = FirstVisible{child, Point{sc.layout_offset.x - r.x, sc.layout_offset.y - r.y}, sc.layout_offset};
    return r;
}

// Takes off the offset, scales, and adds the content's place on screen. With content at 50, scale
// 2 and offset 30, a child at 40 lands at 70.
ScaledRect scrollContainerScaledRectFor(void* self, Rect r) {
    const auto& sc = *static_cast<const ScrollContainerWidget*>(self);
    const float s = sc.content.s;
    // Children before the one the view jumps to are placed far outside it.
    const float far = sc.restore_pending ? kFarAway : 0;
    const float x = r.x - sc.layout_offset.x + far;
    const float y = r.y - sc.layout_offset.y + far;
    return ScaledRect{RectPhysical{sc.content.r.x + x * s, sc.content.r.y + y * s, r.w * s, r.h * s}, s};
}

// Children are stacked, so heights add up while only the widest width counts.
void scrollContainerMinSizeFromChild(void* self, Size child) {
    auto& sc = *static_cast<ScrollContainerWidget*>(self);
    sc.stacked += child.h;
    sc.widest_child = std::max(sc.widest_child, child.w);
}

void scrollContainerDeinit(ScrollContainerWidget& sc) {
    Window& win = currentWindow();
    ScrollInfo& si = *sc.si;
    // Comes before anything else is drawn, so that later widgets are not cut to this container.
    win.clip_rect = sc.saved_clip;
    if (sc.init_opts.handle_events_after) processEventsAfter(win, sc);
    dataSet(sc.wd.id, kFirstVisibleKey, sc.first_visible);
    dataSet<std::uint8_t>(sc.wd.id, kFingerDownKey, sc.finger_down ? 1 : 0);

    // The content measured from the children; a change asks for a frame so
    // that the bars and the offset's limits catch up.
    const Size pads = optionsPads(sc.wd.options);
    // A set_by_caller axis keeps its minimum and content untouched. An axis that is off only
    // reports the children's size as its minimum, and from_children also stores it as the content
    // size. The comparison matters: asking for a frame without a change would keep the window
    // redrawing.
    auto measure = [&](ScrollMode mode, float& min_size, float pad, float children, float& content) {
        if (mode == ScrollMode::set_by_caller) return;
        min_size = pad + children;
        if (mode == ScrollMode::from_children && content != children) {
            content = children;
            refreshFrame(win);
        }
    };
    measure(si.horizontal_mode, sc.wd.min_size.w, pads.w, sc.widest_child, si.content_size.w);
    measure(si.vertical_mode, sc.wd.min_size.h, pads.h, sc.stacked, si.content_size.h);
    widgetReportMinSize(sc.wd);
    // The enclosing container is innermost again, so requests made after this point reach it.
    current_scroll_container = sc.prev;
    restoreParentWidget(win, sc.wd.id, sc.wd.parent);
}

// ---- Requests from inside -------------------------------------------------------------------

ScrollContainerWidget* currentScrollContainer() { return current_scroll_container; }

// Swaps the innermost container without relinking any `prev`. With null, scrollIntoView and
// processScrollDrag do nothing, and a container started then has no outer one to hand a drag to.
void currentScrollContainerSet(ScrollContainerWidget* sc) { current_scroll_container = sc; }

// Moves only the innermost container, by the least distance that shows the target, given in
// physical pixels. With over_scroll the offset may pass the ends; otherwise it is clamped.
void scrollIntoView(RectPhysical t, bool over_scroll) {
    ScrollContainerWidget* sc = current_scroll_container;
    if (!sc) return;
    Window& win = currentWindow();
    const RectPhysical R = sc->content.r;
    const float s = sc->content.s > 0 ? sc->content.s : 1;
    Point before = offsetOf(*sc);
    auto axis = [&](bool vertical, float r0, float rl, float t0, float tl) {
        ScrollAxis a = scrollAxis(*sc->si, vertical);
        if (a.mode == ScrollMode::off) return;
        const float mx = scrollMax(*sc->si, vertical);
        const float above = r0 - t0;
        const float below = (t0 + tl) - (r0 + rl);
        auto move = [&](float d) {
            float n = *a.offset + d;
            *a.offset = over_scroll ? n : std::clamp(n, 0.0f, mx);
            refreshFrame(win);
        };
        // Sticking out at one end while there is room at the other; a target
        // larger than the view on both sides stays where it is.
        if (std::min(above, -below) > 0) move(-std::min(above, -below) / s);
        // For a view of 0 to 100 and a target of 90 to 120, below is 20 and above is -90, so the
        // view moves by 20. A target of 80 to 300 moves it by only 80, because going further would
        // push the target's start out of view. At most one of the two conditions can hold.
        if (std::min(below, -above) > 0) move(std::min(below, -above) / s);
    };
    axis(true, R.y, R.h, t.y, t.h);
    axis(false, R.x, R.w, t.x, t.w);
    addScrolledBy(*sc, before);
}

// Scrolls while something is dragged against an edge of the view. At 0.02 s per frame the first
// call moves 4 units. The flag that marks later calls is cleared with the record when the
// container is next initialised.
void processScrollDrag(const ScrollDragOptions& o) {
    ScrollContainerWidget* sc = current_scroll_container;
    if (!sc) return;
    Window& win = currentWindow();
    const RectPhysical R = sc->content.r;
    const float step = sc->drag_scrolled ? kDragScrollStep : kDragScrollSpeed * win.secs_since_last;
    sc->drag_scrolled = true;
    Point before = offsetOf(*sc);
    auto axis = [&](bool vertical, float p, float r0, float rl, float d0, float dl) {
        ScrollAxis a = scrollAxis(*sc->si, vertical);
        const float mx = scrollMax(*sc->si, vertical);
        float dir = 0;
        // The pointer must be at the edge, the dragged rectangle must reach past it, and there
        // must be room left that way. Meeting only some of these leaves the axis still.
        if (p <= r0 && d0 < r0 && *a.offset > 0) dir = -1;
        else if (p >= r0 + rl && d0 + dl > r0 + rl && *a.offset < mx) dir = 1;
        if (dir == 0) return;
        *a.offset = std::clamp(*a.offset + dir * step, 0.0f, mx);
        refreshFrame(win);
        // The pointer may rest past the edge: a motion next frame keeps the drag scrolling.
        win.add_motion_event = true;
    };
    axis(true, o.point.y, R.y, R.h, o.rect.y, o.rect.h);
    axis(false, o.point.x, R.x, R.w, o.rect.x, o.rect.w);
    addScrolledBy(*sc, before);
}

}  // namespace ridaz::vodi
