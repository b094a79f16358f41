// Which document a file of the vault folder is, with several devices of one
// account: a copy kept of a document deleted or moved elsewhere stays kept
// wherever it goes, a move is taken only of the document that this device
// held at the row's place, and a document keeps its id and tags through a
// save that deletes and rewrites its file, a folder written oddly by another
// client, a cut-off pass and an index upload whose reply was lost.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "core/foundation/Sha256.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/sync/ConflictCopy.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncIdentityScenario = DevServerTest;


// The server's documents by id, as "folder|filename|tags" with the tags
// joined by commas.
std::map<std::string, std::string> serverDocsById(VaultDevice& device) {
    std::map<std::string, std::string> docs;
    for (const auto& entry : device.serverIndex().docs) {
        std::string shown = entry.value.folder + "|" + entry.value.filename + "|";
        for (const std::string& tag : entry.value.tags) shown += tag + ",";
        docs[entry.key] = shown;
    }
    return docs;
}

// Every file of the device's vault folder with its content.

// The contents a device's vault folder holds, wherever.
std::set<std::string> contents(const VaultDevice& device) {
    std::set<std::string> held;
    for (const auto& [path, content] : vaultFiles(device)) held.insert(content);
    return held;
}

// Whether the device's record holds the file at `name` as a kept copy of `content`.
bool recordedKept(const VaultDevice& device, const std::string& name, std::string_view content) {
    const SyncedRecord record = readSyncedRecord(device.state.env);
    const auto kept = record.files.find(name);
    return kept != record.files.end() && kept->second.kept && kept->second.plaintext_sha256 == sha256Hex(content);
}

std::int64_t mtimeMs(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1000 + status.st_mtim.tv_nsec / 1000000;
}

std::int64_t realNowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A deletes x.txt, which B keeps, then files a new x.txt. B's pull moves its
// kept copy aside; the copy is still the deleted document, unchanged, and
// stays kept under its new name until B edits it.
TEST_F(SyncIdentityScenario, ACopyMovedAsideForANewDocumentStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "X");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));

    a.write("x.txt", "a new X");
    pass(a);
    b.settle();
    const std::string copyName = conflictCopyName("x.txt", b.clock.nowMs, 0);
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    ASSERT_EQ(b.read("x.txt"), "a new X");
    ASSERT_EQ(b.read(copyName), "X");
    const SyncedRecord record = readSyncedRecord(b.state.env);
    auto kept = record.files.find(copyName);
    EXPECT_TRUE(kept != record.files.end() && kept->second.plaintext_sha256 == sha256Hex("X"))
        << "the copy is recorded as synced here";

    LogCapture log;
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("a new X")}})) << "A's delete stands";
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"x.txt", "a new X"}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"x.txt", "a new X"}, {copyName, "X"}}));
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;

    // Edited, the copy is this device's work and filed like any other.
    b.write(copyName, "X, edited on B");
    pass(b);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("a new X")},
                                                                 {copyName, sha256Hex("X, edited on B")}}));
    EXPECT_EQ(a.read(copyName), "X, edited on B");
}

// B's user moves x.txt to y.txt, and before any scan of B's sees that, A
// deletes x.txt and files a new y.txt. B's "Sync Now" moves B's y.txt
// aside for A's: that copy holds what B synced as x.txt, a document A
// deleted, and is kept on B without being filed.
TEST_F(SyncIdentityScenario, ACopyMovedByTheUserAndThenAsideStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "X");
    firstPasses(a, b);
    std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
    std::filesystem::remove(a.path("x.txt"));
    pass(a);
    a.write("y.txt", "A's y");
    pass(a);
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    std::string copyName;
    for (const auto& [path, content] : vaultFiles(b))
        if (path.starts_with("y (conflict ")) copyName = path;
    ASSERT_FALSE(copyName.empty()) << testing::PrintToString(vaultFiles(b));
    EXPECT_EQ(b.read(copyName), "X");

    LogCapture log;
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"y.txt", sha256Hex("A's y")}})) << "A's delete stands";
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"y.txt", "A's y"}, {copyName, "X"}}));
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
}

// The same, and B's user writes a new x.txt before the pull: the name x.txt
// is taken again, but what B synced there has still left it, and the copy
// moved aside is still the deleted document. B's new x.txt is B's work.
TEST_F(SyncIdentityScenario, ACopyMovedByTheUserWhoseOldNameIsTakenAgainAndThenAsideStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "X");
    firstPasses(a, b);
    std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
    b.write("x.txt", "B's new x");
    std::filesystem::remove(a.path("x.txt"));
    pass(a);
    a.write("y.txt", "A's y");
    pass(a);
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    std::string copyName;
    for (const auto& [path, content] : vaultFiles(b))
        if (path.starts_with("y (conflict ")) copyName = path;
    ASSERT_FALSE(copyName.empty()) << testing::PrintToString(vaultFiles(b));

    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("B's new x")}, {"y.txt", sha256Hex("A's y")}}))
        << "A's delete stands";
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{
                            {"x.txt", "B's new x"}, {"y.txt", "A's y"}, {copyName, "X"}}));
}

// A filed c.md; B moved it to moved-by-B.md and filed a new c.md. A, on the
// index it loaded when its last job ended, renames its c.md to mine.md.
struct StaleMove {
    std::string movedId;  // A's document, moved by B
    std::string newId;    // B's new document at c.md
};

