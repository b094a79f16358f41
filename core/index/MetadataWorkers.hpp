// The three workers that change metadata on behalf of the browser: rename or
// delete a tag everywhere, save the metadata editor, and carry out one
// favorite or folder-bookkeeping request. Each fetches the index, makes its
// edit and uploads it with the index edit loop; a request that changes
// nothing succeeds without an upload. Each body is a plain function of the
// request copied when its job started.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/VaultState.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// The error text of a job that ran out of memory.
inline constexpr std::string_view kOutOfMemoryText = "out of memory";

// The pieces of a comma-separated tag field, trimmed of blanks and tabs,
// without empty pieces, sorted and without repeats as normaliseTags does.
std::vector<std::string> parseTagList(std::string_view text);

// The text of a fixed-size form field: up to its first zero byte, or all of
// it when it has none.
std::string fieldText(std::string_view buffer);

// How a metadata job ended, as its slot shows it.
struct MetaOutcome {
    JobStatus status = JobStatus::failed;
    std::string_view error;  // an error name or kOutOfMemoryText; empty when done
};

// What a tag operation does with the tag.
enum class TagOpMode { rename, remove };

// A request of the tag-operation modal.
struct TagOpRequest {
    bool fromTagModal = false;  // the open modal is the tag-operation modal
    std::string tag;            // matched byte for byte
    TagOpMode mode = TagOpMode::rename;
    std::string renameText;     // the modal's field; trimmed of blanks and tabs
};

// Renames or deletes the tag in every document and folder entry, in index
// order. A folder entry whose tags all go stays in the index. A rename to a
// name that is empty once trimmed fails with Empty before any request.
MetaOutcome tagOpWorker(Session& session, const TagOpRequest& request);

// A save of the metadata editor.
struct EditMetaRequest {
    bool fromMetaEditor = false;  // the open modal is the metadata editor
    std::string description;      // taken as it stands
    std::string tags;             // the comma-separated field
    std::string folder;           // one file: its folder and filename
    std::string filename;
    std::string folderPath;       // a folder: its path
    bool isFolder = false;
    std::vector<std::string> selected;  // several files by vault path; used when not empty
};

// Several files: each one found gets the tags and keeps its description; one
// upload, also when none was found. A folder: its tags, keeping its favorite
// flag. One file: its description and tags, NotFound when it is not there.
MetaOutcome editMetaWorker(Session& session, const EditMetaRequest& request);

// The kinds of favorite request.
enum class FavKind : std::uint8_t {
    file_favorite = 0,        // path, favorited
    folder_favorite = 1,      // path, favorited; the folder keeps its tags
    move_folder_meta = 2,     // path (old), newPath
    forget_folder_meta = 3,   // path
    add_saved_search = 4,     // query
    remove_saved_search = 5,  // query
};

// The favorite request.
struct FavEdit {
    bool present = false;
    FavKind kind = FavKind::file_favorite;
    std::string path;               // the file, the folder, or the old folder path
    std::string newPath;            // kind 2: where the folder went
    bool favorited = false;         // kinds 0 and 1
    std::string query;              // kinds 4 and 5
};

// Carries out one request; see FavKind for the fields each kind reads.
MetaOutcome favWorker(Session& session, const FavEdit& request);

// Folder entries at `path` or below it, in index order; every entry when the
// path is the top level.
std::vector<std::string> folderKeysUnder(const VaultIndex& index, std::string_view path);

// Moves the folder entries at `from` or below it to the same place under
// `to`. The favourites job does it on the server's index; the browser does
// it at once on its own copy.
void moveFolderMeta(VaultIndex& index, std::string_view from, std::string_view to);

// The starters, on the GUI thread. Each requires an open session and a slot
// that is not running (the caller checks), clears the slot's old message,
// and runs the body on the slot's thread with the request it is given; a
// request from another modal, or a favorite request that is not present, is
// a programming fault. On done the message is cleared; the status is stored
// last, then refresh wakes the GUI. A failed spawn leaves the slot failed with
// the error's name and returns it.
Status spawnTagOpWorker(VaultState& state, TagOpRequest request);
Status spawnEditMetaWorker(VaultState& state, EditMetaRequest request);
Status spawnFavWorker(VaultState& state, FavEdit request);

}  // namespace ridaz
