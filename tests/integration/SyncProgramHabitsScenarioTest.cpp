// The ways real programs save, link and move files, and what each means for
// the document: an editor that writes a new file and renames it over the old
// one, or keeps the old one as a backup under another name, is editing the
// document at its name; a file manager that moves by copy and delete is
// moving it; a second name made by a link is a file of its own once filed;
// and a file system without birth times proves nothing by an inode alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/foundation/Sha256.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncProgramHabitsScenario = DevServerTest;

// A save as most editors make it: the new text written to a temporary file
// beside the old one, then renamed over it.
void saveByRename(VaultDevice& device, const std::string& rel, const std::string& bytes) {
    const std::string temporary = rel + ".saving";
    device.write(temporary, bytes);
    std::filesystem::rename(device.path(temporary), device.path(rel));
}

// A save that keeps the old file as a backup: renamed to `name~`, the new
// text written to a new file at the name.
void saveWithBackup(VaultDevice& device, const std::string& rel, const std::string& bytes) {
    std::filesystem::rename(device.path(rel), device.path(rel + "~"));
    device.write(rel, bytes);
}

// A move as a file manager makes it across file systems: a copy at the new
// place (a new file, its times kept), then the old one deleted.
void moveByCopy(VaultDevice& device, const std::string& from, const std::string& to) {
    std::filesystem::create_directories(std::filesystem::path(device.path(to)).parent_path());
    std::filesystem::copy_file(device.path(from), device.path(to));
    std::filesystem::last_write_time(device.path(to), std::filesystem::last_write_time(device.path(from)));
    std::filesystem::remove(device.path(from));
}

// A second name for the file at `existing`, put at `name` with a rename over
// whatever stood there, as a tool that merges duplicates makes it.
void linkOver(VaultDevice& device, const std::string& existing, const std::string& name) {
    const std::string temporary = device.path(name + ".linking");
    std::filesystem::create_hard_link(device.path(existing), temporary);
    std::filesystem::rename(temporary, device.path(name));
}

// The other device holds every document of the server at its place, with its
// bytes. (A file whose document moved elsewhere it keeps as a copy.)
void expectHoldsEveryDocument(VaultDevice& device) {
    const std::map<std::string, std::string> files = vaultFiles(device);
    for (const auto& [path, sha256] : serverDocs(device)) {
        auto held = files.find(path);
        EXPECT_EQ(held == files.end() ? "" : sha256Hex(held->second), sha256) << path;
    }
}

// `mover`'s user moves Docs/n.txt, which both devices hold, to `to`, and
// files the move; the other device has not pulled it. The document's id.
std::string heldThenMoved(VaultDevice& a, VaultDevice& b, VaultDevice& mover, const std::string& to) {
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::create_directories(std::filesystem::path(mover.path(to)).parent_path());
    std::filesystem::rename(mover.path("Docs/n.txt"), mover.path(to));
    pass(mover);
    return id;
}

struct Habit {
    std::string name;
    std::map<std::string, std::string> before;             // filed by A and taken by B first
    std::function<void(VaultDevice&)> filedFirst;          // a step A files in a pass of its own
    std::function<void(VaultDevice&)> act;                 // what the user does before A's next pass
    std::map<std::string, std::string> after;              // the server's documents then: path, content
    std::map<std::string, std::string> keeps;              // path after: the path before whose id it keeps
    bool birthTimesHidden = false;
};

