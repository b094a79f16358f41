// The settings window's account requests in the frame's action tail: the
// contact details, the passphrase change and the recovery keys. The window
// only edits its buffers and raises request flags; these steps check the
// request, start the account worker in its slot, collect its end and show
// the outcome in the window's fields. Every step clears its request first:
// a request that cannot be carried out now is dropped, never kept.
//
// What may run beside what:
//   - the contact save and the passphrase change wait for no job but are
//     refused while any job uses the session's client (sessionClientBusy),
//     with the busy sentence;
//   - a rotation is refused while a job writes the index, since it writes the
//     index itself, through the index edit loop; its end loads the index
//     again, so "Show recovery keys" lists the new keys.
//
// Typed passphrases and shown recovery phrases are overwritten with zeros,
// not only marked absent, once their form closes or the window does.
#pragma once

#include <string_view>

namespace ridaz {

struct AppState;

inline constexpr std::string_view kAccountJobBusy = "Busy syncing. Please try again in a moment.";
// The rotation is done and the new keys work, but the vault index still
// holds the old ones: this is the one moment the user can write them down.
inline constexpr std::string_view kRecoveryNotInIndex =
    "The new recovery keys work, but they couldn't be saved to your vault index. Write them down now: "
    "\"Show recovery keys\" still lists the old ones.";

// "Hide" of the recovery keys: the shown phrases and those a finished
// rotation still holds in its slot (a running rotation's stay its worker's)
// are zeroed, and the list is no longer shown.
void hideRecoveryPhrases(AppState& app);

// "Hide" of the Account Secret: its words zeroed and no longer shown.
void hideSecretWords(AppState& app);

// The contact form's Save: the checks, then the save job.
void takeContactSave(AppState& app);
// A contact save's end: config.json and the window's details take the new
// values, or the form shows why not.
void collectContactSave(AppState& app);

// The passphrase form's Save: the checks, then the change job.
void takePassphraseChange(AppState& app);
// A passphrase change's end: the form closes with its entries wiped and the
// confirmation shows, or the form shows why not.
void collectPassphraseChange(AppState& app);

// "Show recovery keys": the loaded index's keys, at most eight.
void takeRecoveryShow(AppState& app);
// "Rotate" and "Set up recovery keys".
void takeRecoveryRotate(AppState& app);
// A rotation's end: the new keys listed at once, and the index loaded again.
void collectRecoveryRotation(AppState& app);

// Once the settings window is no longer the open modal: its details are
// dropped, every form without a running job closes and is wiped, and the
// shown Account Secret words are wiped.
void resetClosedSettings(AppState& app);

// The steps above in their order, then the reset; asks for another frame
// when a step changed what the window shows. Every frame.
void runAccountJobSteps(AppState& app);

}  // namespace ridaz
