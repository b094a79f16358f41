// Two devices of one account keep their vault folders in step through the
// development server: each has its own home, config.json and vault folder,
// and runs the sync workers on their slots as the application does.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncScenario = DevServerTest;

std::vector<std::string> docPaths(const VaultIndex& index) {
    std::vector<std::string> paths;
    for (const auto& entry : index.docs)
        paths.push_back(entry.value.folder.empty() ? entry.value.filename : entry.value.folder + "/" + entry.value.filename);
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST_F(SyncScenario, FilesAddedOnOneDeviceArriveOnTheOther) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("lease.pdf", "lease agreement");
    a.write("Incoming/scan.pdf", "%PDF-1.7 scanned letter");
    a.write("Taxes/2024/return.pdf", "tax return 2024");
    a.write("empty.txt", "");
    a.settle();

    // Before the index is loaded a pass does nothing at all.
    ASSERT_TRUE(devServerClearRequests(server));
    EXPECT_EQ(a.runAutoSync(), JobStatus::failed);
    EXPECT_EQ(a.state.sync.job.error, "no metadata");
    EXPECT_TRUE(devServerRequests(server).value().empty());

    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.state.sync.rowsApplied, 4u);
    EXPECT_EQ(a.state.sync.filesWritten, 0u);
    EXPECT_EQ(docPaths(a.serverIndex()),
              (std::vector<std::string>{"Incoming/scan.pdf", "Taxes/2024/return.pdf", "empty.txt", "lease.pdf"}));

    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(b.state.sync.filesWritten, 4u);
    EXPECT_EQ(b.state.sync.rowsApplied, 0u);
    EXPECT_EQ(folderContents(b.state.vaultPath), folderContents(a.state.vaultPath));
    EXPECT_EQ(fileMode(b.path("Taxes/2024/return.pdf")), 0600u);
    EXPECT_EQ(fileMode(b.path("Taxes/2024")), 0700u);

    // The pull saved the head it was given, so the next one has nothing to
    // do, and is given that head again: nothing changes.
    ASSERT_TRUE(b.state.config->head);
    const Config before = *b.state.config;
    ASSERT_EQ(b.runSync(), JobStatus::done);
    EXPECT_EQ(b.state.sync.filesWritten, 0u);
    EXPECT_EQ(*b.state.config, before);
    // An upload of its own moves the server's head on and gives it nothing
    // to pull: the newer head is taken over, and nothing else.
    (void)uploadDocument(b.session(), "", "unfiled.txt", "never filed");
    ASSERT_EQ(b.runSync(), JobStatus::done);
    EXPECT_EQ(b.state.sync.filesWritten, 0u);
    EXPECT_NE(b.state.config->head, before.head);
    Config expected = before;
    expected.head = b.state.config->head;
    EXPECT_EQ(*b.state.config, expected);
}

TEST_F(SyncScenario, AnEditOnOneDeviceIsNotRevertedByTheOthersPass) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Bills/power.txt", "power bill: 40");
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    ASSERT_EQ(b.runSync(), JobStatus::done);
    // A's next pass caches the file's hash, as it would between passes.
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);

    b.write("Bills/power.txt", "power bill: 45, corrected");
    b.settle();
    b.loadIndex();
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(b.state.sync.rowsApplied, 1u);

    // A's copy is now older than the index's version: its scan plans an
    // update, which must not be uploaded; the pull brings B's edit instead.
    a.loadIndex();
    a.settle();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.state.sync.rowsApplied, 0u);
    EXPECT_EQ(a.state.sync.filesWritten, 1u);
    EXPECT_EQ(countRequests(server, "PUT", "/v1/"), 0u) << "A uploaded nothing";
    EXPECT_EQ(a.read("Bills/power.txt"), "power bill: 45, corrected");
    VaultIndex index = a.serverIndex();
    ASSERT_EQ(index.docs.size(), 1u);
    EXPECT_EQ(index.docs.begin()->value.plaintext_sha256, sha256Hex(std::string_view("power bill: 45, corrected")));
}

