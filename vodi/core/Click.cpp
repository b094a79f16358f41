/*
 * Turns the frame's events into clicks, pointer-over answers and drag movements. A mouse press
 * takes the capture, and the release counts as a click only if the widget still holds that capture
 * and the pointer is inside its rectangle. The capture and the drag record belong to the window
 * and carry over between frames, while a click is worked out anew from win.events. Drag calls go
 * in order: dragPrepare on the press, dragging on motion, dragStop at the end.
 */
#include "vodi/core/Click.hpp"

#include <cmath>

#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// Press and release both go through this test, so a right button, for example, can neither start
// nor finish a click unless any_button is set.
bool clickButton(MouseButton b, const ClickOptions& o) {
    return o.any_button || b == MouseButton::left || buttonIsTouch(b);
}

}  // namespace

// The first caller wins: once a widget has set the hand, a later arrow changes nothing.
void cursorSet(Window& win, Cursor cursor) {
    if (!win.cursor) win.cursor = cursor;
}

// The loop runs through all events and only ever raises the flag, so two clicks within one frame
// still give a single true.
bool clickedEx(WidgetData& wd, const ClickOptions& o) {
    Window& win = currentWindow();
    // One rectangle serves both to pick the events and to judge the release, so a caller's rect
    // replaces the border box in both roles.
    RectPhysical r = o.rect ? *o.rect : borderScaledRect(wd).r;
    EventTargetOptions target{wd.id, std::nullopt, std::nullopt, r, false};
    bool clicked = false;
    for (Event& e : win.events) {
        if (!eventTargetsWidget(win, e, target)) continue;
        if (const KeyEvent* k = e.key()) {
            if (k->action == KeyAction::down && keyBindMatches(win.keybinds, *k, "activate")) {
                eventMarkHandled(e);
                clicked = true;
                refreshFrame(win);
            }
            continue;
        }
        MouseEvent* m = e.mouse();
        if (!m) continue;
        switch (m->action) {
            case MouseAction::focus:
                eventMarkHandled(e);
                setFocusedWidget(win, wd.id, std::nullopt, e.num);
                break;
            case MouseAction::press:
                if (!clickButton(m->button, o)) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, &wd, e.num);
                dragPrepare(m->point, m->button);
                break;
            case MouseAction::release:
                // A release without the capture, such as one after a moving finger gave it up, is
                // no click and stays unhandled.
                if (!clickButton(m->button, o) || !captured(win, wd.id)) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
                // A release outside is still consumed and still ends capture and drag; sliding off
                // before letting go cancels the click.
                if (rectContains(r, m->point)) {
                    clicked = true;
                    refreshFrame(win);
                }
                break;
            case MouseAction::motion: {
                if (!buttonIsTouch(m->button) || o.keep_on_touch_drag || !captured(win, wd.id)) break;
                // A finger that moves hands the touch over to whatever scrolls.
                bool give_up = false;
                if (win.drag.state == DragState::prestart) {
                    // Dividing by natural_scale gives natural units: at scale 2 a move of 6 pixels
                    // is 3 and keeps the click, one of 8 is 4 and gives it up.
                    float dx = (m->point.x - win.drag.point.x) / win.natural_scale;
                    float dy = (m->point.y - win.drag.point.y) / win.natural_scale;
                    if (std::fabs(dx) > 3 || std::fabs(dy) > 3) {
                        win.drag.state = DragState::dragging;
                        win.drag.point = m->point;
                        give_up = true;
                    }
                } else if (win.drag.state == DragState::dragging) {
                    win.drag.point = m->point;
                    give_up = true;
                }
                // The motion is not marked handled here, so another widget can still act on it.
                if (give_up) {
                    mouseCaptureSet(win, nullptr, e.num);
                    dragStop();
                }
                break;
            }
            case MouseAction::position:
                if (o.hover_cursor) cursorSet(win, *o.hover_cursor);
                // Only true is ever written, so the caller has to start its flag at false.
                if (o.hovered) *o.hovered = true;
                break;
            case MouseAction::wheel_x:
            case MouseAction::wheel_y:
                break;
        }
    }
    return clicked;
}

