// The account screens in the real program against the development server:
// a fresh device registers with the server's invite code and reaches its
// index; a second device logs in with the 12 words after one mistyped word;
// the passphrase is changed there, so the first device's unlock asks for the
// new one and re-authenticates; a third device recovers with a recovery
// key. A new device is linked from a signed-in one, played here by the
// account library's approving side. An unlocked session outlives the
// server's access tokens. Each step is checked in the probe, on disk and on
// the server.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "account/AccountChanges.hpp"
#include "account/AccountSecret.hpp"
#include "account/KeyFiles.hpp"
#include "account/LinkCode.hpp"
#include "account/LinkWorkers.hpp"
#include "account/Registration.hpp"
#include "account/RegistrationWorker.hpp"
#include "app/account/UnlockJob.hpp"
#include "app/AppLifecycle.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Json.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/app/support/ProgramAccount.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/integration/DevServerFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

constexpr std::string_view kJourneyPassphrase = "plum orchard 42";
constexpr std::string_view kNewPassphrase = "quiet harbour 77 now";
constexpr std::string_view kRecoveredPassphrase = "amber lantern 5 again";

// The text after "{key} " of the report's note that starts so.
std::string noted(const ProgramOutcome& outcome, std::string_view key) {
    const std::string prefix = std::string(key) + " ";
    for (const std::string& line : outcome.report)
        if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
    return {};
}

bool fileExists(const std::string& path) { return std::filesystem::exists(path); }

// An account that another device made: its username and Account Secret.
struct SignedUp {
    std::string username;
    AccountSecret secret;
};

struct AccountJourneys : ::testing::Test {
    TempDir dataDir;
    DevServer server;
    std::vector<std::string> serverArgs;  // after --test-mode

    void SetUp() override { ASSERT_TRUE(devServerStart(server, dataDir.path + "/server", serverArgs)); }
    void TearDown() override { devServerStop(server); }

    // A device of its own: a home folder and the program pointed at the server,
    // tall enough for the longest form.
    ProgramRun runFor(const std::string& home) {
        ProgramRun run;
        run.home = home;
        run.vault = home + "/Ridaz";
        run.server_url = server.baseUrl();
        run.ca_file = server.certPath();
        run.size = vodi::Size{980, 1000};
        return run;
    }

    std::string inviteCode() {
        Result<std::string> code = devServerInvite(server);
        EXPECT_TRUE(code) << errorName(code.error());
        return code.value_or("");
    }

    std::size_t requestsTo(std::string_view method, std::string_view path, bool pathPrefix = false) {
        auto log = devServerRequests(server);
        std::size_t n = 0;
        if (log)
            for (const ServerLogEntry& e : *log)
                n += e.method == method && (pathPrefix ? e.path.starts_with(path) : e.path == path);
        return n;
    }

    // Runs a registration form's job for a device whose files live under
    // `home`, as that device's registration screen would.
    std::optional<RegistrationResult> runAccountJob(const std::string& home, const RegistrationRequest& request) {
        FakeEnvironment vars{{"VOVIR_IRUR", home}, {"DIZUV_UDODIR_EDE", server.baseUrl()},
                             {"RUZEV_IZ_IZIR", server.certPath()}};
        AccountJobContext context;
        context.env = vars.env();
        context.cost = kCheapCost;
        return runRegistrationJob(request, context);
    }

    // Registers an account with the passphrase from a device under `home`.
    SignedUp signUp(const std::string& home) {
        RegistrationRequest create;
        create.passphrase = SecretString(kJourneyPassphrase);
        create.invite_code = inviteCode();
        create.device_name = "laptop";
        std::optional<RegistrationResult> created = runAccountJob(home, create);
        EXPECT_TRUE(created && created->status == JobStatus::done) << (created ? created->sentence : "no job");
        if (!created) return {};
        return SignedUp{created->username, created->account_secret};
    }

