// Which document a file is, where bytes alone cannot tell: a file that
// merely holds the same bytes as a document, or stands at its place, is not
// that document; a file renamed is. And a file that never settles still
// reaches the server once its hold is over.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncFileIdentityScenario = DevServerTest;

// B's user deletes its a.txt, or first renames it to b.txt, as another
// device did, and deletes it there.
void deleteA(VaultDevice& b, bool renamedAlike) {
    if (renamedAlike) std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
    std::filesystem::remove(b.path(renamedAlike ? "b.txt" : "a.txt"));
}

// A and B hold x.txt ("X") and other.txt; A deletes k.txt ("K") and B
// keeps its copy of it. Returns x.txt's document id.
std::string firstPassesKeepingACopyOnB(VaultDevice& a, VaultDevice& b) {
    a.write("k.txt", "K");
    const std::string id = firstPassesHolding(a, b, "x.txt", "X");
    deleteKeepingACopy(a, b, "k.txt");
    return id;
}

// A program writes current.log every second. The user rotates it: the log
// is renamed onto yesterday.log and a new current.log started, which never
// settles. Within the hold's bound yesterday.log's new bytes reach the
// server, and so does current.log as it stands when its hold ends.
TEST_F(SyncFileIdentityScenario, ALogRotatedBesideAFileThatNeverSettlesIsFiledWithinTheHold) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("current.log", "today's log");
    a.write("yesterday.log", "yesterday's log");
    firstPasses(a, b);
    const std::string logId = docIdAt(a, "current.log");

    std::filesystem::rename(a.path("current.log"), a.path("yesterday.log"));
    std::int64_t now = a.clock.nowMs;
    std::string last;
    for (int second = 0; second * 1000 <= 2 * kHoldLimitMs; second += 5) {
        now += 5000;
        last = "line " + std::to_string(second);
        a.write("current.log", last);
        setMtime(a.path("current.log"), now - 1000);
        setMtime(a.state.vaultPath, now - 1000);
        a.clock.nowMs = now;
        ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
    }
    const std::map<std::string, std::string> docs = serverDocs(a);
    EXPECT_EQ(docs.count("yesterday.log") ? docs.at("yesterday.log") : "", sha256Hex("today's log"))
        << "the rotated log is filed";
    EXPECT_FALSE(serverContents(a).contains(sha256Hex("yesterday's log"))) << "the replaced log is gone";
    EXPECT_TRUE(docs.contains("current.log")) << "the busy log is filed as it stood when its hold ended";
    EXPECT_EQ(docIdAt(a, "yesterday.log"), logId) << "the renamed log keeps its identity";
}

// B moves a copy away twice, each time before a scan, and each time a
// "Sync Now" pull writes A's document into the freed name: the first copy is
// of a document A deleted, the second of a version A has edited since.
// Neither is filed: A's delete stands.
TEST_F(SyncFileIdentityScenario, TwoCopiesSetAsideAtOneNameBothStayKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    firstPassesHolding(a, b, "x.txt", "X");
    std::filesystem::remove(a.path("x.txt"));
    pass(a);
    a.write("x.txt", "A's new x");
    pass(a);

    std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
    b.settle();
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    ASSERT_EQ(b.read("x.txt"), "A's new x");
    std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
    a.write("x.txt", "A's edit of x");
    pass(a);
    b.settle();
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    ASSERT_EQ(b.read("x.txt"), "A's edit of x");

    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_FALSE(serverContents(a).contains(sha256Hex("X"))) << "round " << round << ": A's delete stands";
    }
    EXPECT_EQ(b.read("y.txt"), "X") << "B keeps its copy";
}

// B's user renames p.txt, which A deleted, to n.txt and starts a new p.txt;
// B was off a while, so both have settled when its first pass sees them.
// The renamed file is B's copy of what A deleted; the new p.txt is B's work.
TEST_F(SyncFileIdentityScenario, ARenameAndANewFileAtTheOldNameSeenSettledKeepADelete) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    firstPassesHolding(a, b, "p.txt", "P");
    std::filesystem::remove(a.path("p.txt"));
    pass(a);

    std::filesystem::rename(b.path("p.txt"), b.path("n.txt"));
    b.write("p.txt", "B's p");
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        const std::set<std::string> held = serverContents(a);
        EXPECT_FALSE(held.contains(sha256Hex("P"))) << "round " << round << ": A's delete stands";
        EXPECT_TRUE(held.contains(sha256Hex("B's p"))) << "round " << round << ": B's new file is filed";
    }
    EXPECT_EQ(b.read("n.txt"), "P") << "B keeps its copy";
}

// B's user edits p.txt in place, renames it to n.txt and starts a new
// p.txt, all before a scan. The file system shows the new p.txt to be
// another file than the one synced there, which stands at n.txt: the new
// p.txt is new work, not an edit of p.txt's document, and deleting n.txt
// later deletes what B renamed, not the new file's document. (A keeps its
// unchanged copy of the version B's rename left behind, as it keeps any
// copy of a removed document, without filing it.)
TEST_F(SyncFileIdentityScenario, AFileRenamedWhileEditedLeavesItsDocumentToNoNewFileAtItsOldName) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    firstPassesHolding(a, b, "p.txt", "P");
    const std::string id = docIdAt(b, "p.txt");
    ASSERT_FALSE(id.empty());

    b.write("p.txt", "P, edited on B");
    std::filesystem::rename(b.path("p.txt"), b.path("n.txt"));
    b.write("p.txt", "B's new p");
    pass(b);
    EXPECT_NE(docIdAt(b, "p.txt"), id) << "the new p.txt is no edit of the document B renamed";
    const std::set<std::string> held = serverContents(b);
    EXPECT_TRUE(held.contains(sha256Hex("P, edited on B")));
    EXPECT_TRUE(held.contains(sha256Hex("B's new p")));

    std::filesystem::remove(b.path("n.txt"));
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        const std::set<std::string> after = serverContents(b);
        EXPECT_FALSE(after.contains(sha256Hex("P, edited on B"))) << "round " << round << ": B's delete of n.txt stands";
        EXPECT_FALSE(after.contains(sha256Hex("P"))) << "round " << round << ": A's old copy is not filed again";
        EXPECT_TRUE(after.contains(sha256Hex("B's new p"))) << "round " << round;
    }
    EXPECT_EQ(a.read("p.txt"), "B's new p");
    expectHoldsTheServersDocuments(b);
}

// B holds x.txt and y.txt, two documents of the same bytes. Its user
// renames x.txt to z.txt and y.txt onto x.txt before a scan. The file at
// x.txt holds x.txt's document's bytes, but the file system shows it to be
// y.txt's: each document follows its own file, and y.txt's is not left
// behind at a name B no longer has.
TEST_F(SyncFileIdentityScenario, ADocumentsFileRenamedOntoAPlaceOfItsBytesIsThatDocumentMoved) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "S");
    a.write("y.txt", "S");
    firstPasses(a, b);
    const std::string xId = docIdAt(b, "x.txt");
    const std::string yId = docIdAt(b, "y.txt");
    ASSERT_FALSE(xId.empty());
    ASSERT_FALSE(yId.empty());

    std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
    std::filesystem::rename(b.path("y.txt"), b.path("x.txt"));
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(placesById(b), (std::map<std::string, std::string>{{xId, "z.txt"}, {yId, "x.txt"}}))
            << "round " << round;
    }
    expectHoldsTheServersDocuments(b);
    // A may keep its old y.txt as a copy of a document moved elsewhere; it
    // lacks none of the server's.
    const std::map<std::string, std::string> onA = vaultFiles(a);
    for (const auto& [path, sha256] : serverDocs(a)) {
        auto held = onA.find(path);
        EXPECT_TRUE(held != onA.end() && sha256Hex(held->second) == sha256) << "A holds " << path;
    }
}

// A deletes x.txt, which B has edited in place and not filed yet, and files
// n.txt. B's user, before a scan, puts a file holding x.txt's synced bytes at
// n.txt: a new file saved there, or x.txt itself renamed there. A "Sync Now"
// sets it aside to write A's n.txt. The file system tells the two apart: the
// new file is B's work, filed; x.txt renamed is B's copy of what A deleted,
// kept and never filed.
TEST_F(SyncFileIdentityScenario, AFileSetAsideWithTheBytesOfADocumentEditedHereIsItsOwn) {
    for (const bool renamed : {false, true}) {
        SCOPED_TRACE(renamed ? "x.txt renamed onto n.txt" : "a new file saved as n.txt, x.txt edited in place");
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        if (!renamed) b.write("x.txt", "X, edited on B");
        std::filesystem::remove(a.path("x.txt"));
        pass(a);
        a.write("n.txt", "A's n");
        pass(a);

        if (renamed)
            std::filesystem::rename(b.path("x.txt"), b.path("n.txt"));
        else
            b.write("n.txt", "X");
        b.settle();
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        ASSERT_EQ(b.read("n.txt"), "A's n");
        for (int round = 0; round < 2; ++round) {
            pass(b);
            pass(a);
            EXPECT_EQ(serverContents(a).contains(sha256Hex("X")), !renamed) << "round " << round;
        }
        std::set<std::string> held;
        for (const auto& [path, bytes] : vaultFiles(b)) held.insert(bytes);
        EXPECT_TRUE(held.contains("X")) << "B keeps the file set aside";
    }
}

// B keeps x.txt, a copy of a document A deleted. B's user deletes it and,
// before a scan, saves the same bytes under another name: a new file, which
// is filed. Saved again at its own name, the copy is no new work.
TEST_F(SyncFileIdentityScenario, ANewFileWithTheBytesOfADeletedKeptCopyIsFiled) {
    struct Case {
        std::string name;
        std::string savedAs;
        bool filed = false;
    };
    const std::vector<Case> cases = {
        {"saved under a new name after the copy was deleted", "new.txt", true},
        {"the copy saved again at its own name", "x.txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));

        std::filesystem::remove(b.path("x.txt"));
        b.write(c.savedAs, "X");
        for (int round = 0; round < 2; ++round) {
            pass(b);
            pass(a);
            EXPECT_EQ(serverContents(a).contains(sha256Hex("X")), c.filed) << "round " << round;
        }
        EXPECT_EQ(b.read(c.savedAs), "X");
    }
}

// B deletes x.txt. A, whose loaded index still holds it, saves x.txt
// keeping a backup x.txt~, and a job files the backup as a new document;
// the edit of the removed document is refused, and A's record still holds
// the copy of x.txt at its name. A's user then deletes the saved x.txt and
// renames the backup back to x.txt, and a "Sync Now" pulls before its scan.
// The file at x.txt holds the removed document's bytes but is another file
// than the one the record holds there: it is the backup's document moved,
// not that copy, and the backup's document is neither removed nor lost.
TEST_F(SyncFileIdentityScenario, ABackupFiledAndRenamedBackOverItsRemovedDocumentsNameIsThatBackupMoved) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const BirthTimesHidden noBirthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::remove(b.path("x.txt"));
        pass(b);

        std::filesystem::rename(a.path("x.txt"), a.path("x.txt~"));
        a.write("x.txt", "X, saved on A");
        ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
        const std::string backupId = docIdAt(a, "x.txt~");
        ASSERT_FALSE(backupId.empty()) << "the backup is filed as a new document";

        holdInode(a, "x.txt");
        std::filesystem::remove(a.path("x.txt"));
        std::filesystem::rename(a.path("x.txt~"), a.path("x.txt"));
        a.settle();
        ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        passRounds(a, b);
        EXPECT_EQ(placesById(a)[backupId], "x.txt") << "the backup's document follows its file";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"x.txt", sha256Hex("X")}}));
        EXPECT_EQ(a.read("x.txt"), "X");
        expectHoldsTheServersDocuments(b);
    }
}

// B keeps k.txt, a copy of a document A deleted, and its user deletes it.
// Before a scan, the user saves x.txt by deleting it and writing it anew,
// with k.txt's bytes. The file at x.txt is a new file, not the copy moved
// there (a rename would have kept the copy's inode and birth time): x.txt's
// document is edited, and keeps its id, tags and description.
TEST_F(SyncFileIdentityScenario, ADocumentRewrittenWithTheBytesOfADeletedKeptCopyIsEdited) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const BirthTimesHidden noBirthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesKeepingACopyOnB(a, b);
        for (const char* name : {"k.txt", "x.txt"}) {
            holdInode(b, name);
            std::filesystem::remove(b.path(name));
        }
        b.write("x.txt", "K");
        pass(b);
        pass(a);
        EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"other.txt", docIdAt(a, "other.txt")}, {"x.txt", id}}))
            << "x.txt's document is edited in place, not removed and filed anew";
        EXPECT_EQ(serverDocs(a)["x.txt"], sha256Hex("K"));
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"other.txt", "other"}, {"x.txt", "K"}}));
    }
}

// A's user deletes x.txt, which B has just removed, and a "Sync Now" shows
// the removal while the file is away: A may have moved it, and keeps its
// entry. A then writes other bytes at x.txt, and the pass finds x.txt's old
// bytes nowhere: the copy is gone, and forgotten. A new file of those bytes
// written later elsewhere is the user's new work, filed, not the copy
// moved there (without birth times, nothing but its bytes could say so).
TEST_F(SyncFileIdentityScenario, ANewFileWithTheBytesOfACopyGoneBeforeItsNameWasTakenIsFiled) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const BirthTimesHidden noBirthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::remove(b.path("x.txt"));
        pass(b);

        holdInode(a, "x.txt");
        std::filesystem::remove(a.path("x.txt"));
        ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        a.write("x.txt", "Y");
        pass(a);
        ASSERT_EQ(serverDocs(a)["x.txt"], sha256Hex("Y"));

        a.write("Papers/new.txt", "X");
        pass(a);
        pass(a);
        EXPECT_EQ(serverDocs(a)["Papers/new.txt"], sha256Hex("X")) << "the new file is filed";
        passRounds(b, a);
        expectHoldsTheServersDocuments(b);
    }
}

// B files Docs/x.txt and edits it; its scan's plan is held while A deletes
// the document, and its apply finds the edit refused: the file stays B's,
// its saved text to be filed as new. Before the next pass B's user renames
// the folder and writes a new file elsewhere with the bytes the document
// had when synced. The document's file still stands, edited, in the renamed
// folder: the new file is no move of it by copy and delete, and is filed.
// Without birth times only its inode says so.
TEST_F(SyncFileIdentityScenario, ANewFileWithTheOldBytesOfAnEditRefusedElsewhereIsFiled) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const BirthTimesHidden noBirthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(b, a, "Docs/x.txt", "X");
        b.write("Docs/x.txt", "X, edited on B");
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        b.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
        holdInode(a, "Docs/x.txt");
        std::filesystem::remove(a.path("Docs/x.txt"));
        pass(a);
        ASSERT_EQ(b.runApply(), JobStatus::done);
        EXPECT_EQ(b.state.apply.failedRows, 1u) << "the document is gone";
        b.loadIndex();
        ASSERT_EQ(b.read("Docs/x.txt"), "X, edited on B");

        std::filesystem::rename(b.path("Docs"), b.path("Archive"));
        b.write("Papers/new.txt", "X");
        passRounds(b, a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Archive/x.txt", sha256Hex("X, edited on B")},
                                                                      {"Papers/new.txt", sha256Hex("X")},
                                                                      {"other.txt", sha256Hex("other")}}))
            << "the new file and the saved text both reach the server";
        expectHoldsTheServersDocuments(b);
    }
}

// A deletes x.txt and, before a pass, saves a new file with its very bytes
// under another name (a move by copy and delete, as a file manager makes it
// across file systems), while B edits x.txt. It is x.txt moved: the document
// keeps its id at the new name, and B's edit, the newer version, lands there.
TEST_F(SyncFileIdentityScenario, AFileCopiedWithTheBytesOfADeletedDocumentIsItsMove) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    const std::string id = firstPassesHolding(a, b, "x.txt", "X");
    b.write("x.txt", "X, edited on B");
    pass(b);

    std::filesystem::remove(a.path("x.txt"));
    a.write("Papers/new.txt", "X");
    passRounds(a, b);
    EXPECT_EQ(placesById(a)[id], "Papers/new.txt") << "the document keeps its id, tags and description";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Papers/new.txt", sha256Hex("X, edited on B")},
                                                                  {"other.txt", sha256Hex("other")}}))
        << "B's edit lands on the moved document";
    EXPECT_EQ(a.read("Papers/new.txt"), "X, edited on B");
}

// B's user deletes k.txt and saves a copy of x.txt under its name, then
// renames x.txt away: k.txt is saved anew with x.txt's bytes (a save by
// delete and rewrite, an edit of its document), and x.txt's file moved. The
// copy at k.txt is no move of x.txt by copy and delete while x.txt's own
// file stands renamed, also where A moved x.txt's document first, which B
// has not pulled.
TEST_F(SyncFileIdentityScenario, ADocumentSavedAsACopyOfAFileRenamedAwayIsEdited) {
    struct Case {
        bool hidden;
        bool movedOnA;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(std::string(c.hidden ? "no birth times" : "birth times") + (c.movedOnA ? ", moved on A" : ""));
        const BirthTimesHidden noBirthTimes(c.hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("k.txt", "K");
        const std::string xId = firstPassesHolding(a, b, "x.txt", "X");
        const std::string kId = docIdAt(a, "k.txt");
        if (c.movedOnA) {
            std::filesystem::create_directories(a.path("Docs"));
            std::filesystem::rename(a.path("x.txt"), a.path("Docs/x.txt"));
            pass(a);
        }
        holdInode(b, "k.txt");
        std::filesystem::remove(b.path("k.txt"));
        std::filesystem::copy_file(b.path("x.txt"), b.path("k.txt"));
        std::filesystem::create_directories(b.path("Archive"));
        std::filesystem::rename(b.path("x.txt"), b.path("Archive/x.txt"));
        pass(b);
        pass(a);
        const std::map<std::string, std::string> places = placesById(a);
        EXPECT_EQ(places.count(kId) ? places.at(kId) : "", "k.txt") << "k.txt's document is edited, not replaced";
        EXPECT_EQ(serverDocs(a)["k.txt"], sha256Hex("X"));
        EXPECT_EQ(places.count(xId) ? places.at(xId) : "", c.movedOnA ? "Docs/x.txt" : "Archive/x.txt");
        passRounds(b, a);
        expectHoldsTheServersDocuments(b);
        EXPECT_EQ(a.read("k.txt"), "X");
    }
}

// A files a.txt, which B takes, then renames it to b.txt and files the
// rename, which B has not pulled. The document's id.
std::string renamedOnA(VaultDevice& a, VaultDevice& b) {
    putDocuments(a.session(), {});
    const std::string id = firstPassesHolding(a, b, "a.txt", "A");
    std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
    pass(a);
    return id;
}

// A edits x.txt; B, before pulling, renames x.txt to y.txt and scans, and
// holds the plan; a "Sync Now" then writes A's edit at x.txt, and B applies
// the held plan, also after a pass found y.txt as the copy the pull set
// aside. The move filed is of the very file B renamed: the record follows
// it to y.txt, and the document is neither removed nor doubled.
TEST_F(SyncFileIdentityScenario, AHeldMoveAppliedAfterAPullWroteTheNewVersionAtTheOldPlaceKeepsItsDocument) {
    for (const bool passBetween : {false, true}) {
        SCOPED_TRACE(passBetween ? "a pass before the apply" : "applied right after the pull");
        VaultDevice a(server, devServerAddDevice(server, device.accountId).value());
        VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        a.write("x.txt", "X, edited on A");
        pass(a);

        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        if (passBetween) pass(b);
        applyNow(b, std::move(*plan));
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "y.txt");
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"y.txt", sha256Hex("X, edited on A")}}));
        EXPECT_EQ(b.read("y.txt"), "X, edited on A");
    }
}

