/*
 * Keeps one tab stop for a set of children and moves the focus among them with the arrow keys.
 * Between init and deinit the group is the current parent: layout calls pass through it to the
 * real parent while it gathers the union of the children's rectangles. Tab stops, that union and
 * the remembered child go to the data store at deinit and are read back by the next frame's init,
 * so arrow keys walk last frame's stops. Deinit must follow the children, since it handles the
 * keys they left and restores the parent.
 */
#include "vodi/widgets/FocusGroupWidget.hpp"

#include <algorithm>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Subwindow.hpp"

namespace ridaz::vodi {
namespace {

constexpr std::string_view kRememberKey = "_remember";
constexpr std::string_view kTabsKey = "_tabs";
constexpr std::string_view kChildrenRectKey = "_children_rect";

// The stops are stored as raw bytes and read back as a slice of TabStop, which only a trivially
// copyable type allows.
static_assert(std::is_trivially_copyable_v<TabStop>);

Widget parentOf(FocusGroupWidget& g) { return g.wd.parent; }

enum class Move { none, prev, next };

// Unless nav_dir_only is set both axes work, up counting as left and down as right. With it set
// and nav_dir horizontal, down gives none and the event stays unhandled.
Move moveFor(const FocusGroupWidget& g, Key key) {
    bool horizontal_ok = !g.init_opts.nav_dir_only || g.init_opts.nav_dir == Direction::horizontal;
    bool vertical_ok = !g.init_opts.nav_dir_only || g.init_opts.nav_dir == Direction::vertical;
    switch (key) {
        case Key::left: return horizontal_ok ? Move::prev : Move::none;
        case Key::right: return horizontal_ok ? Move::next : Move::none;
        case Key::up: return vertical_ok ? Move::prev : Move::none;
        case Key::down: return vertical_ok ? Move::next : Move::none;
        default: return Move::none;
    }
}

void moveFocus(Window& win, Move move, std::uint16_t num, std::span<const TabStop> tabs) {
    if (move == Move::prev)
        focusPrevInTabOrder(win, num, tabs, true);
    else
        focusNextInTabOrder(win, num, tabs, true);
}

bool focusedSubwindowHasFocus(Window& win) {
    Subwindow* sw = subwindowFind(win.subwindows, win.focused_subwindow);
    return sw && sw->focused_widget;
}

}  // namespace

void focusGroupInit(FocusGroupWidget& g, CallSite src, FocusGroupInitOptions init, const Options& options) {
    Window& win = currentWindow();
    g.init_opts = init;
    g.tabs.members.clear();
    g.children_rect_valid = false;
    g.active = false;

    // Needed before widgetDataInit, because the stored rectangle goes into its options. It has to
    // equal the g.wd.id that deinit stores under, or the rectangle is never found.
    WidgetId id = widgetIdHash(win.current_parent.data().id, src, options.id_extra.value_or(0));
    Rect prev_rect = dataGet<Rect>(id, kChildrenRectKey).value_or(Rect{});
    // In its first frame the group fills its parent's content; then it is
    // where its children were.
    Options defaults;
    defaults.name = "Focus Group";
    defaults.rect = prev_rect;
    defaults.expand = prev_rect.w == 0 || prev_rect.h == 0 ? Expand::both : Expand::none;
    g.wd = widgetDataInit(src, false, optionsMergeOver(defaults, options));

    g.focused_at_init = win.focused_widget_in_current_seen;
    if (auto tabs = dataGetSliceOf<TabStop>(g.wd.id, kTabsKey))
        g.prev_tabs = *tabs;
    else
        g.prev_tabs = {};
    g.remember = dataGet<WidgetId>(g.wd.id, kRememberKey);

    win.current_parent = Widget{&g, &kFocusGroupWidgetOps};
    widgetDataRegister(g.wd);
    widgetProbe(win, g.wd);

    Subwindow* sw = subwindowFind(win.subwindows, win.current_subwindow);
    if (!sw || sw->focus_group) return;  // a group inside an active group is no group of its own
    // Registered before the group is installed below, so that its own stop does not land in its
    // own member list. A group that had no stops last frame is no stop itself.
    if (!g.prev_tabs.empty()) tabIndexSetEx(g.wd.id, g.wd.options.tab_index, g.wd.rect_scale);
    Subwindow* focused = subwindowFind(win.subwindows, win.focused_subwindow);
    if (focused && focused->focused_widget == g.wd.id) {
        if (g.remember)
            setFocusedWidget(win, *g.remember, std::nullopt, std::nullopt);
        else
            focusNextInTabOrder(win, std::nullopt, g.prev_tabs, false);
    }
    g.tabs.tab_index = g.wd.options.tab_index;
    sw->focus_group = &g.tabs;
    g.active = true;
}

Rect focusGroupRectFor(void* self, WidgetId child, Size min, Expand expand, Point gravity) {
    FocusGroupWidget& g = *static_cast<FocusGroupWidget*>(self);
    Widget p = parentOf(g);
    Rect r = p.ops->rectFor(p.self, child, min, expand, gravity);
    if (!g.children_rect_valid) {
        g.children_rect = r;
        g.children_rect_valid = true;
    } else {
        Rect& u = g.children_rect;
        // Both far edges are taken before x and y change. Children {10, 0, 20, 10} and {40, 5, 30,
        // 10} give x2 = 70 and y2 = 15, so the union is {10, 0, 60, 15}.
        float x2 = std::max(u.x + u.w, r.x + r.w), y2 = std::max(u.y + u.h, r.y + r.h);
        u.x = std::min(u.x, r.x);
        u.y = std::min(u.y, r.y);
        u.w = x2 - u.x;
        u.h = y2 - u.y;
    }
    return r;
}

ScaledRect focusGroupScaledRectFor(void* self, Rect rect) {
    Widget p = parentOf(*static_cast<FocusGroupWidget*>(self));
    return p.ops->scaledRectFor(p.self, rect);
}

void focusGroupMinSizeFromChild(void* self, Size child_min) {
    Widget p = parentOf(*static_cast<FocusGroupWidget*>(self));
    p.ops->minSizeFromChild(p.self, child_min);
}

void focusGroupDeinit(FocusGroupWidget& g) {
    Window& win = currentWindow();
    if (g.active) {
        g.active = false;
        // The subwindow holds a pointer into this group, so it is cleared here, but only while it
        // is still this group's.
        if (Subwindow* sw = subwindowFind(win.subwindows, win.current_subwindow); sw && sw->focus_group == &g.tabs)
            sw->focus_group = nullptr;
        std::optional<WidgetId> focus_id;
        // The group itself focused is no child to return to.
        if (win.focused_widget_in_current_seen && win.focused_widget_in_current_seen != g.focused_at_init &&
            *win.focused_widget_in_current_seen != g.wd.id) {
            g.remember = win.focused_widget_in_current_seen;
            dataSet(g.wd.id, kRememberKey, *g.remember);
            focus_id = g.remember;
        }
        EventTargetOptions target{g.wd.id, focus_id, std::nullopt, borderScaledRect(g.wd).r, false};
        for (Event& e : win.events) {
            if (!eventTargetsWidget(win, e, target)) continue;
            const KeyEvent* key = e.key();
            if (!key || key->action == KeyAction::up) continue;
            Move move = moveFor(g, key->code);
            if (move == Move::none) continue;
            eventMarkHandled(e);
            moveFocus(win, move, e.num, g.prev_tabs);
            // Past either end: round to the other end, or back to the edge.
            if (!focusedSubwindowHasFocus(win)) {
                // With three stops, right on the last leaves nothing focused: wrapping repeats
                // next and lands on the first, otherwise prev returns to the last.
                Move again = g.init_opts.wrap ? move : (move == Move::prev ? Move::next : Move::prev);
                moveFocus(win, again, e.num, g.prev_tabs);
            }
        }
    }
    // Written after the key loop because prev_tabs views the bytes stored under this key. An empty
    // list is stored too, so old stops do not linger.
    dataSetBytes(&win, g.wd.id, kTabsKey, std::as_bytes(std::span<const TabStop>(g.tabs.members)), alignof(TabStop),
                 "data.set key ");
    if (g.children_rect_valid) dataSet(g.wd.id, kChildrenRectKey, g.children_rect);
    restoreParentWidget(win, g.wd.id, g.wd.parent);
}

}  // namespace ridaz::vodi