    // Logs a further device under `home` in to the account with the passphrase.
    bool logIn(const std::string& home, const SignedUp& account) {
        RegistrationRequest request;
        request.form = RegistrationForm::log_in;
        request.passphrase = SecretString(kJourneyPassphrase);
        request.username = account.username;
        std::array<char, kPhraseMaxSize> buffer{};
        request.words = SecretString(secretToWords(account.secret, buffer));
        request.device_name = "second device";
        std::optional<RegistrationResult> result = runAccountJob(home, request);
        EXPECT_TRUE(result && result->status == JobStatus::done) << (result ? result->sentence : "no job");
        return result && result->status == JobStatus::done;
    }
};

// A submit of the card was taken: the job runs or has ended, or a check spoke.
bool submitted(const AppState& app) {
    return app.reg.busy || !app.reg.message.empty() || app.reg.phase == RegPhase::result ||
           app.screen != Screen::registration;
}

// Waits for the registration screen's job and the frame that takes it: a
// sentence, the result step or the card left. The journey clears the
// message before it submits.
bool untilJobTaken(Journey& j) {
    return j.frameUntil(
        [&] {
            const AppState& app = j.app();
            return !app.reg.busy && (!app.reg.message.empty() || app.reg.phase == RegPhase::result ||
                                     app.screen != Screen::registration);
        },
        "the job taken", kJobLimitMs);
}

// A device whose passphrase another device changed: a passphrase other than
// the new one gets the prompt for the new one, which re-authenticates the
// device and unlocks.
void unlockAfterChangeElsewhere(Journey& j, std::string_view typedFirst, std::string_view newPassphrase) {
    AppState& app = j.app();
    j.check(j.find("Label", "Unlock vault") != nullptr, "the unlock dialog");
    fieldSet(app.unlock_passphrase, typedFirst);
    if (!clickFor(j, "Unlock", [&] { return unlockTaken(app); })) return;
    j.check(j.find("Label", "Unlocking\u2026") != nullptr || !app.unlock_error.empty(), "working at once");
    if (!j.frameUntil([&] { return !app.unlock_error.empty(); }, "the attempt ended", kJobLimitMs)) return;
    j.frames(1);
    j.check(j.find("Label", std::string(kUnlockChangedElsewhere)) != nullptr,
            "the re-authentication prompt shown: " + std::string(app.unlock_error));
    fieldSet(app.unlock_passphrase, newPassphrase);
    app.unlock_error = {};
    if (!clickFor(j, "Unlock", [&] { return unlockTaken(app); })) return;
    untilBrowsingWithIndex(j);
    j.check(fieldView(app.unlock_passphrase).empty(), "the entry wiped: " + std::string(app.unlock_error));
}