// A edits x.txt; B's user renames x.txt to y.txt, in one case starting a
// new x.txt, and B scans and holds the plan. A "Sync Now" writes A's edit
// at x.txt (the new file set aside as a conflict copy), and A's user then
// renames x.txt to z.txt, filed before B applies the held plan. B's move is
// refused, overtaken by A's: the entry at x.txt is the file the pull wrote
// there since, not the one B renamed, and learns nothing of that rename.
// Taught the renamed file's node, it would no longer know the pulled file
// for the document's, and the new file the plan held for x.txt would file
// those bytes as a new document at the name A renamed it away from.
// Without birth times the scan reads a new x.txt as the document saved
// anew and y.txt as a copy of it, planning no move: the same end is asked.
TEST_F(SyncFileIdentityScenario, AHeldMoveOvertakenElsewhereLeavesTheFileAPullWroteSinceToTheDocument) {
    for (const bool hidden : {false, true})
        for (const bool newFileAtOldName : {true, false}) {
            SCOPED_TRACE(std::string(hidden ? "no birth times" : "birth times") +
                         (newFileAtOldName ? ", a new x.txt on B" : ", x.txt left empty on B"));
            const BirthTimesHidden noBirthTimes(hidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            const std::string id = firstPassesHolding(a, b, "x.txt", "X");
            a.write("x.txt", "X, edited on A");
            pass(a);

            std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
            if (newFileAtOldName) b.write("x.txt", "new on B");
            b.settle();
            Result<SyncPlan> plan = scanForChanges(b);
            ASSERT_TRUE(plan);
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
            ASSERT_EQ(b.read("x.txt"), "X, edited on A");

            std::filesystem::rename(a.path("x.txt"), a.path("z.txt"));
            pass(a);
            ASSERT_EQ(placesById(a)[id], "z.txt");
            applyNow(b, std::move(*plan));
            passRounds(b, a);
            EXPECT_EQ(placesById(a)[id], "z.txt") << "A's rename stands";
            const std::map<std::string, std::string> docs = serverDocs(a);
            EXPECT_FALSE(docs.contains("x.txt")) << "the document does not come back at its old name";
            EXPECT_EQ(std::count_if(docs.begin(), docs.end(),
                                    [](const auto& doc) { return doc.second == sha256Hex("X, edited on A"); }),
                      1)
                << "one document of the edit";
            if (newFileAtOldName) {
                EXPECT_TRUE(serverContents(a).contains(sha256Hex("new on B"))) << "B's new file is filed";
            }
            const std::map<std::string, std::string> onB = vaultFiles(b);
            for (const auto& [path, hash] : docs) {
                auto file = onB.find(path);
                EXPECT_TRUE(file != onB.end() && sha256Hex(file->second) == hash) << "B holds " << path;
            }
        }
}

// B keeps k.txt, a copy of a document A deleted. B's user renames x.txt to
// y.txt and the copy onto x.txt; B scans and holds the plan, and a pass
// files the move meanwhile (and pulls A's edit of x, where A made one). The
// held move, applied then, is done already: the copy now noted at x.txt is
// not the file it moved, and stays a copy, never filed; A's delete stands.
TEST_F(SyncFileIdentityScenario, AHeldMoveFiledMeanwhileLeavesTheCopyNowAtItsOldPlace) {
    for (const bool editedOnA : {false, true}) {
        SCOPED_TRACE(editedOnA ? "A edited x meanwhile" : "x unchanged on A");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesKeepingACopyOnB(a, b);
        if (editedOnA) {
            a.write("x.txt", "X, edited on A");
            pass(a);
        }

        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        std::filesystem::rename(b.path("k.txt"), b.path("x.txt"));
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        pass(b);
        ASSERT_EQ(placesById(a)[id], "y.txt");
        applyNow(b, std::move(*plan));
        passRounds(b, a);
        const std::string x = editedOnA ? "X, edited on A" : "X";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"y.txt", sha256Hex(x)}}))
            << "the copy is not filed";
        EXPECT_EQ(placesById(a)[id], "y.txt");
        EXPECT_EQ(b.read("x.txt"), "K");
        EXPECT_EQ(b.read("y.txt"), x);
    }
}

// B keeps k.txt, a copy of a document A deleted. B's user edits x.txt and
// B scans and holds the plan (an edit of x); the user then renames the copy
// onto x.txt, replacing the edited file. The held edit, applied, reads the
// copy's file: no edit of x, and its bytes are not filed as x's. The next
// scan decides, by the file system: x's own file is gone, the copy moved.
// A's delete stands.
TEST_F(SyncFileIdentityScenario, AHeldEditWhoseFileTheUserReplacedWithAKeptCopyDoesNotFileTheCopy) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesKeepingACopyOnB(a, b);

    b.write("x.txt", "X, edited on B");
    b.settle();
    Result<SyncPlan> plan = scanForChanges(b);
    ASSERT_TRUE(plan);
    std::filesystem::rename(b.path("k.txt"), b.path("x.txt"));
    b.settle();
    applyNow(b, std::move(*plan));
    passRounds(b, a);
    EXPECT_FALSE(serverContents(a).contains(sha256Hex("K"))) << "A's delete stands";
    EXPECT_EQ(b.read("x.txt"), "K");
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}))
        << "x, its file replaced by the user, is removed";
    EXPECT_FALSE(placesById(a).contains(id));
}

// B renames x.txt to y.txt, scans and holds the plan, then its user renames
// the file back to x.txt; A edits x.txt, and a pull writes the edit at B's
// x.txt as a new file of the file system. The held move no longer says
// where the document's file is: applied, it would leave the document at
// y.txt, where no file of it stands, and the next scan would remove it and
// file x.txt as a new document. It is refused; the document stays at x.txt.
TEST_F(SyncFileIdentityScenario, AHeldMoveWhoseFileWasRenamedBackBeforeTheApplyLeavesItsDocument) {
    for (const bool syncNow : {false, true}) {
        SCOPED_TRACE(syncNow ? "a Sync Now pulls the edit" : "a pass pulls the edit");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");

        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        std::filesystem::rename(b.path("y.txt"), b.path("x.txt"));
        a.write("x.txt", "X, edited on A");
        pass(a);
        if (syncNow) {
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        } else {
            pass(b);
        }
        ASSERT_EQ(b.read("x.txt"), "X, edited on A");
        applyNow(b, std::move(*plan));
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "x.txt") << "the document keeps its id, tags and description";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"x.txt", sha256Hex("X, edited on A")}}));
        EXPECT_FALSE(std::filesystem::exists(b.path("y.txt")));
        expectHoldsTheServersDocuments(b);
    }
}

// B renames q.txt to r.txt and p.txt onto q.txt, scans and holds the plan.
// A edits both documents; B's "Sync Now" sets B's p.txt aside at q.txt to
// write Q's new version there, and writes P's anew at p.txt. The held move
// of P onto q.txt no longer has its file there: applied, it is refused, and
// P stays the document of the file at p.txt, whatever B's user does with
// the file at q.txt then (here: saves another file over it). Q's move, whose
// file stands at r.txt, is filed.
TEST_F(SyncFileIdentityScenario, AHeldMoveWhoseFileAPullSetAsideSinceLeavesItsDocumentAtItsOldPlace) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("p.txt", "P");
    a.write("q.txt", "Q");
    firstPasses(a, b);
    const std::string p = docIdAt(a, "p.txt");
    const std::string q = docIdAt(a, "q.txt");
    a.write("p.txt", "P, edited on A");
    a.write("q.txt", "Q, edited on A");
    pass(a);

    std::filesystem::rename(b.path("q.txt"), b.path("r.txt"));
    std::filesystem::rename(b.path("p.txt"), b.path("q.txt"));
    b.settle();
    Result<SyncPlan> plan = scanForChanges(b);
    ASSERT_TRUE(plan);
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    ASSERT_EQ(b.read("p.txt"), "P, edited on A");
    ASSERT_EQ(b.read("q.txt"), "Q, edited on A");
    applyNow(b, std::move(*plan));
    EXPECT_EQ(placesById(a)[p], "p.txt") << "P's move is refused";
    EXPECT_EQ(placesById(a)[q], "r.txt") << "Q's move is filed";
    b.write("s.txt", "S");
    std::filesystem::rename(b.path("s.txt"), b.path("q.txt"));
    passRounds(b, a);
    const std::map<std::string, std::string> places = placesById(a);
    ASSERT_TRUE(places.contains(p)) << "P is not removed";
    EXPECT_EQ(places.at(p), "p.txt");
    EXPECT_EQ(places.at(q), "r.txt");
    std::size_t ofP = 0;
    for (const auto& [path, sha256] : serverDocs(a)) ofP += sha256 == sha256Hex("P, edited on A") ? 1 : 0;
    EXPECT_EQ(ofP, 1u) << "P's bytes are filed once, as P";
}

// B's user deletes x.txt; B scans and holds the plan. A edits x.txt, and a
// pass of B's writes the edit at x.txt (another device's edit wins over a
// delete not filed yet). B's user renames that file to y.txt, and A edits
// x.txt again or leaves it. The held removal is of the file the scan found
// gone, not of the one the pull wrote since: applied, it is refused, and
// the record keeps the pulled file, as though no plan had been held. The
// next pass moves the document after it, or, A's newer edit pulled first,
// keeps it as a copy of the version it holds. Filed, the removal would take
// the document away; with the entry dropped, the file at y.txt would come
// back as a new document of bytes another device may since have deleted.
TEST_F(SyncFileIdentityScenario, AHeldRemovalOfAFileAPullWroteBackSinceIsNoDeleteOfIt) {
    for (const bool hidden : {false, true})
        for (const bool editedAgain : {false, true}) {
            SCOPED_TRACE(std::string(hidden ? "birth times hidden" : "birth times kept") +
                         (editedAgain ? ", A edits x again before the apply" : ", no edit before the apply"));
            const BirthTimesHidden noBirthTimes(hidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            const std::string id = firstPassesHolding(a, b, "x.txt", "X");

            holdInode(b, "x.txt");
            std::filesystem::remove(b.path("x.txt"));
            b.settle();
            Result<SyncPlan> plan = scanForChanges(b);
            ASSERT_TRUE(plan);
            a.write("x.txt", "X, edited on A");
            pass(a);
            pass(b);
            ASSERT_EQ(b.read("x.txt"), "X, edited on A");
            std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
            if (editedAgain) {
                a.write("x.txt", "X, edited twice on A");
                pass(a);
            }
            b.settle();
            applyNow(b, std::move(*plan));
            passRounds(b, a);
            const std::string place = editedAgain ? "x.txt" : "y.txt";
            const std::string x = editedAgain ? "X, edited twice on A" : "X, edited on A";
            EXPECT_EQ(placesById(a)[id], place);
            EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                          {place, sha256Hex(x)}}))
                << "the file at y.txt is no new document";
            EXPECT_EQ(a.read(place), x);
            EXPECT_EQ(b.read(place), x);
            if (editedAgain) {
                EXPECT_EQ(b.read("y.txt"), "X, edited on A") << "kept as the user left it";
            }
        }
}

// B's user edits x.txt; B scans and holds the plan. The user renames the
// edited file to z.txt; A edits x.txt, and B's "Sync Now" writes A's
// version at x.txt. A then renames x.txt to y.txt and files the move. The
// held edit, refused for the move, was of the file the scan saw, not of the
// one the pull wrote since: that file stays B's copy of the document, as
// pulled, which the pull follows to y.txt. Dropped from the record, it
// would be filed as new work, A's rename undone by a new document at x.txt.
TEST_F(SyncFileIdentityScenario, AHeldEditRefusedForAMoveLeavesTheFileAPullWroteSinceToTheDocument) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "birth times kept");
        const BirthTimesHidden noBirthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");

        b.write("x.txt", "X, edited on B");
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
        a.write("x.txt", "X, edited on A");
        pass(a);
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        ASSERT_EQ(b.read("x.txt"), "X, edited on A");
        std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
        pass(a);
        b.settle();
        applyNow(b, std::move(*plan));
        passRounds(b, a);
        const std::map<std::string, std::string> docs = serverDocs(a);
        EXPECT_EQ(placesById(a)[id], "y.txt");
        EXPECT_FALSE(docs.contains("x.txt")) << "A's rename stands";
        EXPECT_EQ(b.read("y.txt"), "X, edited on A");
    }
}

// B, before pulling, saves y.txt with the bytes of A's x.txt, and A renames
// x.txt to y.txt and files it. The index B shows next holds the document at
// y.txt, where B's file stands with its very bytes: B's file is that
// document in step, as a pull would record it, whether B's apply found the
// document filed there first (its new file refused) or its application only
// started again and loaded the index. Renamed to z.txt before any pull, it
// moves the document; the document is not written back at y.txt beside a new
// document of its bytes.
TEST_F(SyncFileIdentityScenario, AFileShownInStepWithADocumentBeforeAnyPullMovesItWhenRenamed) {
    for (const bool scanned : {true, false}) {
        SCOPED_TRACE(scanned ? "B scans and applies first" : "B's application only starts again");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        firstPasses(a, b);
        a.write("x.txt", "X");
        pass(a);
        const std::string id = docIdAt(a, "x.txt");
        ASSERT_FALSE(id.empty());
        b.loadIndex();

        b.write("y.txt", "X");
        std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
        pass(a);
        ASSERT_EQ(placesById(a)[id], "y.txt");
        b.settle();
        if (scanned)
            scanAndApply(b);
        else
            b.loadIndex();
        std::filesystem::rename(b.path("y.txt"), b.path("z.txt"));
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "z.txt") << "the document follows the file shown as it";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"z.txt", sha256Hex("X")}}));
        EXPECT_FALSE(std::filesystem::exists(b.path("y.txt")));
        expectHoldsTheServersDocuments(b);
    }
}

// A renames x.txt to y.txt and files it, then saves a new x.txt with the
// same bytes: a new document. The index B shows next holds the new document
// at x.txt, where B's file of the moved one stands with its very bytes: B's
// file is the new document in step, as a pull would take it (writing the
// moved one anew at y.txt). Deleted or renamed before any pull, it deletes
// or moves the new document; the moved one stays where A put it, and the new
// one is not written back at x.txt.
TEST_F(SyncFileIdentityScenario, AFileShownInStepWithADocumentFiledAtItsPlaceAfterItsOwnMovedIsThatDocument) {
    for (const bool pulledFirst : {false, true}) {
        for (const bool deleted : {true, false}) {
            SCOPED_TRACE(std::string(deleted ? "deleted" : "renamed") + (pulledFirst ? " after a pull" : " before"));
            auto [a, b] = NewDevicePair(server, device.accountId);
            const std::string moved = firstPassesHolding(a, b, "x.txt", "X");
            std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
            pass(a);
            a.write("x.txt", "X");
            pass(a);
            const std::string filed = docIdAt(a, "x.txt");
            ASSERT_FALSE(filed.empty());
            ASSERT_NE(filed, moved);
            ASSERT_EQ(placesById(a)[moved], "y.txt");

            if (pulledFirst) {
                ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            }
            b.loadIndex();
            if (deleted)
                std::filesystem::remove(b.path("x.txt"));
            else
                std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
            passRounds(b, a);
            const std::map<std::string, std::string> places = placesById(a);
            EXPECT_EQ(places.count(moved) ? places.at(moved) : "", "y.txt") << "the moved document stays";
            if (deleted)
                EXPECT_FALSE(places.contains(filed)) << "the file shown as the new document is deleted";
            else
                EXPECT_EQ(places.count(filed) ? places.at(filed) : "", "z.txt") << "the new document follows its file";
            EXPECT_EQ(places.size(), deleted ? 2u : 3u) << "and other.txt";
            expectHoldsTheServersDocuments(b);
        }
    }
}

// B deletes x.txt and files the removal, then files x.txt again with the
// same bytes: a new document. A's user, before A pulls either, saves x.txt
// anew with the same bytes (an editor's save beside and over it: a new file
// of the file system). The index A shows next holds the new document at
// x.txt, where A's file stands with its bytes: A's record takes that file,
// the one standing there, for it. Renamed to y.txt before any pull, it moves
// the new document, which keeps its id; it is not removed with y.txt filed
// as a document of its own.
TEST_F(SyncFileIdentityScenario, AFileSavedAnewBeforeItsBytesWereFiledAgainElsewhereMovesTheNewDocument) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "x.txt", "X");
    std::filesystem::remove(b.path("x.txt"));
    pass(b);
    b.write("x.txt", "X");
    pass(b);
    const std::string id = docIdAt(b, "x.txt");
    ASSERT_FALSE(id.empty());

    a.write("x.txt.part", "X");
    std::filesystem::rename(a.path("x.txt.part"), a.path("x.txt"));
    a.settle();
    a.loadIndex();
    std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
    passRounds(a, b);
    EXPECT_EQ(placesById(a)[id], "y.txt") << "the document follows the file its record took for it";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                  {"y.txt", sha256Hex("X")}}));
    expectHoldsTheServersDocuments(a);
    EXPECT_EQ(b.read("y.txt"), "X");
}

