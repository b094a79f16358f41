// The operation modal: what each kind shows, the sentences of its checks,
// renames that never replace what is at the new name, deletes with the
// folder metadata that goes with them, and the tag job, which waits rather
// than joins while another job uses the session's client.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/Frame.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/modals/OperationModal.hpp"
#include "app/shell/RtlText.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

namespace fs = std::filesystem;

// A vault folder with a few items, the modal drawn as the frame draws it
// and its requests taken as the action tail takes them.
struct OpFixture : AppFixture {
    ScreenDriver screen{*this,
                        [this] {
                            if (app.modal && app.modal->kind == ModalKind::operation) renderOpModal(app);
                        },
                        [this] { takeOpModalRequests(app); }};
    std::string vault = app.vault.vaultPath;

    OpFixture() { fs::create_directories(vault); }

    std::string at(const std::string& rel) const { return vault + "/" + rel; }

    void writeFile(const std::string& rel, const std::string& content = "x") {
        fs::create_directories(fs::path(at(rel)).parent_path());
        std::ofstream(at(rel), std::ios::binary) << content;
    }

    static std::string contentOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    OpModalState* op() { return app.modal && app.modal->kind == ModalKind::operation ? &app.modal->op : nullptr; }

    // Sets the name field byte for byte and confirms, as the buttons and the
    // tail would.
    void confirmWith(std::string_view name) {
        ASSERT_NE(op(), nullptr);
        op()->name.fill('\0');
        std::copy(name.begin(), name.end(), op()->name.begin());
        confirm();
    }

    void confirm() {
        app.op_confirm_requested = true;
        takeOpModalRequests(app);
    }

    // The labels of the last frame in drawing order; the message line is a
    // blank while there is none.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "Label") out.push_back(w.text);
        return out;
    }

    // The texts drawn in the error red during one frame, once the window
    // shows (from its second frame).
    std::vector<std::string> redTexts() {
        screen.frames(2);
        backend.draws.clear();
        screen.frame();
        return textsDrawnIn(backend, palette_current.colors[23]);
    }
};

TEST(OperationModal, OpeningFillsTheNameCountsFilesAndTakesTheRowAndTagRequests) {
    OpFixture f;
    f.writeFile("Work/a.txt");
    f.writeFile("Work/b.txt");
    f.writeFile("Work/c.txt");
    f.writeFile("Work/Sub/d.txt");
    f.writeFile("Work/Sub/e.txt");
    fs::create_symlink(f.at("Work/a.txt"), f.at("Work/link"));  // a link is not a file of its own
    fs::create_directories(f.at("Work/Empty"));

    openOpModal(f.app, OpKind::delete_folder, f.at("Work"));
    ASSERT_NE(f.op(), nullptr);
    EXPECT_EQ(f.op()->file_count, 5u);
    EXPECT_EQ(f.op()->subject, "Work");
    f.screen.frame();
    EXPECT_TRUE(f.screen.shows("Delete \"Work\" and its 5 file(s)?"));

    openOpModal(f.app, OpKind::delete_folder, f.at("Missing"));  // replaces the open one
    EXPECT_EQ(f.op()->file_count, 0u);
    EXPECT_EQ(f.op()->subject, "Missing");

    // The row menu's request: a path below the vault, the name prefilled.
    f.app.op_request = OpRequest{OpKind::rename_file, f.at("Work/Sub/d.txt")};
    takeOpModalRequests(f.app);
    EXPECT_FALSE(f.app.op_request);
    ASSERT_NE(f.op(), nullptr);
    EXPECT_EQ(f.op()->kind, OpKind::rename_file);
    EXPECT_EQ(f.op()->subject, "Work/Sub/d.txt");
    EXPECT_EQ(f.op()->path, f.at("Work/Sub/d.txt"));
    EXPECT_EQ(fieldView(f.op()->name), "d.txt");
    EXPECT_FALSE(f.op()->message);

    // The sidebar's request: a tag name is cut to 255 bytes in the field,
    // and kept whole as what the operation acts on.
    const std::string longTag(300, 't');
    f.app.op_request = OpRequest{OpKind::rename_tag, longTag};
    takeOpModalRequests(f.app);
    ASSERT_NE(f.op(), nullptr);
    EXPECT_EQ(f.op()->subject, longTag);
    EXPECT_EQ(fieldView(f.op()->name), std::string(255, 't'));
    EXPECT_EQ(f.op()->path, "");

    f.app.op_request = OpRequest{OpKind::delete_tag, "old"};
    takeOpModalRequests(f.app);
    EXPECT_EQ(fieldView(f.op()->name), "");
}

