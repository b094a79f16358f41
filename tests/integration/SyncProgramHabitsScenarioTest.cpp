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
// first, the document stays, and B gets it back at its new name.
TEST_F(SyncProgramHabitsScenario, ADeleteOvertakenByARenameElsewhereStaysOvertaken) {
    enum class FirstJob { scanAndApply, autoSync, syncNow };
    struct Case {
        std::string name;
        FirstJob first;
    };
    const std::vector<Case> cases = {
        {"Scan for Changes and Apply, then a pass", FirstJob::scanAndApply},
        {"an auto-sync pass", FirstJob::autoSync},
        {"Sync Now, then a pass", FirstJob::syncNow},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [a, b] = NewDevicePair(server, device.accountId);
        const std::string id = firstPassesHolding(a, b, "x.txt", "X");
        std::filesystem::remove(b.path("x.txt"));
        std::filesystem::rename(a.path("x.txt"), a.path("y.txt"));
        pass(a);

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
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::create_directories(b.path("Archive"));
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Archive/n.txt"));
    pass(b);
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
    const std::string id = firstPassesHolding(a, b, "Docs/n.txt", "v1");
    std::filesystem::rename(b.path("Docs/n.txt"), b.path("Docs/m.txt"));
    pass(b);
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

}  // namespace
}  // namespace ridaz::test
