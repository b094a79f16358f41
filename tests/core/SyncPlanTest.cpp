#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/foundation/Sha256.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// A vault folder and an index to scan it against, with the device's record
// of what it synced: every document of the fixture was synced here.
struct ScanFixture : ::testing::Test {
    test::TempDir vault;
    VaultIndex index;
    SyncedRecord synced;
    int nextId = 0;

    void file(const std::string& rel, const std::string& content) {
        std::filesystem::path path = std::filesystem::path(vault.path) / rel;
        std::filesystem::create_directories(path.parent_path());
        test::writeFile(path.string(), content);
    }
    void doc(const std::string& folder, const std::string& filename, const std::string& content,
             const std::string& blob = "") {
        DocEntry d;
        d.folder = folder;
        d.filename = filename;
        d.plaintext_sha256 = sha256Hex(content);
        d.blob_hash = blob.empty() ? sha256Hex("blob of " + content) : blob;
        synced.files[syncedPath(d.folder, d.filename)] = SyncedFile{d.blob_hash, d.plaintext_sha256};
        index.docs.put("id" + std::to_string(nextId++), d);
    }
    SyncPlan scan(ScanHashCache* cache = nullptr, const PullSet* pull = nullptr) {
        auto plan = scanLocal(vault.path, index, cache, pull, synced);
        EXPECT_TRUE(plan) << errorName(plan.error());
        return plan ? *plan : SyncPlan{};
    }
};

// "KIND path[ -> to_path]" per row, in plan order.
std::vector<std::string> summary(const SyncPlan& plan) {
    std::vector<std::string> lines;
    for (const PlanRow& row : plan.rows) {
        std::string line = std::string(planKindName(row.kind)) + " " + row.path;
        if (row.kind == PlanKind::MOVE) line += " -> " + row.to_path;
        lines.push_back(line);
    }
    return lines;
}

using Lines = std::vector<std::string>;

TEST_F(ScanFixture, EmptyFolderAndEmptyIndexPlanNothing) { EXPECT_TRUE(scan().rows.empty()); }

TEST_F(ScanFixture, AMissingDocumentIsRemovedUnlessItWaitsToBePulled) {
    doc("Bills", "gas.pdf", "gas", "b1");
    EXPECT_EQ(summary(scan()), (Lines{"REMOVE Bills/gas.pdf"}));
    PullSet pull{"b1"};
    EXPECT_TRUE(scan(nullptr, &pull).rows.empty());
    PullSet emptyPull;
    EXPECT_EQ(summary(scan(nullptr, &emptyPull)), (Lines{"REMOVE Bills/gas.pdf"}));
    PullSet other{"b2"};
    EXPECT_EQ(summary(scan(nullptr, &other)), (Lines{"REMOVE Bills/gas.pdf"}));
    synced.files.clear();
    EXPECT_TRUE(scan().rows.empty()) << "a document this device never had here is still to be pulled";
}

TEST_F(ScanFixture, AMovedFileIsOneMoveRow) {
    doc("Bills", "gas.pdf", "gas");
    file("Archive/2024/gas-old.pdf", "gas");
    SyncPlan plan = scan();
    EXPECT_EQ(summary(plan), (Lines{"MOVE Bills/gas.pdf -> Archive/2024/gas-old.pdf"}));
    const PlanRow& row = plan.rows[0];
    EXPECT_EQ(row.folder, "Bills");
    EXPECT_EQ(row.filename, "gas.pdf");
    EXPECT_EQ(row.to_folder, "Archive/2024");
    EXPECT_EQ(row.to_filename, "gas-old.pdf");
    EXPECT_EQ(row.local_path, "");
    EXPECT_EQ(row.size_bytes, 0u);
}

TEST_F(ScanFixture, TwoCopiesOfOneMissingDocumentAreOneMoveAndOneNew) {
    doc("", "a.txt", "same");
    file("x/a.txt", "same");
    file("y/a.txt", "same");
    Lines lines = summary(scan());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("NEW ")) << lines[0];
    EXPECT_TRUE(lines[1].starts_with("MOVE a.txt -> ")) << lines[1];
}

