/*
 * Links this device to an existing account from the registration screen, drawing each step and
 * doing the work its buttons ask for. Drawing mostly records requests in AppState; the action tail
 * of the same frame clears each one and starts a handshake or a log-in on the shared slot
 * registration_job. reg.phase picks the step shown, and reg.busy, set around a spawn and cleared
 * on collection, keeps a second link job from starting. collectLinkJob takes the worker's end: a
 * handshake leads to the password step, a log-in to an open session. The workers are handed
 * new_device_link itself, so a start joins the old thread before replacing its contents.
 */
#include "app/LinkScreens.hpp"

#include <array>
#include <span>

#include "account/KeyFiles.hpp"
#include "account/LinkCode.hpp"
#include "account/LinkWorkers.hpp"
#include "account/LogIn.hpp"
#include "app/AppJobs.hpp"
#include "app/AppLifecycle.hpp"
#include "app/Palette.hpp"
#include "app/SessionOpen.hpp"
#include "core/foundation/Secret.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz {

namespace {

using vodi::CallSite;
using vodi::Options;

// Index into palette_current.colors, for explanations and the waiting line; a change in the order
// of that table must be matched here.
constexpr std::size_t kPaletteSecondaryText = 8;

Options expanding(vodi::Expand expand) {
    Options o;
    o.expand = expand;
    return o;
}

vodi::BoxInitOptions column() {
    vodi::BoxInitOptions init;
    init.dir = vodi::Direction::vertical;
    return init;
}

// Takes the font by value, so the theme's own font keeps its size.
vodi::Font fontSized(vodi::Font font, float size) {
    font.size = size;
    return font;
}

// One label, drawn whole.
void textLine(CallSite src, std::string_view text, const Options& options) {
    vodi::LabelWidget label;
    vodi::labelInitNoFmt(label, src, text, {}, options);
    vodi::labelDraw(label);
    vodi::labelDeinit(label);
}

void heading(CallSite src, std::string_view text) {
    Options o;
    o.font = fontSized(vodi::currentWindow().theme.font_heading, 12);
    textLine(src, text, o);
}

// A sentence of the card: broken into lines to the card's width, body font
// at size 10 in the secondary text colour.
void explanation(CallSite src, std::string_view text) {
    Options o;
    o.font = fontSized(vodi::currentWindow().theme.font_body, 10);
    o.color_text = palette_current.colors[kPaletteSecondaryText];
    o.expand = vodi::Expand::horizontal;
    o.background = false;
    vodi::TextLayoutWidget& layout = vodi::newTextLayout(src, o);
    vodi::textLayoutAddText(layout, text);
    vodi::textLayoutAddTextDone(layout);
    vodi::textLayoutDeinit(layout);
}

// One input row: its caption (padding 10 above, 2 below) and an entry over
// `field` that expands horizontally.
template <std::size_t N>
void inputRow(CallSite src, std::string_view caption, TextField<N>& field, bool masked) {
    vodi::BoxWidget& row = vodi::box(src, column(), expanding(vodi::Expand::horizontal));
    Options captionOptions;
    captionOptions.padding = vodi::Rect{0, 10, 0, 2};
    textLine(std::source_location::current(), caption, captionOptions);
    vodi::TextEntryInitOptions init;
    // The entry edits the field's own memory, so the typed text sits in RegState, where the action
    // tail reads it and wipeRegistrationSecrets zeroes it. The mask does not change what is
    // stored.
    init.text = vodi::TextStorage::ofFixed(std::span<char>(field));
    if (masked) init.password_mask = "*";
    vodi::TextEntryWidget& entry =
        vodi::textEntry(std::source_location::current(), init, expanding(vodi::Expand::horizontal));
    vodi::textEntryDeinit(entry);
    vodi::boxDeinit(row);
}

// A button of the card: the style's look, expanding horizontally, with the
// top margin primary (12) and copy (2) buttons have.
bool cardButton(CallSite src, std::string_view text, ButtonStyle style) {
    Options o = buttonOptions(palette_current, style);
    o.expand = vodi::Expand::horizontal;
    // The plain style matches neither test and keeps the margin buttonOptions gave it.
    if (style == ButtonStyle::primary) o.margin = vodi::Rect{0, 12, 0, 0};
    if (style == ButtonStyle::secondary) o.margin = vodi::Rect{0, 2, 0, 0};
    return vodi::button(src, text, o);
}

void linkIntro(AppState& app) {
    explanation(std::source_location::current(), kLinkIntroText);
    if (cardButton(std::source_location::current(), "Show link code", ButtonStyle::primary))
        app.link_start_requested = true;
    if (cardButton(std::source_location::current(), "Back", ButtonStyle::plain)) {
        // Nothing has started at this point, so going back only switches the form and drops the
        // old message; there is no job to stop and no request to record.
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
    std::array<char, kLinkCodeMaxSize> copy{};
    // The copy has no bounds check: formatLinkCode must give at most kLinkCodeMaxSize characters.
    // The array starts zeroed, so a shorter code is followed by zeros.
    std::copy(shown.begin(), shown.end(), copy.begin());

    vodi::TextEntryInitOptions init;
    init.text = vodi::TextStorage::ofFixed(std::span<char>(copy));
    Options o;
    o.font = vodi::currentWindow().theme.font_mono;
    o.expand = vodi::Expand::horizontal;
    vodi::TextEntryWidget& entry = vodi::textEntry(std::source_location::current(), init, o);
    vodi::textEntryDeinit(entry);
    // Copies the formatted string, not the entry's buffer, so an edit made in the entry during
    // this frame cannot reach the clipboard.
    if (cardButton(std::source_location::current(), "Copy code", ButtonStyle::secondary))
        vodi::clipboardTextSet(shown);
}

// Has two looks within the link_code phase. While the handshake runs it shows the waiting line and
// a Cancel that signals the worker; once the job has failed or could not be spawned, it offers a
// new start or a way out.
void linkCodeStep(AppState& app) {
    heading(std::source_location::current(), "Link this device");
    if (app.link_present) {
        explanation(std::source_location::current(),
                    "On your other, signed-in device, choose \"Link a device\" and type this code:");
        linkCodeView(app);
    }
    // This Cancel only raises the flag. The phase and the busy mark stay as they are until the
    // worker ends and collectLinkJob sees the flag, so the link is not discarded under a running
    // thread.
    if (app.reg.busy) {
        Options waiting;
        waiting.color_text = palette_current.colors[kPaletteSecondaryText];
        textLine(std::source_location::current(), kLinkWaitingText, waiting);
        if (cardButton(std::source_location::current(), "Cancel", ButtonStyle::plain))
            app.new_device_link.cancel.store(1, std::memory_order_release);
        return;
    }
    if (cardButton(std::source_location::current(), "Try again", ButtonStyle::primary))
        app.link_start_requested = true;
    // With no job running there is no worker to signal, so leaving goes through the ordinary
    // request, which takeRegLeaveRequest answers by restarting registration.
    if (cardButton(std::source_location::current(), "Cancel", ButtonStyle::plain)) app.reg_leave_requested = true;
}

void linkFinishStep(AppState& app) {
    heading(std::source_location::current(), "Finish linking");
    explanation(std::source_location::current(),
                "Your device is connected. Enter your account password to finish setting it up. It's the same "
                "password you use on your other device.");
    inputRow(std::source_location::current(), "Account password", app.reg.passphrase, true);
    inputRow(std::source_location::current(), "Device name", app.reg.device_name, false);
    if (cardButton(std::source_location::current(), "Finish", ButtonStyle::primary))
        app.link_finish_requested = true;
    if (cardButton(std::source_location::current(), "Cancel", ButtonStyle::plain)) app.reg_leave_requested = true;
}

bool onRegistrationScreen(const AppState& app) { return app.screen == Screen::registration; }

// Success and failure both count as an end; with any other status the job is left alone until a
// later frame.
bool linkJobEnded(const AppState& app) {
    JobStatus status = jobStatus(app.registration_job.job);
    return status == JobStatus::done || status == JobStatus::failed;
}

// The sentence for a start that failed before the channel was opened.
std::optional<std::string_view> linkStartRefusal(const AppState& app) {
    Result<bool> hasVault = hasMasterKeyFile(app.vault.env);
    // When the check itself fails the link is refused as well, so linking goes on only when the
    // master key file is known to be absent.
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
    switch (reg.phase) {
        // The form phase is shared with account creation, so the intro is drawn only when the link
        // form was chosen.
        case RegPhase::form:
            if (reg.mode == RegistrationForm::link) linkIntro(app);
            return;
        case RegPhase::link_code: linkCodeStep(app); return;
        case RegPhase::link_finish: linkFinishStep(app); return;
        case RegPhase::result: return;
    }
    // Every listed phase returns above, so only a value outside the enumeration gets here.
    fatal("renderLinkSteps: registration phase outside the set");
}

// ---- Action tail ----------------------------------------------------------------------------

void takeLinkStartRequest(AppState& app) {
    if (!app.link_start_requested) return;
    app.link_start_requested = false;
    RegState& reg = app.reg;
    if (!onRegistrationScreen(app) || reg.busy) return;

    // reg.busy is false here, so no link job is still awaiting collection, but the slot may hold a
    // finished thread. It is joined before discardLink and the new session touch the state that
    // thread was given.
    joinWorkerThread(app.registration_job.job.thread);
    if (app.link_present) discardLink(app);

    const LinkServer server = linkServerFrom(app.vault.env);
    Result<ApiClient> client = linkClient(server);
    if (!client) {
        reg.message.assign(kLinkCouldNotReach);
        return;
    }
    // Checked before startNewDeviceLink, so a device that already has a vault opens no session.
    // The client exists by now, so this exit must release it, as the path after the start does.
    if (std::optional<std::string_view> refusal = linkStartRefusal(app)) {
        reg.message.assign(*refusal);
        apiClientDeinit(*client);
        return;
    }
    std::expected<LinkSession, std::string_view> session = startNewDeviceLink(*client, systemRandom());
    apiClientDeinit(*client);
    if (!session) {
        reg.message.assign(session.error());
        return;
    }

    // The session, the phase and the cleared cancel flag are all in place before the spawn,
    // because the worker gets new_device_link at once. A flag left at 1 would make collectLinkJob
    // treat the new handshake as cancelled.
    app.new_device_link.session = std::move(*session);
    app.link_present = true;
    reg.phase = RegPhase::link_code;
    reg.busy = true;
    reg.message.clear();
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
    // The busy test comes before payloadArrived, so the flag is not read while a link job is
    // marked as running. Without an arrived payload there is no username or secret to log in with.
    if (!onRegistrationScreen(app) || reg.busy || !app.link_present || !app.new_device_link.payloadArrived) return;

    joinWorkerThread(app.registration_job.job.thread);
    // An empty password is refused before anything is spawned; the link and the phase stay, so the
    // user can type it and press Finish again.
    if (fieldView(reg.passphrase).empty()) {
        reg.message.assign(kLinkEnterPassword);
        return;
    }
    LinkLoginRequest request;
    request.username = app.new_device_link.username;
    request.secret = app.new_device_link.secret;
    request.password = SecretString(fieldView(reg.passphrase));
    request.deviceName.assign(fieldView(reg.device_name));
    request.server = linkServerFrom(app.vault.env);
    reg.message.clear();
    reg.busy = true;
    // The request is moved into the call, so after a failed spawn the next press builds a new one
    // from the fields, which still hold what was typed.
    if (!spawnLinkLogin(app.registration_job.job, app.new_device_link, std::move(request), accountJobContext(app)))
        reg.busy = false;
}

void takeRegLeaveRequest(AppState& app) {
    if (!app.reg_leave_requested) return;
    app.reg_leave_requested = false;
    if (!onRegistrationScreen(app)) return;
    const RegPhase phase = app.reg.phase;
    // In the two link phases leaving returns to a fresh registration; from the form or the result
    // it wipes the fields and goes to the browsing screen.
    if (phase == RegPhase::link_code || phase == RegPhase::link_finish)
        restartRegistration(app);
    else
        wipeRegistrationSecrets(app);
}

// Returns true when it took a job's end and false when there was nothing to take. The mode test
// matters because the slot and reg.busy belong to registration as a whole, and another form's job
// must not be consumed here.
bool collectLinkJob(AppState& app) {
    RegState& reg = app.reg;
    if (!onRegistrationScreen(app) || !reg.busy || reg.mode != RegistrationForm::link || !linkJobEnded(app))
        return false;
    WorkerJob& job = app.registration_job.job;
    const JobStatus status = jobStatus(job);
    jobReset(job);
    reg.busy = false;

    // Tested before the job's status, so a cancel wins even when the handshake succeeded or failed
    // just as the button was pressed.
    if (app.new_device_link.cancel.load(std::memory_order_acquire) != 0) {
        app.new_device_link.cancel.store(0, std::memory_order_release);
        restartRegistration(app);
        return true;
    }
    // The phase is left alone, so a failed handshake shows "Try again" and a failed log-in shows
    // the password step again with its fields kept.
    if (status == JobStatus::failed) {
        reg.message = job.error;
        return true;
    }
    reg.message.clear();
    secureZero(reg.passphrase.data(), reg.passphrase.size());
    secureZero(reg.confirm.data(), reg.confirm.size());
    secureZero(reg.words.data(), reg.words.size());
    // The phase tells which worker ended: in link_code it was the handshake, and the password step
    // comes next; otherwise it was the log-in.
    if (reg.phase == RegPhase::link_code) {
        reg.phase = RegPhase::link_finish;
        return true;
    }
    // The log-in wrote master.enc and the config; should the session not
    // open now, the unlock screen that follows opens it with the password.
    const Key32 vaultKey = app.new_device_link.vaultKey;
    // Puts the screen back to browsing, where the next frame draws the browser if the session
    // opened and the unlock prompt if it did not.
    wipeRegistrationSecrets(app);
    (void)openSessionWithKey(app, vaultKey);
    return true;
}

// ---- Shared routines ----------------------------------------------------------------------

void restartRegistration(AppState& app) {
    // prepareRegistration comes last because the wipe replaces RegState with an empty one and sets
    // the screen to browsing, which would undo its work.
    discardLink(app);
    wipeRegistrationSecrets(app);
    prepareRegistration(app);
}

}  // namespace ridaz
