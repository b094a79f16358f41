/*
 * Draws the settings modal from AppState: renderSettings opens the modal frame, lays out the
 * header and the tab strip, then lets settingsTabContent fill a scrolling page with the chosen
 * tab. The Account, Security and Devices tabs read app.account_details, which loadSettingsDetails
 * fills from the stored config through reloadConfig. Appearance, dotfile and auto-sync choices are
 * changed and saved at the click, while work on the account raises a request flag in AppState.
 * takeShowSecretRequest and the steps of AccountJobSteps answer those flags in the action tail,
 * and the outcome shows in a later frame. Boxes, text layouts and the scroll area are closed by
 * hand, the innermost first.
 */
#include "app/settings/SettingsWindow.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <string>

#include "account/AccountSecret.hpp"
#include "account/InputChecks.hpp"
#include "app/settings/AccountJobSteps.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/StrengthMeter.hpp"
#include "app/shell/SystemMenu.hpp"
#include "app/shell/TextFit.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Secret.hpp"
#include "core/storage/ConfigStore.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/RadioWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz {

using Src = std::source_location;

namespace {

constexpr vodi::Size kOpenedSize{620, 440};
constexpr std::string_view kAbsent = "—";
// These four are indexes into palette_current.colors, so a change to the palette's order has to be
// followed here.
constexpr std::size_t kBaseText = 7;
constexpr std::size_t kSelectedFill = 13;
constexpr std::size_t kSelectedText = 15;
constexpr std::size_t kErrorText = 23;
// secretSection and takeShowSecretRequest both take kPhraseMaxSize characters from the start of
// app.secret_words as theirs. A smaller buffer would be written and read past its end, so the
// build stops instead.
static_assert(kSecretWordsSize >= kPhraseMaxSize, "the words buffer holds the longest 12 words");

// ---- Pieces the tabs share ------------------------------------------------------------

// Text that wraps at the window's width, in spans drawn one after the
// other: a secret is shown straight from its buffer, never copied.
struct Span {
    // A view, not a copy: the characters behind it have to stay in place until paragraph returns.
    // recoverySection therefore keeps its "1. " text in a named local.
    std::string_view text;
    FontRole role = FontRole::body;
};

// Opens one text layout, adds each span in its own font and closes it, so the spans run on as one
// wrapped text. Without a palette entry the text colour is left unset. A caller that draws several
// paragraphs from one place in a loop passes a different idExtra for each, as the recovery list
// does with its index.
void paragraph(vodi::CallSite src, std::initializer_list<Span> spans, float size,
               std::optional<std::size_t> paletteEntry, std::uint64_t idExtra = 0) {
    vodi::Options o;
    o.id_extra = idExtra;
    o.background = false;
    o.padding = vodi::Rect{0, 2, 0, 2};
    o.expand = vodi::Expand::horizontal;
    vodi::TextLayoutWidget& layout = vodi::newTextLayout(src, o);
    for (const Span& span : spans) {
        vodi::Options so;
        so.font = themeFont(span.role, size);
        if (paletteEntry) so.color_text = palette_current.colors[*paletteEntry];
        vodi::textLayoutAddText(layout, span.text, so);
    }
    vodi::textLayoutDeinit(layout);
}

void muted(vodi::CallSite src, std::string_view text) { paragraph(src, {{text}}, 10, kPaletteMutedText); }

void hint(vodi::CallSite src, std::string_view text) { paragraph(src, {{text}}, 9, kPaletteMutedText); }

// A section's heading, set apart from what stands above it.
void heading(vodi::CallSite src, std::string_view text) {
    vodi::Options o;
    o.padding = vodi::Rect{0, 14, 0, 4};
    textLine(src, text, FontRole::heading, 11, std::nullopt, o);
}

// Draws nothing for an empty message, so callers need no check of their own, and clearing the
// message is what takes the line away.
void errorLine(vodi::CallSite src, const std::string& message) {
    if (!message.empty()) textLine(src, message, FontRole::body, 10, kErrorText);
}

void fieldLabel(vodi::CallSite src, std::string_view text) {
    vodi::Options o;
    o.padding = vodi::Rect{0, 8, 0, 2};
    textLine(src, text, FontRole::body, 10, std::nullopt, o);
}

std::string_view orAbsent(std::string_view text) { return text.empty() ? kAbsent : text; }

// A row of buttons under a section, from the left.
vodi::BoxWidget& buttonRow(vodi::CallSite src) {
    // The box is returned still open: the caller adds its buttons and then closes it with
    // boxDeinit.
    vodi::Options o;
    o.padding = vodi::Rect{0, 6, 0, 0};
    return layoutBox(src, vodi::Direction::horizontal, o);
}

// The Account, Security and Devices tabs show the stored texts of an
// account this device knows by name.
const AccountDetails* shownAccount(const AppState& app) {
    // One of the two names is enough. With a device label but no username the tabs still open, the
    // Account tab showing "—" as the username and offering no "Edit contact". The pointer leads
    // into app.account_details, so it must not be kept past a clear or reload of the details.
    const std::optional<AccountDetails>& d = app.account_details;
    if (!d || (d->username.empty() && d->device_label.empty())) return nullptr;
    return &*d;
}

// ---- General ----------------------------------------------------------------------------

void settingsGeneral(AppState& app) {
    GuiSettings& s = app.settings;
    // The checkbox writes straight into the setting. On a change the setting is saved and the
    // browser is told to refresh, since its present listing was made under the old choice.
    if (vodi::checkboxEx(Src::current(), &s.show_dotfiles, "Show hidden files (dotfiles)")) {
        saveGuiSettings(app);
        app.browser_command = BrowserCommand{BrowserCommandKind::refresh, 0, {}};
    }
    hint(Src::current(), "When off, files and folders whose name starts with \".\" are hidden in the browser and Incoming.");

    heading(Src::current(), "Appearance");
    struct Choice {
        ThemePref pref;
        std::string_view label;
    };
    constexpr std::array<Choice, 3> kChoices{{
        {ThemePref::system, "System"}, {ThemePref::light, "Light"}, {ThemePref::dark, "Dark"}}};
    vodi::BoxWidget& radios = layoutBox(Src::current(), vodi::Direction::horizontal, {});
    for (const Choice& c : kChoices) {
        vodi::Options o;
        // The three radios come from one call site, so the preference's number tells them apart.
        o.id_extra = static_cast<std::uint64_t>(c.pref);
        // The second comparison keeps a click on the choice that is already set from saving the
        // settings again.
        if (vodi::radio(Src::current(), s.theme_pref == c.pref, c.label, o) && s.theme_pref != c.pref) {
            s.theme_pref = c.pref;
            saveGuiSettings(app);
        }
    }
    vodi::boxDeinit(radios);

    heading(Src::current(), "About");
    textLine(Src::current(), "ridaz " + std::string(kRidazVersion), FontRole::body, 10);
}

// ---- Sync -------------------------------------------------------------------------------

void settingsSync(AppState& app) {
    // With the session locked neither the checkbox nor the interval is drawn, so the stored
    // auto-sync choice stays as it is.
    if (!sessionOpen(app)) {
        muted(Src::current(), "Auto-sync (unlock to enable)");
        return;
    }
    GuiSettings& s = app.settings;
    if (vodi::checkboxEx(Src::current(), &s.auto_sync, "Auto-sync (scan, push, and pull on a timer)")) {
        app.last_auto_sync_ns = 0;  // turned on: the next check starts a pass
        saveGuiSettings(app);
    }
    if (s.auto_sync) {
        // The slider moves a float copy, made again from the setting at each draw. The setting
        // takes a new value only by way of autoSyncIntervalFrom, so a value between two steps is
        // never stored.
        float value = static_cast<float>(s.auto_sync_interval_s);
        vodi::SliderEntryInitOptions init;
        init.value = &value;
        init.min = static_cast<float>(kAutoSyncIntervalMin);
        init.max = static_cast<float>(kAutoSyncIntervalMax);
        init.interval = 10;
        vodi::Options o;
        o.min_size_content = vodi::Size{120, 0};
        // Across the window: on 120 units the 29 steps would lie 3.4 units
        // apart and a short drag would sweep the whole range.
        o.expand = vodi::Expand::horizontal;
        if (vodi::sliderEntry(Src::current(), "{d:.0}s", init, o)) {
            const std::uint32_t seconds = autoSyncIntervalFrom(value);
            // The same value again writes nothing.
            if (seconds != s.auto_sync_interval_s) {
                s.auto_sync_interval_s = seconds;
                // A new interval counts from now: as when auto-sync is turned on, the next check
                // starts a pass rather than waiting out the time since the last one.
                app.last_auto_sync_ns = 0;
                saveGuiSettings(app);
            }
        }
    } else {
        // With auto-sync off the interval is plain text. It keeps its value and is the slider's
        // start when auto-sync is turned on again.
        textLine(Src::current(), std::to_string(s.auto_sync_interval_s) + "s", FontRole::body, 10, kPaletteMutedText);
    }
    hint(Src::current(), "How often auto-sync runs: 10-300 seconds, in 10-second steps.");
}

// ---- Account ----------------------------------------------------------------------------

void contactForm(AppState& app) {
    vodi::Options entry;
    entry.expand = vodi::Expand::horizontal;
    fieldLabel(Src::current(), "Email");
    bool edited = fieldEntry(Src::current(), app.contact_email, false, entry).text_changed;
    fieldLabel(Src::current(), "Phone");
    // `|=` and not `||`: the phone field has to be drawn even in the frame in which the email
    // changed, and `||` would skip the call.
    edited |= fieldEntry(Src::current(), app.contact_phone, false, entry).text_changed;
    // The message speaks of what was saved: an edit leaves it behind.
    if (edited) app.contact_message.clear();
    hint(Src::current(), "Leave a field empty to clear it. Phone uses international format, e.g. +14155552671.");
    errorLine(Src::current(), app.contact_message);
    vodi::BoxWidget& row = buttonRow(Src::current());
    // Save leaves the form open. takeContactSave checks the entries and either puts a refusal in
    // contact_message or starts the job, and collectContactSave closes the form once the save has
    // succeeded.
    if (styledButton(Src::current(), "Save", ButtonStyle::primary)) app.contact_save_requested = true;
    if (styledButton(Src::current(), "Cancel", ButtonStyle::plain)) {
        // The typed entries stay in their buffers, which does no harm to the next edit: "Edit
        // contact" fills both again from the stored details.
        app.contact_editing = false;
        app.contact_message.clear();
    }
    vodi::boxDeinit(row);
}

// The email and phone rows have three forms: the stored values, the entries shown as plain text
// while a save runs, and the editable form. contact_editing stays set during the save, so a save
// that fails brings the form back with its entries and the reason.
void settingsAccount(AppState& app) {
    const AccountDetails* d = shownAccount(app);
    if (!d) {
        settingsNoAccount();
        return;
    }
    vodi::Options ro;
    ro.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& top = layoutBox(Src::current(), vodi::Direction::horizontal, ro);
    textLine(Src::current(), "Profile", FontRole::heading, 11);
    vodi::Options fill;
    fill.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(Src::current(), fill);
    // The button stands last in the condition, so it is drawn only for a known username and while
    // no edit is open. Its click sets contact_editing before the rows below test it, and the form
    // appears in this same frame.
    if (!d->username.empty() && !app.contact_editing &&
        styledButton(Src::current(), "Edit contact", ButtonStyle::secondary)) {
        // The buffers are filled before the form opens, or the entries of an earlier, cancelled
        // edit would come back as if they were the stored ones.
        fieldSet(app.contact_email, d->email);
        fieldSet(app.contact_phone, d->phone);
        app.contact_message.clear();
        app.contact_editing = true;
    }
    vodi::boxDeinit(top);

    accountField(0, "Username", orAbsent(d->username));
    accountField(1, "User ID", orAbsent(d->user_id));
    if (!app.contact_editing) {
        accountField(2, "Email", orAbsent(d->email));
        accountField(3, "Phone", orAbsent(d->phone));
    } else if (app.contact_save_running) {
        // The worker reads the buffers: they are shown, not edited.
        accountField(2, "Email", orAbsent(trimBlanks(fieldView(app.contact_email))));
        accountField(3, "Phone", orAbsent(trimBlanks(fieldView(app.contact_phone))));
        textLine(Src::current(), "Saving…", FontRole::body, 10, kPaletteMutedText);
    } else {
        contactForm(app);
    }
}

// ---- Security ---------------------------------------------------------------------------

void secretSection(AppState& app) {
    heading(Src::current(), "Account Secret");
    // Both fields are needed: hideSecretWords clears them together, and takeShowSecretRequest sets
    // them only after the words were made.
    if (app.secret_shown && app.secret_words_length != 0) {
        // The length comes from the field beside the buffer, not from a closing zero byte. It is
        // cut to kPhraseMaxSize so that the view stays inside the buffer.
        const std::string_view words(app.secret_words.data(), std::min(app.secret_words_length, kPhraseMaxSize));
        vodi::BoxWidget& well = wellBox(Src::current());
        paragraph(Src::current(), {{words, FontRole::mono}}, 12, std::nullopt);
        vodi::boxDeinit(well);
        vodi::BoxWidget& row = buttonRow(Src::current());
        if (styledButton(Src::current(), "Copy", ButtonStyle::secondary)) vodi::clipboardTextSet(words);
        // Hide zeroes the very buffer that `words` looks into, so it stands after the last use of
        // the view.
        if (styledButton(Src::current(), "Hide", ButtonStyle::plain)) hideSecretWords(app);
        vodi::boxDeinit(row);
        return;
    }
    muted(Src::current(), "The 12 words that, with your username and passphrase, sign you in on a new device.");
    vodi::BoxWidget& row = buttonRow(Src::current());
    // The words are not at hand here: the flag has takeShowSecretRequest read the stored secret
    // again and turn it into words.
    if (styledButton(Src::current(), "Show Account Secret", ButtonStyle::secondary)) app.show_secret_requested = true;
    vodi::boxDeinit(row);
}

// Shows one of three states: the closed section with its button, a single line while the job runs,
// or the form. During the job the entries are not drawn and so can't be edited. A success closes
// the form and sets passphrase_changed, while a failure brings the form back with its message.
void passphraseSection(AppState& app) {
    heading(Src::current(), "Passphrase");
    if (!app.passphrase_form_open) {
        if (app.passphrase_changed) muted(Src::current(), "Passphrase changed. Other devices will need the new one.");
        vodi::BoxWidget& row = buttonRow(Src::current());
        if (styledButton(Src::current(), "Change password", ButtonStyle::secondary)) {
            // The confirmation belongs to the last change. Without this it would come back when
            // the form is opened again and cancelled.
            app.passphrase_changed = false;
            app.passphrase_message.clear();
            app.passphrase_form_open = true;
        }
        vodi::boxDeinit(row);
        return;
    }
    if (app.passphrase_change_running) {
        textLine(Src::current(), "Changing…", FontRole::body, 10);
        return;
    }
    vodi::Options entry;
    entry.expand = vodi::Expand::horizontal;
    fieldLabel(Src::current(), "New passphrase");
    bool edited = fieldEntry(Src::current(), app.new_passphrase, true, entry).text_changed;
    strengthMeter(fieldView(app.new_passphrase));
    fieldLabel(Src::current(), "Confirm new passphrase");
    edited |= fieldEntry(Src::current(), app.confirm_passphrase, true, entry).text_changed;
    // The message judged what was typed before: an edit leaves it behind.
    if (edited) app.passphrase_message.clear();
    errorLine(Src::current(), app.passphrase_message);
    vodi::BoxWidget& row = buttonRow(Src::current());
    // Length, strength and the match of both entries are checked by takePassphraseChange, not
    // here, so Save can be pressed on any input and a refusal comes back in passphrase_message.
    if (styledButton(Src::current(), "Save", ButtonStyle::primary)) app.passphrase_change_requested = true;
    if (styledButton(Src::current(), "Cancel", ButtonStyle::plain)) {
        app.passphrase_form_open = false;
        app.passphrase_message.clear();
        // What was typed is a passphrase the user chose not to use: it
        // does not wait in memory for the window to close.
        secureZero(app.new_passphrase.data(), app.new_passphrase.size());
        secureZero(app.confirm_passphrase.data(), app.confirm_passphrase.size());
    }
    vodi::boxDeinit(row);
}

void recoverySection(AppState& app) {
    heading(Src::current(), "Recovery keys");
    if (app.recovery_rotate_running) {
        textLine(Src::current(), "Rotating…", FontRole::body, 10);
        return;
    }
    // The count is also the loop's bound over recovery_phrases, so it is held to the number of
    // phrases the window lists. The type is spelled out because std::min needs both arguments to
    // have the same one.
    const std::size_t count = std::min<std::uint64_t>(app.recovery_phrase_count, kShownRecoveryKeys);
    // takeRecoveryShow sets recovery_shown even when the index holds no keys. The count sends that
    // case on to the buttons below instead of drawing an empty well.
    if (app.recovery_shown && count > 0) {
        muted(Src::current(),
              "Any one of these recovers your account if you forget your passphrase. Keep them with your Account "
              "Secret, away from your devices.");
        vodi::BoxWidget& well = wellBox(Src::current());
        for (std::size_t i = 0; i < count; ++i) {
            // A phrase can fill its buffer to the last byte with no zero after it, so the view is
            // built from the kept length.
            const std::size_t length = std::min(app.recovery_phrase_lengths[i], kRecoveryPhraseSize);
            const std::string number = std::to_string(i + 1) + ". ";
            paragraph(Src::current(),
                      {{number, FontRole::mono}, {{app.recovery_phrases[i].data(), length}, FontRole::mono}}, 10,
                      std::nullopt, i);
        }
        vodi::boxDeinit(well);
        // A rotation whose keys missed the vault index says so beside them.
        errorLine(Src::current(), app.recovery_message);
        vodi::BoxWidget& row = buttonRow(Src::current());
        // This clears the phrases but not recovery_message. A warning that the new keys missed the
        // vault index therefore stays on show above the buttons after Hide.
        if (styledButton(Src::current(), "Hide", ButtonStyle::plain)) hideRecoveryPhrases(app);
        vodi::boxDeinit(row);
        return;
    }
    muted(Src::current(),
          "Any one of these recovers your account if you forget your passphrase. Rotating replaces them, so your old "
          "keys stop working.");
    errorLine(Src::current(), app.recovery_message);
    vodi::BoxWidget& row = buttonRow(Src::current());
    // Setting up and rotating raise the same flag, and only the label differs. A rotation that
    // brings new keys sets this count to their number, so after a first setup the section offers
    // "Show recovery keys" and "Rotate".
    if (app.recovery_keys_in_index > 0) {
        if (styledButton(Src::current(), "Show recovery keys", ButtonStyle::secondary))
            app.recovery_show_requested = true;
        if (styledButton(Src::current(), "Rotate", ButtonStyle::secondary)) app.recovery_rotate_requested = true;
    } else if (styledButton(Src::current(), "Set up recovery keys", ButtonStyle::secondary)) {
        app.recovery_rotate_requested = true;
    }
    vodi::boxDeinit(row);
}

void settingsSecurity(AppState& app) {
    const AccountDetails* d = shownAccount(app);
    if (!d) {
        settingsNoAccount();
        return;
    }
    // Without the stored secret none of the three sections is drawn, so this tab can raise no
    // request to show the words, change the passphrase or rotate the keys.
    if (!d->has_account_secret) {
        muted(Src::current(),
              "The Account Secret isn't stored on this device, so the passphrase and recovery keys can't be changed "
              "here.");
        return;
    }
    secretSection(app);
    passphraseSection(app);
    recoverySection(app);
}

// ---- Devices ----------------------------------------------------------------------------

void settingsDevices(AppState& app) {
    const AccountDetails* d = shownAccount(app);
    if (!d) {
        settingsNoAccount();
        return;
    }
    textLine(Src::current(), "This device", FontRole::heading, 11);
    // The numbers go on from the Account tab's 0 to 3. All these rows are made at one call site
    // inside accountField, and the number is what tells them apart.
    accountField(4, "Label", orAbsent(d->device_label));
    accountField(5, "Device ID", orAbsent(d->device_id));
    // The details hold only whether a token is stored, so its text can't be drawn from here.
    accountField(6, "Token", d->has_access_token ? "stored (hidden)" : kAbsent);
    heading(Src::current(), "Add a device");
    muted(Src::current(), "Add another device by linking it from here, so you don't have to type your Account Secret on it.");
    vodi::BoxWidget& row = buttonRow(Src::current());
    if (styledButton(Src::current(), "Link a device", ButtonStyle::secondary)) app.link_approve_open_requested = true;
    vodi::boxDeinit(row);
}

void settingsTabContent(AppState& app) {
    // There is no default case, so a compiler can warn when a new tab has no page. Each case
    // returns, and a value outside the enum ends in the fatal call.
    switch (app.settings_tab) {
        case SettingsTab::general: settingsGeneral(app); return;
        case SettingsTab::sync: settingsSync(app); return;
        case SettingsTab::account: settingsAccount(app); return;
        case SettingsTab::security: settingsSecurity(app); return;
        case SettingsTab::devices: settingsDevices(app); return;
    }
    fatal("renderSettings: settings tab outside the set");
}

// Where the window goes when it opens: its size, cut to the room below the
// menu bar, where the modal windows stand, in the middle of it.
vodi::Rect openedRect(const AppState& app) {
    // In a room of 500 by 800 at (0, 30) the width is cut to 500 and the height stays 440, which
    // puts the window at x 0 and y 30 + (800 - 440) / 2 = 210. When no room is set, the current
    // window's whole rectangle is used.
    const vodi::Rect screen = app.modal_room.value_or(vodi::currentWindow().wd.rect);
    const float w = std::min(kOpenedSize.w, screen.w);
    const float h = std::min(kOpenedSize.h, screen.h);
    return vodi::Rect{screen.x + (screen.w - w) / 2, screen.y + (screen.h - h) / 2, w, h};
}

}  // namespace

