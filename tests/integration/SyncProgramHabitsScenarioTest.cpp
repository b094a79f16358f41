// The ways real programs save, link and move files, and what each means for
// the document: an editor that writes a new file and renames it over the old
// one, or keeps the old one as a backup under another name, is editing the
// document at its name; a file manager that moves by copy and delete is
// moving it; a second name made by a link is a file of its own once filed;
// and a file system without birth times proves nothing by an inode alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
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
        // Two names of one inode at once are one file, birth times or not:
        // the second name is no copy left by a move of the deleted document.
        {"a second name by a hard link while another document of its bytes is deleted, no birth times",
         {{"a.txt", "same"}, {"b.txt", "same"}}, [](VaultDevice& d) { saveByRename(d, "b.txt", "same"); },
         [](VaultDevice& d) {
             std::filesystem::create_hard_link(d.path("a.txt"), d.path("c.txt"));
             std::filesystem::remove(d.path("b.txt"));
         },
         {{"a.txt", "same"}, {"c.txt", "same"}}, {{"a.txt", "a.txt"}}, true},
        {"a second name by a hard link, then renamed, no birth times", {{"a.txt", "A"}},
         [](VaultDevice& d) { std::filesystem::create_hard_link(d.path("a.txt"), d.path("b.txt")); },
         [](VaultDevice& d) { std::filesystem::rename(d.path("b.txt"), d.path("c.txt")); },
         {{"a.txt", "A"}, {"c.txt", "A"}}, {{"a.txt", "a.txt"}, {"c.txt", "b.txt"}}, true},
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
        // Renamed to the backup name of a place where another document's
        // bytes then arrive by copy and delete: no save, whatever the names
        // look like, as nothing new was written there.
        {"renamed to a backup name, another file moved by copy to its name", {{"a.txt", "A"}, {"n.txt", "N"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::rename(d.path("a.txt"), d.path("m.txt~"));
             moveByCopy(d, "n.txt", "m.txt");
         },
         {{"m.txt~", "A"}, {"m.txt", "N"}}, {{"m.txt~", "a.txt"}, {"m.txt", "n.txt"}}},
        {"renamed to a backup name, another file moved by copy to its name, no birth times",
         {{"a.txt", "A"}, {"n.txt", "N"}}, nullptr,
         [](VaultDevice& d) {
             std::filesystem::rename(d.path("a.txt"), d.path("m.txt~"));
             moveByCopy(d, "n.txt", "m.txt");
         },
         {{"m.txt~", "A"}, {"m.txt", "N"}}, {{"m.txt~", "a.txt"}, {"m.txt", "n.txt"}}, true},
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
// before any job of B's ran. So too where B's user also moved another
// synced file by copy and delete onto the new name before the pull: that
// copy is the other document moved, no file of the deleted one saved over
// after a rename alike (the pull once took it so, and B's next scan, finding
// another file there, filed the removal of the document A had renamed).
TEST_F(SyncProgramHabitsScenario, ADeleteOvertakenByARenameElsewhereStaysOvertaken) {
    enum class FirstJob { scanAndApply, autoSync, syncNow };
    struct Case {
        std::string name;
        FirstJob first;
        bool startedAgain = false;
        bool otherCopiedOnto = false;  // B's other.txt moved by copy and delete to y.txt
    };
    const std::vector<Case> cases = {
        {"Scan for Changes and Apply, then a pass", FirstJob::scanAndApply},
        {"an auto-sync pass", FirstJob::autoSync},
        {"Sync Now, then a pass", FirstJob::syncNow},
        {"a start of the application, Scan for Changes and Apply, then a pass", FirstJob::scanAndApply, true},
        {"a start of the application, then an auto-sync pass", FirstJob::autoSync, true},
        {"a start of the application, Sync Now, then a pass", FirstJob::syncNow, true},
        {"another file moved onto the new name by copy and delete, Sync Now, then a pass", FirstJob::syncNow,
         false, true},
        {"another file moved onto the new name by copy and delete, then an auto-sync pass", FirstJob::autoSync,
         false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        const std::string otherId = docIdAt(a, "other.txt");
        std::filesystem::remove(b.path("x.txt"));
        if (c.otherCopiedOnto) moveByCopy(b, "other.txt", "y.txt");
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
        if (c.otherCopiedOnto) {
            const std::map<std::string, std::string> places = placesById(a);
            ASSERT_TRUE(places.contains(otherId)) << "the document moved by copy stays";
            EXPECT_NE(places.at(otherId), "other.txt") << "and its move is filed";
            EXPECT_EQ(b.read(places.at(otherId)), "other");
        }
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
// server. So too where A's first job is Scan for Changes and Apply, which
// files both and pulls nothing: the index loaded as it ends no longer holds
// the document, and the next scan must not take the backup for its file
// moved aside, while the saved file stands at the document's place. So
// too where B also filed a new Docs/n.txt (A's edit is then refused for
// another document at the place, not for a missing one), or edited the
// document instead of deleting it (refused for a newer version): A's
// saved text is kept beside B's as a conflict copy, and the backup is
// still no copy of the old version but a new file.
TEST_F(SyncProgramHabitsScenario, ABackupSetAsideByAPullIsStillANewFile) {
    enum class Elsewhere { deleted, deletedAndFiledAnother, edited };
    struct Case {
        std::string name;
        bool scanFirst = false;
        bool birthTimesHidden = false;
        Elsewhere elsewhere = Elsewhere::deleted;
    };
    const std::vector<Case> cases = {
        {"an auto-sync pass first", false},
        {"Scan for Changes and Apply first", true},
        {"Scan for Changes and Apply first, no birth times", true, true},
        {"an auto-sync pass first, a new file at the name", false, false, Elsewhere::deletedAndFiledAnother},
        {"Scan for Changes and Apply first, a new file at the name", true, false, Elsewhere::deletedAndFiledAnother},
        {"an auto-sync pass first, edited elsewhere", false, false, Elsewhere::edited},
        {"Scan for Changes and Apply first, edited elsewhere", true, false, Elsewhere::edited},
        {"an auto-sync pass first, edited elsewhere, no birth times", false, true, Elsewhere::edited},
    };
    for (const auto& [name, scanFirst, birthTimesHidden, elsewhere] : cases) {
        SCOPED_TRACE(name);
        std::optional<BirthTimesHidden> hidden;
        if (birthTimesHidden) hidden.emplace();
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "Docs/n.txt", "v1");
        if (elsewhere == Elsewhere::edited)
            b.write("Docs/n.txt", "theirs too");
        else
            std::filesystem::remove(b.path("Docs/n.txt"));
        b.write("Docs/n.txt~", "theirs");
        pass(b);
        if (elsewhere == Elsewhere::deletedAndFiledAnother) {
            b.write("Docs/n.txt", "theirs too");
            pass(b);
        }
        saveWithBackup(a, "Docs/n.txt", "v2");
        if (scanFirst) {
            a.settle();
            ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
        }
        passRounds(a, b);

        std::multiset<std::string> contents;
        for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
        EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
        EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "so does the saved text";
        EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u);
        EXPECT_EQ(contents.count(sha256Hex("theirs too")), elsewhere == Elsewhere::deleted ? 0u : 1u);
        expectHoldsTheServersDocuments(a);
        expectHoldsEveryDocument(b);
    }
}

// B edits n.txt and files a new m.txt; A's index shows both (a Scan for
// Changes and Apply loaded it), but no pull has brought them. A's user
// renames n.txt to m.txt and copies it back to n.txt. The copy at n.txt
// holds the bytes A synced there: the document in place, which takes B's
// edit. The renamed file is the old one moved aside, as a backup would be,
// and the pull that keeps it as a conflict copy for B's m.txt keeps a new
// file of A's, not a copy of the edited document: its text reaches the
// server.
TEST_F(SyncProgramHabitsScenario, AFileRenamedAsideAndCopiedBackLeavesTheDocumentInPlace) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "n.txt", "v1");
    b.write("n.txt", "v2");
    b.write("m.txt", "theirs");
    pass(b);
    ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
    std::filesystem::rename(a.path("n.txt"), a.path("m.txt"));
    std::filesystem::copy_file(a.path("m.txt"), a.path("n.txt"));
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "n.txt") << "the document stays in place";
    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "B's edit stands";
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the file renamed aside reaches the server";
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

// Without birth times: A's user renames Docs/n.txt onto Docs/m.txt, where B
// has just filed a document A has not pulled, so the server refuses the
// move; then moves other.txt to Docs/ by copy and delete, a second copy
// left at the old name n.txt. A's pull sets the renamed file aside as a
// conflict copy, which A files; B moves n.txt's document meanwhile. The
// conflict copy, on the node n.txt's file had and with its bytes, is its
// own document's file in place, no rename of n.txt's: followed there, the
// document was noted where no file stands and A's next scan removed it.
// It stays where B moved it, and A gets it there.
TEST_F(SyncProgramHabitsScenario, ARefusedRenameSetAsideAsAConflictCopyTakesNoDocumentMovedElsewhere) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    b.write("Docs/m.txt", "theirs");
    pass(b);
    std::filesystem::rename(a.path("Docs/n.txt"), a.path("Docs/m.txt"));
    a.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
    ASSERT_EQ(placesById(a)[id], "Docs/n.txt") << "the server refuses the rename";
    std::filesystem::copy_file(a.path("other.txt"), a.path("Docs/n.txt"));
    moveByCopy(a, "other.txt", "Docs/other.txt");
    pass(a);
    std::filesystem::create_directories(b.path("Archive"));
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Archive/n.txt"));
    pass(b);
    passRounds(a, b);
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "Archive/n.txt") << "the document stays where B moved it";
    EXPECT_EQ(a.read("Archive/n.txt"), "v1");
    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 2u) << "beside it, the conflict copy";
    EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times: n.txt and m.txt hold the same text on A and B. B
// edits n.txt; A, shown that edit, deletes its n.txt and saves m.txt with a
// backup. The backup, the old text of m.txt, is a new file beside the saved
// one, not A's file of n.txt's older version moved there as a copy: bytes
// alone say nothing, and taken for that copy, the text, which no document
// holds any more, never reached the server.
TEST_F(SyncProgramHabitsScenario, ABackupWithTheBytesOfAnOlderVersionElsewhereIsStillANewFile) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("n.txt", "v1");
    a.write("m.txt", "v1");
    firstPasses(a, b);
    const std::string savedId = docIdAt(a, "m.txt");
    b.write("n.txt", "v2");
    pass(b);
    a.loadIndex();
    std::filesystem::remove(a.path("n.txt"));
    saveWithBackup(a, "m.txt", "m2");
    passRounds(a, b);
    passRounds(a, b);

    EXPECT_EQ(docIdAt(a, "m.txt"), savedId) << "the saved file is its document";
    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("m2")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// B deletes k.txt; A keeps its file as a copy and gives it a second name,
