/*
 * Runs one menu entry for one frame: it registers the widget, turns key and mouse events into
 * flags, paints the entry's fill and supplies colours for the content. State is shared with the
 * enclosing menu through currentMenu: an item opens or closes the submenu there and reports focus
 * to it, so items belong between menuInit and menuDeinit. Order matters within an item too: the
 * events set the highlight, painting derives the fade and the active look from it, and the
 * content's colours come from those two. The item stays the current parent until menuItemDeinit.
 */
#include "vodi/widgets/MenuItemWidget.hpp"

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/BorderAndFill.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options menu_item = [] {
    Options o = optionsNamed("Menu Item");
    o.padding = Rect{6, 6, 6, 6};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::control;
    o.role = AccessibilityRole::menu_item;
    return o;
}();
}  // namespace defaults
namespace {

static_assert(kWidgetDataFirst<MenuItemWidget>);

// The item is not consulted; the innermost menu being built is taken. A popup menu opened from one
// item must therefore be finished before the next item of the outer menu runs, or that item would
// change the wrong menu's flags.
MenuWidget& menuOf(const MenuItemWidget&) {
    require(currentMenu != nullptr, "a menu item outside a menu");
    return *currentMenu;
}

bool focusedInCurrent(WidgetId id) { return focusedWidgetIdInCurrentSubwindow() == id; }

// A menu bar entry keeps the focus after its menu closed; driven by the
// mouse, that focus shows only while the entry's menu is open, or the
// entry would stay lit once the pointer left it.
bool focusShows(const MenuItemWidget& it, const MenuWidget& menu) {
    // Driven by keys the focus must be visible, since it is what the next key acts on. Inside a
    // popup it shows in mouse mode as well.
    if (!menu.mouse_mode || currentFloatingMenu) return true;
    return it.init_opts.submenu && menu.submenu_active;
}

bool leftOrTouch(MouseButton b) { return b == MouseButton::left || buttonIsTouch(b); }

// Keyboard side of an entry. A plain entry becomes activated; a submenu entry only raises the
// menu's flag, and menuItemActivatedRect then reports where to open. Key actions other than down
// are left unhandled here, so the menu can still look at them in menuDeinit.
void processKey(MenuItemWidget& it, MenuWidget& menu, Event& e, const KeyEvent& k) {
    if (k.action != KeyAction::down) return;
    const bool submenu = it.init_opts.submenu;
    const bool vertical = menu.init_opts.dir == Direction::vertical;
    if (keyBindMatches(k, "activate")) {
        eventMarkHandled(e);
        if (submenu) {
            menu.submenu_active = true;
        } else {
            it.activated = true;
            refresh(nullptr, std::source_location::current(), it.wd.id);
        }
    } else if (submenu && ((k.code == Key::right && vertical) || (k.code == Key::down && !vertical))) {
        // The opening arrow points to where the submenu lies: right of a column, below a bar. The
        // other arrows are left to the menu and its focus group.
        eventMarkHandled(e);
        menu.submenu_active = true;
    }
}

// Mouse and touch side of an entry. Submenus react to the press, plain entries to the release, so
// a press can still be abandoned by moving away before letting go.
void processMouse(MenuItemWidget& it, MenuWidget& menu, Event& e, const MouseEvent& m) {
    Window& win = currentWindow();
    const bool submenu = it.init_opts.submenu;
    switch (m.action) {
        case MouseAction::focus:
            eventMarkHandled(e);
            // Taking the focus here matters for the release below, which activates a plain entry
            // only while that entry holds the focus.
            setFocusedWidget(win, it.wd.id, std::nullopt, e.num);
            break;
        case MouseAction::press:
            if (!leftOrTouch(m.button)) break;
            eventMarkHandled(e);
            if (submenu) {
                // The marker tells the release of the opening press from a
                // second click on an open bar entry.
                dataRemove(menu.wd.id, kSubmenusActivatingKey);
                // Traced on a bar entry: the first press finds no open submenu and stores the
                // marker, so its release leaves the submenu open. A second press removes the
                // marker and, with the submenu already open, stores none, so its release closes
                // it. The removal has to come first, or an old marker would keep the second click
                // from closing.
                if (!currentFloatingMenu && !menu.submenu_active) dataSetSlice(menu.wd.id, kSubmenusActivatingKey, "");
                menu.submenu_active = true;
            }
            if (buttonIsTouch(m.button)) {
                // A finger is captured so that its later motion and release still come to this
                // entry, and the press point is noted for the dragging test in the motion case. A
                // mouse button takes no capture.
                mouseCaptureSet(win, &it.wd, e.num);
                dragPrepare(m.point, m.button);
            }
            break;
        case MouseAction::release:
            if (!leftOrTouch(m.button)) break;
            eventMarkHandled(e);
            if (submenu) {
                // Entries inside a popup skip the closing, so clicking one again leaves its
                // submenu open.
                if (!currentFloatingMenu && !dataGetSlice(menu.wd.id, kSubmenusActivatingKey)) {
                    menu.submenu_active = false;
                    refresh(nullptr, std::source_location::current(), it.wd.id);
                }
            } else if (focusedInCurrent(it.wd.id)) {
                // The focus may have arrived by hovering, so a button pressed on one entry and
                // released on another activates the one under the pointer at release.
                it.activated = true;
                refresh(nullptr, std::source_location::current(), it.wd.id);
            }
            // Only this entry's own capture is given up; another widget's must stay untouched.
            if (captured(win, it.wd.id)) mouseCaptureSet(win, nullptr, e.num);
            dragStop();
            break;
        case MouseAction::motion:
            // A moving finger lets an enclosing scroll area take it over.
            if (buttonIsTouch(m.button) && captured(win, it.wd.id) && dragging(m.point)) {
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
            }
            break;
        case MouseAction::position:
            // The focus follows the pointer only when it really moved, so a pointer at rest does
            // not take the focus back from the arrow keys. On a menu with no focused item and no
            // open submenu, hovering merely highlights.
            if (win.mouse_pt != win.mouse_pt_prev && (menu.had_focused_item || menu.submenu_active)) {
                setFocusedSubwindow(win, std::nullopt, std::nullopt);
                setFocusedWidget(win, it.wd.id, std::nullopt, e.num);
                // Submenus in popups open on hover, without delay.
                if (submenu && currentFloatingMenu) menu.submenu_active = true;
            }
            // After a key event the menu leaves mouse mode, and an entry that happens to lie under
            // the pointer stays unlit until a mouse event other than a position brings the mode
            // back.
            if (menu.mouse_mode) {
                it.mouse_over = true;
                cursorSet(win, Cursor::arrow);
                it.highlight = true;
            }
            break;
        default:
            break;
    }
}

}  // namespace

