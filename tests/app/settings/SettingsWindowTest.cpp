// The settings window driven frame by frame: every preference written to
// gui.json in the frame it changes (the interval through the slider entry
// and its rounding), the account and device texts as config.json holds
// them, the Security tab's states, the Account Secret read, shown, copied
// and zeroed, the requests the buttons raise, and the window's place and
// tab across openings.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "account/AccountSecret.hpp"
#include "app/Frame.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/SystemMenu.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

namespace fs = std::filesystem;

// 16 bytes as config.json keeps them, and the same in a form it must refuse.
constexpr std::string_view kSecretHex = "00112233445566778899aabbccddeeff";

struct AccountOnDisk {
    bool secret = true;
    bool token = true;
    std::string secret_hex = std::string(kSecretHex);
    std::string user_id = "acct-1";
};

// The window drawn as the frame draws it, and the two steps of the action
// tail that belong to it.
struct SettingsFixture : AppFixture {
    ScreenDriver screen{*this,
                        [this] {
                            if (app.modal && app.modal->kind == ModalKind::settings) renderSettings(app);
                        },
                        [this] {
                            takeShowSecretRequest(app);
                            loadSettingsDetails(app);
                        }};

    void writeAccount(const AccountOnDisk& on_disk = {}) {
        Config config;
        config.user =
            Config::User{on_disk.user_id, "brave jolly otter", "otter@example.org", std::nullopt, std::nullopt};
        if (on_disk.secret) config.user->account_secret = SecretString(on_disk.secret_hex);
        config.device = Config::Device{};
        config.device->user_guid = on_disk.user_id;
        config.device->device_guid = "device-7";
        config.device->device_label = "kitchen laptop";
        if (on_disk.token) config.device->access_token = SecretString("token-abc");
        ASSERT_TRUE(saveConfig(app.vault.env, config));
    }

    // From here on the whole frame runs, over the browser of an open vault
    // with its index adopted, past the first-run screens.
    void throughTheFrame() {
        openSession();
        loadAndAdoptIndex();
        app.settings.intro_offered = app.settings.wizard_offered = true;
        screen.draw = [this] { (void)frame(app); };
        screen.tail = {};
    }

    // Opens the window on a tab as "Preferences…" does, and lets it settle.
    void open(SettingsTab tab) {
        app.settings_tab = tab;
        ridazMenuAction(app, MenuTag::preferences);
        screen.frames(3);
    }