// n.txt, filed as a document of its own. A's user then renames m.txt onto
// k.txt, so the copy's name holds another file, and saves n.txt keeping a
// backup. The backup is the copy's file, but the copy had become n.txt's
// document once filed: the backup is a new file of A's, not the copy moved
// there, and its text reaches the server.
TEST_F(SyncProgramHabitsScenario, ABackupOfASecondNameFiledFromAKeptCopyIsANewFile) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("k.txt", "v1");
    a.write("m.txt", "mine");
    firstPasses(a, b);
    ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(b, a, "k.txt"));
    std::filesystem::create_hard_link(a.path("k.txt"), a.path("n.txt"));
    pass(a);
    ASSERT_FALSE(docIdAt(a, "n.txt").empty()) << "the second name is filed as a document of its own";
    std::filesystem::rename(a.path("m.txt"), a.path("k.txt"));
    pass(a);
    saveWithBackup(a, "n.txt", "v2");
    passRounds(a, b);
    passRounds(a, b);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "so does the saved text";
    EXPECT_EQ(contents.count(sha256Hex("mine")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// B renames x.txt to y.txt and files it; A, not having pulled the move,
// deletes x.txt and renames a copy it keeps (of k.txt, deleted by B) to
// y.txt. The delete came before the move was shown, so the move overtakes
// it: the document comes back at y.txt, and the copy standing there is no
// file of it but the copy, moved, set aside beside it. Without birth times
// no node told the copy from the document's file saved over by a replace,
// and the pull followed the document onto it; A's next scan then found the
// copy there and removed the document.
TEST_F(SyncProgramHabitsScenario, ACopyRenamedOntoTheNewPlaceOfADocumentDeletedBeforeItsMoveIsNoFileOfIt) {
    struct Case {
        std::string name;
        bool syncNowFirst = false;
        bool birthTimesHidden = false;
    };
    const std::vector<Case> cases = {
        {"Sync Now first", true, false},
        {"Sync Now first, no birth times", true, true},
        {"an auto-sync pass first, no birth times", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("x.txt", "v1");
        a.write("k.txt", "kept");
        firstPasses(a, b);
        const std::string id = docIdAt(a, "x.txt");
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(b, a, "k.txt"));
        std::filesystem::rename(b.path("x.txt"), b.path("y.txt"));
        pass(b);
        std::filesystem::remove(a.path("x.txt"));
        std::filesystem::rename(a.path("k.txt"), a.path("y.txt"));
        a.settle();
        if (c.syncNowFirst) {
            ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
            a.loadIndex();
        }
        passRounds(a, b);
        passRounds(a, b);

        EXPECT_EQ(placesById(a)[id], "y.txt") << "the move overtook the delete";
        EXPECT_EQ(a.read("y.txt"), "v1");
        std::multiset<std::string> held;
        for (const auto& [path, bytes] : vaultFiles(a)) held.insert(bytes);
        EXPECT_EQ(held.count("kept"), 1u) << "A keeps its copy beside the document";
        EXPECT_EQ(serverContents(a), std::set<std::string>{sha256Hex("v1")});
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A deletes n.txt; B keeps its file as a copy, then renames the copy to
// other.txt~, beside other.txt, which holds the bytes it was synced with
// (left alone, or put back as it was: a new inode). Nothing was saved at
// other.txt, so the file is no backup but the copy, moved; without birth
// times no node could show that, and filed as new it undid A's delete.
TEST_F(SyncProgramHabitsScenario, AKeptCopyRenamedToTheBackupNameOfAnUnsavedFileStaysKept) {
    struct Case {
        std::string name;
        bool putBack = false;
        bool birthTimesHidden = false;
    };
    const std::vector<Case> cases = {
        {"beside a file left alone", false, false},
        {"beside a file left alone, no birth times", false, true},
        {"beside a file put back with its bytes, no birth times", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "n.txt", "v1");
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "n.txt"));
        if (c.putBack) saveByRename(b, "other.txt", "other");
        std::filesystem::rename(b.path("n.txt"), b.path("other.txt~"));
        passRounds(b, a);
        passRounds(b, a);

        EXPECT_EQ(serverContents(a), std::set<std::string>{sha256Hex("other")}) << "the delete stays";
        EXPECT_EQ(b.read("other.txt~"), "v1") << "B keeps its copy";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A deletes n.txt; B keeps its file as a copy. B's user changes other.txt
// (an edit in place, or another document's file renamed onto the name) and
// renames the copy to other.txt~. An editor's backup of other.txt holds
// what other.txt held, and other.txt never held the copy's bytes: the file
// at other.txt~ is the copy, moved. With birth times its node shows it;
// without them its inode and its bytes still do, as no other file stands
// on that inode. Taken for a backup, it was filed as new, the delete undone.
TEST_F(SyncProgramHabitsScenario, AKeptCopyRenamedToTheBackupNameOfAChangedFileStaysKept) {
    struct Case {
        std::string name;
        bool movedOnto = false;
        bool birthTimesHidden = false;
    };
    const std::vector<Case> cases = {
        {"beside a file edited in place", false, false},
        {"beside a file edited in place, no birth times", false, true},
        {"beside another document's file renamed onto the name, no birth times", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("m.txt", "m1");
        firstPassesHolding(a, b, "n.txt", "v1");
        const std::string movedId = docIdAt(a, "m.txt");
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(a, b, "n.txt"));
        if (c.movedOnto)
            std::filesystem::rename(b.path("m.txt"), b.path("other.txt"));
        else
            b.write("other.txt", "other2");
        std::filesystem::rename(b.path("n.txt"), b.path("other.txt~"));
        b.settle();
        passRounds(b, a);
        passRounds(b, a);

        EXPECT_FALSE(serverContents(a).contains(sha256Hex("v1"))) << "the delete stays";
        EXPECT_EQ(b.read("other.txt~"), "v1") << "B keeps its copy";
        if (c.movedOnto) {
            EXPECT_EQ(placesById(a)[movedId], "other.txt") << "m.txt's document follows its file";
        }
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A deletes Papers/n.txt and files the delete; B, not having pulled it,
// moves its file to Papers/m.txt, and B's first job is Sync Now, which
// pulls the delete while the file has left its place. B's next scan finds
// the file at its new name: the copy B keeps of the removed document,
// moved, whether the file manager renamed it or copied it and deleted the
// old one, which no node follows. Filed as new, it undid A's delete.
// So does the move where B's user first renamed other.txt to y.txt, A
// having moved that document to Docs/ and filed a new Papers/n.txt after
// its delete: both of B's moves are refused, the entry of other.txt waits
// there for the pull to follow its document, and the pull writes A's new
// document at Papers/n.txt, setting B's entry of the removed one aside.
// The copy's node was never noted: the file at other.txt was taken for new
// work.
TEST_F(SyncProgramHabitsScenario, AMoveByCopyOfADocumentDeletedElsewhereKeepsTheDelete) {
    struct Case {
        std::string name;
        bool byCopy = false;
        bool birthTimesHidden = false;
        bool ontoMoved = false;  // onto other.txt, renamed on by B and moved by A; A files a new Papers/n.txt
    };
    const std::vector<Case> cases = {
        {"renamed", false, false},
        {"moved by copy and delete", true, false},
        {"moved by copy and delete, no birth times", true, true},
        {"moved by copy and delete onto a document renamed on", true, false, true},
        {"moved by copy and delete onto a document renamed on, no birth times", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BirthTimesHidden hidden(c.birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "Papers/n.txt", "v1");
        std::filesystem::remove(a.path("Papers/n.txt"));
        pass(a);
        if (c.ontoMoved) {
            a.write("Papers/n.txt", "new");
            std::filesystem::create_directories(a.path("Docs"));
            std::filesystem::rename(a.path("other.txt"), a.path("Docs/other.txt"));
            pass(a);
        }
        const std::string to = c.ontoMoved ? "other.txt" : "Papers/m.txt";
        if (c.ontoMoved) std::filesystem::rename(b.path(to), b.path("y.txt"));
        if (c.byCopy)
            moveByCopy(b, "Papers/n.txt", to);
        else
            std::filesystem::rename(b.path("Papers/n.txt"), b.path(to));
        b.settle();
        if (c.ontoMoved) {
            ASSERT_EQ(b.runAutoSync(), JobStatus::done) << b.state.sync.job.error;
        } else {
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        }
        b.loadIndex();
        passRounds(b, a);
        passRounds(b, a);

        const std::set<std::string> kept =
            c.ontoMoved ? std::set<std::string>{sha256Hex("new"), sha256Hex("other")} : std::set{sha256Hex("other")};
        EXPECT_EQ(serverContents(a), kept) << "the delete stays";
        EXPECT_EQ(b.read(to), "v1") << "B keeps its copy";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// B's user saves n.txt keeping a backup, n.txt~, while A moves n.txt to
// Docs/ and edits it there, and renames c.txt, which B holds too, to n.txt~.
// B's pass files the backup as new, refused for A's document there, and its
// edit of n.txt is refused for the move; the pull sets the backup aside
// under a conflict name, c.txt's file still standing where B synced it. The
// backup is on the node B synced n.txt on, but it is a new file, and the
// file saved at n.txt took the document's place: the conflict copy reaches
// the server. Taken for the document's old file, it was kept, never filed.
TEST_F(SyncProgramHabitsScenario, ABackupSetAsideForAnotherDocumentAtItsNameIsStillNewWork) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("n.txt", "v1");
    a.write("c.txt", "theirs");
    firstPasses(a, b);
    std::filesystem::create_directories(a.path("Docs"));
    std::filesystem::rename(a.path("n.txt"), a.path("Docs/n.txt"));
    pass(a);
    a.write("Docs/n.txt", "v1, edited by A");
    std::filesystem::rename(a.path("c.txt"), a.path("n.txt~"));
    pass(a);
    saveWithBackup(b, "n.txt", "v2");
    passRounds(b, a);
    passRounds(b, a);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "so does the saved text";
    EXPECT_EQ(contents.count(sha256Hex("v1, edited by A")), 1u);
    EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u);
    expectHoldsEveryDocument(b);
}

// A deletes Papers/n.txt and files the delete; B's user deletes it too and
// B's first job, Sync Now, pulls A's delete while the file is gone. Then
// B's user saves a new text at n.txt, by a new file as a save by delete and
// rewrite leaves it, and writes m.txt with the old text. The file at the
// place is the document's next version, whatever node it has, so the
// document never left its place: m.txt is new work, no copy B keeps of the
// removed document, and both texts reach the server. The deleted file's
// inode stays held outside the vault folder: handed to m.txt, without
// birth times, it would show the file renamed there, which is another
// history.
TEST_F(SyncProgramHabitsScenario, AFileOfADeletedDocumentsBytesBesideANewFileAtItsPlaceIsNewWork) {
    for (const bool hideBirthTimes : {false, true}) {
        SCOPED_TRACE(hideBirthTimes ? "no birth times" : "birth times");
        BirthTimesHidden hidden(hideBirthTimes);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "Papers/n.txt", "v1");
        std::filesystem::remove(a.path("Papers/n.txt"));
        pass(a);
        const std::string held = std::filesystem::path(b.state.vaultPath).parent_path() / "deleted-n.txt";
        std::filesystem::create_hard_link(b.path("Papers/n.txt"), held);
        std::filesystem::remove(b.path("Papers/n.txt"));
        b.settle();
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        b.write("Papers/n.txt", "v2");
        b.write("Papers/m.txt", "v1");
        passRounds(b, a);

        const std::map<std::string, std::string> docs = serverDocs(a);
        auto at = [&](const std::string& path) { return docs.contains(path) ? docs.at(path) : std::string(); };
        EXPECT_EQ(at("Papers/n.txt"), sha256Hex("v2")) << "the saved text reaches the server";
        EXPECT_EQ(at("Papers/m.txt"), sha256Hex("v1")) << "so does the new file of the old text";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// B deletes Docs/n.txt; A keeps its file as a copy. A's user files a new
// Docs/m.txt, renames it to Docs/n.txt~ (the backup name of the copy) and
// then renames the folder. The file at Archive/n.txt is the copy A keeps,
// moved with its folder, not a file saved at the backup's name: m.txt's
// document follows its own file to Archive/n.txt~, and the copy's bytes,
// filed into it, would have undone B's delete.
TEST_F(SyncProgramHabitsScenario, AFileRenamedToTheBackupNameOfAKeptCopyLeavesTheCopyKept) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::remove(b.path("Docs/n.txt"));
    pass(b);
    pass(a);
    a.write("Docs/m.txt", "mine");
    pass(a);
    const std::string id = docIdAt(a, "Docs/m.txt");
    ASSERT_FALSE(id.empty());
    std::filesystem::rename(a.path("Docs/m.txt"), a.path("Docs/n.txt~"));
    std::filesystem::rename(a.path("Docs"), a.path("Archive"));
    passRounds(a, b);
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "Archive/n.txt~") << "m.txt's document follows its file";
    EXPECT_EQ(serverContents(a), (std::set<std::string>{sha256Hex("mine"), sha256Hex("other")})) << "the delete stays";
    EXPECT_EQ(a.read("Archive/n.txt"), "v1") << "A keeps its copy";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times, B's user renames Docs/n.txt to Docs/m.txt and starts
// a new Docs/n.txt, while A has moved the document to Archive/n.txt; B has
// not pulled that move. With no node to tell, B's scan reads the new file
// as the document's next version and m.txt as a new file of its old bytes,
// which B files as a document of its own. The document the server moved is
// no file of B's any more: m.txt stands where B's record holds it for that
// new document. No user deleted the document, and it stays at A's name.
TEST_F(SyncProgramHabitsScenario, ARenameMeetingAMoveElsewhereWithoutBirthTimesDeletesNoDocument) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = heldThenMoved(a, b, a, "Archive/n.txt");
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Docs/m.txt"));
    b.write("Docs/n.txt", "new");
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    passRounds(b, a);

    EXPECT_EQ(placesById(a)[id], "Archive/n.txt") << "the document A moved stays";
    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 2u) << "the document and B's new m.txt";
    EXPECT_EQ(contents.count(sha256Hex("new")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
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

// B edits Docs/n.txt (or moves it to Archive/ and edits it there); A, not
// having pulled that, saves n.txt with a backup, and a pass runs while the
// saved file is still settling. The edit waits to settle, and the backup
// too was held with it, as a file of the bytes a held edit's document had
// may be that document's file moved away. The pass's pull wrote B's version
// over A's saved file, keeping that as a conflict copy, and set aside the
// record's note of A's version, whose file was the backup: the next scan
// took the backup for that copy, kept and never filed, and the text saved
// before A's edit reached no server. The backup is a new file, filed with
// the save waiting.
TEST_F(SyncProgramHabitsScenario, ABackupOfASaveStillSettlingIsANewFile) {
    struct Case {
        std::string name;
        std::string movedTo;  // where B moves the document before its edit
        bool birthTimesHidden = false;
    };
    const std::vector<Case> cases = {
        {"edited elsewhere", "Docs/n.txt"},
        {"moved and edited elsewhere", "Archive/n.txt"},
        {"edited elsewhere, no birth times", "Docs/n.txt", true},
    };
    for (const auto& [name, movedTo, birthTimesHidden] : cases) {
        SCOPED_TRACE(name);
        std::optional<BirthTimesHidden> hidden;
        if (birthTimesHidden) hidden.emplace();
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "Docs/n.txt", "v1");
        if (movedTo != "Docs/n.txt") {
            std::filesystem::create_directories(std::filesystem::path(b.path(movedTo)).parent_path());
            std::filesystem::rename(b.path("Docs/n.txt"), b.path(movedTo));
            pass(b);
        }
        b.write(movedTo, "theirs");
        pass(b);
        setMtime(a.path("Docs/n.txt"), 1700000000000);  // written long before the save
        saveWithBackup(a, "Docs/n.txt", "mine");
        struct stat written {};
        ASSERT_EQ(::lstat(a.path("Docs/n.txt").c_str(), &written), 0);
        a.clock.nowMs = static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1000 + 1000;
        ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
        a.loadIndex();
        passRounds(a, b);
        passRounds(a, b);

        std::multiset<std::string> contents;
        for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
        EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the backup reaches the server";
        EXPECT_EQ(contents.count(sha256Hex("mine")), 1u) << "so does the saved text";
        EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u) << "B's edit stands";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// Without birth times: B moves Docs/n.txt to Archive/ and edits it there;
// A, not having pulled that, saves n.txt with a backup, and its pass files
// the backup as a new document, while the edit is refused. The pull takes
// the document to Archive/ and leaves A's saved file as new work, and the
// record's note of the version A synced there was set aside as a copy to
// find elsewhere: its bytes, with no node to tell, claimed the backup once
// A's user renamed it on and started a new file at the backup's name, and
// the backup's text, no document's now, reached no server. Those bytes are
// the backup's document's, no copy kept.
TEST_F(SyncProgramHabitsScenario, ABackupFiledBeforeAPullNeedsNoCopyOfItsBytes) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::create_directories(b.path("Archive"));
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Archive/n.txt"));
    pass(b);
    b.write("Archive/n.txt", "theirs");
    pass(b);
    saveWithBackup(a, "Docs/n.txt", "mine");
    pass(a);
    a.loadIndex();
    ASSERT_FALSE(docIdAt(a, "Docs/n.txt~").empty()) << "the backup is filed as a new document";
    std::filesystem::rename(a.path("Docs/n.txt~"), a.path("Docs/old.txt"));
    a.write("Docs/n.txt~", "new backup");
    passRounds(a, b);
    passRounds(a, b);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the renamed backup's text reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("new backup")), 1u);
    EXPECT_EQ(contents.count(sha256Hex("mine")), 1u);
    EXPECT_EQ(contents.count(sha256Hex("theirs")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A edits Docs/n.txt; B, its application started again, is shown the edit
// and has not pulled it. B's user saves the same text from elsewhere as
// Papers/p.txt and deletes Docs/n.txt, which holds the version B synced.
// No copy of B's file holds the text B never had: p.txt is a new document,
// not n.txt's document moved by copy and delete.
TEST_F(SyncProgramHabitsScenario, ANewFileOfAVersionNotPulledHereIsNoMoveByCopy) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    a.write("Docs/n.txt", "v2");
    pass(a);
    b.loadIndex();
    std::filesystem::create_directories(b.path("Papers"));
    b.write("Papers/p.txt", "v2");
    std::filesystem::remove(b.path("Docs/n.txt"));
    passRounds(b, a);

    const std::map<std::string, std::string> places = placesById(a);
    EXPECT_NE(places.contains(id) ? places.at(id) : "", "Papers/p.txt") << "n.txt's document did not move";
    const std::string newId = docIdAt(a, "Papers/p.txt");
    EXPECT_FALSE(newId.empty()) << "p.txt is filed";
    EXPECT_NE(newId, id);
    expectHoldsEveryDocument(b);
}

// Without birth times: A renames Docs/n.txt to Papers/p.txt and files it.
// B, not having pulled that, moves Docs/m.txt to Papers/p.txt by copy and
// delete and saves Docs/n.txt by a rename over it. B's move is refused, as
// n.txt's document stands there now, and the pull finds m.txt's copy at
// n.txt's new place: the new file at Docs/n.txt is n.txt's next version, so
// the document did not go there with B's user, and is no deleted file of
// B's. Both documents stay, and both texts reach the server.
TEST_F(SyncProgramHabitsScenario, ASaveByRenameMeetingAMoveOntoACopyElsewhereDeletesNoDocument) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("Docs/n.txt", "v1");
    a.write("Docs/m.txt", "m");
    firstPasses(a, b);
    const std::map<std::string, std::string> ids = serverIds(a);
    std::filesystem::create_directories(a.path("Papers"));
    std::filesystem::rename(a.path("Docs/n.txt"), a.path("Papers/p.txt"));
    pass(a);
    moveByCopy(b, "Docs/m.txt", "Papers/p.txt");
    saveByRename(b, "Docs/n.txt", "v2");
    passRounds(b, a);
    passRounds(b, a);

    const std::map<std::string, std::string> places = placesById(a);
    EXPECT_TRUE(places.contains(ids.at("Docs/n.txt"))) << "n.txt's document stays";
    EXPECT_TRUE(places.contains(ids.at("Docs/m.txt"))) << "m.txt's document stays";
    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u) << "B's save reaches the server";
    EXPECT_EQ(contents.count(sha256Hex("m")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times: B's user deletes Docs/n.txt and renames Docs/m.txt
// to Papers/p.txt, while A moves n.txt's document to that very name and
// files it. B's delete was made before B was shown the move, which
// overtakes it. B's "Sync Now" finds at the document's new place m.txt's
// file, on its inode and with its bytes, gone from its own place: no file
// of n.txt's document, whose file B deleted, but m.txt's moved there, which
// the scan pairs with m.txt's document. Both documents stay.
TEST_F(SyncProgramHabitsScenario, ARenameOntoAPlaceAnotherDeviceMovedADeletedDocumentToKeepsBothDocuments) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("Docs/n.txt", "v1");
    a.write("Docs/m.txt", "m");
    firstPasses(a, b);
    const std::map<std::string, std::string> ids = serverIds(a);
    std::filesystem::remove(b.path("Docs/n.txt"));
    std::filesystem::create_directories(a.path("Papers"));
    std::filesystem::rename(a.path("Docs/n.txt"), a.path("Papers/p.txt"));
    pass(a);
    std::filesystem::create_directories(b.path("Papers"));
    std::filesystem::rename(b.path("Docs/m.txt"), b.path("Papers/p.txt"));
    ASSERT_EQ(b.runSync(), JobStatus::done);
    b.loadIndex();
    passRounds(b, a);
    passRounds(b, a);

    const std::map<std::string, std::string> places = placesById(a);
    EXPECT_TRUE(places.contains(ids.at("Docs/n.txt"))) << "the delete was overtaken by the move";
    EXPECT_TRUE(places.contains(ids.at("Docs/m.txt"))) << "m.txt's document stays";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}


// A edits n.txt~ and swaps the files of a.txt and n.txt~ (a third name in
// between) while n.txt, beside them, stands as A synced it: a document, or
// the copy A keeps of one B deleted. No bytes tell the swap, only the
// nodes. The file at n.txt~ is a.txt's very file: no editor saved n.txt
// with a backup, as n.txt is still the file the record holds there. Two
// renames, each document following its file; taken for a backup, the swap
// filed an edit of a.txt and a new document at n.txt~, and B's delete of
// a.txt, made before it was shown the move, removed the document while its
// bytes came back as a new one.
// A holds n.txt and n.txt~, two documents, in Papers. Its user saves n.txt
// unchanged by a temporary file renamed over it, then renames the folder.
// The file at n.txt~ is the one filed there, moved with its folder: a save
// with a backup would have put n.txt's old file at that name in its stead.
// Taken for such a backup, its document moved onto the saved n.txt, n.txt's
// document was removed and the backup filed anew. (Saved edited, n.txt's
// new file is past pairing: a new node of new bytes at a new place.)
TEST_F(SyncProgramHabitsScenario, AFolderRenamedWithAFileAtABackupNameBesideASavedFileKeepsBothDocuments) {
    for (const bool birthTimesHidden : {false, true}) {
        SCOPED_TRACE(birthTimesHidden ? "no birth times" : "with birth times");
        BirthTimesHidden hidden(birthTimesHidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "Papers/n.txt", "N");
        a.write("Papers/n.txt~", "old");
        pass(a);
        pass(b);
        const std::string savedId = docIdAt(a, "Papers/n.txt");
        const std::string backupId = docIdAt(a, "Papers/n.txt~");
        ASSERT_FALSE(savedId.empty());
        ASSERT_FALSE(backupId.empty());

        saveByRename(a, "Papers/n.txt", "N");
        std::filesystem::rename(a.path("Papers"), a.path("Archive"));
        pass(a);
        EXPECT_EQ(placesById(a)[savedId], "Archive/n.txt") << "the saved document moves with its folder";
        EXPECT_EQ(placesById(a)[backupId], "Archive/n.txt~") << "so does the other one";
        EXPECT_EQ(serverContents(a), (std::set<std::string>{sha256Hex("N"), sha256Hex("old"), sha256Hex("other")}));

        passRounds(b, a);
        EXPECT_EQ(b.read("Archive/n.txt"), "N");
        EXPECT_EQ(b.read("Archive/n.txt~"), "old");
        expectHoldsEveryDocument(b);
    }
}

TEST_F(SyncProgramHabitsScenario, AFileRenamedToTheBackupNameOfAFileStandingAsSyncedIsNoBackup) {
    struct Case {
        std::string name;
        bool keptCopy = false;  // n.txt is the copy A keeps of a document B deleted
    };
    const std::vector<Case> cases = {
        {"beside a document", false},
        {"beside a copy kept", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "n.txt", "N");
        a.write("a.txt", "A");
        a.write("n.txt~", "old");
        pass(a);
        pass(b);
        if (c.keptCopy) {
            ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(b, a, "n.txt"));
        }
        const std::string aId = docIdAt(a, "a.txt");
        const std::string backupId = docIdAt(a, "n.txt~");
        ASSERT_FALSE(aId.empty());
        ASSERT_FALSE(backupId.empty());

        std::filesystem::remove(b.path("a.txt"));
        a.write("n.txt~", "old, edited");
        std::filesystem::rename(a.path("a.txt"), a.path("swap.txt"));
        std::filesystem::rename(a.path("n.txt~"), a.path("a.txt"));
        std::filesystem::rename(a.path("swap.txt"), a.path("n.txt~"));
        pass(a);
        EXPECT_EQ(placesById(a)[aId], "n.txt~") << "a.txt's document follows its file";
        EXPECT_EQ(placesById(a)[backupId], "a.txt") << "so does the other one";

        passRounds(b, a);
        EXPECT_EQ(placesById(a)[aId], "n.txt~") << "the move overtook B's delete";
        std::set<std::string> contents{sha256Hex("other"), sha256Hex("A"), sha256Hex("old, edited")};
        if (!c.keptCopy) contents.insert(sha256Hex("N"));
        EXPECT_EQ(serverContents(a), contents);
        EXPECT_EQ(a.read("n.txt"), "N");
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// Without birth times. A moves n.txt to m.txt and a.txt onto n.txt; B,
// whose user renamed a.txt to b.txt, follows a.txt's document onto n.txt
// and keeps its old file there, the copy of the moved n.txt set aside. B's
// user deletes m.txt, the scan files the delete, and the user restores the
// file. The copy at n.txt is a
// copy still (with birth times its node says so), no move of the deleted
// document by copy and delete. Taken for one, the move was refused (the
// name is a.txt's document's now), the delete never filed, and the copy,
// forgotten as one, could be filed later as an edit of a.txt's document.
TEST_F(SyncProgramHabitsScenario, ACopySetAsideWhereItStandsIsNoMoveOfADocumentOfItsBytes) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string movedId = firstPassesHolding(a, b, "n.txt", "N");
    a.write("a.txt", "A");
    pass(a);
    pass(b);
    const std::string aId = docIdAt(a, "a.txt");
    ASSERT_FALSE(aId.empty());

    std::filesystem::rename(b.path("a.txt"), b.path("b.txt"));
    std::filesystem::rename(a.path("n.txt"), a.path("m.txt"));
    std::filesystem::rename(a.path("a.txt"), a.path("n.txt"));
    pass(a);
    pass(b);
    ASSERT_EQ(b.read("m.txt"), "N");
    ASSERT_EQ(b.read("n.txt"), "N") << "B keeps its old file of the moved document";

    std::filesystem::remove(b.path("m.txt"));
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    b.loadIndex();
    EXPECT_FALSE(placesById(a).contains(movedId)) << "B's delete is filed";
    b.write("m.txt", "N");  // and the user restores the file
    passRounds(b, a);
    passRounds(b, a);
    EXPECT_EQ(serverDocs(a)[placesById(a)[aId]], sha256Hex("A")) << "the copy is no edit of a.txt's document";
    EXPECT_EQ(b.read("n.txt"), "N") << "B keeps its copy";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// B gives x.txt a second name y.txt, filed as a document of its own. A
// renames x.txt to z.txt and then w.txt to x.txt; B's pull writes z.txt
// and keeps its file at x.txt as the copy of the old place (it has another
// name), while B's user renames w.txt to v.txt. Once B's user deletes y.txt,
// the file at x.txt has that one name left: it is the copy, standing where
// it was kept, and the delete is y.txt's document's alone. Taken for that
// document moved to x.txt, the second name came back where the first one
// had been renamed away.
TEST_F(SyncProgramHabitsScenario, ASecondNameDeletedBesideACopyKeptOfItsFileDeletesThatNameOnly) {
    for (const bool hidden : {false, true}) {
        SCOPED_TRACE(hidden ? "no birth times" : "birth times");
        BirthTimesHidden birthTimes(hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("x.txt", "one");
        a.write("w.txt", "two");
        firstPasses(a, b);
        std::filesystem::create_hard_link(b.path("x.txt"), b.path("y.txt"));
        pass(b);
        const std::string second = docIdAt(b, "y.txt");
        ASSERT_FALSE(second.empty()) << "the second name is filed as a document of its own";
        std::filesystem::rename(a.path("x.txt"), a.path("z.txt"));
        pass(a);
        pass(b);
        std::filesystem::rename(a.path("w.txt"), a.path("x.txt"));
        pass(a);
        std::filesystem::rename(b.path("w.txt"), b.path("v.txt"));
        pass(b);
        std::filesystem::remove(b.path("y.txt"));
        passRounds(a, b);
        passRounds(a, b);

        EXPECT_FALSE(placesById(a).contains(second)) << "the deleted name's document is removed";
        EXPECT_EQ(serverContents(a), (std::set<std::string>{sha256Hex("one"), sha256Hex("two")}));
        // Without birth times nothing tells B's file at v.txt from a copy,
        // and the pull writes w.txt's document over the copy at x.txt, a
        // version z.txt holds.
        if (!hidden) {
            EXPECT_EQ(b.read("x.txt"), "one") << "B keeps its copy";
        }
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// B gives n.txt a second name m.txt, filed as a document of its own, which
// A then deletes: B's pull keeps its file of it, a second name of n.txt's file, as a copy. B's user
// saves n.txt with a backup and m.txt by a rename. The backup is the very
// file n.txt's document was synced on, so it is n.txt's old version, new
// work beside the saved one, though the kept copy shares that inode: taken
// for the copy moved, it was never filed, and the version went nowhere.
TEST_F(SyncProgramHabitsScenario, ABackupOfAFileLinkedToAKeptCopyIsNewWork) {
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "no birth times" : "birth times");
        BirthTimesHidden hidden(hide);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "n.txt", "v1");
        std::filesystem::create_hard_link(b.path("n.txt"), b.path("m.txt"));
        passRounds(b, a);
        std::filesystem::remove(a.path("m.txt"));
        pass(a);
        pass(b);

        saveWithBackup(b, "n.txt", "v2");
        saveByRename(b, "m.txt", "m2");
        passRounds(b, a);
        const std::set<std::string> contents = serverContents(a);
        EXPECT_TRUE(contents.contains(sha256Hex("v1"))) << "the backup reaches the server";
        EXPECT_TRUE(contents.contains(sha256Hex("v2"))) << "so does the saved text";
        expectHoldsEveryDocument(a);
    }
}

// A moves n.txt to Archive/ and Docs/m.txt onto the freed name n.txt. B,
// shown that index but not having pulled it, deletes n.txt (its file of the
// document A moved away: a delete of that document, as B's user saw the
// move) and renames Docs/ to Papers/ (m.txt's file, whose document A moved
// onto n.txt: B's rename, the later one, wins). The document arriving at
// n.txt once took the place from the deleted one's entry as from one the
// pull moves away, and the delete was never filed: the pull wrote the
// document back. Both changes are B's user's, and both stand.
TEST_F(SyncProgramHabitsScenario, ADeleteOfAShownMoveKeepsItsPlaceForTheDocumentArrivingThere) {
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "no birth times" : "birth times");
        BirthTimesHidden hidden(hide);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("n.txt", "N");
        a.write("Docs/m.txt", "M");
        firstPasses(a, b);
        const std::map<std::string, std::string> ids = serverIds(a);
        std::filesystem::create_directories(a.path("Archive"));
        std::filesystem::rename(a.path("n.txt"), a.path("Archive/n.txt"));
        std::filesystem::rename(a.path("Docs/m.txt"), a.path("n.txt"));
        pass(a);
        b.loadIndex();

        holdInode(b, "n.txt");
        std::filesystem::remove(b.path("n.txt"));
        std::filesystem::rename(b.path("Docs"), b.path("Papers"));
        pass(b);
        passRounds(a, b);
        const std::map<std::string, std::string> places = placesById(a);
        EXPECT_FALSE(places.contains(ids.at("n.txt"))) << "B's delete, made after the move was shown, is filed";
        EXPECT_EQ(places.contains(ids.at("Docs/m.txt")) ? places.at(ids.at("Docs/m.txt")) : "", "Papers/m.txt")
            << "B's rename, the later one, stands";
        EXPECT_EQ(serverDocs(a).size(), 1u) << "no document beside it";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// B deletes n.txt, which A keeps as a copy, and renames its q.txt onto
// n.txt~, replacing the document there. A, not having pulled that, saves
// the copy with a backup: the backup is the copy renamed, the file saved at
// n.txt new work. A's pull writes q.txt's document at n.txt~ and keeps the
// copy beside it under a conflict name, whether A's scan saw the backup
// first (its removal of the document the backup replaced refused, as B
// replaced it already) or not: it is still the copy of the deleted
// document, never filed. Taken for new work, it brought back what B deleted.
TEST_F(SyncProgramHabitsScenario, AKeptCopySavedWithABackupAndSetAsideByAPullStaysKept) {
    for (const bool pullFirst : {false, true}) {
        SCOPED_TRACE(pullFirst ? "Sync Now first" : "an auto-sync pass first");
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "n.txt", "N");
        a.write("n.txt~", "old");
        a.write("q.txt", "Q");
        pass(a);
        pass(b);
        ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(b, a, "n.txt"));
        std::filesystem::rename(b.path("q.txt"), b.path("n.txt~"));
        pass(b);

        saveWithBackup(a, "n.txt", "mine");
        if (pullFirst) {
            ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
            a.loadIndex();
        }
        passRounds(a, b);
        passRounds(a, b);

        EXPECT_EQ(serverContents(a), (std::set<std::string>{sha256Hex("mine"), sha256Hex("Q"), sha256Hex("other")}))
            << "B's delete stands";
        EXPECT_EQ(serverDocs(a)["n.txt~"], sha256Hex("Q"));
        std::multiset<std::string> held;
        for (const auto& [path, content] : vaultFiles(a))
            if (!path.starts_with(".")) held.insert(content);
        EXPECT_EQ(held.count("N"), 1u) << "A keeps its copy";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// Without birth times. B's user renames n7.txt to n5.txt and starts a new
// n7.txt: with no node to tell, B files the new file as the document's next
// version and n5.txt as a new document of the old bytes. A's user, not
// having pulled that, renames n7.txt to n5.txt too; the server refuses the
// move (the name is the new document's), and A is shown the index. A's file
// at n5.txt is the file A synced as n7.txt's document, on its inode and
// with its bytes, its place empty: the scan pairs it with that document,
// and it is no copy of n5.txt's document in step. A's user renames it back
// to n7.txt. Taken for both, the pull wrote n7.txt's new version over it
// and the next scan filed n5.txt's document as deleted: its bytes reached
// no server, though no user deleted them. The same holds where B moved the
// document away rather than editing it, and filed a copy as n5.txt.
TEST_F(SyncProgramHabitsScenario, AFileRenamedBackOntoItsPlaceWithoutBirthTimesDeletesNoDocumentOfItsBytes) {
    struct Case {
        std::string name;
        std::function<void(VaultDevice&)> onB;
        std::string movedTo;                       // where B's pass puts n7.txt's document
        std::map<std::string, std::string> after;  // the server's documents at the end: path, content
    };
    const std::vector<Case> cases = {
        {"renamed and started anew",
         [](VaultDevice& d) {
             std::filesystem::rename(d.path("Archive/n7.txt"), d.path("Archive/n5.txt"));
             d.write("Archive/n7.txt", "new");
         },
         "Archive/n7.txt", {{"Archive/n5.txt", "shared"}, {"Archive/n7.txt", "new"}}},
        {"moved away and copied",
         [](VaultDevice& d) {
             std::filesystem::rename(d.path("Archive/n7.txt"), d.path("Archive/m.txt"));
             d.write("Archive/n5.txt", "shared");
         },
         "Archive/m.txt", {{"Archive/n5.txt", "shared"}, {"Archive/m.txt", "shared"}}},
    };
    BirthTimesHidden hidden;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "Archive/n7.txt", "shared");
        c.onB(b);
        b.settle();
        ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
        ASSERT_EQ(placesById(a)[id], c.movedTo);
        ASSERT_EQ(serverDocs(a)["Archive/n5.txt"], sha256Hex("shared")) << "B's n5.txt is a document of its own";

        std::filesystem::rename(a.path("Archive/n7.txt"), a.path("Archive/n5.txt"));
        a.settle();
        ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
        a.loadIndex();
        std::filesystem::rename(a.path("Archive/n5.txt"), a.path("Archive/n7.txt"));
        passRounds(a, b);
        passRounds(a, b);

        const std::map<std::string, std::string> docs = serverDocs(a);
        for (const auto& [path, content] : c.after) EXPECT_EQ(docs.contains(path) ? docs.at(path) : "", sha256Hex(content)) << path;
        EXPECT_TRUE(placesById(a).contains(id));
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// Without birth times. B's user moves a document into another folder and
// files a copy of it under a new name; A's user, not having pulled either,
// renames the document's file onto that very name. A's move is refused (the
// document has left its old place), and the file at the name holds the
// copy's bytes: the pull takes it for the copy, as the scan does. Noted
// nowhere, the file left the document to follow it there, where the scan
// took the file for the copy's and filed the document's removal.
TEST_F(SyncProgramHabitsScenario, AFileRenamedOntoACopyOfItsDocumentMovedElsewhereDeletesNothing) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "Old/n2.txt", "shared");
    std::filesystem::create_directories(b.path("Docs"));
    std::filesystem::rename(b.path("Old/n2.txt"), b.path("Docs/n2.txt"));
    b.write("n3.txt", "shared");
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    ASSERT_EQ(placesById(b)[id], "Docs/n2.txt");
    ASSERT_EQ(serverDocs(b)["n3.txt"], sha256Hex("shared")) << "B's copy is a document of its own";

    std::filesystem::rename(a.path("Old/n2.txt"), a.path("n3.txt"));
    a.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
    a.loadIndex();
    passRounds(a, b);
    passRounds(a, b);

    EXPECT_EQ(serverDocs(a)["n3.txt"], sha256Hex("shared"));
    EXPECT_TRUE(placesById(a).contains(id)) << "no user deleted the moved document";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times. B's user deletes d.txt while A edits it; B's removal
// is refused (A's version is newer) and the pull writes A's version back.
// B's user then writes a new file of the old bytes under another name. B's
// scan had found the old file gone with no trace (no file of its bytes
// anywhere, or it would have filed a move), so the record's note of it is
// no copy whose file moved away unseen: the new file is new work. Kept as
// such a note, with no node to tell, it took the new file for that copy
// moved there, never filed.
TEST_F(SyncProgramHabitsScenario, ANewFileOfTheBytesOfAVersionDeletedHereIsNewWork) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(b, a, "d.txt", "old");
    std::filesystem::remove(b.path("d.txt"));
    a.write("d.txt", "edited");
    pass(a);
    pass(b);
    ASSERT_EQ(b.read("d.txt"), "edited") << "the edit wins over the delete";

    b.write("n5.txt", "old");
    passRounds(b, a);

    EXPECT_EQ(serverDocs(a)["n5.txt"], sha256Hex("old")) << "the new file is filed";
    EXPECT_EQ(serverDocs(a)["d.txt"], sha256Hex("edited"));
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Both users delete d.txt (B's may rename it and edit it, which without
// birth times its scan reads as a delete and a new file). A's removal lands
// first; B's is refused, the document being gone, and A's new d.txt, if
// A's user started one, stands at the name. B's user then writes a new file
// of the old bytes under another name. B's scan had found the old file gone
// with no trace, and the server agrees it is deleted, so the record's note
// of it is no copy whose file moved away unseen: the new file is new work.
// Kept as such a note (waiting at the emptied name, or set aside by the
// pull that wrote A's new d.txt), it took the new file for the removed
// document's file moved by copy and delete, kept on B alone.
TEST_F(SyncProgramHabitsScenario, ANewFileOfTheBytesOfADocumentDeletedOnBothDevicesIsNewWork) {
    struct Case {
        const char* name;
        bool hidden;
        bool renamedAndEdited;
        bool nameRefiled;
    };
    const Case cases[] = {
        {"deleted", false, false, false},
        {"deleted, a new document at the name", false, false, true},
        {"deleted, no birth times", true, false, false},
        {"deleted, no birth times, a new document at the name", true, false, true},
        {"renamed and edited, no birth times", true, true, false},
        {"renamed and edited, no birth times, a new document at the name", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BirthTimesHidden births(c.hidden);
        auto [a, b] = NewDevicePair(server, device.accountId);
        firstPassesHolding(a, b, "d.txt", "old");
        holdInode(a, "d.txt");
        std::filesystem::remove(a.path("d.txt"));
        if (c.renamedAndEdited) {
            std::filesystem::rename(b.path("d.txt"), b.path("m.txt"));
            b.write("m.txt", "old, edited");
        } else {
            holdInode(b, "d.txt");
            std::filesystem::remove(b.path("d.txt"));
        }
        pass(a);
        if (c.nameRefiled) {
            a.write("d.txt", "A's new d");
            pass(a);
        }
        pass(b);
        ASSERT_FALSE(serverContents(a).contains(sha256Hex("old")));

        b.write("n5.txt", "old");
        passRounds(b, a);

        std::map<std::string, std::string> docs = serverDocs(a);
        EXPECT_EQ(docs["n5.txt"], sha256Hex("old")) << "the new file is filed";
        EXPECT_EQ(docs.contains("d.txt"), c.nameRefiled);
        if (c.renamedAndEdited) {
            EXPECT_EQ(docs["m.txt"], sha256Hex("old, edited"));
        }
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// B moves Docs/n.txt to Archive/ and files it. A, not having pulled that,
// saves n.txt by a rename over it and gives the saved file a second name,
// m.txt; "Scan for Changes" and "Apply" file m.txt as a document of its
// own, while the edit is refused, the document having moved. The file at
// n.txt is a second name of m.txt's file, standing at m.txt too: no synced
// file renamed onto n.txt, so no delete of the document there after its
// move was shown. Taken for one, A's next pass removed the document B moved.
TEST_F(SyncProgramHabitsScenario, ASecondNameOfASaveMeetingAMoveElsewhereDeletesNoDocument) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = heldThenMoved(a, b, b, "Archive/n.txt");
    saveByRename(a, "Docs/n.txt", "v2");
    std::filesystem::create_hard_link(a.path("Docs/n.txt"), a.path("Docs/m.txt"));
    a.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
    a.loadIndex();
    ASSERT_FALSE(docIdAt(a, "Docs/m.txt").empty()) << "the second name is filed as a document of its own";
    passRounds(a, b);
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "Archive/n.txt") << "no user deleted the document, and B's move stands";
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("v2")));
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A gives n.txt a second name, m.txt, filed as a document of its own. B
// edits n.txt; A, not having pulled that, writes n.txt in place (through
// both names), and "Scan for Changes" and "Apply" file m.txt's edit while
// n.txt's is refused. A's user then deletes m.txt. The file left at n.txt
// is the very file A holds there, its own save waiting for the pull to keep
// it beside B's version, and m.txt's document, deleted, waits for no file of
// its bytes. Once it waited, it followed the file to its conflict copy, a
// move no user made, and was never removed.
TEST_F(SyncProgramHabitsScenario, ADeletedSecondNameFollowsNoFileToTheOtherNamesConflictCopy) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "n.txt", "v1");
    std::filesystem::create_hard_link(a.path("n.txt"), a.path("m.txt"));
    pass(a);
    pass(b);
    const std::string linkId = docIdAt(a, "m.txt");
    ASSERT_FALSE(linkId.empty()) << "the second name is filed as a document of its own";
    b.write("n.txt", "theirs");
    pass(b);
    a.write("n.txt", "mine");
    a.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(a));
    a.loadIndex();
    ASSERT_EQ(serverDocs(a)["m.txt"], sha256Hex("mine")) << "m.txt's edit is filed";
    std::filesystem::remove(a.path("m.txt"));
    passRounds(a, b);
    passRounds(a, b);

    const std::map<std::string, std::string> places = placesById(a);
    EXPECT_FALSE(places.contains(linkId)) << "A's delete of m.txt stands";
    EXPECT_EQ(places.contains(id) ? places.at(id) : "", "n.txt");
    EXPECT_EQ(serverContents(a), (std::set<std::string>{sha256Hex("theirs"), sha256Hex("mine"), sha256Hex("other")}))
        << "A's save is kept beside B's";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// B moves x.txt to y.txt by copy and delete, unseen by any job; A renames
// x.txt to z.txt and files it; B then loads the index that shows A's move.
// Two renames of one document, neither device having seen the other's: B's,
// the later one, wins, and the document moves on to y.txt. Taken for a
// delete made before the move was shown, B's file of the document was
// forgotten: the document came back at z.txt and y.txt was filed beside it
// as a new document of the same bytes. Where A's user deletes the document
// before B's move reaches the server, the delete stands, and B keeps its
// file unfiled, as it keeps a file renamed.
TEST_F(SyncProgramHabitsScenario, AMoveByCopyMadeBeforeAnotherDevicesMoveWasShownIsStillAMove) {
    for (const bool deletedThen : {false, true}) {
        SCOPED_TRACE(deletedThen ? "then deleted by A" : "A's move alone");
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "v1");
        moveByCopy(b, "x.txt", "y.txt");
        std::filesystem::rename(a.path("x.txt"), a.path("z.txt"));
        pass(a);
        b.loadIndex();
        if (deletedThen) {
            std::filesystem::remove(a.path("z.txt"));
            pass(a);
        }
        b.settle();
        ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
        b.loadIndex();
        passRounds(a, b);
        passRounds(a, b);

        const std::map<std::string, std::string> places = placesById(a);
        if (deletedThen) {
            EXPECT_FALSE(places.contains(id)) << "A's delete stands";
            EXPECT_FALSE(serverContents(a).contains(sha256Hex("v1"))) << "and is not undone by a new document";
            EXPECT_EQ(b.read("y.txt"), "v1") << "B keeps its file";
        } else {
            EXPECT_EQ(places.contains(id) ? places.at(id) : "", "y.txt") << "B's move, the later one, wins";
            EXPECT_EQ(serverDocs(a).size(), 2u) << "no document of the same bytes beside it";
        }
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A's user deletes x.txt; the pass filing the removal is cut off once its
// upload reached the server, so A's record still notes the removal under
// way. The user puts x.txt back from the trash. B, not having pulled the
// removal, renames its x.txt to z.txt and files a new x.txt. A's "Sync Now"
// brings that new document to x.txt: the file standing there is what A's
// user put back after the delete, work of its own, and is kept beside it.
// Taken for A's copy of the removed document, whose bytes y.txt still held,
// it was written over; once y.txt was edited, the restored text was gone.
TEST_F(SyncProgramHabitsScenario, AFilePutBackAfterACutOffDeleteIsKeptFromADocumentArrivingAtItsName) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("y.txt", "v1");
    firstPassesHolding(a, b, "x.txt", "v1");
    std::filesystem::remove(a.path("x.txt"));
    ASSERT_NO_FATAL_FAILURE(passCutOffAfterItsUpload(server, a));
    ASSERT_FALSE(serverDocs(a).contains("x.txt")) << "the removal reached the server";
    a.write("x.txt", "v1");
    std::filesystem::rename(b.path("x.txt"), b.path("z.txt"));
    b.write("x.txt", "theirs");
    pass(b);
    ASSERT_EQ(serverDocs(b)["x.txt"], sha256Hex("theirs"));
    a.settle();
    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;

    EXPECT_EQ(a.read("x.txt"), "theirs");
    std::size_t restored = 0;
    for (const auto& [path, content] : vaultFiles(a)) restored += path != "y.txt" && content == "v1" ? 1 : 0;
    EXPECT_EQ(restored, 1u) << "the file put back is kept beside the arriving document";
    b.write("y.txt", "y2");
    passRounds(a, b);
    passRounds(a, b);
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("v1"))) << "the file put back is filed as new work";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times. B's user copies Docs/n.txt to Docs/m.txt, filed as a
// document of its own, while A edits n.txt's document; B loads A's edit
// but pulls nothing. B's user renames the folder Docs to Papers and edits
// m.txt there. Papers/n.txt is on the inode B synced n.txt on, with the
// bytes it was synced with: n.txt's file renamed with its folder, no new
// file of m.txt's bytes. Taken for m.txt's document moved by copy and
// delete, that document was moved to the name Papers/n.txt, which no user
// gave it.
TEST_F(SyncProgramHabitsScenario, AFolderRenamedWithoutBirthTimesMovesNoCopyOntoTheOriginalsName) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::copy_file(b.path("Docs/n.txt"), b.path("Docs/m.txt"));
    a.write("Docs/n.txt", "v2");
    pass(a);
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    const std::string copy = docIdAt(a, "Docs/m.txt");
    ASSERT_FALSE(copy.empty()) << "B's copy is a document of its own";

    std::filesystem::rename(b.path("Docs"), b.path("Papers"));
    b.write("Papers/m.txt", "v1 and more");
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    passRounds(b, a);
    passRounds(b, a);

    EXPECT_NE(placesById(a)[copy], "Papers/n.txt") << "no user gave m.txt's document that name";
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("v1 and more")));
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("v2"))) << "A's edit stays";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times. A edits Docs/n.txt; B loads the edit but pulls
// nothing, and B's user saves n.txt keeping a backup, n.txt~, which is filed
// as a document of its own while the save waits on A's edit. B's user then
// renames the folder Docs to Papers. The backup stands on the inode the
// record held for n.txt's older version, and that entry still named it:
// the backup's document, gone from its place, was taken for deleted and its
// file for n.txt's old version moved with the folder, a copy kept of it.
TEST_F(SyncProgramHabitsScenario, ABackupFiledWithoutBirthTimesStaysItsDocumentWhenItsFolderIsRenamed) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    firstPassesHolding(a, b, "Docs/n.txt", "v1");
    a.write("Docs/n.txt", "v2");
    pass(a);
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    saveWithBackup(b, "Docs/n.txt", "v1 and B's edit");
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    const std::string backup = docIdAt(a, "Docs/n.txt~");
    ASSERT_FALSE(backup.empty()) << "the backup is a document of its own";

    std::filesystem::rename(b.path("Docs"), b.path("Papers"));
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    passRounds(b, a);
    passRounds(b, a);

    EXPECT_EQ(placesById(a)[backup], "Papers/n.txt~") << "the backup's document follows its folder";
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("v1 and B's edit")));
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("v2"))) << "A's edit stays";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A's user renames Papers/f.txt to Archive/f.txt and k.txt to Papers/f.txt,
// then saves Archive/f.txt keeping a backup. A pass, the save still
// settling and Papers/ busy, holds both moves and the edit, and files the
// backup as a new document.
// The entry of f.txt's document named the backup's file, and was given the
// file standing at its place instead, as a save there would leave it: that
// is k.txt's very file, renamed there. The next pass took it for f.txt's
// document edited, and k.txt's document, its file found nowhere else, for
// deleted.
TEST_F(SyncProgramHabitsScenario, ABackupFiledWhileItsDocumentsMoveIsHeldTakesNoOtherFileForIt) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("k.txt", "vk");
    const std::string moved = firstPassesHolding(a, b, "Papers/f.txt", "vf");
    const std::string renamedOnto = docIdAt(a, "k.txt");
    setMtime(a.path("Papers/f.txt"), 1700000000000);  // written long before the save
    setMtime(a.path("k.txt"), 1700000000000);
    std::filesystem::create_directories(a.path("Archive"));
    std::filesystem::rename(a.path("Papers/f.txt"), a.path("Archive/f.txt"));
    std::filesystem::rename(a.path("k.txt"), a.path("Papers/f.txt"));
    saveWithBackup(a, "Archive/f.txt", "vf2");
    struct stat written {};
    ASSERT_EQ(::lstat(a.path("Archive/f.txt").c_str(), &written), 0);
    // The save still settling, and Papers/ changed as lately.
    a.clock.nowMs = static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1000 + 1000;
    ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
    a.loadIndex();
    const std::string backup = docIdAt(a, "Archive/f.txt~");
    ASSERT_FALSE(backup.empty()) << "the backup is filed as a new document";
    ASSERT_EQ(placesById(a)[moved], "Papers/f.txt") << "the move is held";

    passRounds(a, b);
    passRounds(a, b);
    auto places = placesById(b);
    EXPECT_EQ(places[moved], "Archive/f.txt") << "f.txt's document follows its file";
    EXPECT_EQ(places[renamedOnto], "Papers/f.txt") << "k.txt's document follows its file";
    EXPECT_EQ(places[backup], "Archive/f.txt~");
    const std::map<std::string, std::string> expected = {{"Archive/f.txt", sha256Hex("vf2")},
                                                         {"Archive/f.txt~", sha256Hex("vf")},
                                                         {"Papers/f.txt", sha256Hex("vk")},
                                                         {"other.txt", sha256Hex("other")}};
    EXPECT_EQ(serverDocs(a), expected);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// Without birth times: A and B hold Docs/n.txt. A edits it and files a copy