TEST_F(SyncProgramHabitsScenario, EachWayOfSavingAndMovingKeepsWhatTheUserMeant) {
    const std::vector<Habit> habits = {
        {"written in place", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) { d.write("n.txt", "v2"); }, {{"n.txt", "v2"}}, {{"n.txt", "n.txt"}}},
        {"written to a temporary file and renamed over", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) { saveByRename(d, "n.txt", "v2"); }, {{"n.txt", "v2"}}, {{"n.txt", "n.txt"}}},
        {"saved with a backup by rename", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) { saveWithBackup(d, "n.txt", "v2"); }, {{"n.txt", "v2"}, {"n.txt~", "v1"}},
         {{"n.txt", "n.txt"}}},
        {"saved with a numbered backup by rename", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::rename(d.path("n.txt"), d.path("n.txt.~1~"));
             d.write("n.txt", "v2");
         },
         {{"n.txt", "v2"}, {"n.txt.~1~", "v1"}}, {{"n.txt", "n.txt"}}},
        {"renamed, then saved with a backup by rename", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::rename(d.path("n.txt"), d.path("m.txt"));
             saveWithBackup(d, "m.txt", "v2");
         },
         {{"m.txt", "v2"}, {"m.txt~", "v1"}}, {{"m.txt", "n.txt"}}},
        // The file system shows this as the document's file renamed and a
        // new file made at its name, and no scan can tell it otherwise.
        {"saved with a backup by rename, then the backup renamed", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) {
             saveWithBackup(d, "n.txt", "v2");
             std::filesystem::rename(d.path("n.txt~"), d.path("old.txt"));
         },
         {{"n.txt", "v2"}, {"old.txt", "v1"}}, {{"old.txt", "n.txt"}}},
        {"saved with a backup by rename, no birth times", {{"n.txt", "v1"}}, nullptr,
         [](VaultDevice& d) { saveWithBackup(d, "n.txt", "v2"); }, {{"n.txt", "v2"}, {"n.txt~", "v1"}},
         {{"n.txt", "n.txt"}}, true},
        {"moved by copy and delete", {{"a.txt", "A"}}, nullptr,
         [](VaultDevice& d) { moveByCopy(d, "a.txt", "Papers/a.txt"); }, {{"Papers/a.txt", "A"}},
         {{"Papers/a.txt", "a.txt"}}},
        {"moved by copy and delete, no birth times", {{"a.txt", "A"}}, nullptr,
         [](VaultDevice& d) { moveByCopy(d, "a.txt", "Papers/a.txt"); }, {{"Papers/a.txt", "A"}},
         {{"Papers/a.txt", "a.txt"}}, true},
        {"a folder moved by copy and delete", {{"Docs/a.txt", "A"}, {"Docs/b.txt", "B"}}, nullptr,
         [](VaultDevice& d) {
             moveByCopy(d, "Docs/a.txt", "Archive/a.txt");
             moveByCopy(d, "Docs/b.txt", "Archive/b.txt");
             std::filesystem::remove(d.path("Docs"));
         },
         {{"Archive/a.txt", "A"}, {"Archive/b.txt", "B"}},
         {{"Archive/a.txt", "Docs/a.txt"}, {"Archive/b.txt", "Docs/b.txt"}}},
        {"copied twice and the original deleted", {{"a.txt", "A"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::copy_file(d.path("a.txt"), d.path("b.txt"));
             moveByCopy(d, "a.txt", "c.txt");
         },
         {{"b.txt", "A"}, {"c.txt", "A"}}, {}},
        {"a second name by a hard link, then the first deleted", {{"a.txt", "A"}},
         [](VaultDevice& d) { std::filesystem::create_hard_link(d.path("a.txt"), d.path("b.txt")); },
         [](VaultDevice& d) { std::filesystem::remove(d.path("a.txt")); }, {{"b.txt", "A"}},
         {{"b.txt", "b.txt"}}},
        {"a second name by a hard link, then the second deleted", {{"a.txt", "A"}},
         [](VaultDevice& d) { std::filesystem::create_hard_link(d.path("a.txt"), d.path("b.txt")); },
         [](VaultDevice& d) { std::filesystem::remove(d.path("b.txt")); }, {{"a.txt", "A"}},
         {{"a.txt", "a.txt"}}},
        {"a second name by a hard link, then the first saved by rename", {{"a.txt", "A"}},
         [](VaultDevice& d) { std::filesystem::create_hard_link(d.path("a.txt"), d.path("b.txt")); },
         [](VaultDevice& d) { saveByRename(d, "a.txt", "A2"); }, {{"a.txt", "A2"}, {"b.txt", "A"}},
         {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
        {"two documents of one content merged into one file, then one deleted",
         {{"a.txt", "same"}, {"b.txt", "same"}}, [](VaultDevice& d) { linkOver(d, "a.txt", "b.txt"); },
         [](VaultDevice& d) { std::filesystem::remove(d.path("a.txt")); }, {{"b.txt", "same"}},
         {{"b.txt", "b.txt"}}},
        {"two documents of one content merged into one file, then one saved by rename",
         {{"a.txt", "same"}, {"b.txt", "same"}}, [](VaultDevice& d) { linkOver(d, "a.txt", "b.txt"); },
         [](VaultDevice& d) { saveByRename(d, "b.txt", "B2"); }, {{"a.txt", "same"}, {"b.txt", "B2"}},
         {{"a.txt", "a.txt"}, {"b.txt", "b.txt"}}},
        {"a second name by a hard link saved with a backup, then the first saved by rename", {{"a.txt", "A"}},
         nullptr,
         [](VaultDevice& d) {
             std::filesystem::create_hard_link(d.path("a.txt"), d.path("b.txt"));
             saveWithBackup(d, "b.txt", "B2");
             saveByRename(d, "a.txt", "A2");
         },
         {{"a.txt", "A2"}, {"b.txt", "B2"}, {"b.txt~", "A"}}, {{"a.txt", "a.txt"}}},
        {"saved with a backup, then the backup given a second name", {{"a.txt", "A"}}, nullptr,
         [](VaultDevice& d) {
             saveWithBackup(d, "a.txt", "A2");
             std::filesystem::create_hard_link(d.path("a.txt~"), d.path("c.txt"));
         },
         {{"a.txt", "A2"}, {"a.txt~", "A"}, {"c.txt", "A"}}, {{"a.txt", "a.txt"}}},
        {"a second name by a hard link, then the first deleted and the folder of the second renamed",
         {{"a.txt", "A"}},
         [](VaultDevice& d) {
             std::filesystem::create_directories(d.path("Docs"));
             std::filesystem::create_hard_link(d.path("a.txt"), d.path("Docs/b.txt"));
         },
         [](VaultDevice& d) {
             std::filesystem::remove(d.path("a.txt"));
             std::filesystem::rename(d.path("Docs"), d.path("Archive"));
         },
         {{"Archive/b.txt", "A"}}, {{"Archive/b.txt", "Docs/b.txt"}}},
        {"restored as it was by a copy that keeps its times", {{"a.txt", "A"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::copy_file(d.path("a.txt"), d.path(".restore"));
             std::filesystem::last_write_time(d.path(".restore"), std::filesystem::last_write_time(d.path("a.txt")));
             std::filesystem::rename(d.path(".restore"), d.path("a.txt"));
         },
         {{"a.txt", "A"}}, {{"a.txt", "a.txt"}}},
        {"renamed by a checkout that writes the new name and deletes the old", {{"src/a.txt", "A"}}, nullptr,
         [](VaultDevice& d) { moveByCopy(d, "src/a.txt", "lib/a.txt"); }, {{"lib/a.txt", "A"}},
         {{"lib/a.txt", "src/a.txt"}}},
        {"renamed and edited by a checkout", {{"src/a.txt", "A"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::create_directories(d.path("lib"));
             std::filesystem::rename(d.path("src/a.txt"), d.path("lib/a.txt"));
             d.write("lib/a.txt", "A, edited");
         },
         {{"lib/a.txt", "A, edited"}}, {{"lib/a.txt", "src/a.txt"}}},
        {"a new file beside the others", {{"a.txt", "A"}}, nullptr,
         [](VaultDevice& d) { d.write("b.txt", "new"); }, {{"a.txt", "A"}, {"b.txt", "new"}},
         {{"a.txt", "a.txt"}}},
    };
    for (const Habit& habit : habits) {
        SCOPED_TRACE(habit.name);
        std::optional<BirthTimesHidden> hidden;
        if (habit.birthTimesHidden) hidden.emplace();
        auto [a, b] = NewDevicePair(server, device.accountId);
        for (const auto& [path, bytes] : habit.before) a.write(path, bytes);
        firstPasses(a, b);
        if (habit.filedFirst) {
            habit.filedFirst(a);
            pass(a);
            pass(b);
        }
        const std::map<std::string, std::string> idsBefore = serverIds(a);

        habit.act(a);
        passRounds(a, b);
        std::map<std::string, std::string> expected;
        for (const auto& [path, bytes] : habit.after) expected[path] = sha256Hex(bytes);
        EXPECT_EQ(serverDocs(a), expected);
        const std::map<std::string, std::string> idsAfter = serverIds(a);
        for (const auto& [path, was] : habit.keeps)
            EXPECT_EQ(idsAfter.contains(path) ? idsAfter.at(path) : "", idsBefore.at(was))
                << path << " keeps the id, tags and description of " << was;
        for (const auto& [path, id] : idsAfter)
            if (!habit.keeps.contains(path)) {
                bool reused = false;
                for (const auto& [wasAt, wasId] : idsBefore) reused = reused || wasId == id;
                // One of two copies of a moved document keeps its id; that
                // case names neither, and the count below decides.
                if (habit.name != "copied twice and the original deleted") {
                    EXPECT_FALSE(reused) << path << " is a new document";
                }
            }
        if (habit.name == "copied twice and the original deleted") {
            const std::string original = idsBefore.at("a.txt");
            const int keeping = (idsAfter.at("b.txt") == original) + (idsAfter.at("c.txt") == original);
            EXPECT_EQ(keeping, 1) << "one move and one new document";
        }
        expectHoldsTheServersDocuments(a);
        expectHoldsEveryDocument(b);
    }
}

// Without birth times, an inode freed by one save and taken by the next is
// no proof of anything: the user saves p.txt with an edit and then q.txt
// unchanged, both by a rename over the old file, and q.txt's new file gets
// the inode p.txt's old one had. Each place keeps its document.
TEST_F(SyncProgramHabitsScenario, AnInodeReusedWithoutBirthTimesTakesNoDocumentForAnother) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("p.txt", "P");
    a.write("q.txt", "Q");
    firstPasses(a, b);
    const std::map<std::string, std::string> ids = serverIds(a);

    // p.txt's old file, kept aside, is what the file system hands q.txt's
    // save: its inode, with q.txt's bytes.
    std::filesystem::rename(a.path("p.txt"), a.path(".freed"));
    saveByRename(a, "p.txt", "P, edited");
    a.write(".freed", "Q");
    std::filesystem::rename(a.path(".freed"), a.path("q.txt"));
    passRounds(a, b);
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"p.txt", sha256Hex("P, edited")},
                                                                 {"q.txt", sha256Hex("Q")}}));
    EXPECT_EQ(serverIds(a), ids) << "each place keeps its document";
    expectHoldsEveryDocument(b);
}