    // The texts of the tab's body in drawing order, lines and paragraphs:
    // what follows the strip.
    std::vector<std::string> body() {
        std::vector<std::string> out;
        bool past_strip = false;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) {
            if (w.kind != "Label" && w.kind != "TextLayout") continue;
            if (past_strip) out.push_back(w.text);
            past_strip = past_strip || w.text == "Devices";
        }
        return out;
    }

    bool shows(std::string_view text) {
        return screen.find("Label", text) != nullptr || screen.find("TextLayout", text) != nullptr;
    }

    bool hasButton(std::string_view text) {
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "Label" && w.text == text) return true;
        return false;
    }

    // Scrolls the tab's body until the label stands whole in its view.
    void scrollTo(std::string_view text) {
        for (int i = 0; i < 10; ++i) {
            screen.frames(2);
            const vodi::ProbeWidget* view = screen.find("ScrollContainer");
            const vodi::ProbeWidget* label = screen.find("Label", text);
            ASSERT_NE(view, nullptr);
            ASSERT_NE(label, nullptr) << text;
            const float below = label->rect.y + label->rect.h - (view->rect.y + view->rect.h);
            if (below <= 0) return;
            const vodi::Point centre{view->rect.x + view->rect.w / 2, view->rect.y + view->rect.h / 2};
            ASSERT_TRUE(vodi::addEventMouseMotion(win, std::nullopt, centre));
            ASSERT_TRUE(vodi::addEventMouseWheel(win, 1, vodi::WheelPrecision::discrete, false, -(below + 4)));
        }
        FAIL() << "\"" << text << "\" never came into view";
    }

    std::optional<GuiSettings> saved() {
        if (!fs::exists(settingsFile)) return std::nullopt;
        auto parsed = parseGuiSettings(readFile(settingsFile));
        if (!parsed) return std::nullopt;
        return parsed->values;
    }

    // The slider entry turned into its text field by a ctrl-click, the
    // number typed over what it showed and committed with Enter.
    void typeInterval(std::string_view number) {
        screen.frames(2);
        const vodi::ProbeWidget* slider = screen.find("SliderEntry");
        ASSERT_NE(slider, nullptr);
        const vodi::Point centre{slider->rect.x + slider->rect.w / 2, slider->rect.y + slider->rect.h / 2};
        ASSERT_TRUE(vodi::addEventMouseMotion(win, std::nullopt, centre));
        ASSERT_TRUE(vodi::addEventKey(win, vodi::KeyEvent{vodi::mods::lcontrol, vodi::Key::left_control,
                                                          vodi::KeyAction::down}));
        ASSERT_TRUE(vodi::addEventMouseButton(win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
        screen.frame();
        ASSERT_TRUE(vodi::addEventKey(win, vodi::KeyEvent{0, vodi::Key::left_control, vodi::KeyAction::up}));
        ASSERT_TRUE(vodi::addEventMouseButton(win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
        screen.frames(2);
        ASSERT_NE(screen.find("TextEntry"), nullptr) << "the slider entry's text field";
        ASSERT_TRUE(vodi::addEventText(win, number));
        screen.frame();
        screen.key(vodi::Key::enter);
        screen.frames(2);
    }
};

bool allZeroBytes(std::span<const char> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == '\0'; });
}

TEST(SettingsWindow, GeneralPreferencesAreSavedInTheFrameTheyChange) {
    SettingsFixture f;
    f.open(SettingsTab::general);
    EXPECT_EQ(f.body(), (std::vector<std::string>{
                            "Show hidden files (dotfiles)",
                            "When off, files and folders whose name starts with \".\" are hidden in the browser and "
                            "Incoming.",
                            "Appearance", "System", "Light", "Dark", "About", "ridaz 0.2.1"}));

    f.screen.click("Label", "Show hidden files (dotfiles)");
    EXPECT_TRUE(f.app.settings.show_dotfiles);
    ASSERT_TRUE(f.saved());
    EXPECT_TRUE(f.saved()->show_dotfiles);
    // The listing is rebuilt, now with the names that begin with ".".
    ASSERT_TRUE(f.app.browser_command);
    EXPECT_EQ(f.app.browser_command->kind, BrowserCommandKind::refresh);

    struct Row {
        const char* radio;
        ThemePref want;
        bool writes;
    } rows[] = {
        {"Dark", ThemePref::dark, true},
        {"Dark", ThemePref::dark, false},  // already chosen: nothing to write
        {"Light", ThemePref::light, true},
        {"System", ThemePref::system, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.radio);
        fs::remove(f.settingsFile);
        f.screen.click("Label", row.radio);
        EXPECT_EQ(f.app.settings.theme_pref, row.want);
        ASSERT_EQ(f.saved().has_value(), row.writes);
        if (row.writes) {
            EXPECT_EQ(f.saved()->theme_pref, row.want);
        }
    }
}

TEST(SettingsWindow, TheIntervalIsRoundedToTenSecondsAndOnlyAChangeIsWritten) {
    SettingsFixture f;
    f.openSession();
    f.app.settings.auto_sync_interval_s = 10;
    f.open(SettingsTab::sync);
    struct Row {
        const char* typed;
        std::uint32_t want;
        bool writes;
    } rows[] = {
        {"47", 50, true},
        {"44", 40, true},
        {"45", 50, true},    // a half goes up
        {"3", 10, true},     // below the least
        {"400", 300, true},  // above the most
        {"296", 300, false},  // the same value again
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.typed);
        fs::remove(f.settingsFile);
        f.app.last_auto_sync_ns = 77;
        f.typeInterval(row.typed);
        EXPECT_EQ(f.app.settings.auto_sync_interval_s, row.want);
        ASSERT_EQ(f.saved().has_value(), row.writes);
        if (row.writes) {
            EXPECT_EQ(f.saved()->auto_sync_interval_s, row.want);
        }
        // A new interval counts from now: the next check may start a pass.
        EXPECT_EQ(f.app.last_auto_sync_ns, row.writes ? 0 : 77);
    }
    EXPECT_TRUE(f.shows("300s"));
}

