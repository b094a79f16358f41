// The system's open dialogs, through which the import dialog takes files and
// folders from anywhere on the disk.
//
// On this platform one dialog picks either files or folders, never both, so
// the import offers two entry points, "Add Files…" and "Add Folder…", each
// a call of `pickImportItems` with its kind. The dialog does not block: it
// answers later on a thread of its own. The answer is queued under the
// queue's lock and the window woken; the import's step of the next frame
// takes it (`takePickedItems`) and adds each path (`importAddItem`).
//
// Every answer belongs to the import dialog that asked for it. Opening and
// closing that dialog (`pickerDialogOpened`, `pickerDialogClosed`) moves the
// picker's serial on, so an answer that arrives after its dialog closed, or
// that waited in the queue while it closed, is dropped and never lands in
// another dialog's list. A cancelled dialog answers with no paths and adds
// nothing. When no dialog could be shown at all (no desktop portal and no
// zenity), the next take shows a toast that says so.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/shell/records/FilePickerState.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

struct AppState;

// Gives a dialog's answer, from any thread, exactly once per request; the
// request is released by it.
void pickerAnswered(PickRequest* request, PickerAnswer answer);

// A path is taken as a folder when it opens as one; anything else (a file,
// a folder this process may not open, a path that is gone) is a file.
bool opensAsFolder(const std::string& path);

// A chosen path as the import list takes it.
struct PickedItem {
    std::string path;  // absolute
    bool is_dir = false;
    bool operator==(const PickedItem&) const = default;
};

// The import dialog opened or closed: answers for any earlier dialog are
// dropped from now on, and those still queued go at once.
void pickerDialogOpened(FilePicker& picker);
void pickerDialogClosed(FilePicker& picker);

// Shows the system's dialog for the open import dialog ("Add Files…" and
// "Add Folder…"); does nothing when none is open. GUI thread.
void pickImportItems(AppState& app, PickKind kind);

// What was answered for the open import dialog since the last take, in the
// order chosen, each absolute path with its kind decided; relative and
// empty paths are left out (the import list drops repeats). A dialog that could not be shown
// is logged and toasted here. GUI thread, inside a frame.
std::vector<PickedItem> takePickedItems(AppState& app);

// Teardown: answers arriving from now on wake nothing and are dropped.
void pickerDetach(FilePicker& picker);

}  // namespace ridaz