// of its old text as Docs/m.txt; B, not having pulled either, renames n.txt
// to m.txt. B's move is refused (another document stands there) and its
// pull takes B's file at m.txt, of the same bytes, for that document,
// writing n.txt's new version at n.txt. B's user then renames m.txt away and
// starts a new m.txt: the renamed file is m.txt's document's file with its
// text, one file standing for one document, not also B's copy of n.txt's
// older version, kept and never filed while the new m.txt replaces the text
// on the server.
TEST_F(SyncProgramHabitsScenario, AFileAPullTookForAnotherDocumentIsNoCopyOfTheOneItLeft) {
    BirthTimesHidden hidden;
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    a.write("Docs/n.txt", "v2");
    a.write("Docs/m.txt", "v1");
    pass(a);
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Docs/m.txt"));
    pass(b);
    ASSERT_EQ(placesById(b)[id], "Docs/n.txt") << "the server refuses the rename";
    ASSERT_EQ(b.read("Docs/n.txt"), "v2");
    ASSERT_EQ(b.read("Docs/m.txt"), "v1");
    std::filesystem::rename(b.path("Docs/m.txt"), b.path("Docs/old.txt"));
    b.write("Docs/m.txt", "new");
    pass(b);
    passRounds(a, b);
    passRounds(a, b);

    std::multiset<std::string> contents;
    for (const auto& [path, sha256] : serverDocs(a)) contents.insert(sha256);
    EXPECT_EQ(contents.count(sha256Hex("v1")), 1u) << "the renamed file's text stays on the server";
    EXPECT_EQ(contents.count(sha256Hex("v2")), 1u);
    EXPECT_EQ(contents.count(sha256Hex("new")), 1u);
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A's user moves x.txt to y.txt by copy and delete; the pass filing the move
// is cut off once its upload reached the server, so A's record still holds
// the document at x.txt. The index A then loads shows it at y.txt, where the
// copy stands: that file is the document in step, not a move still to make.
// The user then renames y.txt to z.txt and writes a new y.txt. Taken for a
// move the user made before seeing the index, the document was written back
// at y.txt by the next pull and the user's new y.txt set aside as a conflict
// copy: the rename undone.
TEST_F(SyncProgramHabitsScenario, AMoveByCopyFiledByACutOffPassIsInStepAtItsNewPlace) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "x.txt", "v1");
    moveByCopy(a, "x.txt", "y.txt");
    ASSERT_NO_FATAL_FAILURE(passCutOffAfterItsUpload(server, a));
    ASSERT_EQ(placesById(a)[id], "y.txt") << "the move reached the server";
    std::filesystem::rename(a.path("y.txt"), a.path("z.txt"));
    a.write("y.txt", "new");
    a.settle();
    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "z.txt") << "the document follows the user's rename";
    EXPECT_EQ(a.read("y.txt"), "new");
    const std::map<std::string, std::string> expected = {
        {"other.txt", sha256Hex("other")}, {"y.txt", sha256Hex("new")}, {"z.txt", sha256Hex("v1")}};
    EXPECT_EQ(serverDocs(a), expected) << "no conflict copy, no document filed twice";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A swaps the names of x.txt and y.txt and files the swap; B, not having
