// Rows of one pass are filed into the index in batches, one index upload per
// batch: an import of hundreds of files costs a handful of index uploads, a
// conflict redoes the whole batch on the fresh index with each row checked
// again, and a pass cut off mid-way loses no file and files none twice.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <thread>

#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncBatchScenario = DevServerTest;

// Batches that close by their row count alone, however slow the machine.
FilingLimits rowsPerBatch(std::size_t rows) { return FilingLimits{rows, 3600000}; }

// The server's documents by path with their content's hash; a path filed
// twice shows as a second entry.
std::multimap<std::string, std::string> serverDocList(VaultDevice& device) {
    std::multimap<std::string, std::string> docs;
    for (const auto& entry : device.serverIndex().docs)
        docs.emplace(syncedPath(entry.value.folder, entry.value.filename), entry.value.plaintext_sha256);
    return docs;
}

std::string numbered(const char* prefix, int i) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%03d.txt", prefix, i);
    return name;
}

TEST_F(SyncBatchScenario, AnImportOfThreeHundredFilesUploadsTheIndexOncePerBatch) {
    VaultDevice a(server, device);
    constexpr int kFiles = 300;
    constexpr std::size_t kRows = 100;
    std::multimap<std::string, std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = (i % 3 == 0 ? "Letters/" : "") + numbered("file-", i);
        const std::string content = "content of " + rel;
        a.write(rel, content);
        expected.emplace(rel, sha256Hex(content));
        PendingMeta tags;
        tags.rel = rel;
        tags.description = "imported " + std::to_string(i);
        tags.tags = {"import", "n" + std::to_string(i)};
        a.state.pendingQueue.push_back(std::move(tags));
    }
    PendingMeta notYet;
    notYet.rel = "not-here.txt";
    notYet.tags = {"later"};
    a.state.pendingQueue.push_back(notYet);
    a.state.filing = rowsPerBatch(kRows);
    a.settle();
    a.loadIndex();

    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.state.sync.rowsApplied, static_cast<std::uint64_t>(kFiles));
    EXPECT_EQ(countRequests(server, "PUT", "/v1/index"), (kFiles + kRows - 1) / kRows + 1)
        << "one upload per batch and one for the pending tags";
    EXPECT_EQ(countRequests(server, "GET", "/v1/index"), 3u) << "the rows', the pending tags' and the pull's";

    EXPECT_EQ(serverDocList(a), expected) << "every file filed once";
    for (const auto& entry : a.serverIndex().docs) {
        const std::string number = entry.value.filename.substr(5, 3);
        EXPECT_EQ(entry.value.tags, (std::vector<std::string>{"import", "n" + std::to_string(std::stoi(number))}))
            << entry.value.filename;
        EXPECT_EQ(entry.value.description, "imported " + std::to_string(std::stoi(number)));
    }
    for (std::size_t i = 0; i < a.state.pendingQueue.size(); ++i)
        EXPECT_EQ(a.state.pendingQueue[i].done, i < kFiles) << a.state.pendingQueue[i].rel;
    SyncedRecord record = readSyncedRecord(a.state.env);
    EXPECT_EQ(record.files.size(), static_cast<std::size_t>(kFiles));

    // The next pass finds nothing to do and uploads nothing.
    a.loadIndex();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    EXPECT_EQ(a.state.sync.rowsApplied, 0u);
    EXPECT_EQ(countRequests(server, "PUT", "/v1/index"), 0u);
}