// Missing documents pair with new files by name before content: renaming a
// folder that holds two files of one content moves each document to its own
// file, whatever order the index lists them in, so neither trades its id,
// tags and description with the other.
TEST_F(ScanFixture, AFolderRenamePairsFilesOfOneContentByName) {
    for (bool copyFirst : {false, true}) {
        SCOPED_TRACE(copyFirst ? "the copy first in the index" : "the original first in the index");
        index = {};
        synced = {};
        std::filesystem::remove_all(vault.path + "/Pictures");
        if (copyFirst) doc("Photos", "a copy.jpg", "same photo", "b-copy");
        doc("Photos", "a.jpg", "same photo", "b-original");
        if (!copyFirst) doc("Photos", "a copy.jpg", "same photo", "b-copy");
        file("Pictures/a.jpg", "same photo");
        file("Pictures/a copy.jpg", "same photo");
        EXPECT_EQ(summary(scan()), (Lines{"MOVE Photos/a copy.jpg -> Pictures/a copy.jpg",
                                          "MOVE Photos/a.jpg -> Pictures/a.jpg"}));
    }
}

// A missing document pairs with a new file only when this device held that
// document at its place. A file saved here with the bytes of a document filed
// elsewhere and not pulled yet is new work, with or without the pull set.
TEST_F(ScanFixture, ANewFileIsNoMoveOfADocumentThisDeviceNeverHad) {
    doc("Reports", "q1.pdf", "%PDF q1", "b-q1");
    synced.files.clear();
    file("Inbox/q1.pdf", "%PDF q1");
    EXPECT_EQ(summary(scan()), (Lines{"NEW Inbox/q1.pdf"}));
    PullSet pull{"b-q1"};
    EXPECT_EQ(summary(scan(nullptr, &pull)), (Lines{"NEW Inbox/q1.pdf"}));
    PullSet other{"b-other"};
    EXPECT_EQ(summary(scan(nullptr, &other)), (Lines{"NEW Inbox/q1.pdf"}));

    // Held here at its place and gone from there, it was moved here.
    synced.files["Reports/q1.pdf"] = SyncedFile{"b-q1", sha256Hex("%PDF q1"), false, "id0"};
    EXPECT_EQ(summary(scan()), (Lines{"MOVE Reports/q1.pdf -> Inbox/q1.pdf"}));
}

// The user moves b.txt away and renames a.txt onto its name: the file at
// b.txt holds exactly a.txt's content, so it is a.txt moved there, not an
// edit of b.txt; filed as an edit it would take b.txt's id, tags and
// description, and a.txt would be removed.
TEST_F(ScanFixture, AFileMovedOntoTheNameOfAnotherMovedAwayIsThatFilesMove) {
    doc("", "a.txt", "A");
    doc("", "b.txt", "B");
    file("b.txt", "A");
    file("Old/b.txt", "B");
    EXPECT_EQ(summary(scan()), (Lines{"MOVE a.txt -> b.txt", "MOVE b.txt -> Old/b.txt"}));
    std::filesystem::remove(std::filesystem::path(vault.path) / "Old/b.txt");
    EXPECT_EQ(summary(scan()), (Lines{"MOVE a.txt -> b.txt", "REMOVE b.txt"})) << "b.txt deleted, a.txt moved onto it";
    file("b.txt", "A, edited");
    EXPECT_EQ(summary(scan()), (Lines{"UPDATE b.txt", "REMOVE a.txt"})) << "other bytes: an edit of b.txt";
}