// ---- The window ---------------------------------------------------------------------------

void settingsTabButton(AppState& app, SettingsTab tab, std::string_view label) {
    const bool selected = app.settings_tab == tab;
    vodi::Options o;
    o.id_extra = static_cast<std::uint64_t>(tab);
    o.font = themeFont(FontRole::body, 10);
    o.color_text = palette_current.colors[selected ? kSelectedText : kBaseText];
    o.color_fill = palette_current.colors[selected ? kSelectedFill : kPaletteSurface];
    o.margin = vodi::Rect{0, 0, 4, 0};
    // The page is drawn after the strip, so it changes in the frame of the click. The clicked
    // button chose its colours before that and shows as selected from the next frame on.
    if (vodi::button(Src::current(), label, o)) app.settings_tab = tab;
}

// Draws a label of at least 96 units and its value in one row. The order matters: the room left
// for the value is worked out from what the row already holds, so the label has to be drawn first.
// idExtra must differ between the rows of a page.
void accountField(std::uint64_t idExtra, std::string_view label, std::string_view value) {
    vodi::Options ro;
    ro.id_extra = idExtra;
    ro.padding = vodi::Rect{0, 2, 0, 2};
    ro.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& row = layoutBox(Src::current(), vodi::Direction::horizontal, ro);
    vodi::Options lo;
    lo.min_size_content = vodi::Size{96, 0};
    textLine(Src::current(), label, FontRole::body, 10, kPaletteMutedText, lo);
    // A value wider than the room beside its label (a user id is 64 digits)
    // ends in "…" where the window ends, the whole of it in a tooltip,
    // rather than being cut through a character at the window's edge.
    const float room =
        vodi::contentRect(row.wd).w - row.total_along - vodi::optionsPads(vodi::defaults::label).w;
    const std::string shown = fitWithEllipsis(value, themeFont(FontRole::body, 10), room);
    textLine(Src::current(), shown, FontRole::body, 10);
    if (shown.size() != value.size()) {
        vodi::FloatingTooltipInitOptions tip;
        // The tooltip answers to the whole row, label included, not just to the shortened value.
        tip.active_rect = vodi::borderScaledRect(row.wd).r;
        vodi::tooltip(Src::current(), tip, value);
    }
    vodi::boxDeinit(row);
}