StaleMove moveOnAnOlderIndex(VaultDevice& a, VaultDevice& b) {
    StaleMove ids;
    a.write("c.md", "A's c");
    firstPasses(a, b);
    std::filesystem::rename(b.path("c.md"), b.path("moved-by-B.md"));
    pass(b);
    b.write("c.md", "B's new c");
    pass(b);
    std::map<std::string, std::string> onServer = serverIds(b);
    EXPECT_EQ(serverDocs(b), (std::map<std::string, std::string>{{"c.md", sha256Hex("B's new c")},
                                                                 {"moved-by-B.md", sha256Hex("A's c")}}));
    ids.movedId = onServer["moved-by-B.md"];
    ids.newId = onServer["c.md"];
    EXPECT_NE(ids.movedId, ids.newId);
    std::filesystem::rename(a.path("c.md"), a.path("mine.md"));
    return ids;
}

// After the refused move, later passes of both devices lose nothing: A's
// file stays, both contents reach both devices, and B's document stays at
// c.md with its id.
void expectNothingLost(VaultDevice& a, VaultDevice& b, const StaleMove& ids) {
    passRounds(a, b);
    EXPECT_EQ(a.read("mine.md"), "A's c") << "A's file is never written over";
    EXPECT_EQ(serverIds(a)["c.md"], ids.newId);
    EXPECT_EQ(a.read("c.md"), "B's new c");
    EXPECT_EQ(b.read("c.md"), "B's new c");
    for (const VaultDevice* d : {&a, &b}) {
        std::set<std::string> held = contents(*d);
        EXPECT_TRUE(held.contains("A's c")) << (d == &a ? "A" : "B");
        EXPECT_TRUE(held.contains("B's new c")) << (d == &a ? "A" : "B");
    }
    std::set<std::string> filed;
    for (const auto& [path, hash] : serverDocs(a)) filed.insert(hash);
    EXPECT_TRUE(filed.contains(sha256Hex("A's c")));
    EXPECT_TRUE(filed.contains(sha256Hex("B's new c")));
}

TEST_F(SyncIdentityScenario, APassOnAnOlderIndexDoesNotMoveTheDocumentNowAtTheRowsPlace) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    const StaleMove ids = moveOnAnOlderIndex(a, b);

    LogCapture log;
    a.settle();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    EXPECT_NE(log.lines.find("auto-sync apply failed for c.md: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"c.md", ids.newId}, {"moved-by-B.md", ids.movedId}}))
        << "nothing of B's moves";
    EXPECT_EQ(a.read("mine.md"), "A's c");
    expectNothingLost(a, b, ids);
}

TEST_F(SyncIdentityScenario, AnApplyOfAPlanMadeOnAnOlderIndexDoesNotMoveTheDocumentNowAtTheRowsPlace) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    const StaleMove ids = moveOnAnOlderIndex(a, b);

    const std::optional<PullSet> pull = fetchSyncHead(a.state.config, &a.session().client);
    ASSERT_TRUE(pull);
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, &*pull, readSyncedRecord(a.state.env));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->rows.size(), 1u);
    ASSERT_EQ(plan->rows[0].kind, PlanKind::MOVE);
    a.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
    LogCapture log;
    ASSERT_EQ(a.runApply(), JobStatus::done);
    a.loadIndex();
    EXPECT_EQ(a.state.apply.failedRows, 1u);
    EXPECT_NE(log.lines.find("apply failed for c.md: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"c.md", ids.newId}, {"moved-by-B.md", ids.movedId}}))
        << "nothing of B's moves";
    expectNothingLost(a, b, ids);
}

// The same the other way round: A deletes old.txt and renames y.txt onto its
// name; B, whose index predates that, renames its old.txt to archived.txt.
TEST_F(SyncIdentityScenario, ARenameOnAnOlderIndexDoesNotTakeTheDocumentRenamedOntoItsPlace) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("old.txt", "old");
    a.write("y.txt", "Y");
    firstPasses(a, b);
    std::filesystem::remove(a.path("old.txt"));
    pass(a);
    std::filesystem::rename(a.path("y.txt"), a.path("old.txt"));
    pass(a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"old.txt", sha256Hex("Y")}}));
    const std::string movedId = serverIds(a)["old.txt"];

    std::filesystem::rename(b.path("old.txt"), b.path("archived.txt"));
    LogCapture log;
    b.settle();
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    EXPECT_NE(log.lines.find("auto-sync apply failed for old.txt: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverIds(a)["old.txt"], movedId) << "A's document stays where A put it";

    passRounds(a, b);
    EXPECT_EQ(serverIds(a)["old.txt"], movedId);
    EXPECT_EQ(serverDocs(a)["old.txt"], sha256Hex("Y"));
    EXPECT_EQ(a.read("old.txt"), "Y");
    EXPECT_EQ(b.read("old.txt"), "Y");
    EXPECT_EQ(b.read("archived.txt"), "old");
}

// B filed Reports/q1.pdf; A, whose index already lists it before its first
// pull, saves the same bytes as Inbox/q1.pdf. A never held the report, so
// its file is a new document, and B's report stays where B filed it.
TEST_F(SyncIdentityScenario, ANewFileWithTheBytesOfADocumentNeverPulledIsANewDocument) {
    VaultDevice b(server, device);
    VaultDevice a(server, devServerAddDevice(server, device.accountId).value());
    b.write("Reports/q1.pdf", "%PDF q1");
    b.loadIndex();
    pass(b);
    const std::string reportId = serverIds(b)["Reports/q1.pdf"];

    a.loadIndex();
    a.write("Inbox/q1.pdf", "%PDF q1");
    const std::optional<PullSet> pull = fetchSyncHead(a.state.config, &a.session().client);
    ASSERT_TRUE(pull);
    for (const PullSet* given : {static_cast<const PullSet*>(nullptr), &*pull}) {
        auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, given, readSyncedRecord(a.state.env));
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->rows.size(), 1u) << (given ? "with" : "without") << " the pull set";
        EXPECT_EQ(plan->rows[0].kind, PlanKind::NEW) << plan->rows[0].path << " -> " << plan->rows[0].to_path;
        EXPECT_EQ(plan->rows[0].path, "Inbox/q1.pdf");
    }

    pass(a);
    pass(b);
    EXPECT_EQ(serverIds(a)["Reports/q1.pdf"], reportId) << "B's report stays in Reports";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Inbox/q1.pdf", sha256Hex("%PDF q1")},
                                                                 {"Reports/q1.pdf", sha256Hex("%PDF q1")}}));
    const std::map<std::string, std::string> both{{"Inbox/q1.pdf", "%PDF q1"}, {"Reports/q1.pdf", "%PDF q1"}};
    EXPECT_EQ(vaultFiles(a), both);
    EXPECT_EQ(vaultFiles(b), both);
}

