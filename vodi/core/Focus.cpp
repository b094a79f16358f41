/*
 * Keeps a focused widget per subwindow and moves that focus through registered tab stops. A next
 * or previous move finds the focused widget's stop in the given list, picks a neighbour by tab
 * index and then registration order, and hands it to setFocusedWidget, which stores it and
 * redirects the key and text events still to come. Stops register into `win.tab_index`, while
 * focus changes consult `win.tab_index_prev`. A newly focused widget without a stop there leaves a
 * nearby stop as its subwindow's candidate, which the next tab move uses up.
 */
#include "vodi/core/Focus.hpp"

#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// The comparison is strict: with `num` 3, event 3 keeps its target and event 4 changes. An empty
// `widget` also clears the old target, so those events don't reach the widget that lost focus.
void retargetKeys(Window& win, std::uint16_t num, WidgetId subwindow, std::optional<WidgetId> widget) {
    for (Event& e : win.events) {
        if (e.num <= num || (e.kind() != EventKind::key && e.kind() != EventKind::text)) continue;
        e.target_window = subwindow;
        e.target_widget = widget;
    }
}

// Whether `id` is the current parent or one of its ancestors: a widget that
// has registered this frame and is still open.
bool isOpenParent(Window& win, WidgetId id) {
    // The walk up needs a parent to start from; it ends at the root, which is recognised by being
    // its own parent.
    if (!win.current_parent.ops) return false;
    const WidgetData* r = &win.current_parent.data();
    for (;;) {
        if (r->id == id) return true;
        const WidgetData* p = &r->parent.data();
        if (p->id == r->id) return false;
        r = p;
    }
}

// The stop the next tab goes to when the focused widget has none: the
// nearest stop left of the pointer, level with it or above within 45 degrees
// (or very slightly below).
void chooseCandidate(Window& win, Subwindow& sw) {
    Point p = win.mouse_pt;
    bool qualified = false;
    float best = 0;
    float running = 0;
    for (const TabStop& stop : win.tab_index_prev) {
        if (stop.subwindow != sw.id) continue;
        float dx = p.x - stop.position.x;
        float dy = p.y - stop.position.y;
        float d = dx * dx + dy * dy;
        // With the pointer at (100,100), a stop at (80,90) gives dx 20, dy 10 and qualifies; one
        // at (80,101) gives dy -1, within the allowed 2, and also qualifies. Their squared
        // distances are 500 and 401, so the second wins.
        bool qualifies = dx >= 0 && ((dy >= 0 && dy <= dx) || (dy < 0 && -dy <= 0.1f * dx));
        if (qualifies) {
            // The first qualifying stop replaces a fallback however near that was; from then on,
            // stops that don't qualify are ignored.
            if (!qualified || d < best) {
                sw.focus_candidate = stop.widget;
                best = d;
            }
            qualified = true;
        } else if (!qualified && (!sw.focus_candidate || d < running)) {
            sw.focus_candidate = stop.widget;
            running = d;
        }
    }
}

// `index` refers to the list that was searched, so it is valid for that list alone; `tab_index`
// means something only when `index` is set.
struct CurrentStop {
    std::optional<std::size_t> index;
    std::uint16_t tab_index = 0;
};

CurrentStop findCurrent(std::span<const TabStop> list, WidgetId subwindow, std::optional<WidgetId> widget) {
    if (!widget) return {};
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].subwindow == subwindow && list[i].widget == *widget) return {i, list[i].tab_index};
    return {};
}

// When the focused widget has no stop, a tab goes to the candidate chosen
// when it was focused. True when that happened.
bool useCandidate(Window& win, Subwindow* sw, const CurrentStop& cur, bool skip_candidate,
                  std::optional<std::uint16_t> num) {
    if (cur.index || skip_candidate || !sw || !sw->focus_candidate) return false;
    // Copied before the focus change, because setFocusedWidget may choose a new candidate and
    // overwrite this one. The reset comes after that call for the same reason.
    WidgetId candidate = *sw->focus_candidate;
    WidgetId id = sw->id;
    setFocusedWidget(win, candidate, std::nullopt, num);
    if (Subwindow* again = subwindowFind(win.subwindows, id)) again->focus_candidate.reset();
    return true;
}

