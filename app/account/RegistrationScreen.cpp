/*
 * Draws the registration card anew in each frame from `app.reg` and writes the person's input back
 * into it. `cardContent` picks the step by phase first and, in the form phase, by mode; link steps
 * are left to `renderLinkSteps`. The buttons here start no job themselves: they switch the mode or
 * raise `reg_submit_requested` or `reg_leave_requested`, which RegistrationSteps.cpp takes and
 * clears. Outside the link code step, `reg.busy` replaces the content with a waiting line. The
 * result step reads from both `app.reg` and `app.registration_job`, so the job's slot must stay
 * filled until the person leaves.
 */
#include "app/account/RegistrationScreen.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "account/InputChecks.hpp"
#include "app/account/LinkScreens.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/StrengthMeter.hpp"
#include "core/foundation/Error.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz {

using Src = std::source_location;

namespace {

// Positions in the palette's colour array. `stepDots` indexes `palette_current.colors` with two of
// them directly, so they have to follow any reordering of that array.
constexpr std::size_t kQuiet = 2;
constexpr std::size_t kSecondaryText = 8;
constexpr std::size_t kAccent = 9;

vodi::Corners rounded(float radius) {
    return vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, radius, radius});
}

// The call site is handed through from the caller, so boxes opened at different places don't all
// carry this one line as their origin. The caller closes the box with `boxDeinit`.
vodi::BoxWidget& vbox(vodi::CallSite src, const vodi::Options& options) {
    return layoutBox(src, vodi::Direction::vertical, options);
}

// A mode switch keeps everything typed (the fields are shared) and drops
// the message, so this frame shows none.
void modeButton(vodi::CallSite src, std::string_view text, RegState& reg, RegistrationForm mode) {
    if (!cardButton(src, text, ButtonStyle::plain)) return;
    // `cardContent` has already chosen this frame's form, so the new mode's form is drawn from the
    // next frame on.
    reg.mode = mode;
    reg.message.clear();
}

// The message speaks of what was submitted: once a field changes it no
// longer holds, so it goes in the frame of the edit.
void forgetMessageOnEdit(RegState& reg, bool edited) {
    if (edited) reg.message.clear();
}

void createForm(AppState& app, RegState& reg) {
    cardExplanation(Src::current(),
            "Create your account. Your passphrase protects this device.\nEmail and phone are optional, for recovery "
            "only.");
    // The rows are joined with `|=`, which evaluates its right side even when `edited` is already
    // true. A short-circuiting `||` would leave out the rows below the edited one for that frame.
    bool edited = cardInputRow(Src::current(), "Passphrase", reg.passphrase, true);
    strengthMeter(fieldView(reg.passphrase));
    edited |= cardInputRow(Src::current(), "Confirm passphrase", reg.confirm, true);
    edited |= cardInputRow(Src::current(), "Invite code", reg.invite_code);
    edited |= cardInputRow(Src::current(), "Device name", reg.device_name);
    edited |= cardInputRow(Src::current(), "Email (optional)", reg.email);
    edited |= cardInputRow(Src::current(), "Phone (optional)", reg.phone);
    // Has to run after the last row and before `cardMessage`, or an outdated message would still
    // be drawn in the frame of the edit.
    forgetMessageOnEdit(reg, edited);
    if (cardButton(Src::current(), "Create account", ButtonStyle::primary, 12)) app.reg_submit_requested = true;
    cardMessage(Src::current(), reg.message);
    modeButton(Src::current(), "Already have an account? Log in", reg, RegistrationForm::log_in);
    modeButton(Src::current(), "Link from another device", reg, RegistrationForm::link);
    modeButton(Src::current(), "Lost your passphrase? Recover", reg, RegistrationForm::recover);
}