// A and B both rename notes.txt to moved.txt; A files its move, then deletes
// moved.txt. B's unchanged moved.txt is its copy of the deleted document.
TEST_F(SyncIdentityScenario, TheSameRenameOnTwoDevicesThenADeleteStaysDeleted) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("notes.txt", "notes");
    firstPasses(a, b);
    std::filesystem::rename(a.path("notes.txt"), a.path("moved.txt"));
    std::filesystem::rename(b.path("notes.txt"), b.path("moved.txt"));
    pass(a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"moved.txt", sha256Hex("notes")}}));
    std::filesystem::remove(a.path("moved.txt"));
    pass(a);
    ASSERT_TRUE(serverDocs(a).empty());

    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(a);
        EXPECT_TRUE(serverDocs(a).empty()) << "round " << round;
    }
    EXPECT_TRUE(vaultFiles(a).empty());
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"moved.txt", "notes"}}));
}

// A deletes Old/drop.txt; B keeps its copy and renames the folder Old to New.
TEST_F(SyncIdentityScenario, AKeptCopyStaysKeptWhenItsFolderIsRenamed) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Old/drop.txt", "drop");
    a.write("Old/stay.txt", "stay");
    firstPasses(a, b);
    const std::string stayId = serverIds(a)["Old/stay.txt"];
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "Old/drop.txt"));

    std::filesystem::rename(b.path("Old"), b.path("New"));
    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(a);
    }
    EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"New/stay.txt", stayId}}));
    // A's own copy of stay.txt stays where it was, as every copy of a
    // document moved elsewhere does; drop.txt never comes back to A.
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"New/stay.txt", "stay"}, {"Old/stay.txt", "stay"}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"New/drop.txt", "drop"}, {"New/stay.txt", "stay"}}));
}

// A deletes kept.txt and gone.txt. B keeps its copy of kept.txt, then its
// user renames it, and renames gone.txt before B has learnt of that delete.
// A "Sync Now" runs before B's next scan: the pull must not forget what B
// synced at the old names, or the scan files both renamed copies as new.
TEST_F(SyncIdentityScenario, CopiesRenamedBeforeASyncNowStayKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("kept.txt", "kept");
    a.write("gone.txt", "gone");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "kept.txt"));
    std::filesystem::remove(a.path("gone.txt"));
    pass(a);

    std::filesystem::rename(b.path("kept.txt"), b.path("renamed kept.txt"));
    std::filesystem::rename(b.path("gone.txt"), b.path("renamed gone.txt"));
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_TRUE(serverDocs(a).empty()) << "round " << round;
    }
    EXPECT_TRUE(vaultFiles(a).empty());
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"renamed gone.txt", "gone"}, {"renamed kept.txt", "kept"}}));

    // Deleted by B's user, a kept copy is forgotten once a scan has looked
    // for it: a file of its content written later is new work.
    std::filesystem::remove(b.path("renamed gone.txt"));
    pass(b);
    EXPECT_FALSE(readSyncedRecord(b.state.env).files.contains("renamed gone.txt"));
    b.write("written again.txt", "gone");
    pass(b);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"written again.txt", sha256Hex("gone")}}));
}

// A deletes drop.txt; B keeps its copy, and B's user renames it and starts a
// new drop.txt, both before B's next scan. The kept copy is gone from its
// place though a file stands there: it is the copy found under its new name,
// and only the new file is B's work.
TEST_F(SyncIdentityScenario, AKeptCopyRenamedAndANewFileAtItsOldNameStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("drop.txt", "drop");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "drop.txt"));

    std::filesystem::rename(b.path("drop.txt"), b.path("renamed.txt"));
    b.write("drop.txt", "B's new drop");
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"drop.txt", sha256Hex("B's new drop")}}))
            << "round " << round;
    }
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"drop.txt", "B's new drop"}, {"renamed.txt", "drop"}}));
    EXPECT_TRUE(recordedKept(b, "renamed.txt", "drop")) << "recorded kept at its new name";
}

