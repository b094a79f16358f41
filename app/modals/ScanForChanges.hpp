// "Scan for Changes" and the plan modal: the scan that runs on the GUI
// thread and keeps its plan in the vault state, the modal that lists the
// plan and offers "Apply", the apply job's progress and outcome, and the
// acknowledgement that ends the apply job and frees the plan.
//
// The apply slot's life: idle -> running ("Apply") -> done or failed (the
// worker, or a failed spawn) -> idle (the acknowledgement only). An outcome
// stays on screen until the user presses "Done" or "Close", even across a
// new scan; the acknowledgement then frees whichever plan is held.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "app/shell/AppState.hpp"
#include "core/sync/SyncPlan.hpp"

namespace ridaz {

// Action tail: takes `scan_requested`. The scan runs only with a session
// open, the index adopted and no job using the session's client running
// (the scan posts the sync head with it); a refused request is dropped and
// leaves any held plan as it is. Otherwise the held plan goes, the scan
// reads and updates the scan cache, and a successful one is held and opens
// the plan modal in place of any other; a failed one is only logged.
void takeScanRequest(AppState& app);

// "scan failed: {s}" at error level.
void logScanFailed(std::string_view errorName);

// Action tail: takes `apply_requested` and starts the apply job when
// nothing refuses it (startApply).
void takeApplyRequest(AppState& app);

// Action tail: takes `apply_ack_requested`: joins the apply thread, hands
// the pending metadata back, sets the slot idle, frees the held plan,
// closes the plan modal and loads the index again.
void takeApplyAck(AppState& app);

// The line under the header as the apply slot stands: none while idle,
// "Applying {current}/{total}…", "Applied {total}, {failed} error(s)" or
// "Apply failed: {error}" ("?" without one).
std::string applyStatusText(const AppState& app);

// What the plan window's bottom row says while Apply runs and it has no
// button to offer.
inline constexpr std::string_view kApplyRunningHint = "This window can be closed once Apply ends.";

// The plan modal, drawn every frame while it is the open modal.
void renderPlan(AppState& app);

// One row of the plan list: the kind in its colour, then the path ("from ->
// to" for a move). `at` is the row's place in the plan; it keeps the rows'
// widget ids apart.
void renderPlanRow(const PlanRow& row, std::size_t at);

}  // namespace ridaz
