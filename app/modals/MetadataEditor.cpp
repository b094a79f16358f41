/*
 * Edits the description and tags of one file, the tags of a folder, or the tags of several files,
 * all in the same modal. A target left in AppState becomes a MetaEditorState inside the open
 * modal; drawing edits its text fields and otherwise only sets request flags. The action tail then
 * acts on those flags: cancel first, then save, then share. A save runs as the metadata job, and
 * when that ends the collection finishes it and puts the text it returns, if any, into an editor
 * that is still open.
 */
#include "app/modals/MetadataEditor.hpp"

#include <source_location>
#include <utility>

#include "app/modals/TagFields.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kErrorText = 23;

// Null unless the open modal is the metadata editor with its payload. The pointer leads into
// `app.modal`, so fetch it again after anything that may close or replace the modal.
MetaEditorState* openEditor(AppState& app) {
    if (!app.modal || app.modal->kind != ModalKind::meta_editor || !app.modal->meta_editor) return nullptr;
    return &*app.modal->meta_editor;
}

void openWith(AppState& app, MetaEditorState state) {
    closeMetaEditor(app);
    Modal modal{ModalKind::meta_editor};
    modal.meta_editor = std::move(state);
    openModal(app, std::move(modal));
}

MetaEditorState fileEditor(const AppState& app, std::string path) {
    MetaEditorState s;
    // Split at the last slash: "a/b/c.pdf" gives folder "a/b" and name "c.pdf". A file at the top
    // of the vault has no slash, so its folder stays empty.
    const std::size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        s.folder = path.substr(0, slash);
        s.name = path.substr(slash + 1);
    } else {
        s.name = path;
    }
    if (const DocMeta* doc = app.browser.doc_meta.find(path)) {
        fieldSet(s.description, doc->description);
        joinComma(s.tags, doc->tags);
    }
    // The move comes last because the split and the index lookup above still read `path`.
    s.target = std::move(path);
    return s;
}

// `folder` and `name` stay empty here; saveRequest sends the whole path from `target` as
// folderPath.
MetaEditorState folderEditor(const AppState& app, std::string path) {
    MetaEditorState s;
    s.is_folder = true;
    if (const FolderMeta* folder = app.browser.folder_meta.find(path)) joinComma(s.tags, folder->tags);
    s.target = std::move(path);
    return s;
}

MetaEditorState selectionEditor(std::vector<std::string> paths) {
    MetaEditorState s;
    // The count is read before the next line moves `paths` away. Three paths give "3 files", one
    // gives "1 file"; for a selection `target` is only text for the title.
    s.target = std::to_string(paths.size()) + (paths.size() == 1 ? " file" : " files");
    s.paths = std::move(paths);
    return s;
}

std::string editorTitle(const MetaEditorState& s) {
    // Paths are filled for a selection alone, so they are tested before the folder flag: "Tag 3
    // files".
    if (!s.paths.empty()) return "Tag " + s.target;
    if (s.is_folder) return "Edit folder tags: " + s.target;
    return "Edit metadata: " + s.target;
}

// The three kinds of target share one request and leave what does not apply empty: a folder has
// folderPath but no folder or filename, a selection only its paths.
EditMetaRequest saveRequest(const MetaEditorState& s) {
    EditMetaRequest r;
    r.fromMetaEditor = true;
    r.description = fieldText(std::string_view(s.description.data(), s.description.size()));
    r.tags = fieldText(std::string_view(s.tags.data(), s.tags.size()));
    r.isFolder = s.is_folder;
    if (s.is_folder) r.folderPath = s.target;
    r.folder = s.folder;
    r.filename = s.name;
    r.selected = s.paths;
    return r;
}

// Whether the save must wait: a thread that is still running would hold the
// GUI thread at the joins, and the session's client serves one job at a time.
bool saveMustWait(const AppState& app) { return sessionClientBusy(app); }

