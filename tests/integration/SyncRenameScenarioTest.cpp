// Which document a file is after renames on one device and pulls between
// them: a copy of a document deleted elsewhere stays kept when its old name
// is taken before a scan sees where it went (its file saved anew before the
// rename too) or when a pull sets it aside at the backup name it was
// swapped onto, every link of a chain or cycle of renames keeps its
// document, a file renamed onto another of the same size and time is not
// taken for the old one, two documents at one place can still be edited,
// a rename refused for another document at its name yields to a later move
// of its document elsewhere, a file moved while another device renamed its
// document keeps that document when edited before the next scan, a file
// renamed away from a place another document of its bytes took elsewhere,
// shown before any pull, is that document moved, and the device's record
// stays readable whatever ids other clients give their documents.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/sync/ConflictCopy.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncRenameScenario = DevServerTest;



// B's user renames its copy of x.txt, a document A deleted, to y.txt; then,
// before any scan of B's sees the rename, the old name is taken again and a
// pull runs. Whatever took the name, the renamed copy is still the deleted
// document: kept on B, never filed again.
struct TakenName {
    const char* what;
    bool aFilesX;     // A files a new x.txt, which the pull writes at the old name
    bool aFilesY;     // A files a y.txt, which the same pull writes over the renamed copy
    bool bWritesX;    // B's user writes a new x.txt
};

TEST_F(SyncRenameScenario, ACopyRenamedBeforeAPullThatTakesItsOldNameStaysKept) {
    const TakenName cases[] = {
        {"A's new document at the old name", true, false, false},
        {"B's own new file at the old name", false, false, true},
        {"A's documents at the old and the new name in one pull", true, true, false},
    };
    for (const TakenName& c : cases) {
        SCOPED_TRACE(c.what);
        const TestDevice first = devServerAddDevice(server, device.accountId).value();
        VaultDevice a(server, first);
        VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
        putDocuments(a.session(), {});
        a.write("x.txt", "X");
        firstPasses(a, b);
        std::filesystem::remove(a.path("x.txt"));
        pass(a);

        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        if (c.bWritesX) b.write("x.txt", "B's x");
        if (c.aFilesX) a.write("x.txt", "A's x");
        if (c.aFilesY) a.write("y.txt", "A's y");
        if (c.aFilesX || c.aFilesY) pass(a);
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();

        LogCapture log;
        passRounds(b, a);
        EXPECT_FALSE(serverContents(a).contains(sha256Hex("X"))) << "A's delete stands: "
                                                           << testing::PrintToString(serverDocs(a));
        std::map<std::string, std::string> expected;
        if (c.aFilesX) expected["x.txt"] = sha256Hex("A's x");
        if (c.bWritesX) expected["x.txt"] = sha256Hex("B's x");
        if (c.aFilesY) expected["y.txt"] = sha256Hex("A's y");
        EXPECT_EQ(serverDocs(a), expected);
        std::size_t copies = 0;
        for (const auto& [path, content] : vaultFiles(b)) copies += content == "X" ? 1 : 0;
        EXPECT_EQ(copies, 1u) << "B keeps its copy: " << testing::PrintToString(vaultFiles(b));
        EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
    }
}