void focusNone(Window& win, WidgetId focused_subwindow, std::optional<std::uint16_t> num) {
    setFocusedWidget(win, std::nullopt, std::nullopt, num);
    // Without a candidate, the next move starts from an end of the tab order instead of near the
    // pointer.
    if (Subwindow* sw = subwindowFind(win.subwindows, focused_subwindow)) sw->focus_candidate.reset();
}

}  // namespace

void setFocusedSubwindow(Window& win, std::optional<WidgetId> subwindow, std::optional<std::uint16_t> num) {
    WidgetId s = subwindow.value_or(win.current_subwindow);
    if (s == win.focused_subwindow) return;
    win.focused_subwindow = s;
    refreshFrame(win);
    if (num) {
        Subwindow* sw = subwindowFind(win.subwindows, s);
        // Later keys go to the widget this subwindow remembers as focused, or to no widget if it
        // has none.
        retargetKeys(win, *num, s, sw ? sw->focused_widget : std::nullopt);
    }
}

void setFocusedWidget(Window& win, std::optional<WidgetId> widget, std::optional<WidgetId> subwindow,
                      std::optional<std::uint16_t> num) {
    // Cleared before the early returns, so focusing the already focused widget, or clearing focus,
    // leaves it false.
    win.focus_moved = false;
    WidgetId s = subwindow.value_or(win.current_subwindow);
    Subwindow* sw = subwindowFind(win.subwindows, s);
    if (!sw || sw->focused_widget == widget) return;
    sw->focused_widget = widget;
    if (num) retargetKeys(win, *num, s, widget);
    refreshFrame(win);
    if (!widget) return;
    win.focus_moved = true;
    // Such a widget has already registered this frame, so it is recorded as seen here.
    if (*widget == win.last_registered_widget || isOpenParent(win, *widget)) {
        win.focused_widget_in_current_seen = widget;
        if (s == win.focused_subwindow) win.focused_widget_seen = widget;
    }
    bool has_stop = false;
    for (const TabStop& stop : win.tab_index_prev) has_stop = has_stop || (stop.subwindow == s && stop.widget == *widget);
    if (!has_stop) chooseCandidate(win, *sw);
}

void setFocusedWidget(std::optional<WidgetId> widget, std::optional<WidgetId> subwindow,
                      std::optional<std::uint16_t> num) {
    setFocusedWidget(currentWindow(), widget, subwindow, num);
}

std::optional<WidgetId> focusedWidgetIdInCurrentSubwindow() {
    Window& win = currentWindow();
    if (Subwindow* sw = subwindowFind(win.subwindows, win.current_subwindow)) return sw->focused_widget;
    logVodi(LogLevel::warning, "failed to find the focused subwindow, using base window\n");
    return win.subwindows.empty() ? std::nullopt : win.subwindows.front().focused_widget;
}

void tabIndexSetEx(WidgetId widget, std::optional<std::uint16_t> tab_index, std::optional<ScaledRect> rect) {
    Window& win = currentWindow();
    if (tab_index && *tab_index == 0) return;
    Point position = rect ? Point{rect->r.x, rect->r.y} : Point{};
    std::uint16_t value = tab_index.value_or(kTabIndexNone);
    bool in_group = false;
    Subwindow* sw = subwindowFind(win.subwindows, win.current_subwindow);
    if (sw && sw->focus_group) {
        auto* group = static_cast<FocusGroup*>(sw->focus_group);
        try {
            // A group member is stored twice. With group index 5 and its own index 2, the group's
            // list gets 2 and the window's list gets 5 with `in_group` set. Window-wide moves
            // therefore skip it as a destination but can still find it as the starting point.
            group->members.push_back(TabStop{win.current_subwindow, widget, position, value, false});
        } catch (const std::bad_alloc&) {
            logCallSiteError("tabIndexSetEx", Error::OutOfMemory, "Could not set focus group tab index.");
        }
        value = group->tab_index.value_or(kTabIndexNone);
        in_group = true;
    }
    try {
        win.tab_index.push_back(TabStop{win.current_subwindow, widget, position, value, in_group});
    } catch (const std::bad_alloc&) {
        logCallSiteError("tabIndexSetEx", Error::OutOfMemory, "Could not set tab index.");
    }
}

