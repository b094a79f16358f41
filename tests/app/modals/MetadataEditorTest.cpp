// The metadata editor: the fields it opens with for one file, a folder and
// several files, the buttons each offers, a save run through the metadata
// job (its failure shown in red, its success closing the editor), and a
// save that waits while another job uses the session's client instead of
// holding the window at a join.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/modals/MetadataEditor.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

struct EditorFixture : AppFixture {
    ScreenDriver screen{*this,
                        [this] {
                            if (app.modal && app.modal->kind == ModalKind::meta_editor) renderMetaEditor(app);
                        },
                        [this] {
                            openMetaEditorTargets(app);
                            takeMetaEditorRequests(app);
                            collectMetaEditorJob(app);
                        }};

    EditorFixture() {
        openSession();
        loadAndAdoptIndex();
    }

    void knowDoc(const std::string& path, std::string description, std::vector<std::string> tags) {
        app.browser.doc_meta.insertNew(path, DocMeta{std::move(description), std::move(tags), 0, false});
    }

    // The open editor; a test that finds it closed fails here rather than
    // reading a modal that is not there.
    MetaEditorState& editor() {
        if (!app.modal || app.modal->kind != ModalKind::meta_editor || !app.modal->meta_editor)
            throw std::logic_error("the metadata editor is not open");
        return *app.modal->meta_editor;
    }
};

TEST(MetadataEditor, OneFileOpensWithItsDescriptionAndTagsAndOffersShare) {
    EditorFixture f;
    f.knowDoc("Taxes/2024/return.pdf", "the filed return", {"bank", "2024"});
    f.app.modal = Modal{ModalKind::plan};  // replaced
    f.app.meta_editor_target = "Taxes/2024/return.pdf";
    f.screen.frames(3);

    EXPECT_FALSE(f.app.meta_editor_target);
    MetaEditorState& s = f.editor();
    EXPECT_EQ(s.folder, "Taxes/2024");
    EXPECT_EQ(s.name, "return.pdf");
    EXPECT_EQ(fieldView(s.tags), "bank, 2024");
    EXPECT_EQ(fieldView(s.description), "the filed return");
    for (const char* text : {"Edit metadata: Taxes/2024/return.pdf", "Description", "Tags (comma-separated)",
                             "Share…", "Cancel", "Save"})
        EXPECT_TRUE(f.screen.shows(text)) << text;

    // "Share…" hands the file over to the share modal and closes the editor.
    f.screen.click("Label", "Share…");
    EXPECT_FALSE(f.app.modal);
    ASSERT_TRUE(f.app.share_file_request);
    EXPECT_EQ(f.app.share_file_request->folder, "Taxes/2024");
    EXPECT_EQ(f.app.share_file_request->name, "return.pdf");
}