// A renames x.txt to y.txt and files it. B, before pulling, renames its
// x.txt to z.txt and w.txt onto the freed name x.txt. The file system shows
// x.txt's own file standing at z.txt, whatever stands at its old place now:
// B's later rename wins, as it does where the old place stays empty, and w
// moves to x.txt. Not followed, x.txt's document would be written at y.txt
// and B's z.txt kept as a copy of it, the rename undone.
TEST_F(SyncFileIdentityScenario, ARenameMetByAnotherDevicesWhileAnotherFileTookItsOldNameIsKept) {
    for (const bool syncNow : {true, false}) {
        SCOPED_TRACE(syncNow ? "a Sync Now pulls A's move first" : "a pass scans first");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("w.txt", "W");
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        const std::string w = docIdAt(a, "w.txt");
        ASSERT_FALSE(id.empty());
        std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
        pass(a);

        std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
        std::filesystem::rename(b.path("w.txt"), b.path("x.txt"));
        b.settle();
        if (syncNow) {
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        }
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "z.txt") << "B's later rename wins";
        EXPECT_EQ(placesById(a)[w], "x.txt");
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"x.txt", sha256Hex("W")},
                                                                      {"z.txt", sha256Hex("X")}}));
        expectHoldsTheServersDocuments(b);
    }
}

// A and B rename a.txt to b.txt alike. B's application shows A's rename
// before B has pulled, and B's user then edits b.txt, in place or by saving
// a new file over it: that is an edit of the document, filed as such, and
// nothing is set aside.
TEST_F(SyncFileIdentityScenario, TheSameRenameOnTwoDevicesThenAnEditIsFiledAsTheEdit) {
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "saved by replacing the file" : "saved in place");
        VaultDevice a(server, devServerAddDevice(server, device.accountId).value());
        VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
        const std::string id = renamedOnA(a, b);

        b.loadIndex();
        std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
        const std::string edited = "A, edited on B";
        if (replaced) {
            writeFile(b.path("b.txt.tmp"), edited);
            std::filesystem::rename(b.path("b.txt.tmp"), b.path("b.txt"));
        } else {
            b.write("b.txt", edited);
        }
        passRounds(b, a);
        EXPECT_EQ(docIdAt(a, "b.txt"), id);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"b.txt", sha256Hex(edited)},
                                                                      {"other.txt", sha256Hex("other")}}));
        EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"b.txt", edited}, {"other.txt", "other"}}));
    }
}

// A and B rename a.txt to b.txt alike, and B's application shows A's rename
// before any job of B's has seen B's own: B's user sees the document at
// b.txt, where its file stands, and renames it back to a.txt. That is a
// rename of the document, filed as such: taken for no change at all, the
// pull would write the document back at b.txt and leave the user's file at
// a.txt as a copy of it.
TEST_F(SyncFileIdentityScenario, TheSameRenameOnTwoDevicesShownThenRenamedBackMovesItsDocumentBack) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        const BirthTimesHidden noBirthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = renamedOnA(a, b);

        std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
        b.loadIndex();
        std::filesystem::rename(b.path("b.txt"), b.path("a.txt"));
        passRounds(b, a);
        EXPECT_EQ(docIdAt(a, "a.txt"), id) << "the document is back at a.txt";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"a.txt", sha256Hex("A")},
                                                                      {"other.txt", sha256Hex("other")}}));
        EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"a.txt", "A"}, {"other.txt", "other"}}))
            << "nothing written back at b.txt";
        const std::map<std::string, std::string> onA = vaultFiles(a);
        EXPECT_EQ(onA.count("a.txt") ? onA.at("a.txt") : "", "A");
    }
}

// A renames a.txt to b.txt and files it, maybe with a new file at a.txt,
// and a new c.txt. B, on the index it loaded before, makes the same rename
// and applies it: the move is found done, so B's b.txt is the document. B's
// user then renames b.txt onto c.txt, not pulled yet: the pull sets B's file
// aside beside A's c.txt and the document follows it there. Taken for a
// copy, the file would be filed as a new document and the old one written
// back at b.txt, undoing the rename.
TEST_F(SyncFileIdentityScenario, TheSameRenameFiledElsewhereFirstThenRenamedOnMovesItsDocument) {
    for (const bool newAtOldName : {false, true}) {
        SCOPED_TRACE(newAtOldName ? "a new file at the old name on A" : "the old name left empty on A");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "a.txt", "A");
        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        if (newAtOldName) a.write("a.txt", "N");
        a.write("c.txt", "C");
        pass(a);

        std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
        scanAndApply(b);
        std::filesystem::rename(b.path("b.txt"), b.path("c.txt"));
        passRounds(b, a);
        std::string setAside;
        for (const auto& [path, text] : vaultFiles(b))
            if (path.starts_with("c (conflict ")) setAside = path;
        ASSERT_FALSE(setAside.empty()) << "B's file is set aside beside A's c.txt";
        std::map<std::string, std::string> expected = {{setAside, "A"}, {"c.txt", "C"}, {"other.txt", "other"}};
        if (newAtOldName) expected["a.txt"] = "N";
        std::map<std::string, std::string> docs;
        for (const auto& [path, text] : expected) docs[path] = sha256Hex(text);
        EXPECT_EQ(serverDocs(a), docs);
        EXPECT_EQ(docIdAt(a, setAside), id) << "the document follows the user's file";
        EXPECT_EQ(vaultFiles(b), expected) << "nothing written back at b.txt";
        const std::map<std::string, std::string> onA = vaultFiles(a);
        for (const auto& [path, text] : expected) {
            auto file = onA.find(path);
            EXPECT_TRUE(file != onA.end() && file->second == text) << path;
        }
    }
}

// B replaces A.txt and files it. A, before pulling, renames its A.txt to
// n1.txt, and another file onto A.txt. n1.txt holds the version B replaced:
// A's copy of it, kept, never filed again, as it is without the second
// rename, and whether a pass scans first or a pull writes B's version first.
TEST_F(SyncFileIdentityScenario, AChainOfRenamesDoesNotHideAKeptCopy) {
    for (const auto& [second, pullFirst] : {std::pair{false, false}, {true, false}, {true, true}}) {
        SCOPED_TRACE(second ? "another file renamed onto A.txt" : "A.txt left empty");
        SCOPED_TRACE(pullFirst ? "\"Sync Now\" pulls before any scan" : "a pass scans first");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("A.txt", "first A");
        a.write("o.txt", "O");
        firstPasses(a, b);
        b.write("A.txt", "B's A");
        pass(b);

        a.loadIndex();
        std::filesystem::rename(a.path("A.txt"), a.path("n1.txt"));
        if (second) std::filesystem::rename(a.path("o.txt"), a.path("A.txt"));
        if (pullFirst) {
            ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
            a.loadIndex();
        }
        for (int round = 0; round < 2; ++round) {
            pass(a);
            pass(b);
            EXPECT_FALSE(serverContents(a).contains(sha256Hex("first A")))
                << "round " << round << ": B's replacement stands";
        }
        EXPECT_EQ(a.read("n1.txt"), "first A") << "A keeps its copy";
    }
}

// B's document and A's, each filed by its own device: B files `bPath`,
// then A files `aPath`, which B has not pulled.
struct OneEach {
    std::string bId;
    std::string aId;
};

void fileOneEach(VaultDevice& a, VaultDevice& b, const std::string& bPath, std::string_view bBytes,
                 const std::string& aPath, std::string_view aBytes, OneEach& ids) {
    b.write(bPath, bBytes);
    pass(b);
    ids.bId = docIdAt(b, bPath);
    ASSERT_FALSE(ids.bId.empty());
    a.write(aPath, aBytes);
    pass(a);
    ids.aId = docIdAt(a, aPath);
    ASSERT_FALSE(ids.aId.empty());
}

// B's own document, its file moved by B's user onto the place of A's
// document (`aPath`), stays B's: neither removed nor left behind at its old
// name. The pull sets the moved file aside under a conflict name to write
// A's document, and B's document follows its file there.
void expectMovedOntoAnother(VaultDevice& a, VaultDevice& b, const OneEach& ids, const std::string& aPath) {
    for (int round = 0; round < 3; ++round) {
        pass(b);
        pass(a);
    }
    std::map<std::string, std::string> byId = placesById(b);
    ASSERT_TRUE(byId.contains(ids.bId)) << "B's document is not removed";
    const std::string aside = aPath.substr(0, aPath.rfind('.')) + " (conflict ";
    EXPECT_TRUE(byId.at(ids.bId).starts_with(aside)) << byId.at(ids.bId);
    EXPECT_EQ(byId[ids.aId], aPath);
    expectHoldsTheServersDocuments(b);
}

// B files Archive/n2.txt; A files Papers/n2.txt with the same bytes, which
// B's index shows and B has not pulled. B renames Archive to Papers.
TEST_F(SyncFileIdentityScenario, AFileAtAnotherDevicesPlaceWithItsBytesIsNotTakenForIt) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("other.txt", "other");
    firstPasses(a, b);
    OneEach ids;
    fileOneEach(a, b, "Archive/n2.txt", "N", "Papers/n2.txt", "N", ids);
    if (HasFatalFailure()) return;

    b.loadIndex();
    std::filesystem::rename(b.path("Archive"), b.path("Papers"));
    expectMovedOntoAnother(a, b, ids, "Papers/n2.txt");
}

// The same, with a file renamed before B's index shows A's document: B's
// pass files the move, which the server refuses, the place being taken; or
// B's user runs Scan for Changes and Apply first, and a pass follows. So
// too without birth times: the refused move leaves the file B's document's,
// though it holds A's document's bytes at its place, and neither the pull
// nor the next scan takes it for A's document, which would leave B's
// document no file and file its removal.
TEST_F(SyncFileIdentityScenario, AFileMovedOntoAPlaceJustTakenByTheSameBytesStaysItsDocument) {
    struct Case {
        std::string name;
        bool scanFirst;
        bool birthTimesHidden;
    };
    for (const Case& c : {Case{"a pass", false, false}, Case{"scan and apply, then a pass", true, false},
                          Case{"a pass, no birth times", false, true},
                          Case{"scan and apply, then a pass, no birth times", true, true}}) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        firstPasses(a, b);
        OneEach ids;
        fileOneEach(a, b, "Papers/n5.txt", "N", "Papers/n2.txt", "N", ids);
        if (HasFatalFailure()) return;

        std::filesystem::rename(b.path("Papers/n5.txt"), b.path("Papers/n2.txt"));
        if (c.scanFirst) {
            b.settle();
            scanAndApply(b);
        }
        expectMovedOntoAnother(a, b, ids, "Papers/n2.txt");
    }
}

// B's user moves Papers/n5.txt onto Papers/n2.txt, where A has just filed a
// document B has not pulled, by a rename or by copy and delete; B's Scan for
// Changes and Apply files the move, which the server refuses. B's user then
// edits the file there, and either "Sync Now" sets it aside for A's document
// before any scan sees the edit, or a normal pass scans the edited file at
// the refused name first. The edited file is still n5.txt's document, moved
// and edited: without birth times neither its node nor its bytes told so
// once it stood under the conflict name, and B's next scan removed the
// document and filed the file as a new one; and a scan that met the edit
// at the refused name took the document for deleted, with or without birth
// times, as only the synced bytes there kept it.
TEST_F(SyncFileIdentityScenario, AFileEditedAfterItsMoveOntoAnotherWasRefusedStaysItsDocument) {
    struct Case {
        std::string name;
        bool byCopy;
        bool birthTimesHidden;
        bool syncNow;
    };
    for (const Case& c : {Case{"renamed", false, false, true}, Case{"moved by copy and delete", true, false, true},
                          Case{"renamed, no birth times", false, true, true},
                          Case{"moved by copy and delete, no birth times", true, true, true},
                          Case{"renamed, scanned", false, false, false},
                          Case{"moved by copy and delete, scanned", true, false, false},
                          Case{"renamed, no birth times, scanned", false, true, false},
                          Case{"moved by copy and delete, no birth times, scanned", true, true, false}}) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        firstPasses(a, b);
        OneEach ids;
        fileOneEach(a, b, "Papers/n5.txt", "N", "Papers/n2.txt", "theirs", ids);
        if (ids.aId.empty()) continue;

        if (c.byCopy) {
            std::filesystem::copy_file(b.path("Papers/n5.txt"), b.path("Papers/n2.txt"));
            holdInode(b, "Papers/n5.txt");
            std::filesystem::remove(b.path("Papers/n5.txt"));
        } else {
            std::filesystem::rename(b.path("Papers/n5.txt"), b.path("Papers/n2.txt"));
        }
        b.settle();
        scanAndApply(b);
        EXPECT_EQ(placesById(b)[ids.bId], "Papers/n5.txt") << "the server refuses the move";
        b.write("Papers/n2.txt", "N edited");
        if (c.syncNow) {
            b.settle();
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        }
        expectMovedOntoAnother(a, b, ids, "Papers/n2.txt");
        const std::map<std::string, std::string> places = placesById(b);
        EXPECT_EQ(places.size(), 3u) << "no new document";
        EXPECT_EQ(places.contains(ids.bId) ? b.read(places.at(ids.bId)) : "", "N edited");
    }
}

// A and B hold x.txt and y.txt, two documents of the same bytes. A renames
// x.txt to n.txt; B's user, before B pulls that, renames y.txt to n.txt too.
// B meets A's move where its file stands with that document's bytes: in a
// pass once its application started again, its index showing x.txt's
// document at n.txt, or in a "Sync Now" pull on the index it loaded before,
// which runs before any scan has seen B's rename. B never had that document
// there: the file is y.txt's still, its move refused for the other, and the
// pull sets it aside under a conflict name, where the document follows it
// (B keeps its old file of x.txt's document, which the pull found the name
// taken for, as a copy). So too without birth times, where the file stands
// on the inode y.txt was synced on, with the bytes synced there and nothing
// of that inode left at y.txt: taken for x.txt's document, it would leave
// y.txt's none, and its removal be filed.
TEST_F(SyncFileIdentityScenario, AFileMovedOntoAPlaceShownTakenByADocumentOfItsBytesStaysItsDocument) {
    for (const bool birthTimesHidden : {false, true})
        for (const bool syncNow : {false, true}) {
            SCOPED_TRACE(birthTimesHidden ? "no birth times" : "birth times");
            SCOPED_TRACE(syncNow ? "Sync Now on the index loaded before A's move" : "a pass on the index showing it");
            BirthTimesHidden hidden(birthTimesHidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("x.txt", "S");
            a.write("y.txt", "S");
            firstPasses(a, b);
            const std::string xId = docIdAt(a, "x.txt"), yId = docIdAt(a, "y.txt");
            ASSERT_FALSE(xId.empty());
            ASSERT_FALSE(yId.empty());
            std::filesystem::rename(a.path("x.txt"), a.path("n.txt"));
            pass(a);

            std::filesystem::rename(b.path("y.txt"), b.path("n.txt"));
            if (syncNow) {
                b.settle();
                ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            }
            b.loadIndex();
            pass(b);
            EXPECT_TRUE(placesById(b).contains(yId)) << "y.txt's document is not removed";
            for (int round = 0; round < 3; ++round) {
                pass(b);
                pass(a);
            }
            std::map<std::string, std::string> places = placesById(b);
            EXPECT_EQ(places.size(), 2u) << "no new document";
            EXPECT_EQ(places[xId], "n.txt");
            EXPECT_TRUE(places[yId].starts_with("n (conflict ")) << places[yId];
            EXPECT_EQ(b.read(places[yId]), "S");
            EXPECT_EQ(b.read("n.txt"), "S");
            EXPECT_FALSE(std::filesystem::exists(b.path("y.txt"))) << "the rename is not undone";
        }
}

// Without birth times, B's user renames a.txt onto c.txt, which A has just
// filed and B has not pulled, and b.txt onto a.txt: both moves are refused,
// the first for A's document, the next for a.txt's, still at its place on
// the server. B's user then deletes the file renamed onto c.txt. a.txt's
// document is removed, and b.txt's file, standing where its move was
// refused, moves its document there once the place is free: no new
// document of its bytes, its document left at b.txt on the server.
TEST_F(SyncFileIdentityScenario, AChainOfRefusedRenamesWithoutBirthTimesMovesOnOnceItsHeadIsDeleted) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("a.txt", "A");
    a.write("b.txt", "B");
    firstPasses(a, b);
    const std::string aId = docIdAt(a, "a.txt"), bId = docIdAt(a, "b.txt");
    ASSERT_FALSE(aId.empty());
    ASSERT_FALSE(bId.empty());
    a.write("c.txt", "C");
    pass(a);

    std::filesystem::rename(b.path("a.txt"), b.path("c.txt"));
    std::filesystem::rename(b.path("b.txt"), b.path("a.txt"));
    b.settle();
    scanAndApply(b);
    std::filesystem::remove(b.path("c.txt"));
    b.settle();
    scanAndApply(b);
    passRounds(b, a);
    passRounds(b, a);
    const std::map<std::string, std::string> places = placesById(b);
    EXPECT_FALSE(places.contains(aId)) << "a.txt's document is deleted";
    EXPECT_EQ(places.contains(bId) ? places.at(bId) : "", "a.txt");
    EXPECT_EQ(places.size(), 2u) << "no new document";
    expectHoldsTheServersDocuments(b);
}

