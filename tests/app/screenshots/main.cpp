// `make screenshots`: runs the program on the X display named by DISPLAY
// (Xvfb in the make target) through scripted journeys and writes one PNG per
// screen into the folder given as the only argument. Each journey starts
// from a fresh home and vault folder, so the pictures show what a newcomer
// sees. Later screens add their journeys here.
#include <cstdio>
#include <string>

#include "app/AppState.hpp"
#include "app/UnlockJob.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/app/ProgramHarness.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

struct Shot {
    const char* file;
    const char* what;
    std::function<void(Journey&)> journey;
    std::function<void(const std::string& home)> prepare;  // the home folder before the start; none: left empty
};

// The first start on a machine without an account.
void firstStart(Journey& j) {
    j.frames(3);
    j.check(j.app().screen == Screen::registration, "the first start shows the registration screen");
}

// A device that holds an account: its config.json names the user, so the
// vault starts locked.
void writeLockedDevice(const std::string& home) {
    FakeEnvironment vars{{"VOVIR_IRUR", home}};
    Config config;
    config.user = Config::User{"acct-1", "brave jolly otter", std::nullopt, std::nullopt, std::nullopt};
    config.device = Config::Device{};
    config.device->device_guid = "device-1";
    (void)saveConfig(vars.env(), config);
}

// The locked screen after a wrong passphrase.
void unlockDialog(Journey& j) {
    j.frames(3);
    AppState& app = j.app();
    j.check(app.screen == Screen::browsing && !sessionOpen(app), "a locked device");
    app.unlock_error = kUnlockWrongPassphrase;
    fieldSet(app.unlock_passphrase, "plum orchard");
    j.frames(3);
    j.check(j.find("Label", "Unlock vault") != nullptr, "the unlock dialog");
}

// The menu bar over the locked screen with its first menu open: About,
// Preferences and Quit act without a session.
void appMenu(Journey& j) {
    j.frames(3);
    j.click("Label", "Ridaz");
    j.frames(3);
    j.check(j.find("Label", "Quit Ridaz") != nullptr, "the application menu is open");
}

int takeShots(const std::string& folder) {
    const Shot shots[] = {
        {"first-start.png", "first start, no account yet", firstStart, {}},
        {"unlock.png", "the unlock dialog after a wrong passphrase", unlockDialog, writeLockedDevice},
        {"menu.png", "the menu bar with the application menu open", appMenu, writeLockedDevice},
    };
    int failed = 0;
    for (const Shot& shot : shots) {
        TempDir home;
        if (shot.prepare) shot.prepare(home.path);
        ProgramRun run;
        run.home = home.path;
        run.vault = home.path + "/Ridaz";
        run.offscreen = false;
        const std::string path = folder + "/" + shot.file;
        ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
            shot.journey(j);
            j.screenshot(path);
        });
        std::vector<std::string> failures = reportFailures(outcome);
        if (outcome.status != 0 || !failures.empty()) ++failed;
        std::printf("%s: %s (%s)\n", path.c_str(), shot.what, failures.empty() ? "written" : "FAILED");
        for (const std::string& line : failures) std::printf("  %s\n", line.c_str());
    }
    return failed == 0 ? 0 : 1;
}

}  // namespace
}  // namespace ridaz::test

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    return ridaz::test::takeShots(argv[1]);
}
