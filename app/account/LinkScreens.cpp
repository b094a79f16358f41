/*
 * Handles the new device's side of linking: show a code, wait for the other device, then log in
 * with the account password. Drawing code only raises request flags or the cancel mark; the take
 * functions turn a request into a worker, and collectLinkJob picks up its result and moves the
 * phase from link_code to link_finish or opens the session. Both workers share the slot
 * app.registration_job, so reg.busy bars a second start and the earlier thread is joined before
 * the slot is used again.
 */
#include "app/account/LinkScreens.hpp"

#include <array>
#include <span>

#include "account/KeyFiles.hpp"
#include "account/LinkCode.hpp"
#include "account/LinkWorkers.hpp"
#include "account/LogIn.hpp"
#include "app/account/RegistrationScreen.hpp"
#include "app/account/RegistrationSteps.hpp"
#include "app/account/UnlockJob.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/FormWidgets.hpp"
#include "core/foundation/Secret.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz {

namespace {

using Src = std::source_location;

constexpr std::size_t kSecondaryText = 8;

void linkIntro(AppState& app) {
    cardExplanation(Src::current(), kLinkIntroText);
    if (cardButton(Src::current(), "Show link code", ButtonStyle::primary, 12)) app.link_start_requested = true;
    cardMessage(Src::current(), app.reg.message);
    if (cardButton(Src::current(), "Back", ButtonStyle::plain)) {
        // Back to the create form, with the message cleared so that a linking error does not show
        // up there.
        app.reg.mode = RegistrationForm::create;
        app.reg.message.clear();
    }
}

// The code as this device shows it, in a read-only view: the entry edits a
// copy made afresh each frame, so it can be selected but not changed.
void linkCodeView(const AppState& app) {
    LinkCode code;
    code.channel = app.new_device_link.session.channel;
    code.words = app.new_device_link.session.words;
    const std::string shown = formatLinkCode(code);
    // The copy below has no length check: it relies on the formatted code fitting in
    // kLinkCodeMaxSize bytes.
    std::array<char, kLinkCodeMaxSize> copy{};
    std::copy(shown.begin(), shown.end(), copy.begin());

    vodi::Options o;
    o.font = vodi::currentWindow().theme.font_mono;
    o.expand = vodi::Expand::horizontal;
    (void)fieldEntry(Src::current(), copy, false, o);
    // Takes the formatted code itself, not the entry's copy, so typing in the entry cannot alter
    // what is copied.
    if (cardButton(Src::current(), "Copy code", ButtonStyle::secondary, 2)) vodi::clipboardTextSet(shown);
}

void linkCodeStep(AppState& app) {
    cardHeading(Src::current(), "Link this device");
    if (app.link_present) {
        cardExplanation(Src::current(), "On your other, signed-in device, choose \"Link a device\" and type this code:");
        linkCodeView(app);
    }
    if (app.reg.busy) {
        textLine(Src::current(), kLinkWaitingText, FontRole::body, 10, kSecondaryText);
        // Only leaves a mark for the worker. The screen moves on when collectLinkJob finds the job
        // ended and the mark set.
        if (cardButton(Src::current(), "Cancel", ButtonStyle::plain))
            app.new_device_link.cancel.store(1, std::memory_order_release);
        cardMessage(Src::current(), app.reg.message);
        return;
    }
    // Reached only while no job runs, so a new code can be requested without two workers sharing
    // the link record.
    if (cardButton(Src::current(), "Try again", ButtonStyle::primary, 12)) app.link_start_requested = true;
    cardMessage(Src::current(), app.reg.message);
    if (cardButton(Src::current(), "Cancel", ButtonStyle::plain)) app.reg_leave_requested = true;
}

void linkFinishStep(AppState& app) {
    cardHeading(Src::current(), "Finish linking");
    cardExplanation(Src::current(),
                    "Your device is connected. Enter your account password to finish setting it up. It's the same "
                    "password you use on your other device.");
    cardInputRow(Src::current(), "Account password", app.reg.passphrase, true);
    cardInputRow(Src::current(), "Device name", app.reg.device_name);
    if (cardButton(Src::current(), "Finish", ButtonStyle::primary, 12)) app.link_finish_requested = true;
    cardMessage(Src::current(), app.reg.message);
    if (cardButton(Src::current(), "Cancel", ButtonStyle::plain)) app.reg_leave_requested = true;
}

bool onRegistrationScreen(const AppState& app) { return app.screen == Screen::registration; }

bool linkJobEnded(const AppState& app) {
    JobStatus status = jobStatus(app.registration_job.job);
    return status == JobStatus::done || status == JobStatus::failed;
}

// The sentence for a start that failed before the channel was opened.
std::optional<std::string_view> linkStartRefusal(const AppState& app) {
    // Three outcomes: the check itself failed, a key file exists, or the way is free. A failed
    // check refuses the start as well, so it is never taken to mean that there is no vault.
    Result<bool> hasVault = hasMasterKeyFile(app.vault.env);
    if (!hasVault) return kLinkCouldNotStart;
    if (*hasVault) return kLinkAlreadyHasVault;
    return std::nullopt;
}

}  // namespace

// ---- Drawing ----------------------------------------------------------------------------