// A deletes q.txt; B, before it has learnt of that, makes the two renames
// in order and passes: one pass plans both moves, files p.txt's and finds
// q.txt's document gone. B's file at `kept_at` is then its copy of what A
// deleted, and p.txt's document stands at `moved_to`, which the record
// holds with its id.
void expectARefusedMoveLeavesAKeptCopy(VaultDevice& a, VaultDevice& b,
                                       std::array<std::pair<std::string, std::string>, 2> renames,
                                       const std::string& kept_at, const std::string& moved_to) {
    a.write("p.txt", "P");
    a.write("q.txt", "Q");
    firstPasses(a, b);
    const std::string pId = serverIds(a)["p.txt"];
    std::filesystem::remove(a.path("q.txt"));
    pass(a);

    for (const auto& [from, to] : renames) std::filesystem::rename(b.path(from), b.path(to));
    LogCapture log;
    pass(b);
    ASSERT_EQ(serverIds(a), (std::map<std::string, std::string>{{moved_to, pId}}));
    EXPECT_TRUE(recordedKept(b, kept_at, "Q")) << "the copy of the deleted document is recorded kept";
    const SyncedRecord record = readSyncedRecord(b.state.env);
    auto moved = record.files.find(moved_to);
    EXPECT_TRUE(moved != record.files.end() && moved->second.plaintext_sha256 == sha256Hex("P") &&
                moved->second.doc_id == pId);

    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{moved_to, pId}})) << "round " << round;
    }
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{kept_at, "Q"}, {moved_to, "P"}}));
}

// B renames p.txt to r.txt and q.txt onto p.txt: the move filed with p.txt's
// document must not take the record of B's copy at p.txt along.
TEST_F(SyncIdentityScenario, AMoveRefusedBesideAMoveFiledInOneBatchLeavesAKeptCopy) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    expectARefusedMoveLeavesAKeptCopy(a, b, {{{"p.txt", "r.txt"}, {"q.txt", "p.txt"}}}, "p.txt", "r.txt");
}

// The same the other way round: B renames q.txt to r.txt and p.txt onto
// q.txt. p.txt's move is filed first and takes the record's place at q.txt;
// B's r.txt is its copy of what A deleted, held by the record as it stood
// when the pass began.
TEST_F(SyncIdentityScenario, AMoveRefusedAfterAMoveOntoItsOldPlaceLeavesAKeptCopy) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    expectARefusedMoveLeavesAKeptCopy(a, b, {{{"q.txt", "r.txt"}, {"p.txt", "q.txt"}}}, "r.txt", "q.txt");
}

// A deletes x.txt and y.txt; B keeps both copies, then its user renames
// x.txt onto y.txt, replacing that copy, and later writes a new x.txt. The
// file at y.txt is the kept copy of x.txt: a new file at its old name must
// not make it new work, which would bring x.txt back on every device.
TEST_F(SyncIdentityScenario, AKeptCopyRenamedOntoAnotherKeptCopyStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "X");
    a.write("y.txt", "Y");
    a.write("stay.txt", "stay");
    firstPasses(a, b);
    std::filesystem::remove(a.path("x.txt"));
    std::filesystem::remove(a.path("y.txt"));
    pass(a);
    pass(b);
    ASSERT_EQ(b.read("x.txt"), "X") << "B keeps its copies of the deleted documents";
    ASSERT_EQ(b.read("y.txt"), "Y");

    std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
    pass(b);
    b.write("x.txt", "a new x");
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"stay.txt", sha256Hex("stay")}, {"x.txt", sha256Hex("a new x")}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"stay.txt", "stay"}, {"x.txt", "a new x"}, {"y.txt", "X"}}));
}


// A deletes drop.txt; B keeps its copy, then deletes k.txt and renames the
// kept copy onto k.txt. The file at k.txt is the kept copy moved there, not
// an edit of k.txt: filed as one it would bring drop.txt's content back
// under k.txt's id. A first pass runs while the rename is fresh, so k.txt's
// removal waits, and no pass may file the copy meanwhile, nor lose track of
// it when its old name is found empty.
TEST_F(SyncIdentityScenario, AKeptCopyRenamedOntoADeletedDocumentsNameStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("drop.txt", "drop");
    a.write("k.txt", "K");
    a.write("stay.txt", "stay");
    firstPasses(a, b);
    const std::string stayId = serverIds(a)["stay.txt"];
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "drop.txt"));

    std::filesystem::remove(b.path("k.txt"));
    std::filesystem::rename(b.path("drop.txt"), b.path("k.txt"));
    // The rename just now on B's clock; the copy itself is long settled.
    setMtime(b.state.vaultPath, b.clock.nowMs - 100);
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"k.txt", sha256Hex("K")}, {"stay.txt", sha256Hex("stay")}}))
        << "the removal waits for the rename to settle; nothing is filed meanwhile";

    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"stay.txt", stayId}})) << "round " << round;
    }
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"k.txt", "K"}, {"stay.txt", "stay"}}))
        << "A keeps its copy of what B deleted";
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"k.txt", "drop"}, {"stay.txt", "stay"}}));
    EXPECT_TRUE(recordedKept(b, "k.txt", "drop")) << "recorded kept at its new name";

    // Edited, the copy is B's work and filed like any other.
    b.write("k.txt", "drop, edited on B");
    pass(b);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"k.txt", sha256Hex("drop, edited on B")},
                                                                 {"stay.txt", sha256Hex("stay")}}));
}