// The user deletes k.txt and renames a kept copy (drop.txt, whose document
// was deleted elsewhere) onto its name: the file at k.txt is that copy, kept
// there, and k.txt is removed. As an edit of k.txt it would bring the
// deleted content back under k.txt's id. The record notes the copy's new
// place once the removal has cleared it; until then the entry waits.
TEST_F(ScanFixture, AKeptCopyMovedOntoTheNameOfADeletedDocumentStaysKept) {
    doc("", "k.txt", "K");
    synced.files["drop.txt"] = SyncedFile{"b-drop", sha256Hex("drop"), true, "id-drop"};
    file("k.txt", "drop");
    SyncPlan plan = scan();
    EXPECT_EQ(summary(plan), (Lines{"REMOVE k.txt"}));
    // The record learns where on disk the copy now lies.
    const FileNode kNode = fileNodeAt(vault.path + "/k.txt");
    EXPECT_EQ(plan.keptMoves, (std::vector<KeptMove>{{"drop.txt", "k.txt", sha256Hex("drop"), false, kNode}}));

    SyncedRecord noted = synced;
    noteKeptMoves(noted, plan, vault.path);
    EXPECT_TRUE(noted.files.contains("drop.txt")) << "k.txt still held: the entry waits";
    EXPECT_EQ(noted.files.at("k.txt").blob_hash, synced.files.at("k.txt").blob_hash);
    EXPECT_EQ(summary(scan()), (Lines{"REMOVE k.txt"})) << "the same on the next pass";

    noted.files.erase("k.txt");  // the removal filed
    index = {};
    synced = noted;
    plan = scan();
    EXPECT_TRUE(plan.rows.empty()) << testing::PrintToString(summary(plan));
    noteKeptMoves(noted, plan, vault.path);
    SyncedFile copy{"b-drop", sha256Hex("drop"), true, "id-drop"};
    copy.node = kNode;
    EXPECT_EQ(noted.files, (std::map<std::string, SyncedFile, std::less<>>{{"k.txt", copy}}));

    // Edited after the move, the copy is new work.
    index = {};
    synced = {};
    doc("", "k.txt", "K");
    synced.files["drop.txt"] = SyncedFile{"b-drop", sha256Hex("drop"), true, "id-drop"};
    file("k.txt", "drop, edited");
    EXPECT_EQ(summary(scan()), (Lines{"UPDATE k.txt"}));
}

// Another client may write a folder with a trailing or a doubled slash; the
// pull lays its documents out as the plain folder, where the scan must find
// them, or every device that pulls them plans their removal.
TEST_F(ScanFixture, AFolderWrittenWithExtraSlashesMeetsItsFile) {
    doc("Letters/", "a.txt", "letter");
    doc("a//b/", "c.txt", "deep");
    file("Letters/a.txt", "letter");
    file("a/b/c.txt", "deep");
    EXPECT_TRUE(scan().rows.empty()) << testing::PrintToString(summary(scan()));
    PullSet pull{"unrelated"};
    EXPECT_TRUE(scan(nullptr, &pull).rows.empty());
    file("Letters/a.txt", "letter, edited here");
    EXPECT_EQ(summary(scan()), (Lines{"UPDATE Letters/a.txt"}));
}

TEST_F(ScanFixture, AChangedFileIsAnUpdateWithItsLocalFacts) {
    doc("", "notes.txt", "old");
    file("notes.txt", "new content");
    SyncPlan plan = scan();
    ASSERT_EQ(summary(plan), (Lines{"UPDATE notes.txt"}));
    const PlanRow& row = plan.rows[0];
    EXPECT_EQ(row.folder, "");
    EXPECT_EQ(row.local_path, vault.path + "/notes.txt");
    EXPECT_EQ(row.size_bytes, 11u);
    EXPECT_GT(row.mtime_ms, 0);
    EXPECT_EQ(row.to_folder, "");
    EXPECT_EQ(row.to_filename, "");
    EXPECT_EQ(row.to_path, "");
}

