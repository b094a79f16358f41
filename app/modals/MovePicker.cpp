/*
 * Lets the user walk through the vault's folders and choose one, as the new place of one or more
 * items or as the destination of an import. Opening puts a MovePickerState into the modal and
 * reads the subfolders of its current folder. Drawing shows them and leaves at most one
 * MoveRequest in AppState, which takeMoveRequest carries out afterwards. Whatever changes the
 * current folder must call loadMovePickerFolders, or the list belongs to another folder. Moves are
 * renames that do not replace an existing item; an import moves nothing here and only gets a
 * vault-relative path back.
 */
#include "app/modals/MovePicker.hpp"

#include <algorithm>
#include <filesystem>
#include <source_location>
#include <system_error>
#include <utility>

#include "app/browser/BrowserListing.hpp"
#include "app/browser/TableIcons.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "core/storage/FileSystem.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kErrorText = 23;
constexpr std::size_t kMutedText = 8;
// Folders made from the picker are open to their owner alone.
constexpr mode_t kFolderMode = 0700;

// Null unless the open modal is the move picker with its payload. Closing the picker ends the life
// of what this points to.
MovePickerState* openPicker(AppState& app) {
    if (!app.modal || app.modal->kind != ModalKind::move_picker || !app.modal->move_picker) return nullptr;
    return &*app.modal->move_picker;
}

