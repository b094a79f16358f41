// The application's start-up, inside the backend's first frame, and its
// teardown, inside the backend's quit callback before the toolkit window
// goes; and the table through which the SDL runner drives the application.
//
// Start-up: vault folder, wiring of the vault state to the toolkit and the
// account library, gui.json, the vault and Incoming folders, config.json
// (no user record: the registration screen). No worker starts.
//
// Teardown: the window is hidden and every waiting job told to give up
// before any thread is joined, so quitting never waits minutes on a link
// handshake or an approval; then the joins, the wipe of the session's key,
// the last save of gui.json (pending entries a job held come back first)
// and the release of the state.
#pragma once

#include <string>

#include "app/shell/AppState.hpp"
#include "backend/SdlApp.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"

namespace ridaz {

// The vault folder: VEREV_ADEDU_ZIR when set and not empty, else "Ridaz" in
// the home folder, made absolute against the working folder when given
// relative (the listing and the workers need an absolute path). HomeNotSet
// without either.
Result<std::string> vaultDirFrom(const Environment& env);

// Creates the vault's Incoming folder (and the vault folder) with mode 0700;
// failures are left for the next attempt.
void ensureIncoming(const AppState& app);

// Start-up, on the GUI thread inside the first frame. `app.vault.env` holds
// the environment. Fails only on the vault folder's path.
Status appStart(AppState& app, vodi::Window& window);

// Teardown, after the last frame.
void appTeardown(AppState& app);

// The runner's table entries (backend/SdlApp.hpp) with `context` the
// AppState, whose `vault.env` the program entry has set: start-up and
// teardown.
Status appInitCallback(void* context, vodi::Window& window);
void appDeinitCallback(void* context);

}  // namespace ridaz
