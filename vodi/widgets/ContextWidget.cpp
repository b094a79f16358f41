#include "vodi/widgets/ContextWidget.hpp"

#include <cmath>

#include "vodi/core/Animation.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"

namespace ridaz::vodi {

namespace defaults {
Options context = optionsNamed("Context");
}  // namespace defaults
namespace {

constexpr std::string_view kActivePointKey = "active_point";
constexpr std::string_view kFocusBeforeKey = "focus_before";
constexpr std::string_view kHoldKey = "_hold";
constexpr std::int32_t kHoldTickMicros = 100'000;

static_assert(kWidgetDataFirst<ContextWidget>);
static_assert(std::is_trivially_copyable_v<HoldState>);

void closeHook(void* area, int) { contextClose(*static_cast<ContextWidget*>(area), false); }

bool leavesHoldPoint(const Window& win, const HoldState& h, Point p) {
    const float limit = 3 * win.natural_scale;
    return std::abs(p.x - h.point.x) > limit || std::abs(p.y - h.point.y) > limit;
}

// Starts, keeps or cancels the hold with the frame's events; true when a
// press started it in this frame.
bool trackTouchHold(ContextWidget& a) {
    Window& win = currentWindow();
    bool started = false;
    for (const Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (!m || e.handled) continue;
        if (m->action == MouseAction::press && buttonIsTouch(m->button) && rectContains(a.rect, m->point)) {
            a.hold = HoldState{0, m->point, e.num, true, m->button};
            started = true;
        } else if (a.hold.holding) {
            const bool lifted = m->action == MouseAction::release && buttonIsTouch(m->button);
            const bool moved = m->action == MouseAction::motion && buttonIsTouch(m->button) &&
                               leavesHoldPoint(win, a.hold, m->point);
            if (lifted || moved) a.hold.holding = false;
        }
    }
    return started;
}

}  // namespace

ContextWidget& context(CallSite src, const ContextInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    ContextWidget& a = widgetArenaCreate<ContextWidget>();
    const Widget parent = win.current_parent;
    const ScaledRect origin = parent.ops->scaledRectFor(parent.self, Rect{});
    const RectPhysical& r = init.rect;
    Options o = optionsMergeOver(defaults::context, options);
    o.rect = Rect{(r.x - origin.r.x) / origin.s, (r.y - origin.r.y) / origin.s, r.w / origin.s, r.h / origin.s};
    a.wd = widgetDataInit(src, false, o);
    a.rect = r;
    a.subwindow = win.current_subwindow;
    a.open = focusedWidgetIdInCurrentSubwindow() == a.wd.id;
    a.activePoint = dataGet<Point>(a.wd.id, kActivePointKey).value_or(Point{});
    a.hold = dataGet<HoldState>(a.wd.id, kHoldKey).value_or(HoldState{});

    win.current_parent = widgetOf(a, kDefaultWidgetOps);
    a.saved_hook = menuCloseHook;
    menuCloseHook = MenuCloseHook{&a, closeHook};
    widgetDataRegister(a.wd);
    widgetProbe(win, a.wd);
    widgetPaintBorderAndFill(a.wd);

    const bool hold_started = !a.open && trackTouchHold(a);

    const EventTargetOptions target{a.wd.id, std::nullopt, std::nullopt, borderScaledRect(a.wd).r, false};
    for (Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (!m || m->button != MouseButton::right || !eventTargetsWidget(win, e, target)) continue;
        if (m->action == MouseAction::focus) {
            // A right click does not move the focus elsewhere.
            eventMarkHandled(e);
        } else if (m->action == MouseAction::press) {
            eventMarkHandled(e);
            contextOpenMenuAt(a, m->point, e.num);
        }
    }

    if (a.hold.holding && !a.open) {
        // Frames keep coming while the finger rests.
        if (Status st = timerStart(win, a.wd.id, kHoldTickMicros); !st) logTimerFailed(st.error(), a.wd.id);
        // The time since the previous frame went by before the press when
        // the press came in this frame: after a pause it would open the menu
        // at once.
        if (!hold_started) a.hold.elapsed += win.secs_since_last;
        if (a.hold.elapsed >= static_cast<float>(win.touch_hold_ns) / 1e9f) {
            a.hold.holding = false;
            mouseCaptureSet(win, nullptr, a.hold.event_num);
            contextOpenMenuAt(a, a.hold.point, a.hold.event_num);
        }
    }
    return a;
}

void contextOpenMenuAt(ContextWidget& a, Point point, std::uint16_t num) {
    Window& win = currentWindow();
    if (!a.open) {
        const std::optional<WidgetId> before = focusedWidgetIdInCurrentSubwindow();
        if (before && *before != a.wd.id)
            dataSet(a.wd.id, kFocusBeforeKey, *before);
        else
            dataRemove(a.wd.id, kFocusBeforeKey);
    }
    // A right press moves no subwindow focus by itself: without this a menu
    // opened from here while another area's popup holds the focus would be
    // closed at once by that popup's chain rule.
    setFocusedSubwindow(win, std::nullopt, num);
    setFocusedWidget(win, a.wd.id, std::nullopt, num);
    a.open = true;
    a.activePoint = Point{point.x / win.natural_scale + 1, point.y / win.natural_scale};
    refresh(nullptr, std::source_location::current(), a.wd.id);
}

void contextClose(ContextWidget& a, bool restore_focus) {
    Window& win = currentWindow();
    a.open = false;
    a.hold = HoldState{};
    std::optional<WidgetId> back;
    if (restore_focus) back = dataGet<WidgetId>(a.wd.id, kFocusBeforeKey);
    setFocusedWidget(win, back, a.subwindow, std::nullopt);
}

void contextDeinit(ContextWidget& a) {
    Window& win = currentWindow();
    if (a.open) {
        dataSet(a.wd.id, kActivePointKey, a.activePoint);
        (void)dataGet<WidgetId>(a.wd.id, kFocusBeforeKey);
    }
    if (a.hold.holding)
        dataSet(a.wd.id, kHoldKey, a.hold);
    else
        dataRemove(a.wd.id, kHoldKey);
    menuCloseHook = a.saved_hook;
    // The area's rectangle is given: nothing to report to the parent.
    restoreParentWidget(win, a.wd.id, a.wd.parent);
    widgetArenaRelease(a);
}

}  // namespace ridaz::vodi
