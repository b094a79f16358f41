// One row of a browser table, derived every frame from the listing; see
// app/browser/TableRow.hpp for how long its borrowed texts stay valid.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ridaz {

struct TableRow {
    std::string_view name;                       // the entry's display name
    std::string_view path;                       // the entry's absolute path
    std::uint64_t size = 0;                      // bytes; 0 for folders
    std::int64_t date_ms = 0;                    // filed at, ms since 1970; 0 shows as an empty date
    bool is_folder = false;
    std::string_view description;                // files in the index; otherwise empty
    std::span<const std::string> tags;           // the document's or the folder's tags
    std::string_view rel_path;                   // `path` below the vault folder, without the "/"
    std::optional<std::uint64_t> favorite_index; // files: position in the favourite documents
    bool favorited = false;                      // files: the document's favourite flag
    bool in_index = false;                       // files: the index holds `rel_path`
    bool selected = false;                       // All files only: the selection holds `rel_path`
};

}  // namespace ridaz
