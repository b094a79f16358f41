// The settings window: General, Sync, Account, Security and Devices in one
// floating window that "Preferences…" opens.
//
// Preferences (hidden files, theme, auto-sync and its interval) are changed
// and written to gui.json in the frame the user changes them. Everything
// that needs the server or the key files (saving contact details, changing
// the passphrase, showing and rotating recovery keys, linking a device) is
// only asked for here: the window edits its buffers in AppState and raises
// a request flag, and the action tail does the work. The one request this
// file takes itself is the Account Secret's: it reads config.json, so it
// runs in the tail, never while the window draws.
//
// Secrets the window shows (the 12 words, the recovery phrases) are zeroed,
// not merely marked absent, when the user hides them.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/shell/AppState.hpp"

namespace ridaz {

// The window, every frame while it is the open modal. When
// `settings_just_opened` is set it is put at 620 by 440 (at most the OS
// window) in the middle of the OS window, and the flag is cleared.
void renderSettings(AppState& app);

// One button of the tab strip; a click selects its tab.
void settingsTabButton(AppState& app, SettingsTab tab, std::string_view label);

// One "label  value" row of the account and device details; `idExtra` keeps
// the rows apart.
void accountField(std::uint64_t idExtra, std::string_view label, std::string_view value);

// The body of the Account, Security and Devices tabs on a device without an
// account.
void settingsNoAccount();

// What the interval slider's value stores: clamped to 10..300 seconds and
// rounded to the nearest 10 (halves away from zero).
std::uint32_t autoSyncIntervalFrom(float value);

// ---- The action tail ------------------------------------------------------------------

// "Show Account Secret": the words are read afresh from config.json and
// shown only when it holds a well-formed secret; anything else shows
// nothing. The decoded secret does not outlive the step.
void takeShowSecretRequest(AppState& app);

// While the window is open, the account texts it shows are loaded once from
// config.json (again after whatever dropped them).
void loadSettingsDetails(AppState& app);

// Loads config.json into `account_details`: six empty texts when it cannot
// be read, the user and device records' texts otherwise.
void reloadConfig(AppState& app);

}  // namespace ridaz
