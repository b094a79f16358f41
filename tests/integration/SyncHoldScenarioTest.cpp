// How long a pass holds back for a save that may be under way, and what the
// pull that held writes meanwhile: a folder that never settles holds a
// document and a delete only for a bounded time, the head moves on past a
// held document, an edit of a file such a pull wrote is filed as an edit,
// and an index upload that landed before its conflict is not made again.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/sync/ApplyPlan.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncHoldScenario = DevServerTest;


// A program that saves a file of `folder` every second or two through a
// temporary file and a rename changes the folder that often.
void keepBusy(VaultDevice& d, std::string_view folder) { setMtime(d.path(folder), d.clock.nowMs - 500); }

// One auto-sync pass of `d` while `folder` is busy; the blobs it downloaded.
std::size_t busyPass(VaultDevice& d, const DevServer& server, std::string_view folder) {
    keepBusy(d, folder);
    const std::size_t before = countRequests(server, "GET", "/v1/blobs/");
    EXPECT_EQ(d.runAutoSync(), JobStatus::done) << d.state.sync.job.error;
    d.loadIndex();
    return countRequests(server, "GET", "/v1/blobs/") - before;
}

// A's Logs/n.txt ("N") and other.txt, filed by a first pass: the id of
// the document of Logs/n.txt.
std::string firstPassWithLogsFile(VaultDevice& a) {
    a.write("Logs/n.txt", "N");
    a.write("other.txt", "other");
    a.loadIndex();
    pass(a);
    return docIdAt(a, "Logs/n.txt");
}

// A synced file renamed or moved while the folder it leaves is busy, so
// that each pass holds the move.
struct HeldMove {
    std::string_view name;
    std::string_view from;
    std::string_view to;
    std::string_view busy;  // the folder the file leaves
};
constexpr HeldMove kHeldMoves[] = {
    {"renamed within Logs/", "Logs/n.txt", "Logs/m.txt", "Logs"},
    {"moved out of Logs/", "Logs/n.txt", "m.txt", "Logs"},
    {"moved into Logs/ from a busy top folder", "n.txt", "Logs/m.txt", ""},
};

// The files of the vault folder whose names say they are conflict copies.
std::vector<std::string> conflictCopies(const VaultDevice& d) {
    std::vector<std::string> copies;
    for (const auto& [path, content] : folderContents(d.state.vaultPath))
        if (path.find("conflict") != std::string::npos) copies.push_back(path);
    return copies;
}