void logInForm(AppState& app, RegState& reg) {
    cardExplanation(Src::current(),
            "Log in on this device. Enter your username, passphrase, and\nthe 12-word Account Secret from when you "
            "registered.");
    bool edited = cardInputRow(Src::current(), "Username", reg.username);
    edited |= cardInputRow(Src::current(), "Passphrase", reg.passphrase, true);
    // `reg.words` is shared with the recovery form, where it holds a recovery key, so text typed
    // here is still there after a switch of mode.
    edited |= cardInputRow(Src::current(), "Account Secret (12 words)", reg.words);
    edited |= cardInputRow(Src::current(), "Device name", reg.device_name);
    forgetMessageOnEdit(reg, edited);
    if (cardButton(Src::current(), "Log in", ButtonStyle::primary, 12)) app.reg_submit_requested = true;
    cardMessage(Src::current(), reg.message);
    modeButton(Src::current(), "Need an account? Create one", reg, RegistrationForm::create);
    modeButton(Src::current(), "Link from another device", reg, RegistrationForm::link);
    modeButton(Src::current(), "Lost your passphrase? Recover", reg, RegistrationForm::recover);
}

// Uses `reg.passphrase` for the new passphrase, not the forgotten one, which is why it has a
// strength meter and a confirmation row, unlike the log-in form.
void recoverForm(AppState& app, RegState& reg) {
    cardExplanation(Src::current(),
            "Recover your account with a recovery key. Enter your username, one\nof your 12-word recovery keys, and "
            "a new passphrase for this device.");
    bool edited = cardInputRow(Src::current(), "Username", reg.username);
    edited |= cardInputRow(Src::current(), "Recovery key (12 words)", reg.words);
    edited |= cardInputRow(Src::current(), "New passphrase", reg.passphrase, true);
    strengthMeter(fieldView(reg.passphrase));
    edited |= cardInputRow(Src::current(), "Confirm new passphrase", reg.confirm, true);
    edited |= cardInputRow(Src::current(), "Device name", reg.device_name);
    forgetMessageOnEdit(reg, edited);
    if (cardButton(Src::current(), "Recover account", ButtonStyle::primary, 12)) app.reg_submit_requested = true;
    cardMessage(Src::current(), reg.message);
    modeButton(Src::current(), "Back to log in", reg, RegistrationForm::log_in);
}

// "{d}. {s}" of a recovery key's number (1 to 9) and its phrase, in the
// caller's buffer; a phrase longer than the room is cut.
template <std::size_t N>
std::string_view keyLine(std::array<char, N>& out, std::size_t number, std::string_view phrase) {
    // Number 3 with the phrase "abc" gives "3. abc": three characters of prefix, then three of
    // phrase, so the view is 6 long. N must be at least 3, or `N - n` wraps around. The view
    // points into `out` and is valid until the buffer is written again.
    std::size_t n = 0;
    out[n++] = static_cast<char>('0' + number % 10);
    out[n++] = '.';
    out[n++] = ' ';
    const std::size_t take = std::min(phrase.size(), N - n);
    std::copy_n(phrase.data(), take, out.data() + n);
    return std::string_view(out.data(), n + take);
}

