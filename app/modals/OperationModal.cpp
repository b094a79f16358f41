/*
 * Runs the modal that renames or deletes a tag, folder or file, from the opening request to the
 * outcome. The state lives in `app.modal`; drawing only sets request flags, and
 * `takeOpModalRequests` acts on them afterwards, so a modal is not closed while it is being drawn.
 * Folder and file operations finish within the confirm itself, through file-system calls. Tag
 * operations go to a worker job: the modal turns busy, and later passes of the action tail retry a
 * waiting start or join the ended job. A failure leaves the modal open with a message or the form
 * back, while success closes it.
 */
#include "app/modals/OperationModal.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <source_location>
#include <span>
#include <system_error>

#include "account/InputChecks.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/storage/FileSystem.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kErrorText = 23;

bool isTagKind(OpKind kind) { return kind == OpKind::rename_tag || kind == OpKind::delete_tag; }

bool isRenameKind(OpKind kind) {
    return kind == OpKind::rename_tag || kind == OpKind::rename_folder || kind == OpKind::rename_file;
}

// The item's name: the text after the last "/", a trailing "/" ignored.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    // After the trimming, "docs/a/" is "docs/a" with its last slash at 4, which gives "a". A lone
    // "/" keeps its one character and gives an empty name.
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The pointer leads into `app.modal`, so it holds only until that modal is closed or replaced.
// Callers fetch it anew for each step and treat null as "no operation modal is open".
OpModalState* openOp(AppState& app) {
    if (!app.modal || app.modal->kind != ModalKind::operation) return nullptr;
    return &app.modal->op;
}

void showModal(AppState& app, OpModalState op) {
    Modal modal;
    modal.kind = ModalKind::operation;
    modal.op = std::move(op);
    openModal(app, std::move(modal));
}

// The regular files anywhere below `folder`, links not followed. A folder
// that cannot be opened counts 0; a walk that fails halfway keeps what it
// counted so far.
std::uint64_t countRegularFiles(const std::string& folder) {
    // The overloads taking an error code are used throughout, the increment included, because the
    // plain forms throw.
    std::error_code ec;
    std::filesystem::recursive_directory_iterator it(folder, ec);
    if (ec) return 0;
    std::uint64_t count = 0;
    for (const std::filesystem::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::error_code kind_ec;
        // `symlink_status` judges the entry itself, so a link to a file is not counted. The
        // separate error code lets an entry whose status cannot be read be skipped without ending
        // the walk.
        if (it->symlink_status(kind_ec).type() == std::filesystem::file_type::regular && !kind_ec) ++count;
    }
    return count;
}

// What stands at a path, as far as the rename checks care: a folder (or a
// link to one), something else (a file, also one that cannot be opened, or
// a link to nowhere), or nothing.
enum class Occupant : std::uint8_t { none, folder, other };

// `lstat` comes first so that a link leading nowhere still counts as an occupant; `stat` alone
// would fail on it and make the name look free. Only for a link is the target looked up, to tell a
// linked folder from the rest.
Occupant occupantAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return Occupant::none;
    if (S_ISDIR(st.st_mode)) return Occupant::folder;
    struct stat target {};
    if (S_ISLNK(st.st_mode) && ::stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return Occupant::folder;
    return Occupant::other;
}

std::string_view trimmedName(const OpModalState& op) { return trimBlanks(fieldView(op.name)); }

// ---- Confirm ---------------------------------------------------------------------------

// Starts the tag job of the busy modal, or leaves it waiting while another
// job uses the session's client: joining that job here would freeze the
// window until it ends.
void startTagJob(AppState& app, OpModalState& op) {
    // The request is built from the modal on each try, so a retry needs no stored copy. The name
    // cannot change between tries, since a busy modal draws no entry.
    TagOpRequest request;
    request.fromTagModal = true;
    request.tag = op.subject;
    request.mode = op.kind == OpKind::rename_tag ? TagOpMode::rename : TagOpMode::remove;
    if (op.kind == OpKind::rename_tag) request.renameText = std::string(fieldView(op.name));
    // A refused start keeps `busy` set and raises `start_waiting`, which makes `collectTagJob`
    // call this again on a later pass. A failed spawn clears both, so nothing is retried until the
    // user confirms again.
    switch (startTagOpJob(app, std::move(request))) {
        case TagJobStart::started: op.start_waiting = false; return;
        case TagJobStart::refused: op.start_waiting = true; return;
        case TagJobStart::spawn_failed:
            // The form comes back without a message; the next confirm tries again.
            op.start_waiting = false;
            op.busy = false;
            return;
    }
    fatal("startTagJob: start outcome outside the set");
}

