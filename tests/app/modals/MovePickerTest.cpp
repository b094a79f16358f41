// The move picker: navigation over the vault folder, folder creation, the
// single and the multi-file move with every refusal, a folder's metadata
// following it, a move that never replaces what stands at the target (a
// file, a dangling link), and the import-location mode handing back a
// folder relative to the vault, never one outside it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/modals/MovePicker.hpp"
#include "app/Frame.hpp"
#include "app/browser/AllFilesView.hpp"
#include "app/browser/TableCells.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

namespace fs = std::filesystem;

struct PickerFixture : AppFixture {
    ScreenDriver screen{*this,
                        [this] {
                            if (app.modal && app.modal->kind == ModalKind::move_picker) renderMovePicker(app);
                        },
                        [this] {
                            takeMoveRequest(app);
                            openMovePickerTargets(app);
                        }};
    std::string vault;

    PickerFixture() {
        openSession();
        loadAndAdoptIndex();
        vault = app.vault.vaultPath;
        fs::create_directories(vault);
    }

    std::string at(const std::string& rel) const { return vault + "/" + rel; }

    void file(const std::string& rel, const std::string& content = "x") {
        fs::create_directories(fs::path(at(rel)).parent_path());
        std::ofstream(at(rel), std::ios::binary) << content;
    }

    void folder(const std::string& rel) { fs::create_directories(at(rel)); }

    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    MovePickerState& picker() {
        EXPECT_TRUE(app.modal && app.modal->kind == ModalKind::move_picker && app.modal->move_picker);
        return *app.modal->move_picker;
    }

    // Opens the picker on one item, walks into `into` and confirms.
    void moveInto(const std::string& item_rel, const std::string& into_rel) {
        app.move_target = at(item_rel);
        openMovePickerTargets(app);
        if (!into_rel.empty()) picker().current = at(into_rel);
        request(MoveRequestKind::confirm);
    }

    void request(MoveRequestKind kind, std::string name = {}) {
        app.move_request = MoveRequest{kind, std::move(name)};
        takeMoveRequest(app);
    }
};

TEST(MovePicker, OneFileIsMovedIntoTheFolderChosenByClicking) {
    PickerFixture f;
    f.file("a.txt", "alpha");
    f.folder("Docs/2024");
    f.folder("Incoming");
    f.folder("archive");
    f.app.move_target = f.at("a.txt");
    f.screen.frames(3);

    for (const char* text : {"Move a.txt to:", "(vault root)", "Docs", "archive", "Move Here", "New Folder", "Up"})
        EXPECT_TRUE(f.screen.shows(text)) << text;
    EXPECT_FALSE(f.screen.shows("Incoming"));  // not a destination outside import mode
    EXPECT_EQ(f.picker().subfolders, (std::vector<std::string>{"archive", "Docs"}));

    // "Up" at the vault folder does nothing.
    f.screen.click("Label", "Up");
    EXPECT_EQ(f.picker().current, f.vault);

    f.screen.click("Label", "Docs");
    EXPECT_EQ(f.picker().current, f.at("Docs"));
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("2024"));
    f.screen.click("Label", "2024");
    f.screen.click("Label", "Up");
    EXPECT_EQ(f.picker().current, f.at("Docs"));
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("Docs"));

    f.screen.click("Label", "Move Here");
    EXPECT_FALSE(f.app.modal);
    EXPECT_FALSE(fs::exists(f.at("a.txt")));
    EXPECT_EQ(PickerFixture::read(f.at("Docs/a.txt")), "alpha");
}

