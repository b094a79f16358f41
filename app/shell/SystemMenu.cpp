#include "app/shell/SystemMenu.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/core/DialogToast.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWidget.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"
#include "vodi/widgets/SeparatorWidget.hpp"
#include "vodi/widgets/WindowHeader.hpp"

namespace ridaz {

namespace {

// One item of a menu. An item without a binding has no shortcut.
struct MenuEntry {
    std::string_view title;
    MenuTag tag = MenuTag::none;
    std::string_view binding;   // the window's key binding that chooses it
    vodi::Key key = vodi::Key::unknown;  // taken with Ctrl
    std::string_view shortcut;  // how the binding reads beside the title
    bool separator_before = false;
};

struct BarMenu {
    std::string_view title;
    std::span<const MenuEntry> entries;
    bool sync = false;  // the Sync menu, left out while hidden
};

constexpr std::array kAppEntries{
    MenuEntry{"About Ridaz", MenuTag::none, {}, vodi::Key::unknown, {}, false},
    MenuEntry{"Preferences…", MenuTag::preferences, "ridaz_preferences", vodi::Key::comma, "Ctrl+,", true},
    MenuEntry{"Quit Ridaz", MenuTag::quit, "ridaz_quit", vodi::Key::q, "Ctrl+Q", true},
};
constexpr std::array kFileEntries{
    MenuEntry{"Import…", MenuTag::import_items, "ridaz_import", vodi::Key::n, "Ctrl+N", false},
    MenuEntry{"Set Up Folders…", MenuTag::setup_folders, {}, vodi::Key::unknown, {}, true},
};
constexpr std::array kSyncEntries{
    MenuEntry{"Scan for Changes", MenuTag::scan, {}, vodi::Key::unknown, {}, false},
    MenuEntry{"Sync Now", MenuTag::sync_now, "ridaz_sync_now", vodi::Key::s, "Ctrl+S", false},
};
constexpr std::array kBar{
    BarMenu{"Ridaz", kAppEntries, false},
    BarMenu{"File", kFileEntries, false},
    BarMenu{"Sync", kSyncEntries, true},
};


// Ctrl with exactly this key: Ctrl+Shift+S is not Sync Now.
vodi::KeyBind ctrlKey(vodi::Key key) {
    return vodi::KeyBind{
        .also = std::nullopt, .shift = false, .control = true, .alt = false, .command = false, .key = key};
}

void showAbout(AppState& app) {
    const std::string message = "Ridaz\nVersion " + std::string(kRidazVersion);
    vodi::DialogOptions o;
    o.window = app.window;
    o.title = "About Ridaz";
    o.message = message;  // the dialog keeps its own copy
    o.ok_label = "OK";
    vodi::dialogAdd(o);
}

// What choosing an entry does, once it is known to be enabled.
void choose(AppState& app, const MenuEntry& e) {
    if (e.tag == MenuTag::none)
        showAbout(app);
    else
        ridazMenuAction(app, e.tag);
}

bool entryEnabled(const AppState& app, const MenuEntry& e) {
    return e.tag == MenuTag::none || ridazMenuEnabled(app, e.tag);
}

// One item of an open menu: the title and, at the right, its shortcut. A
// disabled item neither highlights nor takes clicks. True when chosen.
bool drawEntry(const MenuEntry& e, bool enabled, std::uint64_t n) {
    vodi::Window& win = vodi::currentWindow();
    vodi::MenuItemWidget& it = vodi::widgetArenaCreate<vodi::MenuItemWidget>();
    vodi::Options io;
    io.expand = vodi::Expand::horizontal;
    io.id_extra = n;
    vodi::menuItemInit(it, std::source_location::current(), {}, io);
    if (enabled) vodi::menuItemProcessEvents(it);
    vodi::menuItemDrawBackground(it);
    if (!enabled) vodi::widgetProbeDisabled(win, it.wd.id);

    vodi::Options look = vodi::menuItemContentOptions(it);
    if (!enabled) look.color_text = palette_current.colors[kPaletteMutedText];
    vodi::Options row;
    row.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& box = vodi::box(std::source_location::current(), {{}, vodi::Direction::horizontal}, row);
    vodi::LabelWidget title;
    vodi::labelInitNoFmt(title, std::source_location::current(), e.title, {}, look);
    if (!enabled) vodi::widgetProbeDisabled(win, title.wd.id);
    vodi::labelDraw(title);
    vodi::labelDeinit(title);
    if (!e.shortcut.empty()) {
        vodi::Options so = look;
        so.expand = vodi::Expand::horizontal;
        so.margin = vodi::Rect{24, 0, 0, 0};
        if (enabled) so.color_text = palette_current.colors[kPaletteMutedText];
        vodi::LabelInitOptions right;
        right.align = vodi::Point{1, 0.5f};
        vodi::LabelWidget keys;
        vodi::labelInitNoFmt(keys, std::source_location::current(), e.shortcut, right, so);
        vodi::labelDraw(keys);
        vodi::labelDeinit(keys);
    }
    vodi::boxDeinit(box);

    const bool chosen = enabled && vodi::menuItemActivatedRect(it).has_value();
    if (chosen) vodi::menuClose(*vodi::currentMenu);
    vodi::menuItemDeinit(it);
    vodi::widgetArenaRelease(it);
    return chosen;
}

void drawMenu(AppState& app, const BarMenu& m, std::uint64_t n, vodi::Rect from) {
    vodi::Options po;
    po.id_extra = n;
    vodi::FloatingMenuWidget& popup = vodi::newFloatingMenu(std::source_location::current(), {from, {}}, po);
    std::uint64_t i = 0;
    const MenuEntry* chosen = nullptr;
    for (const MenuEntry& e : m.entries) {
        if (e.separator_before) {
            vodi::Options so;
            so.expand = vodi::Expand::horizontal;
            so.margin = vodi::Rect{0, 4, 0, 4};
            so.id_extra = i;
            (void)vodi::separator(std::source_location::current(), so);
        }
        // Asked while drawing, so the item shows what it would do now.
        if (drawEntry(e, entryEnabled(app, e), i++)) chosen = &e;
    }
    vodi::floatingMenuDeinit(popup);
    if (chosen) choose(app, *chosen);
}

// Shortcuts act without an open menu, so each is asked again here; one whose
// menu is left out of the bar does nothing.
void takeShortcuts(AppState& app) {
    vodi::Window& win = vodi::currentWindow();
    for (vodi::Event& ev : win.events) {
        const vodi::KeyEvent* k = ev.key();
        if (!k || k->action != vodi::KeyAction::down || ev.handled) continue;
        for (const BarMenu& m : kBar) {
            if (m.sync && !app.sync_menu_visible) continue;
            for (const MenuEntry& e : m.entries) {
                if (e.binding.empty() || !vodi::keyBindMatches(win.keybinds, *k, e.binding)) continue;
                vodi::eventMarkHandled(ev);
                if (entryEnabled(app, e)) choose(app, e);
            }
        }
    }
}

}  // namespace

Status ridazInstallMenu(vodi::Window& win) {
    for (const BarMenu& m : kBar)
        for (const MenuEntry& e : m.entries)
            if (!e.binding.empty()) RIDAZ_TRY(vodi::keybindPut(win.keybinds, e.binding, ctrlKey(e.key)));
    return {};
}

bool ridazMenuEnabled(const AppState& app, MenuTag tag) {
    switch (tag) {
        case MenuTag::preferences:
        case MenuTag::quit: return true;
        // Both work inside the vault of an open session.
        case MenuTag::import_items:
        case MenuTag::setup_folders: return sessionOpen(app);
        case MenuTag::scan: return sessionOpen(app) && indexAdopted(app);
        case MenuTag::sync_now: return sessionOpen(app) && !jobRunning(app.vault.sync.job);
        case MenuTag::none: break;
    }
    fatal("ridazMenuEnabled: menu tag outside the set");
}

void ridazMenuAction(AppState& app, MenuTag tag) {
    switch (tag) {
        case MenuTag::import_items: app.import_requested = true; break;
        case MenuTag::scan: app.scan_requested = true; break;
        case MenuTag::sync_now: app.sync_requested = true; break;
        case MenuTag::quit: app.quit_requested = true; break;
        case MenuTag::setup_folders: app.setup_folders_requested = true; break;
        case MenuTag::preferences:
            // The selected tab lives outside the modal and is kept.
            if (openModal(app, Modal{ModalKind::settings})) app.settings_just_opened = true;
            break;
        case MenuTag::none:
        default: fatal("ridazMenuAction: menu tag outside the set");
    }
    vodi::refresh(app.window);
}

bool syncMenuWanted(const AppState& app) {
    if (app.settings.auto_sync || !sessionOpen(app)) return false;
    return indexAdopted(app) || !jobRunning(app.vault.sync.job);
}

namespace {

// Where the keyboard goes back to when a menu of the bar closes: the topmost
// modal window when one is open, else the main window.
vodi::WidgetId keyboardHome(const vodi::Window& win) {
    for (auto it = win.subwindows.rbegin(); it != win.subwindows.rend(); ++it)
        if (it->modal) return it->id;
    return win.id;
}

// Whether a modal window lies above the layer `id`.
bool modalAbove(const vodi::Window& win, vodi::WidgetId id) {
    bool above = false;
    for (const vodi::Subwindow& sw : win.subwindows) {
        if (above && sw.modal) return true;
        above = above || sw.id == id;
    }
    return false;
}

// A press on the bar takes the keyboard to it, so that the menu it opens
// stays open while the user goes on to one of its items.
void takeBarFocus(vodi::Window& win, const vodi::BoxWidget& strip) {
    const vodi::EventTargetOptions target{strip.wd.id, std::nullopt, std::nullopt,
                                          vodi::borderScaledRect(strip.wd).r, false};
    for (vodi::Event& e : win.events) {
        const vodi::MouseEvent* m = e.mouse();
        if (m && m->action == vodi::MouseAction::focus && vodi::eventTargetsWidget(win, e, target))
            vodi::setFocusedSubwindow(win, strip.wd.id, e.num);
    }
}

}  // namespace

void renderSystemMenu(AppState& app) {
    app.sync_menu_visible = syncMenuWanted(app);
    takeShortcuts(app);
    vodi::Window& win = vodi::currentWindow();

    // The bar stands for the platform's menu bar, which no window covers: it
    // keeps its place at the top of the window's layout, but is drawn in a
    // layer of its own that is lifted above any modal window, so that an
    // open modal, which takes the pointer from everything below it, leaves
    // the bar's menus in reach and undimmed.
    vodi::Options so;
    so.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& strip = layoutBox(std::source_location::current(), vodi::Direction::vertical, so);
    vodi::FloatingLayer layer;
    vodi::floatingLayerEnter(win, layer, strip.wd, false, false, true);
    // The keyboard comes to the bar only with a press on it: a modal that
    // closes hands it back to the window beneath, not to the bar above it.
    if (vodi::Subwindow* sw = vodi::subwindowFind(win.subwindows, strip.wd.id)) sw->takes_focus = false;
    if (modalAbove(win, strip.wd.id)) vodi::raiseSubwindow();
    takeBarFocus(win, strip);

    vodi::Options bo;
    bo.expand = vodi::Expand::horizontal;
    bo.background = true;
    bo.color_fill = palette_current.colors[kPaletteSurface];
    // A strip along the window's top edge, kept low so the screens below
    // lose little height.
    bo.padding = vodi::Rect{4, 1, 4, 1};
    bo.corners = vodi::Corners{};
    bo.border = vodi::Rect{0, 0, 0, 1};
    bo.color_border = palette_current.colors[kPaletteDivider];
    vodi::MenuInitOptions mo;
    mo.parent_subwindow = keyboardHome(win);
    vodi::MenuWidget bar;
    vodi::menuInit(bar, std::source_location::current(), mo, bo);
    std::uint64_t n = 0;
    for (const BarMenu& m : kBar) {
        const std::uint64_t i = n++;
        if (m.sync && !app.sync_menu_visible) continue;
        vodi::Options to;
        to.id_extra = i;
        to.padding = vodi::Rect{4, 0, 4, 0};
        if (auto from = vodi::menuItemLabel(std::source_location::current(), m.title, {true}, to))
            drawMenu(app, m, i, *from);
    }
    vodi::menuDeinit(bar);
    // With no menu open no title of the bar holds the keyboard: the one whose
    // menu has just closed would otherwise stay highlighted.
    if (!bar.submenu_active) vodi::setFocusedWidget(win, std::nullopt, strip.wd.id, std::nullopt);
    vodi::floatingLayerLeave(win, layer);
    const float below = strip.wd.rect.y + strip.wd.rect.h;
    app.modal_room = vodi::Rect{win.wd.rect.x, below, win.wd.rect.w, std::max(win.wd.rect.h - below, 0.0f)};
    vodi::boxDeinit(strip);
}

}  // namespace ridaz