// B's user saves Docs/x.txt unchanged by a new file renamed over it, which
// no scan sees, and renames it to y.txt; meanwhile A deletes x.txt and, in
// one case, files a new Docs/x.txt. B's next pass runs within the rename's
// settle time: it holds the move back and pulls, and the pull holds A's new
// x.txt back too, its place being in the middle of a move. The scan after
// it finds the record's file of the removed document gone from its place,
// and y.txt of its bytes on a node the record never held: the file moved,
// B's copy of what A deleted, whether or not A has filed another document
// at the name since. Filed as new, it would bring the document back.
TEST_F(SyncRenameScenario, AFileSavedAndRenamedWhileRemovedElsewhereStaysKeptWhateverTakesItsOldName) {
    struct Case {
        const char* what;
        bool birthTimesHidden;
        bool aFilesX;  // A files a new Docs/x.txt after its delete
    };
    const Case cases[] = {
        {"A's new document at the old name", false, true},
        {"A's new document at the old name, birth times hidden", true, true},
        {"the old name left empty", false, false},
        {"the old name left empty, birth times hidden", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Docs/x.txt", "X");
        a.write("other.txt", "other");
        firstPasses(a, b);
        // The files deleted keep their inodes, so no new file is taken for them.
        for (VaultDevice* d : {&a, &b}) holdInode(*d, "Docs/x.txt");
        b.write("Docs/x.txt.saving", "X");
        std::filesystem::rename(b.path("Docs/x.txt.saving"), b.path("Docs/x.txt"));

        std::filesystem::remove(a.path("Docs/x.txt"));
        pass(a);
        if (c.aFilesX) {
            a.write("Docs/x.txt", "A's x");
            pass(a);
        }

        std::filesystem::rename(b.path("Docs/x.txt"), b.path("y.txt"));
        b.settle();
        const std::int64_t renamedAt = b.clock.nowMs.load();
        setMtime(b.path("Docs"), renamedAt);
        b.clock.nowMs = renamedAt + 1000;
        ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        passRounds(b, a);

        std::map<std::string, std::string> expected{{"other.txt", sha256Hex("other")}};
        if (c.aFilesX) expected["Docs/x.txt"] = sha256Hex("A's x");
        EXPECT_EQ(serverDocs(a), expected) << "A's delete stands";
        std::map<std::string, std::string> onB{{"other.txt", "other"}, {"y.txt", "X"}};
        if (c.aFilesX) onB["Docs/x.txt"] = "A's x";
        EXPECT_EQ(folderContents(b.state.vaultPath), onB) << "B keeps its copy";
    }
}

// B's user renames Papers/x.txt, a file B filed as it stands, to
// Docs/y.txt; meanwhile A deletes the document and, in some cases, files a
// new Papers/x.txt. B's next pass runs within the rename's settle time: it
// holds the move back and pulls. The renamed file is still the document A
// deleted: B keeps it, and no pass files it again, also once B's user has
// renamed another synced file onto the old name. That file on the place is
// the other document moved, however the node tells it (without birth times
// by its inode and its bytes): the deleted document's file has left the
// place all the same.
TEST_F(SyncRenameScenario, AFileRenamedWhileRemovedElsewhereStaysKeptWhenThePassWithinTheSettleTimePulls) {
    struct Case {
        const char* what;
        bool birthTimesHidden;
        bool aFilesX;  // A files a new Papers/x.txt after its delete
        bool zOntoX;   // then B's user renames Archive/z.txt to Papers/x.txt
    };
    const Case cases[] = {
        {"A's new document at the old name", false, true, false},
        {"A's new document at the old name, birth times hidden", true, true, false},
        {"the old name left empty", false, false, false},
        {"the old name left empty, birth times hidden", true, false, false},
        {"another file renamed onto the old name", false, true, true},
        {"another file renamed onto the old name, birth times hidden", true, true, true},
        {"another file renamed onto the empty old name", false, false, true},
        {"another file renamed onto the empty old name, birth times hidden", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Archive/z.txt", "Z");
        firstPasses(a, b);
        // B files x.txt and its edit, and no scan has found the file
        // unchanged since: without birth times the record holds no node
        // for it.
        b.write("Papers/x.txt", "first");
        pass(b);
        b.write("Papers/x.txt", "X");
        pass(b);
        pass(a);
        // The files deleted keep their inodes, so no new file is taken for them.
        for (VaultDevice* d : {&a, &b}) holdInode(*d, "Papers/x.txt");

        std::filesystem::remove(a.path("Papers/x.txt"));
        pass(a);
        if (c.aFilesX) {
            a.write("Papers/x.txt", "A's x");
            pass(a);
        }

        std::filesystem::create_directories(b.path("Docs"));
        std::filesystem::rename(b.path("Papers/x.txt"), b.path("Docs/y.txt"));
        b.settle();
        const std::int64_t renamedAt = b.clock.nowMs.load();
        setMtime(b.path("Papers"), renamedAt);
        setMtime(b.path("Docs"), renamedAt);
        b.clock.nowMs = renamedAt + 1000;
        ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        if (c.zOntoX) {
            std::filesystem::rename(b.path("Archive/z.txt"), b.path("Papers/x.txt"));
            pass(b);
        }
        passRounds(b, a);

        const std::map<std::string, std::string> docs = serverDocs(a);
        EXPECT_FALSE(serverContents(a).contains(sha256Hex("X"))) << "A's delete stands: " << testing::PrintToString(docs);
        EXPECT_TRUE(serverContents(a).contains(sha256Hex("Z"))) << testing::PrintToString(docs);
        if (c.aFilesX) {
            EXPECT_TRUE(serverContents(a).contains(sha256Hex("A's x"))) << testing::PrintToString(docs);
        }
        EXPECT_EQ(b.read("Docs/y.txt"), "X") << "B keeps its copy";
    }
}

// Both users rename n6.txt to n7.txt. B's pass within the settle time of
// its rename, B's user having started a new n6.txt meanwhile, pulls A's
// move: the file at n7.txt is the document's, and the record sets aside
// the entry it held at n6.txt for the file that left there, which is that
// same file. B's user then keeps the old version as n3.txt and starts a new
// n7.txt: the scan files the new n7.txt as the document's next version and
// n3.txt as a new document of the old bytes. Taken for a copy kept of the
// file that left n6.txt, n3.txt would never be filed, and the next pull,
// bringing the document to n3.txt, would write over it.
TEST_F(SyncRenameScenario, ABackupOfAFileRenamedAlikeOnBothDevicesIsFiledAsNew) {
    for (const bool hideBirthTimes : {false, true}) {
        SCOPED_TRACE(hideBirthTimes ? "birth times hidden" : "birth times kept");
        BirthTimesHidden hidden(hideBirthTimes);
        NewDevicePair pair(server, device.accountId);
        VaultDevice& a = pair.a;
        VaultDevice& b = pair.b;
        a.write("n6.txt", "D");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "n6.txt");
        std::filesystem::rename(a.path("n6.txt"), a.path("n7.txt"));
        pass(a);

        std::filesystem::rename(b.path("n6.txt"), b.path("n7.txt"));
        b.write("n6.txt", "B's n6");
        b.settle();
        const std::int64_t renamedAt = b.clock.nowMs.load();
        setMtime(b.path("n6.txt"), renamedAt);
        setMtime(b.state.vaultPath, renamedAt);
        b.clock.nowMs = renamedAt + 1000;
        ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        ASSERT_EQ(placesById(b)[id], "n7.txt");

        std::filesystem::rename(b.path("n7.txt"), b.path("n3.txt"));
        b.write("n7.txt", "B's n7");
        pass(b);
        passRounds(b, a);

        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"n3.txt", sha256Hex("D")},
                                                                    {"n6.txt", sha256Hex("B's n6")},
                                                                    {"n7.txt", sha256Hex("B's n7")}}));
        EXPECT_EQ(b.read("n3.txt"), "D");
        EXPECT_EQ(a.read("n3.txt"), "D");
    }
}

