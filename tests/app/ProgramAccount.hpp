// An account on the development server for the program under test: its
// config.json in a home folder, the session that the unlock screen would
// open, opened directly, the fixture that runs the program with both, and
// the steps by which a new device asks to be linked into one.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "account/LinkCode.hpp"
#include "tests/app/ProgramHarness.hpp"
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

// Opens a session on the server for the device's token and starts loading
// the index, as unlocking does. GUI thread, or the journey's turn.
void openServerSession(AppState& app, const DevServer& server, const TestDevice& device);

// A returning user's device browsing its vault: no timed pass, no first-run
// screens, a session on the server and its index adopted. False, with a
// failed check, when the index did not come.
bool browseWithServerIndex(Journey& j, const DevServer& server, const TestDevice& device);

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