// Logs/ on A never settles: B files a report there and A's user deletes
// Logs/old.txt. Both wait while the hold lasts, each pass downloading
// nothing it wrote before; once the hold is over the report is written and
// the delete filed. B's other.txt, filed while A holds, is downloaded once.
TEST_F(SyncHoldScenario, ABusyFolderHoldsADocumentAndADeleteOnlyForABoundedTime) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Logs/old.txt", "old notes");
    a.write("Logs/kept.txt", "kept notes");
    firstPasses(a, b);
    b.write("Logs/report.txt", "B's report");
    pass(b);
    std::filesystem::remove(a.path("Logs/old.txt"));
    a.settle();
    const std::int64_t start = a.clock.nowMs;
    const std::string headBefore = a.state.config->head.value_or("");

    constexpr std::int64_t kPassEveryMs = 2000;
    std::vector<std::size_t> downloads;
    for (std::int64_t at = start; at - start < kHoldLimitMs; at += kPassEveryMs) {
        a.clock.nowMs = at;
        downloads.push_back(busyPass(a, server, "Logs"));
        if (HasFatalFailure()) return;
        EXPECT_FALSE(std::filesystem::exists(a.path("Logs/report.txt"))) << "held at +" << at - start << " ms";
        EXPECT_TRUE(serverDocs(a).contains("Logs/old.txt")) << "held at +" << at - start << " ms";
        if (at == start) {
            EXPECT_NE(a.state.config->head.value_or(""), headBefore) << "the head moves on past a held document";
            b.write("other.txt", "B's other note");
            pass(b);
        }
    }
    std::vector<std::size_t> expected(downloads.size(), 0);
    expected.at(1) = 1;  // other.txt, once
    EXPECT_EQ(downloads, expected);
    EXPECT_EQ(a.read("other.txt"), "B's other note");

    a.clock.nowMs = start + kHoldLimitMs;
    EXPECT_EQ(busyPass(a, server, "Logs"), 1u) << "the report, once its hold is over";
    EXPECT_EQ(a.read("Logs/report.txt"), "B's report");
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Logs/kept.txt", sha256Hex("kept notes")},
                                                                 {"Logs/report.txt", sha256Hex("B's report")},
                                                                 {"other.txt", sha256Hex("B's other note")}}));
    const SyncedRecord record = readSyncedRecord(a.state.env);
    EXPECT_TRUE(record.held.empty());
    for (const auto& [path, file] : record.files) EXPECT_EQ(file.held_since_ms, 0) << path;

    // Still busy, nothing more is fetched, and the folder stays as it is.
    a.clock.nowMs += kPassEveryMs;
    EXPECT_EQ(busyPass(a, server, "Logs"), 0u);
    EXPECT_EQ(folderContents(a.path("Logs")), (std::map<std::string, std::string>{
                                                  {"kept.txt", "kept notes"}, {"report.txt", "B's report"}}));
    EXPECT_TRUE(conflictCopies(a).empty());
}

// When a hold ends (its time is over, and a third pull finds the folder
// busy), the document is written only where its place is still empty: a
// file the user's program put there meanwhile is kept, as a conflict copy,
// and both versions are filed.
TEST_F(SyncHoldScenario, AHoldThatEndsWritesNoDocumentOverAFileSavedMeanwhile) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Logs/kept.txt", "kept notes");
    firstPasses(a, b);
    b.write("Logs/report.txt", "B's report");
    pass(b);
    a.settle();
    const std::int64_t start = a.clock.nowMs;
    busyPass(a, server, "Logs");
    ASSERT_FALSE(std::filesystem::exists(a.path("Logs/report.txt")));

    a.clock.nowMs = start + kSettleMs;
    busyPass(a, server, "Logs");
    ASSERT_FALSE(std::filesystem::exists(a.path("Logs/report.txt"))) << "held at the second pull";
    a.write("Logs/report.txt", "A's own report");
    a.clock.nowMs = start + kHoldLimitMs;
    keepBusy(a, "Logs");
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    EXPECT_EQ(a.read("Logs/report.txt"), "B's report");
    const std::vector<std::string> copies = conflictCopies(a);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(a.read(copies.front()), "A's own report");
    passRounds(a, b);
    std::set<std::string> filed;
    for (const auto& [path, hash] : serverDocs(a)) filed.insert(hash);
    EXPECT_TRUE(filed.contains(sha256Hex("B's report")));
    EXPECT_TRUE(filed.contains(sha256Hex("A's own report")));
}

// A's user saves Logs/n.txt by deleting and writing it again, twice, the
// second time long after the first, and a pass runs in each save's gap
// while B's edit of the file waits to be pulled. Two saves far apart are not
// a folder that never settles: B's edit is not written into the second
// gap, where the save would land on it unseen and file over it.
TEST_F(SyncHoldScenario, TwoSavesFarApartEachSeenByAPullKeepBothVersions) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Logs/n.txt", "first");
    firstPasses(a, b);
    b.write("Logs/n.txt", "B's edit");
    pass(b);
    a.settle();
    for (const std::string_view saved : {"A's edit", "A's second edit"}) {
        std::filesystem::remove(a.path("Logs/n.txt"));
        keepBusy(a, "Logs");
        ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        a.write("Logs/n.txt", saved);
        a.clock.nowMs += kHoldLimitMs + 10 * kSettleMs;
    }
    passRounds(a, b);
    std::set<std::string> filed;
    for (const auto& [path, hash] : serverDocs(a)) filed.insert(hash);
    EXPECT_TRUE(filed.contains(sha256Hex("B's edit")));
    EXPECT_TRUE(filed.contains(sha256Hex("A's second edit")));
}