TEST(OperationModal, EachKindShowsItsTitleQuestionAndButtons) {
    struct Case {
        OpKind kind;
        const char* title;
        const char* body;  // the label or the question
        const char* confirm;
    };
    const Case cases[] = {
        {OpKind::rename_tag, "Rename tag", "New tag name", "Rename tag"},
        {OpKind::delete_tag, "Delete tag", "Remove the tag \"tax\" from every document that has it?", "Delete tag"},
        {OpKind::rename_folder, "Rename folder", "New folder name", "Rename"},
        {OpKind::delete_folder, "Delete folder", "Delete \"Sub\" and its 0 file(s)?", "Delete"},
        {OpKind::rename_file, "Rename file", "New file name", "Rename"},
        {OpKind::delete_file, "Delete file", "Delete \"a.txt\"?", "Delete"},
    };
    OpFixture f;
    f.writeFile("Work/a.txt");
    fs::create_directories(f.at("Work/Sub"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        switch (c.kind) {
            case OpKind::rename_tag:
            case OpKind::delete_tag: openTagOpModal(f.app, c.kind, "tax"); break;
            case OpKind::rename_folder:
            case OpKind::delete_folder: openOpModal(f.app, c.kind, f.at("Work/Sub")); break;
            default: openOpModal(f.app, c.kind, f.at("Work/a.txt")); break;
        }
        f.screen.frames(2);
        EXPECT_EQ(f.labels(), (std::vector<std::string>{c.title, c.body, " ", "Cancel", c.confirm}));
        EXPECT_EQ(f.screen.find("TextEntry") != nullptr, std::string_view(c.body).starts_with("New "));
    }

    // Busy: one line, no entry and no buttons to change what the job reads.
    openTagOpModal(f.app, OpKind::rename_tag, "tax");
    f.op()->busy = true;
    f.op()->start_waiting = true;  // nothing may start it here: no session
    f.screen.frame();
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"Rename tag", "Working…"}));
    EXPECT_EQ(f.screen.find("TextEntry"), nullptr);
    // A cancel while busy is ignored too.
    f.app.op_cancel_requested = true;
    takeOpModalRequests(f.app);
    EXPECT_NE(f.op(), nullptr);
}