// pulled it, moves x.txt to z.txt by copy and delete, and is then shown the
// swap (its application starts again). The move was made before the swap
// was shown: it is the later rename, which wins. B's y.txt, y.txt's
// document's file as synced, leaves that name in the pull; taken for x.txt's
// document's file there, it left the document no file to pair with the copy,
// and the pull took it for deleted once its move was shown: the copy was
// filed as new, and the next scan removed the document.
TEST_F(SyncProgramHabitsScenario, AMoveByCopyMadeBeforeASwapElsewhereWasShownIsStillAMove) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("y.txt", "vy");
    const std::string id = firstPassesHolding(a, b, "x.txt", "vx");
    std::filesystem::rename(a.path("x.txt"), a.path("t.txt"));
    std::filesystem::rename(a.path("y.txt"), a.path("x.txt"));
    std::filesystem::rename(a.path("t.txt"), a.path("y.txt"));
    pass(a);
    ASSERT_EQ(placesById(a)[id], "y.txt");
    moveByCopy(b, "x.txt", "z.txt");
    b.loadIndex();
    passRounds(b, a);
    passRounds(b, a);

    EXPECT_EQ(placesById(a)[id], "z.txt") << "B's move, the later one, wins";
    EXPECT_EQ(serverDocs(a).size(), 3u) << "no document of the same bytes beside it";
    EXPECT_EQ(serverDocs(a)["x.txt"], sha256Hex("vy")) << "A's swap stands for the other document";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A's user saves Docs/n.txt with a backup, the old file renamed to