// The interval field spans the window, so that a drag moves the interval
// by steps a hand can place: 100 units from the knob at 10 s reach about a
// sixth of the range, not all of it.
TEST(SettingsWindow, AShortDragMovesTheIntervalAFewSteps) {
    SettingsFixture f;
    f.openSession();
    f.app.settings.auto_sync_interval_s = 10;
    f.open(SettingsTab::sync);
    f.screen.frames(2);
    const vodi::ProbeWidget* slider = f.screen.find("SliderEntry");
    ASSERT_NE(slider, nullptr);
    EXPECT_GT(slider->rect.w, 400);
    // The knob at the left end: inside the margin, border and padding, half its side in.
    const vodi::Point knob{slider->rect.x + 7 + (slider->rect.h - 14) / 2, slider->rect.y + slider->rect.h / 2};
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, knob));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
    f.screen.frame();
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{knob.x + 100, knob.y}));
    f.screen.frame();
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
    f.screen.frame();
    EXPECT_GE(f.app.settings.auto_sync_interval_s, 40u);
    EXPECT_LE(f.app.settings.auto_sync_interval_s, 90u);
}

TEST(SettingsWindow, IntervalRoundingKeepsEveryValueInRange) {
    struct Row {
        float value;
        std::uint32_t want;
    } rows[] = {{47, 50}, {44, 40}, {45, 50}, {9.9f, 10}, {-5, 10}, {300.5f, 300}, {1e9f, 300},
                {std::numeric_limits<float>::quiet_NaN(), 10}, {-std::numeric_limits<float>::infinity(), 10}};
    for (const Row& row : rows) EXPECT_EQ(autoSyncIntervalFrom(row.value), row.want) << row.value;
}

TEST(SettingsWindow, AutoSyncSwitchesBetweenTheSliderAndTheStoredInterval) {
    SettingsFixture f;
    f.openSession();
    f.app.settings.auto_sync_interval_s = 120;
    f.open(SettingsTab::sync);
    ASSERT_NE(f.screen.find("SliderEntry"), nullptr);

    f.screen.click("Label", "Auto-sync (scan, push, and pull on a timer)");
    EXPECT_FALSE(f.app.settings.auto_sync);
    ASSERT_TRUE(f.saved());
    EXPECT_FALSE(f.saved()->auto_sync);
    f.screen.frames(2);
    EXPECT_EQ(f.screen.find("SliderEntry"), nullptr);
    EXPECT_EQ(f.body(), (std::vector<std::string>{"Auto-sync (scan, push, and pull on a timer)", "120s",
                                                  "How often auto-sync runs: 10-300 seconds, in 10-second steps."}));

    f.app.last_auto_sync_ns = 5;
    f.screen.click("Label", "Auto-sync (scan, push, and pull on a timer)");
    EXPECT_TRUE(f.app.settings.auto_sync);
    EXPECT_TRUE(f.saved()->auto_sync);
    EXPECT_EQ(f.app.last_auto_sync_ns, 0);  // the next check starts a pass
    f.screen.frames(2);
    EXPECT_NE(f.screen.find("SliderEntry"), nullptr);
}

TEST(SettingsWindow, WithoutASessionOnlySyncIsHeldBack) {
    SettingsFixture f;
    f.writeAccount();
    f.open(SettingsTab::sync);
    EXPECT_EQ(f.body(), (std::vector<std::string>{"Auto-sync (unlock to enable)"}));
    EXPECT_EQ(f.screen.find("SliderEntry"), nullptr);
    // The account's texts come from config.json, which needs no session.
    f.screen.click("Label", "Account");
    f.screen.frames(2);
    EXPECT_TRUE(f.shows("brave jolly otter"));
    f.screen.click("Label", "Devices");
    f.screen.frames(2);
    EXPECT_TRUE(f.shows("kitchen laptop"));
}

