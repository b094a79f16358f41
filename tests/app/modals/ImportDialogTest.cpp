// The import: items through the scripted system dialog and by drop events,
// drawn by the application's frame; the copy that never leaves half a file;
// failures inside a folder reported; pending metadata kept relative to the
// vault folder and written to gui.json once per import.
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/modals/ImportDialog.hpp"
#include "app/Frame.hpp"
#include "app/shell/GuiSettings.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "tests/app/support/ScriptedPicker.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/widgets/WidgetServices.hpp"

namespace ridaz {
namespace {

namespace fs = std::filesystem;

// Sorts the names, since a directory is iterated in no set order and the tests compare with fixed
// lists. Only the folder's own entries are listed, not those of subfolders. Dot files and dangling
// links are included, so a temporary file left by a copy would show up here.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A file that cannot be opened reads as an empty string, so a comparison with expected non-empty
// bytes fails rather than throws.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A browsing session over an empty vault, drawn by the application's frame,
// with the system's dialogs scripted and a folder of things to import.
struct ImportFixture {
    test::AppFixture f;
    // The callback holds `this` and draws `f.app`, so the fixture must stay where it was built,
    // and `f` must be declared before `screen`: it is then built first and destroyed last.
    test::ScreenDriver screen{f, [this] { (void)frame(f.app); }};
    test::ScriptedDialog dialog;
    test::TempDir disk;

    ImportFixture() {
        vodi::widgetServicesInstall(f.win);
        f.app.picker.ops = dialog.ops();
        f.app.settings.auto_sync = false;
        f.app.settings.intro_offered = true;
        f.app.settings.wizard_offered = true;
        f.openSession();
        // The folder the dialog starts with as its destination. It is also the one entry the vault
        // has before an import, which the tests that list the vault's top count on.
        fs::create_directories(f.app.vault.vaultPath + "/Incoming");
    }

    // Makes the parent folders as well, so "Receipts/jan.txt" yields a folder to import. What
    // comes back is the file's path; a test that wants the folder takes its parent_path.
    std::string source(const std::string& name, std::string_view bytes = "x") {
        const std::string path = disk.path + "/" + name;
        fs::create_directories(fs::path(path).parent_path());
        test::writeFile(path, bytes);
        return path;
    }

    // Only queues the event; the application sees it when the next frame is drawn. The ASSERT
    // leaves this helper alone and not the calling test, which goes on with its failure recorded.
    void drop(std::string_view path) {
        ASSERT_TRUE(vodi::addEventDrop(f.win, vodi::DropAction::data, path, false, vodi::Point{100, 100}));
    }

    // Zero stands both for an empty list and for no dialog at all; a test that must tell them
    // apart looks at `import_state` itself.
    std::size_t rows() { return f.app.import_state ? f.app.import_state->items.size() : 0; }

    // Counts the entries in the last drawn frame, so a frame must have been drawn since the dialog
    // changed. Callers use the count minus one as the index of the last entry, the tags field;
    // with no entry drawn, that would wrap around to a huge index.
    std::size_t textEntries() {
        std::size_t n = 0;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) n += w.kind == "TextEntry";
        return n;
    }