TEST(MetadataEditor, OpeningFillsTheFieldsFromTheIndexOrLeavesThemEmpty) {
    struct Case {
        const char* name;
        std::function<void(EditorFixture&)> target;
        std::string title, tags;
        bool description_shown, share_shown;
    };
    const std::string long_tag(600, 'x');
    const Case cases[] = {
        {"a file the index does not know",
         [](EditorFixture& f) { f.app.meta_editor_target = "loose.txt"; },
         "Edit metadata: loose.txt", "", true, true},
        {"a tag list past 511 bytes is cut",
         [&](EditorFixture& f) {
             f.knowDoc("big.txt", "", {long_tag});
             f.app.meta_editor_target = "big.txt";
         },
         "Edit metadata: big.txt", std::string(511, 'x'), true, true},
        {"a folder with tags",
         [](EditorFixture& f) {
             f.app.browser.folder_meta.insertNew("Work/Clients", FolderMeta{{"acme", "2025"}, false});
             f.app.folder_tags_target = "Work/Clients";
         },
         "Edit folder tags: Work/Clients", "acme, 2025", false, false},
        {"several files",
         [](EditorFixture& f) {
             f.knowDoc("a.txt", "kept", {"old"});
             f.app.tag_selection_target = std::vector<std::string>{"a.txt", "b.txt", "c/d.txt"};
         },
         "Tag 3 files", "", false, false},
        {"one selected file",
         [](EditorFixture& f) { f.app.tag_selection_target = std::vector<std::string>{"a.txt"}; },
         "Tag 1 file", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        c.target(f);
        f.screen.frames(3);
        EXPECT_TRUE(f.screen.shows(c.title));
        EXPECT_EQ(fieldView(f.editor().tags), c.tags);
        EXPECT_EQ(f.screen.shows("Description"), c.description_shown);
        EXPECT_EQ(f.screen.shows("Share…"), c.share_shown);
        EXPECT_TRUE(fieldView(f.editor().description).empty() || c.description_shown);
    }
}

TEST(MetadataEditor, ShareIsNotOfferedWithoutASession) {
    EditorFixture f;
    f.app.meta_editor_target = "a.txt";
    f.screen.frames(2);
    f.app.vault.session.reset();
    f.screen.frames(2);
    EXPECT_TRUE(f.screen.shows("Save"));
    EXPECT_FALSE(f.screen.shows("Share…"));
}

TEST(MetadataEditor, AFailedSaveShowsItsErrorInRedAndKeepsTheFields) {
    EditorFixture f;
    f.app.meta_editor_target = "missing.txt";  // not in the index: the worker fails
    f.screen.frames(2);
    f.screen.typeInto(1, "bank, tax");
    f.screen.click("Label", "Save");
    AppFixture::waitEnded(f.app.vault.meta.job);
    f.screen.frames(3);

    ASSERT_TRUE(f.app.modal && f.app.modal->meta_editor);
    ASSERT_TRUE(f.editor().message);
    EXPECT_FALSE(f.editor().message->empty());
    f.backend.draws.clear();
    f.screen.frame();
    EXPECT_EQ(textsDrawnIn(f.backend, palette_current.colors[23]), std::vector<std::string>{*f.editor().message});
    EXPECT_EQ(fieldView(f.editor().tags), "bank, tax");
    EXPECT_TRUE(f.app.meta_job_collected);
    EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle);
    // The red line took no room from the buttons.
    f.screen.click("Label", "Cancel");
    EXPECT_FALSE(f.app.modal);
}

TEST(MetadataEditor, ASavedFolderClosesTheEditorAndLoadsTheIndexAgain) {
    EditorFixture f;
    f.app.folder_tags_target = "Work";
    f.screen.frames(2);
    f.screen.typeInto(0, "acme");
    const std::size_t before = f.server.taken().size();
    f.screen.click("Label", "Save");
    AppFixture::waitEnded(f.app.vault.meta.job);
    f.screen.frames(2);

    EXPECT_FALSE(f.app.modal);
    EXPECT_GT(f.server.taken().size(), before);  // the index went up
    AppFixture::settle(f.app.vault.indexJob);
    EXPECT_NE(jobStatus(f.app.vault.indexJob), JobStatus::idle);  // loaded again
}

TEST(MetadataEditor, ASaveWaitsWhileAnotherJobUsesTheClientAndIsDroppedWhileATagJobRuns) {
    EditorFixture f;
    f.app.folder_tags_target = "Work";
    f.screen.frames(2);
    {
        RunningFor sync(f.app.vault.sync.job);  // no thread: a join would never return
        f.screen.click("Label", "Save");
        f.screen.frames(2);
        EXPECT_TRUE(f.editor().save_requested);
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle);
        EXPECT_TRUE(f.screen.shows("Save"));
    }
    {
        // The sync ended: the waiting save starts, and waits for the server
        // while the editor is looked at.
        HeldAnswers held(f.server);
        f.screen.frame();
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::running);
        ASSERT_TRUE(f.app.modal && f.app.modal->meta_editor);
        EXPECT_FALSE(f.editor().save_requested);
    }
    AppFixture::waitEnded(f.app.vault.meta.job);
    f.screen.frames(2);
    EXPECT_FALSE(f.app.modal);

    // Against a running metadata or tag job the save is dropped, not kept.
    for (auto job : {&VaultState::meta, &VaultState::tagOp}) {
        EditorFixture g;
        g.app.folder_tags_target = "Work";
        g.screen.frames(2);
        RunningFor running((g.app.vault.*job).job);
        g.editor().save_requested = true;
        g.screen.frame();
        EXPECT_FALSE(g.editor().save_requested);
        EXPECT_TRUE(g.app.modal);
    }
}

