// The metadata editor's record in the open modal, and the file its "Share…"
// hands to the share modal. The editor is app/modals/MetadataEditor.hpp.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ridaz {

// A tag field's buffer: the text ends at the first zero byte.
using CommaBuffer = std::array<char, 512>;

// The meta editor's payload of the open modal.
struct MetaEditorState {
    std::string folder;  // one file: its folder relative to the vault ("" at the top)
    std::string name;    // one file: its name
    std::string target;  // one file or folder: its relative path; several files: "{d} files"
    std::optional<std::string> message;  // the failed save's error, in red
    std::vector<std::string> paths;      // several files: their relative paths
    CommaBuffer description{};           // one file only
    CommaBuffer tags{};                  // names separated by commas
    bool is_folder = false;
    // "Save" was pressed in this editor and waits while another job uses the
    // session's client. Kept here, so that it goes with the editor and never
    // saves one opened later.
    bool save_requested = false;
};

// The file "Share…" asks the share modal to open on, taken by that modal.
struct ShareFileRequest {
    std::string folder;
    std::string name;
};

}  // namespace ridaz