    // Shares nothing but the environment with the running application, so the list it returns was
    // read back from gui.json and cannot come from memory.
    std::vector<PendingMeta> reloadedPending() {
        AppState fresh;
        fresh.vault.env = f.app.vault.env;
        readGuiSettings(fresh);
        return std::move(fresh.pending_meta);
    }
};

// A list longer than the window scrolls inside the dialog: the tags entry
// and "Import" below it stay in the window, so a large import can be
// tagged and started at all.
TEST(Import, ALongListLeavesTheTagsAndImportInTheWindow) {
    ImportFixture x;
    std::vector<std::string> paths;
    for (int n = 0; n < 60; ++n) paths.push_back(x.source("page" + std::to_string(n) + ".txt"));
    x.f.app.import_requested = true;
    x.screen.frames(2);
    // Opening the dialog has already asked for files, so this answers that request without a click
    // on "Add Files…". The paths wait in the picker's queue until one of the following frames
    // takes them.
    x.dialog.answer(paths);
    x.screen.frames(3);
    ASSERT_EQ(x.rows(), 60u);
    const float bottom = static_cast<float>(x.f.backend.pixel_size.h);
    for (std::string_view text : {"Tags (comma-separated):", "Location:"}) {
        const vodi::ProbeWidget* w = x.screen.find("Label", text);
        ASSERT_NE(w, nullptr) << text;
        EXPECT_LE(w->rect.y + w->rect.h, bottom) << text << " below the window";
    }
    x.screen.typeInto(x.textEntries() - 1, "Pages");
    // Two labels read "Import": index 0 is the heading and index 1 the button.
    x.screen.click("Label", "Import", 1);
    EXPECT_FALSE(x.f.app.import_state.has_value()) << "the button took the click";
    EXPECT_EQ(namesIn(x.f.app.vault.vaultPath + "/Incoming").size(), 60u);
    // Each item gets its own entry because a tag was typed; the 60 names differ, so none is
    // skipped as occupied.
    EXPECT_EQ(x.f.app.pending_meta.size(), 60u);
}

// The dialog grows with what it holds: picked after it opened with "No
// items selected.", one file (its description field appears) and then five
// keep the list at its height and "Import" whole in the window, in a small
// window as in a large one. Escape cancels as "Cancel" does.
TEST(Import, TheDialogGrowsWithItsContentAndImportStaysInReach) {
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{1280, 800}}) {
        SCOPED_TRACE(size.w);
        ImportFixture x;
        x.f.backend.pixel_size = x.f.backend.window_size = size;
        x.f.app.import_requested = true;
        x.screen.frames(4);
        const vodi::ProbeWidget* opened = x.screen.find("FloatingWindow");
        ASSERT_TRUE(opened);
        // Kept as a number, because the dialog is drawn again at another height before the
        // comparison further down.
        const float empty_h = opened->rect.h;
        const vodi::RectPhysical window{0, 0, size.w, size.h};
        // Finds the second label reading "Import", the button. `nth` goes up only for labels that
        // match, since the tests before it in the condition short-circuit; with only the heading
        // drawn, the loop ends and the answer is false.
        auto importInReach = [&] {
            std::size_t nth = 0;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(x.screen.probe))
                if (w.kind == "Label" && w.text == "Import" && nth++ == 1)
                    return vodi::probeInside(w, window) && vodi::probeSeenWhole(w);
            return false;
        };
        // Looks at every text entry in the frame, the screen's own included. With no entry drawn
        // it would return true, which is why the description label is asserted before it is used.
        auto entriesWhole = [&] {
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(x.screen.probe))
                if (w.kind == "TextEntry" && !vodi::probeSeenWhole(w)) return false;
            return true;
        };

        x.dialog.answer({x.source("lease.pdf")});
        x.screen.frames(4);
        ASSERT_TRUE(x.screen.shows("Description:"));
        EXPECT_TRUE(importInReach()) << "one file";
        EXPECT_TRUE(entriesWhole()) << "one file: the description field whole";
        const vodi::ProbeWidget* one = x.screen.find("FloatingWindow");
        ASSERT_TRUE(one);
        // It grows by the description's row, or to all of the room below
        // the menu bar where that is less.
        ASSERT_TRUE(x.f.app.modal_room);
        // With an empty height of 200 and a room of 458 the dialog must reach min(220, 457) = 220;
        // with an empty height of 300 and a room of 310, min(320, 309) = 309 is enough. The one
        // pixel taken off the room leaves slack for rounding.
        EXPECT_GE(one->rect.h, std::min(empty_h + 20, x.f.app.modal_room->h - 1))
            << "the dialog grew by the description's row";

        // The request made on opening was used up by the first answer, so a second one has to be
        // asked for before the scripted dialog can answer again.
        x.screen.click("Label", "Add Files…");
        x.dialog.answer({x.source("a.pdf"), x.source("b.pdf"), x.source("c.pdf"), x.source("d.pdf")});
        x.screen.frames(4);
        ASSERT_EQ(x.rows(), 5u);
        EXPECT_TRUE(importInReach()) << "five files";
        EXPECT_TRUE(entriesWhole()) << "five files";

        x.screen.key(vodi::Key::escape);
        EXPECT_FALSE(x.f.app.import_state.has_value()) << "Escape cancels";
    }
}