// B keeps x.txt, a copy of a document A deleted, and files a copy of it,
// copy.txt. B's user then renames the kept copy and, before a scan, deletes
// copy.txt or edits it and renames it too. The renamed x.txt holds
// copy.txt's bytes, but the file system shows it to be the kept copy: it
// stays kept, never filed, and copy.txt's document does not move onto it.
TEST_F(SyncFileIdentityScenario, AKeptCopyRenamedIsNotTakenForADocumentOfItsBytes) {
    struct Case {
        std::string name;
        std::string editedTo;  // where copy.txt's edit stands; empty: copy.txt deleted
    };
    const std::vector<Case> cases = {
        {"the document deleted", ""},
        {"the document edited and renamed", "c2.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));
        b.write("copy.txt", "X");
        pass(b);
        ASSERT_FALSE(docIdAt(b, "copy.txt").empty()) << "B's copy is filed";

        std::filesystem::rename(b.path("x.txt"), b.path("kept.txt"));
        if (c.editedTo.empty()) {
            std::filesystem::remove(b.path("copy.txt"));
        } else {
            b.write("copy.txt", "X, edited");
            std::filesystem::rename(b.path("copy.txt"), b.path(c.editedTo));
        }
        std::map<std::string, std::string> expected = {{"other.txt", sha256Hex("other")}};
        if (!c.editedTo.empty()) expected[c.editedTo] = sha256Hex("X, edited");
        for (int round = 0; round < 2; ++round) {
            pass(b);
            pass(a);
            EXPECT_EQ(serverDocs(a), expected) << "round " << round;
        }
        EXPECT_EQ(b.read("kept.txt"), "X") << "B keeps its copy";
    }
}

// B keeps x.txt, a copy of a document A deleted; A then files the same
// bytes at the same place again (a restore). Once B's application shows
// that, B's copy is the restored document's file: B's user renaming it
// moves the document, and nothing comes back at the old name.
TEST_F(SyncFileIdentityScenario, AKeptCopyRestoredElsewhereAtItsPlaceIsThatDocumentOnceShown) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    firstPassesHolding(a, b, "x.txt", "X");
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));
    a.write("x.txt", "X");
    pass(a);
    const std::string restored = docIdAt(a, "x.txt");
    ASSERT_FALSE(restored.empty());

    b.loadIndex();
    std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                  {"y.txt", sha256Hex("X")}}));
    EXPECT_EQ(docIdAt(a, "y.txt"), restored);
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"other.txt", "other"}, {"y.txt", "X"}}));
}

// B keeps x.txt, a copy of a document A deleted; A files the same bytes at
// the same place again, unseen by B, and deletes them once more after B's
// next pass. Meanwhile B's user swaps the copy's name with n.txt's. B's pass
// cannot move n.txt's document onto x.txt, which the server holds, and its
// pull writes A's document there: the copy, moved to n.txt, stays the copy
// B keeps, whatever bytes the document written over its old name has. It
// is never filed, and A's delete stands.
TEST_F(SyncFileIdentityScenario, AKeptCopyMovedOffIsNotLostToAPulledDocumentOfItsBytes) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("x.txt", "X");
    a.write("n.txt", "N");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));
    a.write("x.txt", "X");
    pass(a);
    ASSERT_FALSE(docIdAt(a, "x.txt").empty()) << "A files the bytes again";

    std::filesystem::rename(b.path("x.txt"), b.path("swap.tmp"));
    std::filesystem::rename(b.path("n.txt"), b.path("x.txt"));
    std::filesystem::rename(b.path("swap.tmp"), b.path("n.txt"));
    pass(b);
    std::filesystem::remove(a.path("x.txt"));
    pass(a);
    passRounds(b, a);
    EXPECT_FALSE(serverContents(a).contains(sha256Hex("X"))) << "A's delete stands";
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("N"))) << "n.txt's document is not lost";
    EXPECT_EQ(b.read("n.txt"), "X") << "B keeps its copy where its user put it";
}

// A files a copy of Papers/n6.txt as Papers/n7.txt, then its user renames
// the folder to Archive. Before A's next pass, B moves n6.txt's document to
// Archive/n3.txt and edits it, files a new Papers/n6.txt, and files
// Archive/n7.txt. A's pass cannot follow either rename: n6.txt's file is
// left an older version, kept as a copy set aside for the new Papers/n6.txt,
// and the copy's file is set aside under a conflict name for Archive/n7.txt.
// The two files hold the same bytes. The copy's document follows its own
// file to the conflict name; the file kept of n6.txt's document stays that
// copy, never filed. So too without birth times, where each file stands on
// the inode the record holds for it: taken for the copy's document, the
// kept file would carry its id and the copy's own file be filed anew.
TEST_F(SyncFileIdentityScenario, ACopyFiledBesideAFileLeftAsAKeptCopyFollowsItsOwnFile) {
    for (const bool birthTimesHidden : {false, true}) {
        SCOPED_TRACE(birthTimesHidden ? "no birth times" : "birth times");
        BirthTimesHidden hidden(birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        a.write("Papers/n6.txt", "S");
        firstPasses(a, b);
        const std::string originalId = docIdAt(a, "Papers/n6.txt");
        ASSERT_FALSE(originalId.empty());
        std::filesystem::copy_file(a.path("Papers/n6.txt"), a.path("Papers/n7.txt"));
        pass(a);
        const std::string copyId = docIdAt(a, "Papers/n7.txt");
        ASSERT_FALSE(copyId.empty());
        std::filesystem::rename(a.path("Papers"), a.path("Archive"));

        std::filesystem::create_directories(b.path("Archive"));
        std::filesystem::rename(b.path("Papers/n6.txt"), b.path("Archive/n3.txt"));
        pass(b);
        b.write("Archive/n3.txt", "S, edited");
        pass(b);
        b.write("Papers/n6.txt", "P");
        b.write("Archive/n7.txt", "Q");
        pass(b);
        ASSERT_EQ(placesById(b)[originalId], "Archive/n3.txt");

        pass(a);
        pass(a);
        passRounds(a, b);
        std::map<std::string, std::string> places = placesById(a);
        EXPECT_EQ(places.size(), 5u) << "no new document";
        EXPECT_EQ(places[originalId], "Archive/n3.txt");
        EXPECT_TRUE(places[copyId].starts_with("Archive/n7 (conflict ")) << places[copyId];
        EXPECT_TRUE(docIdAt(a, "Archive/n6.txt").empty()) << "the kept file is filed as no document";
        EXPECT_EQ(a.read("Archive/n6.txt"), "S") << "A keeps its file of the older version";
    }
}

// A renames a.txt to b.txt and files it. B, having renamed its a.txt too (to
// b.txt and on to c.txt, or straight to c.txt), meets the index that shows
// b.txt before any scan of its own: c.txt is its file of that document,
// renamed here, not a copy it keeps of a document gone elsewhere. The
// document follows it to c.txt, and B gets no b.txt back.
TEST_F(SyncFileIdentityScenario, AFileRenamedOnWhileRenamedElsewhereMovesItsDocument) {
    for (const bool alike : {true, false}) {
        SCOPED_TRACE(alike ? "renamed to b.txt as on A, then to c.txt" : "renamed to c.txt");
        VaultDevice a(server, devServerAddDevice(server, device.accountId).value());
        VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
        const std::string id = renamedOnA(a, b);

        if (alike) {
            std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
            std::filesystem::rename(b.path("b.txt"), b.path("c.txt"));
        } else {
            std::filesystem::rename(b.path("a.txt"), b.path("c.txt"));
        }
        b.loadIndex();
        passRounds(b, a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"c.txt", sha256Hex("A")},
                                                                      {"other.txt", sha256Hex("other")}}));
        EXPECT_EQ(docIdAt(a, "c.txt"), id);
        EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"c.txt", "A"}, {"other.txt", "other"}}));
        EXPECT_EQ(a.read("c.txt"), "A");
    }
}

// A renames a.txt to b.txt (or onto b.txt, replacing the document there)
// and files it with a new document d.txt. B meets the index that shows both
// before any scan of its own; its user renames a.txt onto d.txt, which B
// has not pulled (or first to b.txt, as on A, replacing B's file there too).
// The document's file stands at d.txt: the user's rename, the later one,
// takes the document there, beside A's d.txt under a conflict name, and
// nothing comes back at b.txt, where B's record still holds the replaced
// document, whose file B's user replaced: that entry keeps the place from
// nothing.
TEST_F(SyncFileIdentityScenario, AFileRenamedOntoAPlaceNotPulledWhileMovedElsewhereMovesItsDocument) {
    struct Case {
        std::string name;
        bool replaced;  // A's rename replaced b.txt
        bool alike;     // B's user renamed a.txt to b.txt first
        bool hidden = false;
    };
    const std::vector<Case> cases = {
        {"renamed onto d.txt", false, false},
        {"renamed to b.txt as on A, then onto d.txt", false, true},
        {"renamed onto b.txt as on A, replacing it, then onto d.txt", true, true},
        {"no birth times: renamed onto b.txt as on A, replacing it, then onto d.txt", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.hidden);
        VaultDevice a(server, devServerAddDevice(server, device.accountId).value());
        VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
        putDocuments(a.session(), {});
        a.write("a.txt", "A");
        if (c.replaced) a.write("b.txt", "B");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "a.txt");
        if (c.replaced) {
            holdInode(a, "b.txt");
            holdInode(b, "b.txt");
        }
        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        a.write("d.txt", "D");
        pass(a);
        const std::string dId = docIdAt(a, "d.txt");
        ASSERT_EQ(docIdAt(a, "b.txt"), id);

        b.loadIndex();
        if (c.alike) {
            std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
            std::filesystem::rename(b.path("b.txt"), b.path("d.txt"));
        } else {
            std::filesystem::rename(b.path("a.txt"), b.path("d.txt"));
        }
        for (int round = 0; round < 3; ++round) {
            pass(b);
            pass(a);
        }
        const std::map<std::string, std::string> places = placesById(a);
        ASSERT_TRUE(places.contains(id));
        EXPECT_TRUE(places.at(id).starts_with("d (conflict")) << places.at(id);
        EXPECT_EQ(docIdAt(a, "d.txt"), dId);
        EXPECT_EQ(docIdAt(a, "b.txt"), "");
        EXPECT_EQ(b.read("d.txt"), "D");
        EXPECT_EQ(b.read(places.at(id)), "A");
        EXPECT_FALSE(vaultFiles(b).contains("b.txt"));
    }
}

// A renames a.txt to b.txt and files it. B, before pulling, renames its
// a.txt too, and its pass scans on the index that still shows a.txt: the
// move it files is refused, the document having moved since, and the pull
// then meets B's file of the document under B's name. It is that document's
// file (the file system shows it), not a copy kept of a document gone
// elsewhere: the document follows it, B's name, the later one, wins on
// every device, and B gets no b.txt back. So too where B renamed it to b.txt
// as A did and then swapped it with o.txt, another document: each document
// follows its own file; and where B moved o.txt onto the name a.txt left,
// a move the same pass files, whether the refused move comes before it or,
// behind a new file's row, after it. So too where B swapped it, at b.txt, with
// k.txt, a copy B keeps of a document A deleted: the copy at b.txt holds the
// name the document stands at on the server, and stays B's copy there, never
// filed, while the document follows its own file to k.txt. So too where A
// moved the document onto o.txt's name, o.txt moved on to p.txt: B's record
// still holds o.txt's document at that name, which leaves it in the very
// pull that brings a.txt's document there. B's file of o.txt stays at that
// name as a copy, never filed, as any file of a document moved elsewhere
// does when nothing is written over it.
TEST_F(SyncFileIdentityScenario, AFileRenamedHereWhileMovedElsewhereKeepsItsDocumentAfterARefusedMove) {
    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> renames;  // on B, in order
        std::map<std::string, std::string> expected;               // path -> text, on every device
        std::string idAt;                                          // where a.txt's document ends
        std::string otherAt;                                       // where o.txt's document ends
        bool newFile = false;                                      // B also starts n.txt
        std::string keptAt = {};  // where B's copy of k.txt, deleted on A, ends; empty: no such copy
        std::vector<std::pair<std::string, std::string>> renamesOnA = {{"a.txt", "b.txt"}};  // in order
        std::string oLeftAt = {};  // where B keeps its file of o.txt, a copy; empty: none left
    };
    const std::vector<Case> cases = {
        {"renamed to c.txt", {{"a.txt", "c.txt"}}, {{"c.txt", "A"}, {"o.txt", "O"}}, "c.txt", "o.txt"},
        {"renamed to b.txt as on A, then swapped with o.txt",
         {{"a.txt", "b.txt"}, {"o.txt", "t.txt"}, {"b.txt", "o.txt"}, {"t.txt", "b.txt"}},
         {{"o.txt", "A"}, {"b.txt", "O"}},
         "o.txt",
         "b.txt"},
        {"renamed to c.txt, o.txt renamed onto a.txt",
         {{"a.txt", "c.txt"}, {"o.txt", "a.txt"}},
         {{"c.txt", "A"}, {"a.txt", "O"}},
         "c.txt",
         "a.txt"},
        {"renamed to c.txt, o.txt renamed onto a.txt, n.txt started",
         {{"a.txt", "c.txt"}, {"o.txt", "a.txt"}},
         {{"c.txt", "A"}, {"a.txt", "O"}, {"n.txt", "N"}},
         "c.txt",
         "a.txt",
         true},
        {"renamed to b.txt as on A, then swapped with a kept copy",
         {{"a.txt", "b.txt"}, {"k.txt", "t.txt"}, {"b.txt", "k.txt"}, {"t.txt", "b.txt"}},
         {{"k.txt", "A"}, {"o.txt", "O"}},
         "k.txt",
         "o.txt",
         false,
         "b.txt"},
        {"renamed to c.txt, moved on A onto o.txt's name, o.txt to p.txt",
         {{"a.txt", "c.txt"}},
         {{"c.txt", "A"}, {"p.txt", "O"}},
         "c.txt",
         "p.txt",
         false,
         {},
         {{"o.txt", "p.txt"}, {"a.txt", "o.txt"}},
         "o.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        a.write("o.txt", "O");
        if (!c.keptAt.empty()) a.write("k.txt", "K");
        firstPasses(a, b);
        if (!c.keptAt.empty()) {
            ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "k.txt"));
        }
        const std::string id = docIdAt(a, "a.txt");
        const std::string other = docIdAt(a, "o.txt");
        for (const auto& [from, to] : c.renamesOnA) std::filesystem::rename(a.path(from), a.path(to));
        pass(a);

        for (const auto& [from, to] : c.renames) std::filesystem::rename(b.path(from), b.path(to));
        if (c.newFile) b.write("n.txt", "N");
        passRounds(b, a);
        std::map<std::string, std::string> docs;
        for (const auto& [path, text] : c.expected) docs[path] = sha256Hex(text);
        EXPECT_EQ(serverDocs(a), docs);
        EXPECT_EQ(docIdAt(a, c.idAt), id);
        EXPECT_EQ(docIdAt(a, c.otherAt), other);
        std::map<std::string, std::string> onB = c.expected;
        if (!c.keptAt.empty()) onB[c.keptAt] = "K";
        if (!c.oLeftAt.empty()) onB[c.oLeftAt] = "O";
        EXPECT_EQ(vaultFiles(b), onB);
        if (!c.keptAt.empty()) {
            EXPECT_TRUE(isKeptCopy(readSyncedRecord(b.state.env), c.keptAt, sha256Hex("K")))
                << "still a copy B keeps, which no later pass files";
        }
        if (!c.oLeftAt.empty()) {
            EXPECT_TRUE(isKeptCopy(readSyncedRecord(b.state.env), c.oLeftAt, sha256Hex("O")))
                << "a copy B keeps, which no later pass files";
        }
        // A keeps its file at the name it gave, as the pull leaves a copy
        // at a place whose document moved elsewhere.
        const std::map<std::string, std::string> onA = vaultFiles(a);
        for (const auto& [path, text] : c.expected) {
            auto file = onA.find(path);
            EXPECT_TRUE(file != onA.end() && file->second == text) << path;
        }
    }
}

// As above, A moves a.txt's document onto o.txt's name and o.txt's on to
// p.txt, while B renames a.txt to c.txt: B's move is refused, its record
// follows the document to o.txt, and B's file of o.txt stays there, a copy
// set aside. B's user then gives c.txt a second name, d.txt, and the next
// pass files d.txt as a new document while the folder has just changed and
// the move waits. The file filed is still the document's own file, standing
// at c.txt, and the copy at o.txt no version of that document: taken for
// its file, the record would hold the document on a file of other bytes,
// and every pass would plan its removal and have it refused, the devices
// never settling. The move is filed once the folder settles.
TEST_F(SyncFileIdentityScenario, ASecondNameOfAFileRenamedWhileMovedElsewhereLeavesTheCopyAtItsPlaceACopy) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "with birth times");
        const BirthTimesHidden births(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        a.write("o.txt", "O");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "a.txt");
        const std::string other = docIdAt(a, "o.txt");
        std::filesystem::rename(a.path("o.txt"), a.path("p.txt"));
        std::filesystem::rename(a.path("a.txt"), a.path("o.txt"));
        pass(a);

        std::filesystem::rename(b.path("a.txt"), b.path("c.txt"));
        pass(b);
        ASSERT_EQ(b.read("o.txt"), "O");
        std::filesystem::create_hard_link(b.path("c.txt"), b.path("d.txt"));
        b.settle();
        setMtime(b.state.vaultPath, b.clock.nowMs - 500);
        ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        ASSERT_EQ(docIdAt(a, "o.txt"), id) << "the move waits for the folder to settle";
        ASSERT_FALSE(docIdAt(a, "d.txt").empty());

        passRounds(b, a);
        pass(b);
        EXPECT_EQ(b.state.sync.rowsWaiting, 0u) << "B has settled";
        EXPECT_EQ(b.state.sync.rowsApplied, 0u);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{
                                     {"c.txt", sha256Hex("A")}, {"d.txt", sha256Hex("A")}, {"p.txt", sha256Hex("O")}}));
        EXPECT_EQ(docIdAt(a, "c.txt"), id);
        EXPECT_EQ(docIdAt(a, "p.txt"), other);
        EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{
                                     {"c.txt", "A"}, {"d.txt", "A"}, {"o.txt", "O"}, {"p.txt", "O"}}));
        EXPECT_TRUE(isKeptCopy(readSyncedRecord(b.state.env), "o.txt", sha256Hex("O")))
            << "a copy B keeps, which no later pass files";
    }
}

// A renames a.txt to b.txt; its pass files the move and is cut off before
// synced.json notes it. The application starts again and A's user renames
// b.txt to c.txt before anything is scanned, then pulls: the server's b.txt
// is A's own file, renamed on, which the pull must not write back beside it.
// The next pass moves the document on to c.txt. b.txt may have been a copy
// A kept of a document B deleted, which the first rename replaced: the
// record's note of that copy is no file of A's standing at b.txt. Or it may
// have been a document that the rename replaced, whose removal the same
// upload filed: the record's note of that removal holds the place for no
// file either.
TEST_F(SyncFileIdentityScenario, AFileRenamedOnAfterACutOffPassFiledItsRenameKeepsItsDocument) {
    enum class Onto { emptyName, keptCopy, replacedDocument };
    for (const Onto onto : {Onto::emptyName, Onto::keptCopy, Onto::replacedDocument}) {
        SCOPED_TRACE(onto == Onto::keptCopy           ? "renamed onto a copy A kept"
                     : onto == Onto::replacedDocument ? "renamed onto a document, replacing it"
                                                      : "renamed onto an empty name");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        if (onto != Onto::emptyName) a.write("b.txt", "B");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "a.txt");
        if (onto == Onto::keptCopy) {
            ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(b, a, "b.txt"));
        }
        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        passCutOffAfterItsUpload(server, a);
        ASSERT_EQ(docIdAt(a, "b.txt"), id) << "the cut-off pass filed the rename";
        ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"b.txt", sha256Hex("A")}}))
            << "and the removal of the document it replaced";

        std::filesystem::rename(a.path("b.txt"), a.path("c.txt"));
        ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"c.txt", "A"}})) << "no b.txt written back";
        pass(a);
        pass(b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"c.txt", sha256Hex("A")}}));
        EXPECT_EQ(docIdAt(a, "c.txt"), id);
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"c.txt", "A"}}));
        EXPECT_EQ(b.read("c.txt"), "A");
    }
}