bool pointerOver(const WidgetData& wd) { return pointerOverRect(wd.id, borderScaledRect(wd).r); }

// Nothing is marked handled, so asking does not take the position event away from other widgets.
bool pointerOverRect(WidgetId id, const RectPhysical& rect) {
    const Window& win = currentWindow();
    const EventTargetOptions target{id, std::nullopt, std::nullopt, rect, false};
    for (const Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (m && m->action == MouseAction::position && eventTargetsWidget(win, e, target)) return true;
    }
    return false;
}

// Overwrites whatever drag was recorded before. The name is copied into a string of its own
// because the drag outlasts the call that passed the view.
void dragPrepare(Point point, MouseButton button, std::optional<std::string_view> name, std::optional<Cursor> cursor,
                 Point offset) {
    Window& win = currentWindow();
    win.drag.state = DragState::prestart;
    win.drag.point = point;
    win.drag.button = button;
    win.drag.name = name ? std::optional<std::string>(std::string(*name)) : std::nullopt;
    win.drag.cursor = cursor;
    win.drag.offset = offset;
}

// Until the threshold is passed the stored point stays at the press, so the first reported
// movement covers the whole way. With scale 2 and a press at x 100, motion to 104 is 2 units and
// reports none, motion to 110 is 5 units and reports 10, and a further one to 113 reports 3.
std::optional<Point> dragging(Point p) {
    Window& win = currentWindow();
    Drag& d = win.drag;
    if (d.state == DragState::dragging) {
        Point c{p.x - d.point.x, p.y - d.point.y};
        d.point = p;
        return c;
    }
    if (d.state == DragState::prestart) {
        Point c{p.x - d.point.x, p.y - d.point.y};
        float s = win.natural_scale;
        if (std::fabs(c.x / s) > 3 || std::fabs(c.y / s) > 3) {
            d.state = DragState::dragging;
            d.point = p;
            return c;
        }
    }
    return std::nullopt;
}

// The other fields keep their values until the next dragPrepare. The name must go now, since a
// name left behind would keep mouse events from widgets that do not give it.
void dragStop() {
    Window& win = currentWindow();
    win.drag.state = DragState::none;
    win.drag.name.reset();
}

// Works on one event and stores no value: on `set` the caller reads the point itself. No movement
// threshold applies, so the control follows from the press onwards.
PointerControl pointerControlEvent(Window& win, const WidgetData& wd, Event& e) {
    MouseEvent* m = e.mouse();
    if (!m) return PointerControl::ignored;
    const bool primary = m->button == MouseButton::left || buttonIsTouch(m->button);
    switch (m->action) {
        case MouseAction::focus:
            eventMarkHandled(e);
            setFocusedWidget(win, wd.id, std::nullopt, e.num);
            return PointerControl::handled;
        case MouseAction::press:
            if (!primary) return PointerControl::ignored;
            mouseCaptureSet(win, &wd, e.num);
            eventMarkHandled(e);
            return PointerControl::set;
        case MouseAction::release:
            if (!primary) return PointerControl::ignored;
            mouseCaptureSet(win, nullptr, e.num);
            dragStop();
            eventMarkHandled(e);
            return PointerControl::handled;
        case MouseAction::motion:
            if (!captured(win, wd.id)) return PointerControl::ignored;
            eventMarkHandled(e);
            return PointerControl::set;
        case MouseAction::position:
            cursorSet(win, Cursor::arrow);
            return PointerControl::hovered;
        case MouseAction::wheel_x:
        case MouseAction::wheel_y:
            return PointerControl::ignored;
    }
    return PointerControl::ignored;
}

}  // namespace ridaz::vodi