// Names rotated on one device before a pass: every link of the chain or
// cycle is a move of its own document, filed in that one pass, and the
// other device ends with the same files.
struct Rotation {
    const char* what;
    std::vector<std::pair<std::string, std::string>> renames;  // in the order the user made them
    std::map<std::string, std::string> movedTo;                // a document's new place by its old place
};

TEST_F(SyncRenameScenario, EveryLinkOfAChainOrCycleOfRenamesKeepsItsDocument) {
    const Rotation cases[] = {
        {"a chain",
         {{"e.txt", "elsewhere.txt"}, {"d.bin", "e.txt"}, {"x.bin", "d.bin"}},
         {{"e.txt", "elsewhere.txt"}, {"d.bin", "e.txt"}, {"x.bin", "d.bin"}}},
        {"a swap",
         {{"e.txt", "tmp"}, {"d.bin", "e.txt"}, {"tmp", "d.bin"}},
         {{"e.txt", "d.bin"}, {"d.bin", "e.txt"}, {"x.bin", "x.bin"}}},
        {"a cycle of three",
         {{"e.txt", "tmp"}, {"x.bin", "e.txt"}, {"d.bin", "x.bin"}, {"tmp", "d.bin"}},
         {{"e.txt", "d.bin"}, {"d.bin", "x.bin"}, {"x.bin", "e.txt"}}},
    };
    for (const Rotation& c : cases) {
        SCOPED_TRACE(c.what);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::map<std::string, std::string> contents{{"e.txt", "E"}, {"d.bin", "DDD"}, {"x.bin", "XX"}};
        for (const auto& [path, content] : contents) a.write(path, content);
        firstPasses(a, b);
        const std::map<std::string, std::string> before = serverIds(a);

        for (const auto& [from, to] : c.renames) std::filesystem::rename(a.path(from), a.path(to));
        LogCapture log;
        pass(a);
        EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
        std::map<std::string, std::string> expectedIds;
        std::map<std::string, std::string> expectedFiles;
        for (const auto& [from, to] : c.movedTo) {
            expectedIds[to] = before.at(from);
            expectedFiles[to] = contents.at(from);
        }
        EXPECT_EQ(serverIds(a), expectedIds) << "in one pass";
        pass(b);
        pass(a);
        EXPECT_EQ(serverIds(a), expectedIds) << "B files none of the copies it keeps at the old places";
        EXPECT_EQ(vaultFiles(a), expectedFiles);
        // B has every document at its new place; its copies at places
        // whose documents moved elsewhere stay, as the pull leaves them.
        for (const auto& [path, content] : expectedFiles) EXPECT_EQ(b.read(path), content) << path;
    }
}

