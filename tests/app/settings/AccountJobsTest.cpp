// The settings window's account requests as the action tail takes them,
// driven through their request flags and buffers against a canned server:
// the checks and their sentences, what reaches config.json, the recovery
// keys listed, and what closing the window wipes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "account/AccountChanges.hpp"
#include "app/AppLifecycle.hpp"
#include "app/browser/IndexAdoption.hpp"
#include "app/settings/AccountJobSteps.hpp"
#include "app/settings/SettingsWindow.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

// Tests the whole buffer rather than the text up to its first null, so a wipe that only ended the
// string early, leaving "\0rchard plum" behind, would still be caught.
template <std::size_t N>
bool allZero(const TextField<N>& field) {
    return std::all_of(field.begin(), field.end(), [](char c) { return c == '\0'; });
}

// Takes the length from the array kept beside the phrases, so a phrase that fills its buffer to
// the last character needs no terminator to be read back.
std::string shownPhrase(const AppState& app, std::size_t i) {
    return std::string(app.recovery_phrases[i].data(), app.recovery_phrase_lengths[i]);
}

// A signed-in device whose account jobs talk to the canned server: its
// config.json holds the user and device records.
struct AccountJobs : AppFixture, ::testing::Test {
    // Initialised after the AppFixture base, whose home folder and server address it needs, and
    // destroyed only once the destructor's body has joined the workers.
    FakeEnvironment serverVars{{"HOME", home.path}, {"DIZUV_UDODIR_EDE", server.baseUrl()}};

    AccountJobs() {
        app.vault.env = serverVars.env();
        app.key_cost = kCheapCost;
        // The environment has to be replaced before this save, or the records would not land in
        // this test's home. A constructor can't use ASSERT_TRUE, whose failure path returns a
        // value, so this is an EXPECT.
        EXPECT_TRUE(saveConfig(app.vault.env, signedInConfig()));
    }
    // The workers read the environment above, which goes before the state.
    ~AccountJobs() override { joinAllJobs(app); }

