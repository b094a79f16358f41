// Runs of the three-device random run cut down to the few steps that made
// them fail: each scenario is one way the engine lost track of which
// document a file is.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncTracedScenario = DevServerTest;


// One auto-sync pass on `device` a second after `newest` was written, so
// within that file's settle time, then the index the pass left loaded.
void passWithinTheSettleOf(VaultDevice& device, const std::string& newest) {
    struct stat written {};
    ASSERT_EQ(::lstat(device.path(newest).c_str(), &written), 0);
    device.clock.nowMs = static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1000 + 1000;
    ASSERT_EQ(device.runAutoSync(), JobStatus::done) << device.state.sync.job.error;
    device.loadIndex();
}

// A deletes d.txt, which B keeps, and later x.txt, and files a new d.txt.
// B's user, before B has learnt of either, deletes x.txt and renames the
// kept copy onto it. B's pass finds the copy moved onto a document it is
// still to remove, so the record's note of the copy waits at d.txt for that
// removal, which the server refuses (A removed x.txt already); the same
// pass's pull then writes A's new d.txt there over the note. The copy at
// x.txt is still the copy of what A deleted: it stays on B and is never
// filed.
TEST_F(SyncTracedScenario, ACopyMovedOntoADocumentRemovedElsewhereStaysKeptWhenAPullTakesItsOldName) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("d.txt", "D");
    a.write("x.txt", "X");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "d.txt"));
    std::filesystem::remove(a.path("x.txt"));
    pass(a);
    a.write("d.txt", "A's new d");
    pass(a);

    std::filesystem::remove(b.path("x.txt"));
    std::filesystem::rename(b.path("d.txt"), b.path("x.txt"));
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"d.txt", sha256Hex("A's new d")}}))
            << "round " << round << ": A's deletes stand";
    }
    EXPECT_EQ(folderContents(b.state.vaultPath),
              (std::map<std::string, std::string>{{"d.txt", "A's new d"}, {"x.txt", "D"}}));
}

// A files an edit of n.txt in a pass cut off right after its index upload,
// before synced.json notes the edit: the record still holds the version
// before it, and A pulls nothing before B has pulled the edit and deleted
// n.txt. A's file holds exactly what A itself filed, and A's next scan,
// on the index loaded after the cut-off pass, sees it as the document it
// is: when B's removal reaches A, the file is A's copy of a document
// deleted elsewhere, kept on A and never filed again: the record marked
// the edit's blob before the upload, and the scan, finding that blob in the
// index, notes the edit as synced.
TEST_F(SyncTracedScenario, AnEditFiledByACutOffPassAndThenDeletedElsewhereStaysDeleted) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    firstPassesHolding(a, b, "n.txt", "first");
    a.write("n.txt", "second");
    passCutOffAfterItsUpload(server, a);
    ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"n.txt", sha256Hex("second")}, {"other.txt", sha256Hex("other")}}));

    pass(b);
    ASSERT_EQ(b.read("n.txt"), "second");
    std::filesystem::remove(b.path("n.txt"));
    pass(b);
    for (int round = 0; round < 2; ++round) {
        pass(a);
        pass(b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}))
            << "round " << round << ": B's delete stands";
    }
    EXPECT_EQ(folderContents(a.state.vaultPath),
              (std::map<std::string, std::string>{{"n.txt", "second"}, {"other.txt", "other"}}));
}

// The same cut-off filing of A's edit, and A's user deletes n.txt before
// any pull of A's: the record still holds the version before the edit, so
// the scan does not take the missing file for A's own delete, and the pull
// brings the document back. The delete is A's and is filed: the record
// knew the version being filed before the upload, and the scan takes it
// as synced once the index shows it.
TEST_F(SyncTracedScenario, AFileDeletedAfterACutOffPassFiledItsEditStaysDeleted) {
    VaultDevice a(server, device);
    a.write("n.txt", "first");
    a.write("other.txt", "other");
    a.loadIndex();
    pass(a);
    a.write("n.txt", "second");
    passCutOffAfterItsUpload(server, a);

    std::filesystem::remove(a.path("n.txt"));
    pass(a);
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}));
    EXPECT_EQ(folderContents(a.state.vaultPath), (std::map<std::string, std::string>{{"other.txt", "other"}}));
}