// A and B hold x.txt. B's user deletes it while A renames it to y.txt and
// files the rename. B's delete was made before B was shown the rename: a
// delete of the old name, which the rename overtook. Whichever job B runs
// first, the document stays, and B gets it back at its new name; so too
// where B's application started again after the delete, showing the rename
// before any job of B's ran.
TEST_F(SyncProgramHabitsScenario, ADeleteOvertakenByARenameElsewhereStaysOvertaken) {
    enum class FirstJob { scanAndApply, autoSync, syncNow };
    struct Case {
        std::string name;
        FirstJob first;
        bool startedAgain = false;
    };
    const std::vector<Case> cases = {
        {"Scan for Changes and Apply, then a pass", FirstJob::scanAndApply},
        {"an auto-sync pass", FirstJob::autoSync},
        {"Sync Now, then a pass", FirstJob::syncNow},
        {"a start of the application, Scan for Changes and Apply, then a pass", FirstJob::scanAndApply, true},
        {"a start of the application, then an auto-sync pass", FirstJob::autoSync, true},
        {"a start of the application, Sync Now, then a pass", FirstJob::syncNow, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::remove(b.path("x.txt"));
        std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
        pass(a);
        if (c.startedAgain) b.loadIndex();

        b.settle();
        switch (c.first) {
            case FirstJob::scanAndApply: ASSERT_NO_FATAL_FAILURE(scanAndApply(b)); break;
            case FirstJob::autoSync: pass(b); break;
            case FirstJob::syncNow:
                ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
                b.loadIndex();
                break;
        }
        ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "y.txt") << "the rename overtook the delete";
        EXPECT_EQ(b.read("y.txt"), "X");
        expectHoldsEveryDocument(b);
    }
}