TEST_F(SyncScenario, ADeleteOnOneDeviceReachesTheOthersIndex) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("keep.txt", "keep");
    a.write("Old/drop.txt", "drop");
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    ASSERT_EQ(b.runSync(), JobStatus::done);
    ASSERT_EQ(b.state.sync.filesWritten, 2u);

    std::filesystem::remove(a.path("Old/drop.txt"));
    // The removal changed its folder's time on the wall clock, which the
    // device's clock, set by the last settle, may not have reached yet on a
    // slow run: the pass would rightly wait for the folder to settle.
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.state.sync.rowsApplied, 1u);

    b.loadIndex();
    EXPECT_EQ(docPaths(*b.state.index), std::vector<std::string>{"keep.txt"});
    ASSERT_EQ(b.runSync(), JobStatus::done);
    EXPECT_EQ(b.read("Old/drop.txt"), "drop") << "a pull never deletes a local file";
}

TEST_F(SyncScenario, OnAFreshDeviceAFailingSyncHeadRemovesNothing) {
    VaultDevice a(server, device);
    a.write("a.txt", "one");
    a.write("Taxes/b.txt", "two");
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);

    // The fresh device's folder is empty, so its scan plans both documents
    // for removal; with no pull set to tell it better, it must apply neither.
    VaultDevice fresh(server, devServerAddDevice(server, device.accountId).value());
    fresh.loadIndex();
    ASSERT_TRUE(devServerHook(server, "POST /v1/sync/head", "status", 500));
    ASSERT_EQ(fresh.runAutoSync(), JobStatus::done) << fresh.state.sync.job.error;
    EXPECT_EQ(fresh.state.sync.rowsApplied, 0u);
    EXPECT_EQ(docPaths(fresh.serverIndex()), (std::vector<std::string>{"Taxes/b.txt", "a.txt"}));
    EXPECT_EQ(fresh.state.sync.filesWritten, 2u) << "the pull, whose head request worked, brought both";
    EXPECT_EQ(folderContents(fresh.state.vaultPath), folderContents(a.state.vaultPath));
}

TEST_F(SyncScenario, ALocalEditIsHeldBackWhileTheSyncHeadFails) {
    VaultDevice a(server, device);
    a.write("notes.txt", "first");
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);

    a.write("notes.txt", "second");
    a.write("new.txt", "new");
    a.settle();
    a.loadIndex();
    ASSERT_TRUE(devServerHook(server, "POST /v1/sync/head", "status", 500));
    ASSERT_TRUE(devServerHook(server, "POST /v1/sync/head", "status", 500));  // the pull's too
    EXPECT_EQ(a.runAutoSync(), JobStatus::failed);
    EXPECT_EQ(a.state.sync.job.error, "SyncFailed");
    EXPECT_EQ(docPaths(a.serverIndex()), (std::vector<std::string>{"new.txt", "notes.txt"})) << "NEW still goes";
    // With the sync head back, the edit is applied by the next pass.
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    EXPECT_EQ(a.state.sync.rowsApplied, 1u);
    EXPECT_EQ(a.read("notes.txt"), "second");
    for (const auto& entry : a.serverIndex().docs) {
        if (entry.value.filename == "notes.txt") {
            EXPECT_EQ(entry.value.plaintext_sha256, sha256Hex(std::string_view("second")));
        }
    }
}

TEST_F(SyncScenario, NewAndChangedFilesSettleForThreeSecondsBeforeAPassTakesThem) {
    VaultDevice a(server, device);
    a.loadIndex();
    const std::int64_t saved = 1760000000000;
    struct Row {
        const char* name;
        std::int64_t age;  // now minus the file's modification time
        bool applied;
    };
    const Row rows[] = {
        {"saved 2 seconds ago", 2000, false},
        {"saved exactly 3 seconds ago", 3000, false},
        {"saved 3.001 seconds ago", 3001, true},
        {"modification time in the future", -60000, false},
    };
    for (const Row& row : rows) {
        std::string name = std::string(row.name) + ".txt";
        a.write(name, row.name);
        setMtime(a.path(name), saved);
        a.clock.nowMs = saved + row.age;
        a.loadIndex();
        ASSERT_EQ(a.runAutoSync(), JobStatus::done) << row.name;
        EXPECT_EQ(a.state.sync.rowsApplied, row.applied ? 1u : 0u) << row.name;
        EXPECT_EQ(a.state.sync.rowsWaiting, row.applied ? 0u : 1u) << row.name << ": left for a later pass";
        std::filesystem::remove(a.path(name));
        if (row.applied) {  // take it out of the index again for the next row
            // The removal waits as long as its folder changed within the
            // last three seconds, as a save that deletes and rewrites does.
            setMtime(a.state.vaultPath, saved + 8000);
            a.loadIndex();
            a.clock.nowMs = saved + 10000;
            ASSERT_EQ(a.runAutoSync(), JobStatus::done) << row.name;
            EXPECT_EQ(a.state.sync.rowsApplied, 0u) << row.name << ": removed 2 seconds ago";
            a.clock.nowMs = saved + 11001;
            ASSERT_EQ(a.runAutoSync(), JobStatus::done) << row.name;
            EXPECT_EQ(a.state.sync.rowsApplied, 1u) << row.name << ": removed 3.001 seconds ago";
        }
    }
    EXPECT_TRUE(a.serverIndex().docs.empty());

    // A held-back file is taken by a later pass; a move goes whatever the
    // file's age, once the folder it left has settled.
    a.write("held.txt", "held");
    setMtime(a.path("held.txt"), saved);
    a.clock.nowMs = saved + 1000;
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    EXPECT_EQ(a.state.sync.rowsApplied, 0u);
    EXPECT_EQ(a.state.sync.rowsWaiting, 1u);
    a.clock.nowMs = saved + 3001;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    EXPECT_EQ(a.state.sync.rowsApplied, 1u);
    EXPECT_EQ(a.state.sync.rowsWaiting, 0u);

    std::filesystem::create_directories(a.path("Moved"));
    std::filesystem::rename(a.path("held.txt"), a.path("Moved/held.txt"));
    setMtime(a.path("Moved/held.txt"), a.clock.nowMs);
    setMtime(a.state.vaultPath, a.clock.nowMs - 3001);
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    EXPECT_EQ(a.state.sync.rowsApplied, 1u);
    EXPECT_EQ(docPaths(a.serverIndex()), std::vector<std::string>{"Moved/held.txt"});
}