TEST_F(AccountJourneys, RegisterLogInRecoverAndUnlock) {
    TempDir first;
    const std::string invite = inviteCode();
    ASSERT_FALSE(invite.empty());

    // A fresh device registers and sees its Account Secret and recovery keys.
    ProgramOutcome registered = runProgram(runFor(first.path), [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        j.check(app.screen == Screen::registration && j.find("Label", "Set up Ridaz"), "the registration card");
        fieldSet(app.reg.passphrase, kJourneyPassphrase);
        fieldSet(app.reg.confirm, kJourneyPassphrase);
        fieldSet(app.reg.invite_code, invite);
        j.frames(2);
        j.check(j.find("Label", "Strength: Strong") || j.find("Label", "Strength: Fair"), "the strength meter");
        if (!clickFor(j, "Create account", [&] { return submitted(app); })) return;
        if (app.reg.busy) {
            j.frames(1);
            j.check(j.find("Label", "Contacting server\u2026") != nullptr || !app.reg.busy, "the busy line");
        }
        if (!untilJobTaken(j)) return;
        j.frames(2);
        j.check(app.reg.message.empty(), "no sentence: " + app.reg.message);
        j.check(app.reg.phase == RegPhase::result, "the result step");
        std::array<char, kPhraseMaxSize> buffer{};
        const std::string words(secretToWords(app.reg.new_secret, buffer));
        j.check(j.find("Label", "Save your Account Secret") && j.find("TextLayout", words), "the 12 words shown");
        j.check(j.find("Label", "Recovery keys") != nullptr, "the recovery keys shown");
        j.check(sessionOpen(app), "the session open already");
        j.note("words " + words);
        j.note("username " + std::string(fieldView(app.reg.new_username)));
        if (!app.registration_job.recovery_keys.keys.empty())
            j.note("key " + std::string(app.registration_job.recovery_keys.keys.front().phrase.view()));

        if (!clickFor(j, "Finish", [&] { return !app.reg.message.empty(); })) return;
        j.frames(1);
        j.check(j.find("TextLayout", "Confirm you've saved your Account Secret first.") != nullptr, "Finish refused");
        if (!clickFor(j, "I've saved my Account Secret and recovery keys", [&] { return app.reg.saved_confirmed; }))
            return;
        if (!clickFor(j, "Finish", [&] { return app.screen != Screen::registration; })) return;
        j.check(app.screen != Screen::registration, "the card left");
        untilBrowsingWithIndex(j);
        j.check(fieldView(app.reg.passphrase).empty(), "the passphrase wiped");
        j.idleSpell();
    });
    expectClean(registered);
    const std::string words = noted(registered, "words");
    const std::string username = noted(registered, "username");
    const std::string recoveryKey = noted(registered, "key");
    ASSERT_FALSE(words.empty() || username.empty() || recoveryKey.empty());
    EXPECT_TRUE(fileExists(first.path + "/.ridaz/master.enc"));
    EXPECT_TRUE(fileExists(first.path + "/.ridaz/account.mek"));
    EXPECT_EQ(requestsTo("POST", "/v1/auth/user"), 1u);
    EXPECT_GE(requestsTo("GET", "/v1/index"), 1u) << "the index loaded without a restart";

    // A second device logs in; one mistyped word first.
    TempDir second;
    // A first word swapped for one that breaks the checksum, as most do.
    std::string mistyped;
    for (std::string_view swap : {"abandon", "ability", "able", "about", "above"}) {
        mistyped = words;
        mistyped.replace(0, mistyped.find(' '), swap);
        auto read = wordsToSecret(mistyped);
        if (!read && read.error() == Error::BadChecksum) break;
    }
    expectClean(runProgram(runFor(second.path), [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        if (!clickFor(j, "Already have an account? Log in",
                      [&] { return app.reg.mode == RegistrationForm::log_in; }))
            return;
        fieldSet(app.reg.username, username);
        fieldSet(app.reg.passphrase, kJourneyPassphrase);
        fieldSet(app.reg.words, mistyped);
        fieldSet(app.reg.device_name, "second device");
        if (!clickFor(j, "Log in", [&] { return submitted(app); })) return;
        if (!untilJobTaken(j)) return;
        j.frames(2);
        j.check(j.find("TextLayout", "That Account Secret didn't check out. A word is likely mistyped.") != nullptr,
                "the mistyped word's sentence: " + app.reg.message);
        fieldSet(app.reg.words, words);
        app.reg.message.clear();
        if (!clickFor(j, "Log in", [&] { return submitted(app); })) return;
        if (!untilJobTaken(j)) return;
        j.frames(1);
        j.check(app.reg.message.empty(), "no sentence: " + app.reg.message);
        j.check(app.screen != Screen::registration, "straight past the result step");
        untilBrowsingWithIndex(j);
        j.idleSpell();
    }));
    auto secondConfig = [&] {
        FakeEnvironment vars{{"HOME", second.path}};
        return loadConfig(vars.env());
    }();
    ASSERT_TRUE(secondConfig && *secondConfig && (*secondConfig)->user);
    EXPECT_EQ((*secondConfig)->user->username, username);

    // The second device changes the passphrase, as its settings would.
    {
        FakeEnvironment vars{{"HOME", second.path}, {"DIZUV_UDODIR_EDE", server.baseUrl()},
                             {"RUZEV_IZ_IZIR", server.certPath()}};
        AccountJobContext context;
        context.env = vars.env();
        SessionKey session{unlockVaultKey(context.env, kJourneyPassphrase).value()};
        AccountChangeResult changed = runChangePassword(kNewPassphrase, session, context);
        ASSERT_EQ(changed.status, JobStatus::done) << changed.sentence;
    }

    // The first device again: locked; the old passphrase gets the prompt for
    // the new one, which re-authenticates the device and unlocks.
    expectClean(runProgram(runFor(first.path), [&](Journey& j) {
        j.frames(2);
        unlockAfterChangeElsewhere(j, "plum orchard 43", kNewPassphrase);
        j.idleSpell();
    }));
    EXPECT_GE(requestsTo("POST", "/v1/auth/reauth"), 1u) << "re-authenticated with the new passphrase";

    // A third device recovers with a recovery key and a new passphrase.
    TempDir third;
    expectClean(runProgram(runFor(third.path), [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        if (!clickFor(j, "Lost your passphrase? Recover",
                      [&] { return app.reg.mode == RegistrationForm::recover; }))
            return;
        fieldSet(app.reg.username, username);
        fieldSet(app.reg.words, recoveryKey);
        fieldSet(app.reg.passphrase, kRecoveredPassphrase);
        fieldSet(app.reg.confirm, kRecoveredPassphrase);
        fieldSet(app.reg.device_name, "third device");
        if (!clickFor(j, "Recover account", [&] { return submitted(app); })) return;
        if (!untilJobTaken(j)) return;
        j.frames(2);
        j.check(app.reg.message.empty(), "no sentence: " + app.reg.message);
        j.check(j.find("Label", "You're back in") != nullptr, "the recovery's result step");
        j.check(sessionOpen(app), "the session open");
        j.idleSpell();
    }));

}

