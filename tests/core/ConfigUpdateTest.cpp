/*
 * Tests that updateConfig reads, edits and writes the config as one step, so that concurrent
 * writers in threads and processes do not undo each other. Each update is given a callback that
 * edits the record as it stands in the file, and the tests then load the file to see what
 * survived. Other tests check that an edit without effect writes nothing, that a file which does
 * not parse is kept, and that leftovers of a crashed save are removed. The multi-process tests
 * share inProcesses, which forks the workers and collects their exit codes.
 */
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/storage/ConfigStore.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::FakeEnvironment;
using test::TempDir;

// The starting values matter to the tests: the case that sets the same head again relies on h0
// being stored here.
Config signedIn() {
    Config config;
    Config::Device device;
    device.user_guid = "u1";
    device.device_guid = "d1";
    device.device_label = "laptop";
    device.access_token = SecretString("token-1");
    device.refresh_token = SecretString("refresh-1");
    config.device = device;
    config.head = "h0";
    return config;
}

TEST(ConfigUpdate, AnUpdateChangesOnlyWhatItEditsOfTheFileAsItIsNow) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    Config loadedAtStart = signedIn();
    ASSERT_TRUE(saveConfig(vars.env(), loadedAtStart));
    // Another thread refreshes the session after the job loaded its copy.
    Config refreshed = loadedAtStart;
    refreshed.device->access_token = SecretString("token-2");
    ASSERT_TRUE(saveConfig(vars.env(), refreshed));

    // The callback receives the record read from the file now, not loadedAtStart. Writing that
    // older copy back would restore token-1.
    ASSERT_TRUE(updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h1";
        return {};
    }));
    std::optional<Config> now = loadConfig(vars.env()).value();
    ASSERT_TRUE(now);
    EXPECT_EQ(now->head, "h1");
    EXPECT_EQ(now->device->access_token.view(), "token-2") << "the new token survives the head's save";
}

// Every save renames a new file into place, so the file's inode counts writes.
ino_t configInode(const std::string& home) {
    struct stat st {};
    // Zero stands for a file that could not be examined, so the caller rules it out before
    // comparing two inodes.
    if (::stat((home + "/.ridaz/config.json").c_str(), &st) != 0) return 0;
    return st.st_ino;
}

TEST(ConfigUpdate, AnEditThatChangesNothingWritesNothing) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    ASSERT_TRUE(saveConfig(vars.env(), signedIn()));
    struct Case {
        const char* what;
        std::function<void(Config&)> edit;
        bool written;
    };
    // The rows share one file and run in order, each starting from what the previous one left. The
    // first two leave h0, the third stores h1 and the fourth clears it. Moving the new head before
    // the first row would turn that row into a real change.
    const Case cases[] = {
        {"the same head again", [](Config& c) { c.head = "h0"; }, false},
        {"no edit at all", [](Config&) {}, false},
        {"a new head", [](Config& c) { c.head = "h1"; }, true},
        {"the head cleared", [](Config& c) { c.head.reset(); }, true},
        {"a new token", [](Config& c) { c.device->access_token = SecretString("token-9"); }, true},
    };
    for (const Case& row : cases) {
        // Taken again for each row, because a row that writes leaves a different inode for the
        // next one.
        const ino_t before = configInode(home.path);
        ASSERT_NE(before, 0u);
        ASSERT_TRUE(updateConfig(vars.env(), [&](Config& config) -> Status {
            row.edit(config);
            return {};
        })) << row.what;
        EXPECT_EQ(configInode(home.path) != before, row.written) << row.what;
    }
}

TEST(ConfigUpdate, AMissingFileStartsEmptyAndABrokenOneIsNotOverwritten) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    // Nothing has been saved yet, so the callback gets a default Config and the update has to
    // create the folder as well as the file.
    ASSERT_TRUE(updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h1";
        return {};
    }));
    Config expected;
    expected.head = "h1";
    EXPECT_EQ(loadConfig(vars.env()).value(), expected);

    test::writeFile(home.path + "/.ridaz/config.json", "{not json");
    Status updated = updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h2";
        return {};
    });
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error(), Error::SyntaxError);
    // Compared as raw text because loadConfig cannot read this file; the content must be left for
    // someone to recover.
    EXPECT_EQ(test::readFile(home.path + "/.ridaz/config.json"), "{not json");
}

TEST(ConfigUpdate, ConcurrentUpdatesOfDifferentFieldsAreAllKept) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    ASSERT_TRUE(saveConfig(vars.env(), signedIn()));
    constexpr int kRounds = 50;
    // Each thread edits one field and never sets the other's. If reading and writing were separate
    // steps, a save from one thread could put back an old value of the other's field.
    std::thread heads([&] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_TRUE(updateConfig(vars.env(), [i](Config& config) -> Status {
        config.head = "h" + std::to_string(i);
        return {};
    }));
    });
    std::thread tokens([&] {
        for (int i = 0; i < kRounds; ++i)
            ASSERT_TRUE(updateConfig(vars.env(), [i](Config& config) -> Status {
                config.device->access_token = SecretString("token-" + std::to_string(i));
                return {};
            }));
    });
    heads.join();
    tokens.join();
    std::optional<Config> now = loadConfig(vars.env()).value();
    // With 50 rounds the last values are h49 and token-49, whichever thread finishes first.
    EXPECT_EQ(now->head, "h" + std::to_string(kRounds - 1));
    EXPECT_EQ(now->device->access_token.view(), "token-" + std::to_string(kRounds - 1));
}