// Files unpacked from one archive share size and time. b.txt renamed onto
// a.txt is b.txt's document there, and a.txt's is gone: read as a.txt
// unchanged, the other devices would keep the old bytes and lose b.txt.
TEST_F(SyncRenameScenario, AFileRenamedOntoAnotherOfTheSameSizeAndTimeIsThatFile) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("a.txt", "aaaa");
    a.write("b.txt", "bbbb");
    const std::int64_t unpacked = 1700000000000;
    setMtime(a.path("a.txt"), unpacked);
    setMtime(a.path("b.txt"), unpacked);
    firstPasses(a, b);
    const std::map<std::string, std::string> before = serverIds(a);

    std::filesystem::rename(a.path("b.txt"), a.path("a.txt"));
    LogCapture log;
    pass(a);
    pass(b);
    EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"a.txt", before.at("b.txt")}}));
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"a.txt", sha256Hex("bbbb")}}));
    EXPECT_EQ(b.read("a.txt"), "bbbb");
    EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{"a.txt", "bbbb"}}));
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
}

// Another client filed two documents at one place, which the index allows.
// The scan takes the later one; an edit, and then a rename, of the file
// there is filed as that document's.
TEST_F(SyncRenameScenario, TheFileOfTwoDocumentsAtOnePlaceCanBeEditedAndMoved) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("a.txt", "A");
    firstPasses(a, b);
    OrderedMap<DocEntry> docs = a.serverIndex().docs;
    docs.put("00000000000000e1", uploadDocument(a.session(), "", "dup.txt", "first"));
    docs.put("00000000000000e2", uploadDocument(a.session(), "", "dup.txt", "second"));
    putDocuments(a.session(), docs);
    pass(b);
    pass(b);
    ASSERT_EQ(b.read("dup.txt"), "second") << testing::PrintToString(vaultFiles(b));

    LogCapture log;
    b.write("dup.txt", "second, edited on B");
    pass(b);
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
    VaultIndex index = a.serverIndex();
    ASSERT_TRUE(index.docs.contains("00000000000000e2"));
    EXPECT_EQ(index.docs.find("00000000000000e2")->plaintext_sha256, sha256Hex("second, edited on B"));
    EXPECT_EQ(index.docs.find("00000000000000e1")->plaintext_sha256, sha256Hex("first"));

    std::filesystem::rename(b.path("dup.txt"), b.path("moved.txt"));
    pass(b);
    EXPECT_EQ(count(log.lines, "auto-sync apply failed"), 0u) << log.lines;
    index = a.serverIndex();
    EXPECT_EQ(index.docs.find("00000000000000e2")->filename, "moved.txt");
    EXPECT_EQ(index.docs.find("00000000000000e1")->filename, "dup.txt");
}