// Remembers when the pending metadata was handed over and what the server
// held then.
struct FlushProbe {
    int calls = 0;
    std::size_t docsOnServer = 0;
    PendingMetaFlush step() {
        return PendingMetaFlush{this, [](void* self, Session& session) {
                                    auto* probe = static_cast<FlushProbe*>(self);
                                    ++probe->calls;
                                    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
                                    if (fetched) probe->docsOnServer = fetched->index.docs.size();
                                }};
    }
};

TEST_F(SyncScenario, ApplyGoesOnAfterAFailedRowAndCountsIt) {
    VaultDevice a(server, device);
    LogCapture log;
    EXPECT_EQ(a.runApply(), JobStatus::failed);
    EXPECT_EQ(a.state.apply.job.error, "no plan");

    a.write("a.txt", "a");
    a.write("b.txt", "b");
    a.write("c.txt", "c");
    a.loadIndex();
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, nullptr, readSyncedRecord(a.state.env));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->rows.size(), 3u);
    std::filesystem::remove(a.path("b.txt"));  // gone between the scan and the apply
    a.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
    FlushProbe probe;
    a.state.pendingMeta = probe.step();

    ASSERT_EQ(a.runApply(), JobStatus::done);
    EXPECT_EQ(a.state.apply.progress.load(), 3u);
    EXPECT_EQ(a.state.apply.failedRows, 1u);
    EXPECT_NE(log.lines.find("apply failed for b.txt: FileNotFound"), std::string::npos) << log.lines;
    EXPECT_EQ(log.lines.find("apply failed for", log.lines.find("apply failed for") + 1), std::string::npos);
    EXPECT_EQ(docPaths(a.serverIndex()), (std::vector<std::string>{"a.txt", "c.txt"}));
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(probe.docsOnServer, 2u) << "pending metadata goes after the rows";
    EXPECT_EQ(a.state.plan->rows.size(), 3u) << "the held plan is not changed";
}

TEST_F(SyncScenario, APassWhosePullFailsKeepsTheRowsItApplied) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("from-a.txt", "a");
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);

    b.write("one.txt", "1");
    b.write("two.txt", "2");
    b.settle();
    b.loadIndex();
    FlushProbe probe;
    b.state.pendingMeta = probe.step();
    const std::optional<std::string> headBefore = b.state.config->head;
    ASSERT_TRUE(devServerHook(server, "GET /v1/blobs", "status", 500));
    EXPECT_EQ(b.runAutoSync(), JobStatus::failed);
    EXPECT_EQ(b.state.sync.job.error, "GetFailed");
    EXPECT_EQ(probe.calls, 1);
    EXPECT_EQ(docPaths(b.serverIndex()), (std::vector<std::string>{"from-a.txt", "one.txt", "two.txt"}));
    EXPECT_FALSE(std::filesystem::exists(b.path("from-a.txt")));
    // The head the stopped pull was given is not saved (blob uploads moved it).
    EXPECT_NE(b.state.config->head, headBefore);
    ASSERT_EQ(b.runSync(), JobStatus::done);
    EXPECT_EQ(b.state.sync.filesWritten, 1u) << "the next pull lists the same blob again";
    EXPECT_EQ(b.read("from-a.txt"), "a");
}

