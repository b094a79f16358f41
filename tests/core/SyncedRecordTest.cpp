#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <utility>

#include <gtest/gtest.h>

#include "core/foundation/Sha256.hpp"
#include "core/sync/ConflictCopy.hpp"
#include "core/sync/SettleTime.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// 2026-12-12 08:15:00.250 UTC
constexpr std::int64_t kNoon = 1797063300250;

TEST(SyncedRecord, SavesAndReadsBackAndTakesADamagedFileAsEmpty) {
    test::TempDir home;
    test::FakeEnvironment vars{{"VOVIR_IRUR", home.path}};
    EXPECT_TRUE(readSyncedRecord(vars.env()).files.empty()) << "no file yet";

    SyncedRecord record;
    record.files["Bills/gas.pdf"] = SyncedFile{"b1", sha256Hex("gas"), false};
    record.files[std::string("caf\xC3\xA9/\xFF.txt")] = SyncedFile{"b2", sha256Hex("x"), true, "0190aa3c11220001"};
    record.files["new.txt"] = SyncedFile{"b3", sha256Hex("new"), false, "", false, true};
    record.left.emplace("taken.txt", SyncedFile{"b4", sha256Hex("taken"), true, "0190aa3c11220002"});
    // A second copy set aside at the same name, and files the record knows
    // by their place on disk.
    record.left.emplace("taken.txt", SyncedFile{"b5", sha256Hex("taken again"), true});
    record.files["Bills/gas.pdf"].node = FileNode{2049, 1234567, 1765700000123456789};
    record.files["Bills/gas.pdf"].move_refused_to = "Bills/gas 2024.pdf";
    record.left.begin()->second.node = FileNode{2049, 7654321, 0};
    ASSERT_TRUE(saveSyncedRecord(vars.env(), record));
    EXPECT_EQ(readSyncedRecord(vars.env()), record);
    EXPECT_EQ(test::fileMode(home.path + "/.ridaz/synced.json"), 0600u);

    ASSERT_TRUE(updateSyncedRecord(vars.env(), [](SyncedRecord& r) { r.files.erase("Bills/gas.pdf"); }));
    EXPECT_EQ(readSyncedRecord(vars.env()).files.size(), 2u);

    test::LogCapture log;
    test::writeFile(home.path + "/.ridaz/synced.json", "{\"files\":");
    EXPECT_TRUE(readSyncedRecord(vars.env()).files.empty());
    EXPECT_NE(log.lines.find("synced record unreadable: "), std::string::npos) << log.lines;
}

// One entry the reader refuses costs that entry, not the record: an empty
// record makes every delete made here come back with the next pull. A record
// of an older version, without ids and marks, reads as it always did.
TEST(SyncedRecord, AnEntryThatCannotBeReadIsDroppedAlone) {
    const std::string gas = sha256Hex("gas");
    const std::string good = "{\"path\":\"Bills/gas.pdf\",\"blob_hash\":\"b1\",\"plaintext_sha256\":\"" + gas + "\"}";
    struct Case {
        const char* what;
        std::string entry;
        const char* logged;
    };
    const Case cases[] = {
        {"no path", "{\"blob_hash\":\"b2\",\"plaintext_sha256\":\"" + gas + "\"}", "MissingField"},
        {"no blob", "{\"path\":\"x\",\"plaintext_sha256\":\"" + gas + "\"}", "MissingField"},
        {"kept not a bool", "{\"path\":\"x\",\"blob_hash\":\"b2\",\"plaintext_sha256\":\"s\",\"kept\":1}",
         "UnexpectedToken"},
        {"id too long", "{\"path\":\"x\",\"blob_hash\":\"b2\",\"plaintext_sha256\":\"s\",\"doc_id\":\"" +
                            std::string(kSyncedDocIdMax + 1, 'f') + "\"}",
         "OversizedField"},
        {"not an object", "[]", "UnexpectedToken"},
    };
    for (const Case& c : cases) {
        test::LogCapture log;
        auto parsed = parseSyncedRecord("{\"files\":[" + c.entry + "," + good + "]}");
        ASSERT_TRUE(parsed) << c.what << ": " << errorName(parsed.error());
        EXPECT_EQ(parsed->files, (std::map<std::string, SyncedFile, std::less<>>{
                                     {"Bills/gas.pdf", SyncedFile{"b1", gas}}}))
            << c.what;
        EXPECT_EQ(log.lines, "warning: synced record entry 0 dropped: " + std::string(c.logged) + "\n") << c.what;
    }
    EXPECT_FALSE(parseSyncedRecord("{\"files\":{}}")) << "no list of entries: no record";
    EXPECT_FALSE(parseSyncedRecord("{}"));
}

