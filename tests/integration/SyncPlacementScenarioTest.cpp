// Documents a device cannot write where the index places them, links in the
// vault folder, files the scan cannot read and temporary files of cut-off
// pulls, with several devices of one account against the development server.
// One such document or file must never hold back the rest of the sync, nor
// be taken from the other devices.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "core/storage/FileSystem.hpp"
#include "core/sync/ApplyPlan.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using SyncPlacementScenario = DevServerTest;

std::vector<std::string> placedDocPaths(const VaultIndex& index) {
    std::vector<std::string> paths;
    for (const auto& entry : index.docs)
        paths.push_back(entry.value.folder.empty() ? entry.value.filename : entry.value.folder + "/" + entry.value.filename);
    std::sort(paths.begin(), paths.end());
    return paths;
}

std::size_t countOf(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

PlanRow newRow(const VaultDevice& d, std::string folder, std::string filename) {
    PlanRow row;
    row.kind = PlanKind::NEW;
    row.folder = folder;
    row.filename = filename;
    row.path = folder.empty() ? filename : folder + "/" + filename;
    row.local_path = d.path(row.path);
    return row;
}

// One auto-sync pass as the application runs it: on the index as the server
// holds it, with the files settled.
JobStatus autoPass(VaultDevice& d) {
    d.loadIndex();
    d.settle();
    return d.runAutoSync();
}

// The same pass by a user the file permissions bind. Tests run as root here,
// which reads any file; the thread that starts the pass gives up that power,
// and the pass's thread inherits the loss.
JobStatus passBoundByPermissions(VaultDevice& d) {
    d.loadIndex();
    d.settle();
    NoAccessOverride noOverride;
    EXPECT_TRUE(noOverride.active) << "the capabilities that let root read any file could not be dropped";
    if (!noOverride.active) return JobStatus::failed;
    return d.runAutoSync();
}

// Names a Linux device can hold but the path rules refuse, as another client
// could file them. Each stopped every later pull of every other device.
TEST_F(SyncPlacementScenario, ADocumentWithARefusedNameIsSkippedAndTheRestIsPulled) {
    VaultDevice filer(server, device);
    const std::string refused[] = {"why?.txt", "say \"hi\".txt", "*<>|", "back\\slash.txt", "new\nline.txt",
                                   "tab\t.txt", "con", "AUX"};
    OrderedMap<DocEntry> docs;
    docs.put("good", uploadDocument(filer.session(), "", "good.txt", "good"));
    int n = 0;
    for (const std::string& name : refused)
        docs.put("bad" + std::to_string(n++), uploadDocument(filer.session(), "", name, "refused " + name));
    docs.put("bad-folder", uploadDocument(filer.session(), "odd:folder", "a.txt", "refused folder"));
    docs.put("later", uploadDocument(filer.session(), "Later", "later.txt", "after the refused ones"));
    putDocuments(filer.session(), docs);

    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    LogCapture log;
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(b.state.sync.filesWritten, 2u);
    EXPECT_EQ(folderContents(b.state.vaultPath),
              (std::map<std::string, std::string>{{"good.txt", "good"}, {"Later/later.txt", "after the refused ones"}}));
    EXPECT_EQ(countOf(log.lines, "pull skipped "), std::size(refused) + 1) << log.lines;
    EXPECT_NE(log.lines.find("pull skipped why?.txt: InvalidCharacter"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("pull skipped con: ReservedName"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("pull skipped new\\x0aline.txt: InvalidCharacter"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("pull skipped odd:folder/a.txt: InvalidCharacter"), std::string::npos) << log.lines;
    ASSERT_TRUE(b.state.config->head) << "the head is saved although documents were skipped";

    // Tried again at every pull, and skipped again.
    log.lines.clear();
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(b.state.sync.filesWritten, 0u);
    EXPECT_EQ(countOf(log.lines, "pull skipped "), std::size(refused) + 1) << log.lines;

    // Missing here for good, they are not taken from the other devices.
    ASSERT_EQ(autoPass(b), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(b.state.sync.rowsApplied, 0u);
    EXPECT_EQ(b.serverIndex().docs.size(), docs.size());
}

// Two devices filed "Taxes" as a file and "Taxes/2024.pdf" before either
// pulled the other's: no third device can hold both.
TEST_F(SyncPlacementScenario, AFileAndAFolderOfOneNameStopNoPull) {
    VaultDevice a(server, device);
    OrderedMap<DocEntry> docs;
    docs.put("file", uploadDocument(a.session(), "", "Taxes", "a file named Taxes"));
    docs.put("below", uploadDocument(a.session(), "Taxes", "2024.pdf", "a file below Taxes"));
    docs.put("other", uploadDocument(a.session(), "", "other.txt", "other"));
    putDocuments(a.session(), docs);

    VaultDevice c(server, devServerAddDevice(server, device.accountId).value());
    LogCapture log;
    ASSERT_EQ(c.runSync(), JobStatus::done) << c.state.sync.job.error;
    EXPECT_EQ(folderContents(c.state.vaultPath),
              (std::map<std::string, std::string>{{"Taxes", "a file named Taxes"}, {"other.txt", "other"}}));
    EXPECT_NE(log.lines.find("pull skipped Taxes/2024.pdf: NotDir"), std::string::npos) << log.lines;
    ASSERT_TRUE(c.state.config->head);

    // The device that holds the folder skips the file the same way.
    VaultDevice d(server, devServerAddDevice(server, device.accountId).value());
    d.write("Taxes/2024.pdf", "a file below Taxes");
    log.lines.clear();
    ASSERT_EQ(d.runSync(), JobStatus::done) << d.state.sync.job.error;
    EXPECT_EQ(d.read("other.txt"), "other");
    EXPECT_NE(log.lines.find("pull skipped Taxes: IsDir"), std::string::npos) << log.lines;

    for (VaultDevice* holder : {&c, &d}) {
        ASSERT_EQ(autoPass(*holder), JobStatus::done) << holder->state.sync.job.error;
    }
    EXPECT_EQ(placedDocPaths(a.serverIndex()), (std::vector<std::string>{"Taxes", "Taxes/2024.pdf", "other.txt"}))
        << "neither device takes the document it cannot hold from the others";
}

// Filing such a pair is refused from now on, also when the other document
// arrives while the row waits for its upload.
TEST_F(SyncPlacementScenario, TheApplyRefusesAFileWhereAnotherDocumentsFolderIs) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    b.write("Taxes/2024.pdf", "below");
    b.write("Notes", "a file named Notes");
    ASSERT_TRUE(applyPlan(b.session(), b.state.env, newRow(b, "Taxes", "2024.pdf")));
    ASSERT_TRUE(applyPlan(b.session(), b.state.env, newRow(b, "", "Notes")));
    const VaultIndex before = a.serverIndex();

    a.write("Taxes", "a file named Taxes");
    a.write("Notes/a.txt", "below a file");
    a.write("Notes2/deeper/b.txt", "fine: only whole names count");
    for (const PlanRow& row : {newRow(a, "", "Taxes"), newRow(a, "Notes", "a.txt")}) {
        Status applied = applyPlan(a.session(), a.state.env, row);
        ASSERT_FALSE(applied) << row.path;
        EXPECT_EQ(applied.error(), Error::DestinationOccupied) << row.path;
    }
    EXPECT_EQ(a.serverIndex(), before);
    ASSERT_TRUE(applyPlan(a.session(), a.state.env, newRow(a, "Notes2/deeper", "b.txt")));

    // A move onto such a place.
    PlanRow move;
    move.kind = PlanKind::MOVE;
    move.folder = "Notes2/deeper";
    move.filename = "b.txt";
    move.to_folder = "Taxes/2024.pdf";
    move.to_filename = "b.txt";
    move.path = "Notes2/deeper/b.txt";
    move.to_path = "Taxes/2024.pdf/b.txt";
    Status moved = applyPlan(a.session(), a.state.env, move);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), Error::DestinationOccupied);

    // The other document is filed after this row fetched the index.
    a.write("Later", "a file named Later");
    FetchedIndex stale = fetchIndex(a.session().random, a.session().client, a.session().vaultKey).value();
    b.write("Later/x.txt", "below Later");
    ASSERT_TRUE(applyPlan(b.session(), b.state.env, newRow(b, "Later", "x.txt")));
    Status late = applyPlanTo(a.session(), a.state.env, newRow(a, "", "Later"), stale);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error(), Error::DestinationOccupied);
    EXPECT_EQ(placedDocPaths(a.serverIndex()),
              (std::vector<std::string>{"Later/x.txt", "Notes", "Notes2/deeper/b.txt", "Taxes/2024.pdf"}));
}

// A folder of the vault that is a link to a place outside: the pull wrote
// through it, outside the vault folder, and the next pass removed the
// document from the index for every device.
TEST_F(SyncPlacementScenario, APullNeverWritesThroughALink) {
    VaultDevice a(server, device);
    OrderedMap<DocEntry> docs;
    docs.put("linked", uploadDocument(a.session(), "Linked", "doc.txt", "below a link"));
    docs.put("inner", uploadDocument(a.session(), "Deep/Inner", "doc.txt", "below a deeper link"));
    docs.put("ok", uploadDocument(a.session(), "Deep", "ok.txt", "ok"));
    putDocuments(a.session(), docs);

    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    TempDir outside;
    ASSERT_EQ(::symlink(outside.path.c_str(), b.path("Linked").c_str()), 0);
    std::filesystem::create_directories(b.path("Deep"));
    ASSERT_EQ(::symlink(outside.path.c_str(), b.path("Deep/Inner").c_str()), 0);
    LogCapture log;
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(folderContents(outside.path), (std::map<std::string, std::string>{})) << "nothing written outside";
    EXPECT_EQ(b.read("Deep/ok.txt"), "ok");
    EXPECT_EQ(b.state.sync.filesWritten, 1u);
    // A link opened as a folder without following it: NotDir (SymLinkLoop on some systems).
    EXPECT_NE(log.lines.find("pull skipped Linked/doc.txt: "), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("pull skipped Deep/Inner/doc.txt: "), std::string::npos) << log.lines;

    ASSERT_EQ(autoPass(b), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(folderContents(outside.path), (std::map<std::string, std::string>{}));
    EXPECT_EQ(placedDocPaths(b.serverIndex()), (std::vector<std::string>{"Deep/Inner/doc.txt", "Deep/ok.txt", "Linked/doc.txt"}));
}

// A file the pass cannot read stopped the pass before the pull, at every
// pass.
TEST_F(SyncPlacementScenario, AFileThePassCannotReadDoesNotStopIt) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    b.write("from-b.txt", "from b");
    ASSERT_EQ(autoPass(b), JobStatus::done) << b.state.sync.job.error;

    a.write("locked.txt", "no one may read this");
    a.write("new.txt", "new on a");
    ASSERT_EQ(::chmod(a.path("locked.txt").c_str(), 0), 0);
    LogCapture log;
    ASSERT_EQ(passBoundByPermissions(a), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.state.sync.rowsApplied, 1u);
    EXPECT_EQ(a.state.sync.filesWritten, 1u);
    EXPECT_EQ(a.read("from-b.txt"), "from b");
    EXPECT_NE(log.lines.find("scan skipped locked.txt: AccessDenied"), std::string::npos) << log.lines;
    EXPECT_EQ(placedDocPaths(a.serverIndex()), (std::vector<std::string>{"from-b.txt", "new.txt"}));
}

// A folder the pass cannot open ended the scan, and the pull too, at every
// pass. What it holds must not be taken from the other devices, and an edit
// made elsewhere to a file in it must still arrive once it can be written,
// not be undone from the older copy.
TEST_F(SyncPlacementScenario, AFolderThePassCannotOpenDoesNotStopIt) {
    VaultDevice a(server, device);
    VaultDevice b(server, devServerAddDevice(server, device.accountId).value());
    a.write("Locked/kept.txt", "synced before it was locked");
    a.write("Locked/Deeper/kept.txt", "deeper");
    ASSERT_EQ(autoPass(a), JobStatus::done) << a.state.sync.job.error;
    b.write("from-b.txt", "from b");
    ASSERT_EQ(autoPass(b), JobStatus::done) << b.state.sync.job.error;
    b.write("Locked/kept.txt", "edited on b");
    ASSERT_EQ(autoPass(b), JobStatus::done) << b.state.sync.job.error;
    ASSERT_EQ(b.state.sync.rowsApplied, 1u);

    a.write("new.txt", "new on a");
    ASSERT_EQ(::chmod(a.path("Locked").c_str(), 0), 0);
    LogCapture log;
    const JobStatus status = passBoundByPermissions(a);
    ASSERT_EQ(::chmod(a.path("Locked").c_str(), 0755), 0);
    ASSERT_EQ(status, JobStatus::done) << a.state.sync.job.error << "\n" << log.lines;
    EXPECT_EQ(a.state.sync.rowsApplied, 1u);
    EXPECT_EQ(a.state.sync.filesWritten, 1u);
    EXPECT_EQ(a.read("from-b.txt"), "from b");
    EXPECT_EQ(countOf(log.lines, "scan skipped "), 1u) << log.lines;
    EXPECT_NE(log.lines.find("scan skipped Locked: AccessDenied"), std::string::npos) << log.lines;
    EXPECT_NE(log.lines.find("pull skipped Locked/kept.txt: AccessDenied"), std::string::npos) << log.lines;
    EXPECT_EQ(placedDocPaths(a.serverIndex()),
              (std::vector<std::string>{"Locked/Deeper/kept.txt", "Locked/kept.txt", "from-b.txt", "new.txt"}));

    // Readable again: the edit arrives, and the older copy is not filed over it.
    ASSERT_EQ(autoPass(a), JobStatus::done) << a.state.sync.job.error;
    ASSERT_EQ(autoPass(a), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(a.read("Locked/kept.txt"), "edited on b");
    EXPECT_EQ(a.read("Locked/Deeper/kept.txt"), "deeper");
    ASSERT_EQ(b.runSync(), JobStatus::done) << b.state.sync.job.error;
    EXPECT_EQ(b.read("Locked/kept.txt"), "edited on b");
}

// A pull cut off by a crash left its hidden temporary file behind for good;
// the next pull removes such files, but never one that a running pull (of
// another process of the device) holds.
TEST_F(SyncPlacementScenario, TheNextPullRemovesTemporaryFilesOfACutOffPull) {
    VaultDevice a(server, device);
    OrderedMap<DocEntry> docs;
    docs.put("a", uploadDocument(a.session(), "Taxes/2024", "a.txt", "a"));
    putDocuments(a.session(), docs);
    a.write(".ridaz-pull-3f9a0c1d2e4b5a69", "half a file");
    a.write("Taxes/2024/.ridaz-pull-0011223344556677", "half another");
    a.write("Taxes/2024/.ridaz-pull-held", "being written");
    a.write("Taxes/.keep", "a hidden file of the user");
    a.write("Elsewhere/.ridaz-pull-unknown", "in no folder of the index");
    UniqueFd held(::open(a.path("Taxes/2024/.ridaz-pull-held").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.fd, 0);
    ASSERT_EQ(::flock(held.fd, LOCK_EX | LOCK_NB), 0);

    ASSERT_EQ(a.runSync(), JobStatus::done) << a.state.sync.job.error;
    EXPECT_EQ(folderContents(a.state.vaultPath), (std::map<std::string, std::string>{
                                                     {"Taxes/2024/a.txt", "a"},
                                                     {"Taxes/2024/.ridaz-pull-held", "being written"},
                                                     {"Taxes/.keep", "a hidden file of the user"},
                                                     {"Elsewhere/.ridaz-pull-unknown", "in no folder of the index"},
                                                 }));
}

}  // namespace
}  // namespace ridaz::test
