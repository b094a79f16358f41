// The import: files and folders from anywhere on the disk, chosen in the
// system's open dialogs or dropped on the window, copied into a folder of
// the vault on the GUI thread. Nothing is uploaded here: the next scan or
// auto-sync pass pushes the new files, and the tags and description the
// user typed wait in gui.json as pending metadata until those documents are
// in the index.
//
// Every location the import keeps is relative to the vault folder: the
// destination, and the `rel` of each pending entry, so that the entries
// match the index's paths whichever folder the vault lives in.
//
// A copy goes to a hidden temporary name beside its target and is renamed
// into place only when complete, never over an existing name: a copy that
// fails leaves nothing, and a scan never sees (nor uploads) half a document.
//
// Contents in the order of the dialog's life: the record (app/shell/records/), the ways items
// enter it (picker answers, drops), the dialog and the drop overlay, the
// requests the action tail takes, and the copy itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/modals/FilePicker.hpp"
#include "app/shell/records/ImportState.hpp"
#include "core/foundation/Error.hpp"

namespace ridaz {

struct AppState;

// Opens a fresh dialog (any open one is released first): destination
// Incoming, no items, no message, empty texts. Answers of the system's
// dialogs for an earlier import are dropped from now on.
void openImportState(AppState& app);

// Closes the dialog and frees its list.
void resetImportState(AppState& app);

// Adds an item unless the dialog is closed or the same path bytes are listed.
void importAddItem(AppState& app, std::string_view path, bool is_dir);

// ---- Destinations -------------------------------------------------------------------------

// Whether `rel` names a folder inside the vault folder: no leading "/", no
// "." or ".." segment, no empty segment; the empty text is the vault folder.
bool importDestinationValid(std::string_view rel);

// The location the move picker chose in its import mode, relative to the
// vault folder ("" for the vault folder itself), becomes the destination.
// A location that fails importDestinationValid (InvalidData) or a closed
// dialog (NotFound) leaves the destination as it was.
Status importSetDestination(AppState& app, std::string_view rel);

// ---- Items coming in ---------------------------------------------------------------------------

// The frame's drop events, and the picker's answers for the open dialog;
// before the screens are drawn. Drops count only while browsing a session
// with no modal open; otherwise `drop_hover` goes false.
void consumeFileDrops(AppState& app);

// ---- Drawing ------------------------------------------------------------------------------

void renderImportDialog(AppState& app);
void renderDropOverlay(AppState& app);

// ---- The action tail ------------------------------------------------------------------------

// The menu's "Import…" (with a session), then the dialog's requests in their
// fixed order: add, remove, location, run, cancel.
void takeImportRequests(AppState& app);

// What one import did, as its result dialog reports it.
struct ImportOutcome {
    std::size_t imported = 0;
    std::size_t occupied = 0;   // an item of that name is at the destination already
    std::vector<std::string> failed;  // source paths whose copy failed, files inside folders included
};

// Copies the listed items, records their pending metadata (gui.json written
// once), closes the dialog, shows the destination and reports skipped or
// failed items in a dialog. With no items: the message "Nothing selected.".
// None when nothing was run (closed dialog, empty list, bad destination).
std::optional<ImportOutcome> runImport(AppState& app);

// The result dialog's text; empty when nothing needs reporting.
std::string importResultText(const ImportOutcome& outcome);

// ---- The copy -------------------------------------------------------------------------------

// Copies a regular file to `target`, which must not exist (AlreadyExists
// then, also for a dangling link); the new file has mode 0600. On any error
// nothing is left at `target` or beside it.
Status copyImportFile(const std::string& source, const std::string& target);

// Copies a folder tree to `target` (made with mode 0700; an existing folder
// is accepted). Symbolic links and special files are left out; each file or
// subfolder that fails to copy is appended to `failed` and the rest go on. A target
// inside the source is refused (InvalidData), so the copy always ends.
Status copyImportDir(const std::string& source, const std::string& target, std::vector<std::string>& failed);

}  // namespace ridaz