// The same rename onto k.txt, and then B's user writes a new file under the
// copy's old name before B's next scan. The pass that removed k.txt notes
// the copy at its new name at once: left at the old name until a later
// scan, it would be lost sight of behind the new file there, and k.txt
// filed as new work with drop.txt's content.
TEST_F(SyncIdentityScenario, AKeptCopyRenamedOntoADeletedDocumentsNameStaysKeptWhenItsOldNameIsTakenAgain) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("drop.txt", "drop");
    a.write("k.txt", "K");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "drop.txt"));

    std::filesystem::remove(b.path("k.txt"));
    std::filesystem::rename(b.path("drop.txt"), b.path("k.txt"));
    pass(b);
    ASSERT_TRUE(serverDocs(a).empty()) << "k.txt's removal is filed";
    b.write("drop.txt", "a new drop");
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"drop.txt", sha256Hex("a new drop")}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"drop.txt", "a new drop"}, {"k.txt", "drop"}}));
}

// B's user renames c.txt onto k.txt, replacing it, while A deletes c.txt.
// B's pass, on the index it loaded before that delete, plans the move of
// c.txt onto k.txt and k.txt's removal. The move is refused (c.txt is
// gone); the file at k.txt stays a copy B keeps, and k.txt's removal is
// still filed: the pull must not bring k.txt back over the user's file.
TEST_F(SyncIdentityScenario, AMoveOntoADocumentRefusedBecauseItsSourceWasDeletedStillRemovesThatDocument) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("c.txt", "C");
    a.write("k.txt", "K");
    a.write("stay.txt", "stay");
    firstPasses(a, b);
    std::filesystem::remove(b.path("k.txt"));
    std::filesystem::rename(b.path("c.txt"), b.path("k.txt"));
    std::filesystem::remove(a.path("c.txt"));
    pass(a);

    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"stay.txt", sha256Hex("stay")}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"k.txt", "C"}, {"stay.txt", "stay"}}));
}

// A deletes drop.txt, which B keeps, then files new.txt. B loads the index
// that lists new.txt, as at start-up, before any pull of it, and B's user
// renames the kept copy to new.txt. That file stands at a document's place
// that B never synced, so it is no edit of it, and it is still the kept
// copy: the scan must not take the copy's old name found empty for a
// delete, nor the pull that moves it aside for A's new.txt file it as new.
TEST_F(SyncIdentityScenario, AKeptCopyRenamedOntoADocumentNotPulledYetStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("drop.txt", "drop");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "drop.txt"));

    a.write("new.txt", "A's new");
    pass(a);
    b.loadIndex();
    std::filesystem::rename(b.path("drop.txt"), b.path("new.txt"));
    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"new.txt", sha256Hex("A's new")}}))
            << "round " << round << ": A's delete stands";
    }
    std::string copyName;
    for (const auto& [path, content] : vaultFiles(b))
        if (path.starts_with("new (conflict ")) copyName = path;
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"new.txt", "A's new"}, {copyName, "drop"}}));
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"new.txt", "A's new"}}));
}

// A program that saves by deleting the file and writing it anew: a pass that
// runs while the file is gone must not take the document away, or the
// rewritten file comes back as a new document without its id and tags.
// A files notes.txt ("v1"), saved a minute ago, with one auto-sync pass.
// The clock follows real time, as the file times do, and never goes back.
void fileNotesAMinuteOld(VaultDevice& a) {
    a.write("notes.txt", "v1");
    setMtime(a.path("notes.txt"), realNowMs() - 60000);
    a.clock.nowMs = realNowMs() - 30000;
    a.loadIndex();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    ASSERT_EQ(a.state.sync.rowsApplied, 1u);
}

TEST_F(SyncIdentityScenario, ASaveThatDeletesAndRewritesTheFileKeepsTheDocumentsIdAndTags) {
    VaultDevice a(server, device);
    fileNotesAMinuteOld(a);
    if (HasFatalFailure()) return;
    OrderedMap<DocEntry> docs = a.serverIndex().docs;
    ASSERT_EQ(docs.size(), 1u);
    const std::string id = docs.begin()->key;
    DocEntry tagged = docs.begin()->value;
    tagged.tags = {"work"};
    tagged.description = "the notes";
    docs.put(id, tagged);
    putDocuments(a.session(), docs);
    a.loadIndex();

    std::filesystem::remove(a.path("notes.txt"));
    a.clock.nowMs = std::max(realNowMs(), mtimeMs(a.state.vaultPath)) + 100;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    EXPECT_EQ(a.state.sync.rowsApplied, 0u) << "the delete has not settled";
    EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"notes.txt", id}}));

    a.write("notes.txt", "v2, saved anew");
    a.clock.nowMs = std::max(realNowMs(), mtimeMs(a.path("notes.txt"))) + 4000;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    const VaultIndex after = a.serverIndex();
    ASSERT_EQ(after.docs.size(), 1u);
    EXPECT_EQ(after.docs.begin()->key, id);
    EXPECT_EQ(after.docs.begin()->value.plaintext_sha256, sha256Hex("v2, saved anew"));
    EXPECT_EQ(after.docs.begin()->value.tags, std::vector<std::string>{"work"});
    EXPECT_EQ(after.docs.begin()->value.description, "the notes");
}