// A file at a document's place is an edit of it only when this device
// synced that document there as it stands. Any other file there gives no row
// (the pull keeps it as a conflict copy and places the document); a missing
// document whose content stands at such a place is not removed, and one this
// device had there in another version, or never, is not removed either.
TEST_F(ScanFixture, OnlyAFileSyncedAsTheDocumentIsAnEditOfIt) {
    doc("", "edited.txt", "v1", "b-edited");
    file("edited.txt", "v2 made here");
    doc("", "kept.txt", "moved here from y.txt", "b-moved");
    synced.files["kept.txt"] = SyncedFile{"b-deleted", sha256Hex("deleted elsewhere"), true, "id-deleted"};
    file("kept.txt", "deleted elsewhere");
    doc("", "new.txt", "filed elsewhere", "b-new");
    synced.files.erase("new.txt");
    file("new.txt", "made here");
    doc("", "older.txt", "v3 from elsewhere", "b-v3");
    synced.files["older.txt"] = SyncedFile{"b-v2", sha256Hex("v2"), false, "id3"};
    file("older.txt", "v2 edited here");
    // Renamed here onto a place another document holds.
    doc("", "renamed.txt", "renamed", "b-renamed");
    file("new.txt.bak", "unrelated");
    doc("", "other.txt", "other", "b-other");
    std::filesystem::remove(vault.path + "/new.txt");
    file("new.txt", "renamed");
    // Replaced elsewhere by another version: not this device's to remove.
    doc("", "replaced.txt", "v2 from elsewhere", "b-replaced-2");
    synced.files["replaced.txt"] = SyncedFile{"b-replaced-1", sha256Hex("v1"), false, "id6"};
    file("other.txt", "other");
    EXPECT_EQ(summary(scan()), (Lines{"NEW new.txt.bak", "UPDATE edited.txt"}));
}

TEST_F(ScanFixture, HiddenFilesLinksAndUnchangedFilesGiveNoRow) {
    doc("", "same.txt", "same");
    file("same.txt", "same");
    file(".DS_Store", "x");
    file(".git/config", "x");
    file("a/.hidden/deep.txt", "x");
    ASSERT_EQ(::symlink((vault.path + "/same.txt").c_str(), (vault.path + "/link.txt").c_str()), 0);
    ASSERT_EQ(::mkfifo((vault.path + "/pipe").c_str(), 0600), 0);
    EXPECT_TRUE(scan().rows.empty());
}

TEST_F(ScanFixture, IncomingIsScannedLikeAnyFolder) {
    file("Incoming/scan.pdf", "scan");
    SyncPlan plan = scan();
    ASSERT_EQ(summary(plan), (Lines{"NEW Incoming/scan.pdf"}));
    EXPECT_EQ(plan.rows[0].folder, "Incoming");
    EXPECT_EQ(plan.rows[0].filename, "scan.pdf");
}

TEST_F(ScanFixture, AHiddenDocumentNeverMatchesAndIsRemovedOrMoved) {
    doc(".secret", "a.txt", "a");
    doc("", ".b.txt", "b");
    file(".secret/a.txt", "a");  // ignored by the scan
    file("visible/b.txt", "b");
    EXPECT_EQ(summary(scan()), (Lines{"MOVE .b.txt -> visible/b.txt", "REMOVE .secret/a.txt"}));
}

TEST_F(ScanFixture, RowsAreOrderedByKindThenFolderThenNameBytewise) {
    for (const char* rel : {"b/x", "a/b/x", "a/x", "ba/x", "B/x", "x", "a/Z", "a/a"}) file(rel, rel);
    doc("", "changed", "old");
    file("changed", "new");
    doc("gone", "z", "z");
    doc("gone", "a", "a-content");
    EXPECT_EQ(summary(scan()), (Lines{"NEW x", "NEW B/x", "NEW a/Z", "NEW a/a", "NEW a/x", "NEW a/b/x", "NEW b/x",
                                      "NEW ba/x", "UPDATE changed", "REMOVE gone/a", "REMOVE gone/z"}));
}

TEST_F(ScanFixture, TheLaterOfTwoDocumentsAtOnePathTakesPart) {
    doc("", "dup.txt", "first");
    doc("", "dup.txt", "second");
    file("dup.txt", "second");
    EXPECT_TRUE(scan().rows.empty());
}

TEST_F(ScanFixture, TheCacheSparesUnchangedFilesAndNoticesATouch) {
    doc("", "a.txt", "a");
    file("a.txt", "a");
    ScanHashCache cache;
    EXPECT_TRUE(scan(&cache).rows.empty());
    ASSERT_EQ(cache.entries.size(), 1u);
    // A poisoned entry proves the second scan took the hash from the cache.
    cache.entries["a.txt"].sha256 = std::string(64, '0');
    EXPECT_EQ(summary(scan(&cache)), (Lines{"UPDATE a.txt"}));
    // A new mtime makes the file be hashed again: same content, no row.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1234567890, 5000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (vault.path + "/a.txt").c_str(), times, 0), 0);
    EXPECT_TRUE(scan(&cache).rows.empty());
    EXPECT_EQ(cache.entries["a.txt"].mtime_ms, 1234567890005);
}