// A renames a.txt to b.txt; its pass files the move and is cut off before
// synced.json notes it. B pulls b.txt, renames it to c.txt and files that.
// A's next job, a pull or a pass on an index showing c.txt, meets A's file
// at b.txt: the move there is one A filed, and B's rename since is the
// later one, not a rename of A's still to file over it. The document stays
// at c.txt; A keeps b.txt as it keeps any file whose document moved.
TEST_F(SyncFileIdentityScenario, ARenameFiledByACutOffPassAndRenamedOnElsewhereStays) {
    for (const bool pullFirst : {true, false}) {
        SCOPED_TRACE(pullFirst ? "A's next job a pull" : "A's next job a pass on the index showing c.txt");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "a.txt", "A");
        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        passCutOffAfterItsUpload(server, a);
        ASSERT_EQ(docIdAt(a, "b.txt"), id) << "the cut-off pass filed the rename";

        pass(b);
        ASSERT_EQ(b.read("b.txt"), "A");
        std::filesystem::rename(b.path("b.txt"), b.path("c.txt"));
        pass(b);
        ASSERT_EQ(docIdAt(b, "c.txt"), id);

        if (pullFirst) {
            ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        }
        a.loadIndex();
        passRounds(a, b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"c.txt", sha256Hex("A")},
                                                                      {"other.txt", sha256Hex("other")}}));
        EXPECT_EQ(docIdAt(a, "c.txt"), id);
        for (VaultDevice* held : {&a, &b}) {
            const std::map<std::string, std::string> files = vaultFiles(*held);
            EXPECT_EQ(files.contains("c.txt") ? files.at("c.txt") : "", "A");
        }
        EXPECT_FALSE(std::filesystem::exists(b.path("b.txt"))) << "B's rename is not undone";
    }
}

// B files Archive/n6.txt. A files Archive/n2.txt, other bytes, which B's
// index shows and B has not pulled. B's user renames n6.txt onto n2.txt,
// copies it to n1.txt (and starts a new n6.txt), and B scans and applies
// before any pull. The file system shows n2.txt to be B's document's file:
// the copy is a new file, not the document moved there. The pull then sets
// n2.txt aside to write A's document, and B's document follows its file.
TEST_F(SyncFileIdentityScenario, AFileMovedOntoAPlaceNotPulledYetKeepsItsDocumentFromACopyOfIt) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("other.txt", "other");
    firstPasses(a, b);
    struct Case {
        std::string folder;
        bool newAtOldName;
    };
    for (const Case& c : {Case{"Archive", false}, Case{"Papers", true}}) {
        SCOPED_TRACE(c.folder);
        const std::string n6 = c.folder + "/n6.txt", n2 = c.folder + "/n2.txt", n1 = c.folder + "/n1.txt";
        OneEach ids;
        fileOneEach(a, b, n6, "K " + c.folder, n2, "A's " + c.folder, ids);
        if (HasFatalFailure()) return;
        const std::string& bId = ids.bId;

        b.loadIndex();
        std::filesystem::rename(b.path(n6), b.path(n2));
        std::filesystem::copy_file(b.path(n2), b.path(n1));
        if (c.newAtOldName) b.write(n6, "new at the old name");
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        for (const PlanRow& row : plan->rows)
            EXPECT_NE(row.doc_id, bId) << planKindName(row.kind) << " " << row.path << " -> " << row.to_path;
        applyNow(b, std::move(*plan));
        expectMovedOntoAnother(a, b, ids, n2);
        const std::string copyId = docIdAt(b, n1);
        EXPECT_FALSE(copyId.empty()) << "the copy is filed";
        EXPECT_NE(copyId, bId);
    }
}

// B's user moves B's file of a document onto the place of A's document of
// other bytes, which B's index shows and B has not pulled, and saves a new
// file with the moved file's bytes. The document stays with its own file,
// which the pull sets aside under a conflict name to write A's document;
// the new file is filed as new, and A's document keeps its bytes.
TEST_F(SyncFileIdentityScenario, ADocumentWhoseFileStandsOnAnothersPlaceIsNotTakenForANewFileOfItsBytes) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("other.txt", "other");
    firstPasses(a, b);
    OneEach ids;
    fileOneEach(a, b, "Papers/n5.txt", "N", "Papers/n2.txt", "S", ids);
    if (HasFatalFailure()) return;

    b.loadIndex();
    std::filesystem::rename(b.path("Papers/n5.txt"), b.path("Papers/n2.txt"));
    b.write("Papers/n0.txt", "N");
    expectMovedOntoAnother(a, b, ids, "Papers/n2.txt");
    const std::string newId = docIdAt(b, "Papers/n0.txt");
    EXPECT_FALSE(newId.empty());
    EXPECT_NE(newId, ids.bId) << "the new file is filed as new";
    EXPECT_EQ(serverDocs(b)["Papers/n2.txt"], sha256Hex("S"));
}

// B keeps a copy of n6.txt, which A deleted, and its user gives the copy a
// second name, Papers/n5.txt, filed as a document of its own (a pass after
// that learns its node, which without birth times the filing does not).
// Later, with A's Archive/n4.txt shown and not pulled, B's user saves
// n6.txt by a temporary file renamed over it and moves Papers/n5.txt onto
// Archive/n4.txt. The moved file was the copy's too, but the copy's name
// holds a file of its own now: the one at Archive/n4.txt is B's document,
// which the pull sets aside, not the copy moved there and given up for A's
// document while B's document is removed.
TEST_F(SyncFileIdentityScenario, ADocumentMovedOntoAPlaceNotPulledYetIsNotTakenForACopyItWasASecondNameOf) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "with birth times");
        const BirthTimesHidden births(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("n6.txt", "X");
        a.write("other.txt", "other");
        firstPasses(a, b);
        holdInode(a, "n6.txt");
        deleteKeepingACopy(a, b, "n6.txt");
        if (HasFatalFailure()) return;
        std::filesystem::create_directories(b.path("Papers"));
        std::filesystem::create_hard_link(b.path("n6.txt"), b.path("Papers/n5.txt"));
        pass(b);
        OneEach ids;
        ids.bId = docIdAt(b, "Papers/n5.txt");
        ASSERT_FALSE(ids.bId.empty()) << "the second name is filed as a document of its own";
        pass(b);
        a.write("Archive/n4.txt", "A's");
        pass(a);
        ids.aId = docIdAt(a, "Archive/n4.txt");
        ASSERT_FALSE(ids.aId.empty());

        b.loadIndex();
        b.write("n6.txt.saving", "the copy saved");
        std::filesystem::rename(b.path("n6.txt.saving"), b.path("n6.txt"));
        std::filesystem::create_directories(b.path("Archive"));
        std::filesystem::rename(b.path("Papers/n5.txt"), b.path("Archive/n4.txt"));
        expectMovedOntoAnother(a, b, ids, "Archive/n4.txt");
        EXPECT_EQ(b.read("Archive/n4.txt"), "A's");
    }
}

// A deletes x.txt while B renames it to y.txt: A's removal finds no document
// at x.txt and the pull writes y.txt (the move overtook the delete). B then
// deletes y.txt, before or after A's user copies y.txt to x.txt. The copy is
// a new file of A's user's, whatever bytes it shares with the file A's
// record held at x.txt, long deleted: it is filed as a new document, and
// y.txt stays A's kept copy of the document B deleted.
TEST_F(SyncFileIdentityScenario, ACopyMadeAtTheNameOfAFileDeletedBeforeItsMoveWasPulledIsNewWork) {
    for (const bool deletedFirst : {true, false}) {
        SCOPED_TRACE(deletedFirst ? "B deletes y.txt before the copy" : "B deletes y.txt after the copy");
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        pass(b);
        std::filesystem::remove(a.path("x.txt"));
        pass(a);
        ASSERT_EQ(a.read("y.txt"), "X") << "the move overtook the delete";

        if (deletedFirst) {
            std::filesystem::remove(b.path("y.txt"));
            pass(b);
        }
        std::filesystem::copy_file(a.path("y.txt"), a.path("x.txt"));
        if (!deletedFirst) {
            std::filesystem::remove(b.path("y.txt"));
            pass(b);
        }
        passRounds(a, b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"x.txt", sha256Hex("X")}}))
            << "the copy is filed, B's delete of y.txt stands";
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{
                                     {"other.txt", "other"}, {"x.txt", "X"}, {"y.txt", "X"}}));
        EXPECT_EQ(vaultFiles(b)["x.txt"], "X") << "B gets the copy";
    }
}

// B renames x.txt to y.txt and files the move. A's user, not having pulled
// it, deletes x.txt, or renames it to w.txt and saves it there, by a new
// file or in place; A's "Sync Now" writes the document at y.txt. A's user
// then copies y.txt to z.txt: new work, filed as a document of its own. A's
// file of x.txt stood nowhere in the vault folder with its bytes as the
// move was shown. Where no birth time let the record keep that file's node,
// its entry stayed, waiting for a file of those bytes, and took the copy
// for x.txt's file moved there: a copy kept, never filed. Where the node
// shows that file at w.txt, edited, the copy is no move of it by copy and
// delete either. A deleted or replaced file's inode stays held outside the
// vault folder, so no new file takes it.
TEST_F(SyncFileIdentityScenario, ACopyOfADocumentPulledToItsNewPlaceIsNewWorkWhenItsOldFileLeftUnseen) {
    enum class Left { deleted, renamedAndSaved, renamedAndEdited };
    struct Case {
        std::string name;
        Left left = Left::deleted;
        bool birthTimesHidden = false;
    };
    const std::vector<Case> cases = {
        {"deleted", Left::deleted, false},
        {"deleted, no birth times", Left::deleted, true},
        {"renamed and saved", Left::renamedAndSaved, false},
        {"renamed and saved, no birth times", Left::renamedAndSaved, true},
        {"renamed and edited in place", Left::renamedAndEdited, false},
        {"renamed and edited in place, no birth times", Left::renamedAndEdited, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        pass(b);

        if (c.left != Left::renamedAndEdited)
            holdInode(a, "x.txt");
        std::map<std::string, std::string> expected = {
            {"other.txt", sha256Hex("other")}, {"y.txt", sha256Hex("X")}, {"z.txt", sha256Hex("X")}};
        if (c.left == Left::deleted) {
            std::filesystem::remove(a.path("x.txt"));
        } else {
            std::filesystem::rename(a.path("x.txt"), a.path("w.txt"));
            if (c.left == Left::renamedAndSaved) {
                a.write("w.txt.saving", "X, edited on A");
                std::filesystem::rename(a.path("w.txt.saving"), a.path("w.txt"));
            } else {
                a.write("w.txt", "X, edited on A");
            }
            expected["w.txt"] = sha256Hex("X, edited on A");
        }
        a.settle();
        ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        ASSERT_EQ(a.read("y.txt"), "X") << "the move overtook the delete or the rename";
        std::filesystem::copy_file(a.path("y.txt"), a.path("z.txt"));
        passRounds(a, b);
        passRounds(a, b);

        EXPECT_EQ(serverDocs(a), expected) << "the copy reaches the server";
        EXPECT_EQ(placesById(a)[id], "y.txt") << "the document stays where B moved it";
        expectHoldsTheServersDocuments(a);
        expectHoldsTheServersDocuments(b);
    }
}

// A deletes x.txt while B renames it to y.txt: A's removal finds no document
// at x.txt and the pull writes y.txt, while A's record still holds x.txt.
// A's user then renames y.txt back to x.txt. The file there is the very file
// the pull wrote, not the one A's record holds at x.txt: the document moves.
TEST_F(SyncFileIdentityScenario, ADocumentRenamedOntoANameItsDeleteLeftMovesThere) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    const std::string id = firstPassesHolding(a, b, "x.txt", "X");
    std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
    pass(b);

    std::filesystem::remove(a.path("x.txt"));
    pass(a);
    ASSERT_EQ(a.read("y.txt"), "X") << "the move elsewhere beat the delete";
    std::filesystem::rename(a.path("y.txt"), a.path("x.txt"));
    passRounds(a, b);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                  {"x.txt", sha256Hex("X")}}));
    EXPECT_EQ(docIdAt(a, "x.txt"), id);
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"other.txt", "other"}, {"x.txt", "X"}}))
        << "no y.txt comes back";
    EXPECT_EQ(b.read("x.txt"), "X");
}

// B files x.txt; A, before any pull, makes x.txt with the same bytes, and
// its scan shows it in step with B's document (filing it too is refused, the
// place being taken). A's user then deletes it: the document is removed,
// not brought back by the next pull.
TEST_F(SyncFileIdentityScenario, AFileFoundInStepWithADocumentFiledElsewhereIsThatDocument) {
    for (const bool filedToo : {false, true}) {
        SCOPED_TRACE(filedToo ? "A's filing of it refused" : "A's scan finds it in step");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        firstPasses(a, b);
        if (filedToo) {
            a.write("x.txt", "X");
            a.settle();
            Result<SyncPlan> plan = scanForChanges(a);
            ASSERT_TRUE(plan);
            ASSERT_EQ(plan->rows.size(), 1u);
            a.state.plan = std::make_shared<const SyncPlan>(std::move(*plan));
            b.write("x.txt", "X");
            pass(b);
            ASSERT_EQ(a.runApply(), JobStatus::done);
            EXPECT_EQ(a.state.apply.failedRows, 1u) << "the place is taken";
            a.loadIndex();
        } else {
            b.write("x.txt", "X");
            pass(b);
            a.write("x.txt", "X");
            a.loadIndex();
        }
        scanAndApply(a);
        ASSERT_EQ(serverDocs(a).count("x.txt"), 1u);

        std::filesystem::remove(a.path("x.txt"));
        passRounds(a, b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}));
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"other.txt", "other"}}))
            << "the pull does not bring it back";
    }
}

// A's document a.txt stands at b.txt in the index A has loaded: moved there
// by A's own pass, cut off after its upload before the record noted the
// move (also in a swap with the document b.txt, whose entry the record then
// holds at b.txt, or with a new file started at a.txt, filed by that pass
// too and standing there as the index holds it), or by B, not pulled yet.
// A's user then deletes the file. The file system shows A's file of the
// document gone: the delete is filed, and no pull brings the document back.
// Moved and edited on B, the edit stands. B keeps its file of a removed
// document as a copy, filed no more.
TEST_F(SyncFileIdentityScenario, ADocumentMovedBeforeItsFileIsDeletedStaysDeleted) {
    enum class Move { cutOffHere, swappedCutOffHere, newFileCutOffHere, elsewhere, editedElsewhere };
    for (const Move move : {Move::cutOffHere, Move::swappedCutOffHere, Move::newFileCutOffHere, Move::elsewhere,
                            Move::editedElsewhere}) {
        SCOPED_TRACE(move == Move::cutOffHere          ? "moved by a pass of A's cut off after its upload"
                     : move == Move::swappedCutOffHere ? "swapped with b.txt by a pass of A's cut off"
                     : move == Move::newFileCutOffHere ? "a new a.txt filed beside the move by a pass of A's cut off"
                     : move == Move::elsewhere         ? "moved on B"
                                                       : "moved and edited on B");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        a.write("other.txt", "other");
        if (move == Move::swappedCutOffHere) a.write("b.txt", "B");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "a.txt");
        std::string gone = "a.txt";
        std::map<std::string, std::string> kept{{"other.txt", "other"}};
        if (move == Move::cutOffHere || move == Move::swappedCutOffHere || move == Move::newFileCutOffHere) {
            if (move == Move::swappedCutOffHere) {
                std::filesystem::rename(a.path("b.txt"), a.path("t.txt"));
                std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
                std::filesystem::rename(a.path("t.txt"), a.path("a.txt"));
                kept["a.txt"] = "B";
            } else {
                std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
            }
            if (move == Move::newFileCutOffHere) {
                a.write("a.txt", "new");
                kept["a.txt"] = "new";
            }
            passCutOffAfterItsUpload(server, a);
            if (move == Move::newFileCutOffHere) {
                ASSERT_FALSE(docIdAt(a, "a.txt").empty()) << "the new file was filed";
            }
            gone = "b.txt";
        } else {
            std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
            pass(b);
            if (move == Move::editedElsewhere) {
                b.write("b.txt", "A, edited on B");
                pass(b);
                kept["b.txt"] = "A, edited on B";
            }
            a.loadIndex();
        }
        ASSERT_EQ(placesById(a)[id], "b.txt");
        const std::map<std::string, std::string> idsBefore = placesById(a);

        std::filesystem::remove(a.path(gone));
        passRounds(a, b);
        std::map<std::string, std::string> keptDocs;
        for (const auto& [path, bytes] : kept) keptDocs[path] = sha256Hex(bytes);
        EXPECT_EQ(serverDocs(a), keptDocs);
        EXPECT_EQ(vaultFiles(a), kept) << "the pull does not bring it back";
        // The documents that stay keep their ids.
        std::map<std::string, std::string> expectedPlaces = idsBefore;
        if (move != Move::editedElsewhere) expectedPlaces.erase(id);
        EXPECT_EQ(placesById(a), expectedPlaces);
    }
}