void settingsNoAccount() { textLine(Src::current(), "No account registered yet. Set up ridaz.", FontRole::body, 10); }

// Turns the slider's float into a whole number of seconds on a ten-second step: 44 gives 40, 45
// gives 50, 3 is raised to 10 and 1000 is cut to 300. settingsSync compares the result with the
// stored value to see whether anything changed.
std::uint32_t autoSyncIntervalFrom(float value) {
    // fmax and fmin also turn a value that is not a number into the minimum.
    const float clamped = std::fmin(std::fmax(value, static_cast<float>(kAutoSyncIntervalMin)),
                                    static_cast<float>(kAutoSyncIntervalMax));
    // Clamping comes before the cast because converting a negative or too large float to an
    // unsigned integer is undefined. Both bounds are themselves multiples of ten, so rounding
    // can't leave the range.
    return static_cast<std::uint32_t>(std::round(clamped / 10.0f) * 10.0f);
}

void renderSettings(AppState& app) {
    std::optional<vodi::Rect> placed;
    // The rectangle is given only in the frame that opens the window. Later frames pass a null
    // pointer, so the window isn't put back in the middle each time.
    if (app.settings_just_opened) placed = openedRect(app);
    ModalFrame frame = openModalFrame(app, Src::current(), vodi::Size{0, 0}, placed ? &*placed : nullptr);
    textLine(Src::current(), "Settings", FontRole::heading, 12);
    vodi::Options fill;
    fill.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(Src::current(), fill);
    // Closing only resets app.modal. The rest of the window is still drawn in this frame, so that
    // what was opened gets closed, and resetClosedSettings then finds the modal gone, drops the
    // details and wipes what was shown.
    if (styledButton(Src::current(), "Done", ButtonStyle::plain) || frame.escape) app.modal.reset();
    endModalHeader(frame);

    struct Tab {
        SettingsTab tab;
        std::string_view label;
    };
    constexpr std::array<Tab, 5> kTabs{{{SettingsTab::general, "General"},
                                        {SettingsTab::sync, "Sync"},
                                        {SettingsTab::account, "Account"},
                                        {SettingsTab::security, "Security"},
                                        {SettingsTab::devices, "Devices"}}};
    vodi::Options so;
    so.padding = vodi::Rect{8, 0, 8, 8};
    vodi::BoxWidget& strip = layoutBox(Src::current(), vodi::Direction::horizontal, so);
    for (const Tab& t : kTabs) settingsTabButton(app, t.tab, t.label);
    vodi::boxDeinit(strip);

    vodi::Options ao;
    ao.expand = vodi::Expand::both;
    // The window keeps the size it opened with on every tab: a tab's
    // content asks for no room of the window, its sentences wrap in the
    // width there is and a long tab scrolls.
    ao.max_size_content = vodi::Size{0, 0};
    // No fill of its own: the tab's page stands on the window's, whose
    // rounded bottom corners and border a fill of the page painted over.
    ao.background = false;
    vodi::ScrollAreaInitOptions ai;
    ai.container_background = false;
    vodi::ScrollAreaWidget& area = vodi::newScrollArea(Src::current(), ai, ao);
    vodi::Options bo;
    bo.padding = sides(12);
    // The page stretches in width only. Its height follows its content, which is what gives the
    // scroll area something to scroll.
    bo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& body = layoutBox(Src::current(), vodi::Direction::vertical, bo);
    settingsTabContent(app);
    vodi::boxDeinit(body);
    vodi::scrollAreaDeinit(area);
    closeModalFrame(frame);
    app.settings_just_opened = false;
}

