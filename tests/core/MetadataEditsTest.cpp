/*
 * Tests the edits a user makes to tags, folders and documents, all of them on an in-memory
 * VaultIndex. Text helpers come first: ordering tags, splitting a typed tag list, cutting a path
 * and ending a field at its zero byte. The folder and document setters follow, and they treat tags
 * differently: setFolderMeta normalises them, setDocMeta stores them as given. The last test
 * checks that workers stop the process on a request that is not theirs.
 */
#include <gtest/gtest.h>

#include "core/index/MetadataEdits.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/sync/VaultState.hpp"

namespace ridaz {
namespace {

using Tags = std::vector<std::string>;

TEST(MetadataEdits, NormaliseTagsSortsWithoutCaseAndDropsRepeats) {
    struct Row {
        const char* name;
        Tags input;
        Tags expected;
    };
    // Tags that differ only in case compare equal, keep their input order and are both kept; only
    // exact repeats go. In Bills, bills, Bills the repeats are not neighbours even after sorting,
    // so comparing each tag with just the one before it would miss the third. Bytes outside ASCII
    // sort by value, which puts 0xc3 after z.
    const Row rows[] = {
        {"case variants stay in input order", {"tax", "bills", "Tax", "bills"}, {"bills", "tax", "Tax"}},
        {"variants alone stay as they are", {"Bills", "bills"}, {"Bills", "bills"}},
        {"a repeat with a variant between goes", {"Bills", "bills", "Bills"}, {"Bills", "bills"}},
        {"prefix sorts first", {"taxes", "Tax"}, {"Tax", "taxes"}},
        {"empty tags are kept once", {"", "a", ""}, {"", "a"}},
        {"nothing is trimmed", {" a", "a"}, {" a", "a"}},
        {"only ASCII letters fold", {"\xc3\x89t\xc3\xa9", "zoo"}, {"zoo", "\xc3\x89t\xc3\xa9"}},
        {"empty list", {}, {}},
    };
    for (const Row& row : rows) EXPECT_EQ(normaliseTags(row.input), row.expected) << row.name;
}

TEST(MetadataEdits, ParseTagListTrimsSplitsAndNormalises) {
    struct Row {
        const char* name;
        std::string_view text;
        Tags expected;
    };
    // The first row cuts into tax, Bills, an empty piece, tax and bills. Empty pieces are dropped,
    // then sorting and removing the repeat leaves Bills, bills, tax.
    const Row rows[] = {
        {"mixed field", " tax , Bills,,tax,\tbills ", {"Bills", "bills", "tax"}},
        {"empty text", "", {}},
        {"only separators", " ,\t, ,,", {}},
        {"inner blanks stay", "home office", {"home office"}},
        {"one piece", "x", {"x"}},
    };
    for (const Row& row : rows) EXPECT_EQ(parseTagList(row.text), row.expected) << row.name;
}

TEST(MetadataEdits, SplitVaultPathCutsAtTheLastSlash) {
    struct Row {
        std::string_view rel, folder, filename;
    };
    // Without a slash the folder is empty; with a slash at the end the filename is empty.
    const Row rows[] = {
        {"Incoming/scan.pdf", "Incoming", "scan.pdf"},
        {"scan.pdf", "", "scan.pdf"},
        {"Taxes/2024/return.pdf", "Taxes/2024", "return.pdf"},
        {"Folder/", "Folder", ""},
    };
    for (const Row& row : rows) {
        auto [folder, filename] = splitVaultPath(row.rel);
        EXPECT_EQ(folder, row.folder) << row.rel;
        EXPECT_EQ(filename, row.filename) << row.rel;
    }
}

TEST(MetadataEdits, FieldTextEndsAtTheFirstZeroByte) {
    // The explicit length of 8 carries the zero byte and the junk behind it into the call.
    EXPECT_EQ(fieldText(std::string_view("tax\0junk", 8)), "tax");
    EXPECT_EQ(fieldText(std::string_view("\0tax", 4)), "");
    EXPECT_EQ(fieldText("full"), "full");
}

// Three entries, so that removing or replacing one also shows whether the others keep their
// places.
VaultIndex foldersIndex() {
    VaultIndex index;
    index.folders.put("A", FolderEntry{{"x"}, false});
    index.folders.put("B", FolderEntry{{"y"}, true});
    index.folders.put("C", FolderEntry{{"z"}, false});
    return index;
}

std::vector<std::string> folderKeys(const VaultIndex& index) {
    std::vector<std::string> keys;
    for (const auto& entry : index.folders) keys.push_back(entry.key);
    return keys;
}

TEST(MetadataEdits, SetFolderMetaKeepsAnEntryOnlyWithTagsOrFavorite) {
    struct Row {
        const char* name;
        std::string path;
        Tags tags;
        bool favorited;
        std::vector<std::string> keys;
        std::optional<FolderEntry> entry;
    };
    // An entry exists only while it has tags or is a favourite. Clearing both on B removes it, and
    // doing so for the unknown D creates nothing. An existing folder keeps its position, a new one
    // goes to the end.
    const Row rows[] = {
        {"no tags, no favorite removes", "B", {}, false, {"A", "C"}, std::nullopt},
        {"favorite without tags stays", "B", {}, true, {"A", "B", "C"}, FolderEntry{{}, true}},
        {"replaced in place, tags normalised", "A", {"b", "a", "b"}, false, {"A", "B", "C"}, FolderEntry{{"a", "b"}, false}},
        {"new folder goes last", "D", {"q"}, false, {"A", "B", "C", "D"}, FolderEntry{{"q"}, false}},
        {"absent folder stays absent", "D", {}, false, {"A", "B", "C"}, std::nullopt},
    };
    for (const Row& row : rows) {
        VaultIndex index = foldersIndex();
        setFolderMeta(index, row.path, row.tags, row.favorited);
        EXPECT_EQ(folderKeys(index), row.keys) << row.name;
        const FolderEntry* entry = index.folders.find(row.path);
        // find returns null for an absent folder, which becomes nullopt here to match the row.
        EXPECT_EQ(entry ? std::optional<FolderEntry>(*entry) : std::nullopt, row.entry) << row.name;
    }
}

TEST(MetadataEdits, SetDocMetaReplacesDescriptionAndTagsAsGiven) {
    VaultIndex index;
    DocEntry doc;
    doc.filename = "a.pdf";
    doc.description = "old";
    doc.tags = {"old"};
    // Set beforehand so the test can show that setDocMeta leaves the favourite mark alone.
    doc.favorited = true;
    index.docs.put("d1", doc);
    setDocMeta(index, "d1", "new words", {"z", "a", "z"});
    EXPECT_EQ(index.docs.find("d1")->description, "new words");
    EXPECT_EQ(index.docs.find("d1")->tags, (Tags{"z", "a", "z"})) << "not normalised";
    EXPECT_TRUE(index.docs.find("d1")->favorited);
    // A full copy, so the comparison proves that an unknown id changes nothing and adds no
    // document.
    const VaultIndex before = index;
    setDocMeta(index, "missing", "x", {"x"});
    EXPECT_EQ(index, before);
}

}  // namespace
}  // namespace ridaz

namespace ridaz {
namespace {

// A request the worker was not meant for is a fault of the shell: the
// process stops before anything is fetched.
TEST(MetadataWorkersDeathTest, RequestsFromAnotherModalStopTheProcess) {
    // In this style the child process runs the test again from its start rather than continuing
    // from a bare fork, which matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Session session;
    // Default-built requests serve as the wrong ones, and the quoted words must appear in the
    // message printed on the way out.
    EXPECT_DEATH(tagOpWorker(session, TagOpRequest{}), "tag modal");
    EXPECT_DEATH(editMetaWorker(session, EditMetaRequest{}), "metadata editor");
    EXPECT_DEATH(favWorker(session, FavEdit{}), "no favorite request");
}

}  // namespace
}  // namespace ridaz
