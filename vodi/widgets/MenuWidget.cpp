/*
 * Runs the frame of a menu around its items. menuInit restores the flags kept from the last frame,
 * links the menu into the currentMenu chain and decides mouse mode and hovering before an item
 * looks at them. The items then change those flags directly, and menuDeinit handles the keys they
 * left, stores the flags under the menu's id and unlinks the menu. Menus must therefore end in the
 * reverse order of their beginning. Closing clears the open submenu along the whole chain while
 * the enclosing menus are still being built, so their own menuDeinit stores the closed state.
 */
#include "vodi/widgets/MenuWidget.hpp"

#include <cmath>
#include <numbers>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options menu = [] {
    Options o = optionsNamed("Menu");
    o.style = StyleKind::window;
    o.role = AccessibilityRole::menu;
    return o;
}();
}  // namespace defaults

MenuWidget* currentMenu = nullptr;
std::optional<MenuCloseHook> menuCloseHook;

namespace {

constexpr std::string_view kSubmenuActiveKey = "submenu_active";
constexpr std::string_view kHadFocusedItemKey = "had_focused_item";
constexpr std::string_view kMouseModeKey = "mouse_mode";
constexpr std::string_view kChildPopupRectKey = "child_popup_rect";

static_assert(kWidgetDataFirst<MenuWidget>);

// Whether the pointer, moving from `from` to `to`, heads for the open popup:
// within 60 degrees of the direction to its centre.
bool headingForPopup(Point from, Point to, const RectPhysical& popup) {
    // With the popup's centre straight to the right, a move of (3, 4) has cosine 0.6, about 53
    // degrees, and counts as heading there; (1, 2) has about 0.45, 63 degrees, and does not.
    const float cx = popup.x + popup.w / 2 - from.x, cy = popup.y + popup.h / 2 - from.y;
    const float mx = to.x - from.x, my = to.y - from.y;
    const float lengths = std::hypot(cx, cy) * std::hypot(mx, my);
    // No movement, or a start exactly on the centre, has no direction and would divide by zero.
    if (lengths == 0) return false;
    // Rounding can push the quotient slightly past 1, where acos gives NaN and the comparison
    // would fail for a perfectly straight move.
    const float cosine = std::clamp((cx * mx + cy * my) / lengths, -1.0f, 1.0f);
    return std::acos(cosine) < std::numbers::pi_v<float> / 3;
}

}  // namespace

void menuInit(MenuWidget& m, CallSite src, MenuInitOptions init, const Options& options) {
    Window& win = currentWindow();
    m.wd = widgetDataInit(src, false, optionsMergeOver(defaults::menu, options));
    m.init_opts = init;
    m.subwindow = win.current_subwindow;
    // Kept so that menuDeinit can tell whether the focus changed while the items ran.
    m.last_focus = win.focused_widget_in_current_seen;
    m.child_popup_rect.reset();
    m.submenu_active = dataGet<bool>(m.wd.id, kSubmenuActiveKey).value_or(false);
    m.had_focused_item = dataGet<bool>(m.wd.id, kHadFocusedItemKey).value_or(false);
    m.mouse_mode = dataGet<bool>(m.wd.id, kMouseModeKey).value_or(false);
    m.has_focused_item = false;
    m.hovered = false;
    // Read only to keep the marker of an opening press alive.
    (void)dataGetSlice(m.wd.id, kSubmenusActivatingKey);
    // The popup's place comes from the last frame, because this frame's popup is built only after
    // the items.
    const auto popup_before = dataGet<RectPhysical>(m.wd.id, kChildPopupRectKey);

    win.current_parent = widgetOf(m, kDefaultWidgetOps);
    m.parent_menu = currentMenu;
    // Pushes the menu onto the chain; menuDeinit pops it.
    currentMenu = &m;
    widgetDataRegister(m.wd);
    widgetProbe(win, m.wd);
    widgetPaintBorderAndFill(m.wd);

    const EventTargetOptions target{m.wd.id, std::nullopt, std::nullopt, borderScaledRect(m.wd).r, false};
    const bool moved = win.mouse_pt != win.mouse_pt_prev;
    for (Event& e : win.events) {
        // Mode changes are read from every event, whether or not it targets this menu, and the
        // later one wins. A mere position event does not switch to mouse mode, so keys keep
        // control while the pointer rests.
        if (e.kind() == EventKind::key) m.mouse_mode = false;
        if (const MouseEvent* me = e.mouse(); me && me->action != MouseAction::position) m.mouse_mode = true;
        if (!eventTargetsWidget(win, e, target)) continue;
        const MouseEvent* me = e.mouse();
        if (!me || me->action != MouseAction::position) continue;
        // Items crossed on the way to the open submenu neither highlight nor
        // take the focus.
        if (moved && popup_before && headingForPopup(win.mouse_pt_prev, me->point, *popup_before))
            eventMarkHandled(e);
        // A position marked handled just above does not count as hovering, which also keeps items
        // from handing their focus to the menu during that move.
        if (m.mouse_mode && !e.handled) m.hovered = true;
    }

    focusGroupInit(m.focus_group, std::source_location::current(), FocusGroupInitOptions{false, init.dir, true});
    // Keys reach a freshly opened popup.
    if (currentFloatingMenu && !focusedWidgetIdInCurrentSubwindow())
        setFocusedWidget(win, m.focus_group.wd.id, std::nullopt, std::nullopt);

    // The focus group and this box nest inside the menu, and menuDeinit ends them in reverse. The
    // box expands both ways so the items get the menu's whole content.
    Options bo = optionsLook(m.wd.options);
    bo.expand = Expand::both;
    boxInit(m.box, std::source_location::current(), BoxInitOptions{{}, init.dir, false}, bo);
    widgetPaintBorderAndFill(m.box.wd);
}