// Docs/n.txt~, and renames the folder Docs to Papers; the pass filing the
// move, the edit and the backup is cut off once its upload reached the
// server.
// The file moved is another file than the one A synced (the save left that
// one as the backup), yet it is this device's own move: should the user
// then rename Papers/n.txt, the pull took the move for another device's and
// wrote the document back at Papers/n.txt, the user's rename undone.
TEST_F(SyncProgramHabitsScenario, AMoveOfASavedFileFiledByACutOffPassIsThisDevicesOwn) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    saveWithBackup(a, "Docs/n.txt", "v2");
    std::filesystem::rename(a.path("Docs"), a.path("Papers"));
    ASSERT_NO_FATAL_FAILURE(passCutOffAfterItsUpload(server, a));
    ASSERT_EQ(placesById(a)[id], "Papers/n.txt") << "the move reached the server";
    std::filesystem::rename(a.path("Papers/n.txt"), a.path("y.txt"));
    a.settle();
    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "y.txt") << "the document follows the user's rename";
    EXPECT_FALSE(std::filesystem::exists(a.path("Papers/n.txt"))) << "and is not written back";
    EXPECT_EQ(serverDocs(a)["y.txt"], sha256Hex("v2"));
    EXPECT_EQ(serverDocs(a)["Papers/n.txt~"], sha256Hex("v1"));
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// B files Docs/n.txt and Papers/p.txt; A deletes n.txt. B's user, not
// shown the delete yet, edits p.txt where it stands and renames n.txt to
// Papers/p.txt~, its backup name; B's "Sync Now" then shows the delete, and
// its next pass scans. No save made that backup (it holds neither p.txt's
// text nor any of its versions): it is B's own file of the removed
// document, moved, and stays B's copy of it, never filed, with birth times
// or without (where nothing but its bytes tells it). Filed as new, it
// brought back what A deleted.
TEST_F(SyncProgramHabitsScenario, AFileOfADeletedDocumentRenamedToABackupNameStaysKept) {
    for (const bool hideBirthTimes : {false, true}) {
        SCOPED_TRACE(hideBirthTimes ? "no birth times" : "birth times");
        BirthTimesHidden hidden(hideBirthTimes);
        auto [a, b] = NewDevicePair(server, device.accountId);
        b.write("Papers/p.txt", "p1");
        firstPassesHolding(b, a, "Docs/n.txt", "v1");
        std::filesystem::remove(a.path("Docs/n.txt"));
        pass(a);
        b.write("Papers/p.txt", "p2");
        std::filesystem::rename(b.path("Docs/n.txt"), b.path("Papers/p.txt~"));
        b.settle();
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        pass(b);
        passRounds(a, b);

        EXPECT_FALSE(serverContents(a).contains(sha256Hex("v1"))) << "the delete stands";
        EXPECT_EQ(serverDocs(a)["Papers/p.txt"], sha256Hex("p2"));
        EXPECT_EQ(b.read("Papers/p.txt~"), "v1") << "B keeps its copy";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A and B hold Docs/n.txt, which B's passes have seen as it stands. A's user
// deletes it, or moves it to Docs/m.txt, and A files that. B's user, not
// shown it, saves n.txt keeping a backup: the file renamed to n.txt~ (a
// free name, or that of another document B's user has just moved away),
// a new file written at the name after B's application started again on
// the index without the document at n.txt. No save of that document made
// the backup: it is B's very file of it set aside, the copy B keeps, never
// filed, with birth times or without (on the synced inode with the synced
// bytes, it is that file as far as any scan can tell). Filed as new, it
// brought back the text A's user deleted or moved.
TEST_F(SyncProgramHabitsScenario, AFileSetAsideAsTheBackupOfItsOwnNameAfterItsDocumentLeftStaysKept) {
    for (const bool moved : {false, true}) {
        for (const bool backupNameHeld : {false, true}) {
            for (const bool hideBirthTimes : {false, true}) {
                SCOPED_TRACE(moved ? "moved elsewhere" : "deleted elsewhere");
                SCOPED_TRACE(backupNameHeld ? "backup name held by another document" : "backup name free");
                SCOPED_TRACE(hideBirthTimes ? "no birth times" : "birth times");
                BirthTimesHidden hidden(hideBirthTimes);
                auto [a, b] = NewDevicePair(server, device.accountId);
                if (backupNameHeld) b.write("Docs/n.txt~", "old backup");
                const std::string id = firstPassesHolding(b, a, "Docs/n.txt", "v1");
                pass(b);
                if (moved) {
                    std::filesystem::rename(a.path("Docs/n.txt"), a.path("Docs/m.txt"));
                } else {
                    holdInode(a, "Docs/n.txt");
                    std::filesystem::remove(a.path("Docs/n.txt"));
                }
                pass(a);
                if (backupNameHeld) {
                    std::filesystem::create_directories(b.path("Archive"));
                    std::filesystem::rename(b.path("Docs/n.txt~"), b.path("Archive/o.txt~"));
                }
                std::filesystem::rename(b.path("Docs/n.txt"), b.path("Docs/n.txt~"));
                b.loadIndex();
                b.write("Docs/n.txt", "w");
                pass(b);
                passRounds(a, b);

                const std::map<std::string, std::string> docs = serverDocs(a);
                std::set<std::string> placesOfV1;
                for (const auto& [path, sha256] : docs)
                    if (sha256 == sha256Hex("v1")) placesOfV1.insert(path);
                EXPECT_EQ(placesOfV1, moved ? std::set<std::string>{"Docs/m.txt"} : std::set<std::string>{});
                if (moved) {
                    EXPECT_EQ(docIdAt(a, "Docs/m.txt"), id) << "the move keeps its document";
                }
                EXPECT_EQ(docs.contains("Docs/n.txt") ? docs.at("Docs/n.txt") : "", sha256Hex("w"));
                if (backupNameHeld) {
                    EXPECT_EQ(docs.contains("Archive/o.txt~") ? docs.at("Archive/o.txt~") : "",
                              sha256Hex("old backup"));
                }
                EXPECT_EQ(b.read("Docs/n.txt~"), "v1") << "B keeps its copy";
                expectHoldsEveryDocument(a);
                expectHoldsEveryDocument(b);
            }
        }
    }
}

// B files Docs/n.txt and Papers/p.txt; A edits n.txt. B's user, not shown
// the edit yet, edits p.txt where it stands and renames n.txt to
// Papers/p.txt~, its backup name: a free name, or that of a document B's
// user has just deleted. B's "Sync Now" then shows A's edit, holding its
// file back while a program saves in Docs, and B's next pass scans. No save
// made that backup (it holds neither p.txt's text nor any of its versions):
// it is B's own file of n.txt at the version A's edit replaced, moved, and
// stays B's copy of it, never filed, while n.txt keeps A's edit, with birth
// times or without. Filed as new, it brought back the text A had replaced.
TEST_F(SyncProgramHabitsScenario, AnOlderVersionRenamedToABackupNameStaysKept) {
    for (const bool ontoDeleted : {false, true}) {
        for (const bool hideBirthTimes : {false, true}) {
            SCOPED_TRACE(ontoDeleted ? "onto a document B deleted" : "onto a free name");
            SCOPED_TRACE(hideBirthTimes ? "no birth times" : "birth times");
            BirthTimesHidden hidden(hideBirthTimes);
            auto [a, b] = NewDevicePair(server, device.accountId);
            b.write("Papers/p.txt", "p1");
            if (ontoDeleted) b.write("Papers/p.txt~", "old p");
            firstPassesHolding(b, a, "Docs/n.txt", "v1");
            a.write("Docs/n.txt", "v2");
            pass(a);
            b.write("Papers/p.txt", "p2");
            if (ontoDeleted) {
                holdInode(b, "Papers/p.txt~");
                std::filesystem::remove(b.path("Papers/p.txt~"));
            }
            std::filesystem::rename(b.path("Docs/n.txt"), b.path("Papers/p.txt~"));
            b.settle();
            // A program saving in Docs keeps the pull from writing A's edit
            // into the gap: B's record still holds the version it synced.
            setMtime(b.path("Docs"), b.clock.nowMs);
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            ASSERT_FALSE(std::filesystem::exists(b.path("Docs/n.txt"))) << "the pull held A's edit back";
            b.loadIndex();
            pass(b);
            passRounds(a, b);

            const std::set<std::string> contents = serverContents(a);
            EXPECT_FALSE(contents.contains(sha256Hex("v1"))) << "A's edit replaced it";
            EXPECT_FALSE(contents.contains(sha256Hex("old p"))) << "B's delete stands";
            EXPECT_EQ(serverDocs(a)["Docs/n.txt"], sha256Hex("v2"));
            EXPECT_EQ(serverDocs(a)["Papers/p.txt"], sha256Hex("p2"));
            EXPECT_EQ(b.read("Papers/p.txt~"), "v1") << "B keeps its copy";
            expectHoldsEveryDocument(a);
            expectHoldsEveryDocument(b);
        }
    }
}

// B's user deletes x.txt and B scans, holding the plan; A renames the file
// to y.txt. B's pass finds the removal overtaken by the rename, and its
// pull writes the document at y.txt. A renames it on to z.txt; then B
// applies the plan it held. Its removal is refused once more, and the file
// the pull wrote at y.txt is the document's still, not one the scan found
// gone: were its entry dropped, B's next scan would file it as new, the
// rename undone under a new id.
TEST_F(SyncProgramHabitsScenario, ARemovalRefusedAgainFromAHeldPlanLeavesTheFileThePullWrote) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    const std::string id = firstPassesHolding(a, b, "x.txt", "X");
    std::filesystem::remove(b.path("x.txt"));
    b.settle();
    Result<SyncPlan> held = scanForChanges(b);
    ASSERT_TRUE(held) << errorName(held.error());
    std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
    pass(a);
    pass(b);
    ASSERT_EQ(b.read("y.txt"), "X") << "the rename overtook the delete";
    std::filesystem::rename(a.path("y.txt"), a.path("z.txt"));
    pass(a);

    ASSERT_NO_FATAL_FAILURE(applyNow(b, std::move(*held)));
    passRounds(b, a);
    EXPECT_EQ(placesById(a)[id], "z.txt");
    EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                  {"z.txt", sha256Hex("X")}}))
        << "the file at y.txt is no new document";
    EXPECT_EQ(b.read("z.txt"), "X");
}