// The program as a new device links from a signed-in one, played by the
// account library's approving side on a thread of the journey: a code with
// one wrong word fails on both sides; "Try again" shows a fresh code, which
// links, and the account password finishes the device into its index. A
// quit while the code waits ends the program at once.
TEST_F(AccountJourneys, LinkANewDeviceFromASignedInOne) {
    TempDir existing;
    const SignedUp account = signUp(existing.path);
    ASSERT_FALSE(account.username.empty());
    ApproveRequest approve;
    approve.username = account.username;
    approve.secret = account.secret;
    approve.server = LinkServer{server.baseUrl(), server.certPath()};
    // The signed-in device takes the typed code; the new device's handshake
    // ends with it.
    auto approveWhileWaiting = [&](Journey& j, const LinkCode& typed) {
        ApproveRequest request = approve;
        request.code = formatLinkCode(typed);
        LinkJobEnd end;
        {
            std::jthread other([&] { end = approveWorker(request, systemLinkClock(), systemRandom()); });
            j.frameUntil([&] { return !j.app().reg.busy; }, "the handshake ended", kJobLimitMs);
        }
        j.frames(2);
        return end;
    };

    TempDir fresh;
    ProgramOutcome linked = runProgram(runFor(fresh.path), [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        app.key_cost = kCheapCost;
        const std::optional<LinkCode> first = showLinkCode(j);
        if (!first) return;

        LinkCode typo = *first;
        typo.words[1] = static_cast<std::uint16_t>((typo.words[1] + 1) % 2048);
        const LinkJobEnd refused = approveWhileWaiting(j, typo);
        j.check(refused.status == JobStatus::failed && refused.sentence == kLinkCodeMismatch,
                "the signed-in device refused: " + refused.sentence);
        j.check(j.find("TextLayout", kLinkPeerRejectedSentence) != nullptr, "the new device's sentence: " + app.reg.message);
        j.check(app.reg.phase == RegPhase::link_code && !app.new_device_link.payloadArrived, "no account arrived");
        if (!clickFor(j, "Try again", [&] { return app.reg.busy || app.reg.message != kLinkPeerRejectedSentence; }))
            return;
        j.frames(1);
        const std::optional<LinkCode> second = shownLinkCode(j);
        j.check(second.has_value() && *second != *first, "a fresh code");
        if (!second) return;

        const LinkJobEnd approved = approveWhileWaiting(j, *second);
        j.check(approved.status == JobStatus::done, "the signed-in device approved: " + approved.sentence);
        j.check(app.reg.phase == RegPhase::link_finish && j.find("Label", "Finish linking"), "the finishing step");
        fieldSet(app.reg.passphrase, kJourneyPassphrase);
        fieldSet(app.reg.device_name, "linked tablet");
        if (!clickFor(j, "Finish", [&] { return submitted(app); })) return;
        untilBrowsingWithIndex(j);
        j.check(app.screen != Screen::registration, "the card left");
        j.check(fieldView(app.reg.passphrase).empty(), "the password wiped");
        j.idleSpell();
    });
    expectClean(linked);
    auto freshConfig = [&] {
        FakeEnvironment vars{{"VOVIR_IRUR", fresh.path}};
        return loadConfig(vars.env());
    }();
    ASSERT_TRUE(freshConfig && *freshConfig && (*freshConfig)->user && (*freshConfig)->device);
    EXPECT_EQ((*freshConfig)->user->username, account.username);
    EXPECT_EQ((*freshConfig)->device->device_label, "linked tablet");
    EXPECT_TRUE(fileExists(fresh.path + "/.ridaz/master.enc"));
    EXPECT_EQ(requestsTo("POST", "/v1/auth/login"), 1u);
    EXPECT_GE(requestsTo("GET", "/v1/index"), 1u) << "the index loaded without a restart";

    TempDir quitter;
    ProgramOutcome quit = runProgram(runFor(quitter.path), [&](Journey& j) {
        j.frames(2);
        if (!showLinkCode(j)) return;
        j.note("closed " + std::to_string(steadyNowNs()));
        j.closeWindow();
    });
    expectClean(quit);
    const std::string closed = noted(quit, "closed");
    ASSERT_FALSE(closed.empty());
    // A limit for a hang, not a measure of speed: the handshake would wait ten minutes.
    EXPECT_LT(quit.ended_at_ns - std::stoll(closed), std::chrono::nanoseconds(kHangLimit).count());
}