// B renames a.txt to b.txt and files it. A, before pulling, puts its
// c.txt at b.txt: renamed alike and then replaced by c.txt, or c.txt
// renamed there and a.txt deleted. The file at b.txt is c.txt's, as the
// file system shows, and a.txt's own file is gone: c.txt's document moves
// to b.txt and a.txt's is deleted, not pulled back with c.txt set aside.
TEST_F(SyncFileIdentityScenario, AFileRenamedOntoTheNameItsDocumentMovedToElsewhereReplacesIt) {
    for (const bool renamedAlike : {true, false}) {
        SCOPED_TRACE(renamedAlike ? "a.txt renamed to b.txt, then c.txt renamed onto it"
                                  : "c.txt renamed to b.txt, a.txt deleted");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        firstPassesHolding(a, b, "c.txt", "C");
        const std::string aId = docIdAt(a, "a.txt");
        const std::string cId = docIdAt(a, "c.txt");
        ASSERT_FALSE(aId.empty());
        ASSERT_FALSE(cId.empty());

        std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
        pass(b);
        ASSERT_EQ(placesById(b)[aId], "b.txt");
        a.loadIndex();
        if (renamedAlike) {
            std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
            std::filesystem::rename(a.path("c.txt"), a.path("b.txt"));
        } else {
            std::filesystem::rename(a.path("c.txt"), a.path("b.txt"));
            std::filesystem::remove(a.path("a.txt"));
        }

        passRounds(a, b);
        const std::map<std::string, std::string> expected = {{"b.txt", sha256Hex("C")},
                                                             {"other.txt", sha256Hex("other")}};
        EXPECT_EQ(serverDocs(a), expected) << "a.txt's document stays deleted";
        EXPECT_EQ(placesById(a)[cId], "b.txt") << "c.txt's document moved";
        EXPECT_FALSE(placesById(a).contains(aId));
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"b.txt", "C"}, {"other.txt", "other"}}));
        EXPECT_EQ(b.read("b.txt"), "C") << "B follows";
    }
}

// A renames a.txt to b.txt and files it; B shows the move. B's user then
// deletes its a.txt (or renames it to b.txt alike and deletes it there),
// and A may file a new a.txt meanwhile. B's "Sync Now", the pull alone,
// comes before any scan: the document's own file is gone from B's folder
// after B showed it at b.txt, so it is deleted, as it would be at its own
// place; the pull does not write it back, and B's next pass files the
// removal. (Deleted before the move was shown, the delete is of a.txt,
// which the move overtook: see ADocumentRenamedOntoANameItsDeleteLeftMovesThere.)
// So too where B's application starts again after the delete and shows the
// move once more: the delete still came after it was first shown.
TEST_F(SyncFileIdentityScenario, ADocumentDeletedAfterItsMoveWasShownIsNotPulledBackBeforeAScan) {
    struct Case {
        bool renamedAlike = false;
        bool newFileAtTheOldName = false;
        bool shownAgain = false;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true},
                         Case{false, false, true}, Case{true, true, true}}) {
        SCOPED_TRACE(c.renamedAlike ? "a.txt renamed to b.txt alike, then deleted" : "a.txt deleted");
        SCOPED_TRACE(c.newFileAtTheOldName ? "A files a new a.txt" : "a.txt left empty on A");
        SCOPED_TRACE(c.shownAgain ? "B's application starts again after the delete" : "no start since");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        if (c.newFileAtTheOldName) a.write("a.txt", "a new A");
        pass(a);
        b.loadIndex();
        deleteA(b, c.renamedAlike);
        if (c.shownAgain) b.loadIndex();
        b.settle();
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        EXPECT_FALSE(std::filesystem::exists(b.path("b.txt"))) << "the pull does not write the deleted document back";

        passRounds(b, a);
        std::map<std::string, std::string> expected = {{"other.txt", sha256Hex("other")}, {"x.txt", sha256Hex("X")}};
        if (c.newFileAtTheOldName) expected["a.txt"] = sha256Hex("a new A");
        EXPECT_EQ(serverDocs(a), expected) << "B's delete stands";
        std::map<std::string, std::string> files = {{"other.txt", "other"}, {"x.txt", "X"}};
        if (c.newFileAtTheOldName) files["a.txt"] = "a new A";
        EXPECT_EQ(vaultFiles(b), files);
    }
}

// A renames a.txt to b.txt, or swaps the names of a.txt and b.txt, and
// files it; B shows the move. B's user then renames its c.txt onto a.txt,
// replacing the file there: a.txt's document's own, as B's folder still
// held it. The file at a.txt is c.txt's, as the file system shows, and the
// document's own file is gone after B showed it at b.txt: it is deleted, as
// it would be with nothing at its old place, whether B's pull alone comes
// first ("Sync Now") or a pass. c.txt's document keeps its id, at a.txt or,
// where b.txt's document arrives there, under a conflict name. Where B's
// user had edited b.txt, that edit is filed, and no edit of a.txt's
// document: the pull keeps it as a copy and writes the document there.
TEST_F(SyncFileIdentityScenario, ADocumentReplacedByAnotherFileAfterItsMoveWasShownStaysDeleted) {
    struct Case {
        bool swapped = false;
        bool pullFirst = false;
        bool bEditedHere = false;
    };
    for (const Case c : {Case{false, true}, Case{false, false}, Case{true, true}, Case{true, false},
                         Case{true, true, true}, Case{true, false, true}}) {
        SCOPED_TRACE(c.swapped ? "a.txt and b.txt swapped on A" : "a.txt renamed to b.txt on A");
        SCOPED_TRACE(c.pullFirst ? "B's pull first" : "B's pass");
        SCOPED_TRACE(c.bEditedHere ? "b.txt edited on B" : "b.txt as synced on B");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        if (c.swapped) a.write("b.txt", "B");
        firstPassesHolding(a, b, "c.txt", "C");
        const std::string aId = docIdAt(a, "a.txt");
        const std::string bId = c.swapped ? docIdAt(a, "b.txt") : std::string();
        const std::string cId = docIdAt(a, "c.txt");
        ASSERT_FALSE(aId.empty());
        ASSERT_FALSE(cId.empty());
        if (c.swapped) {
            ASSERT_FALSE(bId.empty());
            std::filesystem::rename(a.path("b.txt"), a.path("t.txt"));
            std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
            std::filesystem::rename(a.path("t.txt"), a.path("a.txt"));
        } else {
            std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        }
        pass(a);
        ASSERT_EQ(placesById(a)[aId], "b.txt");
        b.loadIndex();
        if (c.bEditedHere) b.write("b.txt", "B, edited on B");
        std::filesystem::rename(b.path("c.txt"), b.path("a.txt"));
        b.settle();
        if (c.pullFirst) {
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        }

        passRounds(b, a);
        const std::map<std::string, std::string> places = placesById(a);
        if (c.bEditedHere) {
            // b.txt held B's edit, unfiled: the pull keeps it as a copy to
            // write a.txt's document there, as before, rather than leave it
            // under an entry of another document.
            EXPECT_TRUE(serverContents(a).contains(sha256Hex("B, edited on B"))) << "B's edit is filed";
            ASSERT_TRUE(places.contains(aId));
            EXPECT_EQ(places.at(aId), "b.txt");
            EXPECT_EQ(serverDocs(a).at("b.txt"), sha256Hex("A")) << "the edit is no edit of a.txt's document";
        } else {
            EXPECT_FALSE(places.contains(aId)) << "a.txt's document stays deleted";
            EXPECT_FALSE(serverContents(a).contains(sha256Hex("A")));
            for (const auto& [path, bytes] : vaultFiles(b)) EXPECT_NE(bytes, "A") << path << " on B";
            // other.txt, c.txt's document and, swapped, b.txt's: a copy B
            // keeps of b.txt's older place is never filed.
            EXPECT_EQ(places.size(), c.swapped ? 3U : 2U);
        }
        ASSERT_TRUE(places.contains(cId)) << "c.txt's document stays";
        if (c.swapped) {
            EXPECT_EQ(places.at(bId), "a.txt");
            EXPECT_NE(places.at(cId), "a.txt");
        } else {
            EXPECT_EQ(places.at(cId), "a.txt") << "c.txt's document moved";
        }
        for (const VaultDevice* each : {&a, &b}) {
            const std::map<std::string, std::string> files = vaultFiles(*each);
            EXPECT_EQ(files.at(places.at(cId)), "C");
            if (c.swapped) {
                EXPECT_EQ(files.at("a.txt"), "B");
            }
        }
    }
}

// B keeps k.txt, a copy of a document A deleted. A renames a.txt to b.txt
// and files it. B's user deletes its a.txt (or renames it to b.txt alike
// and deletes it there) and then renames the copy onto b.txt. B's index
// shows the move before the delete: the file at b.txt is the copy, as the
// file system shows, still kept and never filed, and a.txt's own file is
// gone: its document is deleted, as it would be with nothing at its new
// place, not pulled back with the copy set aside. Where instead a pass of
// B's came between the two, scanning by the index before the move and
// holding the removal back while the folder is busy (and the pull of the
// move, holding the document back), the delete was made before B was shown
// the move, which overtook it: the document stays and comes back at b.txt,
// and the copy, renamed onto that name while nothing stood there, is set
// aside beside it, still kept, never filed.
TEST_F(SyncFileIdentityScenario, AKeptCopyRenamedOntoTheNameOfADocumentDeletedAfterItMovedElsewhereStaysKept) {
    struct Case {
        bool renamedAlike = false;
        bool heldPassBetween = false;
    };
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        SCOPED_TRACE(c.renamedAlike ? "a.txt renamed to b.txt alike, then deleted" : "a.txt deleted");
        SCOPED_TRACE(c.heldPassBetween ? "a pass holding the pull between the delete and the rename"
                                       : "the move shown before the delete");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        const std::string id = firstPassesKeepingACopyOnB(a, b);
        const std::string aId = serverIds(a).at("a.txt");

        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        pass(a);
        if (!c.heldPassBetween) b.loadIndex();
        deleteA(b, c.renamedAlike);
        if (c.heldPassBetween) {
            b.settle();
            setMtime(b.state.vaultPath, b.clock.nowMs - 1000);
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
            ASSERT_FALSE(std::filesystem::exists(b.path("b.txt"))) << "the pull holds the document back";
        }
        std::filesystem::rename(b.path("k.txt"), b.path("b.txt"));

        passRounds(b, a);
        if (c.heldPassBetween) {
            EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"b.txt", sha256Hex("A")},
                                                                         {"other.txt", sha256Hex("other")},
                                                                         {"x.txt", sha256Hex("X")}}))
                << "the move overtook the delete, and the copy is not filed";
            EXPECT_EQ(placesById(a)[aId], "b.txt");
            const std::map<std::string, std::string> files = vaultFiles(b);
            EXPECT_EQ(files.size(), 4u);
            EXPECT_EQ(files.at("b.txt"), "A");
            std::vector<std::string> copies;
            for (const auto& [path, bytes] : files)
                if (bytes == "K") copies.push_back(path);
            ASSERT_EQ(copies.size(), 1u) << "B keeps its copy beside the document";
            EXPECT_TRUE(readSyncedRecord(b.state.env).files.at(copies.front()).kept);
            continue;
        }
        const std::map<std::string, std::string> expected = {{"other.txt", sha256Hex("other")},
                                                             {"x.txt", sha256Hex("X")}};
        EXPECT_EQ(serverDocs(a), expected) << "a.txt's document stays deleted, the copy is not filed";
        EXPECT_EQ(placesById(a)[id], "x.txt");
        EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{
                                     {"b.txt", "K"}, {"other.txt", "other"}, {"x.txt", "X"}}))
            << "B keeps its copy at the name the user gave it";
        EXPECT_TRUE(readSyncedRecord(b.state.env).files.at("b.txt").kept);
    }
}

// B renames the folder Docs to Papers and files it. A, before pulling,
// moves Docs/d.txt onto Papers/x.txt, where the server now holds x.txt,
// and saves Docs/x.txt by deleting it and writing it anew, a pass running
// while it is away. The file at Papers/x.txt is d.txt's, as the file
// system shows, not x.txt renamed alike: d.txt's document moves there and
// stays, and A's save reaches the server. x.txt's own file was gone when
// that pass looked, after B moved its document: deleted, as it would be
// with no file at its new place.
TEST_F(SyncFileIdentityScenario, AnotherFileMovedOntoADocumentsNewPlaceWhileItIsSavedAnewIsNotThatDocument) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Docs/x.txt", "X");
    a.write("Docs/d.txt", "D");
    firstPasses(a, b);
    const std::string xId = docIdAt(a, "Docs/x.txt");
    const std::string dId = docIdAt(a, "Docs/d.txt");
    std::filesystem::rename(b.path("Docs"), b.path("Papers"));
    pass(b);
    ASSERT_EQ(placesById(b)[xId], "Papers/x.txt");

    a.loadIndex();
    std::filesystem::create_directories(a.path("Papers"));
    std::filesystem::rename(a.path("Docs/d.txt"), a.path("Papers/x.txt"));
    std::filesystem::remove(a.path("Docs/x.txt"));
    a.settle(1000);
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    a.write("Docs/x.txt", "X, saved anew on A");
    for (int round = 0; round < 3; ++round) {
        pass(a);
        pass(b);
    }
    const std::map<std::string, std::string> docs = placesById(a);
    EXPECT_FALSE(docs.contains(xId)) << "x.txt's document is not taken for d.txt's file";
    ASSERT_TRUE(docs.contains(dId)) << "d.txt's document is not removed";
    EXPECT_EQ(docs.at(dId), "Papers/x.txt");
    const std::set<std::string> held = serverContents(a);
    EXPECT_TRUE(held.contains(sha256Hex("X, saved anew on A"))) << "A's save is not lost";
    EXPECT_TRUE(held.contains(sha256Hex("D")));
}

// A files new.txt, in a pass cut off before it noted what it filed or in
// a whole one, then renames new.txt and edits it before any scan, beside a
// new file that holds new.txt's bytes as filed. That other file is not
// new.txt, as the file system shows: new.txt's document is not taken to be
// it, and both files are filed as they stand, the cut-off pass changing
// nothing.
TEST_F(SyncFileIdentityScenario, ACopyBesideAFileRenamedAfterACutOffPassIsNotItsDocument) {
    for (const bool cutOff : {false, true}) {
        SCOPED_TRACE(cutOff ? "the pass cut off" : "a whole pass");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        firstPasses(a, b);
        a.write("new.txt", "N");
        if (cutOff) {
            passCutOffAfterItsUpload(server, a);
            if (HasFatalFailure()) return;
        } else {
            pass(a);
        }
        const std::string id = docIdAt(a, "new.txt");
        ASSERT_FALSE(id.empty());

        std::filesystem::rename(a.path("new.txt"), a.path("renamed.txt"));
        a.write("renamed.txt", "N, edited");
        a.write("copy.txt", "N");
        passRounds(a, b);
        EXPECT_NE(placesById(a)[id], "copy.txt");
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"copy.txt", sha256Hex("N")},
                                                                      {"other.txt", sha256Hex("other")},
                                                                      {"renamed.txt", sha256Hex("N, edited")}}));
    }
}

// B renames p.txt to q.txt; A's pass writes q.txt and keeps its p.txt as
// a copy of the document gone elsewhere. A's user deletes that copy, and
// may edit q.txt, before B renames q.txt back to p.txt. Deleting a copy
// A keeps is no delete of the document: it stays, A gets p.txt back, and
// an edit of A's is not lost. A "Sync Now" pull may come at once, the
// delete not settled yet, and hold the document back a while.
TEST_F(SyncFileIdentityScenario, AKeptCopyDeletedBeforeItsDocumentCameBackIsNoDeleteOfIt) {
    struct Case {
        bool edited = false;
        bool settled = true;
    };
    for (const Case c : {Case{false, true}, Case{true, true}, Case{false, false}}) {
        const bool edited = c.edited;
        SCOPED_TRACE(edited ? "q.txt edited on A" : "q.txt left as it was");
        SCOPED_TRACE(c.settled ? "the pull after the delete settled" : "the pull at once");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "p.txt", "P");
        std::filesystem::rename(b.path("p.txt"), b.path("q.txt"));
        pass(b);
        pass(a);
        ASSERT_EQ(a.read("q.txt"), "P");
        ASSERT_EQ(a.read("p.txt"), "P") << "A keeps its copy";

        std::filesystem::remove(a.path("p.txt"));
        if (edited) a.write("q.txt", "P, edited on A");
        std::filesystem::rename(b.path("q.txt"), b.path("p.txt"));
        pass(b);
        a.settle();
        if (!c.settled) setMtime(a.state.vaultPath, a.clock.nowMs - 1000);
        ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        ASSERT_EQ(std::filesystem::exists(a.path("p.txt")), c.settled) << "the pull holds the document back";
        passRounds(a, b);
        EXPECT_EQ(placesById(a)[id], "p.txt") << "the document is not removed";
        EXPECT_TRUE(serverContents(a).contains(sha256Hex("P")));
        EXPECT_EQ(serverContents(a).contains(sha256Hex("P, edited on A")), edited) << "A's edit is not lost";
        const std::map<std::string, std::string> held = vaultFiles(a);
        EXPECT_EQ(held.contains("p.txt") ? held.at("p.txt") : "", "P") << "A holds the document again";
    }
}

// B keeps x.txt, a copy of a document A deleted, and B's user renames it to
// kept.txt before a scan. A files a new x.txt. B's pull writes it, or holds
// it back while B's folder is in the middle of a save: either way kept.txt
// is still the copy B keeps, never filed, and the deleted bytes stay off
// the server.
TEST_F(SyncFileIdentityScenario, AKeptCopyRenamedBeforeANewDocumentTookItsPlaceStaysKept) {
    for (const bool settled : {true, false}) {
        SCOPED_TRACE(settled ? "the pull after the rename settled" : "the pull at once");
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "x.txt", "X");
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "x.txt"));

        std::filesystem::rename(b.path("x.txt"), b.path("kept.txt"));
        a.write("x.txt", "a new X");
        pass(a);
        b.settle();
        if (!settled) setMtime(b.state.vaultPath, b.clock.nowMs - 1000);
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        ASSERT_EQ(std::filesystem::exists(b.path("x.txt")), settled) << "the pull holds the document back";
        const std::map<std::string, std::string> expected = {{"other.txt", sha256Hex("other")},
                                                             {"x.txt", sha256Hex("a new X")}};
        for (int round = 0; round < 2; ++round) {
            pass(b);
            pass(a);
            EXPECT_EQ(serverDocs(a), expected) << "round " << round;
        }
        EXPECT_EQ(b.read("kept.txt"), "X") << "B keeps its copy";
        EXPECT_EQ(b.read("x.txt"), "a new X");
    }
}