// A gives Papers/x.txt a second name n.txt, filed as a document of its own,
// and keeps k.txt as a copy of a document B deleted. A's user renames the
// copy onto Papers/x.txt, which leaves the file one name, n.txt, and then
// swaps n.txt with Docs/x.txt (or q.txt, another name), or rotates it on
// through Docs/x.txt and r.txt. Both names' places are taken by other known
// files, and the file stands where the renames from n.txt lead: it is
// n.txt's document moved, Papers/x.txt's document is deleted, and the copy
// stays kept. Given to Papers/x.txt's document for the name it shares with
// Docs/x.txt, it left n.txt's document no row, and the moves refused each
// other on every pass. Where Docs/x.txt's file went to n.txt by copy and
// delete, no node leads from the one name to the other, and the file
// system shows the same as Papers/x.txt renamed and n.txt deleted: either
// document may take the file, but the other must not hold its place.
TEST_F(SyncProgramHabitsScenario, ASecondNameSwappedAfterTheFirstWasReplacedMovesItsOwnDocument) {
    struct Case {
        std::string other;    // where n.txt's file goes
        std::string through;  // the third name of a rotation; none for a swap
        bool byCopy = false;  // the file at `other` goes to n.txt by copy and delete
    };
    const std::vector<Case> cases = {
        {"Docs/x.txt", ""}, {"q.txt", ""}, {"Docs/x.txt", "r.txt"}, {"Docs/x.txt", "", true}};
    for (const bool hide : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.other + (c.through.empty() ? "" : " through " + c.through) +
                         (c.byCopy ? ", by copy" : "") + (hide ? ", no birth times" : ""));
            BirthTimesHidden hidden(hide);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("Papers/x.txt", "P");
            a.write(c.other, "Q");
            if (!c.through.empty()) a.write(c.through, "R");
            a.write("k.txt", "K");
            firstPasses(a, b);
            std::filesystem::create_hard_link(a.path("Papers/x.txt"), a.path("n.txt"));
            pass(a);
            pass(b);
            const std::map<std::string, std::string> ids = serverIds(a);
            ASSERT_TRUE(ids.contains("n.txt")) << "the second name is filed as a document of its own";
            ASSERT_NO_FATAL_FAILURE(deleteKeepingACopy(b, a, "k.txt"));

            std::filesystem::rename(a.path("k.txt"), a.path("Papers/x.txt"));
            if (c.byCopy) {
                std::filesystem::copy_file(a.path(c.other), a.path("swap.tmp"));
                std::filesystem::remove(a.path(c.other));
            } else {
                std::filesystem::rename(a.path(c.other), a.path("swap.tmp"));
            }
            std::filesystem::rename(a.path("n.txt"), a.path(c.other));
            if (!c.through.empty()) {
                std::filesystem::rename(a.path(c.through), a.path("n.txt"));
                std::filesystem::rename(a.path("swap.tmp"), a.path(c.through));
            } else {
                std::filesystem::rename(a.path("swap.tmp"), a.path("n.txt"));
            }
            LogCapture log;
            passRounds(a, b);
            passRounds(a, b);
            EXPECT_EQ(count(log.lines, "apply failed"), 0u) << "no move waits for a name left behind: " << log.lines;

            // Without birth times no node tells which of the two names the
            // user moved: the file system shows either history alike, and one
            // of the two documents moves while the other is deleted.
            const std::map<std::string, std::string> places = placesById(a);
            const std::string movedId = docIdAt(a, c.other);
            if (hide || c.byCopy) {
                EXPECT_TRUE(movedId == ids.at("n.txt") || movedId == ids.at("Papers/x.txt")) << "one of the names";
            } else {
                EXPECT_EQ(movedId, ids.at("n.txt")) << "the file renamed away is n.txt's document";
            }
            const std::string deletedId = movedId == ids.at("n.txt") ? ids.at("Papers/x.txt") : ids.at("n.txt");
            EXPECT_FALSE(places.contains(deletedId)) << "the other name's document is deleted";
            std::map<std::string, std::string> expected{{c.other, sha256Hex("P")}};
            if (c.through.empty()) {
                EXPECT_EQ(places.contains(ids.at(c.other)) ? places.at(ids.at(c.other)) : "", "n.txt");
                expected["n.txt"] = sha256Hex("Q");
            } else {
                EXPECT_EQ(places.contains(ids.at(c.other)) ? places.at(ids.at(c.other)) : "", c.through);
                EXPECT_EQ(places.contains(ids.at(c.through)) ? places.at(ids.at(c.through)) : "", "n.txt");
                expected[c.through] = sha256Hex("Q");
                expected["n.txt"] = sha256Hex("R");
            }
            EXPECT_EQ(serverDocs(a), expected) << "the copy stays kept, never filed";
            EXPECT_EQ(a.read("Papers/x.txt"), "K");
            a.settle();
            Result<SyncPlan> left = scanForChanges(a);
            ASSERT_TRUE(left) << errorName(left.error());
            EXPECT_TRUE(left->rows.empty()) << "A has settled: " << left->rows.size()
                                            << " rows left, the first for "
                                            << (left->rows.empty() ? "" : left->rows.front().path);
            expectHoldsEveryDocument(b);
        }
}

