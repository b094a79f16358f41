// The jobs that link a new device into an account.
//
// New device: the screen opens a relay channel and posts message 0
// (startNewDeviceLink, on the GUI thread) and shows the code; then
// regLinkHandshakeWorker plays the initiator until the username and Account
// Secret arrive; then, once the person typed the account password,
// regLinkLoginWorker signs the device in with them.
// Existing device: approveWorker takes the code the person typed and plays
// the responder up to the sealed payload.
//
// Each body is a plain function from its copied inputs to how it ended (done,
// or failed with one sentence for the person); the spawn functions run a body
// on a worker thread of a job slot and store its outcome there. Every body
// builds its own client from the server URL and CA file, without a token.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "account/LinkChannel.hpp"
#include "account/LinkHandshake.hpp"
#include "account/RegistrationWorker.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

inline constexpr std::int64_t kLinkHandshakeWaitMs = 600000;  // ten minutes to type the code on the other device

// The person-facing sentences of linking.
inline constexpr std::string_view kLinkServerWouldNotOpen = "The server would not open a linking channel. Try again.";
inline constexpr std::string_view kLinkCouldNotStart = "Could not start linking. Please try again.";
inline constexpr std::string_view kLinkCodeNotValid = "That link code isn't valid. Check it and try again.";
inline constexpr std::string_view kLinkNewDeviceSilent =
    "The new device didn't respond. Make sure it's showing a code, then try again.";
inline constexpr std::string_view kLinkCodeMismatch =
    "Couldn't link with that code. Make sure it matches the new device, then try again.";
inline constexpr std::string_view kLinkServerRejected = "The server rejected the link.";
inline constexpr std::string_view kLinkCanceled = "Linking canceled.";
inline constexpr std::string_view kLinkOtherDeviceSilent = "The other device didn't finish in time. Start over.";
inline constexpr std::string_view kLinkPeerRejectedSentence = "That code didn't match. Start over with a fresh code.";
inline constexpr std::string_view kLinkNotCompleted = "The link couldn't be completed. Start over.";
inline constexpr std::string_view kLinkUnexpectedResponse = "The server sent an unexpected response.";
inline constexpr std::string_view kLinkWrongPassword = "That account password is wrong. Try again.";
inline constexpr std::string_view kLinkDeviceNameTaken =
    "A device with that name already exists. Choose a different name.";
inline constexpr std::string_view kLinkLoginRejected = "The server rejected the login.";
inline constexpr std::string_view kLinkAlreadyHasVault = "This device already has a vault.";

// Where the link jobs reach the server: its URL and the extra CA file.
struct LinkServer {
    std::string url;
    std::optional<std::string> caFile;
};

LinkServer linkServerFrom(const Environment& env);

// A client of the relay: no bearer line.
Result<ApiClient> linkClient(const LinkServer& server);

// How a link job ended.
struct LinkJobEnd {
    JobStatus status = JobStatus::failed;  // done or failed
    std::string sentence;                  // for the person; empty when done
};

// ---- new device ----------------------------------------------------------------------

// The new device's side of one link, as the shell keeps it between frames.
// The GUI thread reads it only after the handshake job stored done.
struct NewDeviceLink {
    LinkSession session;
    bool confirmed = false;       // the peer's confirm tag was accepted and ours posted; session.keys hold
    bool payloadArrived = false;  // username and secret below are the account's
    std::string username;         // 1 to 96 bytes
    AccountSecret secret;
    Key32 vaultKey;                       // after a done log-in: the vault key, for the session
    std::atomic<std::uint8_t> cancel{0};  // set by the screen's cancel action
};

// On the GUI thread: opens a channel, draws the code's three words, starts
// the session and posts message 0. The session, or the sentence to show.
std::expected<LinkSession, std::string_view> startNewDeviceLink(ApiClient& client, const RandomSource& random);

// What the handshake left behind: the link state fields and how it ended.
struct LinkHandshakeEnd {
    LinkJobEnd end;
    bool confirmed = false;
    LinkKeys keys;                         // when confirmed
    std::optional<LinkedAccount> account;  // when the payload arrived
};

// Waits up to ten minutes for the existing device, checks it, answers with
// the new device's confirm tag and takes the sealed payload. The cancel flag
// is read (acquire) at the start and after every pause, never mid-request.
LinkHandshakeEnd regLinkHandshakeWorker(const LinkSession& session, const LinkServer& server,
                                        const std::atomic<std::uint8_t>& cancel, const LinkClock& clock);

// Runs the handshake for `link` on the slot's thread; its result goes into
// `link` before the status is stored.
Status spawnLinkHandshake(WorkerJob& slot, NewDeviceLink& link, LinkServer server, LinkClock clock,
                          Refresh refresh);

// What the log-in after a link needs.
struct LinkLoginRequest {
    std::string username;
    AccountSecret secret;
    SecretString password;   // the account password the person typed
    std::string deviceName;  // empty: the default device label
    LinkServer server;
};

// How the log-in after a link ended; when done, the vault key it opened,
// so the device's session starts without asking for the password again.
struct LinkLoginEnd {
    LinkJobEnd end;
    Key32 vaultKey;
};

// Signs this device in with the received account, with the context every
// account job of the registration slot runs with (home folder, random
// source, derivation cost, host name).
LinkLoginEnd regLinkLoginWorker(const LinkLoginRequest& request, const AccountJobContext& context);

// The context's environment must outlive the job; its refresh wakes the GUI.
// A done log-in leaves the vault key in `link` before the status is stored.
Status spawnLinkLogin(WorkerJob& slot, NewDeviceLink& link, LinkLoginRequest request, AccountJobContext context);

// ---- existing device ---------------------------------------------------------------------

// What approving a new device needs: the typed code and the account to hand over.
struct ApproveRequest {
    std::string code;
    std::string username;
    AccountSecret secret;
    LinkServer server;
};

LinkJobEnd approveWorker(const ApproveRequest& request, const LinkClock& clock, const RandomSource& random);

Status spawnApprove(WorkerJob& slot, ApproveRequest request, LinkClock clock, RandomSource random, Refresh refresh);

}  // namespace ridaz
