// The first-run screens a device shows once, after its vault is first
// opened: the welcome card (the intro), then the offer to run the folder
// wizard. Each is a card centred in the window; leaving it records in
// gui.json that it was shown, so neither comes back, also after a restart.
// A failed save is not reported: the flag holds for this run all the same.
#pragma once

namespace ridaz {

struct AppState;

// "Welcome to Ridaz" and "Get started", which marks the intro shown and
// returns to browsing; the offer follows in the next frame.
void renderIntro(AppState& app);

// "Set up your vault folders?" with "Not now" (back to browsing) and "Use
// the wizard" (the folder wizard at its start); either marks the offer made.
void renderWizardOffer(AppState& app);

}  // namespace ridaz
