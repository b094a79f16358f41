// Several devices of one account whose work crosses: an edit made elsewhere
// that the plan-and-apply road must not revert, concurrent edits and equal
// new names that must both survive, and deletes and renames that must not
// come back from a device that still holds the old copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/foundation/Sha256.hpp"
#include "core/sync/ConflictCopy.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncConflictScenario = DevServerTest;


// B's pass after A moved the document "Y" onto x.txt, where B holds `held`:
// the document takes its place with its own content, and what B held there
// becomes one logged conflict copy, whose name is returned.
std::string expectMovedDocumentPlaced(VaultDevice& a, VaultDevice& b, const std::string& held) {
    LogCapture log;
    b.loadIndex();
    b.settle();
    const std::string copyName = conflictCopyName("x.txt", b.clock.nowMs, 0);
    EXPECT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("Y")}})) << log.lines;
    EXPECT_EQ(b.read("x.txt"), "Y");
    EXPECT_EQ(b.read(copyName), held);
    EXPECT_EQ(count(log.lines, "kept a conflict copy: " + copyName), 1u) << log.lines;
    return copyName;
}

// Every file of the device's vault folder with its content.

TEST_F(SyncConflictScenario, ScanAndApplyDoesNotRevertAnEditMadeElsewhere) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("notes.txt", "v1");
    a.loadIndex();
    pass(a);
    ASSERT_EQ(b.runSync(), JobStatus::done);

    b.write("notes.txt", "v2, written on B");
    b.loadIndex();
    pass(b);
    ASSERT_EQ(serverDocs(a)["notes.txt"], sha256Hex("v2, written on B"));

    // A has not pulled: its folder still holds v1 while its index is fresh.
    // v1 is what A synced, an older version, so "Scan for Changes" plans no
    // update; nor does a plan that holds one revert B's edit.
    a.loadIndex();
    const std::optional<PullSet> pull = fetchSyncHead(a.state.config, &a.session().client);
    ASSERT_TRUE(pull);
    const SyncedRecord synced = readSyncedRecord(a.state.env);
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, &*pull, synced);
    ASSERT_TRUE(plan);
    EXPECT_TRUE(plan->rows.empty());
    PlanRow update;
    update.filename = "notes.txt";
    update.path = "notes.txt";
    update.local_path = a.path("notes.txt");
    update.kind = PlanKind::UPDATE;
    plan->rows = {update};
    a.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
    LogCapture log;
    ASSERT_EQ(a.runApply(), JobStatus::done);
    EXPECT_EQ(a.state.apply.failedRows, 1u);
    EXPECT_NE(log.lines.find("apply failed for notes.txt: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverDocs(a)["notes.txt"], sha256Hex("v2, written on B")) << "the server keeps B's edit";

    // A's v1 was what it had synced, so the pull simply brings v2; B keeps it.
    ASSERT_EQ(a.runSync(), JobStatus::done);
    ASSERT_EQ(b.runSync(), JobStatus::done);
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"notes.txt", "v2, written on B"}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"notes.txt", "v2, written on B"}}));
}

