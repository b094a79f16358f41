// The new device's side of linking: the link steps inside the registration
// card, and the steps of the frame's action tail behind them.
//
// The person asks for a code; this device opens a relay channel, draws the
// code's three words and posts the first message (on the GUI thread, inside
// the frame), then the handshake waits on a worker for the signed-in device.
// Once the account arrived the person types the account password; the log-in
// worker signs the device in and hands back the vault key, with which the
// session opens and the index starts loading.
//
// A discarded attempt (Cancel, or a handshake ended by its cancel flag) wipes
// the link's key material and the typed secrets and returns to the first
// registration step: a device without an account has nothing to unlock.
#pragma once

#include "app/shell/AppState.hpp"

namespace ridaz {

inline constexpr std::string_view kLinkIntroText =
    "Link this device from another that's already signed in. It shows a short code here; type it on your other "
    "device. You'll finish with your account password.";
inline constexpr std::string_view kLinkWaitingText = "Waiting for your other device…";
inline constexpr std::string_view kLinkCouldNotReach = "Could not reach the server. Please try again.";
inline constexpr std::string_view kLinkEnterPassword = "Enter your account password.";

// ---- Drawing ----------------------------------------------------------------------------

// The card's content below the dots while the registration screen shows the
// link way: the introduction (form phase, link mode), the code step or the
// finishing step. Draws nothing in any other phase or mode. Call it between
// the window's begin and end, inside the card.
void renderLinkSteps(AppState& app);

// ---- Action tail, in this order after the submit step ---------------------------------

// "Show link code" and "Try again": opens a channel, shows a fresh code and
// starts the handshake.
void takeLinkStartRequest(AppState& app);

// "Finish": starts the log-in with the delivered account and the typed password.
void takeLinkFinishRequest(AppState& app);

// Every frame: collects an ended link job of the registration slot. Whether
// it collected one (the caller's own collection then has nothing to do).
bool collectLinkJob(AppState& app);

// ---- Shared routines ----------------------------------------------------------------------

// The first registration step of a device without an account: the typed
// secrets wiped, the record fresh, the device name preset to the host name.
void restartRegistration(AppState& app);

}  // namespace ridaz