TEST(Import, FilesAndAFolderThroughThePickerWithTags) {
    ImportFixture x;
    const std::string file = x.source("Tax return.pdf", "pdf bytes");
    const std::string folder = fs::path(x.source("Receipts/jan.txt", "jan")).parent_path().string();

    x.f.app.import_requested = true;  // the menu's "Import…"
    x.screen.frames(2);
    ASSERT_TRUE(x.f.app.import_state.has_value());
    EXPECT_EQ(x.f.app.import_state->destination, "Incoming");
    EXPECT_TRUE(x.screen.shows("No items selected."));
    // The dialog asks for files by itself as it opens; no button has been clicked yet.
    ASSERT_EQ(x.dialog.shown, std::vector<PickKind>{PickKind::files});
    x.dialog.answer({file});
    x.screen.frames(2);
    EXPECT_TRUE(x.screen.shows("Tax return.pdf"));
    EXPECT_TRUE(x.screen.shows("Description:")) << "a single file can be described";

    x.screen.click("Label", "Add Folder…");
    ASSERT_EQ(x.dialog.shown.size(), 2u);
    EXPECT_EQ(x.dialog.shown.back(), PickKind::folders);
    // One row is listed and two paths arrive, one of them already there: 1 + 2 - 1 = 2 rows.
    x.dialog.answer({folder, file});  // the file again: listed once
    x.screen.frames(2);
    EXPECT_EQ(x.rows(), 2u);
    EXPECT_TRUE(x.screen.shows("Receipts"));
    EXPECT_FALSE(x.screen.shows("Description:"));
    // Each row's glyph stands level with its name, though "Remove" makes the
    // row taller than either.
    for (const auto& [glyph, name] : {std::pair{"document", "Tax return.pdf"}, std::pair{"folder", "Receipts"}}) {
        const vodi::ProbeWidget* icon = x.screen.find("Icon", glyph);
        const vodi::ProbeWidget* label = x.screen.find("Label", name);
        ASSERT_TRUE(icon && label) << name;
        // Compares the vertical centres: an icon at y 100 with height 16 and a label at y 98 with
        // height 20 both centre on 108. Up to 1.5 pixels of difference pass.
        EXPECT_NEAR(icon->rect.y + icon->rect.h / 2, label->rect.y + label->rect.h / 2, 1.5f) << name;
    }

    // The tags entry is the dialog's only one, drawn after the screen's.
    x.screen.typeInto(x.textEntries() - 1, "Taxes, 2024 , taxes,");
    x.screen.click("Label", "Import", 1);  // the button, below the heading

    EXPECT_FALSE(x.f.app.import_state.has_value());
    const std::string incoming = x.f.app.vault.vaultPath + "/Incoming";
    EXPECT_EQ(namesIn(incoming), (std::vector<std::string>{"Receipts", "Tax return.pdf"}));
    EXPECT_EQ(readAll(incoming + "/Tax return.pdf"), "pdf bytes");
    EXPECT_EQ(readAll(incoming + "/Receipts/jan.txt"), "jan");
    // The import also takes the browser to the folder it copied into.
    EXPECT_EQ(x.f.app.current_folder, incoming);
    EXPECT_TRUE(x.f.app.vault.vaultPath.starts_with("/"));

    // The expected tags come from the application's own parser, so this checks that the typed text
    // reaches the metadata, not how the text is split.
    const std::vector<std::string> tags = parseTagList("Taxes, 2024 , taxes,");
    // The entries follow the order in which the items were listed, the file before the folder,
    // unlike the sorted directory listing above. A folder gets one entry for itself and none for
    // the files in it.
    const std::vector<PendingMeta> want{makePendingMeta("Incoming/Tax return.pdf", false, "", tags),
                                       makePendingMeta("Incoming/Receipts", true, "", tags)};
    EXPECT_EQ(x.f.app.pending_meta, want);
    EXPECT_EQ(x.reloadedPending(), want);
}