// A document id is 16 hex digits; the record keeps ids bounded as the device
// keeps every other id, so a damaged or planted record cannot make it hold
// one of a mebibyte. The record's own file limit stays as it is.
TEST(SyncedRecord, AnOverlongDocumentIdIsNotRead) {
    SyncedRecord record;
    record.files["a.txt"] = SyncedFile{"b1", sha256Hex("a"), false, "0190aa3c11220001"};
    EXPECT_EQ(parseSyncedRecord(serializeSyncedRecord(record)).value(), record);

    // Another client's ids may be of any length; one the reader would refuse
    // is not written, and the entry stands without it.
    record.files["long.txt"] = SyncedFile{"b2", sha256Hex("l"), false, std::string(kSyncedDocIdMax + 1, 'f')};
    record.files["huge.txt"] = SyncedFile{"b3", sha256Hex("h"), false, std::string(std::size_t{1} << 20, 'f')};
    record.files["max.txt"] = SyncedFile{"b4", sha256Hex("m"), false, std::string(kSyncedDocIdMax, 'e')};
    auto parsed = parseSyncedRecord(serializeSyncedRecord(record));
    ASSERT_TRUE(parsed) << errorName(parsed.error());
    EXPECT_EQ(parsed->files, (std::map<std::string, SyncedFile, std::less<>>{
                                 {"a.txt", record.files.at("a.txt")},
                                 {"huge.txt", SyncedFile{"b3", sha256Hex("h")}},
                                 {"long.txt", SyncedFile{"b2", sha256Hex("l")}},
                                 {"max.txt", record.files.at("max.txt")}}));
}

// What a pass holds back is kept in optional fields: a record written
// before them reads as before and holds nothing back, and a record that holds
// nothing back is written as it was.
TEST(SyncedRecord, HoldsAreOptionalAndReadBack) {
    const std::string old = "{\"files\":[{\"path\":\"a.txt\",\"blob_hash\":\"b1\",\"plaintext_sha256\":\"" +
                            sha256Hex("a") + "\",\"kept\":false}]}";
    SyncedRecord read = parseSyncedRecord(old).value();
    EXPECT_TRUE(read.held.empty());
    EXPECT_EQ(read.files.at("a.txt").held_since_ms, 0);
    EXPECT_EQ(serializeSyncedRecord(read), old);

    read.held["b9"] = HeldBlob{kNoon};
    read.held["b8"] = HeldBlob{kNoon - 1000, 2};
    read.files.at("a.txt").held_since_ms = kNoon - 2000;
    EXPECT_EQ(parseSyncedRecord(serializeSyncedRecord(read)).value(), read);
    read.files.at("a.txt").held_passes = 2;
    EXPECT_EQ(parseSyncedRecord(serializeSyncedRecord(read)).value(), read);

    // A hold that cannot be read is dropped alone: the files stay.
    const std::string files = old.substr(0, old.size() - 1);
    for (std::string bad : {",\"held\":[{\"blob_hash\":\"b9\"},{\"blob_hash\":\"b8\",\"since_ms\":5}]}",
                            ",\"held\":[{\"blob_hash\":\"b9\",\"since_ms\":\"soon\"},{\"blob_hash\":\"b8\",\"since_ms\":5}]}",
                            ",\"held\":[7,{\"blob_hash\":\"b8\",\"since_ms\":5}]}"}) {
        Result<SyncedRecord> parsed = parseSyncedRecord(files + bad);
        ASSERT_TRUE(parsed) << bad;
        EXPECT_EQ(parsed->files.size(), 1u) << bad;
        EXPECT_EQ(parsed->held, (std::map<std::string, HeldBlob, std::less<>>{{"b8", HeldBlob{5}}})) << bad;
    }
    // A count of pulls that cannot be read, or below one, counts one pull;
    // a larger one than a hold needs counts as many as it needs.
    for (const auto& [count, pulls] : {std::pair{"\"x\"", 1}, {"0", 1}, {"-4", 1}, {"2", 2}, {"99999999999", kHoldPulls}}) {
        const std::string text =
            files + ",\"held\":[{\"blob_hash\":\"b8\",\"since_ms\":5,\"pulls\":" + count + "}]}";
        EXPECT_EQ(parseSyncedRecord(text).value().held.at("b8"), (HeldBlob{5, pulls})) << count;
    }
    Result<SyncedRecord> odd = parseSyncedRecord(files + ",\"held\":{}}");
    ASSERT_TRUE(odd);
    EXPECT_TRUE(odd->held.empty());
    std::string badSince = old;
    badSince.insert(badSince.find("\"kept\""), "\"held_since_ms\":\"x\",");
    EXPECT_EQ(parseSyncedRecord(badSince).value().files.at("a.txt").held_since_ms, 0);
    // A mark from before passes were counted counts one pass; a count that
    // cannot be read, or is out of bounds, is bounded likewise.
    for (const auto& [count, passes] :
         {std::pair{"", 1}, {"\"held_passes\":\"x\",", 1}, {"\"held_passes\":0,", 1}, {"\"held_passes\":2,", 2},
          {"\"held_passes\":99999999999,", kHoldPulls}}) {
        std::string text = old;
        text.insert(text.find("\"kept\""), "\"held_since_ms\":5," + std::string(count));
        const SyncedFile file = parseSyncedRecord(text).value().files.at("a.txt");
        EXPECT_EQ(file.held_since_ms, 5) << count;
        EXPECT_EQ(file.held_passes, passes) << count;
    }
}

