// The signed-in device's side of linking: the "Link a device" dialog and the
// steps of the frame's action tail behind it.
//
// The person types the code the new device shows; the checks below run on
// the GUI thread, then the approval job plays the exchange over the relay
// and sends the new device this account's username and Account Secret,
// sealed. While it runs the dialog shows only "Linking…": it cannot be
// cancelled or replaced, since the job reports into it.
//
// Life: closed -> open (empty) -> busy (checks passed) -> closed (done) or
// open again with the worker's sentence (failed). Cancel closes an idle one.
// However the dialog goes, the typed code, the username and the secret it
// held are zeroed with it.
#pragma once

#include <optional>
#include <string_view>

namespace ridaz {

struct AppState;
struct LinkApprovalState;

// The help text's example: a number and three words of the list, as the
// new device shows a code.
inline constexpr std::string_view kLinkApproveExample = "4821-ocean-table-river";

// The sentences of the approve checks, in the order they are made.
inline constexpr std::string_view kApproveEnterCode = "Enter the code from the new device.";
inline constexpr std::string_view kApproveCodeNotValid = "That link code isn't valid.";
inline constexpr std::string_view kApproveUnlockFirst = "Unlock this device first.";
inline constexpr std::string_view kApproveNoAccount = "No account on this device.";
inline constexpr std::string_view kApproveNoSecret = "No Account Secret is stored on this device.";
inline constexpr std::string_view kApproveIncomplete = "This device's account data is incomplete.";
inline constexpr std::string_view kApproveMalformed = "The stored Account Secret is malformed.";

// ---- Drawing ----------------------------------------------------------------------------

// The dialog while the open modal is the link approval; nothing otherwise.
// Call it between the window's begin and end.
void renderLinkApprove(AppState& app);

// ---- Action tail ----------------------------------------------------------------------------

// The dialog's payload while it is the open modal.
LinkApprovalState* openLinkApproval(AppState& app);

// Opens the dialog, empty, then takes Approve (the checks, then the job),
// Cancel, and the collection of an ended job, in that order.
void takeLinkApproveRequests(AppState& app);

// Starts the approval job with the dialog's code, username and secret.
// The slot's error name and failed status on a failed spawn.
bool spawnApproveWorker(AppState& app);

}  // namespace ridaz