// The same save beside an unfiled copy of the file: while the file is gone
// the copy holds its bytes elsewhere, but it is another file. Taking it for
// the document moved would give the copy the document's id and tags and
// file the rewritten file as a new document.
TEST_F(SyncIdentityScenario, ASaveThatDeletesAndRewritesTheFileBesideACopyKeepsTheDocumentAtItsName) {
    VaultDevice a(server, device);
    fileNotesAMinuteOld(a);
    if (HasFatalFailure()) return;
    const std::string id = serverIds(a).at("notes.txt");
    a.loadIndex();

    a.write("notes copy.txt", "v1");
    setMtime(a.path("notes copy.txt"), realNowMs() - 60000);
    std::filesystem::remove(a.path("notes.txt"));
    a.clock.nowMs = std::max(realNowMs(), mtimeMs(a.state.vaultPath)) + 100;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    // The copy is a file of its own (the file system says so), filed as new
    // once settled; the document keeps its name.
    const std::map<std::string, std::string> first = serverIds(a);
    EXPECT_EQ(first.contains("notes.txt") ? first.at("notes.txt") : "", id) << "the delete has not settled";

    a.write("notes.txt", "v2, saved anew");
    a.clock.nowMs = std::max(realNowMs(), mtimeMs(a.path("notes.txt"))) + 4000;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    const std::map<std::string, std::string> ids = serverIds(a);
    EXPECT_EQ(ids.size(), 2u);
    EXPECT_EQ(ids.contains("notes.txt") ? ids.at("notes.txt") : "", id);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"notes copy.txt", sha256Hex("v1")},
                                                                 {"notes.txt", sha256Hex("v2, saved anew")}}));
}

// A's user saves notes.txt by deleting it and writing `saved`, with an
// auto-sync pass in the gap; then two rounds of passes on both devices.
void saveNotesWithAPassInTheGap(VaultDevice& a, VaultDevice& b, std::string_view saved) {
    std::filesystem::remove(a.path("notes.txt"));
    setMtime(a.state.vaultPath, a.clock.nowMs);
    a.clock.nowMs += 100;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    a.write("notes.txt", std::string(saved));
    passRounds(a, b);
}

// Both versions filed, the document `id` still at notes.txt, and the two
// devices alike.
void expectBothVersionsFiled(VaultDevice& a, VaultDevice& b, std::string_view other, std::string_view saved,
                             const std::string& id) {
    std::set<std::string> filed;
    for (const auto& [path, hash] : serverDocs(a)) filed.insert(hash);
    EXPECT_TRUE(filed.contains(sha256Hex(other))) << "the other device's version stays";
    EXPECT_TRUE(filed.contains(sha256Hex(saved))) << "the save is filed too";
    EXPECT_EQ(serverIds(a).at("notes.txt"), id);
    EXPECT_EQ(contents(a), contents(b));
}

// The same save on A while B's edit of the file waits to be pulled: a pull
// that wrote B's version into the gap would see it written over by the
// save, unseen, and A's next pass would file the save as an edit of B's
// version. B's version must reach the server's end state, and A's save too.
// The pull writes another file of B's into the folder first, which changes
// the folder's time again.
TEST_F(SyncIdentityScenario, AnEditMadeElsewhereIsNotLostToASaveThatDeletesAndRewritesTheFile) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("notes.txt", "v1");
    firstPasses(a, b);
    const std::string id = serverIds(a).at("notes.txt");
    b.write("notes.txt", "v1, edited on B");
    b.write("a note.txt", "B's other note");  // pulled first, into the same folder
    pass(b);

    saveNotesWithAPassInTheGap(a, b, "v1, saved anew on A");
    if (HasFatalFailure()) return;
    expectBothVersionsFiled(a, b, "v1, edited on B", "v1, saved anew on A", id);
}

// The same save of a file A never filed, while B's document of that name
// waits to be pulled: A's record knows nothing of the place, yet a pull
// that wrote B's document into the gap would see it written over by the
// save, unseen, and A's next pass would file the save as an edit of B's
// document: B's version gone from every device.
TEST_F(SyncIdentityScenario, ADocumentFiledElsewhereIsNotLostToASaveOfAnUnfiledFileOfItsName) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    firstPasses(a, b);
    b.write("notes.txt", "B's notes");
    pass(b);
    const std::string id = serverIds(b).at("notes.txt");

    a.write("notes.txt", "A's notes");
    saveNotesWithAPassInTheGap(a, b, "A's notes, saved anew");
    if (HasFatalFailure()) return;
    expectBothVersionsFiled(a, b, "B's notes", "A's notes, saved anew", id);
}

// A pull that holds a document back for a save under way keeps the sync
// head, so the next pull lists again what this one wrote. A document it
// wrote, and that A's user then deletes, is no version waiting to be
// written: A files the removal, and no pull writes the file back.
TEST_F(SyncIdentityScenario, ADocumentDeletedAfterAPullThatHeldAnotherBackStaysDeleted) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Docs/notes.txt", "v1");
    firstPasses(a, b);
    b.write("Docs/notes.txt", "v1, edited on B");
    b.write("other.txt", "B's other note");
    pass(b);

    std::filesystem::remove(a.path("Docs/notes.txt"));
    setMtime(a.path("Docs"), a.clock.nowMs);
    setMtime(a.state.vaultPath, a.clock.nowMs - 60000);
    a.clock.nowMs += 100;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    ASSERT_FALSE(std::filesystem::exists(a.path("Docs/notes.txt"))) << "B's edit waits for the save";
    ASSERT_EQ(a.read("other.txt"), "B's other note");
    a.write("Docs/notes.txt", "v1, saved anew on A");
    std::filesystem::remove(a.path("other.txt"));

    passRounds(a, b);
    EXPECT_FALSE(serverIds(a).contains("other.txt")) << "A's delete is filed";
    EXPECT_FALSE(std::filesystem::exists(a.path("other.txt")));
    std::set<std::string> filed;
    for (const auto& [path, hash] : serverDocs(a)) filed.insert(hash);
    EXPECT_TRUE(filed.contains(sha256Hex("v1, edited on B")));
    EXPECT_TRUE(filed.contains(sha256Hex("v1, saved anew on A")));
}