void takeSave(AppState& app) {
    MetaEditorState* editor = openEditor(app);
    if (!editor || !editor->save_requested) return;
    const VaultState& v = app.vault;
    // Here the save is dropped: the flag is cleared, and the user has to press Save again.
    if (!sessionOpen(app) || jobRunning(v.meta.job) || jobRunning(v.tagOp.job)) {
        editor->save_requested = false;
        return;
    }
    // The flag stays set, so the same save is tried again on the next pass, with the field texts
    // as they are by then.
    if (saveMustWait(app)) return;
    editor->save_requested = false;
    // Nothing of the slot table runs (checked above): the joins only take ended threads.
    beginMetaJob(app, MetaJobKind::meta_save);
    // A failed spawn leaves the slot failed with its name, which the
    // collection shows in the editor.
    (void)spawnEditMetaWorker(app.vault, saveRequest(*editor));
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------

void openMetaEditorTargets(AppState& app) {
    // Each target is moved out and reset before the editor opens, so one request opens it once and
    // not in every frame.
    if (app.meta_editor_target) {
        std::string path = std::move(*app.meta_editor_target);
        app.meta_editor_target.reset();
        openWith(app, fileEditor(app, std::move(path)));
    }
    if (app.folder_tags_target) {
        std::string path = std::move(*app.folder_tags_target);
        app.folder_tags_target.reset();
        openWith(app, folderEditor(app, std::move(path)));
    }
    if (app.tag_selection_target) {
        std::vector<std::string> paths = std::move(*app.tag_selection_target);
        app.tag_selection_target.reset();
        openWith(app, selectionEditor(std::move(paths)));
    }
}

void closeMetaEditor(AppState& app) { closeModalOf(app, ModalKind::meta_editor); }

// ---- The window -----------------------------------------------------------------------------

void renderMetaEditor(AppState& app) {
    MetaEditorState* editor = openEditor(app);
    if (!editor) return;
    MetaEditorState& s = *editor;

    ModalFrame frame = openModalFrame(app, std::source_location::current(), vodi::Size{440, 0});
    modalTitle(std::source_location::current(), editorTitle(s));
    endModalHeader(frame);

    vodi::Options bo;
    bo.padding = vodi::Rect{16, 0, 16, 16};
    bo.expand = vodi::Expand::both;
    vodi::BoxWidget& body = layoutBox(std::source_location::current(), vodi::Direction::vertical, bo);
    // While the slot's job runs neither fields nor buttons are drawn, so no second save can be
    // requested, and Escape is not read either.
    if (jobRunning(app.vault.meta.job)) {
        textLine(std::source_location::current(), "Saving…", FontRole::body, 10);
    } else {
        vodi::Options entry;
        entry.expand = vodi::Expand::horizontal;
        // One file is what remains when the target is neither a folder nor a selection. It decides
        // both the Description field and the Share button, since a share needs the folder and name
        // of a single file.
        const bool single_file = !s.is_folder && s.paths.empty();
        if (single_file) {
            vodi::Options lo;
            lo.padding = vodi::Rect{0, 4, 0, 2};
            textLine(std::source_location::current(), "Description", FontRole::body, 10, std::nullopt, lo);
            (void)fieldEntry(std::source_location::current(), s.description, false, entry);
        }
        vodi::Options to;
        to.padding = vodi::Rect{0, 8, 0, 2};
        textLine(std::source_location::current(), "Tags (comma-separated)", FontRole::body, 10, std::nullopt, to);
        (void)fieldEntry(std::source_location::current(), s.tags, false, entry);
        // A blank keeps the line's height without a message: the window
        // keeps the size it took at first, and a line that came later
        // would squeeze the buttons.
        textLine(std::source_location::current(), s.message ? std::string_view(*s.message) : std::string_view(" "),
                 FontRole::body, 10, kErrorText);

        vodi::Options ro;
        ro.padding = vodi::Rect{0, 12, 0, 0};
        ro.expand = vodi::Expand::horizontal;
        vodi::BoxWidget& buttons = layoutBox(std::source_location::current(), vodi::Direction::horizontal, ro);
        // The conditions stand before the button call because that call also draws it: without a
        // session or a single file there is no button at all.
        if (single_file && sessionOpen(app) &&
            styledButton(std::source_location::current(), "Share…", ButtonStyle::secondary))
            app.meta_share_requested = true;
        // The spacer takes the free width of the row, which puts Cancel and Save at its far end.
        vodi::Options fill;
        fill.expand = vodi::Expand::horizontal;
        (void)vodi::spacer(std::source_location::current(), fill);
        vodi::Options co;
        co.margin = vodi::Rect{0, 0, 8, 0};
        co.gravity_y = 0.5f;
        // The button comes before the Escape test, so it is still drawn in the frame where Escape
        // is pressed.
        if (styledButton(std::source_location::current(), "Cancel", ButtonStyle::plain, co) || frame.escape)
            app.meta_cancel_requested = true;
        // This flag lives in the editor, not in AppState, so it vanishes with the editor and
        // cannot start a save in one opened later.
        if (styledButton(std::source_location::current(), "Save", ButtonStyle::primary)) s.save_requested = true;
        vodi::boxDeinit(buttons);
    }
    vodi::boxDeinit(body);
    closeModalFrame(frame);
}

// ---- Requests and the save job --------------------------------------------------------------

void takeMetaEditorRequests(AppState& app) {
    // Cancel is taken before the save: if both are set in one frame, takeSave finds no editor and
    // nothing is saved.
    if (app.meta_cancel_requested) {
        app.meta_cancel_requested = false;
        closeMetaEditor(app);  // a save still waiting goes with it
    }
    // Called on each pass, not just after a click, which is what gives a waiting save its next
    // chance.
    takeSave(app);
    if (app.meta_share_requested) {
        app.meta_share_requested = false;
        if (MetaEditorState* editor = openEditor(app)) {
            // Folder and name are taken out first, because closing the modal destroys the editor
            // that holds them.
            ShareFileRequest request{editor->folder, editor->name};
            closeMetaEditor(app);
            app.share_file_request = std::move(request);
        }
    }
}

void collectMetaEditorJob(AppState& app) {
    const JobStatus status = jobStatus(app.vault.meta.job);
    if (status != JobStatus::done && status != JobStatus::failed) return;
    // The sharing jobs run in the same slot and are collected by their modals' step.
    if (app.meta_job_kind != MetaJobKind::meta_save) return;
    // The job is finished even with no editor open. The editor is looked up only afterwards, since
    // a successful save closes it and an earlier pointer would be stale.
    std::optional<std::string> shown = finishMetaJob(app);
    if (MetaEditorState* editor = openEditor(app); editor && shown) editor->message = std::move(shown);
}

}  // namespace ridaz