// The inodes a pull left under a synced file's other names are an optional
// list: a record from before it reads and is written as it was, and a node
// that cannot be read is dropped alone.
TEST(SyncedRecord, SecondNamesAreOptionalAndReadBack) {
    const std::string old = "{\"files\":[{\"path\":\"a.txt\",\"blob_hash\":\"b1\",\"plaintext_sha256\":\"" +
                            sha256Hex("a") + "\",\"kept\":false}]}";
    SyncedRecord read = parseSyncedRecord(old).value();
    EXPECT_TRUE(read.second_names.empty());
    EXPECT_EQ(serializeSyncedRecord(read), old);

    read.second_names = {FileNode{2049, 77, 1765700000123456789}, FileNode{2049, 78, 0}};
    EXPECT_EQ(parseSyncedRecord(serializeSyncedRecord(read)).value(), read);

    const std::string files = old.substr(0, old.size() - 1);
    for (std::string bad : {",\"second_names\":[{\"device\":2049},{\"device\":1,\"inode\":5}]}",
                            ",\"second_names\":[{\"device\":2049,\"inode\":\"x\"},{\"device\":1,\"inode\":5}]}",
                            ",\"second_names\":[{\"device\":2049,\"inode\":0},{\"device\":1,\"inode\":5}]}",
                            ",\"second_names\":[7,{\"device\":1,\"inode\":5}]}"}) {
        Result<SyncedRecord> parsed = parseSyncedRecord(files + bad);
        ASSERT_TRUE(parsed) << bad;
        EXPECT_EQ(parsed->files.size(), 1u) << bad;
        EXPECT_EQ(parsed->second_names, (std::vector<FileNode>{FileNode{1, 5, 0}})) << bad;
    }
}

// The edit a device is filing is kept beside the version the entry holds,
// in optional fields: a record from before them reads and is written as it
// was, and a mark only half there is dropped, not the entry.
TEST(SyncedRecord, AnEditBeingFiledIsOptionalAndReadBack) {
    const std::string old = "{\"files\":[{\"path\":\"a.txt\",\"blob_hash\":\"b1\",\"plaintext_sha256\":\"" +
                            sha256Hex("a") + "\",\"kept\":false,\"doc_id\":\"0190aa3c11220001\"}]}";
    SyncedRecord read = parseSyncedRecord(old).value();
    EXPECT_TRUE(read.files.at("a.txt").editing_blob.empty());
    EXPECT_TRUE(read.files.at("a.txt").editing_sha256.empty());
    EXPECT_EQ(serializeSyncedRecord(read), old);

    read.files.at("a.txt").editing_blob = "b2";
    read.files.at("a.txt").editing_sha256 = sha256Hex("a2");
    const std::string marked = serializeSyncedRecord(read);
    EXPECT_NE(marked, old);
    EXPECT_EQ(parseSyncedRecord(marked).value(), read);

    std::string half = old;
    half.insert(half.find("\"kept\""), "\"editing_blob\":\"b2\",");
    SyncedRecord halfRead = parseSyncedRecord(half).value();
    EXPECT_EQ(halfRead.files.at("a.txt"), parseSyncedRecord(old).value().files.at("a.txt"));
    std::string odd = old;
    odd.insert(odd.find("\"kept\""), "\"editing_blob\":7,\"editing_sha256\":\"s\",");
    EXPECT_EQ(parseSyncedRecord(odd).value().files.at("a.txt"), parseSyncedRecord(old).value().files.at("a.txt"));
}