// Names rotated on one device: each file holds the content of the document
// whose place another file took. Every link is a move of its own document;
// an edit would give one document another's content, and remove the other.
TEST_F(ScanFixture, EveryLinkOfAChainOrCycleOfRenamesIsAMove) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        Lines rows;
    };
    const Case cases[] = {
        {"a chain",
         {{"elsewhere.txt", "E"}, {"e.txt", "DDD"}, {"d.bin", "XX"}},
         {"MOVE d.bin -> e.txt", "MOVE e.txt -> elsewhere.txt", "MOVE x.bin -> d.bin"}},
        {"a swap", {{"e.txt", "DDD"}, {"d.bin", "E"}, {"x.bin", "XX"}}, {"MOVE d.bin -> e.txt", "MOVE e.txt -> d.bin"}},
        {"a cycle of three",
         {{"d.bin", "E"}, {"x.bin", "DDD"}, {"e.txt", "XX"}},
         {"MOVE d.bin -> x.bin", "MOVE e.txt -> d.bin", "MOVE x.bin -> e.txt"}},
        {"a swap beside a move",
         {{"d.bin", "E"}, {"e.txt", "DDD"}, {"y.txt", "XX"}},
         {"MOVE d.bin -> e.txt", "MOVE e.txt -> d.bin", "MOVE x.bin -> y.txt"}},
        {"edits", {{"e.txt", "E2"}, {"d.bin", "DDD, edited"}, {"x.bin", "XX"}}, {"UPDATE d.bin", "UPDATE e.txt"}},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(vault.path);
        std::filesystem::create_directories(vault.path);
        index = {};
        synced = {};
        doc("", "e.txt", "E");
        doc("", "d.bin", "DDD");
        doc("", "x.bin", "XX");
        for (const auto& [path, content] : c.files) file(path, content);
        EXPECT_EQ(summary(scan()), c.rows) << c.what;
    }
}

// Files unpacked from one archive, or copied with their times kept, share
// size and time: a file renamed onto another, or written over it with the
// time set back, is another file, and the cache must not answer for it.
TEST_F(ScanFixture, TheCacheAnswersOnlyForTheSameFileUnchanged) {
    doc("", "a.txt", "aaaa");
    doc("", "b.txt", "bbbb");
    file("a.txt", "aaaa");
    file("b.txt", "bbbb");
    const std::string a = vault.path + "/a.txt";
    const std::string b = vault.path + "/b.txt";
    struct timespec times[2] = {{1234567890, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, b.c_str(), times, 0), 0);
    ScanHashCache cache;
    EXPECT_TRUE(scan(&cache).rows.empty());

    ASSERT_EQ(::rename(b.c_str(), a.c_str()), 0);
    EXPECT_EQ(summary(scan(&cache)), (Lines{"MOVE b.txt -> a.txt", "REMOVE a.txt"}));

    file("b.txt", "bbbb");
    // In place, the same inode; the change time has the file system's
    // coarse clock, so the write is made again until that clock moves on.
    const std::int64_t cachedChange = cache.entries.at("a.txt").ctime_ns;
    for (std::int64_t changed = cachedChange; changed == cachedChange;) {
        test::writeFile(a, "cccc");
        ASSERT_EQ(::utimensat(AT_FDCWD, a.c_str(), times, 0), 0);
        struct stat st {};
        ASSERT_EQ(::stat(a.c_str(), &st), 0);
        changed = std::int64_t{st.st_ctim.tv_sec} * 1'000'000'000 + st.st_ctim.tv_nsec;
    }
    EXPECT_EQ(summary(scan(&cache)), (Lines{"UPDATE a.txt"}));
}

