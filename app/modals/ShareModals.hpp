// The two sharing windows: the share modal, which shares one file with
// another account and then shows the share's id and safety number, and the
// shared-with-me modal, which lists what other accounts offered this one.
//
// Contents in the order of their life: the records (app/shell/records/), the windows, then the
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
#include "app/shell/records/ShareModalState.hpp"

namespace ridaz {

struct AppState;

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
