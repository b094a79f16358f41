// Opening the session once an account job has handed back the vault key:
// the config the job wrote is loaded, the client carries the device's
// access token, and the index load starts at once, so auto-sync, Scan and
// search work without a restart.
#pragma once

#include "app/AppState.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

// Loads config.json into the vault state, builds the session's client from
// its device record, installs `vaultKey` in the new session and starts the
// index worker. Errors of loading the config and building the client
// (MissingDevice without a device record); the state keeps no session then.
Status openSessionWithKey(AppState& app, const Key32& vaultKey);

}  // namespace ridaz