void confirmTagOp(AppState& app, OpModalState& op) {
    if (!sessionOpen(app) || op.busy) return;
    if (op.kind == OpKind::rename_tag) {
        const std::string_view name = trimmedName(op);
        if (name.empty()) {
            op.message = "Enter a tag name.";
            return;
        }
        if (name == op.subject) {
            closeOpModal(app);
            return;
        }
    }
    op.message.reset();
    // Set before the start, because `startTagJob` clears it again when the spawn fails. Set
    // afterwards, it would leave the modal busy with no job to end it.
    op.busy = true;
    startTagJob(app, op);
}

// Checks the typed name, renames on disk, and only then carries the new path over to the entries
// and the browser, so a refused rename leaves those untouched.
void confirmRename(AppState& app, OpModalState& op) {
    const bool folder = op.kind == OpKind::rename_folder;
    const std::string_view name = trimmedName(op);
    if (name.empty()) {
        op.message = folder ? "Enter a folder name." : "Enter a file name.";
        return;
    }
    // A slash would move the item to another folder instead of renaming it, and "." and ".." stand
    // for folders that already exist.
    if (name.find('/') != std::string_view::npos || name == "." || name == "..") {
        op.message = folder ? "Invalid folder name." : "Invalid file name.";
        return;
    }
    std::string_view item = op.path;
    while (item.size() > 1 && item.back() == '/') item.remove_suffix(1);
    const std::size_t slash = item.rfind('/');
    // The new name goes beside the old one: "/v/docs/a.txt" has its last slash at 7, giving
    // "/v/docs". For "/a" the slash is at 0, and one character is kept so the parent is "/" and
    // not empty. A path without a slash falls back to the vault folder.
    const std::string parent =
        slash == std::string_view::npos ? app.vault.vaultPath : std::string(item.substr(0, slash == 0 ? 1 : slash));
    const std::string target = pathJoin(parent, name);
    // An unchanged name closes quietly. This has to precede the occupant check, which would find
    // the item itself and report its name as taken.
    if (target == op.path) {
        closeOpModal(app);
        return;
    }
    // This look only serves to give a precise message; the rename below makes the binding
    // decision.
    const Occupant occupant = occupantAt(target);
    if (folder && occupant == Occupant::folder) {
        op.message = "A folder with that name already exists.";
        return;
    }
    // A file's name taken by anything, a folder included, is taken.
    if (!folder && occupant != Occupant::none) {
        op.message = "A file with that name already exists here.";
        return;
    }
    // Anything else at the target (a file where a folder goes, an entry
    // that appeared since the check) makes the rename itself fail: it never
    // replaces what is there.
    if (!renameNoReplace(op.path, target)) {
        op.message = folder ? "Could not rename the folder." : "Could not rename the file.";
        return;
    }
    const std::string_view renamed = relativeToVault(app.vault.vaultPath, target);
    // Both paths are relative to the vault here, the old one being `op.subject`. These calls come
    // before the close, because `op` lives inside the modal and must not be read after it.
    if (folder) rekeyFolderEntries(app, op.subject, renamed);
    noteLocalRename(app.browser, op.subject, renamed);
    closeOpModal(app);
    refreshListing(app);
}

void confirmDeleteFolder(AppState& app, OpModalState& op) {
    std::error_code ec;
    // A folder that is already gone is no error to `remove_all`, so the entries below are still
    // cleaned up. A link inside the folder is removed itself, not what it leads to.
    std::filesystem::remove_all(op.path, ec);
    if (ec) {
        op.message = "Could not delete the folder.";
        return;
    }
    if (sessionOpen(app)) {
        if (indexAdopted(app)) {
            VaultIndex& index = *app.adopted_index;
            // The loop walks the keys returned by `folderKeysUnder`, not `index.folders` itself,
            // so erasing does not disturb it.
            for (const std::string& key : folderKeysUnder(index, op.subject)) index.folders.erase(key);
        }
        // Runs after the erasing so that the lists are not built from entries of the deleted
        // folder, and also when no index is adopted yet.
        rebuildFavoriteLists(app);
        FavEdit edit;
        edit.present = true;
        edit.kind = FavKind::forget_folder_meta;
        edit.path = op.subject;
        app.fav_queue.push_back(std::move(edit));
    }
    closeOpModal(app);
    refreshListing(app);
}

void confirmDeleteFile(AppState& app, OpModalState& op) {
    require(!op.path.empty() && op.path.front() == '/', "delete file: the path is not absolute");
    // `unlink` removes the name itself, so deleting a link leaves its target in place.
    if (::unlink(op.path.c_str()) != 0) {
        op.message = "Could not delete the file.";
        return;
    }
    closeOpModal(app);
    refreshListing(app);
}

