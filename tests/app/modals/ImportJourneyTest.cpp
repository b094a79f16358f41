// Imports in the real program against the development server. A file
// dropped on the window is pushed with its tags and description; files
// picked in the (scripted) open dialog with tags are pushed, and a second
// device of the account pulls them and sees the tags; a 2,000-file import
// whose program quits before any sync keeps every pending tag in gui.json
// and reads them back on the next start, and a smaller one is carried on
// until the server's index holds each tag.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "app/browser/BrowserActions.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/modals/ImportDialog.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/GuiSettings.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/app/support/ScriptedPicker.hpp"

namespace ridaz::test {
namespace {

struct ImportJourney : ProgramWithServer {
    // Files under the home folder's Desktop, as a user would pick them.
    std::string desktopFile(const std::string& name, std::string_view content) {
        std::filesystem::create_directories(home.path + "/Desktop");
        const std::string path = home.path + "/Desktop/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
};

TEST_F(ImportJourney, ADroppedFileIsPushedWithItsTagsAndDescription) {
    const std::string source = home.path + "/Desktop/receipt.pdf";
    std::filesystem::create_directories(home.path + "/Desktop");
    std::ofstream(source, std::ios::binary) << "receipt of march";

    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        AppState& app = j.app();

        j.dropFile(source);
        if (!j.frameUntil([&] { return app.import_state && app.import_state->items.size() == 1; },
                          "the dropped file listed"))
            return;
        j.frames(2);
        j.check(j.find("Label", "receipt.pdf") != nullptr, "the dialog's row");
        j.check(j.find("Label", "Description:") != nullptr, "a single file can be described");
        fieldSet(app.import_state->tags, "Receipts, 2024");
        fieldSet(app.import_state->description, "March");
        app.import_requests.run = true;
        j.frames(2);
        j.check(!app.import_state, "the dialog closed by the import");
        j.check(std::filesystem::exists(run.vault + "/Incoming/receipt.pdf"), "the copy in Incoming");
        j.check(app.last_auto_sync_ns == 0, "the next auto-sync check comes at once");

        app.settings.auto_sync = true;
        j.advance(11 * kSecondNs);
        const bool tagged = j.frameUntil(
            [&] {
                const DocEntry* doc = adoptedDoc(app, "Incoming/receipt.pdf");
                if (doc && !doc->tags.empty()) return true;
                if (!jobRunning(app.vault.sync.job)) j.advance(11 * kSecondNs);
                return false;
            },
            "the document in the index with its tags");
        if (!tagged) return;
        const DocEntry* doc = adoptedDoc(app, "Incoming/receipt.pdf");
        j.check(doc->tags == std::vector<std::string>{"2024", "Receipts"}, "the tags applied");
        j.check(doc->description == "March", "the description applied");
        j.check(app.pending_meta.empty(), "nothing left pending");
        j.idleSpell();
    });
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

// The import dialog opened by the menu's request on the scripted open
// dialog's answer, with `tags` typed and "Import" clicked. False, with a
// failed check, when the dialog did not list every path or stayed open.
bool importPicked(Journey& j, ScriptedDialog& dialog, const std::vector<std::string>& paths, std::string_view tags) {
    AppState& app = j.app();
    app.picker.ops = dialog.ops();
    app.import_requested = true;
    if (!j.frameUntil([&] { return !dialog.waiting.empty(); }, "the open dialog shown")) return false;
    dialog.answer(paths);
    if (!j.frameUntil([&] { return app.import_state && app.import_state->items.size() == paths.size(); },
                      "every picked path listed"))
        return false;
    fieldSet(app.import_state->tags, tags);
    j.frames(2);
    // The dialog's title reads "Import" too; the button is the one to press.
    if (!j.click("Button", "Import")) return false;
    return j.frameUntil([&] { return !app.import_state; }, "the dialog closed by the import");
}

std::vector<std::string> tagsOf(const VaultIndex& index, std::string_view rel) {
    for (const auto& doc : index.docs)
        if (docRelPath(doc.value) == rel) return doc.value.tags;
    return {"(not in the index)"};
}

TEST_F(ImportJourney, PickedFilesWithTagsReachASecondDevice) {
    const std::vector<std::string> picked = {desktopFile("invoice.txt", "invoice 17\n"),
                                             desktopFile("contract.txt", "contract of lease\n")};
    expectClean(runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        ScriptedDialog dialog;
        if (!importPicked(j, dialog, picked, "Bills, home")) return;
        j.check(j.app().pending_meta.size() == 2, "one pending edit per file");
        letFilesSettle();
        if (!autoSyncPassShows(j, "Synced: 2 pushed, 0 pulled")) return;
        AppState& app = j.app();
        autoSyncUntil(j, [&] { return app.pending_meta.empty(); }, "the pending tags applied", 120'000);
        j.idleSpell();
    }));
    Result<VaultIndex> first = serverIndex(server, device);
    ASSERT_TRUE(first) << errorName(first.error());
    const std::vector<std::string> tags = {"Bills", "home"};
    EXPECT_EQ(tagsOf(*first, "Incoming/invoice.txt"), tags);
    EXPECT_EQ(tagsOf(*first, "Incoming/contract.txt"), tags);