TEST_F(SyncConflictScenario, AnEditFiledElsewhereWhileAnUpdateUploadsIsNotOverwritten) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("notes.txt", "v1");
    a.loadIndex();
    pass(a);
    ASSERT_EQ(b.runSync(), JobStatus::done);
    const DocEntry fromB = uploadDocument(b.session(), "", "notes.txt", "B's version");

    a.write("notes.txt", "A's version");
    a.loadIndex();
    const std::optional<PullSet> pull = fetchSyncHead(a.state.config, &a.session().client);
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, pull ? &*pull : nullptr,
                          readSyncedRecord(a.state.env));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->rows.size(), 1u);
    a.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
    // A's index upload, made from the index it fetched, is held on the
    // server until B's edit is filed; however slow either device is, B's
    // edit lands between A's fetch and A's upload.
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "hold", 120000));
    LogCapture log;
    ASSERT_TRUE(spawnApplyWorker(a.state));
    bool uploadHeld = false;
    for (int wait = 0; wait < 6000 && !uploadHeld; ++wait) {
        std::vector<ServerLogEntry> requests = devServerRequests(server).value();
        uploadHeld = std::any_of(requests.begin(), requests.end(),
                                 [](const ServerLogEntry& e) { return e.method == "PUT" && e.path == "/v1/index"; });
        if (!uploadHeld) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (uploadHeld) {
        OrderedMap<DocEntry> docs = b.serverIndex().docs;
        EXPECT_EQ(docs.size(), 1u);
        docs.put(docs.begin()->key, fromB);
        putDocuments(b.session(), docs);
    }
    ASSERT_TRUE(devServerRelease(server, "PUT /v1/index"));
    a.wake.waitFor(++a.wakesSeen);
    ASSERT_TRUE(uploadHeld) << "A's index upload never reached the server";
    ASSERT_EQ(jobStatus(a.state.apply.job), JobStatus::done);
    jobReset(a.state.apply.job);
    EXPECT_EQ(a.state.apply.failedRows, 1u);
    EXPECT_NE(log.lines.find("apply failed for notes.txt: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverDocs(a)["notes.txt"], sha256Hex("B's version"));
    ASSERT_EQ(a.runSync(), JobStatus::done);
    EXPECT_EQ(a.read("notes.txt"), "B's version");
    EXPECT_EQ(count(log.lines, "kept a conflict copy: notes (conflict "), 1u) << log.lines;
}

// A held plan applied later: without the sync head the apply cannot tell
// whether an UPDATE or REMOVE would undo an edit filed elsewhere, so it
// refuses them; with the head, a REMOVE of a document edited elsewhere since
// the scan is refused. Each refused row leaves the server as it was.
TEST_F(SyncConflictScenario, TheApplyRefusesUpdatesAndRemovesItCannotCheckOrThatWouldUndoAnEdit) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("changed.txt", "v1");
    a.write("gone.txt", "gone, as A thinks");
    a.loadIndex();
    pass(a);
    ASSERT_EQ(b.runSync(), JobStatus::done);

    a.write("changed.txt", "A's edit");
    std::filesystem::remove(a.path("gone.txt"));
    a.write("new.txt", "new on A");
    const std::optional<PullSet> pull = fetchSyncHead(a.state.config, &a.session().client);
    ASSERT_TRUE(pull);
    auto plan = scanLocal(a.state.vaultPath, *a.state.index, nullptr, &*pull, readSyncedRecord(a.state.env));
    ASSERT_TRUE(plan);
    a.state.plan = std::make_shared<const SyncPlan>(*plan);
    ASSERT_EQ(plan->rows.size(), 3u);

    LogCapture log;
    ASSERT_TRUE(devServerHook(server, "POST /v1/sync/head", "status", 500));
    ASSERT_EQ(a.runApply(), JobStatus::done);
    EXPECT_EQ(a.state.apply.failedRows, 2u);
    EXPECT_NE(log.lines.find("apply failed for changed.txt: SyncFailed"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("apply failed for gone.txt: SyncFailed"), std::string::npos) << log.lines;
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"changed.txt", sha256Hex("v1")},
                                                                 {"gone.txt", sha256Hex("gone, as A thinks")},
                                                                 {"new.txt", sha256Hex("new on A")}}))
        << "only the NEW row, which undoes nothing, went";

    // B edits the file A removed before A applies the rest of its plan.
    b.write("gone.txt", "B still needs it");
    b.loadIndex();
    pass(b);
    std::erase_if(plan->rows, [](const PlanRow& row) { return row.kind == PlanKind::NEW; });
    a.state.plan = std::make_shared<const SyncPlan>(*plan);
    log.lines.clear();
    ASSERT_EQ(a.runApply(), JobStatus::done);
    EXPECT_EQ(a.state.apply.failedRows, 1u);
    EXPECT_NE(log.lines.find("apply failed for gone.txt: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"changed.txt", sha256Hex("A's edit")},
                                                                 {"gone.txt", sha256Hex("B still needs it")},
                                                                 {"new.txt", sha256Hex("new on A")}}));
    // The user's "Sync Now" comes once A's changes have settled. Without
    // this, A's clock stays where its last pass set it, and on a slow
    // machine A's later changes look so fresh that the pull rightly holds
    // the write back in the busy folder.
    a.settle();
    ASSERT_EQ(a.runSync(), JobStatus::done);
    EXPECT_EQ(a.read("gone.txt"), "B still needs it") << "the edit beats the delete";
}

