// The registration screen: one centred card that takes a device without an
// account through creating one, logging in with username, passphrase and
// Account Secret, or recovering with a recovery key, and then shows the new
// Account Secret and recovery keys. The card only collects input and shows
// results; the checks, the job and its collection are the action tail's
// (RegistrationSteps.hpp). The link steps inside the card (mode link and
// the link_code and link_finish phases) belong to the device-linking
// screens, which draw into the card where it leaves room for them.
#pragma once

namespace ridaz {

struct AppState;
struct RegState;

// The card, every frame while `screen` is registration; nothing otherwise.
void renderRegistration(AppState& app);

// The two progress dots under the heading: the first long in the form
// phase, the second long after it.
void stepDots(const RegState& reg);

// The registration screen of a device without an account, its record fresh
// and its device name the host name.
void prepareRegistration(AppState& app);

}  // namespace ridaz