// A's user saves Logs/n.txt by deleting and writing it again, twice, the
// second time long after the first, and a pass runs in each save's gap and
// none between them. The first save's hold, never seen to end, does not end
// the second one's at once: the removal waits, the save lands, and the
// document keeps its id.
TEST_F(SyncHoldScenario, TwoSavesFarApartEachSeenByAPassKeepTheDocument) {
    VaultDevice a(server, device);
    const std::string id = firstPassWithLogsFile(a);
    ASSERT_FALSE(id.empty());
    for (const std::string_view saved : {"N, saved", "N, saved again"}) {
        std::filesystem::remove(a.path("Logs/n.txt"));
        busyPass(a, server, "Logs");
        if (HasFatalFailure()) return;
        EXPECT_EQ(docIdAt(a, "Logs/n.txt"), id) << "the removal is held while the save is under way";
        a.write("Logs/n.txt", saved);
        a.clock.nowMs += kHoldLimitMs + 10 * kSettleMs;
    }
    pass(a);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Logs/n.txt", sha256Hex("N, saved again")},
                                                                 {"other.txt", sha256Hex("other")}}));
    EXPECT_EQ(docIdAt(a, "Logs/n.txt"), id);
}

// A's user deletes Logs/n.txt while Logs/ is busy, so the pass holds the
// removal back; the user then puts the file back from the trash and renames
// it before the next pass. The file put back is the document, as a save by
// delete and rewrite is: the rename moves it, and no document of those
// bytes is filed anew or removed.
TEST_F(SyncHoldScenario, AFileRestoredWhileItsRemovalIsHeldAndRenamedMovesTheDocument) {
    struct Case {
        std::string_view to;
        bool hidden;
    };
    for (const Case c : {Case{"Logs/m.txt", false}, Case{"Docs/m.txt", false}, Case{"Logs/m.txt", true},
                         Case{"Docs/m.txt", true}}) {
        SCOPED_TRACE(std::string(c.to) + (c.hidden ? ", no birth times" : ", birth times"));
        const BirthTimesHidden noBirthTimes(c.hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassWithLogsFile(a);
        ASSERT_FALSE(id.empty());
        holdInode(a, "Logs/n.txt");
        std::filesystem::remove(a.path("Logs/n.txt"));
        busyPass(a, server, "Logs");
        if (HasFatalFailure()) return;
        ASSERT_EQ(docIdAt(a, "Logs/n.txt"), id) << "the removal is held";

        a.write("Logs/n.txt", "N");
        std::filesystem::create_directories(a.path("Docs"));
        std::filesystem::rename(a.path("Logs/n.txt"), a.path(c.to));
        a.clock.nowMs += kHoldLimitMs + 10 * kSettleMs;
        pass(a);
        EXPECT_EQ(serverIds(a), (std::map<std::string, std::string>{{std::string(c.to), id},
                                                                     {"other.txt", docIdAt(a, "other.txt")}}));
        EXPECT_EQ(serverDocs(a)[std::string(c.to)], sha256Hex("N"));
    }
}

// B renames the folder Docs to Papers and files it. A, before pulling,
// saves Docs/x.txt by deleting it and writing it anew, a pass running while
// it is away. The removal that pass plans names the document's place in the
// index, Papers/x.txt, yet the save is under way in Docs/, where A's file
// was: the removal waits for Docs/, and so does the pull's copy of the
// document, so the save ends as it would with no pass between: the
// document keeps its id and A's save reaches the server. Deleted for good
// while Docs/ stays busy, the document is removed once the hold is over, as
// every hold ends, and never written back meanwhile.
TEST_F(SyncHoldScenario, ASaveUnderWayWhereTheIndexMovedTheDocumentAwayKeepsIt) {
    for (const bool savedAnew : {true, false}) {
        SCOPED_TRACE(savedAnew ? "saved anew" : "deleted for good");
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Docs/x.txt", "X");
        a.write("Docs/other.txt", "other");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "Docs/x.txt");
        ASSERT_FALSE(id.empty());
        std::filesystem::rename(b.path("Docs"), b.path("Papers"));
        pass(b);
        ASSERT_EQ(docIdAt(b, "Papers/x.txt"), id);

        a.loadIndex();
        std::filesystem::remove(a.path("Docs/x.txt"));
        a.settle();
        const std::int64_t start = a.clock.nowMs;
        busyPass(a, server, "Docs");
        if (HasFatalFailure()) return;
        EXPECT_EQ(docIdAt(a, "Papers/x.txt"), id) << "the removal is held while the save is under way";
        if (savedAnew) {
            a.write("Docs/x.txt", "X, saved anew on A");
            passRounds(a, b);
            EXPECT_EQ(docIdAt(a, "Papers/x.txt"), id) << "the document keeps its id";
            EXPECT_TRUE(serverContents(a).contains(sha256Hex("X, saved anew on A"))) << "A's save is not lost";
            continue;
        }
        for (std::int64_t at = start + 2000; at - start < kHoldLimitMs; at += 2000) {
            a.clock.nowMs = at;
            busyPass(a, server, "Docs");
            if (HasFatalFailure()) return;
            EXPECT_EQ(docIdAt(a, "Papers/x.txt"), id) << "held at +" << at - start << " ms";
            EXPECT_FALSE(std::filesystem::exists(a.path("Papers/x.txt"))) << "at +" << at - start << " ms";
        }
        a.clock.nowMs = start + kHoldLimitMs;
        busyPass(a, server, "Docs");
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Papers/other.txt", sha256Hex("other")}}))
            << "the removal is filed once its hold is over";
        EXPECT_FALSE(std::filesystem::exists(a.path("Papers/x.txt")));
    }
}