// An edit being filed counts as synced only once an index holds its very
// blob at its place for the same document; before that the entry keeps the
// version it was synced at, so an upload that never landed changes nothing.
TEST(SyncedRecord, AnEditBeingFiledIsTakenOnlyWhenTheIndexHoldsItsBlob) {
    SyncedFile editing{"b1", sha256Hex("first"), false, "id1"};
    editing.editing_blob = "b2";
    editing.editing_sha256 = sha256Hex("second");
    SyncedRecord record;
    record.files["n.txt"] = editing;
    record.files["other.txt"] = SyncedFile{"b9", sha256Hex("other"), false, "id9"};

    DocEntry doc;
    doc.filename = "n.txt";
    doc.plaintext_sha256 = sha256Hex("first");
    doc.blob_hash = "b1";
    VaultIndex before;
    before.docs.put("id1", doc);
    SyncedRecord unchanged = record;
    EXPECT_FALSE(noteLandedEdits(unchanged, before)) << "the index still shows the version before the edit";
    EXPECT_EQ(unchanged, record);

    doc.blob_hash = "b2";
    doc.plaintext_sha256 = sha256Hex("second");
    VaultIndex otherDoc;
    otherDoc.docs.put("id2", doc);
    EXPECT_FALSE(noteLandedEdits(unchanged, otherDoc)) << "another document at the place";
    EXPECT_EQ(unchanged, record);

    VaultIndex after;
    after.docs.put("id1", doc);
    SyncedRecord landed = record;
    EXPECT_TRUE(noteLandedEdits(landed, after));
    EXPECT_EQ(landed.files.at("n.txt"), (SyncedFile{"b2", sha256Hex("second"), false, "id1"}));
    EXPECT_EQ(landed.files.at("other.txt"), record.files.at("other.txt"));
    EXPECT_FALSE(noteLandedEdits(landed, after)) << "noted once";
}

// A document of the index at `filename` in the vault's top folder.
DocEntry doc(std::string filename, std::string_view content, std::string blob) {
    DocEntry entry;
    entry.filename = std::move(filename);
    entry.plaintext_sha256 = sha256Hex(content);
    entry.blob_hash = std::move(blob);
    return entry;
}