// Reached after a creation or a recovery; a log-in ends without this step. There are no mode
// buttons here, so `reg.mode` still tells which of the two jobs produced the result.
void resultStep(AppState& app, RegState& reg) {
    const bool recovered = reg.mode == RegistrationForm::recover;
    cardHeading(Src::current(), recovered ? "You're back in" : "Save your Account Secret");
    cardExplanation(Src::current(), recovered ? "You're signed in again on this device under your new passphrase. Save "
                                        "these 12 words: they're your new Account Secret, and your old one no "
                                        "longer works."
                                      : "Write these 12 words down and keep them somewhere safe. With your username "
                                        "and passphrase, they let you sign in on a new device. No one can recover "
                                        "them for you.");

    std::array<char, kPhraseMaxSize> buffer{};
    const std::string_view words = secretToWords(reg.new_secret, buffer);
    vodi::BoxWidget& secretBox = wellBox(Src::current());
    wrappedText(Src::current(), words, FontRole::mono, 12);
    // Closed before the button is drawn, so that the button sits in the card below the well and
    // not inside it.
    vodi::boxDeinit(secretBox);
    if (cardButton(Src::current(), "Copy words", ButtonStyle::secondary, 2)) vodi::clipboardTextSet(words);
    // The phrase is rebuilt from `reg.new_secret` in each frame and wiped after its last reader,
    // the copy button. Code that needs `words` must stay above this line, since the buffer holds
    // zeros afterwards.
    secureZero(buffer.data(), buffer.size());

    if (!fieldView(reg.new_username).empty()) {
        cardExplanation(Src::current(), "Your username (also in Settings):");
        textLine(Src::current(), fieldView(reg.new_username), FontRole::body, 12);
    }
    if (recovered) {
        cardExplanation(Src::current(), "The recovery key you just used is now spent. Rotate your recovery keys in Settings "
                                "when you can, so you have a full set again.");
    }
    // Read in place from the job's slot, not from `app.reg`. `dropJobResults` empties this list,
    // so it must not run while this step shows.
    const std::vector<RecoveryKey>& keys = app.registration_job.recovery_keys.keys;
    // An empty set skips the whole section and shortens the confirmation label below.
    const std::size_t keyCount = std::min(keys.size(), kRecoveryKeySetRoom);
    if (keyCount > 0) {
        cardHeading(Src::current(), "Recovery keys", 11);
        cardExplanation(Src::current(), "Any ONE of these recovers your account if you forget your passphrase. Keep them "
                                "with your Account Secret, away from your devices.");
        vodi::BoxWidget& keyBox = wellBox(Src::current());
        // Each line is put together on the stack and wiped after drawing, as
        // the words above: no copy of a phrase is left in freed memory.
        std::array<char, kPhraseMaxSize + 8> line{};
        for (std::size_t i = 0; i < keyCount; ++i) {
            vodi::Options o;
            o.id_extra = i;
            // `line` is reused for each key. A shorter phrase leaves the tail of a longer one
            // behind it, but the returned view ends before that tail, and the wipe after the loop
            // covers the whole array. The rows share one source line, so `id_extra` tells them
            // apart.
            wrappedText(Src::current(), keyLine(line, i + 1, keys[i].phrase.view()), FontRole::mono, 10, std::nullopt, o);
        }
        secureZero(line.data(), line.size());
        vodi::boxDeinit(keyBox);
    }

    const std::string_view confirmLabel = recovered       ? "I've saved my new Account Secret"
                                          : keyCount > 0 ? "I've saved my Account Secret and recovery keys"
                                                         : "I've saved my Account Secret";
    (void)vodi::checkboxEx(Src::current(), &reg.saved_confirmed, confirmLabel);
    // Leaving makes `takeRegistrationLeave` drop the secret and the keys, so the request is raised
    // only once the box is ticked.
    if (cardButton(Src::current(), "Finish", ButtonStyle::primary, 4)) {
        if (reg.saved_confirmed) {
            app.reg_leave_requested = true;
        } else {
            reg.message = recovered ? "Confirm you've saved your new Account Secret first."
                                    : "Confirm you've saved your Account Secret first.";
        }
    }
    // Drawn after the button, so a refusal set just above shows in the same frame.
    cardMessage(Src::current(), reg.message);
}

// The mode counts only in the form phase; later phases decide on their own. Both switches return
// from each case, so a `fatal` is reached only by a value that is not one of the listed
// enumerators.
void cardContent(AppState& app, RegState& reg) {
    switch (reg.phase) {
        case RegPhase::form:
            switch (reg.mode) {
                case RegistrationForm::create: createForm(app, reg); return;
                case RegistrationForm::log_in: logInForm(app, reg); return;
                case RegistrationForm::recover: recoverForm(app, reg); return;
                case RegistrationForm::link: renderLinkSteps(app); return;
            }
            fatal("renderRegistration: mode outside the set");
        case RegPhase::result: resultStep(app, reg); return;
        case RegPhase::link_code:
        case RegPhase::link_finish: renderLinkSteps(app); return;
    }
    fatal("renderRegistration: phase outside the set");
}

}  // namespace