// Two documents of one content on B: B deletes the one A has since moved
// and renames the other onto a name A files a document at first. B's pull
// moves the renamed file aside; it may have come from either place, so it
// is no copy B keeps of the edited document, and B's next pass files it as
// the renamed document's move rather than removing that document.
TEST_F(SyncIdentityScenario, AFileMovedAsideThatMayBeEitherOfTwoDocumentsIsNotTakenForAKeptCopy) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("a.txt", "same");
    a.write("b.txt", "same");
    firstPasses(a, b);
    const std::string id = serverIds(a).at("b.txt");
    std::filesystem::rename(a.path("a.txt"), a.path("d.txt"));
    pass(a);

    std::filesystem::remove(b.path("a.txt"));
    std::filesystem::rename(b.path("b.txt"), b.path("c.txt"));
    a.write("c.txt", "A's c");
    pass(a);
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();

    passRounds(b, a);
    std::map<std::string, std::string> byId;
    for (const auto& entry : a.serverIndex().docs) byId[entry.key] = entry.value.plaintext_sha256;
    EXPECT_EQ(byId.contains(id) ? byId.at(id) : "", sha256Hex("same")) << "the renamed document stays, with its content";
    EXPECT_EQ(contents(a), contents(b));
}

// A folder dated ahead of the clock (brought from another machine, or the
// clock set back) is no save under way: the pull writes into it, and a
// removal from it is filed, rather than waiting as long as the skew lasts.
TEST_F(SyncIdentityScenario, AFolderDatedAheadOfTheClockHoldsNothingBack) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("gone.txt", "to be deleted on A");
    firstPasses(a, b);
    b.write("notes.txt", "B's notes");
    pass(b);

    std::filesystem::remove(a.path("gone.txt"));
    setMtime(a.state.vaultPath, a.clock.nowMs + 24 * 3600 * 1000);
    a.clock.nowMs += 100;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.read("notes.txt"), "B's notes") << "pulled at once";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"notes.txt", sha256Hex("B's notes")}}))
        << "the removal filed at once";
}

// Another client filed documents under folders written "Letters/" and
// "a//b/". A device that pulls them lays them out under the plain folders
// and must know them there: no removal, no new filing, ids and tags stay.
TEST_F(SyncIdentityScenario, DocumentsUnderAFolderWrittenWithExtraSlashesKeepTheirIdsAndTags) {
    VaultDevice filer(server, device);
    OrderedMap<DocEntry> docs;
    DocEntry letter = uploadDocument(filer.session(), "Letters/", "a.txt", "letter");
    letter.tags = {"post"};
    DocEntry deep = uploadDocument(filer.session(), "a//b/", "c.txt", "deep");
    deep.tags = {"deep"};
    docs.put("0190aa3c11220001", letter);
    docs.put("0190aa3c11220002", deep);
    putDocuments(filer.session(), docs);

    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    b.loadIndex();
    LogCapture log;
    for (int round = 0; round < 3; ++round) pass(b);
    EXPECT_EQ(serverDocsById(b), (std::map<std::string, std::string>{{"0190aa3c11220001", "Letters/|a.txt|post,"},
                                                                     {"0190aa3c11220002", "a//b/|c.txt|deep,"}}));
    EXPECT_TRUE(b.serverIndex().docs == docs) << "nothing else of the documents changed either";
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"Letters/a.txt", "letter"}, {"a/b/c.txt", "deep"}}));
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
}

// A pass filed the removal of notes.txt and was cut off before it saved the
// synced record; the user then restored the file. The restore is filed.
TEST_F(SyncIdentityScenario, AFileRestoredAfterAPassCutOffBeforeItsRecordIsFiledAgain) {
    VaultDevice a(server, device);
    a.write("notes.txt", "notes");
    a.write("other.txt", "other");
    a.loadIndex();
    pass(a);
    ASSERT_TRUE(readSyncedRecord(a.state.env).files.contains("notes.txt"));

    // The removal's index upload is held; what synced.json holds while it
    // is on its way is what a pass cut off right after the upload leaves.
    std::filesystem::remove(a.path("notes.txt"));
    a.settle();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000));
    ASSERT_TRUE(startAutoSync(a.state));
    bool held = false;
    for (int wait = 0; wait < 6000 && !held; ++wait) {
        auto requests = devServerRequests(server);
        held = requests && std::any_of(requests->begin(), requests->end(), [](const ServerLogEntry& entry) {
                   return entry.method == "PUT" && entry.path == "/v1/index";
               });
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const SyncedRecord cutOff = readSyncedRecord(a.state.env);
    ASSERT_TRUE(devServerRelease(server, "PUT /v1/index"));
    a.wake.waitFor(++a.wakesSeen);
    jobReset(a.state.sync.job);
    a.reloadConfig();
    ASSERT_TRUE(held) << "the removal never reached the server";
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}));
    // What the cut-off left: the removal on the server, the record as it
    // was on disk then. The application starts again with an empty cache.
    ASSERT_TRUE(saveSyncedRecord(a.state.env, cutOff));
    a.state.scanCache = ScanHashCache{};
    a.loadIndex();

    a.write("notes.txt", "notes");
    pass(a);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"notes.txt", sha256Hex("notes")},
                                                                 {"other.txt", sha256Hex("other")}}));
}