// Bytes another device removed and filed again at their place are noted as
// the new document where the record holds them under one the index no
// longer has and this device's copy of them still stands there; every other
// entry stays as it is. A copy gone or changed may have gone before the
// index was shown: its user's change was of the removed document.
TEST(SyncedRecord, BytesFiledAgainAtTheirPlaceAreNotedAsTheNewDocument) {
    test::TempDir vault;
    for (const auto& [name, content] : std::vector<std::pair<std::string, std::string>>{
             {"restored.txt", "p"}, {"unnamed.txt", "u"}, {"still.txt", "s"}, {"kept.txt", "k"},
             {"other.txt", "o"}, {"long.txt", "l"}, {"removing.txt", "r"}, {"changed.txt", "changed since"}})
        test::writeFile(vault.path + "/" + name, content);
    std::filesystem::create_directory(vault.path + "/folder.txt");
    SyncedRecord record;
    record.files["gone.txt"] = SyncedFile{"b8", sha256Hex("g"), false, "old8"};
    record.files["changed.txt"] = SyncedFile{"b9", sha256Hex("c"), false, "old9"};
    record.files["folder.txt"] = SyncedFile{"b10", sha256Hex("f"), false, "old10"};
    record.files["restored.txt"] = SyncedFile{"b1", sha256Hex("p"), false, "old1"};
    // Saved anew since it was synced: the file standing there is another.
    record.files["restored.txt"].node = FileNode{1, 12345, 1};
    record.files["unnamed.txt"] = SyncedFile{"b2", sha256Hex("u"), false};  // written before ids were kept
    record.files["still.txt"] = SyncedFile{"b3", sha256Hex("s"), false, "doc3"};
    record.files["kept.txt"] = SyncedFile{"b4", sha256Hex("k"), true, "old4"};
    record.files["other.txt"] = SyncedFile{"b5", sha256Hex("o"), false, "old5"};
    record.files["long.txt"] = SyncedFile{"b6", sha256Hex("l"), false, "old6"};
    SyncedFile removing{"b7", sha256Hex("r"), false, "old7"};
    removing.removing = true;
    record.files["removing.txt"] = removing;

    VaultIndex index;
    index.docs.put("new1", doc("restored.txt", "p", "n1"));
    index.docs.put("new2", doc("unnamed.txt", "u", "n2"));
    index.docs.put("doc3", doc("still.txt", "s", "b3"));
    index.docs.put("new3", doc("still.txt", "s", "n3"));  // the same bytes beside a document still held
    index.docs.put("new4", doc("kept.txt", "k", "n4"));
    index.docs.put("new5", doc("other.txt", "another text", "n5"));
    const std::string longId(kSyncedDocIdMax + 1, 'x');
    index.docs.put(longId, doc("long.txt", "l", "n6"));
    index.docs.put("new7", doc("removing.txt", "r", "n7"));
    index.docs.put("new8", doc("gone.txt", "g", "n8"));
    index.docs.put("new9", doc("changed.txt", "c", "n9"));
    index.docs.put("new10", doc("folder.txt", "f", "n10"));

    SyncedRecord noted = record;
    ASSERT_TRUE(noteRefiledHere(noted, index, vault.path));
    // The record holds the file standing at the place, by its node.
    const auto standing = [&](SyncedFile file, const char* name) {
        file.node = fileNodeAt(vault.path + "/" + name);
        return file;
    };
    EXPECT_EQ(noted.files.at("restored.txt"), standing({"n1", sha256Hex("p"), false, "new1"}, "restored.txt"));
    EXPECT_EQ(noted.files.at("unnamed.txt"), standing({"n2", sha256Hex("u"), false, "new2"}, "unnamed.txt"));
    EXPECT_EQ(noted.files.at("long.txt"), standing({"n6", sha256Hex("l"), false}, "long.txt"))
        << "an id the record refuses";
    // A copy kept of the removed document is the restored one's file too.
    EXPECT_EQ(noted.files.at("kept.txt"), standing({"n4", sha256Hex("k"), false, "new4"}, "kept.txt"));
    for (const char* same : {"still.txt", "other.txt", "removing.txt", "gone.txt", "changed.txt", "folder.txt"})
        EXPECT_EQ(noted.files.at(same), record.files.at(same)) << same;
    EXPECT_FALSE(noteRefiledHere(noted, index, vault.path)) << "noted once";

    SyncedRecord atRest = record;
    atRest.files.erase("unnamed.txt");
    VaultIndex held;
    for (const char* id : {"old1", "doc3", "old4", "old5", "old6", "old7"}) held.docs.put(id, DocEntry{});
    for (const char* id : {"old8", "old9", "old10"}) held.docs.put(id, DocEntry{});
    EXPECT_FALSE(noteRefiledHere(atRest, held, vault.path)) << "every document it synced is still held";
}

