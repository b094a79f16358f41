#include "app/shell/AppState.hpp"

#include "app/shell/AppJobs.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

AppState::~AppState() {
    // Some workers write records declared after the vault's slots (share
    // results, sharing keys), so every thread is joined before any member
    // goes; none of the joins may wait on a job that only gives up when told.
    cancelAllJobs(*this);
    joinAllJobs(*this);
}

bool modalBusy(const AppState& app) {
    if (!app.modal) return false;
    switch (app.modal->kind) {
        case ModalKind::settings:
        case ModalKind::plan:
        case ModalKind::meta_editor:
        case ModalKind::move_picker:
        case ModalKind::operation:
        case ModalKind::shared_with_me: return false;
        // Its job's result is copied into it when collected: until then it stays.
        case ModalKind::share: return app.modal->share && app.modal->share->sending;
        // The approval job reports into the dialog, and the dialog holds
        // the secret the job was handed.
        case ModalKind::link_approval: return app.modal->link_approval && app.modal->link_approval->busy;
    }
    fatal("modalBusy: modal outside the set");
}

bool openModal(AppState& app, Modal modal) {
    if (modalBusy(app)) return false;
    app.modal = std::move(modal);
    return true;
}

void clearSelection(AppState& app) { app.selection.clear(); }

void discardLink(AppState& app) {
    NewDeviceLink& link = app.new_device_link;
    link.session = LinkSession{};
    link.confirmed = false;
    link.payloadArrived = false;
    secureZero(link.username.data(), link.username.size());
    link.username.clear();
    link.secret = AccountSecret{};
    link.vaultKey = Key32{};
    app.link_present = false;
}

void wipeRegistrationSecrets(AppState& app) {
    if (app.screen != Screen::registration) return;
    discardLink(app);
    RegState& reg = app.reg;
    secureZero(reg.passphrase.data(), reg.passphrase.size());
    secureZero(reg.confirm.data(), reg.confirm.size());
    secureZero(reg.words.data(), reg.words.size());
    secureZero(reg.new_secret.data(), reg.new_secret.size());
    reg = RegState{};
    app.screen = Screen::browsing;
}

}  // namespace ridaz