// Another client's document ids may be of any length. One longer than the
// record keeps must not make the record unreadable: read as empty, B's
// record forgets what B synced, and a delete of B's comes back with the pull.
TEST_F(SyncRenameScenario, ADocumentIdLongerThanTheRecordKeepsLeavesTheRecordReadable) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("x.txt", "X");
    firstPasses(a, b);
    OrderedMap<DocEntry> docs = a.serverIndex().docs;
    docs.put(std::string(kSyncedDocIdMax + 72, 'f'), uploadDocument(a.session(), "", "long.txt", "L"));
    putDocuments(a.session(), docs);
    pass(b);
    ASSERT_EQ(b.read("long.txt"), "L");

    LogCapture log;
    std::filesystem::remove(b.path("x.txt"));
    pass(b);
    pass(b);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"long.txt", sha256Hex("L")}})) << "B's delete stands";
    EXPECT_EQ(vaultFiles(b), (std::map<std::string, std::string>{{"long.txt", "L"}}));
    EXPECT_EQ(count(log.lines, "synced record"), 0u) << log.lines;

    // B's edit of the document is still an edit of it.
    b.write("long.txt", "L, edited on B");
    pass(b);
    EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{"long.txt", std::string(kSyncedDocIdMax + 72, 'f')}}));
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"long.txt", sha256Hex("L, edited on B")}}));
}

// A's user renames a document's file and, before any scan, Sync Now pulls
// B's removal of y.txt and B's new document there: A's unchanged y.txt is
// kept as a conflict copy, whose first name is the one the renamed file
// left. Noted there, the copy would take the place of the renamed file's
// note: the next scan would file that file as new, and the pull bring the
// document back at its old name. The copy takes another name.
TEST_F(SyncRenameScenario, AConflictCopyAtTheNameARenamedFileLeftKeepsTheRename) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::int64_t pullAt = a.clock.nowMs.load() + 3600 * 1000;
    const std::string copyName = conflictCopyName("y.txt", pullAt, 0);
    a.write(copyName, "X");
    a.write("y.txt", "Y");
    firstPasses(a, b);
    const std::string id = docIdAt(a, copyName);
    std::filesystem::remove(b.path("y.txt"));
    pass(b);
    b.write("y.txt", "theirs");
    pass(b);

    std::filesystem::rename(a.path(copyName), a.path("z.txt"));
    a.clock.nowMs = pullAt;
    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    passRounds(a, b);
    EXPECT_EQ(placesById(a)[id], "z.txt") << "the rename stands";
    EXPECT_EQ(b.read("z.txt"), "X");
    EXPECT_FALSE(serverDocs(a).contains(copyName)) << "nothing comes back at the old name";
}


// A's user renames a.txt to b.txt, where B has just filed another document:
// A's move is refused, the document staying at a.txt. B's user then renames
// a.txt to b.txt too, replacing that document, and on to c.txt. B's moves
// reached the server after A's rename was tried, so the last of them stands:
// A's next passes neither move the document back to b.txt nor file A's
// file as another document.
TEST_F(SyncRenameScenario, ARenameRefusedForAnotherDocumentYieldsToALaterMoveOfItsDocument) {
    for (const bool hideBirthTimes : {false, true}) {
        SCOPED_TRACE(hideBirthTimes ? "birth times hidden" : "birth times kept");
        BirthTimesHidden hidden(hideBirthTimes);
        NewDevicePair pair(server, device.accountId);
        VaultDevice& a = pair.a;
        VaultDevice& b = pair.b;
        a.write("a.txt", "D");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "a.txt");

        b.write("b.txt", "X");
        pass(b);
        std::filesystem::rename(a.path("a.txt"), a.path("b.txt"));
        scanAndApply(a);
        ASSERT_EQ(docIdAt(a, "a.txt"), id) << "the move onto B's document is refused";

        // X's file, replaced, keeps its inode: no file written later takes it.
        holdInode(b, "b.txt");
        std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
        pass(b);
        std::filesystem::rename(b.path("b.txt"), b.path("c.txt"));
        pass(b);
        ASSERT_EQ(placesById(b)[id], "c.txt");

        passRounds(a, b);
        EXPECT_EQ(placesById(a)[id], "c.txt") << testing::PrintToString(serverDocs(a));
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"c.txt", sha256Hex("D")}}));
        EXPECT_EQ(vaultFiles(a)["c.txt"], "D") << "the pull brings B's move";
    }
}