// The settings window's account jobs in the real program, through the
// window's buttons: the contact details reach the server and config.json;
// the passphrase changes, so a device that knew the old one is asked for the
// new one, which unlocks it; the recovery keys rotate, show at once, and
// "Show recovery keys" reads the same keys from the index loaded again.
TEST_F(AccountJourneys, SettingsAccountJobsReachTheServer) {
    TempDir first;
    TempDir second;
    const SignedUp account = signUp(first.path);
    ASSERT_FALSE(account.username.empty());
    ASSERT_TRUE(logIn(second.path, account));

    ProgramOutcome changed = runProgram(runFor(first.path), [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        if (!unlockInto(j, kJourneyPassphrase)) return;
        // As "Preferences…" opens it.
        j.check(openModal(app, Modal{ModalKind::settings}), "the settings window opened");
        app.settings_just_opened = true;
        j.frames(2);
        auto shows = [&](std::string_view text) { return j.find("Label", text) || j.find("TextLayout", text); };
        // The window's 440 pixels hold a tab's top part: the rest is scrolled into view.
        auto scrollDown = [&] {
            bool inWindow = false;
            for (const vodi::ProbeWidget& w : j.lastFrame()) {
                inWindow = inWindow || w.kind == "FloatingWindow";
                if (inWindow && w.kind == "ScrollContainer") {
                    j.wheel(w, -20);
                    break;
                }
            }
            j.frames(2);
        };

        if (!clickFor(j, "Account", [&] { return app.settings_tab == SettingsTab::account; })) return;
        if (!clickFor(j, "Edit contact", [&] { return app.contact_editing; })) return;
        fieldSet(app.contact_email, "ada@example.org");
        fieldSet(app.contact_phone, " +14155552671 ");
        if (!clickFor(j, "Save", [&] { return app.contact_save_running || !app.contact_editing || !app.contact_message.empty(); }))
            return;
        if (!j.frameUntil([&] { return !app.contact_save_running; }, "the contact save taken", kJobLimitMs)) return;
        j.frames(2);
        j.check(app.contact_message.empty(), "no sentence: " + app.contact_message);
        j.check(!app.contact_editing && shows("+14155552671"), "the form closed, the new phone shown");

        if (!clickFor(j, "Security", [&] { return app.settings_tab == SettingsTab::security; })) return;
        if (!clickFor(j, "Change password", [&] { return app.passphrase_form_open; })) return;
        fieldSet(app.new_passphrase, kNewPassphrase);
        fieldSet(app.confirm_passphrase, kNewPassphrase);
        scrollDown();
        if (!clickFor(j, "Save", [&] { return app.passphrase_change_running || app.passphrase_changed ||
                                              !app.passphrase_message.empty(); }))
            return;
        if (!j.frameUntil([&] { return !app.passphrase_change_running; }, "the passphrase change taken", kJobLimitMs))
            return;
        j.frames(2);
        j.check(app.passphrase_message.empty(), "no sentence: " + app.passphrase_message);
        j.check(shows("Passphrase changed. Other devices will need the new one."), "the confirmation shown");
        j.check(fieldView(app.new_passphrase).empty(), "the entries wiped");

        scrollDown();
        const std::string_view rotate = app.recovery_keys_in_index > 0 ? "Rotate" : "Set up recovery keys";
        if (!clickFor(j, rotate, [&] { return app.recovery_rotate_running || app.recovery_shown ||
                                              !app.recovery_message.empty(); }))
            return;
        if (!j.frameUntil([&] { return !app.recovery_rotate_running; }, "the rotation taken", kJobLimitMs)) return;
        j.frames(2);
        j.check(app.recovery_message.empty(), "no sentence: " + app.recovery_message);
        std::vector<std::string> rotated;
        for (std::size_t i = 0; i < app.recovery_phrase_count; ++i)
            rotated.emplace_back(app.recovery_phrases[i].data(), app.recovery_phrase_lengths[i]);
        j.check(rotated.size() == 3 && shows("1. " + rotated.front()), "the new keys listed at once");
        if (rotated.empty() || !untilBrowsingWithIndex(j)) return;
        scrollDown();
        if (!clickFor(j, "Hide", [&] { return !app.recovery_shown; })) return;
        scrollDown();
        if (!clickFor(j, "Show recovery keys", [&] { return app.recovery_shown || !app.recovery_message.empty(); }))
            return;
        j.frames(1);
        std::vector<std::string> shown;
        for (std::size_t i = 0; i < app.recovery_phrase_count; ++i)
            shown.emplace_back(app.recovery_phrases[i].data(), app.recovery_phrase_lengths[i]);
        j.check(shown == rotated && shows("3. " + rotated.back()), "Show lists the new keys: " + app.recovery_message);
        j.note("rotated " + rotated.front());

        if (!clickFor(j, "Done", [&] { return !app.modal; })) return;
        j.check(app.recovery_phrase_count == 0 && !app.passphrase_changed, "closing wiped the window's secrets");
        j.idleSpell();
    });
    expectClean(changed);
    EXPECT_EQ(requestsTo("PUT", "/v1/auth/user"), 1u);
    EXPECT_EQ(requestsTo("PUT", "/v1/auth/account"), 1u);
    auto firstConfig = [&] {
        FakeEnvironment vars{{"VOVIR_IRUR", first.path}};
        return loadConfig(vars.env());
    }();
    ASSERT_TRUE(firstConfig && *firstConfig && (*firstConfig)->user);
    EXPECT_EQ((*firstConfig)->user->email, "ada@example.org");
    EXPECT_EQ((*firstConfig)->user->phone, "+14155552671");

    // The second device still knows the old passphrase.
    expectClean(runProgram(runFor(second.path), [&](Journey& j) {
        j.frames(2);
        j.app().key_cost = kCheapCost;
        unlockAfterChangeElsewhere(j, kJourneyPassphrase, kNewPassphrase);
        j.idleSpell();
    }));
    EXPECT_GE(requestsTo("POST", "/v1/auth/reauth"), 1u) << "re-authenticated with the new passphrase";

    // A rotated key recovers the account.
    const std::string rotatedKey = noted(changed, "rotated");
    ASSERT_FALSE(rotatedKey.empty());
    TempDir third;
    RegistrationRequest recover;
    recover.form = RegistrationForm::recover;
    recover.username = account.username;
    recover.words = SecretString(rotatedKey);
    recover.passphrase = SecretString(kRecoveredPassphrase);
    recover.device_name = "third device";
    std::optional<RegistrationResult> recovered = runAccountJob(third.path, recover);
    ASSERT_TRUE(recovered);
    EXPECT_EQ(recovered->status, JobStatus::done) << recovered->sentence;
}