void renderLinkSteps(AppState& app) {
    if (!onRegistrationScreen(app)) return;
    RegState& reg = app.reg;
    // The finishing step's log-in shows only the card's "Contacting server…".
    if (reg.busy && reg.phase != RegPhase::link_code) return;
    // The form phase is shared with the other registration forms, so it draws here only in link
    // mode.
    switch (reg.phase) {
        case RegPhase::form:
            if (reg.mode == RegistrationForm::link) linkIntro(app);
            return;
        case RegPhase::link_code: linkCodeStep(app); return;
        case RegPhase::link_finish: linkFinishStep(app); return;
        case RegPhase::result: return;
    }
    fatal("renderLinkSteps: registration phase outside the set");
}

// ---- Action tail ----------------------------------------------------------------------------

void takeLinkStartRequest(AppState& app) {
    if (!app.link_start_requested) return;
    // Cleared before the checks, so a request that is turned down is dropped instead of being
    // tried again every frame.
    app.link_start_requested = false;
    RegState& reg = app.reg;
    if (!onRegistrationScreen(app) || reg.busy) return;

    // Joined before the link record is discarded and refilled, so no earlier worker can still be
    // using it.
    joinWorkerThread(app.registration_job.job.thread);
    if (app.link_present) discardLink(app);

    const LinkServer server = linkServerFrom(app.vault.env);
    Result<ApiClient> client = linkClient(server);
    if (!client) {
        reg.message.assign(kLinkCouldNotReach);
        return;
    }
    if (std::optional<std::string_view> refusal = linkStartRefusal(app)) {
        reg.message.assign(*refusal);
        apiClientDeinit(*client);
        return;
    }
    // The client serves only to open the session and is released on each path from here; the
    // worker is given `server` instead.
    std::expected<LinkSession, std::string_view> session = startNewDeviceLink(*client, systemRandom());
    apiClientDeinit(*client);
    if (!session) {
        reg.message.assign(session.error());
        return;
    }

    app.new_device_link.session = std::move(*session);
    app.link_present = true;
    reg.phase = RegPhase::link_code;
    reg.busy = true;
    reg.message.clear();
    // Reset before the spawn: a mark left from an earlier try would stop the new worker, and a
    // reset after it could wipe out a fresh cancel.
    app.new_device_link.cancel.store(0, std::memory_order_release);
    // A failed spawn leaves its error name in the slot, unshown; "Try again" follows.
    if (!spawnLinkHandshake(app.registration_job.job, app.new_device_link, server, quitAwareLinkClock(app),
                            app.vault.refresh))
        reg.busy = false;
}

void takeLinkFinishRequest(AppState& app) {
    if (!app.link_finish_requested) return;
    app.link_finish_requested = false;
    RegState& reg = app.reg;
    // Besides the usual guards, the log-in needs a live link whose payload has come in, as the
    // user name and secret below are taken from it.
    if (!onRegistrationScreen(app) || reg.busy || !app.link_present || !app.new_device_link.payloadArrived) return;

    // The join also makes what the handshake worker wrote visible here before the link record is
    // copied into the request.
    joinWorkerThread(app.registration_job.job.thread);
    // An empty password is turned away without starting a job; the link stays, so the user can
    // type it and press "Finish" again.
    if (fieldView(reg.passphrase).empty()) {
        reg.message.assign(kLinkEnterPassword);
        return;
    }
    LinkLoginRequest request;
    request.username = app.new_device_link.username;
    request.secret = app.new_device_link.secret;
    // The request carries its own copy of the password, so the worker does not depend on the
    // form's field.
    request.password = SecretString(fieldView(reg.passphrase));
    request.deviceName.assign(fieldView(reg.device_name));
    request.server = linkServerFrom(app.vault.env);
    reg.message.clear();
    reg.busy = true;
    if (!spawnLinkLogin(app.registration_job.job, app.new_device_link, std::move(request), accountJobContext(app)))
        reg.busy = false;
}

// True means that an ended link job was taken here; false means there was none for this screen to
// take.
bool collectLinkJob(AppState& app) {
    RegState& reg = app.reg;
    if (!onRegistrationScreen(app) || !reg.busy || reg.mode != RegistrationForm::link || !linkJobEnded(app))
        return false;
    const bool succeeded = takeEndedCardJob(app);
    // Looked at before the result, so a cancel wins even over a job that succeeded.
    if (app.new_device_link.cancel.load(std::memory_order_acquire) != 0) {
        app.new_device_link.cancel.store(0, std::memory_order_release);
        restartRegistration(app);
        return true;
    }
    // A failure leaves the phase alone, so the user stays at the step that failed and can repeat
    // it.
    if (!succeeded) return true;
    // Success in this phase means the handshake is done; success in the next one is the log-in,
    // handled below.
    if (reg.phase == RegPhase::link_code) {
        reg.phase = RegPhase::link_finish;
        return true;
    }
    // The log-in wrote master.enc and the config; should the session not
    // open now, the unlock screen that follows opens it with the password.
    Key32 vaultKey = app.new_device_link.vaultKey;
    // The vault key was copied out before this wipe; that copy is zeroed as soon as the open call
    // returns, whether it succeeded or not.
    wipeRegistrationSecrets(app);
    Result<OpenedSession> opened = openSessionWithKey(app.vault.env, vaultKey);
    secureZero(vaultKey.data(), vaultKey.size());
    if (opened) adoptOpenedSession(app, std::move(*opened));
    return true;
}

// ---- Shared routines ----------------------------------------------------------------------

void restartRegistration(AppState& app) {
    // Call this only when the link worker has ended, since it throws away the record that worker
    // uses. The form is prepared last, after the old link and secrets are gone.
    discardLink(app);
    wipeRegistrationSecrets(app);
    prepareRegistration(app);
}

}  // namespace ridaz