// B's user swaps Docs/x.txt and its backup name Docs/x.txt~, two synced
// documents; meanwhile A replaces x.txt by a new document (written beside
// it and renamed onto it) and edits x.txt~. B's pass finds both moves
// refused and pulls: it writes A's document at x.txt and x.txt~'s new
// version at x.txt~, setting B's files there aside. The file set aside
// from x.txt~ is still x.txt's document, which A removed, not an old
// version an editor kept beside a save: the file that stood at x.txt was
// x.txt~'s own, renamed there. B keeps it as a copy, and no pass files it.
TEST_F(SyncRenameScenario, ARemovedDocumentsFileSwappedOntoItsBackupNameStaysAKeptCopy) {
    for (const bool hideBirthTimes : {false, true}) {
        SCOPED_TRACE(hideBirthTimes ? "birth times hidden" : "birth times kept");
        BirthTimesHidden hidden(hideBirthTimes);
        NewDevicePair pair(server, device.accountId);
        VaultDevice& a = pair.a;
        VaultDevice& b = pair.b;
        a.write("Docs/x.txt", "P");
        a.write("Docs/x.txt~", "QQ");
        firstPasses(a, b);
        // The files replaced keep their inodes, so no new file is taken for them.
        for (VaultDevice* d : {&a, &b}) holdInode(*d, "Docs/x.txt");

        a.write("Docs/n.txt", "NNN");
        pass(a);
        std::filesystem::rename(a.path("Docs/n.txt"), a.path("Docs/x.txt"));
        a.write("Docs/x.txt~", "QQ edited");
        pass(a);

        std::filesystem::rename(b.path("Docs/x.txt"), b.path("Docs/tmp"));
        std::filesystem::rename(b.path("Docs/x.txt~"), b.path("Docs/x.txt"));
        std::filesystem::rename(b.path("Docs/tmp"), b.path("Docs/x.txt~"));
        pass(b);
        passRounds(a, b);
        passRounds(a, b);

        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Docs/x.txt", sha256Hex("NNN")},
                                                                     {"Docs/x.txt~", sha256Hex("QQ edited")}}))
            << "A's replace stands";
        std::size_t copies = 0;
        for (const auto& [path, content] : vaultFiles(b)) copies += content == "P" ? 1 : 0;
        EXPECT_EQ(copies, 1u) << "B keeps its copy: " << testing::PrintToString(vaultFiles(b));
    }
}

// A's user moves the folder Docs to Papers by copying it and deleting the
// original, while B renames x.txt to y.txt and files that first. A's pass
// finds x.txt moved to Papers by its bytes, and the server, holding the
// document at y.txt by then, refuses the move; where A's user has renamed
// another document onto Docs/y.txt meanwhile, the pull cannot place x.txt's
// there either. Then A's user edits Papers/x.txt. That file is still the
// document, moved and edited: it keeps its identity, birth times or not,
// and moves on to the name A's user gave it.
struct MovedAwayWhileRenamedElsewhere {
    const char* what;
    bool anotherOntoY;  // A's user renames Other/z.txt onto Docs/y.txt after the move
};

