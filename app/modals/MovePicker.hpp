// The move picker: a folder chooser over the vault folder on disk that moves
// one file or folder, or several selected files, into the chosen folder, and
// can make new folders on the way. The import dialog uses it in its
// import-location mode to choose where the imported files go.
//
// Contents in the order of the picker's life: the record and its requests (app/shell/records/),
// the opening (from the browser's targets or from the import dialog), the
// folder list, the window, the requests, and the move itself.
//
// Everything runs on the GUI thread with plain file-system calls. A move
// never replaces anything: a name that is taken, even by a link that leads
// nowhere or by something that cannot be read, is refused, and the rename
// itself refuses a name taken meanwhile.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/records/MovePickerState.hpp"

namespace ridaz {

struct AppState;

// ---- Opening ------------------------------------------------------------------------------

// Action tail: takes the move target or the move-selection target that is
// set (a selection wins) and opens the picker on it at the vault folder,
// in place of any other modal.
void openMovePickerTargets(AppState& app);

// The import dialog's "choose location": opens the picker in import mode at
// the vault-relative folder `destination` ("" for the vault folder itself).
// A destination that is absolute, climbs with "..", or does not open as a
// folder opens nothing. Whether the picker opened.
bool openImportLocationPicker(AppState& app, std::string_view destination);

// Closes the modal when it is the move picker.
void closeMovePicker(AppState& app);

// ---- The folder list ----------------------------------------------------------------------

// Rebuilds the open picker's subfolders from disk. At the vault folder,
// outside import mode, "Incoming" is not offered.
void loadMovePickerFolders(AppState& app);

// ---- The window -----------------------------------------------------------------------------

// The picker, drawn every frame while it is the open modal.
void renderMovePicker(AppState& app);

// ---- Requests and the move ------------------------------------------------------------------

// Action tail: takes the pending MoveRequest. In import mode "Choose This
// Folder" sets `import_location_chosen` to the folder relative to the vault
// (refused with a message when it does not lie inside it) and closes.
void takeMoveRequest(AppState& app);

// Moves `item` (absolute) into the folder `destination` (absolute) under its
// own name. False, touching nothing, when it is already there or the name is
// taken; otherwise whether the rename succeeded.
bool moveOneInto(std::string_view destination, std::string_view item);

// The folder `absolute` relative to the vault folder `vault` ("" for the
// vault folder itself), or nothing when it does not lie inside it, by its
// path and by where its links lead.
std::optional<std::string> vaultRelativeFolder(std::string_view vault, std::string_view absolute);

}  // namespace ridaz
