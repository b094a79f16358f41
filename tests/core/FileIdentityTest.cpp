#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// On the file system: a rename keeps the node, a copy or a file written
// anew after a delete does not, even when it takes over the freed inode.
// Where the file system keeps no birth time (or the tests hide it), an inode
// alone proves nothing: the renamed file is left to the place and the bytes,
// while another inode is still another file.
TEST(FileIdentity, ARenameKeepsTheFileAndACopyOrANewFileDoesNot) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "birth times hidden" : "birth times as the file system keeps them");
        hideBirthTimesForTests(hidden);
        test::TempDir dir;
        const std::string a = dir.path + "/a.txt";
        test::writeFile(a, "bytes");
        const FileNode first = fileNodeAt(a);
        ASSERT_TRUE(first.known());
        const Sameness renamed = first.birth_ns != 0 ? Sameness::same : Sameness::unknown;
        if (hidden) {
            EXPECT_EQ(first.birth_ns, 0);
        }
        std::filesystem::rename(a, dir.path + "/b.txt");
        EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/b.txt")), renamed);
        EXPECT_EQ(itsVeryFile(first, fileNodeAt(dir.path + "/b.txt")), renamed == Sameness::same);
        test::writeFile(dir.path + "/b.txt", "edited in place");
        EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/b.txt")), renamed);

        std::filesystem::copy_file(dir.path + "/b.txt", dir.path + "/c.txt");
        EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/c.txt")), Sameness::other);

        std::filesystem::remove(dir.path + "/b.txt");
        test::writeFile(dir.path + "/d.txt", "bytes");
        EXPECT_NE(sameness(first, fileNodeAt(dir.path + "/d.txt")), Sameness::same);
        EXPECT_FALSE(fileNodeAt(dir.path + "/gone.txt").known());
    }
    hideBirthTimesForTests(false);
}

// The names editors give the old file as they save with a backup; others,
// however alike, are files of their own.
TEST(FileIdentity, AnEditorsBackupIsKnownByItsName) {
    struct Case {
        const char* backup;
        bool isBackup;
    };
    for (const Case c : {Case{"Docs/n.txt~", true}, Case{"Docs/n.txt.~1~", true}, Case{"Docs/n.txt.~12~", true},
                         Case{"Docs/n.txt", false}, Case{"Docs/n.txt~~", false}, Case{"Docs/n.txt.~~", false},
                         Case{"Docs/n.txt.~1a~", false}, Case{"Docs/n.txt.bak", false}, Case{"Docs/m.txt~", false},
                         Case{"n.txt~", false}})
        EXPECT_EQ(isBackupOf(c.backup, "Docs/n.txt"), c.isBackup) << c.backup;
}

// A copy kept is that copy wherever its user moves it, by its node: not a
// document's file, not one still at its own place too (a second link), not
// one the record also holds at the place asked about.
TEST(FileIdentity, AKeptCopyMovedIsFoundByItsNodeAlone) {
    test::TempDir dir;
    test::writeFile(dir.path + "/k.txt", "K");
    const FileNode copy = fileNodeAt(dir.path + "/k.txt");
    ASSERT_TRUE(copy.known());
    auto recordOf = [&](bool kept, const std::string& alsoAt) {
        SyncedRecord record;
        record.files["k.txt"] = SyncedFile{.blob_hash = "b", .plaintext_sha256 = "s", .kept = kept, .doc_id = "x"};
        record.files["k.txt"].node = copy;
        if (!alsoAt.empty()) record.files[alsoAt] = record.files["k.txt"];
        return record;
    };
    EXPECT_FALSE(keptCopyMovedTo(recordOf(true, ""), dir.path, "b.txt", copy)) << "still at its place";

    std::filesystem::rename(dir.path + "/k.txt", dir.path + "/b.txt");
    EXPECT_TRUE(keptCopyMovedTo(recordOf(true, ""), dir.path, "b.txt", copy));
    EXPECT_FALSE(keptCopyMovedTo(recordOf(false, ""), dir.path, "b.txt", copy)) << "a document's file";
    EXPECT_FALSE(keptCopyMovedTo(recordOf(true, "b.txt"), dir.path, "b.txt", copy)) << "recorded here already";
    EXPECT_FALSE(keptCopyMovedTo(recordOf(true, ""), dir.path, "b.txt", FileNode{})) << "no node to tell";
    test::writeFile(dir.path + "/c.txt", "K");
    EXPECT_FALSE(keptCopyMovedTo(recordOf(true, ""), dir.path, "c.txt", fileNodeAt(dir.path + "/c.txt")))
        << "a new file of the copy's bytes";

    std::filesystem::create_hard_link(dir.path + "/b.txt", dir.path + "/k.txt");
    EXPECT_FALSE(keptCopyMovedTo(recordOf(true, ""), dir.path, "b.txt", copy)) << "a second link";
}

