// `make screenshots`: runs the program on the X display named by DISPLAY
// (Xvfb in the make target) through scripted journeys and writes one PNG per
// screen into the folder given as the only argument. Each journey starts
// from a fresh home and vault folder, so the pictures show what a newcomer
// sees. Later screens add their journeys here.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/AppState.hpp"
#include "app/UnlockJob.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/network/ApiClient.hpp"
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

// A vault folder with files the index does not know yet.
void writeNewFiles(const std::string& home) {
    for (const char* rel : {"Taxes/2024 return.pdf", "Taxes/receipts.zip", "Letters/landlord.txt", "notes.md"}) {
        const std::filesystem::path path = std::filesystem::path(home) / "Ridaz" / rel;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path) << rel;
    }
}

// The plan modal while Apply pushes the second of the scan's rows. The scan
// is real; the session has no server behind it (its sync head fails, which
// the scan outlives), so the apply job is shown at its second row as the
// slot would stand then.
void planDuringApply(Journey& j) {
    j.frames(1);
    AppState& app = j.app();
    app.screen = Screen::browsing;
    app.settings.auto_sync = false;
    app.settings.intro_offered = true;
    app.settings.wizard_offered = true;
    Session& session = app.vault.session.emplace();
    session.random = systemRandom();
    session.clock = systemWallClock();
    session.client = apiClientInit("http://127.0.0.1:9", std::nullopt, "token").value();
    app.adopted_index.emplace();
    app.index_adopted = true;
    app.scan_requested = true;
    j.frames(3);
    j.check(app.modal && app.modal->kind == ModalKind::plan && app.vault.plan, "the plan modal open");
    if (!app.vault.plan) return;
    app.vault.apply.total = app.vault.plan->rows.size();
    app.vault.apply.progress.store(1, std::memory_order_release);
    app.vault.apply.job.status.store(static_cast<std::uint8_t>(JobStatus::running), std::memory_order_release);
    j.frames(3);
    j.check(j.find("Label", "Applying 1/4…") != nullptr, "the apply's progress");
}

int takeShots(const std::string& folder) {
    const Shot shots[] = {
        {"first-start.png", "first start, no account yet", firstStart, {}},
        {"unlock.png", "the unlock dialog after a wrong passphrase", unlockDialog, writeLockedDevice},
        {"scan-plan.png", "the scan's plan while Apply runs", planDuringApply, writeNewFiles},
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
