/*
 * Builds the numbered list of input events for one frame and decides who receives them. The add
 * functions give each event its target, from the focus or the mouse capture, and pushEvent puts it
 * in front of a position event that stays at the back. Widgets ask eventTargetsWidget and mark
 * what they use with eventMarkHandled. eventsEndOfFrame then acts on what is left over, and
 * eventsReset empties the list and places a new position event, which the add functions expect to
 * find. The bool results of the add functions tell whether the event concerned a subwindow other
 * than the main window.
 */
#include "vodi/core/Event.hpp"

#include <cmath>
#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// The position event takes the number after the last real event, so the
// last real event a list can hold is one below the counter's top.
constexpr std::uint16_t kLastEventNumber = 65534;

// Zero stands for no subwindow under the point, and otherThanMain treats it like the main window.
WidgetId hitTest(const Window& win, Point p) { return subwindowHitTest(win.subwindows, p).value_or(0); }

bool otherThanMain(const Window& win, WidgetId subwindow) { return subwindow != 0 && subwindow != win.id; }

// None both when the subwindow is unknown and when it has no focused widget.
std::optional<WidgetId> focusedWidgetOf(Window& win, WidgetId subwindow) {
    Subwindow* sw = subwindowFind(win.subwindows, subwindow);
    return sw ? sw->focused_widget : std::nullopt;
}

// Appends a real event before the trailing position event. False when the
// list is full for this frame: the event is dropped, with one warning, and
// the list is left as it was.
Result<bool> pushEvent(Window& win, Event e) {
    // The position event comes off first and is rebuilt after the new one. With event_number at 7
    // the position event holds 8; the new event takes 8 and the position event returns with 9.
    positionMouseEventRemove(win);
    // At 65534 the position event already takes 65535, the largest 16-bit number; one more would
    // wrap to 0 and break the ordering by number that mouseCaptureSet relies on.
    if (win.event_number >= kLastEventNumber) {
        if (!win.events_full_warned) {
            win.events_full_warned = true;
            logVodi(LogLevel::warning, "event list full: further events of this frame are dropped\n");
        }
        RIDAZ_TRY(addMousePositionEvent(win));
        return false;
    }
    auto num = static_cast<std::uint16_t>(win.event_number + 1);
    e.num = num;
    try {
        win.events.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        (void)addMousePositionEvent(win);
        // The number has not been advanced, so the next event can take it without leaving a gap.
        return fail(Error::OutOfMemory);
    }
    win.event_number = num;
    RIDAZ_TRY(addMousePositionEvent(win));
    return true;
}

// The hit subwindow and modifiers are fixed at the moment of the call, so window state must be
// updated before it. The number is left for whoever appends the event.
Event mouseEvent(const Window& win, MouseAction action, Point point, MouseButton button,
                 std::optional<WidgetId> target) {
    Event e;
    e.target_widget = target;
    MouseEvent m;
    m.hit_subwindow = hitTest(win, point);
    m.action = action;
    m.point = point;
    m.mod = win.mod;
    m.button = button;
    e.evt = m;
    return e;
}

std::optional<WidgetId> captureTarget(const Window& win) {
    return win.capture ? std::optional<WidgetId>(win.capture->id) : std::nullopt;
}

}  // namespace

std::string_view eventKindName(EventKind kind) {
    switch (kind) {
        case EventKind::mouse: return "mouse";
        case EventKind::key: return "key";
        case EventKind::text: return "text";
        case EventKind::window: return "window";
        case EventKind::app: return "app";
        case EventKind::drop: return "drop";
    }
    fatal("eventKindName: value outside the event kinds");
}

// ---- Add operations -------------------------------------------------------------