// An entry a document left behind, its file deleted while the document
// moved and was written at its new place, stands for nothing; one whose file
// stands anywhere, or whose document the record does not hold at its place,
// stays for the scan.
TEST(FileIdentity, AnEntryADocumentLeftBehindIsFoundWhereItsFileIsNowhere) {
    test::TempDir dir;
    test::writeFile(dir.path + "/y.txt", "X");
    test::writeFile(dir.path + "/x.txt", "X");
    const FileNode old = fileNodeAt(dir.path + "/x.txt");
    VaultIndex index;
    DocEntry doc;
    doc.filename = "y.txt";
    doc.blob_hash = "b";
    index.docs.put("d", doc);
    auto recordOf = [&](const std::string& placeBlob) {
        SyncedRecord record;
        record.files["x.txt"] = SyncedFile{.blob_hash = "b", .plaintext_sha256 = "s", .doc_id = "d"};
        record.files["x.txt"].node = old;
        record.files["y.txt"] = SyncedFile{.blob_hash = placeBlob, .plaintext_sha256 = "s", .doc_id = "d"};
        record.files["y.txt"].node = fileNodeAt(dir.path + "/y.txt");
        return record;
    };
    EXPECT_TRUE(entriesLeftBehind(recordOf("b"), index, dir.path).empty()) << "its file stands at its place";

    std::filesystem::rename(dir.path + "/x.txt", dir.path + "/z.txt");
    EXPECT_TRUE(entriesLeftBehind(recordOf("b"), index, dir.path).empty()) << "its file stands under another name";

    std::filesystem::remove(dir.path + "/z.txt");
    EXPECT_EQ(entriesLeftBehind(recordOf("b"), index, dir.path), std::vector<std::string>{"x.txt"});
    EXPECT_TRUE(entriesLeftBehind(recordOf("an older blob"), index, dir.path).empty())
        << "the record does not hold the document at its place as it stands";
}

// A document shown back at the place of a copy kept of it, beside its own
// file elsewhere: the copy standing there as kept, with the document's
// bytes, is the document from then on, and the own file the copy. Not where
// the own file holds unfiled work, nor where the copy's file has left or the
// index holds another version.
TEST(FileIdentity, ADocumentShownBackAtItsKeptCopyTurnsTheTwoOnlyWhileBothStandAsSynced) {
    const std::string bytes = "X";
    const std::string sha256 = sha256Hex(bytes);
    struct Case {
        const char* name;
        const char* ownNow;    // the own file's bytes now; null: gone
        bool copyReplaced;     // another file put at the copy's place
        const char* indexBlob;
        bool turned;
    };
    const std::vector<Case> cases = {
        {"both as synced", "X", false, "b", true},
        {"the own file renamed away", nullptr, false, "b", true},
        {"the own file edited", "X, edited", false, "b", false},
        {"the copy's file replaced", "X", true, "b", false},
        {"another version shown", "X", false, "c", false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        test::writeFile(dir.path + "/x.txt", bytes);
        test::writeFile(dir.path + "/y.txt", bytes);
        SyncedRecord record;
        record.files["x.txt"] = SyncedFile{.blob_hash = "b", .plaintext_sha256 = sha256, .kept = true, .doc_id = "d"};
        record.files["x.txt"].node = fileNodeAt(dir.path + "/x.txt");
        record.files["y.txt"] = SyncedFile{.blob_hash = "b", .plaintext_sha256 = sha256, .doc_id = "d"};
        record.files["y.txt"].node = fileNodeAt(dir.path + "/y.txt");
        EXPECT_TRUE(keptBesideItsDocument(record, "x.txt", record.files.at("x.txt"))) << c.name;
        EXPECT_FALSE(keptBesideItsDocument(record, "y.txt", record.files.at("y.txt"))) << c.name;
        if (c.ownNow == nullptr) {
            std::filesystem::rename(dir.path + "/y.txt", dir.path + "/w.txt");
        } else {
            test::writeFile(dir.path + "/y.txt", c.ownNow);
        }
        if (c.copyReplaced) {
            std::filesystem::remove(dir.path + "/x.txt");
            test::writeFile(dir.path + "/x.txt", bytes);
        }
        VaultIndex index;
        DocEntry doc;
        doc.filename = "x.txt";
        doc.blob_hash = c.indexBlob;
        doc.plaintext_sha256 = sha256;
        index.docs.put("d", doc);

        EXPECT_EQ(noteShownBackAtCopy(record, index, dir.path), c.turned) << c.name;
        EXPECT_EQ(record.files.at("x.txt").kept, !c.turned) << c.name;
        EXPECT_EQ(record.files.at("y.txt").kept, c.turned) << c.name;
        EXPECT_EQ(keptBesideItsDocument(record, "y.txt", record.files.at("y.txt")), c.turned) << c.name;
    }
}

}  // namespace
}  // namespace ridaz
