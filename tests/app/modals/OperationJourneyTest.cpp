// The item operations in the real program against the development server,
// opened from the row menus of the browser and the sidebar's tag menu and
// confirmed in their windows: the metadata editor for one file, several
// files and a folder; a tag renamed and one deleted; a folder and a file
// renamed and deleted (a rename onto a taken name refused first); the move
// picker moving a file and a folder. After the auto-sync passes the index
// that the server holds shows every change.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "app/modals/MetadataEditor.hpp"
#include "app/modals/MovePicker.hpp"
#include "app/modals/OperationModal.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"

namespace ridaz::test {
namespace {

using Tags = std::vector<std::string>;

struct OperationJourney : ProgramWithServer {
    void SetUp() override {
        ProgramWithServer::SetUp();
        for (const char* rel : {"draft.txt", "junk.txt", "memo.txt", "Reports/q1.txt", "Reports/q2.txt",
                                "Old/stale.txt", "Projects/plan.txt", "Archive/index.txt"}) {
            const std::filesystem::path path = std::filesystem::path(run.vault) / rel;
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary) << "the text of " << rel << "\n";
            // Written long ago: the first auto-sync pass takes them all.
            std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        }
    }
};

bool modalOpen(const AppState& app, ModalKind kind) { return app.modal && app.modal->kind == kind; }

// Nothing of the editors left to finish: no modal, no metadata or tag job,
// and the index they reloaded adopted.
bool settled(const AppState& app) {
    return !app.modal && !jobRunning(app.vault.meta.job) && !jobRunning(app.vault.tagOp.job) &&
           !jobRunning(app.vault.indexJob) && indexAdopted(app);
}

// Opens the context menu of the row showing `row` and chooses `item`; false,
// with a failed check, when `opened` did not follow.
bool rowMenu(Journey& j, std::string_view row, std::string_view item, const std::function<bool()>& opened) {
    if (!j.rightClick("Label", row)) return false;
    // The menu lays its items out over its first frames, as it learns its size.
    j.frames(4);
    if (!j.click("Label", item)) return false;
    if (!j.frameUntil(opened, "\"" + std::string(item) + "\" of the row \"" + std::string(row) + "\" opened its window",
                      5'000))
        return false;
    // A floating window takes its size from its content over its first frames.
    j.frames(3);
    return true;
}

// The last label of the frame showing `text`: a modal draws after the
// window behind it, which may show the same text.
const vodi::ProbeWidget* lastLabel(Journey& j, std::string_view text) {
    const std::vector<vodi::ProbeWidget>& frame = j.lastFrame();
    for (auto it = frame.rbegin(); it != frame.rend(); ++it)
        if (it->kind == "Label" && it->text == text) return &*it;
    j.check(false, "a label \"" + std::string(text) + "\"");
    return nullptr;
}

// The metadata editor's fields set and "Save" pressed; true once the save
// ended and the reloaded index holds what `saved` asks for.
bool saveMeta(Journey& j, std::string_view title, std::string_view description, std::string_view tags,
              const std::function<bool()>& saved) {
    AppState& app = j.app();
    j.check(j.find("Label", title) != nullptr, "the editor titled \"" + std::string(title) + "\"");
    if (!modalOpen(app, ModalKind::meta_editor)) return false;
    if (!description.empty()) fieldSet(app.modal->meta_editor->description, description);
    fieldSet(app.modal->meta_editor->tags, tags);
    j.frames(1);
    if (!j.click("Button", "Save")) return false;
    return j.frameUntil([&] { return settled(app) && saved(); }, std::string(title) + ": saved and reloaded");
}

// The operation modal's name typed and its confirm button pressed.
void confirmOp(Journey& j, std::string_view name, std::string_view button) {
    AppState& app = j.app();
    if (!modalOpen(app, ModalKind::operation)) return;
    if (!name.empty()) fieldSet(app.modal->op.name, name);
    j.frames(1);
    j.click("Button", button);
    j.frames(3);
}

// Through their row menus: `from` renamed to `to`, then `gone` deleted
// after the modal asked `question`.
void renameAndDelete(Journey& j, const std::string& vault, std::string_view from, std::string_view to,
                     std::string_view gone, std::string_view question) {
    AppState& app = j.app();
    const auto operation = [&] { return modalOpen(app, ModalKind::operation); };
    const std::filesystem::path root(vault);
    if (!rowMenu(j, from, "Rename…", operation)) return;
    confirmOp(j, to, "Rename");
    j.check(!app.modal && std::filesystem::exists(root / to) && !std::filesystem::exists(root / from),
            std::string(from) + " renamed to " + std::string(to));
    if (!rowMenu(j, gone, "Delete…", operation)) return;
    j.check(j.find("Label", question) != nullptr, "the question " + std::string(question));
    confirmOp(j, "", "Delete");
    j.check(!app.modal && !std::filesystem::exists(root / gone), std::string(gone) + " deleted");
}

bool hasTags(const AppState& app, std::string_view rel, const Tags& tags) {
    const DocEntry* doc = adoptedDoc(app, rel);
    return doc && doc->tags == tags;
}

// The move picker opened on a row: into `folder` and "Move Here".
void moveInto(Journey& j, std::string_view row, std::string_view folder) {
    AppState& app = j.app();
    if (!rowMenu(j, row, "Move to…", [&] { return modalOpen(app, ModalKind::move_picker); })) return;
    j.check(j.find("Label", "Move " + std::string(row) + " to:") != nullptr, "the picker's title");
    const vodi::ProbeWidget* entry = lastLabel(j, folder);
    if (!entry) return;
    j.clickOn(*entry);
    j.frames(3);
    j.check(modalOpen(app, ModalKind::move_picker) && app.modal->move_picker->current.ends_with("/" + std::string(folder)),
            "the picker went into " + std::string(folder));
    j.click("Label", "Move Here");
    j.frames(3);
    j.check(!app.modal, "the picker closed by the move: " +
                            (modalOpen(app, ModalKind::move_picker) ? app.modal->move_picker->message.value_or("") : ""));
}

TEST_F(OperationJourney, EveryOperationReachesTheServersIndex) {
    // Where each document should end, with its tags and description.
    struct Expected {
        Tags tags;
        std::string description;
    };
    const std::map<std::string, Expected> expected = {
        {"final.txt", {{"first"}, "first draft"}},
        {"Annual/q1.txt", {{"first", "quarterly"}, ""}},
        {"Annual/q2.txt", {{"first", "quarterly"}, ""}},
        {"Archive/index.txt", {}},
        {"Archive/memo.txt", {}},
        {"Archive/Projects/plan.txt", {}},
    };
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        if (!browseWithServerIndex(j, server, device)) return;
        AppState& app = j.app();
        if (!autoSyncPassShows(j, "Synced: 8 pushed, 0 pulled")) return;
        if (!j.frameUntil([&] { return settled(app) && adoptedDoc(app, "Reports/q2.txt"); }, "the pushed index"))
            return;
        app.settings.auto_sync = false;
        j.frames(2);

        // The metadata editor: one file, several files, a folder.
        if (!rowMenu(j, "draft.txt", "Edit metadata…", [&] { return modalOpen(app, ModalKind::meta_editor); })) return;
        if (!saveMeta(j, "Edit metadata: draft.txt", "first draft", "alpha, beta",
                      [&] { return hasTags(app, "draft.txt", {"alpha", "beta"}); }))
            return;
        // What the All files view's selection bar asks for.
        app.tag_selection_target = std::vector<std::string>{"Reports/q1.txt", "Reports/q2.txt"};
        j.frames(2);
        if (!saveMeta(j, "Tag 2 files", "", "quarterly, alpha", [&] {
                return hasTags(app, "Reports/q1.txt", {"alpha", "quarterly"}) &&
                       hasTags(app, "Reports/q2.txt", {"alpha", "quarterly"});
            }))
            return;
        if (!rowMenu(j, "Reports", "Edit tags…", [&] { return modalOpen(app, ModalKind::meta_editor); })) return;
        if (!saveMeta(j, "Edit folder tags: Reports", "", "yearly, alpha", [&] {
                const auto* folder = app.adopted_index->folders.find("Reports");
                return folder && folder->tags == Tags{"alpha", "yearly"};
            }))
            return;

        // The sidebar's tag menu: "alpha" renamed, "beta" deleted.
        if (!rowMenu(j, "alpha", "Rename tag…", [&] { return modalOpen(app, ModalKind::operation); })) return;
        confirmOp(j, "first", "Rename tag");
        if (!j.frameUntil([&] { return settled(app) && hasTags(app, "draft.txt", {"beta", "first"}); },
                          "the tag renamed"))
            return;
        if (!rowMenu(j, "beta", "Delete tag", [&] { return modalOpen(app, ModalKind::operation); })) return;
        j.check(j.find("Label", "Remove the tag \"beta\" from every document that has it?") != nullptr,
                "the delete tag question");
        confirmOp(j, "", "Delete tag");
        if (!j.frameUntil([&] { return settled(app) && hasTags(app, "draft.txt", {"first"}); }, "the tag deleted"))
            return;

        // Files: a rename onto a taken name is refused; then renamed, deleted.
        if (!rowMenu(j, "junk.txt", "Rename…", [&] { return modalOpen(app, ModalKind::operation); })) return;
        confirmOp(j, "memo.txt", "Rename");
        j.check(j.find("Label", "A file with that name already exists here.") != nullptr, "the taken name refused");
        j.click("Label", "Cancel");
        j.frames(2);
        renameAndDelete(j, run.vault, "draft.txt", "final.txt", "junk.txt", "Delete \"junk.txt\"?");
        // Folders: renamed (its tags follow it), deleted with its file.
        renameAndDelete(j, run.vault, "Reports", "Annual", "Old", "Delete \"Old\" and its 1 file(s)?");

        // The move picker: a file and a folder into Archive.
        moveInto(j, "memo.txt", "Archive");
        j.check(std::filesystem::exists(run.vault + "/Archive/memo.txt"), "memo.txt moved");
        moveInto(j, "Projects", "Archive");
        j.check(std::filesystem::exists(run.vault + "/Archive/Projects/plan.txt"), "Projects moved");

        autoSyncUntil(
            j,
            [&] {
                if (!settled(app) || !app.fav_queue.empty() || jobRunning(app.vault.favorite.job)) return false;
                std::size_t found = 0;
                for (const auto& [rel, want] : expected) found += adoptedDoc(app, rel) != nullptr;
                return found == expected.size() && app.adopted_index->docs.size() == expected.size();
            },
            "every change in the index", 180'000);
        j.idleSpell();
    });
    expectClean(outcome);

    Result<VaultIndex> index = serverIndex(server, device);
    ASSERT_TRUE(index) << errorName(index.error());
    std::map<std::string, const DocEntry*> docs;
    for (const auto& doc : index->docs) docs[docRelPath(doc.value)] = &doc.value;
    for (const auto& [rel, want] : expected) {
        auto found = docs.find(rel);
        ASSERT_NE(found, docs.end()) << rel << " missing from the server's index";
        EXPECT_EQ(found->second->tags, want.tags) << rel;
        EXPECT_EQ(found->second->description, want.description) << rel;
    }
    EXPECT_EQ(docs.size(), expected.size()) << "nothing else: the deleted and moved-away files gone";
    const FolderEntry* annual = index->folders.find("Annual");
    ASSERT_NE(annual, nullptr) << "the folder's tags followed its rename";
    EXPECT_EQ(annual->tags, (Tags{"first", "yearly"}));
    EXPECT_EQ(index->folders.find("Reports"), nullptr);
}

}  // namespace
}  // namespace ridaz::test