// B moves Docs/n.txt to Archive/ and files the move; A, not having pulled
// it, saves the file with a backup. The backup is no rename of the
// document (A's pull once followed the document to it and then took it
// for deleted): the document stays where B moved it, the saved text
// reaches the server at the old name, which the document has left, and
// the backup is a new file beside it.
TEST_F(SyncProgramHabitsScenario, ABackupSaveMeetingAMoveElsewhereLosesNoDocument) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = heldThenMoved(a, b, b, "Archive/n.txt");
    saveWithBackup(a, "Docs/n.txt", "v2");
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "Archive/n.txt") << "the document is kept, and B's move stands";
    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "the save reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("v1")), 2u) << "beside the document, the backup";
    expectHoldsTheServersDocuments(a);
    expectHoldsEveryDocument(b);
}

// The same save, made after A's application started again and loaded the
// index that shows B's move, before any pull moved A's file: A's scan once
// took the backup for the document's file renamed there. The document stays
// where B moved it, the save reaches the server at the old name, and the
// backup, the document's version as A had it, stays on A as a copy of it.
TEST_F(SyncProgramHabitsScenario, ABackupSaveAfterLoadingAMoveElsewhereFollowsNoDocumentToTheBackup) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = heldThenMoved(a, b, b, "Docs/m.txt");
    a.loadIndex();
    saveWithBackup(a, "Docs/n.txt", "v2");
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "Docs/m.txt") << "the document is kept, and B's move stands";
    const std::map<std::string, std::string> docs = serverDocs(a);
    EXPECT_EQ(docs.contains("Docs/n.txt") ? docs.at("Docs/n.txt") : "", sha256Hex("v2")) << "the save reaches the server";
    EXPECT_EQ(a.read("Docs/n.txt~"), "v1") << "the backup stays";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// B moves Docs/n.txt to Archive/ and files it. A, not having pulled it,
