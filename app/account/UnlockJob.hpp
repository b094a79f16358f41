// Opening the vault: from the typed passphrase and the key files to an open
// session, and keeping that session's tokens fresh while it stays open.
//
// The key derivation (Argon2id) and the requests take seconds, so they run
// on a worker with its own copy of the passphrase; the GUI only starts the
// job, shows that it works, and adopts what the job opened. The same steps
// serve the unlock screen and the end of a registration, log-in or
// recovery, whose job opens the session from the files it has just written
// while it still holds the typed passphrase.
//
// The unlock, in order (a failure of step 1 or 4 never ends an attempt):
//   1. passphrase changed elsewhere: when the server's key epoch is above
//      account.mek's, re-authenticate with the typed passphrase
//   2. the vault key, through account.mek or else master.enc
//   3. the session's client with the device's access token
//   4. a token that expires within a minute is refreshed
//   5. config.json as it now is
//
// Token expiries are compared in milliseconds. A server that sends them in
// seconds (the development server does) would make every token look long
// expired and be refreshed every frame, so a value too small to be a
// millisecond time is read as seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/Crypto.hpp"
#include "app/shell/records/UnlockState.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/WorkerJob.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"

namespace ridaz {

struct AppState;

// The sentences of an ended attempt.
inline constexpr std::string_view kUnlockWrongPassphrase = "Wrong passphrase.";
inline constexpr std::string_view kUnlockFailed = "Could not unlock (network or server error).";
inline constexpr std::string_view kUnlockChangedElsewhere = "Password changed elsewhere. Enter the new one.";
inline constexpr std::string_view kUnlockNotUpdated = "Couldn't update this device. Check your connection.";

// A token expiring within this many milliseconds is refreshed.
inline constexpr std::int64_t kTokenRefreshMarginMs = 60'000;

// An expiry as the server sent it, in milliseconds since 1970.
std::int64_t expiryMs(std::int64_t sent);

// Whether the device's access token expires within the margin at `nowMs`.
bool tokenRefreshDue(const Config& config, std::int64_t nowMs);

// The wall-clock time (ms) from which keepSessionFresh will refresh the
// session's token; none without a session's device record.
std::optional<std::int64_t> tokenRefreshAtMs(const AppState& app);

// The session of an account job that handed back the vault key (log-in of
// a link): config.json loaded and the client built with the device's access
// token. Errors of the config and the client; MissingDevice without a device.
Result<OpenedSession> openSessionWithKey(const Environment& env, const Key32& vaultKey);

// Steps 2 to 5: the session from the key files and config.json. Errors:
// WrongPassword, MissingDevice, and those of the files and the client.
Result<OpenedSession> openSessionFromFiles(const Environment& env, std::string_view passphrase,
                                           const Argon2Params& cost, std::int64_t nowMs);

// The whole attempt, steps 1 to 5, on the calling thread.
UnlockOutcome runUnlock(const Environment& env, std::string_view passphrase, const Argon2Params& cost,
                        std::int64_t nowMs);

// ---- On the GUI thread ----------------------------------------------------------------------

// "Unlock" or Enter: starts the attempt on a worker with a copy of the
// entry's text. Nothing while an attempt runs or a session is open.
void startUnlock(AppState& app);

// Whether an attempt runs; the dialog shows it instead of its buttons.
bool unlockRunning(const AppState& app);

// Takes an ended attempt: the session opened, the entry wiped and the index
// load started; or the sentence shown and the entry kept. Whether it took one.
bool collectUnlock(AppState& app);

// Makes what a job opened the session, releasing any session before, and
// starts the index load.
void adoptOpenedSession(AppState& app, OpenedSession&& opened);

// Between jobs, while a session is open: a token about to expire, or one the
// server refused (`refresh_after_refusal`), is refreshed on a worker; when
// it ends the session's client takes the new bearer line. Never while a job
// that uses the session's client runs.
void keepSessionFresh(AppState& app, std::int64_t nowMs);

}  // namespace ridaz
