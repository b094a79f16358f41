// The move picker's record in the open modal and the request of its
// widgets. The picker is app/modals/MovePicker.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ridaz {

inline constexpr std::size_t kNewFolderNameSize = 256;

// The move picker's payload of the open modal.
struct MovePickerState {
    std::string item;       // absolute path of the item to move (the first of several); empty in import mode
    std::string item_name;  // its last component
    std::string current;    // absolute path of the folder shown; inside the vault folder
    std::vector<std::string> subfolders;  // names of the folders in `current`, in folded order
    std::optional<std::string> message;   // the red line above the list
    std::vector<std::string> extra_items; // the other selected files of a multi-move (absolute)
    bool import_mode = false;
    bool new_folder_open = false;
    std::array<char, kNewFolderNameSize> new_folder_name{};
};

enum class MoveRequestKind : std::uint8_t { up = 0, open = 1, create = 2, confirm = 3, cancel = 4 };

// One request of the picker's widgets, taken by the action tail.
struct MoveRequest {
    MoveRequestKind kind = MoveRequestKind::cancel;
    std::string name;  // open: the subfolder as listed; create: the typed name
};

}  // namespace ridaz