// Another device moved a document this device synced and filed a new one
// of its very bytes at the old place: the file still standing there is the
// new document in step, as the pull takes it. A new file saved at the old
// place is not the moved document's file, and neither is a place whose
// document never left. Places noted later in the index are judged as well.
TEST(SyncedRecord, AFileLeftByAMovedDocumentIsShownInStepWithTheOneFiledAtItsPlace) {
    test::TempDir vault;
    for (const char* name : {"left.txt", "saved.txt", "stays.txt", "edited.txt", "fresh.txt"})
        test::writeFile(vault.path + "/" + name, name);
    test::writeFile(vault.path + "/edited.txt", "edited since");
    const auto synced = [&](const char* name, std::string_view content, const char* id, std::string blob = "") {
        SyncedFile file{blob.empty() ? std::string("b-") + id : blob, sha256Hex(content), false, id};
        file.node = fileNodeAt(vault.path + "/" + name);
        return file;
    };
    SyncedRecord record;
    record.files["left.txt"] = synced("left.txt", "left.txt", "moved1");
    record.files["saved.txt"] = synced("saved.txt", "saved.txt", "moved2");
    record.files["saved.txt"].node = FileNode{1, 12345, 1};  // saved anew since it was synced
    record.files["stays.txt"] = synced("stays.txt", "stays.txt", "stays");
    record.files["edited.txt"] = synced("edited.txt", "edited.txt", "moved4");

    VaultIndex index;
    index.docs.put("moved1", doc("elsewhere1.txt", "left.txt", "b-moved1"));
    index.docs.put("moved2", doc("elsewhere2.txt", "saved.txt", "b-moved2"));
    index.docs.put("stays", doc("stays.txt", "stays.txt", "b-stays"));
    index.docs.put("moved4", doc("elsewhere4.txt", "edited.txt", "b-moved4"));
    index.docs.put("new1", doc("left.txt", "left.txt", "n1"));
    index.docs.put("new2", doc("saved.txt", "saved.txt", "n2"));
    index.docs.put("new3", doc("stays.txt", "stays.txt", "n3"));
    index.docs.put("new4", doc("edited.txt", "edited.txt", "n4"));
    index.docs.put("new5", doc("fresh.txt", "fresh.txt", "n5"));

    SyncedRecord noted = record;
    ASSERT_TRUE(noteShownInStep(noted, index, vault.path));
    EXPECT_EQ(noted.files.at("left.txt"), synced("left.txt", "left.txt", "new1", "n1"));
    EXPECT_EQ(noted.files.at("fresh.txt"), synced("fresh.txt", "fresh.txt", "new5", "n5"));
    for (const char* same : {"saved.txt", "stays.txt", "edited.txt"})
        EXPECT_EQ(noted.files.at(same), record.files.at(same)) << same;
    EXPECT_EQ(noted.files.size(), 5u);
    EXPECT_FALSE(noteShownInStep(noted, index, vault.path)) << "noted once";
}

TEST(SyncedRecord, PathsAreKeyedAsTheFileLiesInTheVaultFolder) {
    EXPECT_EQ(syncedPath("", "a.txt"), "a.txt");
    EXPECT_EQ(syncedPath("a//b/", "c.txt"), "a/b/c.txt");
    EXPECT_EQ(syncedPath("Taxes", "x"), "Taxes/x");
}

// Paths no document holds any more: an edited copy leaves its path, set
// aside (the user may have renamed it and put another file there), an
// unchanged one is kept and named once. A gone one stays for the next scan,
// which may find it renamed. One this user may not look at is not known to
// be gone or edited, and stays as it was until it can be read.
TEST(SyncedRecord, SettlingKeepsWhatItCannotLookAt) {
    test::TempDir home;
    test::TempDir vault;
    test::FakeEnvironment vars{{"VOVIR_IRUR", home.path}};
    std::filesystem::create_directories(vault.path + "/Locked");
    test::writeFile(vault.path + "/edited.txt", "edited since");
    test::writeFile(vault.path + "/kept.txt", "kept");
    test::writeFile(vault.path + "/Locked/a.txt", "a");
    test::writeFile(vault.path + "/unreadable.txt", "u");
    SyncedRecord record;
    record.files["gone.txt"] = SyncedFile{"b1", sha256Hex("gone")};
    record.files["edited.txt"] = SyncedFile{"b2", sha256Hex("as synced")};
    record.files["kept.txt"] = SyncedFile{"b3", sha256Hex("kept")};
    record.files["Locked/a.txt"] = SyncedFile{"b4", sha256Hex("a")};
    record.files["unreadable.txt"] = SyncedFile{"b5", sha256Hex("u")};
    // A filing that never landed: the file is unfiled work, not a kept copy.
    test::writeFile(vault.path + "/unfiled.txt", "unfiled");
    record.files["unfiled.txt"] = SyncedFile{"b6", sha256Hex("unfiled"), false, "", false, true};
    ASSERT_EQ(::chmod((vault.path + "/Locked").c_str(), 0), 0);
    ASSERT_EQ(::chmod((vault.path + "/unreadable.txt").c_str(), 0), 0);
    test::LogCapture log;
    {
        test::NoAccessOverride noOverride;
        ASSERT_TRUE(noOverride.active) << "the capabilities that let root read any file could not be dropped";
        ASSERT_TRUE(settleSyncedRecord(vars.env(), vault.path, VaultIndex{}, record));
    }
    ASSERT_EQ(::chmod((vault.path + "/Locked").c_str(), 0755), 0);
    SyncedRecord expected;
    expected.files["gone.txt"] = SyncedFile{"b1", sha256Hex("gone")};
    expected.files["kept.txt"] = SyncedFile{"b3", sha256Hex("kept"), true};
    expected.files["Locked/a.txt"] = SyncedFile{"b4", sha256Hex("a")};
    expected.files["unreadable.txt"] = SyncedFile{"b5", sha256Hex("u")};
    expected.left.emplace("edited.txt", SyncedFile{"b2", sha256Hex("as synced"), true});
    EXPECT_EQ(record, expected);
    EXPECT_EQ(readSyncedRecord(vars.env()), expected);
    EXPECT_EQ(log.lines, "info: kept kept.txt: its document was removed or moved elsewhere\n");
}