// saves the file with a backup, and its scan files the backup as a new
// document while the edit finds the document gone from its place. A's user
// then renames the backup. The backup's file is its own document's, no file
// of the one saved: that document follows the rename, and the saved one
// stays where B moved it.
TEST_F(SyncProgramHabitsScenario, ABackupFiledWhileTheSavedDocumentMovedElsewhereKeepsItsOwnFile) {
    struct Case {
        std::string name;
        std::string to;  // the backup's new name
    };
    const std::vector<Case> cases = {
        {"renamed in its folder", "Docs/old.txt"},
        {"moved to another folder", "Archive/old.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = heldThenMoved(a, b, b, "Archive/n.txt");
        saveWithBackup(a, "Docs/n.txt", "v2");
        ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
        a.loadIndex();
        const std::string backupId = docIdAt(a, "Docs/n.txt~");
        ASSERT_FALSE(backupId.empty()) << "the backup is filed as a new document";

        std::filesystem::create_directories(std::filesystem::path(a.path(c.to)).parent_path());
        std::filesystem::rename(a.path("Docs/n.txt~"), a.path(c.to));
        passRounds(a, b);
        EXPECT_EQ(placesById(a)[backupId], c.to) << "the backup's document follows its file";
        EXPECT_EQ(placesById(a)[id], "Archive/n.txt") << "the saved document stays where B moved it";
        expectHoldsEveryDocument(b);
    }
}

// A moves Docs/n.txt to Archive/ and files it; B is shown that move. B's
// user then moves its Docs/n.txt to Papers/p.txt, by a rename or by copy and
// delete. B's file is gone from where B synced it while the index moved the
// document elsewhere, but a new file of its very bytes, which no node
// claims, stands elsewhere: a move, whichever B's next job, not a delete
// and a new document.
TEST_F(SyncProgramHabitsScenario, AMoveByCopyAfterAMoveElsewhereWasShownMovesTheDocument) {
    struct Case {
        std::string name;
        bool byCopy = false;
        bool autoSync = false;
    };
    const std::vector<Case> cases = {
        {"by copy and delete, then Scan for Changes and Apply", true, false},
        {"by copy and delete, then an auto-sync pass", true, true},
        {"by a rename, then an auto-sync pass", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = heldThenMoved(a, b, a, "Archive/n.txt");
        b.loadIndex();
        if (c.byCopy) {
            moveByCopy(b, "Docs/n.txt", "Papers/p.txt");
        } else {
            std::filesystem::create_directories(b.path("Papers"));
            std::filesystem::rename(b.path("Docs/n.txt"), b.path("Papers/p.txt"));
        }
        if (c.autoSync) {
            pass(b);
        } else {
            b.settle();
            ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
            b.loadIndex();
        }
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "Papers/p.txt") << "B's move, made after A's was shown, stands";
        EXPECT_EQ(serverDocs(a).size(), 2u) << "no new document beside it";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A files Docs/m.txt with the very bytes of Docs/n.txt (a copy of it). B,
// not having pulled it, moves Docs/n.txt onto that name, by a rename or by
// copy and delete. The server refuses B's move, as another document stands
// there: B's file is still n.txt's document, not m.txt's of the same bytes.
// Both documents stay, each with its id, and B holds them both.
TEST_F(SyncProgramHabitsScenario, AMoveOntoANameAnotherDeviceFiledWithTheSameBytesKeepsBothDocuments) {
    for (const bool byCopy : {false, true}) {
        SCOPED_TRACE(byCopy ? "moved by copy and delete" : "renamed");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
        a.write("Docs/m.txt", "v1");
        pass(a);
        const std::string copyId = docIdAt(a, "Docs/m.txt");
        ASSERT_FALSE(copyId.empty());
        if (byCopy)
            moveByCopy(b, "Docs/n.txt", "Docs/m.txt");
        else
            std::filesystem::rename(b.path("Docs/n.txt"), b.path("Docs/m.txt"));
        passRounds(b, a);
        passRounds(b, a);
        const std::map<std::string, std::string> places = placesById(a);
        EXPECT_TRUE(places.contains(id)) << "n.txt's document stays";
        EXPECT_EQ(places.contains(copyId) ? places.at(copyId) : "", "Docs/m.txt");
        EXPECT_EQ(places.size(), 3u) << "no new document";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// B deletes Docs/n.txt and files a new Docs/n.txt~; A, not having pulled
// either, saves n.txt with a backup. A's pull writes B's file over A's
// backup, keeping the backup as a conflict copy: it is a new file of A's
// (the saved file at the name is the document), not the deleted
// document's file kept, and its text, which no one deleted, reaches the
// server.
TEST_F(SyncProgramHabitsScenario, ABackupSetAsideByAPullIsStillANewFile) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::remove(b.path("Docs/n.txt"));
    b.write("Docs/n.txt~", "theirs");
    pass(b);
    saveWithBackup(a, "Docs/n.txt", "v2");
    passRounds(a, b);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "so does the saved text";
    EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u);
    expectHoldsTheServersDocuments(a);
    expectHoldsEveryDocument(b);
}

// A swaps the names of a.txt and b.txt, edits the new a.txt and gives the
// new b.txt, a.txt's old file, a second name, q.txt, where B has just
// filed a document of its own; B has deleted a.txt meanwhile. A's pull
// keeps A's q.txt as a conflict copy for B's document. b.txt is the copy A
// keeps of the deleted document, but the second name is a new file of
// A's: a second name is never a move, and its text reaches the server.
TEST_F(SyncProgramHabitsScenario, ASecondNameSetAsideByAPullIsStillANewFile) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("a.txt", "A");
    a.write("b.txt", "B");
    firstPasses(a, b);
    std::filesystem::remove(b.path("a.txt"));
    b.write("q.txt", "theirs");
    pass(b);
    std::filesystem::rename(a.path("a.txt"), a.path(".swap"));
    std::filesystem::rename(a.path("b.txt"), a.path("a.txt"));
    std::filesystem::rename(a.path(".swap"), a.path("b.txt"));
    a.write("a.txt", "B, edited");
    std::filesystem::create_hard_link(a.path("b.txt"), a.path("q.txt"));
    passRounds(a, b);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("A")), 1u) << "the second name reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("B, edited")), 1u);
    EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u);
    EXPECT_EQ(a.read("b.txt"), "A") << "A keeps its copy of the deleted document";
}