// "/v/a/b.pdf" gives "b.pdf"; a text without a slash is returned whole.
std::string lastComponent(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The folder list is read only when openModal took the new picker; if it did not, there is no
// state to fill.
void openWith(AppState& app, MovePickerState state) {
    closeMovePicker(app);
    Modal modal{ModalKind::move_picker};
    modal.move_picker = std::move(state);
    if (openModal(app, std::move(modal))) loadMovePickerFolders(app);
}

// The error code keeps this from throwing: a path that is missing or cannot be examined counts as
// no folder. A link to a folder counts as one.
bool isFolder(const std::string& path) {
    std::error_code ec;
    return std::filesystem::is_directory(path, ec);
}

// Whether `path` is `base` or lies below it, by the text alone.
bool withinPath(std::string_view path, std::string_view base) {
    // The character after the base must be a slash, so "/v/ab" is not taken to lie below "/v/a",
    // though it starts with the same text.
    return path == base || (path.size() > base.size() && path.starts_with(base) && path[base.size()] == '/');
}

// A name that makes one folder right where it is asked for.
bool folderNameUsable(std::string_view name) {
    // A NUL is refused along with the slash because the system's calls would end the path there
    // and make a folder of a shorter name.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// `item` holds the first path and `extra_items` the others, hence the 1 added: a selection of
// three has two extras and reads "Move 3 files to:".
std::string titleOf(const MovePickerState& s) {
    if (s.import_mode) return "Choose import location:";
    if (!s.extra_items.empty()) return "Move " + std::to_string(1 + s.extra_items.size()) + " files to:";
    return "Move " + s.item_name + " to:";
}

// Leaves the folder after a move that went through: the All files view's
// selection is spent, the picker closes, and the listing shows the result.
void finishMove(AppState& app) {
    if (app.browser.source == BrowserSource::all_files) clearSelection(app);
    closeMovePicker(app);
    refreshListing(app);
}

// The choice is checked when it is confirmed, not while the user browses. A refusal keeps the
// picker open with its message; the vault folder itself is accepted and gives the empty text.
void confirmImport(AppState& app, MovePickerState& s) {
    std::optional<std::string> relative = vaultRelativeFolder(app.vault.vaultPath, s.current);
    if (!relative) {
        s.message = "Choose a folder inside the vault.";
        return;
    }
    // The path is stored before the close, and `s` must not be used after it, since it lives in
    // the modal.
    app.import_location_chosen = std::move(*relative);
    closeMovePicker(app);
}

// The index hears of a move only from the next scan; the browser's views
// take the item to its new place at once, so that its row shows the size
// and folder it has now rather than an empty old place.
void noteMoved(AppState& app, std::string_view from, std::string_view to) {
    const std::string_view vault = app.vault.vaultPath;
    // Both paths are made relative to the vault first: with the vault at "/v", a move from
    // "/v/a.pdf" to "/v/b/a.pdf" is noted as "a.pdf" to "b/a.pdf".
    noteLocalRename(app.browser, relativeToVault(vault, from), relativeToVault(vault, to));
}

// Moves the items one by one and does not undo anything: an item that cannot be moved is counted
// and the rest go on. Only a run without skips closes the picker.
void confirmSeveral(AppState& app, MovePickerState& s) {
    (void)makeDirectories(s.current, kFolderMode);
    std::size_t moved = 0;
    std::size_t skipped = 0;
    auto moveOne = [&](const std::string& item) {
        if (!moveOneInto(s.current, item)) {
            ++skipped;
            return;
        }
        ++moved;
        noteMoved(app, item, pathJoin(s.current, lastComponent(item)));
    };
    // The first item is kept apart from the others, so it needs its own call.
    moveOne(s.item);
    for (const std::string& path : s.extra_items) moveOne(path);
    if (skipped == 0) {
        finishMove(app);
        return;
    }
    // With three items of which one is refused, this reads "Moved 2; 1 skipped", and the picker
    // stays open to show it.
    s.message = "Moved " + std::to_string(moved) + "; " + std::to_string(skipped) +
                " skipped (name exists or already here).";
    // The items that did move have left their old folder, so the listing is refreshed although the
    // picker stays.
    refreshListing(app);
}

void confirmOne(AppState& app, MovePickerState& s) {
    const std::string target = pathJoin(s.current, s.item_name);
    // This comparison has to precede the occupied check: an item already in this folder occupies
    // the target itself and would be reported as a name conflict.
    if (target == s.item) {
        s.message = "It's already in this folder.";
        return;
    }
    // With "/v/a" as the item, both "/v/a" and "/v/a/b" as current folder are refused here. A
    // folder cannot be renamed to a place below itself.
    if (withinPath(s.current, s.item)) {
        s.message = "Can't move a folder inside itself.";
        return;
    }
    if (pathOccupied(target)) {
        s.message = "An item with that name already exists here.";
        return;
    }
    (void)makeDirectories(s.current, kFolderMode);
    // Asked before the rename, because afterwards nothing is left at the old path to examine.
    const bool folder = isFolder(s.item);
    // The occupied check above gives an early answer, but a name can still appear between it and
    // the rename. The rename itself refuses to replace, so that case ends in the same message and
    // loses nothing.
    if (Status renamed = renameNoReplace(s.item, target); !renamed) {
        s.message = renamed.error() == Error::AlreadyExists
                        ? std::string("An item with that name already exists here.")
                        : "Move failed: " + std::string(errorName(renamed.error()));
        return;
    }
    // Entries kept under the folder's old path are moved to the new one; a plain file has no such
    // entries to carry over.
    if (folder) {
        const std::string_view vault = app.vault.vaultPath;
        rekeyFolderEntries(app, relativeToVault(vault, s.item), relativeToVault(vault, target));
    }
    noteMoved(app, s.item, target);
    // Last, because it closes the picker and `s` goes with it.
    finishMove(app);
}

}  // namespace

// ---- Opening ------------------------------------------------------------------------------

void openMovePickerTargets(AppState& app) {
    MovePickerState s;
    // A selection that is not empty wins over a single target, and both are cleared below, so the
    // losing request does not open a picker in a later frame. An empty selection counts as none.
    if (app.move_selection_target && !app.move_selection_target->empty()) {
        std::vector<std::string>& paths = *app.move_selection_target;
        s.item = std::move(paths.front());
        // The first path has been moved into `item`, so the extras start at the second; a
        // selection of one leaves them empty and is confirmed as a single move.
        s.extra_items.assign(std::make_move_iterator(paths.begin() + 1), std::make_move_iterator(paths.end()));
    } else if (app.move_target) {
        s.item = std::move(*app.move_target);
    } else {
        app.move_selection_target.reset();
        return;
    }
    app.move_selection_target.reset();
    app.move_target.reset();
    s.item_name = lastComponent(s.item);
    // A move starts at the top of the vault, not in the folder the item is in now.
    s.current = app.vault.vaultPath;
    openWith(app, std::move(s));
}

bool openImportLocationPicker(AppState& app, std::string_view destination) {
    if (destination.starts_with('/')) return false;
    // Looks at one segment at a time, so "a/../b" is refused while a name such as "a..b" passes.
    // Joined to the vault path, a ".." could lead out of it.
    for (std::string_view rest = destination; !rest.empty();) {
        const std::size_t slash = rest.find('/');
        if (rest.substr(0, slash) == "..") return false;
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    }
    std::string current = destination.empty() ? app.vault.vaultPath : pathJoin(app.vault.vaultPath, destination);
    // A destination that is no folder on the disk is refused before the open modal is touched.
    if (!isFolder(current)) return false;
    MovePickerState s;
    s.import_mode = true;
    s.current = std::move(current);
    openWith(app, std::move(s));
    return true;
}

void closeMovePicker(AppState& app) { closeModalOf(app, ModalKind::move_picker); }

// ---- The folder list ----------------------------------------------------------------------

void loadMovePickerFolders(AppState& app) {
    MovePickerState* picker = openPicker(app);
    if (!picker) return;
    MovePickerState& s = *picker;
    s.subfolders.clear();
    s.message.reset();
    // Relative paths would be read against the process's working directory. Going up and opening
    // both build on `current`, so an absolute start keeps it absolute.
    require(s.current.starts_with('/'), "loadMovePickerFolders: the folder is not absolute");
    std::error_code ec;
    // The error code form reports a folder that cannot be read instead of throwing. The list was
    // cleared above, so the message then stands over an empty one.
    std::filesystem::directory_iterator it(s.current, ec);
    if (ec) {
        s.message = "Cannot open folder: " + std::string(errorName(errorFromErrno(ec.value())));
        return;
    }
    const bool at_vault = s.current == app.vault.vaultPath;
    for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
        if (ec) break;  // what was read so far is shown
        std::error_code kind;
        // Files are left out, and so is an entry whose kind cannot be determined. Links are
        // followed, so a link to a folder is listed; confirmImport checks where such a link leads.
        if (!it->is_directory(kind)) continue;
        std::string name = it->path().filename().string();
        // Only the top-level "Incoming" is hidden, and only for moves: an import may choose it,
        // and a folder of that name deeper in the vault is listed.
        if (at_vault && !s.import_mode && name == "Incoming") continue;
        s.subfolders.push_back(std::move(name));
    }
    if (ec) ec.clear();
    // Directory entries come in no particular order. Names that compare equal when folded keep the
    // order in which they were read.
    std::stable_sort(s.subfolders.begin(), s.subfolders.end(),
                     [](const std::string& a, const std::string& b) { return compareFolded(a, b) < 0; });
}