// A move an auto-sync pass held back, as its folder had just changed, and
// "Scan for Changes" then filed leaves no hold behind: a save of the moved
// file long after, with a pass in its gap, is held as any save is, and the
// document keeps its id.
TEST_F(SyncHoldScenario, AHeldMoveFiledByScanAndApplyLeavesNoHoldBehind) {
    VaultDevice a(server, device);
    const std::string id = firstPassWithLogsFile(a);
    ASSERT_FALSE(id.empty());
    std::filesystem::rename(a.path("Logs/n.txt"), a.path("Logs/m.txt"));
    busyPass(a, server, "Logs");
    ASSERT_EQ(docIdAt(a, "Logs/n.txt"), id) << "the move is held";

    a.settle();
    scanAndApply(a);
    if (HasFatalFailure()) return;
    ASSERT_EQ(docIdAt(a, "Logs/m.txt"), id);

    a.clock.nowMs += kHoldLimitMs + 10 * kSettleMs;
    std::filesystem::remove(a.path("Logs/m.txt"));
    busyPass(a, server, "Logs");
    EXPECT_EQ(docIdAt(a, "Logs/m.txt"), id) << "the removal is held while the save is under way";
    a.write("Logs/m.txt", "N, saved");
    pass(a);
    EXPECT_EQ(docIdAt(a, "Logs/m.txt"), id);
}