// A's user renames s.txt to its backup name s.txt~ and Archive/k.txt onto
// s.txt (alone, or in a cycle through a third file that takes k.txt's
// name), while B files a document at s.txt~ first: a new file, or another
// document renamed over the one there. A's moves are refused, and its pull
// sets s.txt's file aside under a conflict name to write B's document at
// s.txt~. The file at s.txt is k.txt's by its node, not one an editor saved
// there: s.txt's document follows its own file to the conflict name, and
// k.txt's moves to s.txt. The pull once took the file set aside for a
// backup and noted k.txt's file as s.txt's; the next scan then filed k.txt's
// text as an edit of s.txt's document and removed k.txt's.
TEST_F(SyncProgramHabitsScenario, AFileRenamedToABackupNameWhileAnotherTakesItsPlaceIsNoBackup) {
    struct Case {
        std::string name;
        bool cycle;  // the backup name held t.txt's document, which takes k.txt's name
    };
    const std::vector<Case> cases = {{"two renames", false}, {"a cycle of three names", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Archive/k.txt", "K");
        a.write("s.txt", "S");
        if (c.cycle) {
            a.write("s.txt~", "T");
            a.write("x.txt", "X");
        }
        firstPasses(a, b);
        const std::map<std::string, std::string> ids = serverIds(a);
        if (c.cycle)
            std::filesystem::rename(b.path("x.txt"), b.path("s.txt~"));
        else
            b.write("s.txt~", "X");
        pass(b);
        if (c.cycle) std::filesystem::rename(a.path("s.txt~"), a.path("t.txt"));
        std::filesystem::rename(a.path("s.txt"), a.path("s.txt~"));
        std::filesystem::rename(a.path("Archive/k.txt"), a.path("s.txt"));
        if (c.cycle) std::filesystem::rename(a.path("t.txt"), a.path("Archive/k.txt"));
        pass(a);
        passRounds(a, b);

        std::map<std::string, std::string> places = placesById(a);
        EXPECT_EQ(places[ids.at("Archive/k.txt")], "s.txt") << "k.txt's document follows its file";
        const std::string& sAt = places[ids.at("s.txt")];
        EXPECT_TRUE(sAt.starts_with("s (conflict ") && sAt.ends_with(".txt~"))
            << "s.txt's document follows its file, set aside: " << sAt;
        const std::map<std::string, std::string> docs = serverDocs(a);
        EXPECT_EQ(docs.contains(sAt) ? docs.at(sAt) : "", sha256Hex("S"));
        EXPECT_EQ(docs.contains("s.txt") ? docs.at("s.txt") : "", sha256Hex("K"));
        EXPECT_EQ(docs.contains("s.txt~") ? docs.at("s.txt~") : "", sha256Hex("X"));
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A moves a.txt to Docs/a.txt and files it. B's user, not shown the move,
// deletes a.txt and makes a new file of its own at Docs/a.txt; B's "Sync
// Now" is the first to see the move (a pass, scanning first, files the
// delete and finds it overtaken). The delete is of the old place: the
// document stays at Docs/a.txt with A's text, and B's file is new work
// beside it, whichever job came first, also once B's user has moved the
// folder by copy and delete. Taken for B's file of the document (the rename
// made alike and saved over, which shows the same), B's text was filed over
// A's, or, the folder moved first, the document removed.
TEST_F(SyncProgramHabitsScenario, ADeleteWithANewFileWhereTheMoveWentStaysTheOldPlaceFirstSeenByAPull) {
    struct Case {
        const char* name;
        bool syncNowFirst;
        bool movedByCopy;
        bool birthTimesHidden;
    };
    const Case cases[] = {
        {"Sync Now first", true, false, false},
        {"Sync Now first, the folder then moved by copy", true, true, false},
        {"Sync Now first, the folder then moved by copy, no birth times", true, true, true},
        {"an auto-sync pass first, the folder then moved by copy", false, true, false},
    };
    for (const auto& [name, syncNowFirst, movedByCopy, birthTimesHidden] : cases) {
        SCOPED_TRACE(name);
        std::optional<BirthTimesHidden> hidden;
        if (birthTimesHidden) hidden.emplace();
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "a.txt", "A");
        std::filesystem::create_directories(a.path("Docs"));
        std::filesystem::rename(a.path("a.txt"), a.path("Docs/a.txt"));
        pass(a);

        // Every file B's user deletes keeps its inode held.
        holdInode(b, "a.txt");
        std::filesystem::remove(b.path("a.txt"));
        b.write("Docs/a.txt", "B's own");
        b.settle();
        if (syncNowFirst) {
            ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
            b.loadIndex();
        } else {
            pass(b);
        }
        if (movedByCopy) {
            std::vector<std::string> names;
            for (const auto& [path, text] : vaultFiles(b))
                if (path.starts_with("Docs/")) names.push_back(path.substr(5));
            for (const std::string& file : names) {
                holdInode(b, "Docs/" + file);
                moveByCopy(b, "Docs/" + file, "Archive/" + file);
            }
            std::filesystem::remove(b.path("Docs"));
        }
        passRounds(b, a);

        const std::string place = movedByCopy ? "Archive/a.txt" : "Docs/a.txt";
        EXPECT_EQ(placesById(a)[id], place) << "the document stays where the move put it";
        EXPECT_EQ(serverDocs(a)[place], sha256Hex("A")) << "with A's text";
        EXPECT_EQ(serverContents(a).count(sha256Hex("B's own")), 1u) << "B's file is filed as new";
        expectHoldsTheServersDocuments(b);
    }
}

// B's user renames Papers/m.txt onto Papers/x.txt, replacing its file; A,
// not having seen that, renames x.txt to y.txt, starts a new x.txt and
// files both. Before any job of B's, B's user renames the file at x.txt on
// to n.txt and starts a new x.txt: B's scan moves m.txt's document to n.txt
// and takes the new x.txt for the document's next version, which the
// server refuses, the document having moved. Then B's user renames the
// folder. Whether B's user deleted the document before A's move was shown
// or saved it anew at its old name, the move overtook it: the document
// stays at y.txt. B's next pass, finding the file the record still named
// for it nowhere, filed its removal from y.txt.
TEST_F(SyncProgramHabitsScenario, AnEditRefusedForAMoveElsewhereDeletesNoDocumentOnceItsPlaceEmpties) {
    auto [a, b] = NewDevicePair(server, device.accountId);
    a.write("Papers/m.txt", "M");
    const std::string id = firstPassesHolding(a, b, "Papers/x.txt", "X");
    std::filesystem::rename(b.path("Papers/m.txt"), b.path("Papers/x.txt"));
    std::filesystem::rename(a.path("Papers/x.txt"), a.path("Papers/y.txt"));
    a.write("Papers/x.txt", "A's new x");
    pass(a);
    std::filesystem::rename(b.path("Papers/x.txt"), b.path("Papers/n.txt"));
    b.write("Papers/x.txt", "B's new x");
    b.settle();
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    ASSERT_NO_FATAL_FAILURE(scanAndApply(b));
    std::filesystem::rename(b.path("Papers"), b.path("Old"));
    b.settle();
    pass(b);
    passRounds(a, b);

    EXPECT_EQ(placesById(a)[id], "Papers/y.txt") << "the move overtook what B did at x.txt";
    EXPECT_TRUE(serverContents(a).contains(sha256Hex("B's new x"))) << "B's text reaches the server";
    expectHoldsEveryDocument(a);
    expectHoldsEveryDocument(b);
}

// A moves the folder Archive to Docs and files it. B's user, not shown that,
// moves Archive/x.txt to Papers/z.txt by copy and delete (or saves it by a
// replace and renames it, which leaves the same new file), and B's "Sync
// Now" is the first to see A's move. B's move is the later one: the
// document follows it to Papers/z.txt, as for a rename. The pull found no
// node of the document's file anywhere and wrote the document at
// Docs/x.txt; the next scan then filed B's file as a new document of the
// same bytes, and where A's user had deleted the document meanwhile, that
// brought the deleted bytes back. A delete that reaches the server first
// stands: B keeps its file as a copy, never filed.
TEST_F(SyncProgramHabitsScenario, AMoveByCopyMadeBeforeAPullOfAMoveElsewhereIsStillAMove) {
    struct Case {
        const char* name;
        bool savedThenRenamed;
        bool deletedElsewhere;
        bool birthTimesHidden;
    };
    const Case cases[] = {
        {"moved by copy", false, false, false},
        {"moved by copy, no birth times", false, false, true},
        {"saved by a replace and renamed, no birth times", true, false, true},
        {"moved by copy, then deleted elsewhere", false, true, false},
        {"saved by a replace and renamed, then deleted elsewhere, no birth times", true, true, true},
    };
    for (const auto& [name, savedThenRenamed, deletedElsewhere, birthTimesHidden] : cases) {
        SCOPED_TRACE(name);
        std::optional<BirthTimesHidden> hidden;
        if (birthTimesHidden) hidden.emplace();
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "Archive/x.txt", "X");
        std::filesystem::rename(a.path("Archive"), a.path("Docs"));
        pass(a);

        // Every file deleted keeps its inode held.
        holdInode(b, "Archive/x.txt");
        if (savedThenRenamed) {
            b.write("Archive/x.txt.tmp", "X");
            std::filesystem::rename(b.path("Archive/x.txt.tmp"), b.path("Archive/x.txt"));
            std::filesystem::create_directories(b.path("Papers"));
            std::filesystem::rename(b.path("Archive/x.txt"), b.path("Papers/z.txt"));
        } else {
            moveByCopy(b, "Archive/x.txt", "Papers/z.txt");
        }
        b.settle();
        ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
        b.loadIndex();
        if (deletedElsewhere) {
            holdInode(a, "Docs/x.txt");
            std::filesystem::remove(a.path("Docs/x.txt"));
            pass(a);
        }
        passRounds(b, a);

        if (deletedElsewhere) {
            EXPECT_FALSE(serverContents(a).contains(sha256Hex("X"))) << "A's delete stands";
            EXPECT_EQ(vaultFiles(b).count("Papers/z.txt"), 1u) << "B keeps its copy";
            EXPECT_EQ(vaultFiles(b).count("Docs/x.txt"), 0u) << "and no other";
        } else {
            EXPECT_EQ(placesById(a)[id], "Papers/z.txt") << "B's move, the later one, wins";
            EXPECT_EQ(serverDocs(a).size(), 2u) << "no document of the same bytes beside it";
            expectHoldsTheServersDocuments(b);
        }
        expectHoldsEveryDocument(a);
    }
}

// A gives Papers/x.txt a second name, Docs/a.txt, filed as a document of
// its own. B renames one of the two names to y.txt and files it. A, not
// having pulled that, renames the same name to y.txt as well, saves the
// other by a rename over it and renames the saved file to s.txt, and A's
// next pass finds the renamed name's folder busy. Both documents are gone
// from their places and their one file stands at y.txt: A's scan may give
// it to the saved name's document, whose move the server refuses, the
// renamed one's standing there, while the removal of the renamed one's
// waits for its folder; the pull then finds that document's file (its very
// file, or on its inode where no birth time tells) where the index has
// moved it, and takes it for that document's. The file is that document's
// from then on: the saved name's document waits for no pull to set it
// aside, and its removal is filed, as for a name the user saved and renamed
// with no scan between. Waiting, it stayed on the server with its old
// bytes, and A never got it back.
TEST_F(SyncProgramHabitsScenario, ASecondNameSavedAndRenamedWhileTheFirstIsRenamedAlikeElsewhereLeavesNoDocumentWaiting) {
    struct Case {
        std::string renamed;  // the name both devices rename to y.txt
        std::string saved;    // the name A saves and then renames to `savedTo`
        std::string savedTo;
    };
    const std::vector<Case> cases = {{"Papers/x.txt", "Docs/a.txt", "Docs/s.txt"},
                                     {"Docs/a.txt", "Papers/x.txt", "Papers/s.txt"}};
    for (const bool hide : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(c.renamed + (hide ? " renamed, no birth times" : " renamed, birth times"));
            BirthTimesHidden hidden(hide);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("other.txt", "other");
            firstPassesHolding(a, b, "Papers/x.txt", "X");
            std::filesystem::create_directories(a.path("Docs"));
            std::filesystem::create_hard_link(a.path("Papers/x.txt"), a.path("Docs/a.txt"));
            pass(a);
            pass(b);
            ASSERT_FALSE(docIdAt(a, "Docs/a.txt").empty()) << "the second name is filed as a document of its own";
            const std::string id = docIdAt(a, c.renamed);
            std::filesystem::rename(b.path(c.renamed), b.path("y.txt"));
            pass(b);

            std::filesystem::rename(a.path(c.renamed), a.path("y.txt"));
            saveByRename(a, c.saved, "saved");
            std::filesystem::rename(a.path(c.saved), a.path(c.savedTo));
            a.settle();
            setMtime(std::filesystem::path(a.path(c.renamed)).parent_path().string(), a.clock.nowMs - 1000);
            ASSERT_EQ(a.runAutoSync(), JobStatus::done) << a.state.sync.job.error;
            a.loadIndex();
            passRounds(a, b);
            passRounds(a, b);

            EXPECT_EQ(placesById(a)[id], "y.txt") << "the renamed name's document stays where both devices put it";
            EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"other.txt", sha256Hex("other")},
                                                                          {"y.txt", sha256Hex("X")},
                                                                          {c.savedTo, sha256Hex("saved")}}));
            expectHoldsTheServersDocuments(a);
            expectHoldsEveryDocument(b);
            a.settle();
            Result<SyncPlan> left = scanForChanges(a);
            ASSERT_TRUE(left) << errorName(left.error());
            EXPECT_TRUE(left->rows.empty()) << "A has settled";
        }
}