// The passes keep synced.json as they last read it, so that one at rest
// neither parses it nor writes it out as text again. What they keep stands
// only for the very bytes it came from: a record another writer saved
// between two passes (here of the same length, as a changed id leaves it)
// is read as saved, and a settle that finds the file changed since puts its
// own record back, though it equals the one kept.
TEST(SyncedRecord, WhatThePassesKeepOfTheRecordStandsOnlyForItsOwnBytes) {
    test::TempDir home;
    test::TempDir vault;
    test::FakeEnvironment vars{{"VOVIR_IRUR", home.path}};
    SyncedRecord ours;
    ours.files["Bills/gas.pdf"] = SyncedFile{"b1", sha256Hex("gas"), false, "0190aa3c11220001"};
    ours.files["kept.txt"] = SyncedFile{"b2", sha256Hex("kept"), true, "0190aa3c11220002"};
    SyncedRecord theirs = ours;
    theirs.files["Bills/gas.pdf"].doc_id = "0190aa3c11220009";
    ASSERT_EQ(serializeSyncedRecord(theirs).size(), serializeSyncedRecord(ours).size());
    ASSERT_TRUE(saveSyncedRecord(vars.env(), ours));
    const std::string path = home.path + "/.ridaz/synced.json";

    StoredRecord stored;
    for (int pass = 0; pass < 2; ++pass) {  // the first parses, the second takes what it kept
        SyncedRecord read = readSyncedRecord(vars.env(), stored);
        ASSERT_EQ(read, ours) << "pass " << pass;
        // No document, no file: the settle changes nothing, and writes nothing.
        const std::string before = test::readFile(path);
        ASSERT_TRUE(settleSyncedRecord(vars.env(), vault.path, VaultIndex{}, read, &stored));
        EXPECT_EQ(read, ours);
        EXPECT_EQ(test::readFile(path), before);
    }
    EXPECT_TRUE(stored.known && stored.settled);

    ASSERT_TRUE(saveSyncedRecord(vars.env(), theirs));
    EXPECT_EQ(readSyncedRecord(vars.env(), stored), theirs);
    EXPECT_EQ(readSyncedRecord(vars.env(), stored), theirs) << "kept as now stored";

    // Kept as settled a moment ago, then saved over by another writer.
    SyncedRecord read = readSyncedRecord(vars.env(), stored);
    ASSERT_TRUE(settleSyncedRecord(vars.env(), vault.path, VaultIndex{}, read, &stored));
    ASSERT_TRUE(saveSyncedRecord(vars.env(), ours));
    ASSERT_TRUE(settleSyncedRecord(vars.env(), vault.path, VaultIndex{}, read, &stored));
    EXPECT_EQ(readSyncedRecord(vars.env()), theirs);
}

TEST(ConflictCopy, NamesCarryTheTimeAndStayWithinTheNameLimit) {
    struct Case {
        std::string filename;
        int attempt;
        std::string expected;
    };
    const std::string longStem(250, 'n');
    const std::string accented = std::string(236, 'e') + "\xC3\xA9\xC3\xA9";  // 240 bytes
    const Case cases[] = {
        {"notes.txt", 0, "notes (conflict 2026-12-12 081500).txt"},
        {"notes.txt", 1, "notes (conflict 2026-12-12 081500 2).txt"},
        {"archive.tar.gz", 0, "archive.tar (conflict 2026-12-12 081500).gz"},
        {"README", 0, "README (conflict 2026-12-12 081500)"},
        {".env", 0, ".env (conflict 2026-12-12 081500)"},
        {longStem + ".txt", 0, std::string(222, 'n') + " (conflict 2026-12-12 081500).txt"},
        {accented, 0, std::string(226, 'e') + " (conflict 2026-12-12 081500)"},
        // The cut would fall inside a two-byte character: it goes before it.
        {std::string(225, 'e') + "\xC3\xA9xyz", 0, std::string(225, 'e') + " (conflict 2026-12-12 081500)"},
    };
    for (const Case& c : cases) {
        std::string name = conflictCopyName(c.filename, kNoon, c.attempt);
        EXPECT_EQ(name, c.expected) << c.filename;
        EXPECT_LE(name.size(), 255u);
    }
    // A cut right before a character keeps the whole of what comes before.
    std::string cut = conflictCopyName(std::string(226, 'e') + "\xC3\xA9" + "tail", kNoon, 0);
    EXPECT_EQ(cut, std::string(226, 'e') + " (conflict 2026-12-12 081500)");
}