    // Another device of the account: a home and a vault folder of its own.
    Result<TestDevice> other = devServerAddDevice(server, device.accountId);
    ASSERT_TRUE(other) << errorName(other.error());
    TempDir otherHome;
    ASSERT_TRUE(writeAccountConfig(otherHome.path, *other, "alice"));
    ProgramRun otherRun = run;
    otherRun.home = otherHome.path;
    otherRun.vault = otherHome.path + "/Ridaz";
    expectClean(runProgram(otherRun, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, *other)) return;
        // The program made this device's vault folders just now: a pull
        // into a folder that changed within the settle time waits a pass.
        letFilesSettle();
        if (!autoSyncPassShows(j, "Synced: 0 pushed, 2 pulled")) return;
        AppState& app = j.app();
        j.check(indexAdopted(app), "the index loaded after the pull");
        for (std::string_view rel : {"Incoming/invoice.txt", "Incoming/contract.txt"}) {
            const DocEntry* doc = adoptedDoc(app, rel);
            j.check(doc && doc->tags == tags, std::string(rel) + ": its tags in this device's index");
        }
        j.idleSpell();
    }));
    EXPECT_EQ(readFileLimited(otherRun.vault + "/Incoming/invoice.txt", 1024).value_or(""), "invoice 17\n");
    EXPECT_EQ(readFileLimited(otherRun.vault + "/Incoming/contract.txt", 1024).value_or(""), "contract of lease\n");
}

// Imports `count` small files tagged "Scans" and quits before any sync; then
// checks that gui.json holds a pending edit for each and starts the program
// again on the same home, which reads them back before the session opens.
// `then` runs in that second run once the index is adopted.
void importAndRestart(ImportJourney& t, int count, const std::function<void(Journey&)>& then) {
    const std::string batch = t.home.path + "/Desktop/batch";
    std::filesystem::create_directories(batch);
    std::vector<std::string> picked;
    for (int n = 0; n < count; ++n) {
        picked.push_back(batch + "/scan" + std::to_string(n) + ".txt");
        std::ofstream(picked.back(), std::ios::binary) << "page " << n << "\n";
    }
    expectClean(runProgram(t.run, [&](Journey& j) {
        if (!browseWithServerIndex(j, t.server, t.device)) return;
        ScriptedDialog dialog;
        importPicked(j, dialog, picked, "Scans");
        j.idleSpell();
    }));
    Result<std::vector<ServerLogEntry>> log = devServerRequests(t.server);
    ASSERT_TRUE(log);
    for (const ServerLogEntry& e : *log) EXPECT_FALSE(e.path.starts_with("/v1/blobs")) << "no sync before the restart";

    Result<std::string> text = readFileLimited(t.home.path + "/.ridaz/gui.json", 16 << 20);
    ASSERT_TRUE(text) << errorName(text.error());
    Result<ParsedGuiSettings> saved = parseGuiSettings(*text);
    ASSERT_TRUE(saved) << errorName(saved.error());
    std::set<std::string> rels;
    for (const PendingMeta& entry : saved->entries) {
        EXPECT_EQ(entry.tags, std::vector<std::string>{"Scans"}) << entry.rel;
        rels.insert(entry.rel);
    }
    EXPECT_EQ(saved->entries.size(), std::size_t(count));
    EXPECT_EQ(rels.size(), std::size_t(count));
    for (int n = 0; n < count; ++n)
        EXPECT_TRUE(rels.contains("Incoming/scan" + std::to_string(n) + ".txt")) << n;

    expectClean(runProgram(t.run, [&](Journey& j) {
        j.frames(1);
        j.check(j.app().pending_meta.size() == std::size_t(count), "the pending edits read back at start");
        if (!browseWithServerIndex(j, t.server, t.device)) return;
        then(j);
        j.idleSpell();
    }));
}

TEST_F(ImportJourney, PendingTagsOfALargeImportSurviveARestart) {
    importAndRestart(*this, 2000, [](Journey&) {});
}