TEST(Import, DropsOpenTheDialogOnlyWhileBrowsingASession) {
    ImportFixture x;
    const std::string a = x.source("a.txt"), b = x.source("b.txt"), c = x.source("c.txt"), d = x.source("d.txt");

    // Locked: neither the overlay nor the list.
    x.f.app.vault.session.reset();
    // The hover events carry no path; only the `data` event sent by `drop` names a file.
    ASSERT_TRUE(vodi::addEventDrop(x.f.win, vodi::DropAction::begin, "", false, vodi::Point{10, 10}));
    x.screen.frame();
    EXPECT_FALSE(x.f.app.drop_hover);
    x.drop(a);
    x.screen.frame();
    EXPECT_FALSE(x.f.app.import_state.has_value());

    x.f.openSession();
    ASSERT_TRUE(vodi::addEventDrop(x.f.win, vodi::DropAction::position, "", false, vodi::Point{10, 10}));
    x.screen.frame();
    EXPECT_TRUE(x.f.app.drop_hover);
    EXPECT_TRUE(x.screen.shows("Drop files to upload"));
    EXPECT_TRUE(x.screen.shows("They'll be added to Incoming/"));
    x.drop(a);
    x.drop(b);
    x.drop(c);
    x.drop(a);
    x.screen.frames(2);
    EXPECT_FALSE(x.f.app.drop_hover);
    EXPECT_FALSE(x.screen.shows("Drop files to upload"));
    // Four drops were queued before the frame and `a` came twice, so three rows are left.
    EXPECT_EQ(x.rows(), 3u);
    EXPECT_FALSE(x.screen.shows("Description:"));

    // A later drop adds to the list and keeps the chosen destination.
    ASSERT_TRUE(importSetDestination(x.f.app, ""));  // the picker chose the vault folder
    x.drop(d);
    x.screen.frames(2);
    EXPECT_EQ(x.rows(), 4u);
    EXPECT_EQ(x.f.app.import_state->destination, "");
    EXPECT_TRUE(x.screen.shows("(vault root)"));

    x.screen.click("Label", "Remove");  // the first row
    ASSERT_EQ(x.rows(), 3u);
    // The first "Remove" belongs to `a`, so `b` moves to the front. That is why a.txt is missing
    // from the vault's listing below and b.txt has the first metadata entry.
    EXPECT_EQ(x.f.app.import_state->items.front().path, b);

    x.screen.typeInto(x.textEntries() - 1, "Home");
    x.screen.click("Label", "Import", 1);  // the button, below the heading
    EXPECT_EQ(namesIn(x.f.app.vault.vaultPath), (std::vector<std::string>{"Incoming", "b.txt", "c.txt", "d.txt"}));
    // At the vault's top the entries carry no folder part.
    ASSERT_EQ(x.f.app.pending_meta.size(), 3u);
    // The path is "b.txt" and not "/b.txt": an empty destination must not leave a leading slash in
    // the stored path.
    EXPECT_EQ(x.f.app.pending_meta[0], makePendingMeta("b.txt", false, "", {"Home"}));
}

TEST(Import, EmptyListCancelAndAWhileAModalIsOpen) {
    ImportFixture x;
    x.f.app.import_requested = true;
    x.screen.frames(2);
    x.screen.click("Label", "Import", 1);  // the button, below the heading
    x.screen.frames(1);
    EXPECT_TRUE(x.screen.shows("Nothing selected."));
    EXPECT_TRUE(x.f.app.import_state.has_value());

    // A modal hides the dialog and holds drops back without touching the list.
    x.f.app.modal = Modal{ModalKind::settings};
    x.drop(x.source("a.txt"));
    x.screen.frames(2);
    EXPECT_FALSE(x.screen.shows("Import"));
    EXPECT_EQ(x.rows(), 0u);
    x.f.app.modal.reset();

    x.screen.click("Label", "Cancel");
    EXPECT_FALSE(x.f.app.import_state.has_value());
    // This answers the files request made when the dialog opened, which was still waiting. The
    // dialog that asked is gone, so the answer must neither be listed nor open a new one.
    x.dialog.answer({x.source("late.txt")});  // answered after the dialog closed
    x.screen.frames(2);
    EXPECT_FALSE(x.f.app.import_state.has_value());
}