// ---- The window -----------------------------------------------------------------------------

void renderMovePicker(AppState& app) {
    MovePickerState* picker = openPicker(app);
    if (!picker) return;
    MovePickerState& s = *picker;
    // Clicks are only noted here. Loading another folder at once would replace `subfolders` while
    // the loop below walks it. There is one slot, so a later request in the same frame replaces an
    // earlier one.
    auto request = [&app](MoveRequestKind kind, std::string name = {}) {
        app.move_request = MoveRequest{kind, std::move(name)};
    };

    ModalFrame frame = openModalFrame(app, std::source_location::current(), vodi::Size{460, 440});
    if (styledButton(std::source_location::current(), "Cancel", ButtonStyle::plain, atRowEnd()) || frame.escape)
        request(MoveRequestKind::cancel);
    modalTitle(std::source_location::current(), titleOf(s));
    endModalHeader(frame);

    vodi::Options ro;
    ro.padding = sides(4);
    ro.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& where = layoutBox(std::source_location::current(), vodi::Direction::horizontal, ro);
    if (styledButton(std::source_location::current(), "Up", ButtonStyle::plain)) request(MoveRequestKind::up);
    const std::string_view relative = relativeToVault(app.vault.vaultPath, s.current);
    vodi::Options lo;
    lo.gravity_y = 0.5f;
    lo.padding = vodi::Rect{8, 0, 0, 0};
    wrappedLines(std::source_location::current(), relative.empty() ? std::string_view("(vault root)") : relative,
                 FontRole::body, 10, std::nullopt, lo);
    vodi::boxDeinit(where);

    vodi::Options so;
    so.expand = vodi::Expand::both;
    vodi::ScrollAreaWidget& area = vodi::newScrollArea(std::source_location::current(), {}, so);
    if (s.message) wrappedLines(std::source_location::current(), *s.message, FontRole::body, 10, kErrorText);
    if (s.subfolders.empty()) {
        textLine(std::source_location::current(), "(no subfolders here)", FontRole::body, 10, kMutedText);
    } else {
        for (std::size_t i = 0; i < s.subfolders.size(); ++i) {
            vodi::Options fo = buttonOptions(palette_current, ButtonStyle::plain);
            // All these buttons come from one source location, so the index is what tells them
            // apart.
            fo.id_extra = i;
            fo.expand = vodi::Expand::horizontal;
            vodi::ButtonLabelAndIconArgs args;
            args.label = s.subfolders[i];
            args.tvg = kIconFolder;
            args.icon_first = true;
            if (vodi::buttonLabelAndIcon(std::source_location::current(), args, fo))
                request(MoveRequestKind::open, s.subfolders[i]);
        }
    }
    vodi::scrollAreaDeinit(area);

    vodi::Options bo;
    bo.padding = sides(8);
    bo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& bottom = layoutBox(std::source_location::current(), vodi::Direction::horizontal, bo);
    if (s.new_folder_open) {
        vodi::Options no;
        no.gravity_y = 0.5f;
        no.padding = vodi::Rect{0, 0, 6, 0};
        textLine(std::source_location::current(), "New folder:", FontRole::body, 10, std::nullopt, no);
        vodi::Options eo;
        eo.min_size_content = vodi::Size{160, 0};
        (void)fieldEntry(std::source_location::current(), s.new_folder_name, false, eo);
        // Create with an empty field does nothing, not even show a message. The button call stands
        // first so that the button is drawn whatever the field holds.
        if (styledButton(std::source_location::current(), "Create", ButtonStyle::secondary) &&
            s.new_folder_name[0] != '\0')
            request(MoveRequestKind::create, std::string(fieldView(s.new_folder_name)));
    } else if (styledButton(std::source_location::current(), "New Folder", ButtonStyle::plain)) {
        // Set directly, without a request, since it only changes what this row shows; the name
        // field appears in the next frame.
        s.new_folder_open = true;
    }
    vodi::Options fill;
    fill.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(std::source_location::current(), fill);
    if (styledButton(std::source_location::current(), s.import_mode ? "Choose This Folder" : "Move Here",
                     ButtonStyle::primary))
        request(MoveRequestKind::confirm);
    vodi::boxDeinit(bottom);
    closeModalFrame(frame);
}

