// What the browser's views ask for while they draw (ViewAction, the pending
// BrowserCommand, FavoriteChange, OpRequest) and what the tables keep across
// frames. How a request reaches the action tail is app/browser/BrowserActions.hpp.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ridaz::vodi {
enum class SortDirection : std::uint8_t;  // the grid's; unsorted is 0
}

namespace ridaz {

// The kinds of table column; headings "Name", "Location", "Date", "Size", "Type".
enum class ColumnKind : std::uint8_t { name = 0, location = 1, date = 2, size = 3, type = 4 };

// A navigation or opening request of one frame. `index` is read by the
// list kinds, `path` (absolute) by folder and open_file; the path may
// borrow from the frame's rows, so it is used before the frame ends.
enum class ViewActionKind : std::uint8_t {
    browse = 0,
    all_files = 1,
    up = 2,
    refresh = 3,
    search = 4,
    tag = 5,             // index into tag_list
    favorite_folder = 6, // index into favorite_folders
    favorite_file = 7,   // index into favorite_docs
    saved_search = 8,    // index into saved_searches
    folder = 9,          // absolute folder path
    open_file = 10,      // absolute file path
};

struct ViewAction {
    ViewActionKind kind = ViewActionKind::browse;
    std::uint64_t index = 0;
    std::string_view path;
};

// What the action tail runs for a view action; the path is owned, since the
// rows it came from are gone by then.
enum class BrowserCommandKind : std::uint8_t {
    up = 0,
    refresh = 1,
    all_files = 2,
    search = 3,
    saved_search = 4,    // index into saved_searches
    tag = 5,             // index into tag_list
    folder = 6,          // absolute folder path
    favorite_folder = 7, // index into favorite_folders
    favorite_file = 8,   // index into favorite_docs
};

struct BrowserCommand {
    BrowserCommandKind kind = BrowserCommandKind::refresh;
    std::uint64_t index = 0;
    std::string path;
};

// A favourite flag to change; the action tail records it in the adopted
// index at once and queues the edit for the favourites job.
enum class FavoriteChangeKind : std::uint8_t {
    add_current_folder = 0,
    remove_folder = 1, // index into favorite_folders
    add_file = 2,      // vault-relative path
    remove_file = 3,   // index into favorite_docs
};

struct FavoriteChange {
    FavoriteChangeKind kind = FavoriteChangeKind::add_current_folder;
    std::uint64_t index = 0;
    std::string path;
};

// The item operations the table's row menu and the sidebar's tag menu ask
// for; the operation modal takes the pending one.
enum class OpKind : std::uint8_t {
    rename_tag = 0,
    delete_tag = 1,
    rename_folder = 2,
    delete_folder = 3,
    rename_file = 4,
    delete_file = 5,
};

struct OpRequest {
    OpKind kind = OpKind::rename_tag;
    std::string subject;  // the tag name, or the absolute path of the folder or file
};

// What the main table and the All files table share across frames; none
// of it is saved, so every run starts unsorted.
struct TableState {
    ColumnKind sort_column = ColumnKind::name;
    vodi::SortDirection sort_direction{};  // unsorted
    std::int64_t last_click_ns = 0;              // frame time of the last click on a row
    std::optional<std::uint64_t> last_click_row; // forgotten by every new listing
    std::optional<std::uint64_t> hovered_row;
};

}  // namespace ridaz