void stepDots(const RegState& reg) {
    const bool form = reg.phase == RegPhase::form;
    vodi::Options ro;
    ro.gravity_x = 0.5f;
    ro.padding = vodi::Rect{0, 10, 0, 16};
    vodi::BoxWidget& row = layoutBox(Src::current(), vodi::Direction::horizontal, ro);
    // The form phase gives a width of 18 in accent, then 6 in the quiet colour. Any later phase
    // gives 6, then 18, both in accent, so the finished step keeps its colour.
    struct Dot {
        float width;
        std::size_t colour;
    } dots[] = {{form ? 18.f : 6.f, kAccent}, {form ? 6.f : 18.f, form ? kQuiet : kAccent}};
    for (std::size_t i = 0; i < 2; ++i) {
        vodi::Options o;
        o.id_extra = i;
        o.min_size_content = vodi::Size{dots[i].width, 6};
        o.margin = vodi::Rect{2, 0, 2, 0};
        o.corners = rounded(1000);
        o.background = true;
        o.color_fill = palette_current.colors[dots[i].colour];
        o.name = i == 0 ? "step 1" : "step 2";
        vodi::BoxWidget& dot = layoutBox(Src::current(), vodi::Direction::horizontal, o);
        // Closed right after opening: the dot has no content, only its minimum size and filled
        // background.
        vodi::boxDeinit(dot);
    }
    vodi::boxDeinit(row);
}

void renderRegistration(AppState& app) {
    if (app.screen != Screen::registration) {
        // Even when there is nothing to draw, the screen value is checked. The comparison is by
        // number, so a screen placed after `folder_wizard` in the enum would fail here until this
        // bound is moved.
        require(static_cast<std::uint8_t>(app.screen) <= static_cast<std::uint8_t>(Screen::folder_wizard),
                "renderRegistration: screen outside the set");
        return;
    }
    RegState& reg = app.reg;

    // The card scrolls when the window is shorter than the card: the last
    // ways to another mode must stay reachable in a small window.
    vodi::Options outer;
    outer.expand = vodi::Expand::both;
    outer.background = true;
    outer.color_fill = palette_current.colors[kPaletteBackground];
    // Scroll area, page and card are nested in this order and closed in reverse at the end; a
    // return added in between would leave them open.
    vodi::ScrollAreaWidget& scroll = vodi::newScrollArea(Src::current(), {}, outer);
    vodi::Options po;
    po.expand = vodi::Expand::both;
    vodi::BoxWidget& page = vbox(Src::current(), po);

    vodi::BoxWidget& card = vbox(Src::current(), centredCardOptions(360));

    textLine(Src::current(), "Set up Ridaz", FontRole::heading, 14);
    stepDots(reg);
    // Hiding the form while a job runs also keeps its fields and buttons out of reach. The link
    // code step is exempt because the person needs to read the code while the handshake waits.
    if (reg.busy && reg.phase != RegPhase::link_code) {
        vodi::Options bo;
        bo.padding = sides(12);
        textLine(Src::current(), "Contacting server\u2026", FontRole::body, 10, kSecondaryText, bo);
    } else {
        // Each step draws its message under its own action.
        cardContent(app, reg);
    }
    vodi::boxDeinit(card);
    vodi::boxDeinit(page);
    vodi::scrollAreaDeinit(scroll);
}

void prepareRegistration(AppState& app) {
    app.screen = Screen::registration;
    app.reg = RegState{};
    // The name is set after the record is replaced, since the fresh `RegState` would otherwise
    // overwrite it.
    std::array<char, kDeviceLabelBufferSize> label{};
    fieldSet(app.reg.device_name, defaultDeviceLabel(label));
}

}  // namespace ridaz