// A's user gives Docs/n.txt a second name, Docs/m.txt (or writes m.txt as a
// copy of it), and both are filed as documents of their own. The user then
// renames m.txt to Docs/Old/n.txt and the folder Docs to Archive: two files
// of one content named n.txt. Archive/n.txt is n.txt's document moved with
// its folder; Archive/Old/n.txt is m.txt's, renamed. Paired by their file
// name alone, the first file walked took n.txt's document, and the two
// documents swapped places.
TEST_F(SyncProgramHabitsScenario, TwoFilesOfOneContentRenamedWithTheirFolderKeepTheirDocuments) {
    for (const bool hide : {false, true})
        for (const bool linked : {true, false}) {
            SCOPED_TRACE(std::string(linked ? "a second name" : "a copy") +
                         (hide ? ", birth times hidden" : ", with birth times"));
            const BirthTimesHidden hidden(hide);
            auto [a, b] = NewDevicePair(server, device.accountId);
            a.write("Docs/n.txt", "N");
            if (linked)
                std::filesystem::create_hard_link(a.path("Docs/n.txt"), a.path("Docs/m.txt"));
            else
                a.write("Docs/m.txt", "N");
            firstPasses(a, b);
            const std::map<std::string, std::string> ids = serverIds(a);
            ASSERT_TRUE(ids.contains("Docs/n.txt") && ids.contains("Docs/m.txt")) << "two documents";

            std::filesystem::create_directories(a.path("Docs/Old"));
            std::filesystem::rename(a.path("Docs/m.txt"), a.path("Docs/Old/n.txt"));
            std::filesystem::rename(a.path("Docs"), a.path("Archive"));
            pass(a);

            const std::map<std::string, std::string> places = placesById(a);
            EXPECT_EQ(places.at(ids.at("Docs/n.txt")), "Archive/n.txt") << "moved with its folder";
            EXPECT_EQ(places.at(ids.at("Docs/m.txt")), "Archive/Old/n.txt") << "renamed, then moved with its folder";
            EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Archive/Old/n.txt", sha256Hex("N")},
                                                                          {"Archive/n.txt", sha256Hex("N")}}));
        }
}

// A's user gives Docs/n.txt a second name, Docs/m.txt, and renames n.txt to
// Docs/k.txt; one pass files m.txt as a document of its own and the move.
// The record keeps the inode for k.txt's document alone. The user then
// renames the folder Docs to Archive: both names move with it. Without
// birth times, m.txt, on the inode of a synced file that moved, was taken
// for that file's move and refused to its own document, which was removed
// and its file filed again as new.
TEST_F(SyncProgramHabitsScenario, ASecondNameFiledBesideARenameMovesWithItsFolder) {
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "birth times hidden" : "with birth times");
        const BirthTimesHidden hidden(hide);
        auto [a, b] = NewDevicePair(server, device.accountId);
        a.write("Docs/n.txt", "N");
        firstPasses(a, b);
        std::filesystem::create_hard_link(a.path("Docs/n.txt"), a.path("Docs/m.txt"));
        std::filesystem::rename(a.path("Docs/n.txt"), a.path("Docs/k.txt"));
        pass(a);
        const std::map<std::string, std::string> ids = serverIds(a);
        ASSERT_TRUE(ids.contains("Docs/k.txt") && ids.contains("Docs/m.txt")) << "two documents";

        std::filesystem::rename(a.path("Docs"), a.path("Archive"));
        pass(a);

        const std::map<std::string, std::string> places = placesById(a);
        const auto placeOf = [&](const std::string& id) {
            auto found = places.find(id);
            return found == places.end() ? std::string("(removed)") : found->second;
        };
        EXPECT_EQ(placeOf(ids.at("Docs/k.txt")), "Archive/k.txt");
        EXPECT_EQ(placeOf(ids.at("Docs/m.txt")), "Archive/m.txt") << "the second name keeps its document";
        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"Archive/k.txt", sha256Hex("N")},
                                                                      {"Archive/m.txt", sha256Hex("N")}}));
    }
}

// A renames n.txt~ to n.txt; B's pull writes the document at n.txt and keeps
// its old file at n.txt~ as a copy, of the same bytes. B's user then saves
// n.txt keeping a backup: the document's file is renamed over the copy and
// the new text written at n.txt. The file at n.txt~ is the document's old
// version, a new file of its bytes as any backup is, though the copy held
// those very bytes at that name. Taken for the copy, it stayed unfiled and
// that version reached no server.
TEST_F(SyncProgramHabitsScenario, ABackupSavedOverAKeptCopyOfItsBytesIsANewFile) {
    for (const bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "birth times hidden" : "with birth times");
        const BirthTimesHidden hidden(hide);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "n.txt~", "v1");
        std::filesystem::rename(a.path("n.txt~"), a.path("n.txt"));
        pass(a);
        pass(b);
        ASSERT_EQ(docIdAt(b, "n.txt"), id);
        ASSERT_EQ(b.read("n.txt~"), "v1") << "B keeps its old file as a copy";

        holdInode(b, "n.txt~");
        saveWithBackup(b, "n.txt", "v2");
        b.settle();
        passRounds(b, a);
        passRounds(b, a);

        EXPECT_EQ(serverDocs(a), (std::map<std::string, std::string>{{"n.txt", sha256Hex("v2")},
                                                                      {"n.txt~", sha256Hex("v1")},
                                                                      {"other.txt", sha256Hex("other")}}))
            << "the old version is filed as the backup";
        EXPECT_EQ(docIdAt(a, "n.txt"), id) << "the save is an edit of the document";
        expectHoldsEveryDocument(a);
        expectHoldsEveryDocument(b);
    }
}

// A and B hold x.txt. A moves it to Docs/y.txt by copy and delete and files
// the move. B's user had Scan for Changes run on the index it had before
// that and holds the plan; then deletes x.txt and applies the held plan,
// which knew nothing of either. The delete was made before B was shown the move, which overtook
// it: the document stays at Docs/y.txt, and B gets it there, whether the
// file was x.txt's only name on B or a second name of another file, filed
// as a document of its own (the other name, standing where it was synced,
// is that document's file, no rename of x.txt), with birth times or without.
TEST_F(SyncProgramHabitsScenario, ADeleteAfterAHeldScanOvertakenByAMoveElsewhereStaysOvertaken) {
    struct Case {
        std::string name;
        bool secondName = false;
        bool birthTimesHidden = false;
    };
    const std::vector<Case> cases = {
        {"x.txt a file of its own", false, false},
        {"x.txt a second name of k.txt", true, false},
        {"x.txt a file of its own, birth times hidden", false, true},
        {"x.txt a second name of k.txt, birth times hidden", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<BirthTimesHidden> hidden;
        if (c.birthTimesHidden) hidden.emplace();
        auto [a, b] = NewDevicePair(server, device.accountId);
        std::string id;
        if (c.secondName) {
            b.write("k.txt", "X");
            firstPasses(b, a);
            std::filesystem::create_hard_link(b.path("k.txt"), b.path("x.txt"));
            passRounds(b, a);
            id = docIdAt(a, "x.txt");
        } else {
            id = firstPassesHolding(a, b, "x.txt", "X");
        }
        if (c.birthTimesHidden) {
            holdInode(a, "x.txt");
            holdInode(b, "x.txt");
        }
        moveByCopy(a, "x.txt", "Docs/y.txt");
        pass(a);
        Result<SyncPlan> held = scanForChanges(b);
        ASSERT_TRUE(held);
        std::filesystem::remove(b.path("x.txt"));
        ASSERT_NO_FATAL_FAILURE(applyNow(b, std::move(*held)));
        b.settle();
        pass(b);
        EXPECT_EQ(placesById(a)[id], "Docs/y.txt") << "the move overtook the delete";
        passRounds(b, a);
        EXPECT_EQ(placesById(a)[id], "Docs/y.txt");
        EXPECT_EQ(vaultFiles(b)["Docs/y.txt"], "X");
        expectHoldsEveryDocument(b);
    }
}

}  // namespace
}  // namespace ridaz::test