struct ConflictFixture : ::testing::Test {
    test::TempDir folder;
    std::string path(const std::string& name) const { return folder.path + "/" + name; }
};

TEST_F(ConflictFixture, OnlyUnsyncedWorkIsKeptAndNothingIsOverwritten) {
    const SyncedFile synced{"b1", sha256Hex("as synced")};
    auto keep = [&](const SyncedFile* known) {
        auto copy = keepConflictCopy(folder.path, "notes.txt", sha256Hex("incoming"), known, kNoon);
        EXPECT_TRUE(copy) << errorName(copy.error());
        return copy ? *copy : std::nullopt;
    };
    EXPECT_EQ(keep(&synced), std::nullopt) << "no file there";
    test::writeFile(path("notes.txt"), "as synced");
    EXPECT_EQ(keep(&synced), std::nullopt) << "the content this device synced";
    test::writeFile(path("notes.txt"), "incoming");
    EXPECT_EQ(keep(nullptr), std::nullopt) << "already what the pull brings";
    ASSERT_EQ(::symlink("elsewhere", path("link.txt").c_str()), 0);
    auto linked = keepConflictCopy(folder.path, "link.txt", sha256Hex("incoming"), nullptr, kNoon);
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, std::nullopt) << "a link is not a file of the user's";

    test::writeFile(path("notes.txt"), "my own edit");
    test::writeFile(path("notes (conflict 2026-12-12 081500).txt"), "an older copy");
    EXPECT_EQ(keep(&synced), "notes (conflict 2026-12-12 081500 2).txt");
    EXPECT_EQ(test::readFile(path("notes (conflict 2026-12-12 081500 2).txt")), "my own edit");
    EXPECT_EQ(test::readFile(path("notes (conflict 2026-12-12 081500).txt")), "an older copy");
    EXPECT_EQ(test::readFile(path("notes.txt")), "my own edit") << "the original stays for the pull to replace";
    EXPECT_EQ(keep(nullptr), "notes (conflict 2026-12-12 081500 3).txt") << "unknown content counts as unsynced";
}

TEST(ScanWithRecord, AKeptCopyIsNeitherFiledNorMovedButAnEditedOneIs) {
    test::TempDir vault;
    auto file = [&](const std::string& rel, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(vault.path + "/" + rel).parent_path());
        test::writeFile(vault.path + "/" + rel, content);
    };
    VaultIndex index;
    DocEntry moved;
    moved.folder = "New";
    moved.filename = "b.txt";
    moved.plaintext_sha256 = sha256Hex("b");
    moved.blob_hash = "blob-b";
    index.docs.put("id1", moved);
    // "Old/b.txt" was synced here and its document moved to "New/b.txt",
    // whose file has not arrived yet; "gone.txt" was removed elsewhere.
    file("Old/b.txt", "b");
    file("gone.txt", "gone");
    file("edited.txt", "edited since");
    SyncedRecord synced;
    synced.files["Old/b.txt"] = SyncedFile{"blob-b", sha256Hex("b")};
    synced.files["gone.txt"] = SyncedFile{"blob-g", sha256Hex("gone")};
    synced.files["edited.txt"] = SyncedFile{"blob-e", sha256Hex("as synced")};
    PullSet pull{"blob-b"};

    auto plan = scanLocal(vault.path, index, nullptr, &pull, synced);
    ASSERT_TRUE(plan);
    ASSERT_EQ(plan->rows.size(), 1u);
    EXPECT_EQ(plan->rows[0].kind, PlanKind::NEW);
    EXPECT_EQ(plan->rows[0].path, "edited.txt");

    auto unknown = scanLocal(vault.path, index, nullptr, &pull, SyncedRecord{});
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->rows.size(), 3u) << "with nothing recorded: a move and two new files";
}

}  // namespace
}  // namespace ridaz