// A save that waits belongs to the editor it was pressed in: another editor
// opened meanwhile is neither saved nor closed when the client is free.
TEST(MetadataEditor, AWaitingSaveGoesWithItsEditor) {
    EditorFixture f;
    f.app.folder_tags_target = "Work";
    f.screen.frames(2);
    {
        RunningFor sync(f.app.vault.sync.job);
        f.screen.click("Label", "Save");
        f.screen.frames(2);
        f.app.meta_editor_target = "a.txt";
        f.screen.frames(2);
        EXPECT_EQ(f.editor().target, "a.txt");
    }
    f.screen.frames(3);
    EXPECT_EQ(jobStatus(f.app.vault.meta.job), JobStatus::idle) << "nothing was saved";
    ASSERT_TRUE(f.app.modal);
    EXPECT_EQ(f.editor().target, "a.txt") << "the new editor stays open";
    EXPECT_FALSE(f.editor().save_requested);
    EXPECT_TRUE(f.screen.shows("Save"));
}

TEST(MetadataEditor, TheEditorShowsOnlySavingWhileTheJobRunsAndCancelCloses) {
    EditorFixture f;
    f.app.meta_editor_target = "a.txt";
    f.screen.frames(6);  // the window has taken its size
    {
        RunningFor meta(f.app.vault.meta.job);
        f.screen.frames(2);
        EXPECT_TRUE(f.screen.shows("Saving…"));
        for (const char* text : {"Description", "Save", "Cancel", "Share…"}) EXPECT_FALSE(f.screen.shows(text)) << text;
    }
    f.screen.click("Label", "Cancel");
    EXPECT_FALSE(f.app.modal);
}

TEST(MetadataEditor, TheEditorCollectsItsOwnSaveWhicheverModalIsOpenAndNoSharingJob) {
    struct Case {
        const char* name;
        std::optional<ModalKind> open;
        MetaJobKind kind;
        bool collected;
    };
    const Case cases[] = {
        {"save under the share modal", ModalKind::share, MetaJobKind::meta_save, true},
        {"save under the shared-with-me modal", ModalKind::shared_with_me, MetaJobKind::meta_save, true},
        {"share with no modal", std::nullopt, MetaJobKind::share_send, false},
        {"fetch under the editor", ModalKind::meta_editor, MetaJobKind::shared_fetch, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EditorFixture f;
        if (c.open) f.app.modal = Modal{*c.open};
        f.app.meta_job_kind = c.kind;
        f.app.meta_job_collected = false;
        f.app.vault.meta.job.status.store(static_cast<std::uint8_t>(JobStatus::done), std::memory_order_release);
        collectMetaEditorJob(f.app);
        EXPECT_EQ(f.app.meta_job_collected, c.collected);
        EXPECT_EQ(jobStatus(f.app.vault.meta.job), c.collected ? JobStatus::idle : JobStatus::done);
        EXPECT_EQ(indexAdopted(f.app), !c.collected);  // a saved index is loaded again
        EXPECT_TRUE(f.app.modal.has_value() == c.open.has_value());
        AppFixture::settle(f.app.vault.indexJob);
    }
}

}  // namespace
}  // namespace ridaz::test