// The same carried through: once auto-sync runs after the restart, every
// document is in the server's index with its tag and nothing is left
// pending. (Each pushed file and each applied edit uploads the whole index,
// so a batch of thousands would take many minutes here.)
TEST_F(ImportJourney, PendingTagsReadBackAfterARestartAreApplied) {
    constexpr int kFiles = 40;
    importAndRestart(*this, kFiles, [](Journey& j) {
        AppState& app = j.app();
        autoSyncUntil(j, [&] { return app.pending_meta.empty() && indexAdopted(app); }, "every pending tag applied",
                      300'000);
    });
    Result<VaultIndex> index = serverIndex(server, device);
    ASSERT_TRUE(index) << errorName(index.error());
    std::size_t tagged = 0;
    for (const auto& doc : index->docs) {
        EXPECT_EQ(doc.value.folder, "Incoming");
        EXPECT_EQ(doc.value.tags, std::vector<std::string>{"Scans"}) << docRelPath(doc.value);
        tagged += doc.value.tags == std::vector<std::string>{"Scans"};
    }
    EXPECT_EQ(tagged, std::size_t{kFiles});
    Result<std::string> after = readFileLimited(home.path + "/.ridaz/gui.json", 16 << 20);
    ASSERT_TRUE(after);
    Result<ParsedGuiSettings> left = parseGuiSettings(*after);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->entries.empty()) << "nothing pending once applied";
}


// A folder of 500 files imported with tags, the auto-sync pass holding its
// pending tags when the user stars the new folder: the star, taken from the
// browser's index of before the pass, must not wipe the tags the pass
// applies. The pass waits at its fetch of the index until let go.
TEST_F(ImportJourney, AFolderImportedWithTagsKeepsThemWhenStarredDuringThePass) {
    constexpr std::size_t kFiles = 500;
    const std::string source = home.path + "/Desktop/Scans";
    std::filesystem::create_directories(source);
    for (std::size_t n = 0; n < kFiles; ++n) std::ofstream(source + "/page" + std::to_string(n) + ".txt") << "page " << n;
    const std::vector<std::string> tags = {"copyright", "imported"};
    constexpr std::string_view kFetch = "GET /v1/index";
    expectClean(runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        AppState& app = j.app();
        ScriptedDialog dialog;
        if (!importPicked(j, dialog, {source}, "imported, copyright")) return;
        j.check(app.pending_meta.size() == 1, "the folder's tags pending");
        // The pass the import asks for takes the tags and waits at its first
        // fetch of the index, the one that applies them.
        j.check(devServerHook(server, kFetch, "hold", 200'000).has_value(), "the pass's fetch held");
        app.settings.auto_sync = true;
        j.advance(11 * kSecondNs);
        if (!j.frameUntil([&] { return jobRunning(app.vault.sync.job) && app.pending_meta.empty(); },
                          "the pass holding the tags"))
            return;
        listFolder(app, run.vault + "/Incoming/Scans");
        app.favorite_change.emplace().kind = FavoriteChangeKind::add_current_folder;
        j.frames(1);
        j.check(app.fav_queue.size() == 1, "the star queued while the pass runs");
        j.check(devServerRelease(server, kFetch).has_value(), "the pass let go");

        letFilesSettle();
        autoSyncUntil(
            j,
            [&] {
                return app.pending_meta.empty() && app.fav_queue.empty() && !app.fav_request && indexAdopted(app) &&
                       app.adopted_index->docs.size() == kFiles;
            },
            "every file filed and nothing pending", 300'000);
        const FolderEntry* folder = app.adopted_index ? app.adopted_index->folders.find("Incoming/Scans") : nullptr;
        j.check(folder && folder->tags == tags && folder->favorited, "the folder starred and tagged in the browser");
        j.idleSpell();
    }));
    Result<VaultIndex> index = serverIndex(server, device);
    ASSERT_TRUE(index) << errorName(index.error());
    EXPECT_EQ(index->docs.size(), kFiles);
    const FolderEntry* folder = index->folders.find("Incoming/Scans");
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->tags, tags);
    EXPECT_TRUE(folder->favorited);
    Result<std::string> saved = readFileLimited(home.path + "/.ridaz/gui.json", 1 << 20);
    ASSERT_TRUE(saved);
    Result<ParsedGuiSettings> left = parseGuiSettings(*saved);
    ASSERT_TRUE(left);
    EXPECT_TRUE(left->entries.empty()) << "nothing pending once applied";
}

}  // namespace
}  // namespace ridaz::test
