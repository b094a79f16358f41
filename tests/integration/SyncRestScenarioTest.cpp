// Auto-sync passes at rest: nothing changed in the vault folder and nothing
// new on the server. Such a pass writes neither config.json nor the synced
// record, and neither downloads the index nor leaves the shell a reason to
// load it again; what changes elsewhere, with a blob or without one, still
// arrives at the next pass.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncRestScenario = DevServerTest;

// What replacing a file changes: its inode (a rename over it) and its time.
struct FileStamp {
    ino_t inode = 0;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp stampOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return FileStamp{status.st_ino, static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 +
                                        status.st_mtim.tv_nsec};
}

std::vector<FileStamp> settingsStamps(const VaultDevice& d) {
    return {stampOf(d.home.path + "/.ridaz/config.json"), stampOf(d.home.path + "/.ridaz/synced.json")};
}

// Whether the shell keeps the loaded index after the pass: the pull found
// the very index that is loaded (as the shell decides at a sync's end).
bool loadedIndexStands(const VaultDevice& d) {
    return d.state.sync.pulledIndex && d.state.sync.pulledIndexHash == d.state.indexHash;
}

// One pass as the application runs it: the index is loaded again only when
// the pull found another one. Whether it was.
bool passAsTheShell(VaultDevice& d) {
    d.settle();
    EXPECT_EQ(d.runAutoSync(), JobStatus::done) << d.state.sync.job.error;
    if (loadedIndexStands(d)) return false;
    d.loadIndex();
    return true;
}

TEST_F(SyncRestScenario, APassAtRestWritesAndFetchesNothingWhileChangesElsewhereStillArrive) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Bills/power.pdf", "power bill, March");
    a.write("lease.pdf", "lease agreement");
    firstPasses(a, b);
    ASSERT_EQ(b.read("lease.pdf"), "lease agreement");
    passAsTheShell(b);

    const std::vector<FileStamp> atRest = settingsStamps(b);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE("pass " + std::to_string(i + 1) + " at rest");
        ASSERT_TRUE(devServerClearRequests(server));
        EXPECT_FALSE(passAsTheShell(b)) << "the index is not loaded again";
        EXPECT_EQ(b.state.sync.rowsApplied, 0u);
        EXPECT_EQ(b.state.sync.filesWritten, 0u);
        EXPECT_EQ(settingsStamps(b), atRest) << "config.json and synced.json are left as they were";
        // The head twice (scan and pull) and the index only if it changed.
        std::vector<ServerLogEntry> log = devServerRequests(server).value();
        std::vector<std::string> calls;
        for (const ServerLogEntry& entry : log) calls.push_back(entry.method + " " + entry.path);
        EXPECT_EQ(calls, (std::vector<std::string>{"POST /v1/sync/head", "POST /v1/sync/head", "GET /v1/index"}));
        if (log.size() == 3u) {
            EXPECT_EQ(log[2].header("If-None-Match"), "\"" + b.state.indexHash.value_or("") + "\"");
        }
    }

    // A tag edited on the other device uploads no blob: the head stands,
    // config.json with it, and the edited index comes all the same.
    FetchedIndex current = fetchIndex(a.session().random, a.session().client, a.session().vaultKey).value();
    ASSERT_TRUE(runIndexEditLoop(a.session(), current, 1, [](VaultIndex& index) -> Status {
        for (auto& entry : index.docs)
            if (entry.value.filename == "lease.pdf") entry.value.tags = {"home"};
        return {};
    }));
    EXPECT_TRUE(passAsTheShell(b)) << "the shell loads the edited index";
    bool tagged = false;
    for (const auto& entry : b.state.index->docs)
        tagged = tagged || (entry.value.filename == "lease.pdf" && entry.value.tags == std::vector<std::string>{"home"});
    EXPECT_TRUE(tagged);
    EXPECT_EQ(settingsStamps(b)[0], atRest[0]);

    // A file edited there comes with its blob and a new head.
    a.write("lease.pdf", "lease agreement, signed");
    pass(a);
    passAsTheShell(b);
    EXPECT_EQ(b.state.sync.filesWritten, 1u);
    EXPECT_EQ(b.read("lease.pdf"), "lease agreement, signed");
    EXPECT_NE(settingsStamps(b)[0], atRest[0]);
}

}  // namespace
}  // namespace ridaz::test