TEST(MovePicker, ASingleMoveIsRefusedWithItsSentenceAndTouchesNothing) {
    struct Case {
        const char* name;
        std::string item, into, message;
    };
    const Case cases[] = {
        {"already in this folder", "Docs/a.txt", "Docs", "It's already in this folder."},
        {"a folder into itself", "Work", "Work", "Can't move a folder inside itself."},
        {"a folder into its own subfolder", "Work", "Work/Clients", "Can't move a folder inside itself."},
        {"a file of that name exists", "a.txt", "Docs", "An item with that name already exists here."},
        {"a dangling link holds the name", "b.txt", "Docs", "An item with that name already exists here."},
        {"an unreadable file holds the name", "c.txt", "Docs", "An item with that name already exists here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PickerFixture f;
        f.file("a.txt", "new");
        f.file("b.txt", "new");
        f.file("c.txt", "new");
        f.file("Docs/a.txt", "old");
        f.file("Docs/c.txt", "old");
        fs::permissions(f.at("Docs/c.txt"), fs::perms::none);
        fs::create_symlink(f.at("nowhere"), f.at("Docs/b.txt"));
        f.folder("Work/Clients");
        f.moveInto(c.item, c.into);
        ASSERT_TRUE(f.app.modal);
        ASSERT_TRUE(f.picker().message);
        EXPECT_EQ(*f.picker().message, c.message);
        EXPECT_TRUE(fs::exists(f.at(c.item)));
        EXPECT_EQ(PickerFixture::read(f.at("Docs/a.txt")), "old");
        EXPECT_TRUE(fs::is_symlink(f.at("Docs/b.txt")));
        fs::permissions(f.at("Docs/c.txt"), fs::perms::owner_all);
        EXPECT_EQ(PickerFixture::read(f.at("Docs/c.txt")), "old");
    }
}

TEST(MovePicker, AFolderMovesIntoASiblingWithTheSamePrefixAndItsMetadataFollows) {
    PickerFixture f;
    f.file("Work/report.pdf", "r");
    f.folder("Workshop");
    VaultIndex& index = *f.app.adopted_index;
    index.folders.insertNew("Work", FolderEntry{{"job"}, true});
    index.folders.insertNew("Work/Old", FolderEntry{{"past"}, false});
    f.moveInto("Work", "Workshop");

    EXPECT_FALSE(f.app.modal);
    EXPECT_EQ(PickerFixture::read(f.at("Workshop/Work/report.pdf")), "r");
    EXPECT_FALSE(index.folders.contains("Work"));
    EXPECT_TRUE(index.folders.contains("Workshop/Work"));
    EXPECT_TRUE(index.folders.contains("Workshop/Work/Old"));
    EXPECT_EQ(f.app.favorite_folders, std::vector<std::string>{"Workshop/Work"});
    ASSERT_EQ(f.app.fav_queue.size(), 1u);
    EXPECT_EQ(f.app.fav_queue.front().kind, FavKind::move_folder_meta);
    EXPECT_EQ(f.app.fav_queue.front().path, "Work");
    EXPECT_EQ(f.app.fav_queue.front().newPath, "Workshop/Work");
}

TEST(MovePicker, SeveralFilesMoveTogetherAndASkippedOneKeepsThePickerOpen) {
    PickerFixture f;
    for (const char* name : {"a.txt", "b.txt", "c.txt"}) f.file(name, "new");
    f.file("Dest/b.txt", "old");
    f.app.browser.source = BrowserSource::all_files;
    f.app.selection = {"a.txt", "b.txt", "c.txt"};
    f.app.move_selection_target = std::vector<std::string>{f.at("a.txt"), f.at("b.txt"), f.at("c.txt")};
    f.screen.frames(3);
    EXPECT_TRUE(f.screen.shows("Move 3 files to:"));
    f.screen.click("Label", "Dest");
    f.screen.click("Label", "Move Here");

    ASSERT_TRUE(f.app.modal);
    ASSERT_TRUE(f.picker().message);
    EXPECT_EQ(*f.picker().message, "Moved 2; 1 skipped (name exists or already here).");
    EXPECT_EQ(PickerFixture::read(f.at("Dest/a.txt")), "new");
    EXPECT_EQ(PickerFixture::read(f.at("Dest/b.txt")), "old");
    EXPECT_EQ(PickerFixture::read(f.at("b.txt")), "new");
    EXPECT_EQ(f.app.selection.size(), 3u);  // kept while something is left behind

    // When everything moves, the All files selection is spent and the picker closes.
    f.file("d.txt");
    f.file("e.txt");
    f.app.move_selection_target = std::vector<std::string>{f.at("d.txt"), f.at("e.txt")};
    openMovePickerTargets(f.app);
    f.picker().current = f.at("New/Deeper");  // made on the way
    f.request(MoveRequestKind::confirm);
    EXPECT_FALSE(f.app.modal);
    EXPECT_TRUE(f.app.selection.empty());
    EXPECT_TRUE(fs::exists(f.at("New/Deeper/d.txt")));
    EXPECT_TRUE(fs::exists(f.at("New/Deeper/e.txt")));
}

// Mend: the index hears of a move only from the next scan, and All files,
// which lists the index's documents, showed a moved file at its old folder
// with "0 B" until then (never, with auto-sync off). A row shows the file
// where it now is, with its size, tags and date, right after the move: one
// file, several, a folder with its files, and still after an index loaded
// again before the scan filed the moves; the index that filed them names
// them itself.
TEST(MovePicker, AllFilesShowsAMovedFileWhereItNowIsRightAfterTheMove) {
    PickerFixture f;
    const std::vector<DocEntry> before = {
        doc("", "lease.pdf", {"home"}, 4000),
        doc("Incoming", "scan one.pdf", {}, 3000),
        doc("Incoming", "scan two.pdf", {}, 2000),
        doc("Bank", "statement.pdf", {}, 1000),
    };
    adoptWithSearch(f.app, indexOf(before));
    f.file("lease.pdf", std::string(3 * 1024, 'l'));
    f.file("Incoming/scan one.pdf", std::string(5 * 1024, 'o'));
    f.file("Incoming/scan two.pdf", std::string(7 * 1024, 't'));
    f.file("Bank/statement.pdf", std::string(9 * 1024, 's'));
    f.app.browser.source = BrowserSource::all_files;
    listAllFiles(f.app);

    // Each listed document as its row shows it: name, folder, size and tags.
    auto rows = [&] {
        std::vector<std::string> out;
        for (const MirrorEntry& entry : f.app.browser.listing) {
            const TableRow row = tableRowFor(f.app, entry);
            SizeBuffer size;
            std::string text = std::string(row.name) + " | " + std::string(locationText(row.rel_path)) + " | " +
                               std::string(formatSize(size, row.size));
            for (const std::string& tag : row.tags) text += " #" + tag;
            if (row.date_ms == 0) text += " (no date)";
            out.push_back(std::move(text));
        }
        return out;
    };
    ASSERT_EQ(rows(), (std::vector<std::string>{"lease.pdf | (root) | 3 KB #home", "scan one.pdf | Incoming | 5 KB",
                                                "scan two.pdf | Incoming | 7 KB", "statement.pdf | Bank | 9 KB"}));

    f.folder("Übersetzungen");
    f.moveInto("lease.pdf", "Übersetzungen");
    ASSERT_FALSE(f.app.modal);
    EXPECT_EQ(rows().front(), "lease.pdf | Übersetzungen | 3 KB #home");
    // What the table draws.
    ScreenDriver table{f, [&] { renderAllFiles(f.app); }};
    table.frames(4);
    EXPECT_TRUE(table.shows("Übersetzungen"));
    EXPECT_TRUE(table.shows("3 KB"));
    EXPECT_FALSE(table.shows("0 B"));

    f.app.move_selection_target = std::vector<std::string>{f.at("Incoming/scan one.pdf"), f.at("Incoming/scan two.pdf")};
    openMovePickerTargets(f.app);
    f.picker().current = f.at("Bank");
    f.request(MoveRequestKind::confirm);
    ASSERT_FALSE(f.app.modal);
    f.moveInto("Bank", "Archive 2024");
    ASSERT_FALSE(f.app.modal);
    const std::vector<std::string> moved = {
        "lease.pdf | Übersetzungen | 3 KB #home", "scan one.pdf | Archive 2024/Bank | 5 KB",
        "scan two.pdf | Archive 2024/Bank | 7 KB", "statement.pdf | Archive 2024/Bank | 9 KB"};
    EXPECT_EQ(rows(), moved);

    // An index loaded again before a scan filed the moves (after a tag was
    // saved, say) still has the old places; the rows stay where the files are.
    auto adoptLoaded = [&](std::vector<DocEntry> docs) {
        f.app.vault.index = std::make_shared<const VaultIndex>(indexOf(std::move(docs)));
        f.app.index_adopted = false;
        ASSERT_TRUE(adoptLoadedIndex(f.app));
        refreshListing(f.app);
    };
    adoptLoaded(before);
    EXPECT_EQ(rows(), moved);

    // The index that filed them names the new places itself.
    adoptLoaded({doc("Übersetzungen", "lease.pdf", {"home"}, 4000),
                 doc("Archive 2024/Bank", "scan one.pdf", {}, 3000), doc("Archive 2024/Bank", "scan two.pdf", {}, 2000),
                 doc("Archive 2024/Bank", "statement.pdf", {}, 1000)});
    EXPECT_EQ(rows(), moved);
    EXPECT_TRUE(f.app.browser.local_renames.empty());
}

TEST(MovePicker, NewFolderMakesOneFolderAndRefusesANameTakenByAFile) {
    PickerFixture f;
    f.file("taken");
    f.folder("Existing");
    f.app.move_target = f.at("taken");
    f.screen.frames(2);
    f.screen.click("Label", "New Folder");
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("New folder:"));

    // "Create" with an empty entry asks for nothing.
    f.screen.click("Label", "Create");
    EXPECT_TRUE(f.picker().new_folder_open);
    EXPECT_FALSE(f.picker().message);

    f.screen.typeInto(0, "Taxes");
    f.screen.click("Label", "Create");
    EXPECT_TRUE(fs::is_directory(f.at("Taxes")));
    EXPECT_FALSE(f.picker().new_folder_open);
    EXPECT_EQ(f.picker().current, f.vault);
    EXPECT_EQ(f.picker().subfolders, (std::vector<std::string>{"Existing", "Taxes"}));

    f.request(MoveRequestKind::create, "Existing");
    EXPECT_FALSE(f.picker().message);
    f.request(MoveRequestKind::create, "taken");
    ASSERT_TRUE(f.picker().message);
    EXPECT_EQ(*f.picker().message, "Could not create folder.");
}