// The frame's flags are cleared before events are read, so an activation lasts one frame. The
// widget's ordinary border and background are painted here, beneath what menuItemDrawBackground
// adds for the current state.
void menuItemInit(MenuItemWidget& it, CallSite src, MenuItemInitOptions init, const Options& options) {
    Window& win = currentWindow();
    it.wd = widgetDataInit(src, false, optionsMergeOver(defaults::menu_item, options));
    it.init_opts = init;
    it.fade = 0;
    it.highlight = it.activated = it.show_active = it.mouse_over = false;
    widgetDataRegister(it.wd);
    widgetProbe(win, it.wd);
    tabIndexSetEx(it.wd.id, it.wd.options.tab_index, it.wd.rect_scale);
    widgetPaintBorderAndFill(it.wd);
    win.current_parent = widgetOf(it, kDefaultWidgetOps);
}

// The whole event list is walked and matched by id or by the border box. Results stay in flags
// until menuItemDrawBackground and menuItemActivatedRect read them, so this must run before both.
void menuItemProcessEvents(MenuItemWidget& it) {
    Window& win = currentWindow();
    MenuWidget& menu = menuOf(it);
    const EventTargetOptions target{it.wd.id, std::nullopt, std::nullopt, borderScaledRect(it.wd).r, false};
    for (Event& e : win.events) {
        if (!eventTargetsWidget(win, e, target)) continue;
        if (const KeyEvent* k = e.key())
            processKey(it, menu, e, *k);
        else if (const MouseEvent* m = e.mouse())
            processMouse(it, menu, e, *m);
    }
}

void menuItemDrawBackground(MenuItemWidget& it) {
    Window& win = currentWindow();
    MenuWidget& menu = menuOf(it);
    it.fade = hoverFadeStep(it.wd.id, it.highlight);

    const bool focused_here = focusedInCurrent(it.wd.id);
    // menuDeinit uses this to decide whether an unfocused menu closes, and stores it as the next
    // frame's had_focused_item.
    if (focused_here) menu.has_focused_item = true;
    bool kept_focus = widgetIsFocused(win, it.wd.id);
    // The pointer went elsewhere in the menu: the focus goes to the menu.
    if (kept_focus && menu.hovered && !it.mouse_over && (menu.submenu_active || currentFloatingMenu)) {
        setFocusedWidget(win, menu.focus_group.wd.id, std::nullopt, std::nullopt);
        kept_focus = false;
    }
    const bool qualifies = kept_focus || (focused_here && it.highlight);
    // An entry whose submenu is open is not shown as active, and neither is a suppressed one. With
    // highlight colours in mouse mode the pointer must also be over the menu; a focus ring has no
    // such condition.
    it.show_active = qualifies && !(it.init_opts.submenu && menu.submenu_active) && !it.init_opts.suppress_active &&
                     (it.init_opts.focus_as_outline || !menu.mouse_mode || menu.hovered);

    const ScaledRect border = borderScaledRect(it.wd);
    // The exit for a clipped entry comes after the focus work above, so an entry scrolled out of
    // sight still reports its focus and settles show_active.
    if (rectEmpty(rectIntersect(border.r, win.clip_rect))) return;
    const ScaledRect fill_box = fillScaledRect(it.wd);
    // The fill uses the same options the content gets, so text and background match. They depend
    // on fade and show_active and cannot be taken earlier.
    const Options content = menuItemContentOptions(it);
    const Color fill = content.color_fill ? *content.color_fill : optionsResolveColor(content, ColorKind::fill);
    auto fill_now = [&] {
        rectFillRounded(fill_box.r, cornersScaled(it.wd.options.corners.value_or(Corners{}), fill_box.s),
                        FillConvexOptions{fill, 1, std::nullopt});
    };
    if (it.show_active && it.init_opts.focus_as_outline) {
        widgetDataDrawFocusRing(it.wd);
        if (it.highlight) fill_now();
    } else if (it.show_active || (focused_here && focusShows(it, menu)) || it.highlight || it.fade > 0) {
        fill_now();
    } else if (it.wd.options.background.value_or(false)) {
        fill_now();
    }
}