// The development server's access tokens last a few seconds of wall time
// here; the journey waits past each before the next auto-sync pass.
constexpr int kShortTokenSeconds = 6;

struct ShortTokenJourneys : AccountJourneys {
    ShortTokenJourneys() { serverArgs = {"--access-token-seconds", std::to_string(kShortTokenSeconds)}; }
};

// Waits, while the program is held at the start of a frame, until the last
// access token the device was given has expired in the server's wall time:
// a refresh on its way ends first, and its token counts, however late a
// loaded machine lets it end. False when that took past any loaded machine.
bool tokenExpired(const AppState& app) {
    const auto give_up = std::chrono::steady_clock::now() + 4 * kHangLimit;
    while (jobRunning(app.token_job)) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Result<std::optional<Config>> config = loadConfig(app.vault.env);
    if (!config || !*config || !(*config)->device) return false;
    // The server counts in whole seconds: one more past the expiry.
    const std::int64_t expired_at = expiryMs((*config)->device->access_expires_at) + 1000;
    for (std::int64_t now = wallClockMs(); now <= expired_at; now = wallClockMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(expired_at - now + 1));
    return true;
}

// Unlocked once, the program keeps its session past the lifetime of every
// access token the server hands out: each auto-sync pass after one expired
// still pushes, and the vault stays unlocked.
TEST_F(ShortTokenJourneys, AnUnlockedSessionOutlivesItsAccessTokens) {
    TempDir home;
    ASSERT_FALSE(signUp(home.path).username.empty());
    ProgramRun run = runFor(home.path);
    // The idle spell at the end goes at a loaded machine's pace, so that the
    // refreshes these tokens bring every few seconds of wall time fall inside it.
    run.idle_step_wall_ms = 800;
    ProgramOutcome outcome = runProgram(run, [&](Journey& j) {
        j.frames(2);
        AppState& app = j.app();
        app.key_cost = kCheapCost;
        app.settings.auto_sync_interval_s = 10;
        // A returning user's device: the browser with its status box, not the first-run screens.
        app.settings.intro_offered = true;
        app.settings.wizard_offered = true;
        fieldSet(app.unlock_passphrase, kJourneyPassphrase);
        // An attempt that ended before its end was taken counts too.
        if (!clickFor(j, "Unlock", [&] { return unlockTaken(app); })) return;
        if (!untilBrowsingWithIndex(j)) return;
        for (int pass = 1; pass <= 2; ++pass) {
            std::ofstream(app.vault.vaultPath + "/note " + std::to_string(pass) + ".txt") << "pass " << pass << "\n";
            j.check(tokenExpired(app), "the session's access token expired");
            const std::int64_t before = app.last_auto_sync_ns;
            j.advance(11 * kSecondNs);
            j.frames(2);
            j.check(app.last_auto_sync_ns > before, "a pass started");
            if (!j.frameUntil([&] { return app.sync_end_handled && !jobRunning(app.vault.sync.job); },
                              "the pass ended", kJobLimitMs))
                return;
            j.frames(2);
            const std::string passName = "pass " + std::to_string(pass);
            j.check(jobStatus(app.vault.sync.job) == JobStatus::done,
                    passName + " after the token expired succeeded: " + app.vault.sync.job.error);
            j.check(j.find("TextLayout", "Synced: 1 pushed, 0 pulled") != nullptr,
                    passName + ": \"Synced\" in the status");
            j.check(sessionOpen(app) && !j.find("Label", "Unlock vault"), passName + ": still unlocked");
        }
        const std::int64_t sent = app.token_refresh_started_ms;
        j.idleSpell();
        j.check(app.token_refresh_started_ms != sent, "a token refresh went out during the idle spell");
    });
    expectClean(outcome);
    EXPECT_GE(requestsTo("POST", "/v1/auth/session/refresh"), 3u);
    EXPECT_GE(requestsTo("PUT", "/v1/blobs/", true), 2u) << "both passes pushed their file";
}

}  // namespace
}  // namespace ridaz::test