// Names in Hebrew or Arabic script show in visual order: the program's
// right-to-left hook reaches them through the toolkit's own text drawing.
TEST(OperationModal, RightToLeftNamesShowInVisualOrder) {
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    struct HookScope {
        vodi::TextDisplayHook saved = vodi::text_display_hook;
        HookScope() { vodi::text_display_hook = rtlDisplayText; }
        ~HookScope() { vodi::text_display_hook = saved; }
    } hook;
    OpFixture f;
    f.writeFile(shalom + ".txt");
    fs::create_directories(f.at(shalom));
    const struct {
        OpKind kind;
        std::string item;
        std::string question;
    } cases[] = {
        {OpKind::delete_file, shalom + ".txt", "Delete \"" + shalom + ".txt\"?"},
        {OpKind::delete_folder, shalom, "Delete \"" + shalom + "\" and its 0 file(s)?"},
        {OpKind::delete_tag, shalom, "Remove the tag \"" + shalom + "\" from every document that has it?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.question);
        if (c.kind == OpKind::delete_tag) openTagOpModal(f.app, c.kind, c.item);
        else openOpModal(f.app, c.kind, f.at(c.item));
        f.screen.frames(2);
        const std::optional<std::string> visual = rtlDisplayText(c.question);
        ASSERT_TRUE(visual);
        EXPECT_TRUE(f.screen.shows(*visual));
        EXPECT_FALSE(f.screen.shows(c.question));
    }
}

TEST(OperationModal, EveryRefusedRenameSaysWhyAndLeavesBothNamesAsTheyWere) {
    struct Case {
        const char* name;
        OpKind kind;
        const char* item;     // below the vault
        std::string typed;    // the whole field, byte for byte
        const char* message;
    };
    const Case cases[] = {
        {"empty folder name", OpKind::rename_folder, "Work", "", "Enter a folder name."},
        {"blank file name", OpKind::rename_file, "notes.txt", " \t ", "Enter a file name."},
        {"folder name with a slash", OpKind::rename_folder, "Work", "a/b", "Invalid folder name."},
        {"file name ..", OpKind::rename_file, "notes.txt", "..", "Invalid file name."},
        {"file name . with blanks", OpKind::rename_file, "notes.txt", " . ", "Invalid file name."},
        {"onto a folder beside it", OpKind::rename_folder, "Work", "Other", "A folder with that name already exists."},
        {"onto a file beside it", OpKind::rename_file, "notes.txt", "taken.txt",
         "A file with that name already exists here."},
        {"onto an unreadable file", OpKind::rename_file, "notes.txt", "locked.txt",
         "A file with that name already exists here."},
        {"onto a dangling link", OpKind::rename_file, "notes.txt", "dangling",
         "A file with that name already exists here."},
        // No folder stands there, so the rename is tried, and it refuses
        // to replace what does.
        {"folder onto a file", OpKind::rename_folder, "Work", "taken.txt", "Could not rename the folder."},
        {"folder onto a dangling link", OpKind::rename_folder, "Work", "dangling", "Could not rename the folder."},
        {"file onto a folder", OpKind::rename_file, "notes.txt", "Other", "A file with that name already exists here."},
        // All 256 bytes are the name: one byte too long for the system.
        {"a 256-byte name", OpKind::rename_file, "notes.txt", std::string(256, 'n'), "Could not rename the file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpFixture f;
        f.writeFile("Work/inside.txt", "inside");
        f.writeFile("Other/keep.txt", "keep");
        f.writeFile("notes.txt", "notes");
        f.writeFile("taken.txt", "taken");
        f.writeFile("locked.txt", "locked");
        ::chmod(f.at("locked.txt").c_str(), 0);
        fs::create_symlink(f.at("nowhere"), f.at("dangling"));

        openOpModal(f.app, c.kind, f.at(c.item));
        f.confirmWith(c.typed);
        ASSERT_NE(f.op(), nullptr);
        EXPECT_EQ(f.op()->message.value_or(""), c.message);
        EXPECT_EQ(f.redTexts(), std::vector<std::string>{c.message});

        EXPECT_EQ(OpFixture::contentOf(f.at("Work/inside.txt")), "inside");
        EXPECT_EQ(OpFixture::contentOf(f.at("Other/keep.txt")), "keep");
        EXPECT_EQ(OpFixture::contentOf(f.at("notes.txt")), "notes");
        EXPECT_EQ(OpFixture::contentOf(f.at("taken.txt")), "taken");
        EXPECT_TRUE(fs::is_symlink(fs::symlink_status(f.at("dangling"))));
        struct stat st {};
        EXPECT_EQ(::lstat(f.at("locked.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 6);
    }
}

TEST(OperationModal, RenamesTrimTheNameMoveTheFolderMetadataAndCloseOnTheSameName) {
    OpFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    VaultIndex& index = *f.app.adopted_index;
    index.folders.put("Work", FolderEntry{{"job"}, false});
    index.folders.put("Work/Sub", FolderEntry{{}, true});
    index.folders.put("Workshop", FolderEntry{{}, true});
    f.writeFile("Work/Sub/a.txt", "a");
    f.writeFile("notes.txt", "notes");

    // The same name after trimming: nothing to do.
    openOpModal(f.app, OpKind::rename_folder, f.at("Work"));
    f.confirmWith(" Work\t");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_TRUE(f.app.fav_queue.empty());

    openOpModal(f.app, OpKind::rename_file, f.at("notes.txt"));
    f.confirmWith("  new.txt\t");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_FALSE(fs::exists(f.at("notes.txt")));
    EXPECT_EQ(OpFixture::contentOf(f.at("new.txt")), "notes");
    EXPECT_TRUE(f.app.fav_queue.empty());  // a file's metadata waits for the next scan

    openOpModal(f.app, OpKind::rename_folder, f.at("Work"));
    f.confirmWith("Jobs");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_EQ(OpFixture::contentOf(f.at("Jobs/Sub/a.txt")), "a");
    EXPECT_FALSE(index.folders.contains("Work"));
    EXPECT_EQ(index.folders.find("Jobs")->tags, std::vector<std::string>{"job"});
    EXPECT_TRUE(index.folders.contains("Jobs/Sub"));
    EXPECT_TRUE(index.folders.contains("Workshop"));
    EXPECT_EQ(f.app.favorite_folders, (std::vector<std::string>{"Workshop", "Jobs/Sub"}));
    ASSERT_EQ(f.app.fav_queue.size(), 1u);
    EXPECT_EQ(f.app.fav_queue.back().kind, FavKind::move_folder_meta);
    EXPECT_EQ(f.app.fav_queue.back().path, "Work");
    EXPECT_EQ(f.app.fav_queue.back().newPath, "Jobs");
}

// A name whose last byte is not UTF-8 is the item's own: confirming it as
// shown renames nothing and keeps the folder's tags where they are, and
// typing after it keeps the byte.
TEST(OperationModal, ANameEndingInAByteThatIsNotUtf8IsKeptUntilTheUserChangesIt) {
    OpFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    VaultIndex& index = *f.app.adopted_index;
    const std::string name = "caf\xE9";
    index.folders.put(name, FolderEntry{{"food"}, false});
    f.writeFile(name + "/menu.txt", "menu");
    f.writeFile("Notes/" + name, "notes");

    openOpModal(f.app, OpKind::rename_folder, f.at(name));
    f.screen.click("Label", "Rename");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_EQ(OpFixture::contentOf(f.at(name + "/menu.txt")), "menu");
    EXPECT_FALSE(fs::exists(f.at("caf")));
    EXPECT_EQ(index.folders.find(name)->tags, std::vector<std::string>{"food"});
    EXPECT_TRUE(f.app.fav_queue.empty());

    openOpModal(f.app, OpKind::rename_file, f.at("Notes/" + name));
    f.screen.click("Label", "Rename");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_EQ(OpFixture::contentOf(f.at("Notes/" + name)), "notes");

    // Clicked after its end, the entry takes the typing there.
    openOpModal(f.app, OpKind::rename_file, f.at("Notes/" + name));
    f.screen.typeInto(0, "s");
    f.screen.click("Label", "Rename");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_EQ(OpFixture::contentOf(f.at("Notes/" + name + "s")), "notes");
    EXPECT_FALSE(fs::exists(f.at("Notes/cafs")));
}

// The index hears of a rename only from the next scan; the search, built
// from it, lists the item under its new name at once, with its tags, until
// the next index is adopted.
TEST(OperationModal, SearchResultsShowARenamedFileOrFolderUnderItsNewNameAtOnce) {
    OpFixture f;
    f.openSession();
    adoptWithSearch(f.app, indexOf({doc("", "invoice march.pdf", {"bills"}), doc("Bank", "invoice april.pdf"),
                                    doc("Other", "unrelated.pdf")}));
    f.writeFile("invoice march.pdf");
    f.writeFile("Bank/invoice april.pdf");
    f.app.browser.active_query = "invoice";
    runSearch(f.app);
    auto shown = [&] {
        std::vector<std::string> rel;
        for (const MirrorEntry& e : f.app.browser.listing) rel.emplace_back(relativeToVault(f.vault, e.path));
        std::ranges::sort(rel);
        return rel;
    };
    ASSERT_EQ(shown(), (std::vector<std::string>{"Bank/invoice april.pdf", "invoice march.pdf"}));

    openOpModal(f.app, OpKind::rename_file, f.at("invoice march.pdf"));
    f.confirmWith("march.pdf");
    openOpModal(f.app, OpKind::rename_folder, f.at("Bank"));
    f.confirmWith("Savings");
    EXPECT_EQ(shown(), (std::vector<std::string>{"Savings/invoice april.pdf", "march.pdf"}));
    const DocMeta* meta = f.app.browser.doc_meta.find("march.pdf");
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->tags, std::vector<std::string>{"bills"});

    // Once the index that filed the renames is adopted, it names them itself.
    adoptWithSearch(f.app, indexOf({doc("", "march.pdf"), doc("Savings", "invoice april.pdf")}));
    f.app.browser.active_query = "invoice";
    runSearch(f.app);
    EXPECT_EQ(shown(), (std::vector<std::string>{"Savings/invoice april.pdf"}));
}

TEST(OperationModal, DeletesRemoveTheItemAndAFoldersMetadataThroughTheButtons) {
    OpFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    VaultIndex& index = *f.app.adopted_index;
    index.folders.put("Work", FolderEntry{{}, true});
    index.folders.put("Work/Sub", FolderEntry{{"tax"}, false});
    index.folders.put("Workshop", FolderEntry{{}, true});
    f.writeFile("Work/a.txt");
    f.writeFile("Work/Sub/b.txt");
    f.writeFile("Workshop/c.txt");
    f.writeFile("notes.txt");

    f.app.op_request = OpRequest{OpKind::delete_file, f.at("notes.txt")};
    f.screen.frame();  // the tail opens it
    f.screen.click("Label", "Cancel");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_TRUE(fs::exists(f.at("notes.txt")));

    openOpModal(f.app, OpKind::delete_file, f.at("notes.txt"));
    f.screen.click("Label", "Delete");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_FALSE(fs::exists(f.at("notes.txt")));

    // The file is gone already: the second delete fails and says so.
    openOpModal(f.app, OpKind::delete_file, f.at("notes.txt"));
    f.screen.click("Label", "Delete");
    ASSERT_NE(f.op(), nullptr);
    EXPECT_EQ(f.op()->message.value_or(""), "Could not delete the file.");

    openOpModal(f.app, OpKind::delete_folder, f.at("Work"));
    f.screen.click("Label", "Delete");
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_FALSE(fs::exists(f.at("Work")));
    EXPECT_TRUE(fs::exists(f.at("Workshop/c.txt")));
    EXPECT_FALSE(index.folders.contains("Work"));
    EXPECT_FALSE(index.folders.contains("Work/Sub"));
    EXPECT_TRUE(index.folders.contains("Workshop"));
    EXPECT_EQ(f.app.favorite_folders, std::vector<std::string>{"Workshop"});
    ASSERT_EQ(f.app.fav_queue.size(), 1u);
    EXPECT_EQ(f.app.fav_queue.back().kind, FavKind::forget_folder_meta);
    EXPECT_EQ(f.app.fav_queue.back().path, "Work");
}

TEST(OperationModal, WithoutASessionOnlyTheFolderChangesAndTagRequestsAreDropped) {
    OpFixture f;
    f.writeFile("Work/a.txt");
    openOpModal(f.app, OpKind::delete_folder, f.at("Work"));
    f.confirm();
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_FALSE(fs::exists(f.at("Work")));
    EXPECT_TRUE(f.app.fav_queue.empty());

    openTagOpModal(f.app, OpKind::delete_tag, "tax");
    f.confirm();
    ASSERT_NE(f.op(), nullptr);
    EXPECT_FALSE(f.op()->busy);
    EXPECT_FALSE(f.op()->message);
    EXPECT_EQ(jobStatus(f.app.vault.tagOp.job), JobStatus::idle);
}

TEST(OperationModal, TagRenameChecksItsNameAndATagJobEndsClosedOrWithItsErrorName) {
    OpFixture f;
    f.openSession();

    openTagOpModal(f.app, OpKind::rename_tag, "tax");
    f.confirmWith(" \t");
    EXPECT_EQ(f.op()->message.value_or(""), "Enter a tag name.");
    f.confirmWith(" tax ");  // unchanged: closes without a job
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_EQ(jobStatus(f.app.vault.tagOp.job), JobStatus::idle);
    EXPECT_TRUE(f.server.taken().empty());

    // The server fails the index fetch: the form comes back with the name.
    f.server.reply(500);
    openTagOpModal(f.app, OpKind::delete_tag, "tax");
    {
        // The server answers only once the form is seen busy: a quick answer
        // would end the job within the confirm itself.
        std::lock_guard answerHeld(f.server.lock);
        f.confirm();
        ASSERT_TRUE(f.op()->busy);
        EXPECT_FALSE(f.op()->start_waiting);
    }
    AppFixture::waitEnded(f.app.vault.tagOp.job);
    f.screen.frames(2);
    ASSERT_NE(f.op(), nullptr);
    EXPECT_FALSE(f.op()->busy);
    EXPECT_EQ(f.op()->message.value_or(""), "IndexGetFailed");
    EXPECT_EQ(jobStatus(f.app.vault.tagOp.job), JobStatus::idle);
    EXPECT_EQ(f.redTexts(), std::vector<std::string>{"IndexGetFailed"});
    // The window took its width from the busy line: the question wraps
    // inside it where its words end.
    EXPECT_EQ(f.labels(), (std::vector<std::string>{"Delete tag", "Remove the tag \"tax\" from every document that",
                                                     "has it?", "IndexGetFailed", "Cancel", "Delete tag"}));

    // Again, against an index nobody's tag is in: done, closed, reloaded.
    f.confirm();
    AppFixture::waitEnded(f.app.vault.tagOp.job);
    f.screen.frame();
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_EQ(jobStatus(f.app.vault.tagOp.job), JobStatus::idle);
    EXPECT_NE(jobStatus(f.app.vault.indexJob), JobStatus::idle);  // the index loads again
    AppFixture::settle(f.app.vault.indexJob);
}

TEST(OperationModal, ATagJobWaitsForARunningJobInsteadOfJoiningIt) {
    struct Case {
        const char* name;
        WorkerJob& (*slot)(AppState&);
    };
    const Case cases[] = {
        {"sync", [](AppState& a) -> WorkerJob& { return a.vault.sync.job; }},
        {"apply", [](AppState& a) -> WorkerJob& { return a.vault.apply.job; }},
        {"index", [](AppState& a) -> WorkerJob& { return a.vault.indexJob; }},
        {"metadata", [](AppState& a) -> WorkerJob& { return a.vault.meta.job; }},
        {"favourites", [](AppState& a) -> WorkerJob& { return a.vault.favorite.job; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OpFixture f;
        f.openSession();
        openTagOpModal(f.app, OpKind::rename_tag, "tax");
        {
            // Running with no thread behind it: a join here would never return.
            RunningFor busy(c.slot(f.app));
            f.confirmWith("fees");
            ASSERT_NE(f.op(), nullptr);
            EXPECT_TRUE(f.op()->busy);
            EXPECT_TRUE(f.op()->start_waiting);
            EXPECT_EQ(jobStatus(f.app.vault.tagOp.job), JobStatus::idle);
            f.screen.frames(2);
            EXPECT_TRUE(f.screen.shows("Working…"));
            EXPECT_EQ(jobStatus(f.app.vault.tagOp.job), JobStatus::idle);
        }
        // The other job ended: the next tail starts the tag job.
        takeOpModalRequests(f.app);
        ASSERT_NE(f.op(), nullptr);
        EXPECT_FALSE(f.op()->start_waiting);
        AppFixture::waitEnded(f.app.vault.tagOp.job);
        takeOpModalRequests(f.app);
        EXPECT_EQ(f.op(), nullptr);
        AppFixture::settle(f.app.vault.indexJob);
    }
}

TEST(OperationModal, TheFrameOpensDrawsAndCarriesOutARowRequest) {
    OpFixture f;
    f.openSession();
    f.app.settings.intro_offered = true;
    f.app.settings.wizard_offered = true;
    f.writeFile("notes.txt");
    std::int64_t t = 1'000'000'000;
    auto runFrame = [&] {
        ASSERT_TRUE(vodi::windowBegin(f.win, t += 16'000'000));
        EXPECT_TRUE(frame(f.app));
        ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    };

    f.app.op_request = OpRequest{OpKind::delete_file, f.at("notes.txt")};
    for (int i = 0; i < 3; ++i) runFrame();
    EXPECT_TRUE(f.screen.shows("Delete \"notes.txt\"?"));

    f.app.op_confirm_requested = true;
    runFrame();
    EXPECT_EQ(f.op(), nullptr);
    EXPECT_FALSE(f.app.op_confirm_requested);
    EXPECT_FALSE(fs::exists(f.at("notes.txt")));
}

}  // namespace
}  // namespace ridaz::test