// A's batch is uploaded from the index it fetched, held on the server until B
// has filed its edits. The conflict redoes A's whole batch on B's index:
// B's edits stay, the rows that would undo or collide with them fail alone
// with their own errors, and the rest are filed.
TEST_F(SyncBatchScenario, AConflictInTheMiddleOfABatchKeepsTheOtherDevicesEditsAndFilesTheRest) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("shared.txt", "v1");
    a.write("keep.txt", "keep");
    a.settle();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done);
    ASSERT_EQ(b.runSync(), JobStatus::done);

    a.write("shared.txt", "A's version");
    a.write("a.txt", "a");
    a.write("Reports", "a file where B will file a folder");
    a.write("b.txt", "b");
    a.loadIndex();
    const std::optional<PullSet> pull = fetchSyncHead(a.state.config, &a.session().client);
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, pull ? &*pull : nullptr,
                          readSyncedRecord(a.state.env));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->rows.size(), 4u);
    a.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
    a.state.filing = rowsPerBatch(1000);

    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000));
    LogCapture log;
    ASSERT_TRUE(spawnApplyWorker(a.state));
    const bool held = waitForIndexUploads(server, 1);
    if (held) {
        OrderedMap<DocEntry> docs = b.serverIndex().docs;
        for (auto& entry : docs) {
            if (entry.value.filename == "shared.txt") entry.value = uploadDocument(b.session(), "", "shared.txt", "B's version");
            if (entry.value.filename == "keep.txt") entry.value.tags = {"from-b"};
        }
        docs.put("b0000000000000001", uploadDocument(b.session(), "Reports", "q1.txt", "B's report"));
        putDocuments(b.session(), docs);
    }
    ASSERT_TRUE(devServerRelease(server, "PUT /v1/index"));
    a.wake.waitFor(++a.wakesSeen);
    ASSERT_TRUE(held) << "A's index upload never reached the server";
    ASSERT_EQ(jobStatus(a.state.apply.job), JobStatus::done);
    jobReset(a.state.apply.job);

    EXPECT_EQ(a.state.apply.progress.load(), 4u);
    EXPECT_EQ(a.state.apply.failedRows, 2u);
    EXPECT_NE(log.lines.find("apply failed for Reports: DestinationOccupied"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("apply failed for shared.txt: NewerOnServer"), std::string::npos) << log.lines;
    // A uploaded twice: the held batch (409) and its redo, B's one between.
    EXPECT_EQ(countRequests(server, "PUT", "/v1/index"), 3u);
    EXPECT_EQ(serverDocList(a), (std::multimap<std::string, std::string>{
                                 {"Reports/q1.txt", sha256Hex(std::string_view("B's report"))},
                                 {"a.txt", sha256Hex(std::string_view("a"))},
                                 {"b.txt", sha256Hex(std::string_view("b"))},
                                 {"keep.txt", sha256Hex(std::string_view("keep"))},
                                 {"shared.txt", sha256Hex(std::string_view("B's version"))},
                             }));
    for (const auto& entry : a.serverIndex().docs) {
        if (entry.value.filename == "keep.txt") {
            EXPECT_EQ(entry.value.tags, std::vector<std::string>{"from-b"});
        }
    }
    // Only the filed rows are in the synced record.
    SyncedRecord record = readSyncedRecord(a.state.env);
    EXPECT_TRUE(record.files.contains("a.txt"));
    EXPECT_TRUE(record.files.contains("b.txt"));
    EXPECT_FALSE(record.files.contains("Reports"));
    EXPECT_EQ(record.files.at("shared.txt").plaintext_sha256, sha256Hex(std::string_view("v1")));
}

// The server stops while the second batch's index upload is on its way, after
// that batch's blobs went up. The pass fails; the next pass, against the
// restarted server, files what the first did not, and nothing twice.
TEST_F(SyncBatchScenario, APassCutOffAfterTheSecondBatchsBlobsLosesNothingAndFilesNothingTwice) {
    VaultDevice a(server, device);
    constexpr int kFiles = 15;
    std::multimap<std::string, std::string> expected;
    for (int i = 0; i < kFiles; ++i) {
        const std::string rel = numbered("f", i);
        a.write(rel, "text " + rel);
        expected.emplace(rel, sha256Hex("text " + rel));
    }
    a.state.filing = rowsPerBatch(5);
    a.settle();
    a.loadIndex();

    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "delay", 0));  // the first batch goes through
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000));
    LogCapture log;
    ASSERT_TRUE(startAutoSync(a.state));
    const bool held = waitForIndexUploads(server, 2);
    EXPECT_EQ(countRequests(server, "PUT", "/v1/blobs"), 10u) << "the first two batches' blobs";
    // The server goes away at once, the held upload unanswered.
    ::kill(server.pid, SIGKILL);
    int status = 0;
    ::waitpid(server.pid, &status, 0);
    server.pid = -1;
    a.wake.waitFor(++a.wakesSeen);
    ASSERT_TRUE(held) << "the second batch's index upload never reached the server";
    EXPECT_EQ(jobStatus(a.state.sync.job), JobStatus::failed);
    jobReset(a.state.sync.job);
    EXPECT_NE(log.lines.find("auto-sync apply failed for f005.txt: "), std::string::npos) << log.lines;

    ASSERT_TRUE(devServerStart(server, server.dataDir));
    apiClientDeinit(a.session().client);
    a.session().client = devServerClient(server, device.token);
    std::multimap<std::string, std::string> firstBatch(expected.begin(), std::next(expected.begin(), 5));
    EXPECT_EQ(serverDocList(a), firstBatch) << "the first batch was filed, the second never reached the index";
    a.reloadConfig();
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.state.sync.rowsApplied, 10u);
    EXPECT_EQ(serverDocList(a), expected);
    EXPECT_EQ(readSyncedRecord(a.state.env).files.size(), static_cast<std::size_t>(kFiles));
}

}  // namespace
}  // namespace ridaz::test