TEST(Import, DestinationsStayInsideTheVault) {
    ImportFixture x;
    EXPECT_EQ(importSetDestination(x.f.app, "Taxes").error(), Error::NotFound) << "no dialog open";
    openImportState(x.f.app);
    struct Row {
        std::string_view rel;
        bool taken;
    } rows[] = {
        {"Taxes/2024", true}, {"", true},         {"/tmp", false}, {"a/../b", false}, {"..", false},
        {"a//b", false},      {"./a", false},     {"a/", false},   {"Über uns", true},
    };
    // Each row starts from "Incoming", so a refused path shows that the old destination was kept.
    // "a/../b" is refused although it would resolve to a folder inside the vault; the empty path
    // is taken and means the vault's top.
    for (const Row& row : rows) {
        x.f.app.import_state->destination = "Incoming";
        EXPECT_EQ(importSetDestination(x.f.app, row.rel).has_value(), row.taken) << row.rel;
        EXPECT_EQ(x.f.app.import_state->destination, row.taken ? row.rel : "Incoming") << row.rel;
    }

    // A destination that is not a vault folder copies nothing.
    x.f.app.import_state->destination = "/tmp";
    // The destination was set above without going through importSetDestination, so it is
    // runImport's own check that has to refuse it. The dialog stays open, with its list, after the
    // refusal.
    importAddItem(x.f.app, x.source("a.txt"), false);
    EXPECT_FALSE(runImport(x.f.app).has_value());
    EXPECT_TRUE(x.f.app.import_state.has_value());
}

// ---- The copy ---------------------------------------------------------------------------------

