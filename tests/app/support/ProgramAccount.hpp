// An account on the development server for the program under test: its
// config.json in a home folder, the session that the unlock screen would
// open, opened directly, the fixture that runs the program with both, and
// the steps by which a new device asks to be linked into one.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/LinkCode.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/VaultState.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/integration/DevServerFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
struct AppState;
}

namespace ridaz::test {

class Journey;

// Writes config.json under `home` with the account's user record and the
// device record holding its token.
::testing::AssertionResult writeAccountConfig(const std::string& home, const TestDevice& device,
                                              const std::string& username);

// The session the journeys open for a test device: its token on the
// development server and the vault key every device of its account holds.
Session journeySession(const DevServer& server, const TestDevice& device);

// Opens a session on the server for the device's token and starts loading
// the index, as unlocking does. GUI thread, or the journey's turn.
void openServerSession(AppState& app, const DevServer& server, const TestDevice& device);

// The index the server holds now, fetched and opened with the vault key that
// `openServerSession` gives the program: what another device would load.
Result<VaultIndex> serverIndex(const DevServer& server, const TestDevice& device);

// A returning user's device browsing its vault: no timed pass, no first-run
// screens, a session on the server and its index adopted. False, with a
// failed check, when the index did not come.
bool browseWithServerIndex(Journey& j, const DevServer& server, const TestDevice& device);

// The document of the adopted index at this vault-relative path; null when
// no index is adopted or it has none there.
const DocEntry* adoptedDoc(const AppState& app, std::string_view rel);

// Turns auto-sync on and lets passes run, moving the clock past the interval
// whenever none runs, until `done` holds between passes. False, with a
// failed check, when it did not hold within `limit_ms`.
bool autoSyncUntil(Journey& j, const std::function<bool()>& done, std::string_view what, std::int64_t limit_ms);

// Waits in real time until files written now are older than the settle
// time, within which an auto-sync pass leaves a new or changed file for a
// later pass (the program's wall clock is the real one).
void letFilesSettle();

// Turns auto-sync on and lets the next pass run; checks that it succeeded
// and that the status then reads `status`. False when it did not end.
bool autoSyncPassShows(Journey& j, std::string_view status);

// How long a journey waits for a job whose key derivation may run at the
// real cost in a sanitised build.
inline constexpr std::int64_t kJobLimitMs = 240'000;

// The session open and its index taken into the browser.
bool untilBrowsingWithIndex(Journey& j);

// An unlock click took effect: the attempt runs, or has ended (collected or
// not yet: with cheap key derivations it may end before the next look).
bool unlockTaken(const AppState& app);

// A returning user's device unlocked with the passphrase: the browser with
// its index, no timed pass and no first-run screens.
bool unlockInto(Journey& j, std::string_view passphrase);

// A run that ended well: exit status 0 and no failed check in its report.
void expectClean(const ProgramOutcome& outcome);

// The link code the registration card shows, read from the probe: the one
// text of the last frame that reads as a link code.
std::optional<LinkCode> shownLinkCode(Journey& j);

// A device without an account, on the first registration step, goes the link
// way and asks for a code, which then waits for the signed-in device. The
// code shown, when it shows one (failed checks are reported).
std::optional<LinkCode> showLinkCode(Journey& j);

// A program with an account on the development server: config.json holds the
// user and device records, and the journey opens the session the unlock
// screen would open.
struct ProgramWithServer : ::testing::Test {
    TempDir dataDir;
    TempDir home;
    DevServer server;
    TestDevice device;
    ProgramRun run;

    void SetUp() override {
        ASSERT_TRUE(devServerStart(server, dataDir.path + "/server"));
        auto added = devServerAddAccount(server, "alice");
        ASSERT_TRUE(added) << errorName(added.error());
        device = *added;
        ASSERT_TRUE(writeAccountConfig(home.path, device, "alice"));
        run.home = home.path;
        run.vault = home.path + "/Ridaz";
        run.server_url = server.baseUrl();
        run.ca_file = server.certPath();
    }
    void TearDown() override { devServerStop(server); }

    std::size_t requestsTo(std::string_view method, std::string_view path) {
        auto log = devServerRequests(server);
        EXPECT_TRUE(log);
        std::size_t n = 0;
        if (log)
            for (const ServerLogEntry& e : *log) n += e.method == method && e.path == path;
        return n;
    }
};

}  // namespace ridaz::test