// A's user renames a synced file while the folder it leaves is busy, so
// each pass holds the move; B edits the document meanwhile, and A loads
// the index with B's edit while the move is still held. The file at the
// new name is the document's own, as the file system shows: the rename
// stays, B's edit arrives there, and the document keeps its id, with no
// file back at the old name on A, no copy filed and A's older bytes never
// sent up as an edit of A's. B keeps its file at the old name unfiled, as
// it keeps any file whose document moved elsewhere.
TEST_F(SyncHoldScenario, AMoveHeldForABusyFolderStaysWhenAnotherDeviceEditsTheDocument) {
    for (const HeldMove& c : kHeldMoves) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write(c.from, "N");
        a.write("Logs/kept.txt", "kept notes");
        firstPasses(a, b);
        const std::string id = docIdAt(a, std::string(c.from));
        ASSERT_FALSE(id.empty());

        std::filesystem::rename(a.path(c.from), a.path(c.to));
        a.settle();
        const std::int64_t start = a.clock.nowMs;
        busyPass(a, server, c.busy);
        ASSERT_EQ(docIdAt(a, std::string(c.from)), id) << "the move is held";
        b.write(c.from, "N, edited on B");
        pass(b);
        ASSERT_EQ(docIdAt(b, std::string(c.from)), id) << "B's edit is filed as an edit";
        for (std::int64_t at = start + 2000; at - start < kHoldLimitMs + 4 * kSettleMs; at += 2000) {
            a.clock.nowMs = at;
            busyPass(a, server, c.busy);
            if (HasFatalFailure()) return;
            EXPECT_FALSE(std::filesystem::exists(a.path(c.from))) << "at +" << at - start << " ms";
        }
        passRounds(a, b);
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{std::string(c.to), sha256Hex("N, edited on B")},
                                                                     {"Logs/kept.txt", sha256Hex("kept notes")}}));
        EXPECT_EQ(docIdAt(a, std::string(c.to)), id) << "one document, which kept its id";
        EXPECT_EQ(vaultFiles(a), (std::map<std::string, std::string>{{std::string(c.to), "N, edited on B"},
                                                                     {"Logs/kept.txt", "kept notes"}}));
        const std::map<std::string, std::string> onB = vaultFiles(b);
        EXPECT_EQ(onB.contains(std::string(c.to)) ? onB.at(std::string(c.to)) : "", "N, edited on B");
        // A's file, as A synced it, is no edit of A's: nothing goes up but
        // the move, and no row fails.
        EXPECT_EQ(log.lines.find("apply failed"), std::string::npos) << log.lines;
    }
}

// A's user renames Logs/n.txt while Logs/ is busy, so the move waits; B
// edits the document meanwhile, and A's pull shows that edit. Then A's
// editor saves the renamed file keeping a backup: the file renamed to
// `name~`, a new file written at the name. The saved file is the document,
// moved and edited, and the backup a new file of the old bytes, as for a
// move no hold kept back; and the save, made on the version A synced, meets
// B's edit as a conflict once the move is filed, both texts kept. Followed
// by its node to the backup, the document would stand at a name no user
// gave it; or, with the backup filed while the move waits, the save would
// go up as new work, or over B's edit. Saved in place, with no backup, the
// renamed file is as much the document moved and edited.
TEST_F(SyncHoldScenario, AHeldMoveSavedWithABackupKeepsTheDocumentAtTheSavedName) {
    for (const bool withBackup : {true, false}) {
        for (const HeldMove& c : kHeldMoves) {
            SCOPED_TRACE(std::string(c.name) + (withBackup ? ", saved with a backup" : ", saved in place"));
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write(c.from, "N");
            a.write("Logs/kept.txt", "kept notes");
            firstPasses(a, b);
            const std::string id = docIdAt(a, std::string(c.from));
            ASSERT_FALSE(id.empty());

            std::filesystem::rename(a.path(c.from), a.path(c.to));
            a.settle();
            const std::int64_t start = a.clock.nowMs;
            busyPass(a, server, c.busy);
            ASSERT_EQ(docIdAt(a, std::string(c.from)), id) << "the move is held";
            b.write(c.from, "N, edited on B");
            pass(b);
            a.clock.nowMs = start + 2000;
            busyPass(a, server, c.busy);
            ASSERT_EQ(docIdAt(a, std::string(c.from)), id) << "the move is held still";

            const std::string backup = std::string(c.to) + "~";
            if (withBackup) std::filesystem::rename(a.path(c.to), a.path(backup));
            a.write(c.to, "N, saved on A");
            for (std::int64_t at = start + 4000; at - start < kHoldLimitMs + 4 * kSettleMs; at += 2000) {
                a.clock.nowMs = at;
                busyPass(a, server, c.busy);
                if (HasFatalFailure()) return;
            }
            passRounds(a, b);
            if (withBackup) {
                const std::string backupId = docIdAt(a, backup);
                EXPECT_FALSE(backupId.empty()) << "the backup is filed";
                EXPECT_NE(backupId, id) << "the backup is a new file, not the document moved";
                EXPECT_EQ(a.read(backup), "N");
            }
            const std::map<std::string, std::string> places = placesById(a);
            ASSERT_TRUE(places.contains(id)) << "the document is kept";
            const std::string& at = places.at(id);
            const std::string stem(c.to.substr(0, c.to.size() - 4));
            EXPECT_TRUE(at == c.to || at.starts_with(stem + " (conflict")) << "the document stands at " << at;
            std::set<std::string> texts;
            for (const auto& [path, content] : vaultFiles(a)) texts.insert(content);
            std::set<std::string> filed;
            for (const auto& [path, sha256] : serverDocs(a)) filed.insert(sha256);
            for (const char* text : {"N, saved on A", "N, edited on B"}) {
                EXPECT_TRUE(texts.contains(text)) << text << " on A";
                EXPECT_TRUE(filed.contains(sha256Hex(text))) << text << " on the server";
            }
        }
    }
}