Status addMousePositionEvent(Window& win) {
    Event e = mouseEvent(win, MouseAction::position, win.mouse_pt, MouseButton::none, captureTarget(win));
    // The counter itself is not advanced, so the next real event takes this same number once the
    // position event has been removed.
    e.num = static_cast<std::uint16_t>(win.event_number + 1);
    try {
        win.events.push_back(std::move(e));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return {};
}

void positionMouseEventRemove(Window& win) {
    bool position = false;
    if (!win.events.empty()) {
        const MouseEvent* m = win.events.back().mouse();
        // Read before the pop, since the pointer refers to the element being removed. The last
        // event is popped whatever it is, and an empty list also ends in the error log.
        position = m && m->action == MouseAction::position;
        win.events.pop_back();
    }
    if (!position) logVodi(LogLevel::error, "positionMouseEventRemove removed a non-mouse or non-position event\n");
}

Result<bool> addEventKey(Window& win, KeyEvent key) {
    // A hook that returns false swallows the key before the window's modifiers change.
    if (win.debug_enabled && win.debug_hooks.keyAdded && !win.debug_hooks.keyAdded(win, key)) return false;
    // Stored on the window because mouse events copy their modifiers from here.
    win.mod = key.mod;
    Event e;
    e.target_window = win.focused_subwindow;
    e.target_widget = focusedWidgetOf(win, win.focused_subwindow);
    e.evt = key;
    if (!RIDAZ_TRY(pushEvent(win, std::move(e)))) return false;
    return otherThanMain(win, win.focused_subwindow);
}

Result<bool> addEventText(Window& win, std::string_view text, std::optional<WidgetId> target, bool selected) {
    Event e;
    e.target_window = win.focused_subwindow;
    // An explicit target replaces the focused widget, but the event still belongs to the focused
    // subwindow.
    e.target_widget = target ? target : focusedWidgetOf(win, win.focused_subwindow);
    try {
        e.evt = TextEvent{std::string(text), selected};
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    if (!RIDAZ_TRY(pushEvent(win, std::move(e)))) return false;
    return otherThanMain(win, win.focused_subwindow);
}

Result<bool> addEventMouseMotion(Window& win, std::optional<WidgetId> target, Point point, MouseButton button) {
    if (win.debug_enabled && win.debug_hooks.motionButton) button = win.debug_hooks.motionButton(win, button);
    // Taken before the pointer is overwritten: from (10, 10) to (14, 9) gives (4, -1).
    Point delta{point.x - win.mouse_pt.x, point.y - win.mouse_pt.y};
    win.mouse_pt = point;
    std::optional<WidgetId> to = target ? target : captureTarget(win);
    Event e = mouseEvent(win, MouseAction::motion, point, button, to);
    e.mouse()->motion = delta;
    WidgetId hit = e.mouse()->hit_subwindow;

    // A run of motion nobody is singled out for is one movement: merging it
    // keeps a fast pointer from filling the frame's numbered list.
    if (!to && win.events.size() >= 2) {
        // The last element is the position event, so the latest real event is the one before it.
        Event& prev = win.events[win.events.size() - 2];
        MouseEvent* pm = prev.mouse();
        // A handled motion is left alone, because movement added to it would reach no widget. A
        // different button also starts a new event.
        if (pm && pm->action == MouseAction::motion && !prev.handled && !prev.target_widget && pm->button == button) {
            // Movements add up while the point is replaced: (4, -1) followed by (2, 3) becomes (6,
            // 2) at the newest point, under the old event's number.
            pm->motion.x += delta.x;
            pm->motion.y += delta.y;
            pm->point = point;
            pm->hit_subwindow = hit;
            pm->mod = win.mod;
            // The old position event still carries the previous point, so it is rebuilt from the
            // updated pointer.
            positionMouseEventRemove(win);
            RIDAZ_TRY(addMousePositionEvent(win));
            return otherThanMain(win, hit);
        }
    }
    if (!RIDAZ_TRY(pushEvent(win, std::move(e)))) return false;
    return otherThanMain(win, hit);
}

Result<bool> addEventMouseButton(Window& win, std::optional<WidgetId> target, MouseAction action,
                                 MouseButton button, std::optional<Point> point) {
    require(action == MouseAction::press || action == MouseAction::release,
            "addEventMouseButton: the action must be press or release");
    // With a window 800 wide and a scale of 2, an x of 0.5 becomes 800. The pointer moves even if
    // the debug hook then swallows the button.
    if (point) {
        // A finger arrives in 0-1 window coordinates; it becomes the pointer.
        win.mouse_pt = Point{point->x * win.wd.rect.w * win.natural_scale, point->y * win.wd.rect.h * win.natural_scale};
    }
    if (win.debug_enabled && win.debug_hooks.mouseButtonAdded && !win.debug_hooks.mouseButtonAdded(win, action, button))
        return false;
    WidgetId hit = hitTest(win, win.mouse_pt);
    std::optional<WidgetId> to = target ? target : captureTarget(win);
    // The focus event goes in ahead of its press, so focus can settle before the press is looked
    // at. If the list has no room for it, the press is not added either.
    if (action == MouseAction::press && (button == MouseButton::left || buttonIsTouch(button))) {
        // Only a press on the main window itself moves subwindow focus here.
        if (hit == win.id) setFocusedSubwindow(win, win.id, std::nullopt);
        Event focus = mouseEvent(win, MouseAction::focus, win.mouse_pt, button, captureTarget(win));
        if (!RIDAZ_TRY(pushEvent(win, std::move(focus)))) return false;
    }
    Event e = mouseEvent(win, action, win.mouse_pt, button, to);
    if (!RIDAZ_TRY(pushEvent(win, std::move(e)))) return false;
    return otherThanMain(win, hit);
}

Result<bool> addEventMouseWheel(Window& win, int axis, WheelPrecision precision, bool record_precision, float amount) {
    require(axis == 0 || axis == 1, "addEventMouseWheel: the axis must be 0 or 1");
    if (record_precision) win.wheel.last = precision;
    MouseAction action = MouseAction::wheel_x;
    // Shift turns a vertical wheel sideways, but not together with other modifiers.
    if (axis == 1 && !(win.mod == mods::lshift || win.mod == mods::rshift || win.mod == mods::shift))
        action = MouseAction::wheel_y;
    // No capture target is given, so the wheel goes to what lies under the pointer even while a
    // widget holds the mouse.
    Event e = mouseEvent(win, action, win.mouse_pt, MouseButton::none, std::nullopt);
    e.mouse()->wheel = amount;
    WidgetId hit = e.mouse()->hit_subwindow;
    if (!RIDAZ_TRY(pushEvent(win, std::move(e)))) return false;
    return otherThanMain(win, hit);
}

Status addEventWindow(Window& win, WindowAction action) {
    Event e;
    e.target_window = win.id;
    e.evt = WindowEvent{action};
    // A full list drops the event with pushEvent's warning, and the call still reports success.
    RIDAZ_TRY(pushEvent(win, std::move(e)));
    return {};
}

Status addEventApp(Window& win, AppAction action) {
    Event e;
    e.target_window = win.id;
    e.evt = AppEvent{action};
    RIDAZ_TRY(pushEvent(win, std::move(e)));
    return {};
}

Status addEventDrop(Window& win, DropAction action, std::string_view bytes, bool is_text, Point point) {
    Event e;
    e.target_window = win.id;
    try {
        // The bytes are copied for the data action only; the other actions carry an empty string.
        // The drop's point is kept in the event and does not move the window's pointer.
        e.evt = DropEvent{action, action == DropAction::data ? std::string(bytes) : std::string(), is_text, point};
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    RIDAZ_TRY(pushEvent(win, std::move(e)));
    return {};
}

// ---- The widget side ---------------------------------------------------------------

bool eventTargetsWidget(const Window& win, const Event& e, const EventTargetOptions& o) {
    // Comes first, so an event that one widget has used is refused to everyone who asks later.
    if (e.handled) return false;
    switch (e.kind()) {
        case EventKind::app:
        case EventKind::drop:
            return true;
        case EventKind::window:
            return !e.target_window || *e.target_window == o.id;
        case EventKind::key:
        case EventKind::text:
            if (!e.target_window) return true;
            // In this mode the id is a subwindow's, and it receives the key or text whichever
            // widget has the focus.
            if (o.subwindow_scope) return *e.target_window == o.id;
            if (!e.target_widget) return false;
            return *e.target_widget == o.id || (o.also_id && *o.also_id == *e.target_widget);
        case EventKind::mouse: {
            const MouseEvent& m = *e.mouse();
            // Tested before any rectangle, so a widget that captured the mouse keeps receiving
            // events after the pointer has left it.
            if (e.target_widget && *e.target_widget == o.id) return true;
            // During a named drag only widgets that accept that name go on to the geometry tests
            // below.
            if (win.drag.state == DragState::dragging && win.drag.name) {
                if (!o.drag_name || *o.drag_name != *win.drag.name) return false;
            }
            if (m.hit_subwindow != win.current_subwindow) return false;
            if (!rectContains(o.rect, m.point)) return false;
            if (!rectContains(win.clip_rect, m.point)) return false;
            if (!e.target_widget) return true;
            // Captured by another widget: hover stays alive around it.
            return win.capture && m.action == MouseAction::position && win.capture->subwindow == m.hit_subwindow &&
                   !rectEmpty(rectIntersect(win.capture->rect, o.rect));
        }
    }
    fatal("eventTargetsWidget: event kind outside the known kinds");
}

void eventMarkHandled(Event& e) {
    { std::lock_guard guard(refreshMutex()); }
    e.handled = true;
}

// Takes the mouse for a widget, or releases it when wd is null. Events already in the list got
// their targets under the old capture, so the ones numbered above num are rewritten. Capturing on
// a press numbered 5 hands a release numbered 6 and the position event numbered 7 to the widget,
// while the press stays as it was. Wheel events are left out, as they ignore capture.
void mouseCaptureSet(Window& win, const WidgetData* wd, std::uint16_t num) {
    if (wd) {
        win.capture = MouseCapture{wd->id, win.current_subwindow, borderScaledRect(*wd).r};
        win.capture_renewed = true;
    } else {
        win.capture.reset();
    }
    for (Event& e : win.events) {
        MouseEvent* m = e.mouse();
        if (e.num <= num || !m || m->action == MouseAction::wheel_x || m->action == MouseAction::wheel_y) continue;
        e.target_widget = wd ? std::optional<WidgetId>(wd->id) : std::nullopt;
    }
}

bool captured(const Window& win, WidgetId id) { return win.capture && win.capture->id == id; }

// ---- Wheel precision ------------------------------------------------------------------

WheelPrecision wheelStepPrecision(Window& win, int axis, float step) {
    require(axis == 0 || axis == 1, "wheelStepPrecision: the axis must be 0 or 1");
    std::int64_t now = windowClockNow(win);
    // A pause of more than a second ends the burst and forgets both axes, so a switch to another
    // device can be noticed. The reset value is far above any ordinary step, so the next step
    // becomes the minimum.
    if (win.wheel.last_step_ns && now - *win.wheel.last_step_ns > 1'000'000'000) {
        win.wheel.smallest[0] = 100000.0f;
        win.wheel.smallest[1] = 100000.0f;
    }
    win.wheel.last_step_ns = now;
    float& smallest = win.wheel.smallest[axis];
    smallest = std::min(smallest, std::fabs(step));
    // Steps of 1, 1, 1 are discrete. One step of 0.25 makes the burst precise, and it stays so
    // when a later step is 1, because the minimum is kept.
    return smallest == 1.0f ? WheelPrecision::discrete : WheelPrecision::precise;
}

// ---- The end-of-frame pass ---------------------------------------------------------------

void eventsEndOfFrame(Window& win) {
    // The main window asks as a subwindow over its full area, so it sees keys and text aimed at it
    // even when a widget had the focus.
    EventTargetOptions window_scope{win.id, std::nullopt, std::nullopt, win.rect_pixels, true};
    // Indexes, not iterators: focus moves rewrite later events' targets.
    for (std::size_t i = 0; i < win.events.size(); ++i) {
        Event& e = win.events[i];
        const MouseEvent* m = e.mouse();
        // Checked before the targeting test, so a release over another subwindow still ends the
        // drag. It waits for this pass because widgets need the drag state to recognise a drop. A
        // drag button of none accepts any button.
        if (!e.handled && win.drag.state == DragState::dragging && m && m->action == MouseAction::release &&
            (win.drag.button == MouseButton::none || win.drag.button == m->button)) {
            win.drag.state = DragState::none;
            win.drag.button = MouseButton::none;
            win.drag.name.reset();
            refreshFrame(win);
        }
        if (!eventTargetsWidget(win, e, window_scope)) continue;
        switch (e.kind()) {
            case EventKind::mouse:
                // No widget claimed this press, so it landed on empty space and takes the focus
                // away.
                if (m->action == MouseAction::focus) setFocusedWidget(win, std::nullopt, std::nullopt, std::nullopt);
                break;
            case EventKind::key: {
                const KeyEvent& k = *e.key();
                if (k.action != KeyAction::down && k.action != KeyAction::repeat) break;
                if (keyBindMatches(win.keybinds, k, "next_widget")) {
                    eventMarkHandled(e);
                    // The event's number goes along so that later events of the frame can follow
                    // the focus to the new widget.
                    focusNextInTabOrder(win, e.num, win.tab_index_prev, false);
                }
                if (keyBindMatches(win.keybinds, k, "prev_widget")) {
                    eventMarkHandled(e);
                    focusPrevInTabOrder(win, e.num, win.tab_index_prev, false);
                }
                break;
            }
            case EventKind::window:
                eventMarkHandled(e);
                if (std::get<WindowEvent>(e.evt).action == WindowAction::mouse_leave) {
                    // A point outside the window, which the position event made by eventsReset
                    // then carries into the next frame.
                    win.mouse_pt = Point{-1, -1};
                } else if (win.open_flag) {
                    *win.open_flag = false;
                } else {
                    logVodi(LogLevel::warning, windowCallSiteName(win) +
                                                   " vodi.Window processed closing window event but it has no open_flag");
                }
                refreshFrame(win);
                break;
            case EventKind::app:
                eventMarkHandled(e);
                if (win.open_flag) {
                    *win.open_flag = false;
                } else {
                    logVodi(LogLevel::warning, windowCallSiteName(win) +
                                                   " vodi.Window processed closing window event but it has no open_flag");
                }
                refreshFrame(win);
                break;
            case EventKind::text:
            // Text and drops have no fallback; unused ones disappear in eventsReset.
            case EventKind::drop:
                break;
        }
    }
}

Status eventsReset(Window& win) {
    // Done separately from the clear so that a list not ending in a position event is logged.
    positionMouseEventRemove(win);
    win.events.clear();
    win.event_number = 0;
    win.events_full_warned = false;
    RIDAZ_TRY(addMousePositionEvent(win));
    if (win.add_motion_event) {
        // Cleared first, so the request yields one event. The pointer has not moved, so the motion
        // has zero length; it takes number 1 and the position event moves to 2.
        win.add_motion_event = false;
        RIDAZ_TRY(addEventMouseMotion(win, std::nullopt, win.mouse_pt));
    }
    return {};
}

}  // namespace ridaz::vodi