// The user replaces the folder of a kept copy with a file of the folder's
// name: the copy is gone, and forgotten. Kept on, any file of its content
// would be taken for it moved there and never filed.
TEST_F(ScanFixture, AKeptCopyWhoseFolderBecameAFileIsForgotten) {
    synced.files["Reports/r.txt"] = SyncedFile{"b-r", sha256Hex("report"), true, "id-r"};
    file("Reports", "now a file");
    SyncPlan plan = scan();
    EXPECT_EQ(summary(plan), (Lines{"NEW Reports"}));
    EXPECT_TRUE(noteKeptMoves(synced, plan, vault.path));
    EXPECT_FALSE(synced.files.contains("Reports/r.txt"));

    file("elsewhere/report.txt", "report");
    EXPECT_EQ(summary(scan()), (Lines{"NEW Reports", "NEW elsewhere/report.txt"}));
}

TEST_F(ScanFixture, FileTimesBecomeMillisecondsAcrossTheirWholeRange) {
    struct Row {
        const char* name;
        struct timespec mtime;
        std::int64_t mtimeMs;
    };
    const Row rows[] = {
        {"an ordinary time", {1'700'000'000, 123'456'789}, 1'700'000'000'123},
        {"before 1970 truncates toward zero", {-1, 500'000}, -999},
        {"a whole second before 1970", {-2, 0}, -2000},
        {"past the year 2262", {10'000'000'000, 999'999'999}, 10'000'000'000'999},
    };
    for (const Row& row : rows) {
        file("t.txt", "t");
        struct timespec times[2] = {{0, UTIME_OMIT}, row.mtime};
        ASSERT_EQ(::utimensat(AT_FDCWD, (vault.path + "/t.txt").c_str(), times, 0), 0) << row.name;
        SyncPlan plan = scan();
        ASSERT_EQ(plan.rows.size(), 1u) << row.name;
        EXPECT_EQ(plan.rows[0].mtime_ms, row.mtimeMs) << row.name;
    }
}

TEST_F(ScanFixture, AVaultFolderThatCannotBeOpenedEndsTheScanWithItsError) {
    EXPECT_EQ(scanLocal(vault.path + "/missing", index, nullptr, nullptr, synced).error(), Error::FileNotFound);
    EXPECT_FALSE(scanLocal("relative/path", index, nullptr, nullptr, synced));
}

// A name legal here but refused by the path rules is never filed: no device
// refusing it could hold the document, so one device's file would stop every
// other device's pull.
TEST_F(ScanFixture, NamesThePathRulesRefuseAreNotFiledAndEachIsLogged) {
    const std::string refused[] = {"why?.txt", "say \"hi\".txt", "a*b", "a<b>", "a|b", "back\\slash",
                                   "new\nline", "tab\there", "con", "AUX", "Lpt1"};
    for (const std::string& name : refused) file(name, "x");
    file("bad:folder/inside.txt", "x");
    file("bad:folder/deeper/more.txt", "x");
    file("fine.txt", "fine");
    file("con.txt", "allowed: only the whole name counts");
    test::LogCapture log;
    EXPECT_EQ(summary(scan()), (Lines{"NEW con.txt", "NEW fine.txt"}));
    for (const std::string& name : refused)
        EXPECT_NE(log.lines.find("scan skipped " + pathForLog(name) + ": "), std::string::npos) << name;
    EXPECT_NE(log.lines.find("scan skipped bad:folder: InvalidCharacter\n"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("scan skipped con: ReservedName"), std::string::npos);
    EXPECT_NE(log.lines.find("scan skipped new\\x0aline: InvalidCharacter"), std::string::npos)
        << "a control byte never splits the line";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), '\n'), std::size(refused) + 1) << log.lines;
}

// A document the pull cannot write here is missing for good on this device;
// planning its removal would take it from every device.
TEST_F(ScanFixture, DocumentsThePullCannotWriteHereAreNotRemoved) {
    test::TempDir outside;
    doc("", "why?.txt", "refused name");
    doc("odd|folder", "a.txt", "refused folder");
    doc("/abs", "a.txt", "absolute folder");
    doc("Taxes", "2024.pdf", "below a file");
    file("Taxes", "a file where the folder belongs");
    doc("", "Photos", "where a folder stands");
    file("Photos/cat.jpg", "cat");
    doc("Linked", "doc.txt", "below a link");
    ASSERT_EQ(::symlink(outside.path.c_str(), (vault.path + "/Linked").c_str()), 0);
    doc("Plain", "gone.txt", "gone");
    doc("", ".hidden.txt", "hidden");
    EXPECT_EQ(summary(scan()), (Lines{"NEW Taxes", "NEW Photos/cat.jpg", "REMOVE .hidden.txt", "REMOVE Plain/gone.txt"}));
}

// The pass must not stop at one file it cannot read: its row is left out and
// logged, the rest is planned, and its document is not taken for removed.
TEST_F(ScanFixture, AnUnreadableFileIsSkippedAndTheScanGoesOn) {
    doc("", "locked.txt", "locked");
    file("locked.txt", "locked, edited");
    file("sealed-new.txt", "never filed");
    file("readable.txt", "readable");
    ASSERT_EQ(::chmod((vault.path + "/locked.txt").c_str(), 0), 0);
    ASSERT_EQ(::chmod((vault.path + "/sealed-new.txt").c_str(), 0), 0);
    test::NoAccessOverride noOverride;
    ASSERT_TRUE(noOverride.active) << "the capabilities that let root read any file could not be dropped";
    test::LogCapture log;
    ScanHashCache cache;
    auto plan = scanLocal(vault.path, index, &cache, nullptr, synced);
    ASSERT_TRUE(plan) << errorName(plan.error());
    EXPECT_EQ(summary(*plan), (Lines{"NEW readable.txt"}));
    EXPECT_NE(log.lines.find("scan skipped locked.txt: AccessDenied"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("scan skipped sealed-new.txt: AccessDenied"), std::string::npos) << log.lines;
    EXPECT_FALSE(cache.entries.contains("locked.txt"));
}

// A folder the scan cannot open ("Locked") or can list but not search
// ("Unsearchable") ended the whole pass. Now it is left out with one line
// each; what lies below it is unknown, so its documents are neither removed
// nor taken as the source of a move, while the rest is planned as ever.
TEST_F(ScanFixture, AFolderTheScanCannotReadIsSkippedWithItsSubtree) {
    doc("Locked", "a.txt", "a");
    doc("Locked/deeper", "b.txt", "b");
    doc("Unsearchable", "c.txt", "c");
    doc("Plain", "gone.txt", "gone");
    file("Locked/a.txt", "a");
    file("Locked/deeper/b.txt", "b");
    file("Locked/new.txt", "not seen, not filed");
    file("Unsearchable/c.txt", "c");
    file("Open/copy-of-a.txt", "a");
    file("readable.txt", "readable");
    ASSERT_EQ(::chmod((vault.path + "/Locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((vault.path + "/Unsearchable").c_str(), 0444), 0);
    SyncPlan plan;
    test::LogCapture log;
    {
        test::NoAccessOverride noOverride;
        ASSERT_TRUE(noOverride.active) << "the capabilities that let root read any folder could not be dropped";
        plan = scan();
    }
    ASSERT_EQ(::chmod((vault.path + "/Locked").c_str(), 0755), 0);
    ASSERT_EQ(::chmod((vault.path + "/Unsearchable").c_str(), 0755), 0);
    EXPECT_EQ(summary(plan), (Lines{"NEW readable.txt", "NEW Open/copy-of-a.txt", "REMOVE Plain/gone.txt"}));
    EXPECT_EQ(log.lines,
              "warning: scan skipped Locked: AccessDenied\n"
              "warning: scan skipped Unsearchable: AccessDenied\n");
}

TEST(HashLocalFile, HashesInPiecesAndCountsBytes) {
    test::TempDir dir;
    std::string content(200000, 'q');  // several 64 KiB pieces
    test::writeFile(dir.path + "/f", content);
    auto hashed = hashLocalFile(dir.path + "/f");
    ASSERT_TRUE(hashed);
    EXPECT_EQ(hashed->sha256, sha256Hex(content));
    EXPECT_EQ(hashed->bytes_read, 200000u);
    EXPECT_EQ(hashLocalFile(dir.path + "/none").error(), Error::FileNotFound);
}

}  // namespace
}  // namespace ridaz
