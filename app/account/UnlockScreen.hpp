// The locked screen: what a device with an account shows until its vault is
// open. An empty backdrop in the window's background and, in front of it,
// the "Unlock vault" dialog with the passphrase entry, the last attempt's
// sentence, and Quit and Unlock. Unlock (or Enter in the entry) starts the
// attempt at once, on a worker (UnlockJob.hpp); while it runs the dialog
// says so in place of Unlock, from the frame of the click on.
#pragma once

namespace ridaz {

struct AppState;

// The backdrop: a box over the whole window, filled and empty.
void renderLockedBackdrop(AppState& app);

// The dialog. Draws, starts an attempt on Unlock or Enter, and sets
// `quit_requested` on Quit.
void renderUnlockModal(AppState& app);

}  // namespace ridaz
