// The records of the two sharing windows in the open modal. The windows
// are app/modals/ShareModals.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "account/IncomingShares.hpp"

namespace ridaz {

inline constexpr std::size_t kRecipientFieldSize = 128;

// The share modal's payload of the open modal.
struct ShareModalState {
    std::string folder;  // relative to the vault, "" at its top
    std::string name;
    std::array<char, kRecipientFieldSize> recipient{};  // the entry; text up to the first zero byte
    std::string shared_with;                             // the recipient as it was when "Share" started
    std::optional<std::string> message;                  // the failed share's sentence, in red
    bool done = false;                                   // the share exists: the result view shows
    bool sending = false;  // this modal's job runs in the metadata slot
    std::string share_id;
    std::string safety_number;
};

// The shared-with-me modal's payload of the open modal.
struct SharedModalState {
    std::optional<std::string> message;  // the failed fetch's error name, in red
    std::vector<IncomingShareRow> rows;  // at most 200, in the server's order
    // The fetch is still to start: another job holds the metadata slot or
    // the session's client, and the modal shows "Loading…" meanwhile.
    bool fetch_waiting = false;
};

}  // namespace ridaz