// Two ways out: the entry's own colours, blended towards the hover colours while a fade runs, or
// the highlight style for an active entry. It changes nothing and may be called repeatedly after
// menuItemDrawBackground.
Options menuItemContentOptions(const MenuItemWidget& it) {
    const Options& o = it.wd.options;
    Options c = optionsLook(o);
    c.corners = o.corners;
    const Color fill = optionsResolveColor(o, ColorKind::fill);
    const Color text = optionsResolveColor(o, ColorKind::text);
    if (!it.show_active || it.init_opts.focus_as_outline) {
        if (it.fade > 0) {
            // At fade 0.25 the colour is a quarter of the way to its hover colour. At fade 0 both
            // colours keep what optionsLook gave.
            c.color_fill = colorLerp(fill, optionsResolveColor(o, ColorKind::fill_hover), it.fade);
            c.color_text = colorLerp(text, optionsResolveColor(o, ColorKind::text_hover), it.fade);
        }
        return c;
    }
    const Theme& theme = o.theme ? *o.theme : currentWindow().theme;
    c.style = StyleKind::highlight;
    // Explicit colours win over the theme: first the hover colour, then the plain one, and the
    // theme's highlight style if neither is set.
    const Color hl_fill = o.color_fill_hover ? *o.color_fill_hover
                          : o.color_fill     ? *o.color_fill
                                             : themeStyleColor(theme, StyleKind::highlight, ColorKind::fill);
    const Color hl_text = o.color_text_hover ? *o.color_text_hover
                          : o.color_text     ? *o.color_text
                                             : themeStyleColor(theme, StyleKind::highlight, ColorKind::text_hover);
    // Under the pointer the active colour fades in from the plain one; with keyboard focus alone
    // there is no fade to follow, so it shows in full at once.
    c.color_fill = it.highlight ? colorLerp(fill, hl_fill, it.fade) : hl_fill;
    c.color_text = it.highlight ? colorLerp(text, hl_text, it.fade) : hl_text;
    return c;
}

// For a plain entry there is a rectangle in the frame of activation only; for a submenu entry it
// comes back each frame while the submenu stays open, so the caller can rebuild the popup.
std::optional<Rect> menuItemActivatedRect(const MenuItemWidget& it) {
    const bool open_submenu = it.init_opts.submenu && currentMenu && currentMenu->submenu_active &&
                              focusedInCurrent(it.wd.id);
    if (!it.activated && !open_submenu) return std::nullopt;
    const Window& win = currentWindow();
    const RectPhysical r = fillScaledRect(it.wd).r;
    const float n = win.natural_scale;
    // Physical pixels become natural units: at a natural scale of 2, an x of 300 becomes 150.
    return Rect{r.x / n, r.y / n, r.w / n, r.h / n};
}

// Runs after the content, whose size has to be known before the entry reports its own to the
// parent.
void menuItemDeinit(MenuItemWidget& it) {
    widgetReportMinSize(it.wd);
    restoreParentWidget(currentWindow(), it.wd.id, it.wd.parent);
}

std::optional<Rect> menuItemLabel(CallSite src, std::string_view text, MenuItemInitOptions init,
                                  const Options& options) {
    MenuItemWidget& it = widgetArenaCreate<MenuItemWidget>();
    menuItemInit(it, src, init, options);
    menuItemProcessEvents(it);
    menuItemDrawBackground(it);
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), text, {}, menuItemContentOptions(it));
    labelDraw(label);
    labelDeinit(label);
    // The rectangle is copied out before the item returns to the arena, after which the record
    // must not be touched.
    std::optional<Rect> r = menuItemActivatedRect(it);
    menuItemDeinit(it);
    widgetArenaRelease(it);
    return r;
}

}  // namespace ridaz::vodi