// A's user saves a.txt anew: an editor writes the new version beside it and
// renames it over, or the file is deleted and written again, so a.txt is a
// new file of the file system. A's pass files the edit and is cut off
// before synced.json notes it; then the user renames a.txt to b.txt before
// the next scan. b.txt is the file A filed as a.txt's edit: the document
// moves there, it is not removed with b.txt filed as a new one.
TEST_F(SyncFileIdentityScenario, AFileSavedAnewThenRenamedAfterACutOffPassFiledItsEditKeepsItsDocument) {
    for (const bool renamedOver : {true, false}) {
        SCOPED_TRACE(renamedOver ? "written beside and renamed over" : "deleted and written anew");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "a.txt", "A");
        ASSERT_FALSE(id.empty());

        if (renamedOver) {
            a.write("a.txt.part", "A, saved anew");
            std::filesystem::rename(a.path("a.txt.part"), a.path("a.txt"));
        } else {
            // The old file held open elsewhere keeps its inode from the new one.
            std::filesystem::create_hard_link(a.path("a.txt"), a.path("../a.txt.old"));
            std::filesystem::remove(a.path("a.txt"));
            a.write("a.txt", "A, saved anew");
            std::filesystem::remove(a.path("../a.txt.old"));
        }
        passCutOffAfterItsUpload(server, a);
        if (HasFatalFailure()) return;
        ASSERT_EQ(serverDocs(a).at("a.txt"), sha256Hex("A, saved anew")) << "the cut-off pass filed the edit";

        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        for (int round = 0; round < 3; ++round) {
            pass(a);
            pass(b);
        }
        EXPECT_EQ(placesById(a)[id], "b.txt") << "the document follows its file";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"b.txt", sha256Hex("A, saved anew")},
                                                                      {"other.txt", sha256Hex("other")}}));
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"b.txt", "A, saved anew"},
                                                                      {"other.txt", "other"}}));
        EXPECT_EQ(b.read("b.txt"), "A, saved anew");
    }
}

// B renames a.txt to b.txt. A's user edits a.txt in place and renames it to
// c.txt, and A pulls before any scan. The file system shows c.txt to be A's
// file of the document, but it no longer holds the bytes A synced: no scan
// can take it for the document moved, so the pull may not follow the
// document to it. Followed, the document would count as deleted at b.txt on
// A's next pass. The pull writes b.txt; A's edit is filed from c.txt.
TEST_F(SyncFileIdentityScenario, AFileEditedAndRenamedHereWhileMovedElsewhereDoesNotRemoveItsDocument) {
    for (const bool onAnothersPlace : {false, true}) {
        SCOPED_TRACE(onAnothersPlace ? "renamed onto the place of a document not pulled yet" : "renamed to c.txt");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "A");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "a.txt");
        std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
        if (onAnothersPlace) b.write("c.txt", "C");
        pass(b);

        a.write("a.txt", "A, edited on A");
        std::filesystem::rename(a.path("a.txt"), a.path("c.txt"));
        a.settle();
        ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        passRounds(a, b);
        EXPECT_EQ(placesById(a)[id], "b.txt") << "the document is not removed";
        EXPECT_TRUE(serverContents(a).contains(sha256Hex("A, edited on A"))) << "A's edit is not lost";
        expectHoldsTheServersDocuments(a);
        expectHoldsTheServersDocuments(b);
    }
}

// B's user renames p.txt and edits it in place before any scan: the file
// system shows the file to be the document's own, so the document follows
// it with its id, and the edit is filed there; neither a new document of the
// edited bytes nor the removal of the old one. Also when the renamed file
// first lands on another document's place, is set aside by a pull for that
// document's newer version, and is edited under the name the pull gave it.
TEST_F(SyncFileIdentityScenario, AFileRenamedAndEditedBeforeAScanKeepsItsDocument) {
    for (const bool setAsideByAPull : {false, true}) {
        SCOPED_TRACE(setAsideByAPull ? "renamed onto a place edited elsewhere, edited where the pull set it aside"
                                     : "renamed to q.txt, then edited");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("p.txt", "P");
        a.write("o.txt", "O");
        firstPasses(a, b);
        const std::string id = docIdAt(b, "p.txt");
        ASSERT_FALSE(id.empty());

        std::string renamedTo = "q.txt";
        if (!setAsideByAPull) {
            std::filesystem::rename(b.path("p.txt"), b.path("q.txt"));
        } else {
            a.write("o.txt", "O, edited on A");
            pass(a);
            // B renames p.txt onto o.txt, a place whose document A has just
            // edited; its filing is refused, and the pull sets the file aside.
            std::filesystem::rename(b.path("p.txt"), b.path("o.txt"));
            pass(b);
            for (const auto& [path, bytes] : vaultFiles(b))
                if (bytes == "P") renamedTo = path;
            ASSERT_NE(renamedTo, "q.txt") << "the pull set B's file aside under a name of its own";
            ASSERT_NE(renamedTo, "o.txt");
        }
        b.write(renamedTo, "P, edited on B");
        passRounds(b, a);
        EXPECT_EQ(placesById(b)[id], renamedTo) << "the document follows its file";
        EXPECT_EQ(serverDocs(b)[renamedTo], sha256Hex("P, edited on B")) << "the edit is filed as the document's";
        EXPECT_EQ(a.read(renamedTo), "P, edited on B");
        expectHoldsTheServersDocuments(b);
    }
}

// B's user swaps the names of two synced files and edits one or both in
// place before any scan: each document follows its own file to the other's
// name, with its id, and every edit is filed. Also when one of them is a file
// a program rewrites every few seconds in a folder that stays busy: the two
// moves free each other's places, so neither is taken without the other, and
// both go once the hold on the busy folder is over.
TEST_F(SyncFileIdentityScenario, TwoFilesWhoseNamesAreSwappedAndEditedBeforeAScanKeepTheirDocuments) {
    struct Case {
        const char* name;
        bool editP;
        bool editO;
        bool busy;  // a program rewrites Old/p.txt, its folder always changing
    };
    const Case cases[] = {
        {"p edited", true, false, false},
        {"both edited", true, true, false},
        {"the busy file rewritten where the other now stands", false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Old/p.txt", "P");
        a.write("o.txt", "O");
        firstPasses(a, b);
        const std::string pId = docIdAt(b, "Old/p.txt");
        const std::string oId = docIdAt(b, "o.txt");
        ASSERT_FALSE(pId.empty());
        ASSERT_FALSE(oId.empty());

        std::filesystem::rename(b.path("Old/p.txt"), b.path("swap.tmp"));
        std::filesystem::rename(b.path("o.txt"), b.path("Old/p.txt"));
        std::filesystem::rename(b.path("swap.tmp"), b.path("o.txt"));
        std::string pBytes = "P";
        std::string oBytes = "O";
        if (c.editP) b.write("o.txt", pBytes = "P, edited on B");
        if (c.editO) b.write("Old/p.txt", oBytes = "O, edited on B");
        if (c.busy) {
            std::int64_t now = b.clock.nowMs;
            for (int second = 0; second * 1000 <= 2 * kHoldLimitMs; second += 5) {
                now += 5000;
                oBytes = "autosave " + std::to_string(second);
                b.write("Old/p.txt", oBytes);
                setMtime(b.path("Old/p.txt"), now - 1000);
                setMtime(b.path("Old"), now - 1000);
                b.clock.nowMs = now;
                ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
                b.loadIndex();
            }
        }
        passRounds(b, a);
        const std::map<std::string, std::string> places = placesById(b);
        EXPECT_EQ(places.size(), 2u) << "no document added or removed";
        EXPECT_EQ(places.contains(pId) ? places.at(pId) : "", "o.txt") << "p's document follows its file";
        EXPECT_EQ(places.contains(oId) ? places.at(oId) : "", "Old/p.txt") << "o's document follows its file";
        EXPECT_EQ(serverDocs(b)["o.txt"], sha256Hex(pBytes));
        EXPECT_EQ(serverDocs(b)["Old/p.txt"], sha256Hex(oBytes));
        EXPECT_EQ(log.lines.find("apply failed"), std::string::npos) << "no move refused:\n" << log.lines;
        expectHoldsTheServersDocuments(b);
        // A holds both documents; what else it holds is only the last copy
        // of a version replaced by B's edits, which its pull keeps.
        const std::map<std::string, std::string> docs = serverDocs(a);
        for (const auto& [path, bytes] : vaultFiles(a)) {
            if (docs.contains(path)) EXPECT_EQ(sha256Hex(bytes), docs.at(path)) << path;
            else EXPECT_TRUE(bytes == "P" || bytes == "O") << path << " holds " << bytes;
        }
        EXPECT_EQ(a.read("o.txt"), pBytes);
        EXPECT_EQ(a.read("Old/p.txt"), oBytes);
    }
}

// A scans a new n.txt and holds the plan. Before it is applied the user
// saves n.txt anew (a new file in its place), and after the apply renames it
// to m.txt. The record holds the file the apply read, not the one the scan
// saw, so the rename moves the document rather than filing m.txt as a new
// one and removing n.txt.
TEST_F(SyncFileIdentityScenario, AHeldNewFileSavedAnewBeforeTheApplyKeepsItsDocumentWhenRenamed) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("other.txt", "other");
    firstPasses(a, b);
    a.write("n.txt", "N");
    a.settle();
    Result<SyncPlan> plan = scanForChanges(a);
    ASSERT_TRUE(plan);
    std::filesystem::remove(a.path("n.txt"));
    a.write("n.txt", "N, saved anew");
    applyNow(a, std::move(*plan));
    const std::string id = docIdAt(a, "n.txt");
    ASSERT_FALSE(id.empty());

    std::filesystem::rename(a.path("n.txt"), a.path("m.txt"));
    pass(a);
    pass(b);
    EXPECT_EQ(placesById(a)[id], "m.txt") << "the document follows its file";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"m.txt", sha256Hex("N, saved anew")},
                                                                  {"other.txt", sha256Hex("other")}}));
    EXPECT_EQ(b.read("m.txt"), "N, saved anew");
}

// B's user edits Docs/Old/n1.txt and renames the folder Docs/Old to Archive.
// The file is the document's own, renamed: a pass, Docs being busy, files
// the edit at the document's place and holds the move, and no new document
// of the renamed file is filed beside the held move. Once Docs is quiet the
// move goes, and an edit A makes there reaches B's file.
TEST_F(SyncFileIdentityScenario, AFileEditedAndRenamedOutOfABusyFolderKeepsItsDocument) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Docs/Old/n1.txt", "N1");
    a.write("Docs/keep.txt", "keep");
    firstPasses(a, b);
    const std::string id = docIdAt(b, "Docs/Old/n1.txt");
    ASSERT_FALSE(id.empty());

    b.write("Docs/Old/n1.txt", "N1, edited on B");
    std::filesystem::rename(b.path("Docs/Old"), b.path("Archive"));
    b.settle(5000);
    setMtime(b.path("Docs"), b.clock.nowMs - 1000);
    ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    EXPECT_EQ(serverDocs(b), (std::map<std::string, std::string>{{"Docs/Old/n1.txt", sha256Hex("N1, edited on B")},
                                                                 {"Docs/keep.txt", sha256Hex("keep")}}))
        << "the edit is filed, the move held while Docs is busy, and no new document filed";
    EXPECT_EQ(docIdAt(b, "Docs/Old/n1.txt"), id);

    pass(b);
    EXPECT_EQ(docIdAt(b, "Archive/n1.txt"), id) << "the document follows its file";
    pass(a);
    a.write("Archive/n1.txt", "N1, edited on A");
    passRounds(a, b);
    EXPECT_EQ(docIdAt(b, "Archive/n1.txt"), id);
    EXPECT_EQ(serverDocs(b), (std::map<std::string, std::string>{{"Archive/n1.txt", sha256Hex("N1, edited on A")},
                                                                 {"Docs/keep.txt", sha256Hex("keep")}}));
    EXPECT_EQ(b.read("Archive/n1.txt"), "N1, edited on A");
    expectHoldsTheServersDocuments(b);
}

// A copies x.txt to y.txt, edits the copy, scans and holds the plan (y.txt
// new). Before the apply the user renames x.txt onto y.txt, replacing the
// copy. The file the apply finds at y.txt is x.txt's document moved, not
// the new file the scan saw: the document follows it, keeping its id, and
// the discarded copy never reaches the server.
TEST_F(SyncFileIdentityScenario, ADocumentRenamedOntoAHeldNewFileBeforeTheApplyIsThatDocumentMoved) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    const std::string id = firstPassesHolding(a, b, "x.txt", "X");
    ASSERT_FALSE(id.empty());

    std::filesystem::copy_file(a.path("x.txt"), a.path("y.txt"));
    a.write("y.txt", "X, the copy edited");
    a.settle();
    Result<SyncPlan> plan = scanForChanges(a);
    ASSERT_TRUE(plan);
    std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
    applyNow(a, std::move(*plan));
    passRounds(a, b);
    EXPECT_EQ(placesById(a)[id], "y.txt") << "the document follows its file";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                  {"y.txt", sha256Hex("X")}}));
    EXPECT_FALSE(serverContents(a).contains(sha256Hex("X, the copy edited")));
    expectHoldsTheServersDocuments(a);
    EXPECT_EQ(b.read("y.txt"), "X");
}

// A and B hold x.txt. B renames it to y.txt and files the move; A, before
// pulling, copies x.txt to y.txt, and B then edits y.txt. A's copy holds
// the document's bytes and stands at its new place, but the file system
// shows the document's own file on A still at x.txt: the copy is A's new
// work, filed as its own document, which B's edit does not overwrite,
// whether A's auto-sync pass or a "Sync Now" meets the move.
TEST_F(SyncFileIdentityScenario, ACopyMadeAtTheNameItsDocumentMovedToElsewhereIsNewWork) {
    for (const bool syncNow : {false, true}) {
        SCOPED_TRACE(syncNow ? "a Sync Now meets the move" : "an auto-sync pass meets the move");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        ASSERT_FALSE(id.empty());
        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        pass(b);
        ASSERT_EQ(placesById(b)[id], "y.txt");

        std::filesystem::copy_file(a.path("x.txt"), a.path("y.txt"));
        a.settle();
        ASSERT_EQ(syncNow ? a.runSync() : a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        b.write("y.txt", "X, edited on B");
        passRounds(b, a);
        EXPECT_TRUE(serverContents(a).contains(sha256Hex("X"))) << "A's copy reaches the server";
        EXPECT_EQ(placesById(a)[id], "y.txt") << "the document stays where B moved it";
        EXPECT_EQ(serverDocs(a)["y.txt"], sha256Hex("X, edited on B"));
        EXPECT_EQ(a.read("y.txt"), "X, edited on B");
    }
}

// B deletes x.txt, scans and holds the plan (x.txt removed). A edits x.txt;
// B's pull, by "Sync Now" or by a pass whose own removal the edit refused,
// writes A's edit back at x.txt. The held removal, applied then, was made
// for the file the user deleted, not for the one now standing there: it is
// refused, and the document keeps its id and A's edit.
TEST_F(SyncFileIdentityScenario, AHeldRemovalAppliedAfterAPullWroteTheFileBackLeavesItsDocument) {
    for (const bool byPass : {false, true}) {
        SCOPED_TRACE(byPass ? "written back by a pass" : "written back by Sync Now");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        ASSERT_FALSE(id.empty());

        std::filesystem::remove(b.path("x.txt"));
        b.settle();
        Result<SyncPlan> plan = scanForChanges(b);
        ASSERT_TRUE(plan);
        a.write("x.txt", "X, edited on A");
        pass(a);
        if (byPass) {
            pass(b);
        } else {
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        }
        ASSERT_EQ(b.read("x.txt"), "X, edited on A");
        applyNow(b, std::move(*plan));
        passRounds(b, a);
        EXPECT_EQ(docIdAt(a, "x.txt"), id) << "the document keeps its id";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                      {"x.txt", sha256Hex("X, edited on A")}}));
        expectHoldsTheServersDocuments(b);
        EXPECT_EQ(a.read("x.txt"), "X, edited on A");
    }
}

// A's scan holds a plan that files n.txt as new. Before the apply, an
// auto-sync pass files n.txt; or B files its own n.txt first, and A's pass,
// refused, sets A's file aside and pulls B's there. B deletes n.txt and
// files the removal. The held row, applied then, reads the very file A's
// record holds as that document, its bytes as filed: no new work, and B's
// delete stands. Without birth times no node says so, and the record's
// place and bytes do. A's own file set aside is A's work all the same.
TEST_F(SyncFileIdentityScenario, AHeldNewFileFiledByAPassBeforeTheApplyStaysDeletedElsewhere) {
    for (const bool filedByB : {false, true})
        for (const bool birthTimesHidden : {false, true}) {
            SCOPED_TRACE(std::string(filedByB ? "B files n.txt first" : "A's pass files n.txt") +
                         (birthTimesHidden ? ", birth times hidden" : ", birth times kept"));
            BirthTimesHidden hidden(birthTimesHidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("other.txt", "other");
            firstPasses(a, b);
            a.write("n.txt", filedByB ? "A's N" : "N");
            a.settle();
            Result<SyncPlan> plan = scanForChanges(a);
            ASSERT_TRUE(plan);
            if (filedByB) {
                b.write("n.txt", "N");
                pass(b);
            }
            pass(a);
            ASSERT_FALSE(docIdAt(a, "n.txt").empty()) << "n.txt is filed";
            ASSERT_EQ(a.read("n.txt"), "N");
            pass(b);
            ASSERT_EQ(b.read("n.txt"), "N");
            std::filesystem::remove(b.path("n.txt"));
            b.settle();
            pass(b);
            ASSERT_TRUE(docIdAt(b, "n.txt").empty()) << "B's delete is filed";

            applyNow(a, std::move(*plan));
            passRounds(a, b);
            const std::map<std::string, std::string> docs = serverDocs(a);
            EXPECT_FALSE(docs.contains("n.txt")) << "B's delete stands";
            std::multiset<std::string> contents;
            for (const auto& [path, hash] : docs) contents.insert(hash);
            EXPECT_EQ(contents.count(sha256Hex("N")), 0u) << "N comes back under no name";
            EXPECT_EQ(contents.count(sha256Hex("A's N")), filedByB ? 1u : 0u) << "A's own file is filed";
            expectHoldsTheServersDocuments(b);
            EXPECT_EQ(a.read("n.txt"), "N") << "A keeps its copy, as of any document removed elsewhere";
        }
}

// A's user renames p.txt to q.txt and edits it; A's scan holds the plan (the
// edit and the move). B files a new q.txt meanwhile. A pass on A files the
// edit, its move is refused, and the pull writes B's q.txt there, setting
// A's file aside. The held plan, applied then, reads q.txt: B's document's
// own file, no edit of p.txt's document. Filed, B's bytes would overwrite
// that document and A's record would hold one file as two documents.
TEST_F(SyncFileIdentityScenario, AHeldEditOfAFileRenamedOntoANameFiledElsewhereIsNotReadFromThatDocument) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "p.txt", "P");
    ASSERT_FALSE(id.empty());

    std::filesystem::rename(a.path("p.txt"), a.path("q.txt"));
    a.write("q.txt", "P, edited on A");
    a.settle();
    Result<SyncPlan> plan = scanForChanges(a);
    ASSERT_TRUE(plan);
    b.write("q.txt", "Q");
    pass(b);
    const std::string bId = docIdAt(b, "q.txt");
    ASSERT_FALSE(bId.empty());
    pass(a);
    ASSERT_EQ(a.read("q.txt"), "Q") << "the pull writes B's document at q.txt";
    ASSERT_EQ(serverDocs(a)["p.txt"], sha256Hex("P, edited on A")) << "the pass files A's edit";

    applyNow(a, std::move(*plan));
    passRounds(a, b);
    const std::map<std::string, std::string> places = placesById(a);
    ASSERT_TRUE(places.contains(bId));
    EXPECT_EQ(places.at(bId), "q.txt");
    EXPECT_EQ(serverDocs(a)["q.txt"], sha256Hex("Q")) << "B's document keeps its bytes";
    ASSERT_TRUE(places.contains(id)) << "p.txt's document stays";
    EXPECT_EQ(serverDocs(a)[places.at(id)], sha256Hex("P, edited on A")) << "A's edit is not overwritten";
    expectHoldsTheServersDocuments(a);
    EXPECT_EQ(b.read("q.txt"), "Q");
    EXPECT_EQ(b.read(places.at(id)), "P, edited on A");
}