void confirmOp(AppState& app) {
    OpModalState* op = openOp(app);
    if (!op) return;
    switch (op->kind) {
        case OpKind::rename_tag:
        case OpKind::delete_tag: confirmTagOp(app, *op); return;
        case OpKind::rename_folder:
        case OpKind::rename_file: confirmRename(app, *op); return;
        case OpKind::delete_folder: confirmDeleteFolder(app, *op); return;
        case OpKind::delete_file: confirmDeleteFile(app, *op); return;
    }
    fatal("confirmOp: operation kind outside the set");
}

// The busy modal's job: a waiting start is tried again; an ended job is
// joined and taken. Whether anything changed.
bool collectTagJob(AppState& app) {
    OpModalState* op = openOp(app);
    if (!op || !op->busy) return false;
    if (op->start_waiting) {
        startTagJob(app, *op);
        // True when the job started and also when the spawn failed, since both change what is
        // shown. A start refused again returns false, so waiting does not ask for a new frame on
        // every pass.
        return !op->start_waiting;
    }
    WorkerJob& job = app.vault.tagOp.job;
    const JobStatus status = jobStatus(job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    // The job has reported its end, so the join does not wait for the work. It comes before the
    // error is read and the job is reset, while no thread can still be using them.
    joinWorkerThread(job.thread);
    std::string error = job.error;
    jobReset(job);
    op->busy = false;
    // Success closes the modal and starts the index worker, while failure brings the form back
    // with the job's own error text.
    if (status == JobStatus::done) {
        closeOpModal(app);
        startIndexWorker(app);
    } else {
        op->message = std::move(error);
    }
    return true;
}

// ---- Drawing ----------------------------------------------------------------------------

std::string_view opTitle(OpKind kind) {
    switch (kind) {
        case OpKind::rename_tag: return "Rename tag";
        case OpKind::delete_tag: return "Delete tag";
        case OpKind::rename_folder: return "Rename folder";
        case OpKind::delete_folder: return "Delete folder";
        case OpKind::rename_file: return "Rename file";
        case OpKind::delete_file: return "Delete file";
    }
    fatal("opTitle: operation kind outside the set");
}

std::string_view confirmText(OpKind kind) {
    switch (kind) {
        case OpKind::rename_tag: return "Rename tag";
        case OpKind::delete_tag: return "Delete tag";
        case OpKind::rename_folder:
        case OpKind::rename_file: return "Rename";
        case OpKind::delete_folder:
        case OpKind::delete_file: return "Delete";
    }
    fatal("confirmText: operation kind outside the set");
}

std::string_view nameLabel(OpKind kind) {
    switch (kind) {
        case OpKind::rename_tag: return "New tag name";
        case OpKind::rename_folder: return "New folder name";
        default: return "New file name";
    }
}

// Called for the delete kinds only, so the default is a file. With subject "docs/old" and a count
// of 12 it asks: Delete "old" and its 12 file(s)? The count dates from the opening and is not
// refreshed.
std::string deleteQuestion(const OpModalState& op) {
    switch (op.kind) {
        case OpKind::delete_tag: return "Remove the tag \"" + op.subject + "\" from every document that has it?";
        case OpKind::delete_folder:
            return "Delete \"" + std::string(lastComponent(op.subject)) + "\" and its " +
                   std::to_string(op.file_count) + " file(s)?";
        default: return "Delete \"" + std::string(lastComponent(op.subject)) + "\"?";
    }
}

void renderOpBody(AppState& app, OpModalState& op, bool escape) {
    if (isRenameKind(op.kind)) {
        vodi::Options lo;
        lo.padding = vodi::Rect{0, 2, 0, 4};
        textLine(std::source_location::current(), nameLabel(op.kind), FontRole::body, 10, std::nullopt, lo);
        vodi::Options eo;
        eo.expand = vodi::Expand::horizontal;
        (void)fieldEntry(std::source_location::current(), std::span<char>(op.name), false, eo);
    } else {
        wrappedLines(std::source_location::current(), deleteQuestion(op), FontRole::body, 10);
    }
    // A blank holds the message's line: the window keeps the size it took
    // when it opened, so a line that came later would squeeze the buttons.
    if (op.message)
        textLine(std::source_location::current(), *op.message, FontRole::body, 10, kErrorText);
    else
        textLine(std::source_location::current(), " ", FontRole::body, 10);

    vodi::BoxWidget& buttons = rightButtonRow(std::source_location::current());
    // The button stands left of the `||` so that it is drawn in the Escape frame too; the other
    // way round, short-circuiting would skip it.
    if (styledButton(std::source_location::current(), "Cancel", ButtonStyle::plain) || escape)
        app.op_cancel_requested = true;
    const ButtonStyle style = isRenameKind(op.kind) ? ButtonStyle::primary : ButtonStyle::danger;
    if (styledButton(std::source_location::current(), confirmText(op.kind), style)) app.op_confirm_requested = true;
    vodi::boxDeinit(buttons);
}

}  // namespace