// A typed name makes one folder inside the one shown, never a path: what
// would climb out of it, or out of the vault, is refused with a sentence and
// the entry stays open.
TEST(MovePicker, NewFolderRefusesNamesThatAreNotOneFolder) {
    const std::string cases[] = {"../escaped", "..", ".", "Taxes/2025", "/tmp", std::string("a\0b", 3)};
    for (const std::string& name : cases) {
        SCOPED_TRACE(name);
        PickerFixture f;
        f.folder("Inside");
        f.file("a.txt");
        f.app.move_target = f.at("a.txt");
        openMovePickerTargets(f.app);
        f.picker().current = f.at("Inside");
        f.picker().new_folder_open = true;
        f.request(MoveRequestKind::create, name);
        ASSERT_TRUE(f.picker().message);
        EXPECT_EQ(*f.picker().message, "Invalid folder name.");
        EXPECT_TRUE(f.picker().new_folder_open);
        EXPECT_FALSE(fs::exists(f.vault + "/escaped")) << "nothing beside the folder shown";
        EXPECT_FALSE(fs::exists(f.at("Inside/Taxes")));
        EXPECT_FALSE(fs::exists(f.at("Inside/a")));
        EXPECT_EQ(fs::directory_iterator(f.at("Inside")), fs::directory_iterator()) << "nothing made inside";
    }
}