// The same cut-off filing of A's edit, shown as A's application starts
// again; B pulls the edit and deletes n.txt, and A's application starts
// again once more, all before any job of A's. A's file holds the very
// version A filed and B deleted: A keeps it as a copy of the removed
// document and never files it again, whether a pass or a "Sync Now" comes
// first.
TEST_F(SyncTracedScenario, AnEditFiledByACutOffPassAndDeletedElsewhereStaysDeleted) {
    for (const bool syncNow : {false, true}) {
        SCOPED_TRACE(syncNow ? "A's Sync Now first" : "A's pass first");
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "n.txt", "first");
        a.write("n.txt", "second");
        passCutOffAfterItsUpload(server, a);
        pass(b);
        ASSERT_EQ(b.read("n.txt"), "second");
        std::filesystem::remove(b.path("n.txt"));
        pass(b);
        ASSERT_FALSE(serverContents(b).contains(sha256Hex("second")));
        a.loadIndex();

        if (syncNow) {
            a.settle();
            ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
            a.loadIndex();
        }
        passRounds(a, b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")}}))
            << "B's delete stands";
        EXPECT_EQ(a.read("n.txt"), "second") << "A keeps its copy";
    }
}

// B keeps d.txt, a copy of a document A deleted, beside the document
// x.txt; B's user swaps the two names. The scan finds x.txt's document
// moved to d.txt and the kept copy moved to x.txt, where the copy's note
// waits for x.txt's entry to leave. Filing the move put the document's
// entry at d.txt over that waiting note: the record lost the copy, and the
// next pass filed it from x.txt as new.
TEST_F(SyncTracedScenario, AKeptCopySwappedWithADocumentStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("d.txt", "D");
    a.write("x.txt", "X");
    firstPasses(a, b);
    const std::string xId = docIdAt(a, "x.txt");
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "d.txt"));

    std::filesystem::rename(b.path("x.txt"), b.path("swap.tmp"));
    std::filesystem::rename(b.path("d.txt"), b.path("x.txt"));
    std::filesystem::rename(b.path("swap.tmp"), b.path("d.txt"));
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"d.txt", sha256Hex("X")}}))
            << "round " << round << ": A's delete stands and x.txt's document moved";
    }
    EXPECT_EQ(docIdAt(a, "d.txt"), xId) << "the moved document keeps its id";
    EXPECT_EQ(folderContents(b.state.vaultPath),
              (std::map<std::string, std::string>{{"d.txt", "X"}, {"x.txt", "D"}}));
    // A's copy at the document's old place stays, as the pull leaves it.
    EXPECT_EQ(folderContents(a.state.vaultPath),
              (std::map<std::string, std::string>{{"d.txt", "X"}, {"x.txt", "X"}}));
}

// B's user renames p.txt onto q.txt, replacing it. Before B files that,
// A's user deletes p.txt, moves q.txt onto its place and starts a new
// q.txt, which A's scan can only read as both documents edited. The pull
// before B's next scan wrote p.txt's new version into the empty old place
// over the record's note of the version B moved away, and then moved B's
// q.txt aside for q.txt's new version: no note left, the copy of the old
// version was filed as new, and what A deleted came back. It is B's copy
// of a version replaced elsewhere, kept as when B's scan had met the
// rename first and the server refused the move.
TEST_F(SyncTracedScenario, AVersionMovedAwayBeforeAPullWritesItsSuccessorStaysKept) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("p.txt", "P");
    a.write("q.txt", "Q");
    firstPasses(a, b);
    std::filesystem::rename(b.path("p.txt"), b.path("q.txt"));

    std::filesystem::rename(a.path("q.txt"), a.path("p.txt"));
    a.write("q.txt", "Q, anew");
    pass(a);
    const std::map<std::string, std::string> afterA{{"p.txt", sha256Hex("Q")}, {"q.txt", sha256Hex("Q, anew")}};
    ASSERT_EQ(serverDocs(a), afterA);

    b.settle();
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    b.loadIndex();
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), afterA) << "round " << round << ": what A deleted stays deleted";
    }
    std::size_t copies = 0;
    for (const auto& [path, content] : folderContents(b.state.vaultPath)) copies += content == "P" ? 1 : 0;
    EXPECT_EQ(copies, 1u) << "B keeps its copy: " << testing::PrintToString(folderContents(b.state.vaultPath));
}