// ---- Requests and the move ------------------------------------------------------------------

void takeMoveRequest(AppState& app) {
    // The request is removed before the picker is looked up, so one that finds no open picker is
    // dropped and cannot act on a later one.
    if (!app.move_request) return;
    MoveRequest request = std::move(*app.move_request);
    app.move_request.reset();
    MovePickerState* picker = openPicker(app);
    if (!picker) return;
    MovePickerState& s = *picker;
    switch (request.kind) {
        case MoveRequestKind::up: {
            // Browsing starts at the vault or below and goes down by appending names, so a path no
            // longer than the vault's is the vault itself, and Up stops there.
            if (s.current.size() <= app.vault.vaultPath.size()) return;
            const std::size_t slash = s.current.rfind('/');
            // "/v/a/b" becomes "/v/a". A slash at position 0 would leave an empty text, which is
            // not absolute and fails the check in loadMovePickerFolders, so the vault path is used
            // instead.
            s.current = slash == 0 || slash == std::string::npos ? app.vault.vaultPath : s.current.substr(0, slash);
            loadMovePickerFolders(app);
            return;
        }
        case MoveRequestKind::open:
            s.current = pathJoin(s.current, request.name);
            loadMovePickerFolders(app);
            return;
        case MoveRequestKind::create:
            // One folder inside the one shown: a "/" or a ".." would reach
            // past it, out of the vault too.
            if (!folderNameUsable(request.name)) {
                s.message = "Invalid folder name.";
                return;
            }
            // On failure the form stays open with the typed name, so it can be corrected and tried
            // again.
            if (!makeDirectories(pathJoin(s.current, request.name), kFolderMode)) {
                s.message = "Could not create folder.";
                return;
            }
            // The form is closed and emptied only after success. The picker stays in the parent
            // folder, and the reload makes the new one appear in its list.
            s.new_folder_open = false;
            s.new_folder_name.fill('\0');
            loadMovePickerFolders(app);
            return;
        case MoveRequestKind::cancel: closeMovePicker(app); return;
        // A confirmation may close the picker, so `s` must not be read after these calls.
        case MoveRequestKind::confirm:
            if (s.import_mode)
                confirmImport(app, s);
            else if (!s.extra_items.empty())
                confirmSeveral(app, s);
            else
                confirmOne(app, s);
            return;
    }
    // Each case above returns, so this is reached only with a value outside the enumeration.
    fatal("takeMoveRequest: request kind outside the set");
}

// False when the item is already there, when its name is taken, or when the rename fails; the item
// then stays where it was. The caller does not learn which it was.
bool moveOneInto(std::string_view destination, std::string_view item) {
    const std::string target = pathJoin(destination, lastComponent(item));
    if (target == item || pathOccupied(target)) return false;
    return renameNoReplace(std::string(item), target).has_value();
}

// Nothing is returned for a folder outside the vault, nor for one that cannot be resolved. The
// text comparison settles the plain cases without touching the disk.
std::optional<std::string> vaultRelativeFolder(std::string_view vault, std::string_view absolute) {
    if (!withinPath(absolute, vault)) return std::nullopt;
    // A link inside the vault may lead out of it; what counts is where the
    // folder really is.
    std::error_code ec;
    // The vault is resolved as well: if it is itself reached through a link, the real path of a
    // folder inside it would not start with the vault path as written.
    const std::filesystem::path real_vault = std::filesystem::canonical(std::string(vault), ec);
    if (ec) return std::nullopt;
    // canonical fails on a path that does not exist, so a folder deleted while the picker was open
    // is refused too.
    const std::filesystem::path real = std::filesystem::canonical(std::string(absolute), ec);
    if (ec || !withinPath(real.native(), real_vault.native())) return std::nullopt;
    // The result comes from the paths as given, not the resolved ones: "/v/a/b" in the vault "/v"
    // gives "a/b" even if "a" is a link to another folder of the vault.
    return std::string(relativeToVault(vault, absolute));
}

}  // namespace ridaz