TEST_F(SyncConflictScenario, ConcurrentEditsBothSurviveAsAConflictCopy) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Notes/notes.txt", "v1");
    firstPasses(a, b);
    ASSERT_EQ(b.read("Notes/notes.txt"), "v1");

    a.write("Notes/notes.txt", "v1 and A's line");
    b.write("Notes/notes.txt", "v1 and B's line");
    pass(a);
    LogCapture log;
    b.settle();
    const std::string copyName = "Notes/" + conflictCopyName("notes.txt", b.clock.nowMs, 0);
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    EXPECT_EQ(b.read("Notes/notes.txt"), "v1 and A's line");
    EXPECT_EQ(b.read(copyName), "v1 and B's line");
    EXPECT_EQ(count(log.lines, "kept a conflict copy: " + copyName), 1u) << log.lines;
    EXPECT_EQ(count(log.lines, "kept a conflict copy"), 1u) << log.lines;

    // The copy is filed as a new document and reaches the other device.
    pass(b);
    pass(a);
    const std::map<std::string, std::string> both{{"Notes/notes.txt", "v1 and A's line"},
                                                  {copyName, "v1 and B's line"}};
    EXPECT_EQ(vaultFiles(a), both);
    EXPECT_EQ(vaultFiles(b), both);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Notes/notes.txt", sha256Hex("v1 and A's line")},
                                                                 {copyName, sha256Hex("v1 and B's line")}}));
}

TEST_F(SyncConflictScenario, TheSameNewNameOnTwoDevicesKeepsBothFiles) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("todo.txt", "A's list");
    b.write("todo.txt", "B's list");
    // A conflict copy never takes a name that is in use. B's clock stays
    // where it is until its pass, so the names are known in advance.
    b.settle();
    const std::string taken = conflictCopyName("todo.txt", b.clock.nowMs, 0);
    const std::string copyName = conflictCopyName("todo.txt", b.clock.nowMs, 1);
    b.write(taken, "something else");
    a.loadIndex();
    b.loadIndex();
    pass(a);
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    EXPECT_EQ(b.read("todo.txt"), "A's list");
    EXPECT_EQ(b.read(copyName), "B's list");
    EXPECT_EQ(b.read(taken), "something else");

    pass(b);
    pass(a);
    const std::map<std::string, std::string> all{
        {"todo.txt", "A's list"}, {copyName, "B's list"}, {taken, "something else"}};
    EXPECT_EQ(vaultFiles(a), all);
    EXPECT_EQ(vaultFiles(b), all);
    EXPECT_EQ(serverDocs(a).size(), 3u);
}

TEST_F(SyncConflictScenario, ADeleteDoesNotComeBackFromADeviceStillHoldingTheFile) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    VaultDevice c(server, devServerAddDevice(server, device.accountId).value());
    a.write("keep.txt", "keep");
    a.write("Old/drop.txt", "drop");
    a.loadIndex();
    b.loadIndex();
    c.loadIndex();
    pass(a);
    pass(b);
    pass(c);

    std::filesystem::remove(a.path("Old/drop.txt"));
    pass(a);
    ASSERT_EQ(serverDocs(a).count("Old/drop.txt"), 0u);

    LogCapture log;
    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(c);
        pass(a);
    }
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"keep.txt", sha256Hex("keep")}}));
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"keep.txt", "keep"}}));
    // The others keep their copy untouched, and say so once each.
    const std::map<std::string, std::string> kept{{"keep.txt", "keep"}, {"Old/drop.txt", "drop"}};
    EXPECT_EQ(vaultFiles(b), kept);
    EXPECT_EQ(vaultFiles(c), kept);
    EXPECT_EQ(count(log.lines, "kept Old/drop.txt: its document was removed or moved elsewhere"), 2u) << log.lines;

    // An edit beats the delete: the edited copy is a new document again.
    b.write("Old/drop.txt", "drop, but B still needs it");
    pass(b);
    pass(a);
    pass(c);
    EXPECT_EQ(serverDocs(a)["Old/drop.txt"], sha256Hex("drop, but B still needs it"));
    EXPECT_EQ(a.read("Old/drop.txt"), "drop, but B still needs it");
    EXPECT_EQ(c.read("Old/drop.txt"), "drop, but B still needs it") << "C's unchanged copy takes the edit";
}