TEST(SettingsWindow, AccountAndDeviceTabsShowWhatConfigJsonHolds) {
    struct Row {
        const char* name;
        bool token;
        SettingsTab tab;
        std::vector<std::string> body;
    } rows[] = {
        {"account",
         true,
         SettingsTab::account,
         {"Profile", "Edit contact", "Username", "brave jolly otter", "User ID", "acct-1", "Email",
          "otter@example.org", "Phone", "—"}},
        {"devices with a token",
         true,
         SettingsTab::devices,
         {"This device", "Label", "kitchen laptop", "Device ID", "device-7", "Token", "stored (hidden)",
          "Add a device",
          "Add another device by linking it from here, so you don't have to type your Account Secret on it.",
          "Link a device"}},
        {"devices without a token",
         false,
         SettingsTab::devices,
         {"This device", "Label", "kitchen laptop", "Device ID", "device-7", "Token", "—", "Add a device",
          "Add another device by linking it from here, so you don't have to type your Account Secret on it.",
          "Link a device"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsFixture f;
        f.writeAccount(AccountOnDisk{true, row.token});
        f.open(row.tab);
        EXPECT_EQ(f.body(), row.body);
    }

    // No account on this device: the three account tabs say so.
    SettingsFixture f;
    for (SettingsTab tab : {SettingsTab::account, SettingsTab::security, SettingsTab::devices}) {
        f.app.settings_tab = tab;
        f.open(tab);
        ASSERT_TRUE(f.app.account_details);
        EXPECT_EQ(f.body(), (std::vector<std::string>{"No account registered yet. Set up ridaz."}));
    }
}

TEST(SettingsWindow, AccountButtonsFillTheFormAndRaiseTheirRequests) {
    SettingsFixture f;
    f.writeAccount();
    f.open(SettingsTab::account);
    fieldSet(f.app.contact_email, "left over");
    f.app.contact_message = "an old sentence";
    f.screen.click("Label", "Edit contact");
    EXPECT_TRUE(f.app.contact_editing);
    EXPECT_EQ(fieldView(f.app.contact_email), "otter@example.org");
    EXPECT_EQ(fieldView(f.app.contact_phone), "");
    EXPECT_TRUE(f.app.contact_message.empty());
    f.screen.frames(2);
    EXPECT_FALSE(f.hasButton("Edit contact"));
    EXPECT_EQ(vodi::probeCount(f.screen.probe, "TextEntry"), 2u);

    f.app.contact_message = "Enter an international phone number, e.g. +14155552671.";
    f.backend.draws.clear();
    f.screen.frame();
    EXPECT_EQ(textsDrawnIn(f.backend, palette_current.colors[23]), (std::vector<std::string>{f.app.contact_message}));
    f.screen.click("Label", "Save");
    EXPECT_TRUE(f.app.contact_save_requested);

    // While the save runs the typed texts are shown, not edited.
    fieldSet(f.app.contact_email, "  new@example.org\t");
    f.app.contact_save_running = true;
    f.screen.frames(2);
    EXPECT_EQ(vodi::probeCount(f.screen.probe, "TextEntry"), 0u);
    EXPECT_TRUE(f.shows("new@example.org"));
    EXPECT_TRUE(f.shows("Saving…"));
    f.app.contact_save_running = false;

    f.screen.click("Label", "Cancel");
    EXPECT_FALSE(f.app.contact_editing);
    EXPECT_TRUE(f.app.contact_message.empty());

    f.app.settings_tab = SettingsTab::devices;
    f.screen.click("Label", "Link a device");
    EXPECT_TRUE(f.app.link_approve_open_requested);
}

TEST(SettingsWindow, SecurityTabOffersOnlyWhatTheDeviceCanDo) {
    {
        SCOPED_TRACE("no stored Account Secret");
        SettingsFixture f;
        f.writeAccount(AccountOnDisk{false, true});
        f.open(SettingsTab::security);
        EXPECT_EQ(f.body(), (std::vector<std::string>{"The Account Secret isn't stored on this device, so the "
                                                      "passphrase and recovery keys can't be changed here."}));
    }
    {
        SCOPED_TRACE("no recovery keys in the index");
        SettingsFixture f;
        f.writeAccount();
        f.open(SettingsTab::security);
        EXPECT_TRUE(f.hasButton("Set up recovery keys"));
        EXPECT_FALSE(f.hasButton("Show recovery keys"));
        EXPECT_FALSE(f.hasButton("Rotate"));
        f.scrollTo("Set up recovery keys");
        f.screen.click("Label", "Set up recovery keys");
        EXPECT_TRUE(f.app.recovery_rotate_requested);
    }
    {
        SCOPED_TRACE("recovery keys in the index");
        SettingsFixture f;
        f.writeAccount();
        f.app.recovery_keys_in_index = 2;
        f.app.recovery_message = "No vault index is loaded.";
        f.open(SettingsTab::security);
        EXPECT_FALSE(f.hasButton("Set up recovery keys"));
        f.backend.draws.clear();
        f.screen.frame();
        EXPECT_EQ(textsDrawnIn(f.backend, palette_current.colors[23]),
                  (std::vector<std::string>{"No vault index is loaded."}));
        f.scrollTo("Show recovery keys");
        f.screen.click("Label", "Show recovery keys");
        EXPECT_TRUE(f.app.recovery_show_requested);
        f.scrollTo("Rotate");
        f.screen.click("Label", "Rotate");
        EXPECT_TRUE(f.app.recovery_rotate_requested);

        f.app.recovery_rotate_running = true;
        f.screen.frames(2);
        EXPECT_TRUE(f.shows("Rotating…"));
        EXPECT_FALSE(f.hasButton("Rotate"));
    }
}

TEST(SettingsWindow, TheAccountSecretIsReadShownCopiedAndZeroedOnHide) {
    SettingsFixture f;
    f.writeAccount();
    f.open(SettingsTab::security);
    f.screen.click("Label", "Show Account Secret");
    f.screen.frames(2);
    AccountSecret secret;
    std::copy_n(std::array<std::uint8_t, 16>{0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb,
                                             0xcc, 0xdd, 0xee, 0xff}
                    .begin(),
                16, secret.data());
    std::array<char, kPhraseMaxSize> buffer{};
    const std::string words(secretToWords(secret, buffer));
    ASSERT_TRUE(f.app.secret_shown);
    EXPECT_EQ(std::string_view(f.app.secret_words.data(), f.app.secret_words_length), words);
    EXPECT_TRUE(f.shows(words));
    EXPECT_FALSE(f.hasButton("Show Account Secret"));

    f.screen.click("Label", "Copy");
    EXPECT_EQ(f.backend.clipboard, words);

    f.screen.click("Label", "Hide");
    f.screen.frames(2);
    EXPECT_FALSE(f.app.secret_shown);
    EXPECT_EQ(f.app.secret_words_length, 0u);
    EXPECT_TRUE(allZeroBytes(f.app.secret_words));
    EXPECT_FALSE(f.shows(words));
    EXPECT_TRUE(f.hasButton("Show Account Secret"));
}

TEST(SettingsWindow, AMissingOrMalformedSecretShowsNothing) {
    struct Row {
        const char* name;
        bool config;
        AccountOnDisk on_disk;
    } rows[] = {
        {"no config.json", false, {}},
        {"no secret", true, {false, true, ""}},
        {"31 digits", true, {true, true, std::string(kSecretHex.substr(1))}},
        {"33 digits", true, {true, true, std::string(kSecretHex) + "0"}},
        {"not hexadecimal", true, {true, true, "zz112233445566778899aabbccddeeff"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SettingsFixture f;
        if (row.config) f.writeAccount(row.on_disk);
        // Words shown before go at the request, whatever it finds.
        fieldSet(f.app.secret_words, "stale words");
        f.app.secret_words_length = 11;
        f.app.secret_shown = true;
        f.app.show_secret_requested = true;
        const int before = f.backend.wakeups.load();
        takeShowSecretRequest(f.app);
        EXPECT_FALSE(f.app.show_secret_requested);
        EXPECT_EQ(f.backend.wakeups.load(), before + 1);  // the hidden words go from the screen at once
        EXPECT_FALSE(f.app.secret_shown);
        EXPECT_EQ(f.app.secret_words_length, 0u);
        EXPECT_TRUE(allZeroBytes(f.app.secret_words));
    }
}

TEST(SettingsWindow, PassphraseFormRaisesTheChangeAndForgetsWhatWasTypedOnCancel) {
    SettingsFixture f;
    f.writeAccount();
    f.app.passphrase_changed = true;
    f.open(SettingsTab::security);
    EXPECT_TRUE(f.shows("Passphrase changed. Other devices will need the new one."));
    f.screen.click("Label", "Change password");
    EXPECT_TRUE(f.app.passphrase_form_open);
    EXPECT_FALSE(f.app.passphrase_changed);

    f.screen.typeInto(0, "abcdefgh");  // eight lower-case letters: Fair
    f.screen.typeInto(1, "abcdefgh");
    EXPECT_EQ(fieldView(f.app.new_passphrase), "abcdefgh");
    EXPECT_EQ(fieldView(f.app.confirm_passphrase), "abcdefgh");
    f.screen.frames(2);
    EXPECT_TRUE(f.shows("Strength: Fair"));
    EXPECT_FALSE(f.shows("abcdefgh"));  // masked

    f.scrollTo("Save");
    f.screen.click("Label", "Save");
    EXPECT_TRUE(f.app.passphrase_change_requested);
    f.app.passphrase_change_running = true;
    f.screen.frames(2);
    EXPECT_TRUE(f.shows("Changing…"));
    EXPECT_EQ(vodi::probeCount(f.screen.probe, "TextEntry"), 0u);
    f.app.passphrase_change_running = false;

    f.app.passphrase_message = "The passphrases don't match.";
    f.scrollTo("Cancel");
    f.screen.click("Label", "Cancel");
    EXPECT_FALSE(f.app.passphrase_form_open);
    EXPECT_TRUE(f.app.passphrase_message.empty());
    EXPECT_TRUE(allZeroBytes(f.app.new_passphrase));
    EXPECT_TRUE(allZeroBytes(f.app.confirm_passphrase));
}

// A refusal judged what was typed before: typing into either field of its
// form takes it away, on the passphrase form and on the contact form.
TEST(SettingsWindow, AFormsMessageGoesOnceItsFieldsAreEdited) {
    SettingsFixture f;
    f.writeAccount();
    f.open(SettingsTab::security);
    f.screen.click("Label", "Change password");
    f.app.passphrase_message = "That passphrase is too weak.";
    f.screen.frames(2);
    EXPECT_TRUE(f.shows("That passphrase is too weak.")) << "kept while nothing changes";
    f.screen.typeInto(0, "Correct-Horse-Battery-9");
    EXPECT_TRUE(f.app.passphrase_message.empty());
    EXPECT_FALSE(f.shows("That passphrase is too weak."));

    f.app.passphrase_form_open = false;
    f.app.settings_tab = SettingsTab::account;
    f.screen.frames(3);
    f.screen.click("Label", "Edit contact");
    f.app.contact_message = "Enter a valid email address, e.g. name@example.com.";
    f.screen.frames(2);
    EXPECT_TRUE(f.shows("Enter a valid email address, e.g. name@example.com."));
    f.screen.typeInto(1, "+1");
    EXPECT_TRUE(f.app.contact_message.empty());
}

TEST(SettingsWindow, ShownRecoveryPhrasesAreListedAndZeroedOnHide) {
    SettingsFixture f;
    f.writeAccount();
    f.app.recovery_keys_in_index = 2;
    const char* phrases[] = {"apple banana cherry", "delta echo foxtrot"};
    for (std::size_t i = 0; i < 2; ++i) {
        fieldSet(f.app.recovery_phrases[i], phrases[i]);
        f.app.recovery_phrase_lengths[i] = std::string_view(phrases[i]).size();
    }
    f.app.recovery_phrase_count = 2;
    f.app.recovery_shown = true;
    f.app.recovery_job.phrases.emplace_back("apple banana cherry");  // a finished rotation's, not yet collected
    f.app.recovery_job.fresh = true;
    f.open(SettingsTab::security);
    EXPECT_TRUE(f.shows("1. apple banana cherry"));
    EXPECT_TRUE(f.shows("2. delta echo foxtrot"));
    EXPECT_FALSE(f.hasButton("Rotate"));

    f.scrollTo("Hide");
    f.screen.click("Label", "Hide");
    f.screen.frames(2);
    EXPECT_FALSE(f.app.recovery_shown);
    EXPECT_EQ(f.app.recovery_phrase_count, 0u);
    for (std::size_t i = 0; i < kShownRecoveryKeys; ++i) {
        EXPECT_TRUE(allZeroBytes(f.app.recovery_phrases[i]));
        EXPECT_EQ(f.app.recovery_phrase_lengths[i], 0u);
    }
    EXPECT_TRUE(f.app.recovery_job.phrases.empty());
    EXPECT_FALSE(f.app.recovery_job.fresh);
    EXPECT_TRUE(f.hasButton("Show recovery keys"));
}

// Through the whole frame: Preferences opens the window in the middle of
// the OS window at its size, the account texts arrive the frame after, and
// the tab chosen last is there again after Done and a new opening.
TEST(SettingsWindow, OpensCentredLoadsTheDetailsAndReopensOnTheLastTab) {
    SettingsFixture f;
    f.writeAccount();
    f.throughTheFrame();

    ridazMenuAction(f.app, MenuTag::preferences);
    f.screen.frames(3);
    ASSERT_TRUE(f.app.modal);
    EXPECT_FALSE(f.app.settings_just_opened);
    ASSERT_TRUE(f.app.account_details);
    std::vector<vodi::Rect> placed;
    for (std::size_t i = 1; i < f.win.subwindows.size(); ++i) placed.push_back(f.win.subwindows[i].rect);
    // The driver's OS window is 900 by 1100.
    EXPECT_NE(std::find(placed.begin(), placed.end(), vodi::Rect{140, 330, 620, 440}), placed.end());

    f.screen.click("Label", "Security");
    EXPECT_EQ(f.app.settings_tab, SettingsTab::security);
    f.screen.click("Label", "Done");
    EXPECT_FALSE(f.app.modal);
    f.screen.frames(2);
    EXPECT_FALSE(f.shows("Account Secret"));

    ridazMenuAction(f.app, MenuTag::preferences);
    f.screen.frames(3);
    EXPECT_EQ(f.app.settings_tab, SettingsTab::security);
    EXPECT_TRUE(f.shows("Account Secret"));

    // An OS window smaller than the settings window: it takes all of it.
    f.backend.pixel_size = f.backend.window_size = vodi::Size{500, 300};
    f.screen.click("Label", "Done");
    ridazMenuAction(f.app, MenuTag::preferences);
    f.screen.frames(3);
    placed.clear();
    for (std::size_t i = 1; i < f.win.subwindows.size(); ++i) placed.push_back(f.win.subwindows[i].rect);
    // All of the room below the menu bar, when the frame drew the bar.
    const vodi::Rect room = f.app.modal_room.value_or(vodi::Rect{0, 0, 500, 300});
    EXPECT_NE(std::find(placed.begin(), placed.end(), room), placed.end());
}

// The window keeps the size it opened with on every tab, in a large and a
// small OS window: a tab's sentences wrap in it instead of widening it.
TEST(SettingsWindow, EveryTabFitsTheWindowItOpenedWith) {
    for (const vodi::Size os : {vodi::Size{1280, 800}, vodi::Size{800, 500}}) {
        SettingsFixture f;
        f.writeAccount();
        f.throughTheFrame();
        f.screen.resize(os);
        ridazMenuAction(f.app, MenuTag::preferences);
        f.screen.frames(3);
        auto shown = [&] {
            const vodi::ProbeWidget* w = f.screen.find("FloatingWindow");
            return w ? w->rect : vodi::RectPhysical{};
        };
        const vodi::RectPhysical opened = shown();
        ASSERT_GT(opened.w, 0) << os.w;
        for (const char* tab : {"Sync", "Account", "Security", "Devices", "General"}) {
            f.screen.click("Label", tab);
            f.screen.frames(4);
            EXPECT_EQ(shown().w, opened.w) << tab << " at " << os.w;
            EXPECT_EQ(shown().h, opened.h) << tab << " at " << os.w;
        }
        f.screen.click("Label", "Account");
        f.screen.click("Label", "Edit contact");
        f.screen.frames(4);
        EXPECT_EQ(shown().w, opened.w) << "the contact form at " << os.w;
        f.screen.click("Label", "Security");
        f.screen.click("Label", "Change password");
        f.screen.frames(4);
        EXPECT_EQ(shown().w, opened.w) << "the passphrase form at " << os.w;
    }
}

// Mend: a user id, 64 hexadecimal digits, ran past the window's right edge
// and was cut through a character, in a large and a small OS window. It
// ends in "…" inside the window now, and the pointer resting on its row
// shows the whole of it.
TEST(SettingsWindow, ALongUserIdEndsInAnEllipsisInsideTheWindow) {
    const std::string id = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
    for (const vodi::Size os : {vodi::Size{1280, 800}, vodi::Size{800, 500}}) {
        SCOPED_TRACE(os.w);
        SettingsFixture f;
        f.writeAccount(AccountOnDisk{.user_id = id});
        f.throughTheFrame();
        f.screen.resize(os);
        f.open(SettingsTab::account);
        f.screen.frames(2);
        const vodi::ProbeWidget* window = f.screen.find("FloatingWindow");
        ASSERT_NE(window, nullptr);
        const vodi::ProbeWidget* shown = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(f.screen.probe))
            if (w.kind == "Label" && w.text.starts_with(id.substr(0, 8))) shown = &w;
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(shown->text.ends_with("…")) << shown->text;
        EXPECT_TRUE(id.starts_with(shown->text.substr(0, shown->text.size() - std::string_view("…").size())));
        EXPECT_FALSE(vodi::probeCutAcross(*shown)) << shown->text;
        EXPECT_TRUE(vodi::probeInside(*shown, window->rect)) << shown->text;

        const vodi::Point over{shown->rect.x + shown->rect.w / 2, shown->rect.y + shown->rect.h / 2};
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, over));
            f.screen.frames(2);
        }
        f.screen.step_ns = 200'000'000;
        f.screen.frames(6);
        EXPECT_TRUE(f.shows(id)) << "the whole id in a tooltip";
        // Mend: at 800 wide the row left no room beside it, and the tooltip
        // was squeezed into eight short lines against the window's edge. It
        // moves inward instead, under or over the row, as wide as a
        // tooltip's text runs (two lines for the 64 digits), clear of the
        // pointer and inside the window.
        const vodi::ProbeWidget* tip = f.screen.find("FloatingTooltip");
        const vodi::ProbeWidget* text = f.screen.find("TextLayout", id);
        ASSERT_TRUE(tip && text);
        EXPECT_GE(tip->rect.w, 400);
        EXPECT_LT(text->rect.h, 2 * shown->rect.h) << "two lines at most";
        EXPECT_GE(tip->rect.x, 0);
        EXPECT_LE(tip->rect.x + tip->rect.w, os.w);
        EXPECT_GE(tip->rect.y, 0);
        EXPECT_LE(tip->rect.y + tip->rect.h, os.h);
        EXPECT_FALSE(vodi::rectContains(tip->rect, over)) << "the pointer stays clear";
    }
}