// ---- The action tail ------------------------------------------------------------------------

void takeShowSecretRequest(AppState& app) {
    // Reads the stored secret from the config, decodes its hex digits and writes the words into
    // app.secret_words. Each way out before the end leaves the words hidden, and secretSection
    // goes on offering "Show Account Secret".
    if (!app.show_secret_requested) return;
    app.show_secret_requested = false;
    vodi::refresh(app.window);  // what the request found shows in the next frame
    // Earlier words go first, so a read that fails can't leave them on show as if they were the
    // answer to this request.
    hideSecretWords(app);
    Result<std::optional<Config>> config = loadConfig(app.vault.env);
    if (!config || !*config || !(*config)->user || !(*config)->user->account_secret) return;
    const std::string_view hex = (*config)->user->account_secret->view();
    AccountSecret secret;  // zeroed when it goes
    // Each byte takes two hex digits, so a text of another length is refused before it is decoded
    // into the fixed-size secret.
    if (hex.size() != 2 * AccountSecret::size() || !hexDecodeInto(hex, std::span(secret.data(), secret.size())))
        return;
    const std::string_view words =
        secretToWords(secret, std::span<char, kPhraseMaxSize>(app.secret_words.data(), kPhraseMaxSize));
    // The words are read back from the start of the buffer, so the length is all that has to be
    // kept of the returned view.
    app.secret_words_length = words.size();
    app.secret_shown = true;
}

