// The import dialog's record and the requests its widgets leave for the
// action tail. The dialog is app/modals/ImportDialog.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell/records/FilePickerState.hpp"

namespace ridaz {

inline constexpr std::size_t kImportTextSize = 512;
inline constexpr std::string_view kImportDefaultDestination = "Incoming";

struct ImportItem {
    std::string path;  // absolute
    bool is_dir = false;
};

// The dialog's state; absent in AppState::import_state while it is closed.
struct ImportState {
    std::vector<ImportItem> items;  // in the order added, no path twice
    std::string destination{kImportDefaultDestination};  // relative to the vault folder; empty: the vault folder
    std::string_view message;  // the error line, a constant; empty when none
    std::array<char, kImportTextSize> tags{};         // comma-separated; text ends at the first zero byte
    std::array<char, kImportTextSize> description{};  // only shown for a single file
    bool open = true;
};

// What the dialog asks of the action tail; each is cleared when taken.
struct ImportRequests {
    std::optional<PickKind> add;            // "Add Files…" or "Add Folder…"
    std::optional<std::size_t> remove;      // a row's "Remove"
    bool location = false;                  // the destination box
    bool run = false;                       // "Import"
    bool cancel = false;                    // "Cancel"
};

}  // namespace ridaz