// B swaps x.txt and y.txt, then deletes y.txt: document X, which B's swap
// moved there. A, which has loaded the index of the swap but pulled neither
// (a pass whose apply the swap refused), meanwhile puts x.txt back as a new
// file: saved over by a replace with the same bytes, or with new ones.
// A's pull writes Y at x.txt, where A's own file of Y still stands at y.txt;
// the file it sets aside from x.txt is A's copy of X as it synced it, new
// node or not: kept, not filed, and B's delete stands. Bytes A changed are
// A's work and reach the server.
TEST_F(SyncFileIdentityScenario, ACopyOfADocumentSavedAnewAtItsPlaceWhileDeletedElsewhereStaysDeleted) {
    struct Case {
        const char* name;
        bool savedAnew;
        const char* bytes;
    };
    for (const Case& c : {Case{"left as synced", false, "X"}, Case{"saved anew with its bytes", true, "X"},
                          Case{"saved anew with new bytes", true, "X, saved anew on A"}}) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("x.txt", "X");
        firstPassesHolding(a, b, "y.txt", "Y");
        const std::string xId = docIdAt(a, "x.txt");
        const std::string yId = docIdAt(a, "y.txt");
        ASSERT_FALSE(xId.empty());
        ASSERT_FALSE(yId.empty());

        std::filesystem::rename(b.path("x.txt"), b.path("t.txt"));
        std::filesystem::rename(b.path("y.txt"), b.path("x.txt"));
        std::filesystem::rename(b.path("t.txt"), b.path("y.txt"));
        pass(b);
        ASSERT_EQ(placesById(b)[xId], "y.txt");
        ASSERT_EQ(placesById(b)[yId], "x.txt");
        a.loadIndex();
        if (c.savedAnew) {
            std::filesystem::remove(a.path("x.txt"));
            a.write("x.txt", c.bytes);
        }
        std::filesystem::remove(b.path("y.txt"));
        b.settle();
        pass(b);
        ASSERT_FALSE(placesById(b).contains(xId)) << "B's delete is filed";

        passRounds(a, b);
        std::map<std::string, std::string> expected = {{"other.txt", sha256Hex("other")},
                                                       {"x.txt", sha256Hex("Y")}};
        if (std::string_view(c.bytes) != "X") {
            EXPECT_TRUE(serverContents(a).contains(sha256Hex(c.bytes))) << "A's new bytes reach the server";
        } else {
            EXPECT_EQ(serverDocs(a), expected) << "X stays deleted";
            std::set<std::string> copies;
            for (const auto& [path, bytes] : vaultFiles(a))
                if (bytes == "X") copies.insert(path);
            EXPECT_EQ(copies.size(), 1u) << "A keeps its copy of X, unfiled";
        }
        EXPECT_EQ(placesById(a)[yId], "x.txt");
        EXPECT_EQ(a.read("x.txt"), "Y");
    }
}

// A and B hold x.txt ("X"); A renames it to y.txt, and B's pull writes
// y.txt and keeps its x.txt as a copy. Returns the document's id, empty
// where the start failed.
std::string movedOnAKeepingACopyOnB(VaultDevice& a, VaultDevice& b) {
    a.write("x.txt", "X");
    firstPasses(a, b);
    const std::string id = docIdAt(a, "x.txt");
    std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
    pass(a);
    pass(b);
    EXPECT_EQ(b.read("y.txt"), "X") << "B's pull writes the document at its new place";
    const SyncedRecord record = readSyncedRecord(b.state.env);
    auto copy = record.files.find("x.txt");
    const bool kept = copy != record.files.end() && copy->second.kept;
    EXPECT_TRUE(kept) << "B keeps its file at the old name";
    return kept ? id : std::string();
}

// A renames x.txt to y.txt; B's pull writes y.txt and keeps x.txt, which
// B's user then renames to z.txt or deletes, and may put another file at
// x.txt. A renames y.txt back to x.txt, and B's application shows that
// before B pulls it. B's file of the document is y.txt, as its record
// says: the copy kept at x.txt is only a copy, so the document neither
// moves to it nor goes with its delete, and a new file at x.txt is new
// work, not an edit of the document.
TEST_F(SyncFileIdentityScenario, AKeptCopyAtThePlaceItsDocumentMovedBackToIsNotThatDocument) {
    struct Case {
        const char* name;
        const char* renamedTo;  // or deleted
        const char* newBytes;   // of a file then put at x.txt, if any
    };
    for (const Case c : {Case{"the copy renamed", "z.txt", nullptr}, Case{"the copy deleted", nullptr, nullptr},
                         Case{"the copy renamed, a new file at its name", "z.txt", "N"}}) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = movedOnAKeepingACopyOnB(a, b);
        ASSERT_FALSE(id.empty());
        if (c.renamedTo != nullptr) {
            std::filesystem::rename(b.path("x.txt"), b.path(c.renamedTo));
        } else {
            std::filesystem::remove(b.path("x.txt"));
        }
        if (c.newBytes != nullptr) b.write("x.txt", c.newBytes);
        std::filesystem::rename(a.path("y.txt"), a.path("x.txt"));
        pass(a);

        b.loadIndex();
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "x.txt") << "the document stays where A put it";
        std::multiset<std::string> contents;
        for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
        std::multiset<std::string> expected = {sha256Hex("X")};
        if (c.newBytes != nullptr) expected.insert(sha256Hex(c.newBytes));
        EXPECT_EQ(contents, expected) << "the copy is not filed; a new file is";
        EXPECT_EQ(a.read("x.txt"), "X");
        EXPECT_EQ(b.read("x.txt"), "X");
        if (c.renamedTo != nullptr) {
            EXPECT_EQ(b.read(c.renamedTo), "X") << "B keeps its copy where its user put it";
        }
    }
}

// As above, but B's application shows the document back at x.txt while
// B's copy still stands there: to B's user that file is the document from
// then on, and y.txt, which B's record held as the document, a copy. B's
// user renames y.txt to w.txt, and A may delete x.txt meanwhile: w.txt is
// kept unfiled either way, and A's delete stands.
TEST_F(SyncFileIdentityScenario, ADocumentShownBackAtAKeptCopyIsThatCopyFromThen) {
    for (const bool deletedOnA : {false, true}) {
        SCOPED_TRACE(deletedOnA ? "A deletes x.txt" : "A keeps x.txt");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = movedOnAKeepingACopyOnB(a, b);
        ASSERT_FALSE(id.empty());
        std::filesystem::rename(a.path("y.txt"), a.path("x.txt"));
        pass(a);

        b.loadIndex();
        std::filesystem::rename(b.path("y.txt"), b.path("w.txt"));
        if (deletedOnA) {
            std::filesystem::remove(a.path("x.txt"));
            pass(a);
        }
        passRounds(b, a);
        if (deletedOnA) {
            EXPECT_TRUE(serverDocs(a).empty()) << "A's delete stands";
        } else {
            EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"x.txt", sha256Hex("X")}}));
            EXPECT_EQ(placesById(a)[id], "x.txt") << "the document stays where B's user saw it";
        }
        EXPECT_EQ(b.read("w.txt"), "X") << "B keeps the renamed copy";
    }
}

// A and B hold a.txt and b.txt, both "X". B's user deletes a.txt, and later
// gives b.txt a second name, c.txt, while A edits b.txt and files a c.txt
// of its own. B's pass, its folder just changed, holds its work and pulls:
// c.txt is set aside as a conflict copy, and b.txt written anew, which
// leaves the copy the only name of its file. The copy is still the new
// document the user made, never a.txt moved there by copy and delete:
// taken for a.txt, A's later edit of a.txt would be written over it, and
// the bytes B's user put under a new name lost.
TEST_F(SyncFileIdentityScenario, AConflictCopyOfASecondNameIsNoMoveOfADeletedDocumentOfItsBytes) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "with birth times");
        const BirthTimesHidden births(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("a.txt", "X");
        a.write("b.txt", "X");
        firstPasses(a, b);
        const std::string deleted = docIdAt(a, "a.txt");
        holdInode(b, "a.txt");
        std::filesystem::remove(b.path("a.txt"));

        a.write("b.txt", "X2");
        a.write("c.txt", "C");
        pass(a);

        std::filesystem::create_hard_link(b.path("b.txt"), b.path("c.txt"));
        b.settle();
        setMtime(b.state.vaultPath, b.clock.nowMs - 500);
        ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        ASSERT_EQ(b.read("c.txt"), "C");
        ASSERT_EQ(b.read("b.txt"), "X2");
        a.write("a.txt", "X edited on A");
        pass(a);

        passRounds(b, a);
        passRounds(a, b);
        EXPECT_TRUE(serverContents(a).contains(sha256Hex("X"))) << "the second name's bytes are filed";
        for (const auto& [path, content] : serverDocs(a)) {
            if (content == sha256Hex("X")) {
                EXPECT_NE(docIdAt(a, path), deleted) << path;
            }
        }
    }
}

// A and B hold Docs/n1.txt. B's user deletes it and files a new Docs/n1.txt;
// A's user, not having pulled that, edits Docs/n1.txt and copies it to
// Docs/n7.txt. A's pass files the copy as a new document and sets the edit
// aside as a conflict copy to write B's file. Before another scan has seen
// Docs/n7.txt, A's user deletes it: the new document is deleted, and the
// conflict copy, though of its bytes, is the edit the pull set aside, never
// Docs/n7.txt moved there by copy and delete.
TEST_F(SyncFileIdentityScenario, AConflictCopyIsNoMoveOfAJustFiledDocumentOfItsBytes) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "with birth times");
        const BirthTimesHidden births(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Docs/n1.txt", "X");
        firstPasses(a, b);
        holdInode(b, "Docs/n1.txt");
        std::filesystem::remove(b.path("Docs/n1.txt"));
        pass(b);
        b.write("Docs/n1.txt", "B's new file");
        pass(b);

        a.write("Docs/n1.txt", "edited on A");
        a.write("Docs/n7.txt", "edited on A");
        pass(a);
        const std::string copied = docIdAt(a, "Docs/n7.txt");
        ASSERT_FALSE(copied.empty());
        ASSERT_EQ(a.read("Docs/n1.txt"), "B's new file");
        std::string conflictCopy;
        for (const auto& [path, content] : vaultFiles(a))
            if (path.starts_with("Docs/n1 (conflict ")) conflictCopy = path;
        ASSERT_FALSE(conflictCopy.empty());

        holdInode(a, "Docs/n7.txt");
        std::filesystem::remove(a.path("Docs/n7.txt"));
        pass(a);
        EXPECT_FALSE(placesById(a).contains(copied)) << "at " << placesById(a)[copied];
        EXPECT_FALSE(docIdAt(a, conflictCopy).empty()) << "the edit set aside is filed as a document of its own";
    }
}

// B holds a.txt and b.txt, two documents of the same bytes. Before a scan
// its user renames a.txt to n.txt (editing it, or not) and moves b.txt onto
// a.txt by copy and delete. The file at a.txt holds a.txt's document's
// bytes, but with birth times the file system shows a.txt's very file at
// n.txt: each document follows its own file, and b.txt's document is not
// deleted to leave its copy to a.txt's. Without birth times no node tells
// the two apart; nothing is lost either way.
TEST_F(SyncFileIdentityScenario, ADocumentMovedByCopyOntoThePlaceOfOneRenamedAwayIsThatDocument) {
    for (const bool hidden : {false, true})
        for (const bool edited : {false, true}) {
            SCOPED_TRACE(std::string(hidden ? "birth times hidden" : "with birth times") +
                         (edited ? ", edited" : ", unedited"));
            const BirthTimesHidden births(hidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("a.txt", "X");
            a.write("b.txt", "X");
            firstPasses(a, b);
            const std::string renamed = docIdAt(a, "a.txt");
            const std::string copied = docIdAt(a, "b.txt");
            ASSERT_FALSE(renamed.empty());
            ASSERT_FALSE(copied.empty());

            if (edited) b.write("a.txt", "X, edited on B");
            std::filesystem::rename(b.path("a.txt"), b.path("n.txt"));
            std::filesystem::copy_file(b.path("b.txt"), b.path("a.txt"));
            holdInode(b, "b.txt");
            std::filesystem::remove(b.path("b.txt"));
            pass(b);

            const std::map<std::string, std::string> places = placesById(b);
            EXPECT_EQ(places.size(), 2u);
            const std::set<std::string> held = serverContents(b);
            EXPECT_TRUE(held.contains(sha256Hex("X")));
            if (edited) {
                EXPECT_TRUE(held.contains(sha256Hex("X, edited on B")));
            }
            if (!hidden) {
                EXPECT_EQ(docIdAt(b, "a.txt"), copied) << "b.txt's document moved there by copy and delete";
                EXPECT_EQ(docIdAt(b, "n.txt"), renamed) << "a.txt's very file stands there";
            }
            passRounds(a, b);
            EXPECT_EQ(a.read("a.txt"), "X");
            EXPECT_EQ(a.read("n.txt"), edited ? "X, edited on B" : "X");
        }
}

// A and B hold Docs/n1.txt, which A's pull wrote. B's user edits it first;
// A's user, not having pulled that, edits it too: A's pass sets the edit
// aside as a conflict copy, a second name of the synced file until the pull
// writes B's version anew, and the next pass files the copy as a document of
// its own. A's user then renames the copy: that is the copy's document
// renamed, not deleted and a new one of its bytes filed. So it is where the
// pass that filed the copy was cut off once its upload reached the server,
// and the document was known for the copy's only from the index loaded
// after: without birth times the filing kept no node to tell the copy by.
TEST_F(SyncFileIdentityScenario, AFiledConflictCopyRenamedKeepsItsDocument) {
    for (const bool hidden : {false, true})
        for (const bool cutOff : {false, true}) {
            SCOPED_TRACE(std::string(hidden ? "birth times hidden" : "with birth times") +
                         (cutOff ? ", the copy's filing cut off" : ""));
            const BirthTimesHidden births(hidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            b.write("Docs/n1.txt", "X");
            firstPasses(b, a);
            b.write("Docs/n1.txt", "edited on B");
            pass(b);

            a.write("Docs/n1.txt", "edited on A");
            pass(a);
            ASSERT_EQ(a.read("Docs/n1.txt"), "edited on B");
            std::string conflictCopy;
            for (const auto& [path, content] : vaultFiles(a))
                if (path.starts_with("Docs/n1 (conflict ")) conflictCopy = path;
            ASSERT_FALSE(conflictCopy.empty());
            if (cutOff)
                passCutOffAfterItsUpload(server, a);
            else
                pass(a);
            if (HasFatalFailure()) return;
            const std::string copyId = docIdAt(a, conflictCopy);
            ASSERT_FALSE(copyId.empty()) << "the edit set aside is filed as a document of its own";

            std::filesystem::rename(a.path(conflictCopy), a.path("Docs/n4.txt"));
            pass(a);
            EXPECT_EQ(docIdAt(a, "Docs/n4.txt"), copyId);
        }
}

// A and B hold n7.txt, which A's pull wrote. B's user edits it; A's user,
// not having pulled that, gives n7.txt a second name, Docs/Old/n4.txt. A's
// pass files the second name as a new document and then pulls B's edit,
// writing n7.txt anew: the new document's file is left the only name of the
// old inode. A's user then renames it: that is the new document renamed, not
// deleted and a new one of its bytes filed.
TEST_F(SyncFileIdentityScenario, ASecondNameFiledInThePassThatWroteItsFirstAnewKeepsItsDocumentWhenRenamed) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "with birth times");
        const BirthTimesHidden births(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        b.write("n7.txt", "X");
        firstPasses(b, a);
        b.write("n7.txt", "edited on B");
        pass(b);

        std::filesystem::create_directories(a.path("Docs/Old"));
        std::filesystem::create_hard_link(a.path("n7.txt"), a.path("Docs/Old/n4.txt"));
        pass(a);
        ASSERT_EQ(a.read("n7.txt"), "edited on B");
        const std::string linkId = docIdAt(a, "Docs/Old/n4.txt");
        ASSERT_FALSE(linkId.empty()) << "the second name is filed as a document of its own";

        std::filesystem::rename(a.path("Docs/Old/n4.txt"), a.path("n1.txt"));
        pass(a);
        EXPECT_EQ(docIdAt(a, "n1.txt"), linkId);
        EXPECT_EQ(docIdAt(a, "n7.txt"), docIdAt(b, "n7.txt"));
    }
}

}  // namespace
}  // namespace ridaz::test