void loadSettingsDetails(AppState& app) {
    // Reads the config once for each opening of the window, not in each frame: reloadConfig leaves
    // account_details set even when the read failed, and resetClosedSettings clears it after the
    // window has closed.
    if (!app.modal || app.modal->kind != ModalKind::settings || app.account_details) return;
    reloadConfig(app);
    vodi::refresh(app.window);  // the window shows them in the next frame
}

// Builds the details afresh from the stored config, for a newly opened window and after a contact
// save. When the config can't be read or is absent, the details are set but empty, so shownAccount
// returns null and the account tabs show the "No account registered yet" line.
void reloadConfig(AppState& app) {
    clearAccountDetails(app);
    AccountDetails details;
    auto config = loadConfig(app.vault.env);
    if (config && *config) {
        const Config& c = **config;
        if (c.user) {
            details.username = c.user->username;
            details.user_id = c.user->user_guid;
            details.email = c.user->email.value_or("");
            details.phone = c.user->phone.value_or("");
            // Only the secret's presence is noted, which is what opens the Security tab's
            // sections. The secret itself is read again when the user asks to see it.
            details.has_account_secret = c.user->account_secret.has_value();
        }
        // User and device are taken independently of each other, so a config with a device but no
        // user still fills the Devices tab.
        if (c.device) {
            details.device_label = c.device->device_label;
            details.device_id = c.device->device_guid;
            details.has_access_token = !c.device->access_token.text.empty();
        }
    }
    app.account_details = std::move(details);
}

}  // namespace ridaz
