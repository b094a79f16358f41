#include "vodi/widgets/FloatingMenuWidget.hpp"

#include <algorithm>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"

namespace ridaz::vodi {

namespace defaults {
Options floating_menu = [] {
    Options o = optionsNamed("FloatingMenu");
    o.border = Rect{1, 1, 1, 1};
    o.padding = Rect{4, 4, 4, 4};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::window;
    o.background = true;
    return o;
}();
}  // namespace defaults

FloatingMenuWidget* currentFloatingMenu = nullptr;

namespace {

constexpr std::string_view kCheckFocusKey = "_check_focus";

static_assert(kWidgetDataFirst<FloatingMenuWidget>);

// Below a bar's entry, beside a menu's item, nothing to avoid outside menus.
Avoid resolveAvoid(std::optional<Avoid> avoid) {
    if (avoid) return *avoid;
    if (!currentMenu) return Avoid::none;
    return currentMenu->init_opts.dir == Direction::horizontal ? Avoid::vertical : Avoid::horizontal;
}

// Where the popup goes this frame. In its first frame it has no size and the
// focus decision waits for the second, once it has its real size and place.
Rect placePopup(FloatingMenuWidget& p, WidgetId id) {
    Window& win = currentWindow();
    const Rect& from = p.init_opts.from;
    const Avoid avoid = resolveAvoid(p.init_opts.avoid);
    const Size* prev = trackingPeek(win.min_sizes, id);
    if (!prev) {
        dataSetSlice(id, kCheckFocusKey, "");
        refresh(nullptr, std::source_location::current(), id);
        return keepRectOnScreen(win.wd.rect, from, avoid, Rect{from.x, from.y, 0, 0});
    }
    const Size want = optionsOuterMinSize(p.options);
    const Rect r = keepRectOnScreen(win.wd.rect, from, avoid,
                                    Rect{from.x, from.y, std::max(want.w, prev->w), std::max(want.h, prev->h)});
    if (dataGetSlice(id, kCheckFocusKey)) {
        dataRemove(id, kCheckFocusKey);
        // Opened by keyboard the popup takes the focus; opened by mouse only
        // when the pointer is already over it.
        const float n = win.natural_scale;
        const RectPhysical screen{win.rect_pixels.x + r.x * n, win.rect_pixels.y + r.y * n, r.w * n, r.h * n};
        if (!currentMenu || !currentMenu->mouse_mode || rectContains(screen, win.mouse_pt))
            setFocusedSubwindow(win, id, std::nullopt);
    }
    return r;
}

}  // namespace

void floatingMenuInit(FloatingMenuWidget& p, CallSite src, const FloatingMenuInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    const Widget parent = win.current_parent;
    p.init_opts = init;
    p.scale = parent.ops->scaledRectFor(parent.self, Rect{}).s / win.natural_scale;
    p.chain_tested = false;
    p.options = optionsMergeOver(defaults::floating_menu, options);

    const WidgetId id = widgetIdHash(parent.data().id, src, options.id_extra.value_or(0));
    Options own = optionsNamed("FloatingMenu");
    own.id_extra = options.id_extra;
    own.rect = placePopup(p, id);
    p.wd = widgetDataInit(src, true, own);

    widgetDataRegister(p.wd);
    widgetProbe(win, p.wd);
    win.current_parent = widgetOf(p, kFloatingWidgetOps);
    floatingLayerEnter(win, p.layer, p.wd, false, false, true);
    p.saved_last_focus = win.focused_widget_in_current_seen;
    p.previous = currentFloatingMenu;
    currentFloatingMenu = &p;

    const RectPhysical screen = borderScaledRect(p.wd).r;
    const EventTargetOptions target{p.wd.id, std::nullopt, std::nullopt, screen, false};
    for (Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (m && m->action == MouseAction::focus && eventTargetsWidget(win, e, target))
            setFocusedSubwindow(win, p.wd.id, e.num);
    }

    Options so;
    so.expand = Expand::both;
    scaleInit(p.scale_widget, std::source_location::current(), ScaleInitOptions{&p.scale}, so);
    Options ao = p.options;
    ao.margin = Rect{};
    ao.expand = Expand::both;
    ScrollAreaInitOptions area;
    area.vertical_bar = ScrollBarShow::never;  // the list still scrolls by wheel and drag
    scrollAreaInit(p.scroll_area, std::source_location::current(), area, ao);

    // For the opener's rule that a pointer heading here crosses its items freely.
    if (currentMenu) currentMenu->child_popup_rect = screen;

    Options mo = optionsLook(p.options);
    mo.expand = Expand::horizontal;
    mo.role = AccessibilityRole::none;
    menuInit(p.menu, std::source_location::current(),
             MenuInitOptions{p.layer.saved_subwindow, Direction::vertical, true}, mo);
}

FloatingMenuWidget& newFloatingMenu(CallSite src, const FloatingMenuInitOptions& init, const Options& options) {
    FloatingMenuWidget& p = widgetArenaCreate<FloatingMenuWidget>();
    floatingMenuInit(p, src, init, options);
    return p;
}

bool floatingMenuChainHasFocus(FloatingMenuWidget& p, bool first) {
    if (!first) p.chain_tested = true;
    const WidgetId focused = currentWindow().focused_subwindow;
    // The enclosing popups are asked even when this one has the focus: being
    // asked is what keeps each of them from testing again on its own, where
    // it would find the focus in a popup it does not know and close the chain.
    if (p.previous) {
        const bool enclosing = floatingMenuChainHasFocus(*p.previous, false);
        return focused == p.wd.id || enclosing;
    }
    return focused == p.wd.id || focused == p.layer.saved_subwindow;
}

void floatingMenuDeinit(FloatingMenuWidget& p) {
    Window& win = currentWindow();
    const EventTargetOptions mouse_target{p.wd.id, std::nullopt, std::nullopt, borderScaledRect(p.wd).r, false};
    const EventTargetOptions key_target{p.wd.id, std::nullopt, std::nullopt, borderScaledRect(p.wd).r, true};
    for (Event& e : win.events) {
        if (const KeyEvent* k = e.key()) {
            if (k->action != KeyAction::down || !eventTargetsWidget(win, e, key_target)) continue;
            if (keyBindMatches(win.keybinds, *k, "next_widget")) {
                eventMarkHandled(e);
                focusNextInTabOrder(win, e.num, win.tab_index_prev, false);
            } else if (keyBindMatches(win.keybinds, *k, "prev_widget")) {
                eventMarkHandled(e);
                focusPrevInTabOrder(win, e.num, win.tab_index_prev, false);
            }
        } else if (const MouseEvent* m = e.mouse()) {
            // A click on the popup's background leaves no item focused.
            if (m->action != MouseAction::focus || !eventTargetsWidget(win, e, mouse_target)) continue;
            eventMarkHandled(e);
            setFocusedWidget(win, std::nullopt, p.wd.id, e.num);
        }
    }

    if (!p.chain_tested && !floatingMenuChainHasFocus(p, true)) {
        menuChainClear(p.menu);
        if (menuCloseHook) menuCloseHook->close(menuCloseHook->context, 1);
        refresh(nullptr, std::source_location::current(), p.wd.id);
    }

    menuDeinit(p.menu);
    scrollAreaDeinit(p.scroll_area);
    scaleDeinit(p.scale_widget);

    const Size least = optionsOuterMinSize(Options{});
    p.wd.min_size = Size{std::max({p.wd.min_size.w, 20 + least.w}), std::max({p.wd.min_size.h, 20 + least.h})};
    minSizeSetAndRefresh(p.wd);

    currentFloatingMenu = p.previous;
    restoreParentWidget(win, p.wd.id, p.wd.parent);
    win.focused_widget_in_current_seen = p.saved_last_focus;
    floatingLayerLeave(win, p.layer);
    widgetArenaRelease(p);
}

}  // namespace ridaz::vodi