// Without birth times: A files Docs/m.txt with the very bytes of Docs/n.txt;
// B, not having pulled it, renames n.txt onto that name. The server refuses
// the move, and B's record holds the one file as both documents. A then
// moves n.txt's document to Papers/ and edits it; B, its application started
// again, is shown that move, and before any pull B's user saves m.txt with a
// backup. The backup is m.txt's old version, a new file, not the copy B
// keeps of the document A moved: its text reaches the server.
TEST_F(SyncProgramHabitsScenario, ABackupOfAFileHeldAsTwoDocumentsIsANewFile) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "Docs/n.txt", "v1");
    a.write("Docs/m.txt", "v1");
    pass(a);
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Docs/m.txt"));
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    b.loadIndex();
    std::filesystem::create_directories(a.path("Papers"));
    std::filesystem::rename(a.path("Docs/n.txt"), a.path("Papers/n.txt"));
    pass(a);
    a.write("Papers/n.txt", "v1, edited");
    pass(a);
    b.loadIndex();
    saveWithBackup(b, "Docs/m.txt", "v2");
    passRounds(b, a);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "so does the saved text";
    EXPECT_EQ(contents.count(sha256Hex("v1, edited")), 1u) << "the moved document stays as A left it";
    expectHoldsEveryDocument(a);
}


}  // namespace
}  // namespace ridaz::test