// B files notes.txt and Busy/held.txt. A's pull writes notes.txt and holds
// held.txt back, as Busy/ changed a moment ago; A's user then edits
// notes.txt and passes while Busy/ is still busy. With `headPutBack` the
// head stays where it was before that pull, as a head that could not be
// saved leaves it, so the server lists notes.txt's blob again.
void editAFileAHeldBackPullWrote(VaultDevice& a, VaultDevice& b, const DevServer& server, bool headPutBack) {
    a.write("Busy/keep.txt", "keep");
    firstPasses(a, b);
    b.write("notes.txt", "B's notes");
    b.write("Busy/held.txt", "B's held note");
    pass(b);
    const std::string id = docIdAt(b, "notes.txt");
    const std::optional<std::string> headBefore = a.state.config->head;

    a.settle();
    busyPass(a, server, "Busy");
    ASSERT_EQ(a.read("notes.txt"), "B's notes");
    ASSERT_FALSE(std::filesystem::exists(a.path("Busy/held.txt")));
    if (headPutBack) {
        ASSERT_TRUE(updateConfig(a.state.env, [&](Config& config) -> Status {
            config.head = headBefore;
            return {};
        }));
        a.reloadConfig();
    }

    a.write("notes.txt", "B's notes, edited on A");
    for (int round = 0; round < 2; ++round) {
        a.settle();
        busyPass(a, server, "Busy");
        if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_EQ(a.read("notes.txt"), "B's notes, edited on A");
    EXPECT_TRUE(conflictCopies(a).empty());
    std::map<std::string, std::string> docs = serverDocs(a);
    EXPECT_EQ(docs.contains("notes.txt") ? docs.at("notes.txt") : "", sha256Hex("B's notes, edited on A"));
    EXPECT_EQ(docIdAt(a, "notes.txt"), id) << "the edit is filed as an edit of B's document";
    for (const auto& [path, hash] : docs) EXPECT_EQ(path.find("conflict"), std::string::npos) << path;
}

// A's user deletes Logs/n.txt while Logs/ is busy, so the delete waits, and
// B deletes the document too: A's pull shows it removed while A's record
// still holds the held delete. Once the folder is quiet, A's user writes a
// new file of the bytes the document had. That scan did not see the file
// leave: an earlier one did, and read a delete. The new file is new work,
// filed and sent to B; taken for the removed document's file moved by copy
// and delete, it would be kept on A alone and reach no server. So too where
// B's user started a new document at the name, which A's pull holds back
// for the busy folder: the name is taken, the deleted document gone all
// the same.
TEST_F(SyncHoldScenario, ANewFileOfADeletedDocumentsBytesAfterItsHeldDeleteIsFiled) {
    for (const bool hidden : {false, true}) {
        for (const bool nameRefiled : {false, true}) {
            SCOPED_TRACE(std::string(hidden ? "no birth times" : "birth times") +
                         (nameRefiled ? ", a new document at the name" : ""));
            const BirthTimesHidden noBirthTimes(hidden);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("Logs/n.txt", "N");
            a.write("Logs/kept.txt", "kept notes");
            firstPasses(a, b);

            holdInode(a, "Logs/n.txt");
            std::filesystem::remove(a.path("Logs/n.txt"));
            a.settle();
            holdInode(b, "Logs/n.txt");
            std::filesystem::remove(b.path("Logs/n.txt"));
            pass(b);
            if (nameRefiled) {
                b.write("Logs/n.txt", "B's new notes");
                pass(b);
            }
            busyPass(a, server, "Logs");
            if (HasFatalFailure()) return;
            ASSERT_FALSE(std::filesystem::exists(a.path("Logs/n.txt"))) << "deleted on A, and B's new document, if any, held back";
            std::map<std::string, std::string> files{{"Logs/kept.txt", "kept notes"}};
            if (nameRefiled) files.emplace("Logs/n.txt", "B's new notes");
            std::map<std::string, std::string> docs;
            for (const auto& [path, content] : files) docs.emplace(path, sha256Hex(content));
            ASSERT_EQ(serverDocs(a), docs);

            a.write("Notes/n.txt", "N");
            a.settle();
            pass(a);
            passRounds(a, b);
            files.emplace("Notes/n.txt", "N");
            docs.emplace("Notes/n.txt", sha256Hex("N"));
            EXPECT_EQ(serverDocs(a), docs);
            EXPECT_EQ(vaultFiles(a), files);
            EXPECT_EQ(vaultFiles(b), files);
        }
    }
}

TEST_F(SyncHoldScenario, AnEditOfAFileAPullWroteWhileHoldingAnotherBackIsAnEdit) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    editAFileAHeldBackPullWrote(a, b, server, false);
}