// A deletes p.txt, which B has, and may file a new p.txt. B's user, before
// B has learnt of that, moves p.txt to n.txt and starts a new p.txt; a pass
// runs within the settle time. Its scan, on the index B holds, reads a copy
// of p.txt's document beside an edit of it: the edit waits to settle, and
// the copy, as old as the document's file, was filed at once, before the
// pass's pull could show the document deleted. The copy waits as long as
// the edit: the pull then sets the record's note of the moved file aside,
// and the next scan finds n.txt for B's copy of what A deleted.
TEST_F(SyncTracedScenario, AFileMovedAwayBeforeANewOneTakesItsNameWaitsForThePull) {
    for (const bool aFilesNew : {false, true}) {
        SCOPED_TRACE(aFilesNew ? "A files a new p.txt" : "A only deletes p.txt");
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "p.txt", "P");
        std::filesystem::remove(a.path("p.txt"));
        pass(a);
        if (aFilesNew) {
            a.write("p.txt", "A's p");
            pass(a);
        }

        std::filesystem::rename(b.path("p.txt"), b.path("n.txt"));
        setMtime(b.path("n.txt"), 1700000000000);
        b.write("p.txt", "B's p");
        passWithinTheSettleOf(b, "p.txt");
        if (HasFatalFailure()) return;
        for (int round = 0; round < 2; ++round) {
            pass(b);
            pass(a);
            const std::set<std::string> held = serverContents(a);
            EXPECT_FALSE(held.contains(sha256Hex("P"))) << "round " << round << ": A's delete stands";
            EXPECT_TRUE(held.contains(sha256Hex("B's p"))) << "round " << round << ": B's new file is filed";
        }
        EXPECT_EQ(b.read("n.txt"), "P") << "B keeps its copy";
    }
}

// A deletes n6.txt, which B has, and may file a new n6.txt. B's user,
// before B has learnt of that, renames n5.txt onto n1.txt, replacing it,
// renames n6.txt to n5.txt and starts a new n6.txt; a pass runs within the
// settle time. Its scan, on the index B holds, finds no end to the chain
// (no place stands empty) and reads three edits: the young n6.txt waits to
// settle, and n5.txt, holding n6.txt's old bytes, was filed at once as an
// edit of n5.txt's document, before the pass's pull could show those bytes
// deleted: what A deleted came back under another document's id. The
// edits whose new bytes are what a held edit's document had wait with it;
// after the pull the next scan finds the chain's end in the record's note
// of the bytes that left n6.txt.
TEST_F(SyncTracedScenario, AChainOfRenamesEndingInANewFileWaitsForThePull) {
    for (const bool aFilesNew : {false, true}) {
        SCOPED_TRACE(aFilesNew ? "A files a new n6.txt" : "A only deletes n6.txt");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("n1.txt", "one");
        a.write("n5.txt", "five");
        a.write("n6.txt", "six");
        firstPasses(a, b);
        const std::string fiveId = docIdAt(a, "n5.txt");
        std::filesystem::remove(a.path("n6.txt"));
        pass(a);
        if (aFilesNew) {
            a.write("n6.txt", "A's six");
            pass(a);
        }

        std::filesystem::rename(b.path("n5.txt"), b.path("n1.txt"));
        std::filesystem::rename(b.path("n6.txt"), b.path("n5.txt"));
        setMtime(b.path("n1.txt"), 1700000000000);
        setMtime(b.path("n5.txt"), 1700000000000);
        b.write("n6.txt", "B's six");
        passWithinTheSettleOf(b, "n6.txt");
        if (HasFatalFailure()) return;
        for (int round = 0; round < 2; ++round) {
            pass(b);
            pass(a);
            const std::set<std::string> held = serverContents(a);
            EXPECT_FALSE(held.contains(sha256Hex("six"))) << "round " << round << ": A's delete stands";
            EXPECT_FALSE(held.contains(sha256Hex("one"))) << "round " << round << ": B's replace of n1.txt stands";
            EXPECT_TRUE(held.contains(sha256Hex("B's six"))) << "round " << round << ": B's new file is filed";
        }
        EXPECT_EQ(docIdAt(a, "n1.txt"), fiveId) << "n5.txt's document moved onto n1.txt";
        std::size_t copies = 0;
        for (const auto& [path, content] : folderContents(b.state.vaultPath)) copies += content == "six" ? 1 : 0;
        EXPECT_EQ(copies, 1u) << "B keeps its copy: " << testing::PrintToString(folderContents(b.state.vaultPath));
    }
}

