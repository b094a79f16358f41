#include "app/AppState.hpp"

#include "app/AppJobs.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

AppState::~AppState() {
    // The slots join their threads as they go; no join may wait on a job
    // that only gives up when told to.
    cancelAllJobs(*this);
}

void clearSelection(AppState& app) { app.selection.clear(); }

void wipeRegistrationSecrets(AppState& app) {
    if (app.screen != Screen::registration) return;
    RegState& reg = app.reg;
    secureZero(reg.passphrase.data(), reg.passphrase.size());
    secureZero(reg.confirm.data(), reg.confirm.size());
    secureZero(reg.words.data(), reg.words.size());
    secureZero(reg.new_secret.data(), reg.new_secret.size());
    reg = RegState{};
    app.screen = Screen::browsing;
}

}  // namespace ridaz
