// The menu bar on the scripted backend: which items may act in each state
// of the application, each item chosen by a click and by its shortcut, the
// Sync menu left out while auto-sync is on, the About dialog, and the bar in
// the real frame above the screen.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string_view>

#include "app/Frame.hpp"
#include "app/shell/SystemMenu.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/widgets/WidgetServices.hpp"

namespace ridaz {
namespace {

using test::AppFixture;
using test::RunningFor;
using test::ScreenDriver;

// The bar alone, drawn frame by frame with no action tail, so a request
// stays raised for the test to see.
struct MenuBar {
    AppFixture f;
    ScreenDriver d{f, [this] { renderSystemMenu(f.app); }};

    MenuBar() {
        EXPECT_TRUE(ridazInstallMenu(f.win));
        vodi::widgetServicesInstall(f.win);
        f.app.settings.auto_sync = false;
    }
    void withIndex() {
        f.openSession();
        f.loadAndAdoptIndex();
    }
    // Opens the bar's menu and chooses one of its items.
    void choose(std::string_view menu, std::string_view item) {
        d.click("Label", menu);
        d.click("Label", item);
        d.frame();
    }
    void shortcut(vodi::Key k, vodi::Mod mod = vodi::mods::lcontrol) {
        ASSERT_TRUE(vodi::addEventKey(f.win, vodi::KeyEvent{mod, k, vodi::KeyAction::down}));
        d.frame();
    }
    // The item's label in an open menu: whether it shows, and enabled.
    std::optional<bool> shownEnabled(std::string_view menu, std::string_view item) {
        d.click("Label", menu);
        d.frames(2);
        const vodi::ProbeWidget* w = d.find("Label", item);
        std::optional<bool> r;
        if (w) r = w->enabled;
        // Escape closes it again.
        d.key(vodi::Key::escape);
        d.frames(2);
        return r;
    }
};

struct Enabling {
    bool import, setup, scan, sync_now;
};

// Which items may act, as a table over the application's states. Preferences
// and Quit act in every state; the two that work inside the vault need a
// session; Scan needs the index taken in, Sync Now no sync running.
TEST(SystemMenu, EnablingFollowsTheApplicationsState) {
    struct Row {
        const char* name;
        std::function<void(MenuBar&)> setUp;
        Enabling want;
    } rows[] = {
        {"no session", [](MenuBar&) {}, {false, false, false, false}},
        {"no session, the index job done", [](MenuBar& m) { m.f.app.index_adopted = true; },
         {false, false, false, false}},
        {"session, index still loading", [](MenuBar& m) { m.f.openSession(); }, {true, true, false, true}},
        {"session and its index", [](MenuBar& m) { m.withIndex(); }, {true, true, true, true}},
        {"a modal open", [](MenuBar& m) {
             m.withIndex();
             m.f.app.modal = Modal{ModalKind::operation};
         },
         {true, true, true, true}},
        {"registration screen", [](MenuBar& m) { m.f.app.screen = Screen::registration; },
         {false, false, false, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuBar m;
        row.setUp(m);
        const AppState& app = m.f.app;
        EXPECT_EQ(ridazMenuEnabled(app, MenuTag::import_items), row.want.import);
        EXPECT_EQ(ridazMenuEnabled(app, MenuTag::setup_folders), row.want.setup);
        EXPECT_EQ(ridazMenuEnabled(app, MenuTag::scan), row.want.scan);
        EXPECT_EQ(ridazMenuEnabled(app, MenuTag::sync_now), row.want.sync_now);
        EXPECT_TRUE(ridazMenuEnabled(app, MenuTag::preferences));
        EXPECT_TRUE(ridazMenuEnabled(app, MenuTag::quit));
    }
}

// While a sync (or an auto-sync pass, which runs in the same slot) runs, Sync
// Now may not act; Scan for Changes still may once the index is in.
TEST(SystemMenu, ARunningSyncDisablesSyncNowButNotScan) {
    MenuBar m;
    m.withIndex();
    RunningFor sync(m.f.app.vault.sync.job);
    EXPECT_FALSE(ridazMenuEnabled(m.f.app, MenuTag::sync_now));
    EXPECT_TRUE(ridazMenuEnabled(m.f.app, MenuTag::scan));
    // As drawn: the item shows, muted.
    EXPECT_EQ(m.shownEnabled("Sync", "Sync Now"), false);
    EXPECT_EQ(m.shownEnabled("Sync", "Scan for Changes"), true);
    // Neither the click nor the shortcut gets through.
    m.choose("Sync", "Sync Now");
    m.shortcut(vodi::Key::s);
    EXPECT_FALSE(m.f.app.sync_requested);
}

// Without a session the items that work inside the vault show muted and do
// nothing, whether clicked or through their shortcut.
TEST(SystemMenu, WithoutASessionImportAndSetUpFoldersDoNothing) {
    MenuBar m;
    EXPECT_EQ(m.shownEnabled("File", "Import…"), false);
    EXPECT_EQ(m.shownEnabled("File", "Set Up Folders…"), false);
    m.choose("File", "Import…");
    EXPECT_TRUE(m.d.shows("Set Up Folders…")) << "a muted item keeps its menu open";
    m.d.click("Label", "Set Up Folders…");
    m.shortcut(vodi::Key::n);
    EXPECT_FALSE(m.f.app.import_requested);
    EXPECT_FALSE(m.f.app.setup_folders_requested);
    // Quit is never held back.
    m.shortcut(vodi::Key::q);
    EXPECT_TRUE(m.f.app.quit_requested);
}

// Each item, by a click and, where it has one, by its shortcut, raises what
// it stands for and nothing else.
TEST(SystemMenu, EachItemRaisesItsRequestByClickAndShortcut) {
    struct Row {
        std::string_view menu, item;
        std::optional<vodi::Key> key;
        bool AppState::*flag;
    } rows[] = {
        {"Ridaz", "Quit Ridaz", vodi::Key::q, &AppState::quit_requested},
        {"File", "Import…", vodi::Key::n, &AppState::import_requested},
        {"File", "Set Up Folders…", std::nullopt, &AppState::setup_folders_requested},
        {"Sync", "Scan for Changes", std::nullopt, &AppState::scan_requested},
        {"Sync", "Sync Now", vodi::Key::s, &AppState::sync_requested},
    };
    bool AppState::*all[] = {&AppState::quit_requested, &AppState::import_requested,
                             &AppState::setup_folders_requested, &AppState::scan_requested,
                             &AppState::sync_requested};
    for (const Row& row : rows) {
        for (bool by_key : {false, true}) {
            if (by_key && !row.key) continue;
            SCOPED_TRACE(std::string(row.item) + (by_key ? " by shortcut" : " by click"));
            MenuBar m;
            m.withIndex();
            if (by_key)
                m.shortcut(*row.key);
            else
                m.choose(row.menu, row.item);
            for (bool AppState::*flag : all) EXPECT_EQ(m.f.app.*flag, flag == row.flag);
            EXPECT_FALSE(m.f.app.modal.has_value());
            // A chosen item closes its menu.
            EXPECT_FALSE(m.d.shows(row.item));
        }
    }
}

// A shortcut is Ctrl with exactly its key: other modifiers or none leave it.
TEST(SystemMenu, ShortcutsNeedCtrlAlone) {
    struct Row {
        const char* name;
        vodi::Mod mod;
    } rows[] = {
        {"no modifier", 0},
        {"ctrl and shift", vodi::mods::lcontrol | vodi::mods::lshift},
        {"alt", vodi::mods::lalt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MenuBar m;
        m.withIndex();
        m.shortcut(vodi::Key::s, row.mod);
        m.shortcut(vodi::Key::q, row.mod);
        EXPECT_FALSE(m.f.app.sync_requested);
        EXPECT_FALSE(m.f.app.quit_requested);
    }
}

// "Preferences…" replaces whatever modal is open by a fresh settings window
// and marks it just opened; the tab chosen last is kept (it is not the modal's).
TEST(SystemMenu, PreferencesReplacesTheOpenModal) {
    for (bool by_key : {false, true}) {
        SCOPED_TRACE(by_key ? "Ctrl+," : "click");
        MenuBar m;
        m.withIndex();
        m.f.app.modal = Modal{ModalKind::meta_editor};
        if (by_key)
            m.shortcut(vodi::Key::comma);
        else
            m.choose("Ridaz", "Preferences…");
        ASSERT_TRUE(m.f.app.modal.has_value());
        EXPECT_EQ(m.f.app.modal->kind, ModalKind::settings);
        EXPECT_TRUE(m.f.app.settings_just_opened);
    }
}

// With auto-sync on the Sync menu is left out, and its shortcut with it;
// turning auto-sync off brings it back at the next frame when a session is
// open, and never without one.
TEST(SystemMenu, TheSyncMenuIsLeftOutWhileAutoSyncIsOn) {
    MenuBar m;
    m.f.app.settings.auto_sync = true;
    m.d.frames(2);
    EXPECT_FALSE(m.d.shows("Sync")) << "no session";
    EXPECT_TRUE(m.d.shows("File"));

    m.withIndex();
    m.d.frames(2);
    EXPECT_FALSE(m.d.shows("Sync")) << "auto-sync on";
    EXPECT_FALSE(m.f.app.sync_menu_visible);
    m.shortcut(vodi::Key::s);
    EXPECT_FALSE(m.f.app.sync_requested);

    m.f.app.settings.auto_sync = false;
    m.d.frame();
    EXPECT_TRUE(m.d.shows("Sync"));
    EXPECT_TRUE(m.f.app.sync_menu_visible);
    m.shortcut(vodi::Key::s);
    EXPECT_TRUE(m.f.app.sync_requested);

    // Sync running while the index is still loading: neither item could act.
    MenuBar loading;
    loading.f.openSession();
    RunningFor sync(loading.f.app.vault.sync.job);
    EXPECT_FALSE(syncMenuWanted(loading.f.app));
    loading.d.frames(2);
    EXPECT_FALSE(loading.d.shows("Sync"));
}

TEST(SystemMenu, AboutShowsTheNameAndVersion) {
    MenuBar m;
    m.choose("Ridaz", "About Ridaz");
    m.d.frames(2);
    EXPECT_TRUE(m.d.shows("About Ridaz"));
    EXPECT_NE(m.d.find("TextLayout", "Ridaz\nVersion " + std::string(kRidazVersion)), nullptr);
    EXPECT_FALSE(m.d.shows("Preferences…")) << "the menu closed";
    m.d.click("Label", "OK");
    m.d.frames(2);
    EXPECT_FALSE(m.d.shows("About Ridaz"));
}

// After an item is chosen and the pointer has left the bar, the title of
// its menu is drawn as the others, also once the user types on: no fill of
// its own stays on it.
TEST(SystemMenu, NoTitleStaysHighlightedOnceItsMenuHasClosed) {
    MenuBar m;
    m.withIndex();
    for (std::string_view menu : {"Sync", "Ridaz"}) {
        SCOPED_TRACE(menu);
        m.choose(menu, menu == "Sync" ? "Scan for Changes" : "Preferences…");
        ASSERT_TRUE(vodi::addEventMouseMotion(m.f.win, std::nullopt, vodi::Point{450, 900}));
        m.d.frames(20);  // past the hover fade
        m.d.key(vodi::Key::a);  // typing on: the bar is no longer driven by the mouse
        m.d.frames(2);
        const vodi::ProbeWidget* title = m.d.find("Label", menu);
        ASSERT_NE(title, nullptr);
        const vodi::ProbeWidget* item = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(m.d.probe))
            if (w.kind == "Menu Item" && vodi::rectContains(w.rect, vodi::Point{title->rect.x + 1, title->rect.y + 1}))
                item = &w;
        ASSERT_NE(item, nullptr);
        m.f.backend.draws.clear();
        m.d.frame();
        for (const vodi::RecordedDraw& d : m.f.backend.draws) {
            if (d.kind != vodi::RenderCommandKind::convex_fill && d.kind != vodi::RenderCommandKind::path_fill)
                continue;
            if (d.outline.empty()) continue;
            float l = d.outline[0].x, r = l, t = d.outline[0].y, b = t;
            for (const vodi::Point& p : d.outline) {
                l = std::min(l, p.x), r = std::max(r, p.x), t = std::min(t, p.y), b = std::max(b, p.y);
            }
            const bool on_title = l >= item->rect.x - 1 && r <= item->rect.x + item->rect.w + 1 &&
                                  t >= item->rect.y - 1 && b <= item->rect.y + item->rect.h + 1;
            EXPECT_FALSE(on_title) << "a fill on \"" << menu << "\" at " << l << "," << t;
        }
        m.f.app.modal.reset();
        m.f.app.scan_requested = false;
    }
}

TEST(SystemMenuDeath, TagsOutsideTheSetStop) {
    AppState app;  // no window, no threads: the check comes first
    for (int tag : {0, 2, 7, 9}) {
        EXPECT_DEATH(ridazMenuAction(app, static_cast<MenuTag>(tag)), "menu tag") << tag;
        EXPECT_DEATH((void)ridazMenuEnabled(app, static_cast<MenuTag>(tag)), "menu tag") << tag;
    }
}

// In the real frame: the bar lies above the screen, Quit by its shortcut
// only raises the request and the next frame ends the program, and an
// Import raised without a session is dropped by the action tail.
TEST(SystemMenu, TheFrameDrawsTheBarAboveTheScreenAndTakesItsRequests) {
    AppFixture f;
    ASSERT_TRUE(ridazInstallMenu(f.win));
    vodi::FrameProbe probe;
    f.win.probe = &probe;
    auto run = [&](std::int64_t t) {
        EXPECT_TRUE(vodi::windowBegin(f.win, t));
        bool keep = frame(f.app);
        EXPECT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
        return keep;
    };
    std::int64_t t = 1'000'000'000;
    run(t += 16'000'000);
    run(t += 16'000'000);
    const vodi::ProbeWidget* file = vodi::probeFind(probe, "Label", "File");
    const vodi::ProbeWidget* unlock = vodi::probeFind(probe, "Label", "Unlock vault");
    ASSERT_TRUE(file && unlock);
    EXPECT_LT(file->rect.y + file->rect.h, unlock->rect.y);

    f.app.import_requested = true;
    EXPECT_TRUE(run(t += 16'000'000));
    EXPECT_FALSE(f.app.import_requested) << "taken, and refused without a session";

    ASSERT_TRUE(vodi::addEventKey(f.win, vodi::KeyEvent{vodi::mods::lcontrol, vodi::Key::q, vodi::KeyAction::down}));
    EXPECT_TRUE(run(t += 16'000'000)) << "the frame that takes the shortcut runs to its end";
    EXPECT_TRUE(f.app.quit_requested);
    EXPECT_FALSE(run(t += 16'000'000));
}

// The real program on SDL's offscreen driver: the shortcuts arrive as SDL
// key events through the backend's translation, with the left or the right
// Ctrl key.
TEST(SystemMenu, TheProgramTakesTheShortcutsFromSdlKeyEvents) {
    test::TempDir home;
    test::ProgramRun run;
    run.home = home.path;
    run.vault = home.path + "/Ridaz";
    test::ProgramOutcome outcome = test::runProgram(run, [](test::Journey& j) {
        j.frames(1);
        AppState& app = j.app();
        j.check(j.find("Label", "File") != nullptr, "the menu bar");
        j.pressKey(SDLK_COMMA, SDL_KMOD_RCTRL);
        j.frames(2);
        j.check(app.modal && app.modal->kind == ModalKind::settings, "Ctrl+, opened the settings");
        j.check(!app.quit_requested, "not yet quitting");
        j.pressKey(SDLK_Q, SDL_KMOD_LCTRL);
        j.frames(2);
        j.check(app.quit_requested, "Ctrl+Q asked to quit");
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : test::reportFailures(outcome)) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace ridaz