// For stops A(1), B(2), C(1), D(2) in registration order, repeated moves visit A, C, B, D, then
// clear focus.
void focusNextInTabOrder(Window& win, std::optional<std::uint16_t> num, std::span<const TabStop> list,
                         bool skip_candidate) {
    WidgetId f = win.focused_subwindow;
    Subwindow* sw = subwindowFind(win.subwindows, f);
    CurrentStop cur = findCurrent(list, f, sw ? sw->focused_widget : std::nullopt);
    if (useCandidate(win, sw, cur, skip_candidate, num)) return;

    const TabStop* best = nullptr;
    bool passed = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TabStop& stop = list[i];
        if (stop.subwindow != f) continue;
        // Tested before `in_group`, so a focused group member still marks its place in the order.
        if (cur.index && i == *cur.index) {
            passed = true;
            continue;
        }
        if (stop.in_group) continue;
        if (!cur.index) {
            // The strict comparison keeps the earliest registered stop among equal indexes.
            if (!best || stop.tab_index < best->tab_index) best = &stop;
            continue;
        }
        if (passed && stop.tab_index == cur.tab_index) {
            best = &stop;  // the next stop of the same index comes first
            break;
        }
        if (stop.tab_index > cur.tab_index && (!best || stop.tab_index < best->tab_index)) best = &stop;
    }
    // Past the last stop focus is cleared, so the cycle wraps through "nothing focused".
    if (!best) return focusNone(win, f, num);
    setFocusedWidget(win, best->widget, std::nullopt, num);
}

void focusPrevInTabOrder(Window& win, std::optional<std::uint16_t> num, std::span<const TabStop> list,
                         bool skip_candidate) {
    WidgetId f = win.focused_subwindow;
    Subwindow* sw = subwindowFind(win.subwindows, f);
    CurrentStop cur = findCurrent(list, f, sw ? sw->focused_widget : std::nullopt);
    if (useCandidate(win, sw, cur, skip_candidate, num)) return;

    const TabStop* best = nullptr;
    bool passed = false;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const TabStop& stop = list[i];
        if (stop.subwindow != f) continue;
        if (cur.index && i == *cur.index) {
            // No stop with a higher index than the current one can be chosen, so an equal one
            // already found cannot be beaten.
            if (best && best->tab_index == cur.tab_index) break;  // the nearest equal stop before it
            passed = true;
            continue;
        }
        if (stop.in_group) continue;
        bool candidate = !cur.index || stop.tab_index < cur.tab_index || (stop.tab_index == cur.tab_index && !passed);
        // Accepting equals keeps the latest registered one, which mirrors the forward order: among
        // A(1), B(2), C(1), D(2), going back from B reaches C, and with no current stop the move
        // starts at D.
        if (candidate && (!best || stop.tab_index >= best->tab_index)) best = &stop;
    }
    if (!best) {
        focusNone(win, f, num);
    } else {
        setFocusedWidget(win, best->widget, std::nullopt, num);
    }
    // From inside a group, shift+tab must not stop on the group's own stop.
    if (cur.index && list[*cur.index].in_group) focusPrevInTabOrder(win, num, list, false);
}

void focusPrevInWindow(std::optional<std::uint16_t> num) {
    Window& win = currentWindow();
    // A pending candidate still comes first, so moving backwards from a widget without a stop
    // lands on it too.
    focusPrevInTabOrder(win, num, win.tab_index_prev, false);
}

}  // namespace ridaz::vodi
