// Start-up and quit as a user meets them: where the vault folder goes, the
// first screen of a fresh device, and a quit that neither waits on jobs
// that wait for another device nor loses pending edits.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

#include "account/InputChecks.hpp"
#include "account/LinkHandshake.hpp"
#include "account/LinkWorkers.hpp"
#include "app/AppLifecycle.hpp"
#include "app/shell/GuiSettings.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/AppFixture.hpp"

namespace ridaz {
namespace {

using test::AppFixture;
using test::FakeEnvironment;
using test::TempDir;

using test::fileMode;
using test::readFile;

// Runs the test inside `dir` and goes back afterwards.
struct WorkingFolder {
    std::string previous;
    // The working folder belongs to the whole process, so it is noted before the change and
    // restored by the destructor even when an assertion returns early from the test.
    explicit WorkingFolder(const std::string& dir) {
        char buffer[4096];
        previous = ::getcwd(buffer, sizeof buffer);
        EXPECT_EQ(::chdir(dir.c_str()), 0);
    }
    ~WorkingFolder() { (void)::chdir(previous.c_str()); }
};

TEST(VaultFolder, FromTheVariableOrTheHomeFolderAlwaysAbsolute) {
    TempDir cwd;
    // Declared after the temporary folder and so destroyed before it: the process has stepped out
    // by the time that folder goes.
    WorkingFolder inside(cwd.path);
    // getcwd gives a path with symbolic links resolved, so the expected prefix must be the
    // canonical path, not the one the temporary folder was made under.
    const std::string here = std::filesystem::canonical(cwd.path).string();
    struct Row {
        const char* name;
        std::vector<std::pair<std::string, std::string>> vars;
        std::string expected;  // empty: HomeNotSet
    };
    // Relative values are joined to the working folder and tidied: docs/vault/ loses its trailing
    // slash, and ./a/../vault folds to vault though the test makes no folder a. Ridaz is appended
    // to HOME, but not to a folder named by the variable.
    const std::vector<Row> rows = {
        {"absolute variable", {{"VEREV_ADEDU_ZIR", "/data/vault"}, {"HOME", "/home/u"}}, "/data/vault"},
        {"empty variable counts as unset", {{"VEREV_ADEDU_ZIR", ""}, {"HOME", "/home/u"}}, "/home/u/Ridaz"},
        {"relative variable", {{"VEREV_ADEDU_ZIR", "docs/vault/"}}, here + "/docs/vault"},
        {"relative with dots", {{"VEREV_ADEDU_ZIR", "./a/../vault"}}, here + "/vault"},
        {"home folder", {{"HOME", "/home/u"}}, "/home/u/Ridaz"},
        {"relative home", {{"HOME", "me"}}, here + "/me/Ridaz"},
        {"nothing set", {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<std::string> entries;
        for (const auto& [name, value] : row.vars) entries.push_back(name + "=" + value);
        // The pointers borrow the characters held in entries, so that vector is filled completely
        // first; growing it later could move the strings and leave the pointers dangling.
        std::vector<const char*> pointers;
        for (const std::string& entry : entries) pointers.push_back(entry.c_str());
        pointers.push_back(nullptr);
        auto dir = vaultDirFrom(Environment{pointers.data()});
        if (row.expected.empty()) {
            ASSERT_FALSE(dir);
            EXPECT_EQ(dir.error(), Error::HomeNotSet);
        } else {
            ASSERT_TRUE(dir);
            EXPECT_EQ(*dir, row.expected);
        }
    }
}

TEST(StartUp, AFreshDeviceShowsRegistrationWithTheHostNameAndItsFolders) {
    AppFixture f;
    // With no path held, start-up has to work one out from the environment, here the fixture's
    // home folder.
    f.app.vault.vaultPath.clear();
    ASSERT_TRUE(appStart(f.app, f.win));

    const std::string vault = f.home.path + "/Ridaz";
    EXPECT_EQ(f.app.vault.vaultPath, vault);
    EXPECT_EQ(f.app.current_folder, vault);
    EXPECT_EQ(fileMode(vault), 0700u);
    EXPECT_EQ(fileMode(vault + "/Incoming"), 0700u);
    EXPECT_EQ(f.app.screen, Screen::registration);
    std::array<char, kDeviceLabelBufferSize> label{};
    // The name depends on the machine, so it is compared with what defaultDeviceLabel gives here
    // rather than with a fixed text.
    EXPECT_EQ(fieldView(f.app.reg.device_name), defaultDeviceLabel(label));
    EXPECT_EQ(f.app.reg.mode, RegistrationForm::create);
    EXPECT_EQ(f.app.window, &f.win);
    EXPECT_TRUE(f.app.settings.auto_sync);
    EXPECT_EQ(f.app.settings.auto_sync_interval_s, 10u);
    EXPECT_EQ(f.app.settings.theme_pref, ThemePref::system);
    // No sync has run, so no end is outstanding; were this false, auto-sync would be held back.
    EXPECT_TRUE(f.app.sync_end_handled);
    EXPECT_FALSE(sessionOpen(f.app));
    EXPECT_FALSE(std::filesystem::exists(f.settingsFile));  // start-up writes no settings

    EXPECT_TRUE(f.app.vault.shareKeyStep.run);  // the index load publishes the sharing keys

    // Workers wake the toolkit window.
    const int wakes = f.backend.wakeups.load();
    // Compared with the count taken just before, since start-up may have caused wake-ups of its
    // own.
    refreshNow(f.app.vault.refresh);
    EXPECT_EQ(f.backend.wakeups.load(), wakes + 1);
}

TEST(StartUp, TheConfigDecidesBetweenRegistrationAndUnlock) {
    struct Row {
        const char* name;
        const char* configText;  // null: no file
        Screen screen;
        bool configHeld;
    };
    // A config without a user record still leads to registration, yet stays loaded. The lone brace
    // fails to parse: nothing is held, but the screen is browsing, so a damaged file does not pass
    // for a fresh device.
    const Row rows[] = {
        {"no file", nullptr, Screen::registration, false},
        {"device without user", R"({"device": null})", Screen::registration, true},
        {"user record", R"({"user": {"user_guid": "u-1", "username": "xavier"}})", Screen::browsing, true},
        {"unreadable file", "{", Screen::browsing, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        AppFixture f;
        if (row.configText) {
            ASSERT_TRUE(makeDirectories(f.home.path + "/.ridaz", 0700));
            ASSERT_TRUE(replaceFile(f.home.path + "/.ridaz/config.json", row.configText, 0600));
        }
        ASSERT_TRUE(appStart(f.app, f.win));
        EXPECT_EQ(f.app.screen, row.screen);
        EXPECT_EQ(f.app.vault.config.has_value(), row.configHeld);
    }
}

TEST(StartUp, SettingsFromGuiJsonAndTheRelativeVaultVariable) {
    TempDir cwd;
    WorkingFolder inside(cwd.path);
    TempDir home;
    // Declared before the fixture, so these variables are still there when the app that was given
    // them is destroyed.
    FakeEnvironment vars{{"HOME", home.path}, {"VEREV_ADEDU_ZIR", "My Vault"}};
    ASSERT_TRUE(makeDirectories(home.path + "/.ridaz", 0700));
    ASSERT_TRUE(replaceFile(home.path + "/.ridaz/gui.json", R"({"theme_pref": "dark", "auto_sync_interval_s": 2})",
                            0600));
    AppFixture f;
    f.app.vault.env = vars.env();
    ASSERT_TRUE(appStart(f.app, f.win));
    EXPECT_EQ(f.app.settings.theme_pref, ThemePref::dark);
    // The 2 in the file comes out as 10. That is also the value on a fresh device, so this does
    // not tell a lower limit from a fall-back to the default.
    EXPECT_EQ(f.app.settings.auto_sync_interval_s, 10u);
    // The variable wins over HOME for the vault, while gui.json is still found under HOME.
    EXPECT_EQ(f.app.vault.vaultPath, std::filesystem::canonical(cwd.path).string() + "/My Vault");
    EXPECT_EQ(fileMode(cwd.path + "/My Vault/Incoming"), 0700u);
}

TEST(Quit, WithLinkJobsWaitingItEndsWithoutWaitingThemOutAndSavesPendingEdits) {
    AppFixture f;
    ASSERT_TRUE(appStart(f.app, f.win));
    f.openSession();
    // Queued before either job starts: an empty message list is a valid answer with nothing in it,
    // so a job has reason to poll again.
    for (int i = 0; i < 400; ++i) f.server.reply(200, R"({"messages": []})");  // the other device never answers

    // New device: the handshake waits up to ten minutes for the code to be typed.
    std::array<std::uint16_t, kLinkCodeWordCount> words{1, 2, 3};
    f.app.new_device_link.session = startLinkSession(words, 42, systemRandom()).value();
    LinkServer server{f.server.baseUrl(), std::nullopt};
    ASSERT_TRUE(spawnLinkHandshake(f.app.registration_job.job, f.app.new_device_link, server,
                                   quitAwareLinkClock(f.app), f.app.vault.refresh));
    // Existing device: the approval waits 90 s for each message of the new device.
    ApproveRequest approve{"42-ocean-table-river", "xavier", AccountSecret{}, server};
    ASSERT_TRUE(spawnApprove(f.app.approve_job, approve, quitAwareLinkClock(f.app), systemRandom(),
                             f.app.vault.refresh));
    // Put straight into the list with no save, so finding it in the settings file afterwards
    // proves that the teardown wrote it.
    f.app.pending_meta.push_back(makePendingMeta("Incoming/scan.pdf", false, "queued, never saved", {}));
    // Both are polling now: the new device reads from message 1, the
    // existing one from message 0.
    ASSERT_TRUE(f.server.awaitRequest("GET /v1/link/channel/42?since=1", test::kHangLimit));
    ASSERT_TRUE(f.server.awaitRequest("GET /v1/link/channel/42?since=0", test::kHangLimit));
    // Both must still be running here; if a job had already ended, a quick teardown would prove
    // nothing about it.
    ASSERT_TRUE(jobRunning(f.app.registration_job.job));
    ASSERT_TRUE(jobRunning(f.app.approve_job));

    const auto start = std::chrono::steady_clock::now();
    appTeardown(f.app);
    // A hang detector: waiting them out would take 90 s and ten minutes.
    EXPECT_LT(std::chrono::steady_clock::now() - start, test::kHangLimit);

    // Each ended on whichever it saw first: its cancel flag or its clock running out.
    EXPECT_EQ(jobStatus(f.app.registration_job.job), JobStatus::failed);
    EXPECT_EQ(jobStatus(f.app.approve_job), JobStatus::failed);
    EXPECT_FALSE(sessionOpen(f.app));
    auto saved = parseGuiSettings(readFile(f.settingsFile));
    ASSERT_TRUE(saved);
    ASSERT_EQ(saved->entries.size(), 1u);
    EXPECT_EQ(saved->entries[0].rel, "Incoming/scan.pdf");
}

TEST(Quit, WipesTheRegistrationFormAndReleasesTheState) {
    AppFixture f;
    ASSERT_TRUE(appStart(f.app, f.win));
    ASSERT_EQ(f.app.screen, Screen::registration);
    fieldSet(f.app.reg.passphrase, "correct horse");
    fieldSet(f.app.reg.words, "abandon ability");
    f.openSession();
    // The index is adopted first so that the checks below have something to see released; on a
    // state already empty they would pass without a teardown.
    f.loadAndAdoptIndex();
    f.app.selection.insert("a.pdf");
    f.app.fav_queue.push_back(FavEdit{});

    appTeardown(f.app);
    // Registration was the screen before, so browsing here shows that the teardown set the screen
    // back too.
    EXPECT_EQ(f.app.screen, Screen::browsing);
    EXPECT_EQ(fieldView(f.app.reg.passphrase), "");
    EXPECT_EQ(fieldView(f.app.reg.words), "");
    EXPECT_FALSE(sessionOpen(f.app));
    EXPECT_FALSE(indexAdopted(f.app));
    EXPECT_FALSE(f.app.vault.index);
    EXPECT_TRUE(f.app.selection.empty());
    EXPECT_TRUE(f.app.fav_queue.empty());
}

}  // namespace
}  // namespace ridaz