TEST_F(SyncScenario, AWorkerActsOnTheRequestAsItWasWhenItStarted) {
    VaultDevice a(server, device);
    a.write("x.txt", "x");
    a.loadIndex();
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, nullptr, readSyncedRecord(a.state.env)).value();
    a.state.plan = std::make_shared<const SyncPlan>(std::move(plan));
    // The upload waits on the server while the GUI drops the plan and the
    // index and reloads the config; the job goes on with what it was given.
    ASSERT_TRUE(devServerHook(server, "PUT /v1/blobs", "delay", 300));
    ASSERT_TRUE(spawnApplyWorker(a.state));
    a.state.plan.reset();
    a.state.index.reset();
    a.state.config.reset();
    a.wake.waitFor(++a.wakesSeen);
    ASSERT_EQ(jobStatus(a.state.apply.job), JobStatus::done);
    jobReset(a.state.apply.job);
    EXPECT_EQ(a.state.apply.failedRows, 0u);
    EXPECT_EQ(docPaths(a.serverIndex()), std::vector<std::string>{"x.txt"});
}

// The GUI draws only when woken, so the apply worker wakes it as its
// position moves, at most every kProgressRefreshMs of its clock, and once
// more at its end. Each reading of this clock moves it on by 40 ms.
TEST_F(SyncScenario, ApplyWakesTheGuiAsItsProgressMovesAFewTimesASecond) {
    VaultDevice a(server, device);
    constexpr std::size_t kFiles = 24;
    for (std::size_t i = 0; i < kFiles; ++i) a.write("Letters/" + std::to_string(i) + ".txt", std::to_string(i));
    a.settle();
    a.loadIndex();
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, nullptr, readSyncedRecord(a.state.env)).value();
    ASSERT_EQ(plan.rows.size(), kFiles);
    a.state.plan = std::make_shared<const SyncPlan>(std::move(plan));

    struct Ticking {
        std::atomic<std::int64_t> nowMs{1'700'000'000'000};
    } ticking;
    a.session().clock = WallClock{&ticking, [](void* c) { return static_cast<Ticking*>(c)->nowMs.fetch_add(40); }};
    struct Wake {
        std::uint64_t progress = 0;
        JobStatus status = JobStatus::idle;
        std::int64_t atMs = 0;
    };
    struct Woken {
        VaultState* state = nullptr;
        Ticking* clock = nullptr;
        std::mutex lock;
        std::vector<Wake> wakes;
    } woken{&a.state, &ticking, {}, {}};
    a.state.refresh = Refresh{&woken, [](void* c) {
                                  auto& w = *static_cast<Woken*>(c);
                                  std::lock_guard guard(w.lock);
                                  w.wakes.push_back(Wake{w.state->apply.progress.load(std::memory_order_acquire),
                                                         jobStatus(w.state->apply.job), w.clock->nowMs.load()});
                              }};

    ASSERT_TRUE(spawnApplyWorker(a.state));
    joinWorkerThread(a.state.apply.job.thread);
    ASSERT_EQ(jobStatus(a.state.apply.job), JobStatus::done);
    EXPECT_EQ(a.state.apply.failedRows, 0u);

    std::lock_guard guard(woken.lock);
    ASSERT_GE(woken.wakes.size(), 3u) << "woken only at the end: the progress stands still on screen";
    const Wake& last = woken.wakes.back();
    EXPECT_EQ(last.status, JobStatus::done);
    EXPECT_EQ(last.progress, kFiles);
    for (std::size_t k = 0; k + 1 < woken.wakes.size(); ++k) {
        const Wake& w = woken.wakes[k];
        EXPECT_EQ(w.status, JobStatus::running) << "wake " << k;
        EXPECT_GT(w.progress, 0u) << "wake " << k;
        EXPECT_LT(w.progress, kFiles) << "wake " << k;
        if (k == 0) continue;
        EXPECT_GT(w.progress, woken.wakes[k - 1].progress) << "wake " << k << " shows nothing new";
        EXPECT_GE(w.atMs - woken.wakes[k - 1].atMs, kProgressRefreshMs) << "wake " << k << " came too soon";
    }
}

}  // namespace
}  // namespace ridaz::test