TEST_F(SyncConflictScenario, ARenameDoesNotFlipBackAndForth) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Inbox/letter.pdf", "%PDF letter");
    a.loadIndex();
    b.loadIndex();
    pass(a);
    pass(b);

    std::filesystem::create_directories(a.path("Letters"));
    std::filesystem::rename(a.path("Inbox/letter.pdf"), a.path("Letters/2026 letter.pdf"));
    pass(a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Letters/2026 letter.pdf", sha256Hex("%PDF letter")}}));
    // B's index is loaded afresh before its folder is pulled: the document's
    // new place has no file there yet, which B never had, so nothing is removed.
    b.loadIndex();

    LogCapture log;
    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Letters/2026 letter.pdf", sha256Hex("%PDF letter")}}))
            << "round " << round;
    }
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"Letters/2026 letter.pdf", "%PDF letter"}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"Inbox/letter.pdf", "%PDF letter"},
                                                            {"Letters/2026 letter.pdf", "%PDF letter"}}));
    EXPECT_EQ(count(log.lines, "kept "), 1u) << log.lines;
    EXPECT_EQ(count(log.lines, "kept Inbox/letter.pdf: its document was removed or moved elsewhere"), 1u)
        << log.lines;
}

TEST_F(SyncConflictScenario, SyncNowBeforeThePassDoesNotUndoALocalDeleteOrRename) {
    VaultDevice a(server, device);
    a.write("draft.txt", "draft");
    a.write("old name.txt", "renamed");
    a.write("twin.txt", "twin");
    a.write("twin copy.txt", "twin");
    a.loadIndex();
    pass(a);

    std::filesystem::remove(a.path("draft.txt"));
    std::filesystem::rename(a.path("old name.txt"), a.path("new name.txt"));
    // One of two documents with the same content goes; the other stays.
    std::filesystem::remove(a.path("twin copy.txt"));
    ASSERT_EQ(a.runSync(), JobStatus::done);
    EXPECT_EQ(a.state.sync.filesWritten, 0u);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"new name.txt", sha256Hex("renamed")},
                                                                 {"twin.txt", sha256Hex("twin")}}));
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"new name.txt", "renamed"}, {"twin.txt", "twin"}}));

    // A file gone from a device that never synced it is still brought.
    VaultDevice fresh(server, devServerAddDevice(server, device.accountId).value());
    ASSERT_EQ(fresh.runSync(), JobStatus::done);
    EXPECT_EQ(vaultFiles(fresh), vaultFiles(a));
}

// A renames y.txt onto the name of a document it deleted, of which B keeps
// its copy. B's copy is no edit of the moved document: the document keeps
// its content, and B's copy, the last one of "X", is kept beside it. It is
// still the copy of a document A deleted: it stays on B, kept, and is not
// filed again.
TEST_F(SyncConflictScenario, ADocumentMovedOntoACopyKeptElsewhereKeepsItsContent) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "X");
    a.write("y.txt", "Y");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));

    std::filesystem::rename(a.path("y.txt"), a.path("x.txt"));
    pass(a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("Y")}}));

    const std::string copyName = expectMovedDocumentPlaced(a, b, "X");
    LogCapture log;
    pass(a);
    EXPECT_EQ(a.read("x.txt"), "Y") << "A's own file is not written over";

    pass(b);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("Y")}})) << "A's delete of X stands";
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"x.txt", "Y"}}));
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"x.txt", "Y"}, {copyName, "X"}, {"y.txt", "Y"}}));

    // A later document at y.txt takes B's kept copy's place without a copy:
    // "Y" lives on at x.txt.
    a.write("y.txt", "another Y");
    pass(a);
    log.lines.clear();
    pass(b);
    EXPECT_EQ(b.read("y.txt"), "another Y");
    EXPECT_EQ(count(log.lines, "kept a conflict copy"), 0u) << log.lines;
    EXPECT_EQ(serverDocs(a).size(), 2u);
}