void menuChainClear(MenuWidget& menu) {
    for (MenuWidget* m = &menu; m; m = m->parent_menu) {
        dataRemove(m->wd.id, kSubmenusActivatingKey);
        m->submenu_active = false;
    }
}

// Clears the chain first, then tells the hook, and moves the focus last. The outermost menu
// chooses the subwindow, since the inner ones belong to popups that are going away; without a
// choice the current subwindow gets it.
void menuClose(MenuWidget& menu) {
    Window& win = currentWindow();
    refresh(nullptr, std::source_location::current(), menu.wd.id);
    menuChainClear(menu);
    MenuWidget* outermost = &menu;
    while (outermost->parent_menu) outermost = outermost->parent_menu;
    if (menuCloseHook) menuCloseHook->close(menuCloseHook->context, 0);
    setFocusedSubwindow(win, outermost->init_opts.parent_subwindow.value_or(win.current_subwindow), std::nullopt);
}

// Keys are looked at after the items, which have thus had the first chance at them.
void menuDeinit(MenuWidget& m) {
    Window& win = currentWindow();
    // Keys aimed at a widget that took the focus inside the menu during this
    // frame reach the menu too.
    std::optional<WidgetId> focus_id;
    if (win.focused_widget_in_current_seen != m.last_focus) focus_id = win.focused_widget_in_current_seen;
    const EventTargetOptions target{m.wd.id, focus_id, std::nullopt, borderScaledRect(m.wd).r, false};
    const bool vertical = m.init_opts.dir == Direction::vertical;
    for (Event& e : win.events) {
        const KeyEvent* k = e.key();
        if (!k || k->action == KeyAction::up || !eventTargetsWidget(win, e, target)) continue;
        if (k->code == Key::escape) {
            eventMarkHandled(e);
            menuClose(m);
        } else if (k->code == Key::left && vertical) {
            eventMarkHandled(e);
            if (m.parent_menu) {
                // Left closes just this level: the parent menu stays open and gets the focus if
                // its subwindow is known. In a column without a parent the key is merely consumed.
                m.parent_menu->submenu_active = false;
                if (m.init_opts.parent_subwindow) setFocusedSubwindow(win, *m.init_opts.parent_subwindow, e.num);
            }
        } else if ((k->code == Key::right && vertical) || ((k->code == Key::up || k->code == Key::down) && !vertical)) {
            // These keys lead nowhere from here; marking them handled keeps them from acting
            // elsewhere.
            eventMarkHandled(e);
        }
    }

    // The group itself holds the focus in a freshly opened popup or after the pointer left an
    // item. That still counts as focus within the menu, or the next line could close the submenu.
    if (focusedWidgetIdInCurrentSubwindow() == m.focus_group.wd.id) m.has_focused_item = true;
    if (m.init_opts.close_when_unfocused && !m.has_focused_item) m.submenu_active = false;

    boxDeinit(m.box);
    focusGroupDeinit(m.focus_group);

    // Stored after the closing decision above, so the next menuInit starts from the final state.
    // The popup rectangle is removed when no popup was opened, or an old one would go on holding
    // back hovering.
    dataSet(m.wd.id, kMouseModeKey, m.mouse_mode);
    dataSet(m.wd.id, kSubmenuActiveKey, m.submenu_active);
    dataSet(m.wd.id, kHadFocusedItemKey, m.has_focused_item);
    if (m.child_popup_rect)
        dataSet(m.wd.id, kChildPopupRectKey, *m.child_popup_rect);
    else
        dataRemove(m.wd.id, kChildPopupRectKey);

    widgetReportMinSize(m.wd);
    currentMenu = m.parent_menu;
    restoreParentWidget(win, m.wd.id, m.wd.parent);
}

}  // namespace ridaz::vodi