TEST(ImportCopy, AFailedCopyLeavesNothingAndAnOccupiedNameIsNeverReplaced) {
    test::TempDir dir;
    const std::string big = dir.path + "/big.bin";
    test::writeFile(big, std::string(300'000, 'b'));
    const std::string into = dir.path + "/into";
    fs::create_directories(into);
    {
        // The limit holds only in this block: 300,000 bytes are to be written and 100,000 allowed.
        // The copies further down need it lifted again.
        test::FileSizeLimit limit(100'000);  // the copy breaks off a third of the way
        Status copied = copyImportFile(big, into + "/big.bin");
        EXPECT_FALSE(copied.has_value());
    }
    EXPECT_TRUE(namesIn(into).empty()) << "neither the target nor a temporary file is left";

    test::writeFile(into + "/taken.txt", "keep");
    // The link's target does not exist, so a check that follows links would take the name for
    // free. It must count as occupied all the same.
    ASSERT_EQ(symlink("/nowhere/at/all", (into + "/dangling").c_str()), 0);
    struct Row {
        const char* name;
        std::string source, target;
        std::optional<Error> want;
    } rows[] = {
        {"occupied", big, into + "/taken.txt", Error::AlreadyExists},
        {"dangling link", big, into + "/dangling", Error::AlreadyExists},
        {"missing source", dir.path + "/gone", into + "/gone", Error::FileNotFound},
        {"a folder as a file", into, into + "/folder", Error::IsDir},
        {"copied", big, into + "/copy.bin", std::nullopt},
    };
    // The rows share one target folder and run in order. Only the last may add a file, so the
    // listing at the end shows that the refused copies left nothing behind.
    for (const Row& row : rows) {
        Status copied = copyImportFile(row.source, row.target);
        if (row.want)
            EXPECT_EQ(copied.error(), *row.want) << row.name;
        else
            EXPECT_TRUE(copied.has_value()) << row.name;
    }
    EXPECT_EQ(readAll(into + "/taken.txt"), "keep");
    EXPECT_EQ(readAll(into + "/copy.bin"), readAll(big));
    struct stat st {};
    ASSERT_EQ(stat((into + "/copy.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(namesIn(into), (std::vector<std::string>{"copy.bin", "dangling", "taken.txt"}));
}

TEST(ImportCopy, AFolderImportReportsTheFilesItCouldNotCopy) {
    ImportFixture x;
    test::NoAccessOverride noAccess;
    if (!noAccess.active) GTEST_SKIP() << "permission bits cannot be made to hold here";
    const std::string folder = fs::path(x.source("Scans/a.txt", "a")).parent_path().string();
    x.source("Scans/deep/b.txt", "b");
    const std::string secret = x.source("Scans/secret.txt", "s");
    ASSERT_EQ(chmod(secret.c_str(), 0), 0);
    // The link is neither copied nor reported: it is missing from the copied folder's listing and
    // from `failed` below.
    ASSERT_EQ(symlink("a.txt", (folder + "/link.txt").c_str()), 0);
    const std::string occupied = x.source("notes.txt");
    test::writeFile(x.f.app.vault.vaultPath + "/Incoming/notes.txt", "mine");

    openImportState(x.f.app);
    importAddItem(x.f.app, folder, true);
    importAddItem(x.f.app, occupied, false);
    std::optional<ImportOutcome> outcome;
    // Runs the import as part of the frame drawn below and keeps its result for the checks after
    // it. `outcome` stays empty if the import never ran, which the first assertion catches.
    x.screen.tail = [&] {
        if (x.f.app.import_state) outcome = runImport(x.f.app);
    };
    x.screen.frame();
    ASSERT_TRUE(outcome.has_value());
    // The folder counts as one imported item, although one of its files failed; the files inside
    // are not counted singly. The failure keeps its full source path, while the result text shows
    // only the file name.
    EXPECT_EQ(outcome->imported, 1u);
    EXPECT_EQ(outcome->occupied, 1u);
    EXPECT_EQ(outcome->failed, std::vector<std::string>{secret});
    EXPECT_EQ(importResultText(*outcome),
              "Imported 1 item(s). 1 skipped (an item with that name already exists at the destination). "
              "1 file(s) could not be copied: secret.txt.");
    EXPECT_EQ(x.f.win.dialogs.entries.size(), 1u);
    const std::string copy = x.f.app.vault.vaultPath + "/Incoming/Scans";
    EXPECT_EQ(namesIn(copy), (std::vector<std::string>{"a.txt", "deep"}));
    EXPECT_EQ(readAll(copy + "/deep/b.txt"), "b");
    EXPECT_EQ(readAll(x.f.app.vault.vaultPath + "/Incoming/notes.txt"), "mine");
}

TEST(ImportCopy, AFolderIntoItselfEndsAndTheResultTextFitsItsBuffer) {
    test::TempDir dir;
    fs::create_directories(dir.path + "/vault/Incoming");
    test::writeFile(dir.path + "/vault/a.txt", "a");
    std::vector<std::string> failed;
    // Copying a folder into its own subfolder would keep meeting its own output and never end. It
    // is refused before anything is created, as the empty "Incoming" shows.
    EXPECT_EQ(copyImportDir(dir.path + "/vault", dir.path + "/vault/Incoming/vault", failed).error(),
              Error::InvalidData);
    EXPECT_TRUE(namesIn(dir.path + "/vault/Incoming").empty());

    ImportOutcome none;
    EXPECT_EQ(importResultText(none), "");
    ImportOutcome occupied{.imported = 0, .occupied = 1, .failed = {}};
    EXPECT_EQ(importResultText(occupied),
              "Imported 0 item(s). 1 skipped (an item with that name already exists at the destination).");
    // Written out in full, this text would take 182 characters, against 132 for the one with
    // secret.txt in the folder test. A text that does not fit is replaced by a short general
    // sentence and not cut off.
    ImportOutcome many{.imported = 3, .occupied = 2, .failed = {"/a/" + std::string(60, 'n')}};
    EXPECT_EQ(importResultText(many), "Some items could not be imported.");
}

// ---- A large import ---------------------------------------------------------------------------

// Counts the times gui.json is put in place: each save renames a new file
// over it.
struct SaveCounter {
    // Non-blocking, so that `saves` gets an error from read once the queue is empty and returns
    // instead of waiting for another event.
    int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    explicit SaveCounter(const std::string& folder) {
        EXPECT_GE(fd, 0);
        // Watches the folder and not the file, since a rename puts a new file under the name and a
        // watch on the old one would miss it. The folder must exist already. IN_CLOSE_WRITE also
        // counts a save that writes the file in place.
        EXPECT_GE(inotify_add_watch(fd, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE), 0);
    }
    ~SaveCounter() { close(fd); }
    // Reading uses the events up, so each call counts only the saves since the one before.
    int saves() {
        int n = 0;
        // Aligned because the events are read in place through a cast pointer.
        alignas(inotify_event) char buf[1 << 16];
        for (;;) {
            const ssize_t got = read(fd, buf, sizeof buf);
            if (got <= 0) return n;
            for (ssize_t at = 0; at < got;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (e->len > 0 && std::string_view(e->name) == kGuiSettingsFileName) ++n;
                // Events vary in length: a 16-byte header and then the name, padded with zeros to
                // `len` bytes. For "gui.json" `len` is 16, so the next event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
    }
};

TEST(Import, TwoThousandFilesWriteGuiJsonOnceAndEveryTagSurvivesAReload) {
    ImportFixture x;
    constexpr int kFiles = 2000;
    openImportState(x.f.app);
    // The files are added one by one and not as the folder "batch", so each lands directly in
    // "Incoming" and has its own metadata entry.
    for (int i = 0; i < kFiles; ++i) importAddItem(x.f.app, x.source("batch/f" + std::to_string(i) + ".txt"), false);
    ASSERT_EQ(x.rows(), std::size_t{kFiles});
    fieldSet(x.f.app.import_state->tags, "Batch, Scans");
    const std::string settings = x.f.home.path + "/.ridaz";
    fs::create_directories(settings);
    // Starts after the folder is made, as a missing one cannot be watched, and before the import,
    // so its save is counted.
    SaveCounter counter(settings);

    std::optional<ImportOutcome> outcome;
    x.screen.tail = [&] {
        if (x.f.app.import_state) outcome = runImport(x.f.app);
    };
    x.screen.frame();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(outcome->imported, std::size_t{kFiles});
    // A save for each item would make this 2000.
    EXPECT_EQ(counter.saves(), 1);
    EXPECT_EQ(x.f.win.dialogs.entries.size(), 0u) << "nothing to report";

    const std::vector<PendingMeta> reloaded = x.reloadedPending();
    ASSERT_EQ(reloaded.size(), std::size_t{kFiles});
    for (int i = 0; i < kFiles; ++i)
        ASSERT_EQ(reloaded[static_cast<std::size_t>(i)],
                  makePendingMeta("Incoming/f" + std::to_string(i) + ".txt", false, "", {"Batch", "Scans"}));
}

// The location box opens the move picker in its import mode at the current
// destination; the folder chosen there becomes the destination, relative to
// the vault, and the dialog shows again.
TEST(Import, TheLocationBoxChoosesTheDestinationInTheMovePicker) {
    ImportFixture x;
    fs::create_directories(x.f.app.vault.vaultPath + "/Taxes/2024");
    x.f.app.import_requested = true;
    x.screen.frames(2);
    ASSERT_TRUE(x.f.app.import_state.has_value());
    x.dialog.answer({});  // the files dialog the import opens with, cancelled
    x.f.app.import_requests.location = true;
    x.screen.frames(2);
    ASSERT_TRUE(x.f.app.modal && x.f.app.modal->kind == ModalKind::move_picker);
    // This and the next two lines stand in for the move picker: they clear the request, leave the
    // chosen folder and close the modal so that the import dialog is drawn again.
    x.f.app.import_requests.location = false;
    x.f.app.import_location_chosen = "Taxes/2024";
    x.f.app.modal.reset();
    x.screen.frames(2);
    EXPECT_EQ(x.f.app.import_state->destination, "Taxes/2024");
    // The choice is used up once applied, so later frames do not set the destination again.
    EXPECT_FALSE(x.f.app.import_location_chosen);

    x.f.app.import_location_chosen = "/etc";  // never outside the vault
    x.screen.frames(2);
    EXPECT_EQ(x.f.app.import_state->destination, "Taxes/2024");
}

}  // namespace
}  // namespace ridaz