// ---- Opening and closing -----------------------------------------------------------------

void openTagOpModal(AppState& app, OpKind kind, std::string_view tag) {
    require(isTagKind(kind), "openTagOpModal: not a tag operation");
    closeOpModal(app);
    OpModalState op;
    op.subject = std::string(tag);
    op.kind = kind;
    if (kind == OpKind::rename_tag) fieldSet(op.name, tag);
    showModal(app, std::move(op));
}

void openOpModal(AppState& app, OpKind kind, std::string_view path) {
    require(!isTagKind(kind), "openOpModal: a tag operation has no path");
    closeOpModal(app);
    OpModalState op;
    // The two forms serve different ends: `subject`, relative to the vault, is for shown names and
    // index keys, and `path` is for the file-system calls.
    op.subject = std::string(relativeToVault(app.vault.vaultPath, path));
    op.path = std::string(path);
    op.kind = kind;
    if (kind == OpKind::rename_folder || kind == OpKind::rename_file) fieldSet(op.name, lastComponent(path));
    if (kind == OpKind::delete_folder) {
        // A relative path would be resolved against the working directory, so the count, and later
        // the deletion, could hit a different folder.
        require(!path.empty() && path.front() == '/', "openOpModal: the folder path is not absolute");
        op.file_count = countRegularFiles(op.path);
    }
    showModal(app, std::move(op));
}

void closeOpModal(AppState& app) { closeModalOf(app, ModalKind::operation); }

// ---- Drawing ----------------------------------------------------------------------------

void renderOpModal(AppState& app) {
    OpModalState* op = openOp(app);
    if (!op) return;
    vodi::Options wo;
    wo.min_size_content = vodi::Size{380, 0};
    // Each kind sizes a window of its own to its own content.
    wo.id_extra = static_cast<std::size_t>(op->kind);
    vodi::FloatingWindowWidget& fw = vodi::newFloatingWindow(std::source_location::current(), modalWindowInit(app), wo);
    // Taken from the window even while busy, but then not passed on, so Escape does not close a
    // modal whose job is running.
    const bool escape = modalTakeEscape(fw);
    vodi::Options bo;
    bo.expand = vodi::Expand::both;
    vodi::BoxWidget& column = layoutBox(std::source_location::current(), vodi::Direction::vertical, bo);

    vodi::Options ho;
    ho.padding = sides(8);
    ho.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& header = layoutBox(std::source_location::current(), vodi::Direction::vertical, ho);
    textLine(std::source_location::current(), opTitle(op->kind), FontRole::heading, 12);
    vodi::boxDeinit(header);

    vodi::Options po;
    po.padding = vodi::Rect{8, 0, 8, 8};
    po.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& body = layoutBox(std::source_location::current(), vodi::Direction::vertical, po);
    // Busy: no entry and no buttons, so nothing the running job reads can change.
    if (op->busy)
        textLine(std::source_location::current(), "Working…", FontRole::body, 10);
    else
        renderOpBody(app, *op, escape);
    vodi::boxDeinit(body);

    vodi::boxDeinit(column);
    vodi::floatingWindowDeinit(fw);
}

// ---- The action tail ----------------------------------------------------------------------

void takeOpModalRequests(AppState& app) {
    bool changed = false;
    if (app.op_request) {
        // Moved to a local first, because the opening functions receive views of its `subject`,
        // and the stored request is reset before they run.
        const OpRequest request = std::move(*app.op_request);
        app.op_request.reset();
        if (isTagKind(request.kind))
            openTagOpModal(app, request.kind, request.subject);
        else
            openOpModal(app, request.kind, request.subject);
        changed = true;
    }
    if (app.op_cancel_requested) {
        app.op_cancel_requested = false;
        // Cancel is handled before confirm: if both were set in one frame, the modal is closed
        // here and `confirmOp` then finds none open. A busy modal ignores the cancel, as its job
        // could not be collected without it.
        if (OpModalState* op = openOp(app); op && !op->busy) closeOpModal(app);
        changed = true;
    }
    if (app.op_confirm_requested) {
        app.op_confirm_requested = false;
        confirmOp(app);
        changed = true;
    }
    // Runs on every pass, not only after a request, since this is where a waiting start is retried
    // and an ended job is noticed.
    if (collectTagJob(app)) changed = true;
    // The outcome shows in the next frame, not after the next event.
    if (changed) vodi::refresh(app.window);
}

}  // namespace ridaz