TEST(MovePicker, AFolderThatCannotBeOpenedSaysWhy) {
    PickerFixture f;
    f.file("a.txt");
    f.app.move_target = f.at("a.txt");
    openMovePickerTargets(f.app);
    f.request(MoveRequestKind::open, "gone");
    ASSERT_TRUE(f.picker().message);
    EXPECT_EQ(*f.picker().message, "Cannot open folder: FileNotFound");
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("(no subfolders here)"));
}

TEST(MovePicker, ImportModeHandsBackAFolderRelativeToTheVault) {
    PickerFixture f;
    f.folder("Incoming");
    f.folder("Docs/2024");
    ASSERT_TRUE(openImportLocationPicker(f.app, "Docs"));
    f.screen.frames(2);
    for (const char* text : {"Choose import location:", "Docs", "2024", "Choose This Folder"})
        EXPECT_TRUE(f.screen.shows(text)) << text;
    f.screen.click("Label", "2024");
    f.screen.click("Label", "Choose This Folder");
    EXPECT_FALSE(f.app.modal);
    ASSERT_TRUE(f.app.import_location_chosen);
    EXPECT_EQ(*f.app.import_location_chosen, "Docs/2024");

    // At the vault folder "Incoming" is a destination too, and the vault itself is "".
    ASSERT_TRUE(openImportLocationPicker(f.app, ""));
    EXPECT_EQ(f.picker().subfolders, (std::vector<std::string>{"Docs", "Incoming"}));
    f.request(MoveRequestKind::confirm);
    EXPECT_EQ(*f.app.import_location_chosen, "");

    // Destinations that are not folders inside the vault open nothing.
    for (const char* bad : {"/etc", "../..", "Docs/../../x", "missing"}) {
        SCOPED_TRACE(bad);
        f.app.modal.reset();
        EXPECT_FALSE(openImportLocationPicker(f.app, bad));
        EXPECT_FALSE(f.app.modal);
    }
}