// A renames y.txt to x.txt while B makes a file of its own named x.txt.
TEST_F(SyncConflictScenario, ADocumentMovedOntoANewFileElsewhereKeepsBoth) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("y.txt", "Y");
    firstPasses(a, b);

    std::filesystem::rename(a.path("y.txt"), a.path("x.txt"));
    b.write("x.txt", "B's own x");
    pass(a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("Y")}}));

    const std::string copyName = expectMovedDocumentPlaced(a, b, "B's own x");

    pass(b);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("Y")}, {copyName, sha256Hex("B's own x")}}));
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"x.txt", "Y"}, {copyName, "B's own x"}}));
    EXPECT_EQ(vaultFiles(b),
              (std::map<std::string, std::string>{{"x.txt", "Y"}, {copyName, "B's own x"}, {"y.txt", "Y"}}));
}

// A held plan made before another device moved a document onto the place of
// the one the plan changes or removes: the apply does not touch the document
// that stands there now, which this device never had there.
TEST_F(SyncConflictScenario, AHeldPlanDoesNotChangeADocumentMovedOntoItsPlace) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("edit.txt", "edit v1");
    a.write("drop.txt", "drop");
    a.write("y1.txt", "Y1");
    a.write("y2.txt", "Y2");
    firstPasses(a, b);

    b.write("edit.txt", "edit v2 on B");
    std::filesystem::remove(b.path("drop.txt"));
    const std::optional<PullSet> pull = fetchSyncHead(b.state.config, &b.session().client);
    ASSERT_TRUE(pull);
    auto plan = scanLocal(b.state.vaultPath, *b.state.index, nullptr, &*pull, readSyncedRecord(b.state.env));
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->rows.size(), 2u);
    b.state.plan = std::make_shared<const SyncPlan>(*plan);

    for (const char* name : {"edit.txt", "drop.txt"}) std::filesystem::remove(a.path(name));
    pass(a);
    std::filesystem::rename(a.path("y1.txt"), a.path("edit.txt"));
    std::filesystem::rename(a.path("y2.txt"), a.path("drop.txt"));
    pass(a);
    const std::map<std::string, std::string> moved{{"edit.txt", sha256Hex("Y1")}, {"drop.txt", sha256Hex("Y2")}};
    ASSERT_EQ(serverDocs(a), moved);

    LogCapture log;
    ASSERT_EQ(b.runApply(), JobStatus::done);
    EXPECT_EQ(b.state.apply.failedRows, 2u);
    EXPECT_NE(log.lines.find("apply failed for edit.txt: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("apply failed for drop.txt: NewerOnServer"), std::string::npos) << log.lines;
    EXPECT_EQ(serverDocs(a), moved);
}

// A's user renames a document whose name is a conflict copy's, and before
// any scan Sync Now writes B's new n.txt over the copy A keeps there of a
// deleted n.txt, at the very time that name was made of. The copy kept now
// takes the next free name: the first one, free on disk, is still the
// renamed document's place, and taking it, the copy would take the
// document's entry and the pull bring the document back there.
TEST_F(SyncConflictScenario, AConflictCopyLeavesTheNameOfADocumentRenamedAway) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.settle();
    const std::int64_t copyTime = a.clock.nowMs;
    const std::string renamed = conflictCopyName("n.txt", copyTime, 0);
    a.write(renamed, "D");
    a.write("n.txt", "v1");
    firstPasses(a, b);
    const std::string id = docIdAt(a, renamed);
    ASSERT_FALSE(id.empty());
    deleteKeepingACopy(b, a, "n.txt");
    b.write("n.txt", "theirs");
    pass(b);

    std::filesystem::rename(a.path(renamed), a.path("m.txt"));
    a.clock.nowMs = copyTime;
    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    EXPECT_FALSE(std::filesystem::exists(a.path(renamed))) << "the copy takes the next name";
    EXPECT_TRUE(std::filesystem::exists(a.path(conflictCopyName("n.txt", copyTime, 1))));
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "m.txt") << "the rename stands";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"m.txt", sha256Hex("D")},
                                                                 {"n.txt", sha256Hex("theirs")}}))
        << "the copy of the deleted n.txt is not filed";
    EXPECT_EQ(b.read("m.txt"), "D");
    EXPECT_EQ(b.read("n.txt"), "theirs");
}

