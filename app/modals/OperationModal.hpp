// The operation modal: rename or delete a tag, a folder or a file.
//
// Tag operations change the server's index through the tag-operation job;
// the modal stays open, busy, until the frame collects the job. Folder and
// file operations change the vault folder at once on the GUI thread and
// leave the index's documents to the next scan or sync; a folder's own
// metadata (tags, favourite flag) follows a rename or goes with a delete.
//
// Life: closed -> open, idle (opening) -> busy (a tag confirm) -> closed
// (done) or open, idle again with the error name (failed). A confirm or a
// failed check sets the red line; typing leaves it. Opening a new operation
// replaces the open one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/shell/records/OpModalState.hpp"

namespace ridaz {

struct AppState;

// Opens a folder or file operation (rename folder, delete folder, rename
// file, delete file) on the item at the absolute `path`, replacing any open
// modal. A rename starts with the item's own name in the field; a folder
// delete counts the regular files below the folder first.
void openOpModal(AppState& app, OpKind kind, std::string_view path);

// Opens a tag rename or delete for `tag`, replacing any open modal; a
// rename starts with the tag's name in the field, cut to 255 bytes.
void openTagOpModal(AppState& app, OpKind kind, std::string_view tag);

// Closes the modal when it is the operation modal; any other stays open.
void closeOpModal(AppState& app);

// The open operation modal, drawn every frame while it is open; its two
// buttons raise the confirm and cancel requests.
void renderOpModal(AppState& app);

// Action tail: opens the modal for the pending operation request, then
// takes the cancel request, the confirm request (the checks, the folder or
// file change, or the start of the tag job) and collects the tag job.
void takeOpModalRequests(AppState& app);

}  // namespace ridaz
