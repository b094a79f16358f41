// The operation modal's record in the open modal. The modal is
// app/modals/OperationModal.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "app/shell/records/BrowserRequests.hpp"

namespace ridaz {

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

}  // namespace ridaz