    // Gives the raw text instead of parsing it, which lets a test tell a stored null from an empty
    // string. A file that can't be opened gives an empty string.
    std::string configText() {
        std::ifstream in(home.path + "/.ridaz/config.json");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    void openSettings() {
        app.modal = Modal{ModalKind::settings};
        reloadConfig(app);
    }

    // One frame's steps while `busy`, when given, is marked running.
    void stepsWhileRunning(WorkerJob* busy) {
        // The marker sits in an optional declared outside the `if`, so that it lives until the
        // function returns and the job still counts as running during the steps. With null no job
        // is marked.
        std::optional<RunningFor> running;
        if (busy) running.emplace(*busy);
        runAccountJobSteps(app);
    }

    // Frames until the job's worker has ended and a frame took its end.
    void untilCollected(const WorkerJob& job) {
        // The wait alone changes nothing in the form: the running flag and the message are updated
        // by the step after it, once that step finds the worker ended.
        waitEnded(job);
        runAccountJobSteps(app);
    }

    // An index the index job loaded, as if it had just ended.
    void loadedIndex(VaultIndex index) {
        // No worker runs here. The index is put in place and the status set by hand, because the
        // steps look at both: a running index job and a missing index are refused with different
        // sentences.
        app.vault.index = std::make_shared<const VaultIndex>(std::move(index));
        app.vault.indexJob.status.store(static_cast<std::uint8_t>(JobStatus::done));
    }
};

// ---- Contact details ------------------------------------------------------------------------

TEST_F(AccountJobs, ContactChecksRefuseBeforeAnyRequest) {
    struct Row {
        const char* name;
        const char* email;
        const char* phone;
        WorkerJob* busy;
        std::string_view message;
    };
    const std::string_view badPhone = "Enter an international phone number, e.g. +14155552671.";
    VaultState& v = app.vault;
    // Most phone rows break one rule and keep the others. The one over 24 characters has 13
    // digits, between the refused 7 and 16, but its spaces bring it to 26 characters. The busy
    // rows leave both fields empty, which the contact checks accept, so only the running job can
    // refuse them.
    const Row rows[] = {
        {"e-mail without domain", "ada@", "", nullptr, "Enter a valid email address, e.g. name@example.com."},
        {"phone of 7 digits", "", "+1415555", nullptr, badPhone},
        {"phone of 16 digits", "", "+1415555267112345", nullptr, badPhone},
        {"phone over 24 characters", "", "+1 4 1 5 5 5 5 2 6 7 1 0 0", nullptr, badPhone},
        {"phone without +", "", "14155552671", nullptr, badPhone},
        // Not only a sync: whatever uses the session's client holds a save back.
        {"sync running", "", "", &v.sync.job, kAccountJobBusy},
        {"index loading", "", "", &v.indexJob, kAccountJobBusy},
        {"favourite edit", "", "", &v.favorite.job, kAccountJobBusy},
        {"token refresh", "", "", &app.token_job, kAccountJobBusy},
    };
    for (const Row& row : rows) {
        fieldSet(app.contact_email, row.email);
        fieldSet(app.contact_phone, row.phone);
        app.contact_save_requested = true;
        stepsWhileRunning(row.busy);
        EXPECT_EQ(app.contact_message, row.message) << row.name;
        EXPECT_FALSE(app.contact_save_running) << row.name;
        // A refusal uses the request up. If the flag stayed set, the next frame would judge the
        // same fields again without a new press of Save.
        EXPECT_FALSE(app.contact_save_requested) << row.name;
    }
    // Checked once after the loop, so it covers all the rows: a refused save must not have reached
    // the server.
    EXPECT_TRUE(server.taken().empty());
}

TEST_F(AccountJobs, EmptyContactDetailsAreSavedAsNull) {
    // The account had details before; empty fields clear them.
    ASSERT_TRUE(saveConfig(app.vault.env, [&] {
        // Changes a loaded copy and saves it whole, so the device record written by the
        // constructor stays in the file.
        Config c = loadConfig(app.vault.env).value().value();
        c.user->email = "old@example.org";
        c.user->phone = "+14155552671";
        return c;
    }()));
    openSession();
    openSettings();
    app.contact_editing = true;
    // A field holding only blanks counts as empty: the space and tab must end up as null, just
    // like the phone field that holds nothing.
    fieldSet(app.contact_email, " \t");
    fieldSet(app.contact_phone, "");
    app.contact_save_requested = true;
    // Queued before the step that starts the worker, since the worker may send its request before
    // the step even returns.
    server.reply(200, "{}");
    runAccountJobSteps(app);
    ASSERT_TRUE(app.contact_save_running);
    untilCollected(app.contact_job.job);

    EXPECT_FALSE(app.contact_save_running);
    EXPECT_EQ(app.contact_message, "");
    EXPECT_FALSE(app.contact_editing) << "the form closes";
    const std::string text = configText();
    // The file must hold null, while the window's details give the same missing e-mail as an empty
    // string. Both forms are checked because different readers depend on them.
    EXPECT_NE(text.find("\"email\": null"), std::string::npos) << text;
    EXPECT_NE(text.find("\"phone\": null"), std::string::npos) << text;
    ASSERT_TRUE(app.account_details);
    EXPECT_EQ(app.account_details->email, "");
    ASSERT_TRUE(app.vault.config && app.vault.config->user);
    EXPECT_FALSE(app.vault.config->user->phone) << "the session's copy of the config follows";
    ASSERT_EQ(server.taken().size(), 1u);
}

// Opens no session, yet the save is expected to start: it works from the records in config.json.
// In both rows the typed text must survive the failure, so the form stays open.
TEST_F(AccountJobs, ContactSaveFailuresShowInTheForm) {
    struct Row {
        const char* name;
        int status;
        bool dropUser;  // config.json has no user record to write into
        std::string_view message;
    };
    // The order matters: the second row removes the user record from config.json and nothing puts
    // it back, so a row added after it would run without one.
    const Row rows[] = {
        {"server refused", 500, false, "The server could not save the contact details."},
        {"local copy", 200, true, "Saved on the server, but the local copy couldn't be updated."},
    };
    for (const Row& row : rows) {
        if (row.dropUser) {
            Config c = loadConfig(app.vault.env).value().value();
            c.user.reset();
            ASSERT_TRUE(saveConfig(app.vault.env, c));
        }
        app.contact_editing = true;
        fieldSet(app.contact_email, "ada@example.org");
        app.contact_save_requested = true;
        server.reply(row.status, "{}");
        runAccountJobSteps(app);
        ASSERT_TRUE(app.contact_save_running) << row.name;
        untilCollected(app.contact_job.job);
        EXPECT_EQ(app.contact_message, row.message) << row.name;
        EXPECT_TRUE(app.contact_editing) << row.name << ": the form stays open";
        EXPECT_FALSE(app.contact_save_running) << row.name;
    }
}

// ---- Passphrase -------------------------------------------------------------------------------

TEST_F(AccountJobs, PassphraseChecksInTheirOrder) {
    struct Row {
        const char* name;
        bool session;
        WorkerJob* busy;
        std::string passphrase;
        std::string confirm;
        std::string_view message;  // empty: the change starts
    };
    // Each refused row passes the checks that come after the one it names. "12345678", for
    // instance, is long enough and matches its confirmation, so only its strength can refuse it.
    const Row rows[] = {
        {"locked", false, nullptr, "orchard plum 42", "orchard plum 42", "Your session is locked. Reopen and try again."},
        {"apply running", true, &app.vault.apply.job, "orchard plum 42", "orchard plum 42", kAccountJobBusy},
        {"metadata job", true, &app.vault.meta.job, "orchard plum 42", "orchard plum 42", kAccountJobBusy},
        {"seven bytes", true, nullptr, "plum 42", "plum 42", "Passphrase must be at least 8 characters."},
        {"confirmation differs", true, nullptr, "orchard plum 42", "orchard plum 43", "The passphrases don't match."},
        {"digits only", true, nullptr, "12345678", "12345678", "That passphrase is too weak."},
        // Eight spaces pass the length test and are judged by their strength, which lets them through.
        {"eight spaces", true, nullptr, std::string(8, ' '), std::string(8, ' '), ""},
        // Seven two-byte characters are fourteen bytes.
        {"seven two-byte characters", true, nullptr, "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9",
         "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9", ""},
    };
    for (const Row& row : rows) {
        // The session is opened only when a row needs it, which lets the first row run locked and
        // the later ones share one session.
        if (row.session && !sessionOpen(app)) openSession();
        if (!row.session) app.vault.session.reset();
        fieldSet(app.new_passphrase, row.passphrase);
        fieldSet(app.confirm_passphrase, row.confirm);
        app.passphrase_change_requested = true;
        stepsWhileRunning(row.busy);
        EXPECT_EQ(app.passphrase_message, row.message) << row.name;
        // An empty expected message means that the checks passed, so the same column also says
        // whether the worker was started.
        EXPECT_EQ(app.passphrase_change_running, row.message.empty()) << row.name;
        if (!app.passphrase_change_running) continue;
        // The canned device has no key file: the worker's own sentence shows.
        untilCollected(app.password_job.job);
        EXPECT_FALSE(app.passphrase_change_running) << row.name;
        EXPECT_FALSE(app.passphrase_message.empty()) << row.name;
        EXPECT_FALSE(app.passphrase_changed) << row.name;
        // Removes the worker's sentence, so that the empty message expected of the next accepted
        // row isn't judged against this row's failure.
        app.passphrase_message.clear();
    }
}

// ---- Recovery keys ----------------------------------------------------------------------------

TEST_F(AccountJobs, ShowListsAtMostEightKeysOfTheLoadedIndex) {
    openSession();
    app.recovery_show_requested = true;
    {
        // Confined to its own block so that the mark is gone before the status is set by hand
        // below.
        RunningFor loading(app.vault.indexJob);
        runAccountJobSteps(app);
    }
    EXPECT_EQ(app.recovery_message, "Your vault index is still loading. Try again in a moment.");
    EXPECT_FALSE(app.recovery_shown);
    EXPECT_EQ(app.recovery_phrase_count, 0u);

    // The job is done but no index was put in place, which must give a different sentence from an
    // index that is still loading.
    app.vault.indexJob.status.store(static_cast<std::uint8_t>(JobStatus::done));
    app.recovery_show_requested = true;
    runAccountJobSteps(app);
    EXPECT_EQ(app.recovery_message, "No vault index is loaded.");
    EXPECT_FALSE(app.recovery_shown);

    VaultIndex index;
    // Ten keys, "key 0" to "key 9", are more than the window lists, so the last one shown has to
    // be "key 7".
    for (int i = 0; i < 10; ++i) index.recovery_keys.push_back(RecoveryKeyEntry{"key " + std::to_string(i), "id", 1});
    index.recovery_keys[2].phrase = std::string(120, 'w');  // longer than a shown phrase holds
    loadedIndex(std::move(index));
    app.recovery_show_requested = true;
    runAccountJobSteps(app);
    EXPECT_EQ(app.recovery_message, "");
    EXPECT_TRUE(app.recovery_shown);
    ASSERT_EQ(app.recovery_phrase_count, 8u);
    EXPECT_EQ(shownPhrase(app, 0), "key 0");
    // An overlong phrase is cut to the size of its slot, not skipped: the 120 letters become
    // kRecoveryPhraseSize of them, and the keys after it keep their places.
    EXPECT_EQ(shownPhrase(app, 2), std::string(kRecoveryPhraseSize, 'w'));
    EXPECT_EQ(shownPhrase(app, 7), "key 7");
}

TEST_F(AccountJobs, RotationWaitsForEveryIndexWriter) {
    openSession();
    VaultState& v = app.vault;
    for (WorkerJob* writer : {&v.indexJob, &v.sync.job, &v.apply.job, &v.meta.job, &v.tagOp.job, &v.favorite.job}) {
        // Raised again for each writer, as the step takes the request even when it refuses it. The
        // mark below ends with the pass, so one job at a time is the reason for the refusal.
        app.recovery_rotate_requested = true;
        RunningFor busy(*writer);
        runAccountJobSteps(app);
        EXPECT_EQ(app.recovery_message, kAccountJobBusy);
        EXPECT_FALSE(app.recovery_rotate_running);
        // The running flag alone could be right by accident; an idle job shows that no rotation
        // worker was started.
        EXPECT_EQ(jobStatus(app.recovery_job.job), JobStatus::idle);
    }
    EXPECT_TRUE(server.taken().empty());
}

// A rotation lists its new keys at once, loads the index again, and the
// index it loads is the one "Show recovery keys" then reads.
TEST_F(AccountJobs, RotationListsTheNewKeysAndReloadsTheIndex) {
    openSession();
    loadedIndex(VaultIndex{});
    // An empty index sealed under the fixture's vault key, so that the rotation can open what it
    // fetches. The three keys counted later can then only come from the rotation.
    const std::vector<std::uint8_t> sealed = sealIndex(systemRandom(), VaultIndex{}, {}, fixedVaultKey()).value();
    server.reply(200, "{}");                                  // the new keys' records
    server.reply(200, std::string(sealed.begin(), sealed.end()));  // the index fetch
    server.reply(204);                                        // the upload
    app.recovery_rotate_requested = true;
    runAccountJobSteps(app);
    ASSERT_TRUE(app.recovery_rotate_running);
    // Waits without collecting, unlike untilCollected: the collecting step also starts the index
    // reload, and that reload's reply can be queued only once the uploaded body is known.
    waitEnded(app.recovery_job.job);
    const auto requests = server.taken();
    ASSERT_EQ(requests.size(), 3u);
    // The canned replies are used in the order they were queued, so the third request is the
    // upload. Handing its body back makes the reload read exactly what the rotation stored.
    const std::string uploaded = requests[2].body;
    server.reply(200, uploaded);  // what the reload will fetch
    runAccountJobSteps(app);

    EXPECT_FALSE(app.recovery_rotate_running);
    EXPECT_EQ(app.recovery_message, "");
    EXPECT_TRUE(app.recovery_shown) << "listed without pressing Show";
    ASSERT_EQ(app.recovery_phrase_count, 3u);
    EXPECT_EQ(app.recovery_keys_in_index, 3u);
    EXPECT_TRUE(app.recovery_job.phrases.empty()) << "the slot's copy is dropped";
    // Copied out now because the later Show request fills the same buffers again, and the two
    // lists have to be compared.
    std::vector<std::string> rotated;
    for (std::size_t i = 0; i < 3; ++i) rotated.push_back(shownPhrase(app, i));

    settle(app.vault.indexJob);
    ASSERT_EQ(jobStatus(app.vault.indexJob), JobStatus::done) << app.vault.indexJob.error;
    // Set to zero so that the 3 expected below must come from adopting the index, not from the
    // count the rotation left behind.
    app.recovery_keys_in_index = 0;
    ASSERT_TRUE(adoptLoadedIndex(app));
    EXPECT_EQ(app.recovery_keys_in_index, 3u) << "counted from the adopted index";
    app.recovery_show_requested = true;
    runAccountJobSteps(app);
    ASSERT_EQ(app.recovery_phrase_count, 3u);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(shownPhrase(app, i), rotated[i]);
}

TEST_F(AccountJobs, RotationSaysWhenTheIndexMissedTheNewKeys) {
    openSession();
    loadedIndex(VaultIndex{});
    app.settings_tab = SettingsTab::security;
    openSettings();
    // The driver's tail runs the job steps, so each frame here both draws the window and moves the
    // job on, with no separate call to the steps.
    ScreenDriver screen{*this, [this] {
                            if (app.modal) renderSettings(app);
                        },
                        [this] { runAccountJobSteps(app); }};
    server.reply(200, "{}");
    // The server has already accepted the new keys' records when this fetch fails, so the keys are
    // real but the index doesn't hold them. That is why they are listed together with a warning.
    server.reply(500);  // the index fetch
    app.recovery_rotate_requested = true;
    screen.frames(1);
    waitEnded(app.recovery_job.job);
    // One frame collects the ended job in its tail, after drawing; the second draws the message
    // that this set.
    screen.frames(2);
    EXPECT_EQ(app.recovery_message, kRecoveryNotInIndex);
    EXPECT_TRUE(app.recovery_shown);
    EXPECT_EQ(app.recovery_phrase_count, 3u) << "the only moment they can be written down";
    EXPECT_TRUE(screen.find("TextLayout", kRecoveryNotInIndex) || screen.find("Label", kRecoveryNotInIndex))
        << "said beside the listed keys";
    // The status is still the one loadedIndex stored. A successful rotation would have started the
    // index job again here.
    EXPECT_EQ(jobStatus(app.vault.indexJob), JobStatus::done) << "nothing new to load";
}

// ---- Closing the window -----------------------------------------------------------------------

TEST_F(AccountJobs, ClosingTheWindowWipesEveryFormWithoutAJob) {
    openSettings();
    app.contact_editing = true;
    app.contact_message = "Busy syncing.";
    app.passphrase_form_open = true;
    fieldSet(app.new_passphrase, "orchard plum 42");
    fieldSet(app.confirm_passphrase, "orchard plum 4");
    app.passphrase_message = "The passphrases don't match.";
    app.recovery_shown = true;
    app.recovery_phrase_count = 1;
    fieldSet(app.recovery_phrases[0], "a phrase");
    // The lengths are set by hand to match the texts, 8 for "a phrase" and 12 for "twelve words",
    // so the zeros expected after closing show a real change.
    app.recovery_phrase_lengths[0] = 8;
    fieldSet(app.secret_words, "twelve words");
    app.secret_words_length = 12;
    app.secret_shown = true;

    runAccountJobSteps(app);
    EXPECT_TRUE(app.passphrase_form_open) << "nothing changes while the window is open";

    // Dropping the modal wipes nothing by itself; the next run of the steps notices that the
    // window is gone and clears the forms.
    app.modal.reset();
    runAccountJobSteps(app);
    EXPECT_FALSE(app.account_details);
    EXPECT_FALSE(app.contact_editing);
    EXPECT_EQ(app.contact_message, "");
    EXPECT_FALSE(app.passphrase_form_open);
    EXPECT_EQ(app.passphrase_message, "");
    EXPECT_TRUE(allZero(app.new_passphrase) && allZero(app.confirm_passphrase));
    EXPECT_FALSE(app.recovery_shown);
    EXPECT_EQ(app.recovery_phrase_count, 0u);
    EXPECT_TRUE(allZero(app.recovery_phrases[0]));
    EXPECT_TRUE(allZero(app.secret_words));
    EXPECT_EQ(app.secret_words_length, 0u);
    EXPECT_FALSE(app.secret_shown);
}

// A change still running when the window closes keeps its form; its success
// shows as the confirmation at the next opening.
TEST_F(AccountJobs, AChangeRunningAtCloseShowsItsConfirmationAtTheNextOpening) {
    openSession();
    openSettings();
    app.passphrase_form_open = true;
    fieldSet(app.new_passphrase, "orchard plum 42");
    fieldSet(app.confirm_passphrase, "orchard plum 42");
    // The flag and the job's status together stand for a change under way. Both are set by hand,
    // so no worker runs and the test decides when the change ends.
    app.passphrase_change_running = true;
    {
        RunningFor changing(app.password_job.job);
        app.modal.reset();
        runAccountJobSteps(app);
        EXPECT_TRUE(app.passphrase_form_open);
        EXPECT_EQ(fieldView(app.new_passphrase), "orchard plum 42") << "the job still reads it";
    }
    // Reports success after the window has closed. The step that collects it must wipe the form
    // that the close had to leave alone.
    app.password_job.job.status.store(static_cast<std::uint8_t>(JobStatus::done));
    runAccountJobSteps(app);
    EXPECT_FALSE(app.passphrase_change_running);
    EXPECT_FALSE(app.passphrase_form_open);
    EXPECT_TRUE(allZero(app.new_passphrase) && allZero(app.confirm_passphrase));

    openSettings();
    runAccountJobSteps(app);
    // The confirmation has to outlive the step that collected the job with the window closed, or
    // the user would never see that the change succeeded.
    EXPECT_TRUE(app.passphrase_changed) << "the confirmation shows";
    app.modal.reset();
    runAccountJobSteps(app);
    EXPECT_FALSE(app.passphrase_changed) << "and goes with the next close";
}

}  // namespace
}  // namespace ridaz::test
