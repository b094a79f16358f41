// The per-frame function on the scripted backend, frame by frame with the
// frame time set by the test: the theme, quit, the first-run screens, and
// the action tail's requests, job starts, auto-sync trigger and refresh.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "app/modals/OperationModal.hpp"
#include "app/shell/AppState.hpp"
#include "app/Frame.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/Palette.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/Focus.hpp"

namespace ridaz {
namespace {

using test::AppFixture;
using test::RunningFor;

constexpr std::int64_t kSecond = 1'000'000'000;

// One frame stamped `t` (nanoseconds of the window's clock); what frame returned.
bool runFrame(AppFixture& f, std::int64_t t) {
    EXPECT_TRUE(vodi::windowBegin(f.win, t));
    bool keep = frame(f.app);
    EXPECT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    return keep;
}

std::size_t requestsTo(AppFixture& f, std::string_view line) {
    std::size_t n = 0;
    for (const test::CapturedRequest& r : f.server.taken()) n += r.requestLine.rfind(line, 0) == 0;
    return n;
}

TEST(Frame, ThemeFollowsThePreferenceEveryFrame) {
    AppFixture f;
    // The scripted backend runs without SDL video: the system gives no answer,
    // which counts as light.
    struct Row {
        ThemePref pref;
        bool dark;
    } rows[] = {{ThemePref::dark, true}, {ThemePref::light, false}, {ThemePref::system, false}, {ThemePref::dark, true}};
    std::int64_t t = kSecond;
    for (const Row& row : rows) {
        f.app.settings.theme_pref = row.pref;
        runFrame(f, t += kSecond);
        EXPECT_EQ(f.win.theme.dark, row.dark) << static_cast<int>(row.pref);
        EXPECT_EQ(palette_current.colors, (row.dark ? kPaletteDark : kPaletteLight).colors);
    }
}

TEST(FrameDeath, AThemePreferenceOutsideTheSetStops) {
    AppFixture f;
    f.app.settings.theme_pref = static_cast<ThemePref>(3);
    EXPECT_DEATH(runFrame(f, kSecond), "theme preference");
}

TEST(Frame, QuitEndsTheFrameBeforeAnythingElse) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    f.app.quit_requested = true;
    f.app.sync_requested = true;
    f.app.setup_folders_requested = true;
    EXPECT_FALSE(runFrame(f, kSecond));
    // The action tail did not run: the requests are untouched, nothing started.
    EXPECT_TRUE(f.app.sync_requested);
    EXPECT_TRUE(f.app.setup_folders_requested);
    EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::idle);
    EXPECT_EQ(f.app.screen, Screen::browsing);
}

TEST(Frame, FirstRunScreensAreOfferedOnceASessionIsOpen) {
    struct Row {
        const char* name;
        bool session, intro_offered, wizard_offered, modal;
        Screen want;
    } rows[] = {
        {"no session: nothing offered", false, false, false, false, Screen::browsing},
        {"intro first", true, false, false, false, Screen::intro},
        {"then the wizard offer", true, true, false, false, Screen::wizard_offer},
        {"both offered: browsing", true, true, true, false, Screen::browsing},
        {"an open modal waits", true, false, false, true, Screen::browsing},
    };
    for (const Row& row : rows) {
        AppFixture f;
        if (row.session) f.openSession();
        f.app.settings.intro_offered = row.intro_offered;
        f.app.settings.wizard_offered = row.wizard_offered;
        if (row.modal) f.app.modal = Modal{ModalKind::settings};
        runFrame(f, kSecond);
        EXPECT_EQ(f.app.screen, row.want) << row.name;
    }
}

TEST(Frame, AutoSyncIsAttemptedEveryIntervalAndStartsOnceTheIndexIsAdopted) {
    AppFixture f;
    f.openSession();
    f.app.settings.auto_sync_interval_s = 10;
    // Index still loading: the attempt is recorded, no pass starts.
    runFrame(f, 10 * kSecond + 1);
    EXPECT_EQ(f.app.last_auto_sync_ns, 10 * kSecond + 1);
    EXPECT_TRUE(f.app.sync_end_handled);
    EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::idle);
    EXPECT_TRUE(std::filesystem::is_directory(f.app.vault.vaultPath + "/Incoming"));

    f.loadAndAdoptIndex();
    // Exactly the interval since the last attempt is not more than it.
    runFrame(f, 20 * kSecond + 1);
    EXPECT_EQ(f.app.last_auto_sync_ns, 10 * kSecond + 1);
    EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::idle);

    {
        // The pass waits for the server until the frame is looked at.
        test::HeldAnswers held(f.server);
        runFrame(f, 20 * kSecond + 2);
        EXPECT_EQ(f.app.last_auto_sync_ns, 20 * kSecond + 2);
        EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::running);
        EXPECT_FALSE(f.app.sync_end_handled);
    }
    AppFixture::waitEnded(f.app.vault.sync.job);
    runFrame(f, 21 * kSecond);  // takes the end and loads the index again
    EXPECT_TRUE(f.app.sync_end_handled);
    EXPECT_FALSE(indexAdopted(f.app));
}

