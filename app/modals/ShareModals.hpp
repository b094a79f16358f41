// The two sharing windows: the share modal, which shares one file with
// another account and then shows the share's id and safety number, and the
// shared-with-me modal, which lists what other accounts offered this one.
//
// Contents in the order of their life: the records, the windows, then the
// action tail's requests and the collection of their jobs.
//
// Both jobs run in the metadata slot. Their results reach the modal only
// through the slot and AppState (`share_result`, `incoming_shares`), copied
// in when the job is collected: a worker never writes into a modal, so a
// modal that came later can never be written by an older job.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "account/IncomingShares.hpp"

namespace ridaz {

struct AppState;

// ---- The records ---------------------------------------------------------------------------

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

// ---- The windows ---------------------------------------------------------------------------

// Drawn every frame while the open modal is the share modal.
void renderShareModal(AppState& app);

// Drawn every frame while the open modal is the shared-with-me modal.
void renderSharedModal(AppState& app);

// ---- Requests and jobs ---------------------------------------------------------------------

// Action tail, after the metadata editor's requests: the share modal opened
// on the file the editor handed over, "Share", the share modal's close,
// "Shared with me" (which starts the fetch), its close, and then the
// collection of a sharing job that ended. A request against a busy modal,
// without a session or while a metadata or tag job runs is dropped; "Share"
// and a fetch wait while another job uses the session's client.
void takeShareRequests(AppState& app);

}  // namespace ridaz