// B's user deletes b.txt and rotates names: a.txt to b.txt, c.txt to a.txt.
// A has deleted a.txt meanwhile. B's pass refuses the move of a.txt (its
// document is gone), which leaves the file at b.txt as the copy B keeps of
// it; the record's note of the copy waits at a.txt until the removal of
// b.txt's document is filed, and the same pass files that removal and the
// move of c.txt onto a.txt, whose note took the place of the copy's. The
// copy at b.txt is still the copy of what A deleted: it stays on B and is
// never filed.
TEST_F(SyncTracedScenario, ACopyWhoseMoveWasRefusedStaysKeptWhenAnotherMoveTakesItsOldName) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("a.txt", "X");
    a.write("b.txt", "Y");
    a.write("c.txt", "Z");
    firstPasses(a, b);
    std::filesystem::remove(a.path("a.txt"));
    pass(a);

    std::filesystem::remove(b.path("b.txt"));
    std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
    std::filesystem::rename(b.path("c.txt"), b.path("a.txt"));
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"a.txt", sha256Hex("Z")}}))
            << "round " << round << ": A's delete stands";
    }
    EXPECT_EQ(folderContents(b.state.vaultPath), (std::map<std::string, std::string>{{"a.txt", "Z"}, {"b.txt", "X"}}));
    // A keeps its copies of what B removed and moved; nothing of B's copy reaches it.
    EXPECT_EQ(folderContents(a.state.vaultPath),
              (std::map<std::string, std::string>{{"a.txt", "Z"}, {"b.txt", "Y"}, {"c.txt", "Z"}}));
}

// B keeps k.txt, a copy of a document A deleted. B's user deletes y.txt,
// renames the copy onto it and starts a new k.txt. B's pass finds the copy
// moved onto a document it is still to remove, so the record's note of the
// copy waits at k.txt for that removal, and the same pass files the new
// k.txt, whose note took the place of the copy's. The copy at y.txt is
// still the copy of what A deleted: it stays on B and is never filed.
TEST_F(SyncTracedScenario, ACopyMovedOntoADocumentStaysKeptWhenANewFileTakesItsOldName) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("k.txt", "K");
    a.write("y.txt", "Y");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "k.txt"));

    std::filesystem::remove(b.path("y.txt"));
    std::filesystem::rename(b.path("k.txt"), b.path("y.txt"));
    b.write("k.txt", "B's new k");
    for (int round = 0; round < 2; ++round) {
        pass(b);
        pass(a);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"k.txt", sha256Hex("B's new k")}}))
            << "round " << round << ": A's delete stands";
    }
    EXPECT_EQ(folderContents(b.state.vaultPath),
              (std::map<std::string, std::string>{{"k.txt", "B's new k"}, {"y.txt", "K"}}));
}