TEST(Frame, AutoSyncWaitsForModalsFavouritesAndRunningJobsButNotForSettings) {
    struct Row {
        const char* name;
        std::function<void(AppFixture&)> setUp;
        bool starts;
    } rows[] = {
        {"settings window open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::settings}; }, true},
        {"plan open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::plan}; }, false},
        {"metadata editor open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::meta_editor}; }, false},
        {"move picker open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::move_picker}; }, false},
        {"operation open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::operation}; }, false},
        {"link approval open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::link_approval}; }, false},
        {"share open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::share}; }, false},
        {"shared with me open", [](AppFixture& f) { f.app.modal = Modal{ModalKind::shared_with_me}; }, false},
        {"favourite edit queued",
         [](AppFixture& f) {
             FavEdit edit;
             edit.present = true;
             edit.path = "Taxes/return.pdf";
             f.app.fav_queue.push_back(edit);
         },
         false},
        {"auto-sync off", [](AppFixture& f) { f.app.settings.auto_sync = false; }, false},
        {"last sync's end not taken", [](AppFixture& f) { f.app.sync_end_handled = false; }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppFixture f;
        f.openSession();
        f.loadAndAdoptIndex();
        row.setUp(f);
        EXPECT_EQ(autoSyncDue(f.app, 11 * kSecond), row.starts);
        runFrame(f, 11 * kSecond);
        EXPECT_EQ(f.app.last_auto_sync_ns == 11 * kSecond, row.starts);
    }
    // A running metadata or tag job holds it back too.
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    for (WorkerJob* job : {&f.app.vault.meta.job, &f.app.vault.tagOp.job, &f.app.vault.apply.job}) {
        RunningFor busy(*job);
        EXPECT_FALSE(autoSyncDue(f.app, 11 * kSecond));
    }
}

// Sync Now and Scan for Changes while a sync runs: the request is taken and
// Escape in a modal window does what its dismissing button does ("Cancel",
// "Close" or "Done"), wherever the keyboard focus stands inside it.
TEST(Frame, EscapeDoesWhatTheOpenModalsDismissingButtonDoes) {
    struct Row {
        const char* name;
        std::function<void(AppFixture&, const std::string&)> open;
        ModalKind kind;
    } rows[] = {
        {"settings window",
         [](AppFixture& f, const std::string&) { ASSERT_TRUE(openModal(f.app, Modal{ModalKind::settings})); },
         ModalKind::settings},
        {"metadata editor", [](AppFixture& f, const std::string&) { f.app.meta_editor_target = "a.txt"; },
         ModalKind::meta_editor},
        {"move picker",
         [](AppFixture& f, const std::string& file) {
             f.app.move_selection_target = std::vector<std::string>{file};
         },
         ModalKind::move_picker},
        {"operation", [](AppFixture& f, const std::string& file) { openOpModal(f.app, OpKind::delete_file, file); },
         ModalKind::operation},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppFixture f;
        f.openSession();
        f.loadAndAdoptIndex();
        f.app.settings.auto_sync = false;
        const std::string file = f.app.vault.vaultPath + "/a.txt";
        std::filesystem::create_directories(f.app.vault.vaultPath);
        std::ofstream(file) << "a";
        std::int64_t t = kSecond;
        // The keyboard in the window, as when it opened, or in the browser
        // beneath it, as after a menu or a click beside the window.
        for (bool beneath : {false, true}) {
            SCOPED_TRACE(beneath ? "keyboard in the browser" : "keyboard in the window");
            row.open(f, file);
            for (int i = 0; i < 3; ++i) runFrame(f, t += kSecond / 10);
            ASSERT_TRUE(f.app.modal && f.app.modal->kind == row.kind);
            if (beneath) vodi::setFocusedSubwindow(f.win, f.win.id, std::nullopt);
            ASSERT_TRUE(vodi::addEventKey(f.win, vodi::KeyEvent{0, vodi::Key::escape, vodi::KeyAction::down}));
            for (int i = 0; i < 2; ++i) runFrame(f, t += kSecond / 10);
            EXPECT_FALSE(f.app.modal);
            EXPECT_TRUE(std::filesystem::exists(file)) << "Escape is not the confirming button";
        }
    }
}

// dropped, not kept for later.
TEST(Frame, RequestsRefusedWhileASyncRunsAreDropped) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    f.app.settings.auto_sync = false;
    {
        RunningFor busy(f.app.vault.sync.job);
        f.app.sync_requested = true;
        f.app.scan_requested = true;
        runFrame(f, kSecond);
        EXPECT_FALSE(f.app.sync_requested);
        EXPECT_FALSE(f.app.scan_requested);
        EXPECT_TRUE(f.app.sync_end_handled);
        EXPECT_FALSE(f.app.vault.plan);
        EXPECT_FALSE(f.app.modal);
    }
    runFrame(f, 2 * kSecond);
    EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::idle);
    EXPECT_FALSE(f.app.vault.plan);
}

TEST(Frame, SyncNowIsTakenOnceAndItsEndReloadsTheIndexOnce) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    f.app.settings.auto_sync = false;
    (void)f.server.taken();
    f.app.sync_requested = true;
    {
        test::HeldAnswers held(f.server);
        runFrame(f, 3 * kSecond);
        EXPECT_FALSE(f.app.sync_requested);
        EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::running);
        EXPECT_FALSE(f.app.sync_end_handled);
    }
    AppFixture::waitEnded(f.app.vault.sync.job);
    runFrame(f, 4 * kSecond);
    EXPECT_TRUE(f.app.sync_end_handled);
    AppFixture::settle(f.app.vault.indexJob);
    runFrame(f, 5 * kSecond);
    runFrame(f, 6 * kSecond);
    EXPECT_TRUE(indexAdopted(f.app));
    // One index fetch by the sync itself, one by the reload after it.
    EXPECT_EQ(requestsTo(f, "GET /v1/index"), 2u);
}

TEST(Frame, ScanForChangesHoldsAPlanOrLogsItsFailure) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    f.app.settings.auto_sync = false;
    std::filesystem::create_directories(f.app.vault.vaultPath + "/Incoming");
    test::writeFile(f.app.vault.vaultPath + "/Incoming/receipt.pdf", "receipt");
    f.app.scan_requested = true;
    runFrame(f, 2 * kSecond);
    ASSERT_TRUE(f.app.vault.plan);
    ASSERT_EQ(f.app.vault.plan->rows.size(), 1u);
    EXPECT_EQ(f.app.vault.plan->rows[0].kind, PlanKind::NEW);
    ASSERT_TRUE(f.app.modal);
    EXPECT_EQ(f.app.modal->kind, ModalKind::plan);

    // A vault folder that cannot be listed: logged, and the old plan is gone.
    f.app.modal.reset();
    std::filesystem::remove_all(f.app.vault.vaultPath);
    test::LogCapture log;
    f.app.scan_requested = true;
    runFrame(f, 3 * kSecond);
    EXPECT_FALSE(f.app.vault.plan);
    EXPECT_FALSE(f.app.modal);
    EXPECT_NE(log.lines.find("error: scan failed: "), std::string::npos) << log.lines;
}

TEST(Frame, SetUpFoldersOpensTheWizardAndRemembersTheOffer) {
    AppFixture f;
    f.openSession();
    f.app.setup_folders_requested = true;
    runFrame(f, kSecond);
    EXPECT_FALSE(f.app.setup_folders_requested);
    EXPECT_EQ(f.app.screen, Screen::folder_wizard);
    EXPECT_TRUE(f.app.settings.wizard_offered);
    EXPECT_NE(test::readFile(f.settingsFile).find("\"wizard_offered\": true"), std::string::npos);
}

TEST(Frame, SetUpFoldersIsRefusedWithoutASession) {
    AppFixture f;
    f.app.setup_folders_requested = true;
    runFrame(f, kSecond);
    EXPECT_FALSE(f.app.setup_folders_requested);  // taken all the same
    EXPECT_EQ(f.app.screen, Screen::browsing);
    EXPECT_FALSE(f.app.settings.wizard_offered);
    EXPECT_FALSE(std::filesystem::exists(f.settingsFile));
}

TEST(Frame, AFrameThatTookARequestOrEndedAJobAsksForTheNext) {
    AppFixture f;
    f.app.settings.auto_sync = false;
    runFrame(f, kSecond);
    int idle = f.backend.wakeups.load();
    runFrame(f, 2 * kSecond);
    EXPECT_EQ(f.backend.wakeups.load(), idle);  // nothing happened: no frame is asked for

    f.app.sync_requested = true;  // refused without a session, yet taken
    runFrame(f, 3 * kSecond);
    EXPECT_EQ(f.backend.wakeups.load(), idle + 1);

    f.openSession();
    f.loadAndAdoptIndex();
    f.app.sync_requested = true;
    {
        // The sync's end comes after this frame, not within it.
        test::HeldAnswers held(f.server);
        runFrame(f, 4 * kSecond);
        EXPECT_EQ(jobStatus(f.app.vault.sync.job), JobStatus::running);
    }
    // The worker's own wake-up is behind it before the count is read.
    AppFixture::settle(f.app.vault.sync.job);
    int before = f.backend.wakeups.load();
    {
        // The index loaded again after the sync waits too: only the frame
        // itself can have asked for the next.
        test::HeldAnswers held(f.server);
        runFrame(f, 5 * kSecond);  // the sync's end is taken here
        EXPECT_TRUE(f.app.sync_end_handled);
        EXPECT_GT(f.backend.wakeups.load(), before);
    }
}

}  // namespace
}  // namespace ridaz