TEST_F(SyncHoldScenario, AnEditOfAFileAPullWroteIsAnEditWhileItsBlobIsStillListed) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    editAFileAHeldBackPullWrote(a, b, server, true);
}

// The reply to an index upload is lost after the server stored it, and the
// server answers 409: the fresh index already holds the edit, so it is not
// uploaded again, and the next edit builds on that index.
TEST_F(SyncHoldScenario, AnIndexUploadThatLandedBeforeItsConflictIsNotMadeAgain) {
    VaultDevice a(server, device);
    a.write("edit.txt", "v1");
    a.write("gone.txt", "gone");
    a.loadIndex();
    pass(a);
    a.write("edit.txt", "v2");
    std::filesystem::remove(a.path("gone.txt"));
    a.write("new.txt", "new");
    a.settle();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "replace", 409));
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    EXPECT_EQ(a.state.sync.rowsApplied, 3u);
    EXPECT_EQ(countRequests(server, "PUT", "/v1/index"), 1u) << "no upload after the 409";
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"edit.txt", sha256Hex("v2")}, {"new.txt", sha256Hex("new")}}));

    a.write("later.txt", "later");
    pass(a);
    EXPECT_EQ(countRequests(server, "PUT", "/v1/index"), 2u);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{
                                 {"edit.txt", sha256Hex("v2")}, {"later.txt", sha256Hex("later")}, {"new.txt", sha256Hex("new")}}));
}

}  // namespace
}  // namespace ridaz::test