// A deletes p.txt and puts the same bytes back (a restore), so the server
// holds them under a new document at the same place. B has not pulled
// since: its record holds those bytes at p.txt as the removed document.
// Once B's application has loaded the index that shows the new document
// there (a job of B's ended), B's user deletes p.txt, or replaces it with
// q.txt renamed onto it. The pull took the new document for another
// device's file that B never had there and wrote it back, over B's delete
// or beside B's moved file as a conflict copy. It is the bytes B synced
// there: B's change of them stands. A delete made before B's application
// showed the restore is of the removed document, and A's restore, which B
// never saw, comes back to B. So is a rename made before it was shown,
// whose pass held the move back and pulled the restore: the next scan must
// not take the restored document for the one the user moved.
TEST_F(SyncTracedScenario, ADeleteOrReplaceOfBytesFiledAgainAtTheSamePlaceStandsOnceShown) {
    struct Case {
        std::string name;
        bool shown = false;  // B loaded the index holding the restore before its user's change
        bool replace = false;
        std::map<std::string, std::string> server;  // by path, the content
        std::map<std::string, std::string> onB;
        bool rename = false;  // p.txt renamed to r.txt, and a pass within its settle time pulls first
    };
    const std::vector<Case> cases = {
        {"delete", true, false, {{"q.txt", "Q"}}, {{"q.txt", "Q"}}},
        {"replace", true, true, {{"p.txt", "Q"}}, {{"p.txt", "Q"}}},
        {"delete before the restore was shown", false, false, {{"p.txt", "P"}, {"q.txt", "Q"}},
         {{"p.txt", "P"}, {"q.txt", "Q"}}},
        {"rename before the restore was shown, then a pull", false, false, {{"p.txt", "P"}, {"q.txt", "Q"}},
         {{"p.txt", "P"}, {"q.txt", "Q"}, {"r.txt", "P"}}, true},
    };
    bool first = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VaultDevice a(server, first ? device : devServerAddDevice(server, device.accountId).value());
        VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
        first = false;
        a.write("p.txt", "P");
        a.write("q.txt", "Q");
        firstPasses(a, b);
        std::filesystem::remove(a.path("p.txt"));
        pass(a);
        a.write("p.txt", "P");
        pass(a);
        const std::string restored = docIdAt(a, "p.txt");
        ASSERT_FALSE(restored.empty());

        if (c.shown) b.loadIndex();
        if (c.rename) {
            std::filesystem::rename(b.path("p.txt"), b.path("r.txt"));
            setMtime(b.state.vaultPath, b.clock.nowMs - 1000);
            // Within the rename's settle time the pass holds the move back and
            // pulls: B's application then shows the restore.
            ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        } else if (c.replace) {
            std::filesystem::rename(b.path("q.txt"), b.path("p.txt"));
        } else {
            std::filesystem::remove(b.path("p.txt"));
        }
        passRounds(b, a);
        std::map<std::string, std::string> expected;
        for (const auto& [path, content] : c.server) expected[path] = sha256Hex(content);
        EXPECT_EQ(serverDocs(a), expected);
        EXPECT_EQ(folderContents(b.state.vaultPath), c.onB);
        if (!c.shown) {
            EXPECT_EQ(docIdAt(a, "p.txt"), restored) << "A's restore keeps its identity";
        }
        putDocuments(a.session(), {});
    }
}

// A files a new n.txt in a pass cut off after its index upload: the record
// still marks the filing, not knowing it landed (and a second such pass
// may file A's edit of it). Before A pulls again, B deletes n.txt, or
// renames another file onto it. A's file is its copy of a document B
// removed or replaced, whether A's next job is a pass or "Sync Now": A
// keeps it, under a conflict name where B's file took the place, and never
// files it again. The index A loaded after the cut-off pass showed the
// filing landed, and A's next job learns it from there.
TEST_F(SyncTracedScenario, ANewFileFiledByACutOffPassAndThenRemovedElsewhereStaysRemoved) {
    struct Case {
        std::string name;
        bool edited = false;  // A's edit filed by a second cut-off pass
        bool replace = false;
        bool syncNow = false;
    };
    const std::vector<Case> cases = {
        {"delete", false, false, false},
        {"replace", false, true, false},
        {"edit, then replace", true, true, false},
        {"delete, then Sync Now", false, false, true},
        {"edit, then replace, then Sync Now", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("other.txt", "other");
        firstPasses(a, b);
        a.write("n.txt", "A's n");
        passCutOffAfterItsUpload(server, a);
        if (HasFatalFailure()) return;
        std::string filed = "A's n";
        if (c.edited) {
            filed = "A's edit of n";
            a.write("n.txt", filed);
            passCutOffAfterItsUpload(server, a);
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"n.txt", sha256Hex(filed)},
                                                                      {"other.txt", sha256Hex("other")}}));

        pass(b);
        ASSERT_EQ(b.read("n.txt"), filed);
        if (c.replace) std::filesystem::rename(b.path("other.txt"), b.path("n.txt"));
        else std::filesystem::remove(b.path("n.txt"));
        pass(b);
        const std::map<std::string, std::string> left = serverDocs(b);

        if (c.syncNow) {
            a.settle();
            ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
            a.loadIndex();
        }
        for (int round = 0; round < 2; ++round) {
            pass(a);
            pass(b);
            EXPECT_EQ(serverDocs(a), left) << "round " << round << ": B's change stands";
        }
        EXPECT_FALSE(serverContents(a).contains(sha256Hex(filed)));
        std::size_t copies = 0;
        for (const auto& [path, content] : vaultFiles(a)) copies += content == filed ? 1 : 0;
        EXPECT_EQ(copies, 1u) << "A keeps its copy";
        putDocuments(a.session(), {});
    }
}

}  // namespace
}  // namespace ridaz::test