// B's pull writes A's new d.txt and stops before it saves the head (cut
// off, or holding back another document in the middle of a save), so the
// server goes on listing d.txt's blob as not pulled. B's user deletes d.txt:
// the blob B wrote there is no download still to come, and the delete is
// filed (once the head has moved on) rather than undone by the next pull.
TEST_F(SyncIdentityScenario, AFileDeletedAfterAPullThatKeptTheOldHeadStaysDeleted) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("keep.txt", "keep");
    firstPasses(a, b);
    const std::optional<std::string> oldHead = b.state.config->head;
    a.write("d.txt", "D");
    pass(a);
    pass(b);
    ASSERT_EQ(b.read("d.txt"), "D");
    ASSERT_TRUE(updateConfig(b.state.env, [&](Config& config) -> Status {
        config.head = oldHead;
        return {};
    }));
    b.reloadConfig();

    std::filesystem::remove(b.path("d.txt"));
    pass(b);
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"keep.txt", "keep"}})) << "the pull did not bring it back";
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"keep.txt", sha256Hex("keep")}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
}

// A pass files new.txt and is cut off right after its index upload, before
// synced.json is saved. The user then deletes new.txt: the delete is
// filed, and the pull does not bring the file back.
TEST_F(SyncIdentityScenario, ANewFileDeletedAfterAPassCutOffBeforeItsRecordStaysDeleted) {
    VaultDevice a(server, device);
    a.write("other.txt", "other");
    a.loadIndex();
    pass(a);
    a.write("new.txt", "new");
    passCutOffAfterItsUpload(server, a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"new.txt", sha256Hex("new")}, {"other.txt", sha256Hex("other")}}));

    std::filesystem::remove(a.path("new.txt"));
    pass(a);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}));
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"other.txt", "other"}}));
}

// A pass files an edit of notes.txt and is cut off right after its index
// upload, before synced.json is saved: the record still holds the version
// before the edit. The user then renames notes.txt: the file holds exactly
// what the index holds for the document, so it is that document moved, and
// keeps its id; notes.txt does not come back beside a new document.
TEST_F(SyncIdentityScenario, AFileRenamedAfterAPassCutOffBeforeItsEditIsNotedKeepsItsDocument) {
    VaultDevice a(server, device);
    a.write("notes.txt", "first");
    a.write("other.txt", "other");
    a.loadIndex();
    pass(a);
    const std::map<std::string, std::string> ids = serverIds(a);
    a.write("notes.txt", "second");
    passCutOffAfterItsUpload(server, a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"notes.txt", sha256Hex("second")}, {"other.txt", sha256Hex("other")}}));

    std::filesystem::rename(a.path("notes.txt"), a.path("moved.txt"));
    pass(a);
    pass(a);
    EXPECT_EQ(serverIds(a),
              (std::map<std::string, std::string>{{"moved.txt", ids.at("notes.txt")}, {"other.txt", ids.at("other.txt")}}));
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"moved.txt", "second"}, {"other.txt", "other"}}));
}

// A filing of new.txt whose index upload never lands leaves new.txt this
// device's unfiled work: renamed before the next scan, or found unchanged
// by a pull in between, it is filed, never taken for a kept copy.
TEST_F(SyncIdentityScenario, ANewFileWhoseFilingNeverLandedIsFiledLater) {
    VaultDevice a(server, device);
    a.write("other.txt", "other");
    a.loadIndex();
    pass(a);

    a.write("new.txt", "new");
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 500));
    scanAndApply(a);
    if (HasFatalFailure()) return;
    ASSERT_EQ(a.state.apply.failedRows, 1u);
    std::filesystem::rename(a.path("new.txt"), a.path("renamed.txt"));
    scanAndApply(a);
    if (HasFatalFailure()) return;
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}, {"renamed.txt", sha256Hex("new")}}));

    a.write("later.txt", "later");
    a.settle();
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 500));
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{
                                 {"later.txt", sha256Hex("later")}, {"other.txt", sha256Hex("other")}, {"renamed.txt", sha256Hex("new")}}));
}

// The reply to an index upload is lost after the server stored it; the
// repeat meets the stored index and gets 409. The rows whose edits the
// server's index already holds were applied: no failure line, and each
// counts.
TEST_F(SyncIdentityScenario, AnIndexUploadThatLandedBeforeItsConflictCountsItsRowsAsApplied) {
    VaultDevice a(server, device);
    a.write("edit.txt", "v1");
    a.write("rename.txt", "rename me");
    a.loadIndex();
    pass(a);
    const std::map<std::string, std::string> idsBefore = serverIds(a);

    a.write("new.txt", "new");
    a.write("edit.txt", "v2");
    std::filesystem::rename(a.path("rename.txt"), a.path("renamed.txt"));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "replace", 409));
    LogCapture log;
    a.settle();
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
    EXPECT_EQ(a.state.sync.rowsApplied, 3u);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"edit.txt", sha256Hex("v2")},
                                                                 {"new.txt", sha256Hex("new")},
                                                                 {"renamed.txt", sha256Hex("rename me")}}));
    std::map<std::string, std::string> idsAfter = serverIds(a);
    EXPECT_EQ(idsAfter["edit.txt"], idsBefore.at("edit.txt"));
    EXPECT_EQ(idsAfter["renamed.txt"], idsBefore.at("rename.txt"));
}

}  // namespace
}  // namespace ridaz::test