// B renames one document onto the backup name of another, whose file it
// edits, while A saves that other one keeping a backup under the same
// name: both of B's files become conflict copies, and each keeps what it
// was. The renamed document stays itself at its copy; the edit's copy is
// new, whatever inode it kept.
TEST_F(SyncConflictScenario, ARenameOntoABackupNameAndAnEditBesideItKeepTheirIdentities) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const BirthTimesHidden guard(hidden);
        NewDevicePair pair(server, device.accountId);
        VaultDevice& a = pair.a;
        VaultDevice& b = pair.b;
        a.write("n.txt", "N1");
        a.write("p.txt", "P");
        firstPasses(a, b);
        const std::string saved = docIdAt(a, "n.txt");
        const std::string renamed = docIdAt(a, "p.txt");
        ASSERT_FALSE(saved.empty());
        ASSERT_FALSE(renamed.empty());

        std::filesystem::rename(a.path("n.txt"), a.path("n.txt~"));
        a.write("n.txt", "N2");
        pass(a);

        std::filesystem::rename(b.path("p.txt"), b.path("n.txt~"));
        b.write("n.txt", "N1 and B's line");
        pass(b);
        // The pull set both files aside under conflict names.
        std::string renamedCopy;
        std::string editCopy;
        for (const auto& [path, content] : vaultFiles(b)) {
            if (content == "P") renamedCopy = path;
            if (content == "N1 and B's line") editCopy = path;
        }
        ASSERT_TRUE(renamedCopy.ends_with(").txt~")) << renamedCopy;
        ASSERT_TRUE(editCopy.ends_with(").txt")) << editCopy;
        passRounds(a, b);

        const std::map<std::string, std::string> places = placesById(a);
        EXPECT_EQ(places.at(saved), "n.txt");
        ASSERT_TRUE(places.contains(renamed)) << "the renamed document is still there";
        EXPECT_EQ(places.at(renamed), renamedCopy);
        const VaultIndex index = a.serverIndex();
        EXPECT_EQ(index.docs.find(saved)->plaintext_sha256, sha256Hex("N2"));
        EXPECT_EQ(index.docs.find(renamed)->plaintext_sha256, sha256Hex("P"));
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"n.txt", sha256Hex("N2")},
                                                                     {"n.txt~", sha256Hex("N1")},
                                                                     {renamedCopy, sha256Hex("P")},
                                                                     {editCopy, sha256Hex("N1 and B's line")}}));
        expectHoldsTheServersDocuments(b);
    }
}

TEST_F(SyncConflictScenario, TheSyncedRecordIsPrivateToTheDevice) {
    VaultDevice a(server, device);
    a.write("a.txt", "a");
    a.loadIndex();
    pass(a);
    const std::string recordPath = a.home.path + "/.ridaz/synced.json";
    EXPECT_EQ(fileMode(recordPath), 0600u);
    SyncedRecord record = readSyncedRecord(a.state.env);
    ASSERT_EQ(record.files.size(), 1u);
    EXPECT_EQ(record.files.at("a.txt").plaintext_sha256, sha256Hex("a"));
    EXPECT_EQ(record.files.at("a.txt").blob_hash, a.serverIndex().docs.begin()->value.blob_hash);
}

}  // namespace
}  // namespace ridaz::test