TEST_F(SyncRenameScenario, AFileMovedByCopyWhileRenamedElsewhereAndEditedKeepsItsDocument) {
    const MovedAwayWhileRenamedElsewhere cases[] = {
        {"y.txt free on A", false},
        {"another document renamed onto y.txt on A", true},
    };
    for (const bool hideBirthTimes : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (hideBirthTimes ? ", birth times hidden" : ", birth times kept"));
            BirthTimesHidden hidden(hideBirthTimes);
            NewDevicePair pair(server, device.accountId);
            VaultDevice& a = pair.a;
            VaultDevice& b = pair.b;
            a.write("Docs/x.txt", "X");
            a.write("Other/z.txt", "Z");
            firstPasses(a, b);
            const std::string id = docIdAt(a, "Docs/x.txt");
            const std::string other = docIdAt(a, "Other/z.txt");

            std::filesystem::rename(b.path("Docs/x.txt"), b.path("Docs/y.txt"));
            pass(b);

            // The original deleted keeps its inode: no file written later takes it.
            holdInode(a, "Docs/x.txt");
            std::filesystem::create_directories(a.path("Papers"));
            std::filesystem::copy_file(a.path("Docs/x.txt"), a.path("Papers/x.txt"));
            std::filesystem::remove_all(a.path("Docs"));
            if (c.anotherOntoY) {
                std::filesystem::create_directories(a.path("Docs"));
                std::filesystem::rename(a.path("Other/z.txt"), a.path("Docs/y.txt"));
            }
            pass(a);

            a.write("Papers/x.txt", "X edited");
            passRounds(a, b);
            passRounds(a, b);

            EXPECT_EQ(placesById(a)[id], "Papers/x.txt") << testing::PrintToString(serverIds(a));
            EXPECT_EQ(serverDocs(a)["Papers/x.txt"], sha256Hex("X edited"));
            EXPECT_EQ(placesById(a)[other], c.anotherOntoY ? "Docs/y.txt" : "Other/z.txt");
            EXPECT_EQ(serverDocs(a).size(), 2u) << testing::PrintToString(serverDocs(a));
            EXPECT_EQ(b.read("Papers/x.txt"), "X edited");
        }
    }
}

// A moves x.txt, a document both devices synced, to y.txt and files a new
// x.txt of the same bytes. B's last job ends on the index that shows this,
// with no pull since: its file at x.txt holds what the index shows there,
// and its user, seeing that document in it, renames it to z.txt (the file
// may also have a second name B filed). The rename is of the document shown
// at x.txt, as a pull would have taken the file for: nothing comes back at
// x.txt, and the moved document stays where A put it.
TEST_F(SyncRenameScenario, AFileRenamedAwayFromThePlaceAnotherDocumentOfItsBytesTookIsThatDocumentMoved) {
    for (const bool hideBirthTimes : {false, true}) {
        for (const bool linked : {false, true}) {
            SCOPED_TRACE(std::string(linked ? "a second name" : "one name") +
                         (hideBirthTimes ? ", birth times hidden" : ", birth times kept"));
            BirthTimesHidden hidden(hideBirthTimes);
            NewDevicePair pair(server, device.accountId);
            VaultDevice& a = pair.a;
            VaultDevice& b = pair.b;
            a.write("x.txt", "D");
            firstPasses(a, b);
            const std::string moved = docIdAt(a, "x.txt");
            if (linked) {
                std::filesystem::create_hard_link(b.path("x.txt"), b.path("l.txt"));
                pass(b);
                ASSERT_FALSE(docIdAt(b, "l.txt").empty());
            }

            std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
            pass(a);
            a.write("x.txt", "D");
            pass(a);
            const std::string shown = docIdAt(a, "x.txt");
            ASSERT_FALSE(shown.empty());
            ASSERT_NE(shown, moved);

            b.write("other.txt", "O");
            scanAndApply(b);
            std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
            passRounds(b, a);
            passRounds(b, a);

            const std::map<std::string, std::string> ids = serverIds(a);
            EXPECT_FALSE(ids.contains("x.txt")) << "the rename stands: " << testing::PrintToString(ids);
            EXPECT_EQ(placesById(a)[moved], "y.txt") << testing::PrintToString(ids);
            EXPECT_EQ(placesById(a)[shown], "z.txt") << testing::PrintToString(ids);
            EXPECT_FALSE(std::filesystem::exists(b.path("x.txt")));
            EXPECT_EQ(vaultFiles(b)["y.txt"], "D");
        }
    }
}

}  // namespace
}  // namespace ridaz::test