// Runs `work` in `count` processes at once, each told its number, and expects
// every one to report no failures. A child counts its own failures: gtest's
// assertions belong to the parent.
void inProcesses(int count, const std::function<int(int)>& work) {
    std::vector<pid_t> children;
    for (int p = 0; p < count; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves here, so it does not go on to fork children of its own. Using _exit
        // also skips exit handlers and destructors and does not flush output buffers copied from
        // the parent.
        if (pid == 0) ::_exit(work(p) == 0 ? 0 : 1);
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        // A child that hangs (a lock never let go) fails the test, not the run.
        const std::optional<int> status = test::waitChild(pid, 4 * test::kHangLimit);
        ASSERT_TRUE(status) << "process " << pid << " did not end";
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first and a child
        // killed by a signal counts as a failure.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "process " << pid << " saw a failure";
    }
}

TEST(ConfigUpdate, SavesFromSeveralProcessesAtOnceAllSucceed) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    constexpr int kSaves = 150;
    inProcesses(4, [&](int p) {
        int failures = 0;
        for (int i = 0; i < kSaves; ++i) {
            Config config = signedIn();
            config.device->device_label = "process " + std::to_string(p);
            config.head = "h" + std::to_string(i);
            // Failures are added up and returned, since the exit code is how the child reports to
            // the parent.
            failures += saveConfig(vars.env(), config) ? 0 : 1;
        }
        return failures;
    });
    std::optional<Config> now = loadConfig(vars.env()).value();
    ASSERT_TRUE(now);
    // Each process saves h149 last, so the final save of all must carry that head. Which process
    // made it is open, so the label is checked by its prefix alone.
    EXPECT_EQ(now->head, "h" + std::to_string(kSaves - 1));
    EXPECT_TRUE(now->device->device_label.starts_with("process "));
    // No temporary file may remain after 600 saves, while the lock file stays in place between
    // them.
    EXPECT_EQ(test::folderEntries(home.path + "/.ridaz"), (std::vector<std::string>{"config.json", "config.json.lock"}));
    EXPECT_EQ(test::fileMode(home.path + "/.ridaz/config.json.lock"), 0600u);
}

TEST(ConfigUpdate, UpdatesFromSeveralProcessesAndThreadsAtOnceLoseNothing) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    Config start = signedIn();
    start.head = "0";
    ASSERT_TRUE(saveConfig(vars.env(), start));
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kRounds = 40;
    // The threads are started inside each child, after the fork, because fork copies only the
    // thread that calls it.
    inProcesses(kProcesses, [&](int) {
        std::atomic<int> failures = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < kRounds; ++i) {
                    Status counted = updateConfig(vars.env(), [](Config& config) -> Status {
                        // The new value depends on the one read, so overlapping updates would
                        // show: if two of them both read 7, both would write 8 and the total would
                        // end one short.
                        config.head = std::to_string(std::stoi(config.head.value()) + 1);
                        return {};
                    });
                    if (!counted) ++failures;
                }
            });
        for (auto& thread : threads) thread.join();
        return failures.load();
    });
    std::optional<Config> now = loadConfig(vars.env()).value();
    ASSERT_TRUE(now);
    // Four processes with two threads of 40 rounds each, counting up from 0, must reach 320.
    EXPECT_EQ(now->head, std::to_string(kProcesses * kThreads * kRounds)) << "an update was lost";
    EXPECT_EQ(now->device, start.device);
}

TEST(ConfigUpdate, ASaveRemovesWhatACrashedSaveLeftBehind) {
    TempDir home;
    FakeEnvironment vars{{"HOME", home.path}};
    ASSERT_TRUE(saveConfig(vars.env(), signedIn()));
    std::string dir = home.path + "/.ridaz";
    test::writeFile(dir + "/config.json.tmp", "a token from before the crash");
    test::writeFile(dir + "/config.json.tmp.Ab12Cd", "a token from before the crash");
    // This name has the same ending as the leftover above but not the config.json prefix, so a
    // cleanup that matched any .tmp file would delete it.
    test::writeFile(dir + "/account.mek.tmp.Ab12Cd", "not config's to remove");
    ASSERT_TRUE(updateConfig(vars.env(), [](Config& config) -> Status {
        config.head = "h1";
        return {};
    }));
    EXPECT_EQ(test::folderEntries(dir),
              (std::vector<std::string>{"account.mek.tmp.Ab12Cd", "config.json", "config.json.lock"}));
}

}  // namespace
}  // namespace ridaz