// Through the whole frame: the listing is rebuilt in the frame the box is
// ticked, now with the names that begin with ".".
TEST(SettingsWindow, HiddenFilesShowInTheBrowserOnceTicked) {
    SettingsFixture f;
    fs::create_directories(f.app.vault.vaultPath);
    std::ofstream(f.app.vault.vaultPath + "/.hidden notes") << "x";
    std::ofstream(f.app.vault.vaultPath + "/visible.txt") << "x";
    f.throughTheFrame();
    auto listed = [&] {
        std::vector<std::string> names;
        for (const MirrorEntry& e : f.app.browser.listing) names.push_back(e.name);
        std::sort(names.begin(), names.end());
        return names;
    };
    refreshListing(f.app);  // as the start-up lists the vault folder
    EXPECT_EQ(listed(), (std::vector<std::string>{"visible.txt"}));

    f.open(SettingsTab::general);
    f.screen.click("Label", "Show hidden files (dotfiles)");
    EXPECT_EQ(listed(), (std::vector<std::string>{".hidden notes", "visible.txt"}));
    ASSERT_TRUE(f.saved());
    EXPECT_TRUE(f.saved()->show_dotfiles);
}

TEST(ReloadConfig, TheSettingsWindowSeesTheStoredTextsOrEmptyOnes) {
    AppFixture f;
    reloadConfig(f.app);  // no file
    ASSERT_TRUE(f.app.account_details);
    EXPECT_EQ(f.app.account_details->username, "");
    EXPECT_FALSE(f.app.account_details->has_access_token);

    Config config;
    config.user = Config::User{"u-1", "xavier", "x@example.org", std::nullopt, SecretString(std::string(32, 'a'))};
    config.device = Config::Device{};
    config.device->user_guid = "u-1";
    config.device->device_guid = "d-7";
    config.device->device_label = "laptop";
    config.device->access_token = SecretString("token");
    ASSERT_TRUE(saveConfig(f.app.vault.env, config));
    reloadConfig(f.app);
    ASSERT_TRUE(f.app.account_details);
    const AccountDetails& d = *f.app.account_details;
    EXPECT_EQ(d.username, "xavier");
    EXPECT_EQ(d.user_id, "u-1");
    EXPECT_EQ(d.email, "x@example.org");
    EXPECT_EQ(d.phone, "");
    EXPECT_EQ(d.device_label, "laptop");
    EXPECT_EQ(d.device_id, "d-7");
    EXPECT_TRUE(d.has_access_token);
    EXPECT_TRUE(d.has_account_secret);

    ASSERT_TRUE(replaceFile(f.home.path + "/.ridaz/config.json", "{", 0600));
    reloadConfig(f.app);
    ASSERT_TRUE(f.app.account_details);
    EXPECT_EQ(f.app.account_details->username, "");
}

}  // namespace
}  // namespace ridaz::test
