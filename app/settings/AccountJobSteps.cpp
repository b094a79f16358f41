#include "app/settings/AccountJobSteps.hpp"

#include <algorithm>
#include <string>
#include <utility>

#include "account/AccountChanges.hpp"
#include "account/InputChecks.hpp"
#include "app/account/RegistrationSteps.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Secret.hpp"
#include "core/storage/ConfigStore.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz {

namespace {

template <std::size_t N>
void zeroField(TextField<N>& field) {
    secureZero(field.data(), field.size());
}

// A running job's end, taken: the thread joined, the slot idle, the running
// flag cleared. True after a success; false while the job runs, and after
// a failure, whose sentence (or `fallback` when it left none) goes to
// `message`.
bool tookSuccess(WorkerJob& job, bool& running, std::string& message, std::string_view fallback) {
    if (!running) return false;
    const JobStatus status = jobStatus(job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    joinWorkerThread(job.thread);
    running = false;
    if (status == JobStatus::failed) message = job.error.empty() ? std::string(fallback) : job.error;
    jobReset(job);
    return status == JobStatus::done;
}

// The phrases of a finished rotation still held by its slot, wiped (their
// strings wipe themselves as they go). A running rotation's are its
// worker's until it ends.
void dropRotationResult(RecoverySlot& slot) {
    if (jobRunning(slot.job)) return;
    slot.phrases.clear();
    slot.fresh = false;
    slot.in_index = false;
}

void clearShownPhrases(AppState& app) {
    for (auto& phrase : app.recovery_phrases) zeroField(phrase);
    app.recovery_phrase_lengths.fill(0);
    app.recovery_phrase_count = 0;
}


// One phrase into the next shown slot: a phrase fills its 107 bytes
// without a zero byte, so the length is kept beside it.
void showPhrase(AppState& app, std::string_view phrase) {
    const std::size_t i = app.recovery_phrase_count;
    require(i < kShownRecoveryKeys, "showPhrase: more recovery phrases than the window lists");
    const std::size_t n = std::min(phrase.size(), kRecoveryPhraseSize);
    zeroField(app.recovery_phrases[i]);
    std::copy_n(phrase.data(), n, app.recovery_phrases[i].begin());
    app.recovery_phrase_lengths[i] = n;
    app.recovery_phrase_count = i + 1;
}

void wipePassphraseEntries(AppState& app) {
    zeroField(app.new_passphrase);
    zeroField(app.confirm_passphrase);
}

// After a save on the server: config.json, then the session's copy of it,
// take the new contact details. False when config.json could not be read or
// written.
bool storeContactLocally(AppState& app) {
    Result<std::optional<Config>> loaded = loadConfig(app.vault.env);
    if (!loaded || !*loaded || !(*loaded)->user) return false;
    Config& config = **loaded;
    config.user->email = contactText(fieldView(app.contact_email));
    config.user->phone = contactText(fieldView(app.contact_phone));
    if (!saveConfig(app.vault.env, config)) return false;
    if (sessionOpen(app)) {
        // A failed read keeps the session's older copy; the next sync end reads it again.
        if (auto again = loadConfig(app.vault.env); again && *again) app.vault.config = std::move(**again);
    }
    return true;
}

// What the window shows of these steps, compared before and after them.
struct StepsSnapshot {
    bool contact_save_running = false;
    bool passphrase_change_running = false;
    bool recovery_rotate_running = false;
    friend bool operator==(const StepsSnapshot&, const StepsSnapshot&) = default;
};

StepsSnapshot stepsSnapshot(const AppState& app) {
    return StepsSnapshot{app.contact_save_running, app.passphrase_change_running, app.recovery_rotate_running};
}

bool requestPending(const AppState& app) {
    return app.contact_save_requested || app.passphrase_change_requested || app.recovery_show_requested ||
           app.recovery_rotate_requested;
}

}  // namespace

// ---- Shown secrets ----------------------------------------------------------------------------

void hideRecoveryPhrases(AppState& app) {
    clearShownPhrases(app);
    dropRotationResult(app.recovery_job);
    app.recovery_shown = false;
}

void hideSecretWords(AppState& app) {
    zeroField(app.secret_words);
    app.secret_words_length = 0;
    app.secret_shown = false;
}

// ---- Contact details --------------------------------------------------------------------------

void takeContactSave(AppState& app) {
    if (!app.contact_save_requested) return;
    app.contact_save_requested = false;
    if (app.contact_save_running) return;
    joinWorkerThread(app.contact_job.job.thread);
    // The job's own client sends with the session's token, which a running
    // token refresh may be replacing: anything on the session's client waits.
    if (sessionClientBusy(app)) {
        app.contact_message = kAccountJobBusy;
        return;
    }
    const std::string_view email = fieldView(app.contact_email);
    const std::string_view phone = fieldView(app.contact_phone);
    if (std::optional<std::string_view> refused = contactDetailsCheck(email, phone)) {
        app.contact_message = *refused;
        return;
    }
    app.contact_message.clear();
    app.contact_job.job.error.clear();
    app.contact_save_running = true;
    // A failed spawn leaves its error in the slot unshown: the collection
    // only takes a running save, and the next Save starts afresh.
    if (!saveContactWorker(app.contact_job, std::string(email), std::string(phone), accountJobContext(app)))
        app.contact_save_running = false;
}

void collectContactSave(AppState& app) {
    if (!tookSuccess(app.contact_job.job, app.contact_save_running, app.contact_message,
                     "Could not save the contact details."))
        return;
    if (!storeContactLocally(app)) {
        app.contact_message = "Saved on the server, but the local copy couldn't be updated.";
        return;
    }
    app.contact_editing = false;
    app.contact_message.clear();
    reloadConfig(app);
}

// ---- Passphrase -------------------------------------------------------------------------------

void takePassphraseChange(AppState& app) {
    if (!app.passphrase_change_requested) return;
    app.passphrase_change_requested = false;
    if (app.passphrase_change_running) return;
    joinWorkerThread(app.password_job.job.thread);
    const std::string_view passphrase = fieldView(app.new_passphrase);
    if (!sessionOpen(app))
        app.passphrase_message = "Your session is locked. Reopen and try again.";
    else if (sessionClientBusy(app))
        app.passphrase_message = kAccountJobBusy;
    else if (passphrase.size() < kPassphraseMinSize)
        app.passphrase_message = "Passphrase must be at least 8 characters.";
    else if (fieldView(app.confirm_passphrase) != passphrase)
        app.passphrase_message = "The passphrases don't match.";
    else if (passphraseStrength(passphrase) < kPassphraseMinStrength)
        app.passphrase_message = "That passphrase is too weak.";
    else {
        app.passphrase_message.clear();
        app.password_job.job.error.clear();
        app.passphrase_change_running = true;
        SessionKey key{app.vault.session->vaultKey};
        if (!changePasswordWorker(app.password_job, std::string(passphrase), std::move(key), accountJobContext(app)))
            app.passphrase_change_running = false;
    }
}

void collectPassphraseChange(AppState& app) {
    if (!tookSuccess(app.password_job.job, app.passphrase_change_running, app.passphrase_message,
                     "Could not change the passphrase."))
        return;
    wipePassphraseEntries(app);
    app.passphrase_form_open = false;
    app.passphrase_message.clear();
    app.passphrase_changed = true;
}

// ---- Recovery keys ----------------------------------------------------------------------------

void takeRecoveryShow(AppState& app) {
    if (!app.recovery_show_requested) return;
    app.recovery_show_requested = false;
    hideRecoveryPhrases(app);
    // While the index job runs it replaces the loaded index: not read then.
    if (jobStatus(app.vault.indexJob) != JobStatus::done) {
        app.recovery_message = "Your vault index is still loading. Try again in a moment.";
        return;
    }
    if (!app.vault.index) {
        app.recovery_message = "No vault index is loaded.";
        return;
    }
    for (const RecoveryKeyEntry& key : app.vault.index->recovery_keys) {
        if (app.recovery_phrase_count == kShownRecoveryKeys) break;
        showPhrase(app, key.phrase);
    }
    app.recovery_message.clear();
    app.recovery_shown = true;
}

void takeRecoveryRotate(AppState& app) {
    if (!app.recovery_rotate_requested) return;
    app.recovery_rotate_requested = false;
    if (app.recovery_rotate_running) return;
    hideRecoveryPhrases(app);
    // The rotation writes the index; beside another writer it would race it
    // and the reload at its end would show neither's outcome for sure.
    if (indexWriterRunning(app)) {
        app.recovery_message = kAccountJobBusy;
        return;
    }
    app.recovery_message.clear();
    app.recovery_job.job.error.clear();
    app.recovery_rotate_running = true;
    SessionKey key;
    if (sessionOpen(app)) key.vault_key = app.vault.session->vaultKey;
    // A failed spawn leaves the slot failed with the error's name, which the
    // collection right after shows.
    (void)rotateRecoveryWorker(app.recovery_job, std::move(key), accountJobContext(app));
}

void collectRecoveryRotation(AppState& app) {
    RecoverySlot& slot = app.recovery_job;
    if (!tookSuccess(slot.job, app.recovery_rotate_running, app.recovery_message, "Could not rotate the recovery keys."))
        return;
    const bool inIndex = slot.in_index;
    if (slot.fresh) {
        require(slot.phrases.size() <= kShownRecoveryKeys, "collectRecoveryRotation: more keys than the window lists");
        clearShownPhrases(app);
        for (const SecretString& phrase : slot.phrases) {
            require(phrase.view().size() <= kRecoveryPhraseSize, "collectRecoveryRotation: phrase too long");
            showPhrase(app, phrase.view());
        }
        app.recovery_keys_in_index = app.recovery_phrase_count;
        dropRotationResult(slot);
    }
    app.recovery_message = inIndex ? std::string() : std::string(kRecoveryNotInIndex);
    app.recovery_shown = true;
    // The loaded index still holds the old keys; a writer that runs now
    // loads the index again at its own end.
    if (inIndex && !indexWriterRunning(app)) startIndexWorker(app);
}

// ---- The window closed ------------------------------------------------------------------------

void resetClosedSettings(AppState& app) {
    if (!app.account_details) return;
    if (app.modal && app.modal->kind == ModalKind::settings) return;
    clearAccountDetails(app);
    // A form whose job runs keeps its state: the job reads its buffers, and
    // its collection finishes the form.
    if (!app.contact_save_running) {
        app.contact_editing = false;
        app.contact_message.clear();
    }
    if (!app.passphrase_change_running) {
        app.passphrase_form_open = false;
        app.passphrase_changed = false;
        app.passphrase_message.clear();
        wipePassphraseEntries(app);
    }
    if (!app.recovery_rotate_running) {
        hideRecoveryPhrases(app);
        app.recovery_message.clear();
    }
    hideSecretWords(app);
}

void runAccountJobSteps(AppState& app) {
    const bool requested = requestPending(app);
    const StepsSnapshot before = stepsSnapshot(app);
    takeContactSave(app);
    collectContactSave(app);
    takePassphraseChange(app);
    collectPassphraseChange(app);
    takeRecoveryShow(app);
    takeRecoveryRotate(app);
    collectRecoveryRotation(app);
    resetClosedSettings(app);
    // The window was drawn before these steps: their outcome shows in the
    // next frame, which a job's end or a click would not otherwise bring.
    if (app.window && (requested || stepsSnapshot(app) != before)) vodi::refresh(app.window);
}

}  // namespace ridaz
