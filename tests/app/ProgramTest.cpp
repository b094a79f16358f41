// The real program on SDL's offscreen driver, through the headless harness:
// what a user sees at the first start, a widget found by its text and
// clicked by synthetic events, auto-sync against the development server on
// the injected clock, and a quit that does not wait for a link handshake.
#include <unistd.h>

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "account/LinkWorkers.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/Program.hpp"
#include "app/shell/RtlText.hpp"
#include "core/foundation/Random.hpp"
#include "core/index/MetadataEdits.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/integration/DevServerFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/DialogToast.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/debug/Debug.hpp"

namespace ridaz::test {
namespace {

TEST(Program, TheFirstStartWithoutAnAccountShowsRegistration) {
    TempDir home;
    ProgramRun run;
    run.home = home.path;
    run.vault = "Vault";  // relative: made absolute against the working folder
    ProgramOutcome outcome = runProgram(run, [](Journey& j) {
        j.frames(1);
        AppState& app = j.app();
        j.check(app.screen == Screen::registration, "the registration screen");
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        j.check(fieldView(app.reg.device_name) == std::string_view(host), "the host name as the device name");
        j.check(app.vault.vaultPath == std::filesystem::current_path().string() + "/Vault", "an absolute vault path");
        j.check(j.window().theme.name == "Dezizi", "the application's theme");
        j.check(vodi::text_display_hook == rtlDisplayText, "the right-to-left hook installed");
    });
    expectClean(outcome);
    std::filesystem::remove_all(std::filesystem::current_path() / "Vault");
}

// What the program keeps in gui.json lasts from one run to the next: a
// changed setting and a large offline import's pending entries come back;
// a file that does not read is kept aside and the defaults are used.
TEST(Program, TheDeveloperSwitchOpensTheDebugWindowAndOnlyThat) {
    for (const char* value : {"1", "0"}) {
        TempDir home;
        ProgramRun run;
        run.home = home.path;
        run.vault = home.path + "/Ridaz";
        ::setenv(std::string(kDebugWindowVariable).c_str(), value, 1);
        const bool wanted = std::string_view(value) == "1";
        ProgramOutcome outcome = runProgram(run, [wanted](Journey& j) {
            j.frames(2);
            j.check(vodi::debugState().open == wanted, "the debug window's open flag");
            j.check((j.find("Label", "VODI Debug") != nullptr) == wanted, "the debug window's title in the frame");
        });
        ::unsetenv(std::string(kDebugWindowVariable).c_str());
        expectClean(outcome);
    }
}

TEST(Program, SettingsAndTenThousandPendingEntriesSurviveARestart) {
    TempDir home;
    ProgramRun run;
    run.home = home.path;
    run.vault = home.path + "/Ridaz";
    expectClean(runProgram(run, [](Journey& j) {
        j.frames(1);
        AppState& app = j.app();
        app.settings.theme_pref = ThemePref::dark;
        for (int i = 0; i < 10'000; ++i)
            app.pending_meta.push_back(PendingMeta{"Incoming/scan-" + std::to_string(i) + ".pdf", "", {"scan"}, false, false});
    }));
    expectClean(runProgram(run, [](Journey& j) {
        j.frames(1);
        AppState& app = j.app();
        j.check(app.settings.theme_pref == ThemePref::dark, "the dark preference read back");
        j.check(j.window().theme.dark, "the dark look from the first frame");
        j.check(app.pending_meta.size() == 10'000, "every pending entry read back: " + std::to_string(app.pending_meta.size()));
        j.check(!app.pending_meta.empty() && app.pending_meta.back().rel == "Incoming/scan-9999.pdf", "the last entry");
    }));

    const std::string settings = home.path + "/.ridaz/gui.json";
    writeFile(settings, "{\"auto_sync\": tru");
    expectClean(runProgram(run, [](Journey& j) {
        j.frames(1);
        j.check(j.app().settings.theme_pref == ThemePref::system && j.app().pending_meta.empty(), "the defaults");
    }));
    EXPECT_EQ(readFile(settings + ".corrupt"), "{\"auto_sync\": tru");
}

bool dialog_answered_ok = false;

TEST(Program, WidgetsAreFoundByTextAndWorkedBySyntheticMouseAndKeyboardEvents) {
    TempDir home;
    ProgramRun run;
    run.home = home.path;
    run.vault = home.path + "/Ridaz";
    ProgramOutcome outcome = runProgram(run, [](Journey& j) {
        j.frames(1);
        vodi::DialogOptions dialog;
        dialog.window = &j.window();
        dialog.title = "Import";
        dialog.message = "2 items imported.";
        dialog.callafter = [](vodi::WidgetId, bool ok) { dialog_answered_ok = ok; };
        vodi::dialogAdd(dialog);
        j.frames(2);
        if (!j.click("Button", "Ok")) return;
        j.frames(2);
        j.check(dialog_answered_ok, "the dialog answered with its Ok button");
        // It fades out on the program's clock, which stands still until moved.
        j.check(j.find("Button", "Ok") != nullptr, "the dialog fading out");
        j.advance(kSecondNs);
        j.frames(2);
        j.check(j.find("Button", "Ok") == nullptr, "the dialog gone");

        // The keyboard: Enter answers a dialog through its focused default button.
        dialog_answered_ok = false;
        vodi::dialogAdd(dialog);
        j.frames(2);
        j.pressKey(SDLK_RETURN);
        j.frames(2);
        j.check(dialog_answered_ok, "the dialog answered with Enter");

        // Typed text reaches the window as one text event of the next frame.
        j.type("Re\xCC\x81sume\xCC\x81");
        j.frames(1);
        bool seen = false;
        for (const vodi::Event& e : j.window().events)
            if (const auto* text = std::get_if<vodi::TextEvent>(&e.evt)) seen = text->text == "Re\xCC\x81sume\xCC\x81";
        j.check(seen, "the typed text as a text event");
    });
    expectClean(outcome);
}

TEST_F(ProgramWithServer, AutoSyncRunsOnTheInjectedClockOnceTheIndexIsAdopted) {
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        j.frames(1);
        j.check(j.app().screen == Screen::browsing, "browsing with an account");
        openServerSession(j.app(), server, device);
        j.app().settings.auto_sync_interval_s = 10;
        if (!j.frameUntil([&] { return indexAdopted(j.app()); }, "the index adopted")) return;
        j.check(devServerClearRequests(server).has_value(), "the server's log cleared");
        const std::int64_t last = j.app().last_auto_sync_ns;

        // Nine seconds after the last attempt, however many frames the index
        // took to come: each moved the clock on, and a loaded machine takes more.
        j.advance(std::max<std::int64_t>(last + 9 * kSecondNs - j.window().frame_time_ns, 0));
        j.frames(2);
        j.check(j.app().last_auto_sync_ns == last, "no attempt before the interval");
        j.check(j.app().sync_end_handled, "no pass before the interval");

        j.advance(2 * kSecondNs);
        // The attempt comes with the next frame that nothing holds back (the
        // clock stays where it is meanwhile), and the pass with it.
        if (!j.frameUntil([&] { return j.app().last_auto_sync_ns > last; }, "an attempt once the interval passed"))
            return;
        j.frameUntil([&] { return j.app().sync_end_handled && jobStatus(j.app().vault.sync.job) != JobStatus::idle; },
                     "the pass ended and its end taken");
        j.check(jobStatus(j.app().vault.sync.job) == JobStatus::done, "the pass succeeded: " + j.app().vault.sync.job.error);
    });
    expectClean(outcome);
    // One pass: it posts the head before its scan and again at its pull.
    EXPECT_EQ(requestsTo("POST", "/v1/sync/head"), 2u);
}

TEST_F(ProgramWithServer, QuitWithALinkHandshakeWaitingDoesNotWaitItOut) {
    std::int64_t closed_at = 0;
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        j.frames(1);
        AppState& app = j.app();
        // The new device's side of a link, waiting for an existing device
        // that never comes: it would wait ten minutes.
        LinkServer linkServer = linkServerFrom(app.vault.env);
        auto client = linkClient(linkServer);
        if (!client) return j.check(false, "a relay client");
        auto session = startNewDeviceLink(*client, systemRandom());
        apiClientDeinit(*client);
        if (!session) return j.check(false, "a link started: " + std::string(session.error()));
        app.new_device_link.session = std::move(*session);
        j.check(spawnLinkHandshake(app.registration_job.job, app.new_device_link, linkServer,
                                   quitAwareLinkClock(app), toolkitRefresh(&j.window()))
                    .has_value(),
                "the handshake started");
        j.frames(3);
        j.check(jobStatus(app.registration_job.job) == JobStatus::running, "the handshake waiting");
        j.note("closed " + std::to_string(steadyNowNs()));
        j.closeWindow();
    });
    expectClean(outcome);
    for (const std::string& line : outcome.report)
        if (line.rfind("closed ", 0) == 0) closed_at = std::stoll(line.substr(7));
    ASSERT_GT(closed_at, 0);
    // A hang detector, not a measure of speed: the handshake would wait ten minutes.
    EXPECT_LT(outcome.ended_at_ns - closed_at, std::chrono::nanoseconds(kHangLimit).count());
}

}  // namespace
}  // namespace ridaz::test
