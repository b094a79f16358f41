// The real program left alone with its vault open and auto-sync on: the
// passes keep running on their interval, and while they change nothing the
// window draws no frame and config.json is not written again.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "app/shell/AppState.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

struct IdleJourney : ProgramWithServer {};

// Every save renames a new file into place, so its inode counts writes.
ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST_F(IdleJourney, PassesThatChangeNothingDrawNoFrameAndWriteNoConfig) {
    const std::string config = home.path + "/.ridaz/config.json";
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        // The first pass shows its outcome and takes over the server's head.
        if (!autoSyncPassShows(j, "Up to date")) return;
        j.idleSpell(0);
        const std::int64_t last_pass = j.app().last_auto_sync_ns;
        const ino_t written = inodeOf(config);
        const std::string before = readFile(config);
        j.check(written != 0, "config.json exists");

        const int drawn = j.idleSpell(60 * kSecondNs);
        j.check(j.app().last_auto_sync_ns >= last_pass + 40 * kSecondNs, "passes ran on their interval meanwhile");
        j.check(drawn == 0, "a minute at rest drew " + std::to_string(drawn) + " frames");
        // A token refresh may write new tokens meanwhile; a write that left
        // the text as it was is one no value asked for.
        j.check(inodeOf(config) == written || readFile(config) != before,
                "config.json was written again with nothing changed");
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

// On the intro a first unlock offers, the listing is not refreshed: the
// passes are the only timed work, each due as the last one's interval runs
// out. A spell still comes to rest, and draws nothing while they change
// nothing.
TEST_F(IdleJourney, PassesAloneWakeTheLoopOnTheIntro) {
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        if (!autoSyncPassShows(j, "Up to date")) return;
        j.app().settings.intro_offered = false;
        j.frames(2);
        j.check(j.app().screen == Screen::intro, "the intro offered");
        const std::int64_t last_pass = j.app().last_auto_sync_ns;
        const int drawn = j.idleSpell(30 * kSecondNs);
        j.check(j.app().last_auto_sync_ns >= last_pass + 20 * kSecondNs, "passes ran on their interval meanwhile");
        j.check(drawn == 0, "half a minute at rest drew " + std::to_string(drawn) + " frames");
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

}  // namespace
}  // namespace ridaz::test