TEST(MovePicker, ImportModeRefusesAFolderWhoseLinkLeadsOutOfTheVault) {
    PickerFixture f;
    const std::string outside = f.home.path + "/elsewhere";
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, f.at("Out"));
    f.app.import_location_chosen.reset();
    ASSERT_TRUE(openImportLocationPicker(f.app, "Out"));
    f.request(MoveRequestKind::confirm);
    EXPECT_TRUE(f.app.modal);
    EXPECT_FALSE(f.app.import_location_chosen);
    ASSERT_TRUE(f.picker().message);
    EXPECT_EQ(*f.picker().message, "Choose a folder inside the vault.");
}

// The whole frame: the targets the table recorded open their modal in the
// action tail, and the next frame draws it; a later target replaces it.
TEST(MovePicker, TheFrameOpensTheRecordedTargetsAndDrawsTheirModal) {
    PickerFixture f;
    f.app.settings.intro_offered = true;
    f.app.settings.wizard_offered = true;
    f.file("a.txt");
    f.app.move_target = f.at("a.txt");
    auto frame = [&] {
        vodi::testAdvance(f.backend, 16'000'000);
        ASSERT_TRUE(vodi::windowBegin(f.win, std::max(vodi::windowClockNow(f.win), f.win.frame_time_ns)));
        EXPECT_TRUE(ridaz::frame(f.app));
        ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    };
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_FALSE(f.app.move_target);
    EXPECT_TRUE(f.screen.shows("Move a.txt to:"));

    f.app.meta_editor_target = "a.txt";
    for (int i = 0; i < 3; ++i) frame();
    ASSERT_TRUE(f.app.modal);
    EXPECT_EQ(f.app.modal->kind, ModalKind::meta_editor);
    EXPECT_TRUE(f.screen.shows("Edit metadata: a.txt"));
    EXPECT_FALSE(f.screen.shows("Move a.txt to:"));
}

// The checks above look before the rename; a name taken between the look
// and the rename is refused by the rename itself.
TEST(MovePicker, TheRenameItselfNeverReplacesWhatAppearedAtTheTarget) {
    PickerFixture f;
    f.file("a.txt", "new");
    f.file("Docs/a.txt", "old");
    const Status renamed = renameNoReplace(f.at("a.txt"), f.at("Docs/a.txt"));
    ASSERT_FALSE(renamed);
    EXPECT_EQ(renamed.error(), Error::AlreadyExists);
    EXPECT_EQ(PickerFixture::read(f.at("a.txt")), "new");
    EXPECT_EQ(PickerFixture::read(f.at("Docs/a.txt")), "old");
    EXPECT_TRUE(renameNoReplace(f.at("a.txt"), f.at("Docs/b.txt")));
    EXPECT_EQ(PickerFixture::read(f.at("Docs/b.txt")), "new");
}

}  // namespace
}  // namespace ridaz::test
