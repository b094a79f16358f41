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

#include "app/browser/BrowserActions.hpp"

namespace ridaz {

struct AppState;

inline constexpr std::size_t kOpNameSize = 256;

// What the open operation modal holds; it lives in the open Modal record and
// goes with it.
struct OpModalState {
    std::string subject;   // the tag name, or the item's path below the vault folder ("" for the vault folder)
    std::string path;      // folders and files: the absolute path; tags: empty
    std::uint64_t file_count = 0;          // delete folder: regular files below it at opening
    std::optional<std::string> message;    // the red line under the body
    OpKind kind = OpKind::rename_tag;
    std::array<char, kOpNameSize> name{};  // the new name; no zero byte when all 256 bytes are used
    bool busy = false;                     // the tag job this modal asked for runs or waits to start
    // The tag job was confirmed while another job used the session's
    // client; it starts once that job has ended.
    bool start_waiting = false;
};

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
