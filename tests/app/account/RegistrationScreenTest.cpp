// The registration card frame by frame and its steps in the action tail:
// the checks of the submit in their order, the forms and their mode
// switches, the strength meter, the result step, and the job's end, which
// opens the session and starts the index load.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <string_view>

#include "account/InputChecks.hpp"
#include "account/KeyFiles.hpp"
#include "app/account/LinkScreens.hpp"
#include "app/account/RegistrationScreen.hpp"
#include "app/account/RegistrationSteps.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/StrengthMeter.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"

// The sanitizers' allocator hooks; absent (null) in a build without them.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, std::size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
// The free hook receives just an address, so the length of the block it searches has to be asked
// for here.
extern "C" std::size_t __sanitizer_get_allocated_size(const volatile void*) __attribute__((weak));

namespace ridaz {
namespace {

using test::kCheapCost;

constexpr std::string_view kRegistrationPassphrase = "plum orchard 42";

// A device without an account on the registration screen, its steps taken
// in the action tail's order.
struct NewDevice {
    // The members build on one another in this order: `vars` reads the fixture's home and server
    // address, and `screen` draws into the fixture. Destruction runs in reverse, so the fixture
    // goes last.
    test::AppFixture f;
    // Both values come from the fixture, so the jobs keep their files under its temporary home and
    // talk to its server.
    test::FakeEnvironment vars{{"HOME", f.home.path}, {"DIZUV_UDODIR_EDE", f.server.baseUrl()}};
    test::ScreenDriver screen{f, [this] { renderRegistration(f.app); },
                              [this] {
                                  // The tail runs after the drawing of the same frame. A submit is
                                  // therefore taken in the frame that requested it, but the
                                  // sentence it leaves is first drawn one frame later.
                                  takeRegistrationSubmit(f.app);
                                  collectRegistration(f.app);
                                  takeRegistrationLeave(f.app);
                              }};

    NewDevice() {
        f.app.vault.env = vars.env();
        // Set before any job starts, so that key derivation runs at the tests' cost instead of the
        // program's.
        f.app.key_cost = kCheapCost;
        f.app.screen = Screen::registration;
        fieldSet(f.app.reg.device_name, "desk");
    }
    // The destructor's body runs before the members are destroyed, so no worker still uses the app
    // or its environment when they go.
    ~NewDevice() { joinAllJobs(f.app); }
    RegState& reg() { return f.app.reg; }
};

// Calls the check directly, with no frame and no job. A row may hold several faults to pin the
// order: the first has no passphrase, a confirmation that differs, no invite code and the e-mail
// "bad", and still the passphrase sentence is the answer.
TEST(RegistrationCheck, TheFirstFailingCheckSpeaks) {
    struct Row {
        const char* name;
        RegistrationForm mode;
        // The rows fill these by position, so a field added or moved here shifts the meaning of
        // every row below.
        std::string passphrase, confirm, invite, email, phone, username, words;
        // Empty when the form passes and the submit may go on to its job.
        std::optional<std::string_view> want;
    } rows[] = {
        {"no passphrase comes first", RegistrationForm::create, "", "x", "", "bad", "", "", "", "Enter a passphrase."},
        {"a trailing space makes another passphrase", RegistrationForm::create, "plum", "plum ", "inv", "", "", "", "",
         "Passphrases don't match."},
        {"the invite code", RegistrationForm::create, "plum", "plum", "", "", "", "", "", "An invite code is required."},
        {"an invite code of blanks is not empty", RegistrationForm::create, "plum", "plum", " ", "", "", "", "",
         std::nullopt},
        {"a refused e-mail", RegistrationForm::create, "plum", "plum", "inv", "ann@", "", "", "",
         "Enter a valid email address, e.g. name@example.com."},
        {"e-mail of blanks and tabs is none", RegistrationForm::create, "plum", "plum", "inv", " \t ", "", "", "",
         std::nullopt},
        {"a trimmed e-mail passes", RegistrationForm::create, "plum", "plum", "inv", " ann@example.org\t", "", "", "",
         std::nullopt},
        {"a refused phone", RegistrationForm::create, "plum", "plum", "inv", "", "0123", "", "",
         "Enter an international phone number, e.g. +14155552671."},
        {"a trimmed phone passes", RegistrationForm::create, "plum", "plum", "inv", "", " +14155552671 ", "", "",
         std::nullopt},
        {"log-in: a username of blanks", RegistrationForm::log_in, "plum", "", "", "", "", " \t", "w",
         "Enter your username."},
        {"log-in: no words", RegistrationForm::log_in, "plum", "", "", "", "", "ann", "",
         "Enter your Account Secret (the 12 words)."},
        {"log-in: the confirmation is not asked", RegistrationForm::log_in, "plum", "other", "", "", "", "ann", "w",
         std::nullopt},
        {"recover: no username", RegistrationForm::recover, "plum", "plum", "", "", "", "", "w", "Enter your username."},
        {"recover: no words", RegistrationForm::recover, "plum", "plum", "", "", "", "ann", "",
         "Enter one of your recovery keys (the 12 words)."},
        {"recover: the confirmation", RegistrationForm::recover, "plum", "plun", "", "", "", "ann", "w",
         "New passphrases don't match."},
        {"recover: no passphrase", RegistrationForm::recover, "", "", "", "", "", "", "", "Enter a passphrase."},
    };
    for (const Row& row : rows) {
        // A new state for each row, so that no field of an earlier row can decide a later one.
        RegState reg;
        reg.mode = row.mode;
        fieldSet(reg.passphrase, row.passphrase);
        fieldSet(reg.confirm, row.confirm);
        fieldSet(reg.invite_code, row.invite);
        fieldSet(reg.email, row.email);
        fieldSet(reg.phone, row.phone);
        fieldSet(reg.username, row.username);
        fieldSet(reg.words, row.words);
        // For the words the check asks no more than that there are some: "w" passes here, while a
        // wrong number of words is refused later by the job.
        EXPECT_EQ(registrationCheck(reg), row.want) << row.name;
    }
}

TEST(StrengthMeter, LevelsHaveTheirNamesAndColours) {
    const std::string_view names[] = {"Very weak", "Weak", "Fair", "Strong", "Very strong"};
    // Indexed by level. Levels 0 and 1 share entry 23, and levels 3 and 4 share entry 21, so the
    // colour alone does not tell them apart and the name has to.
    const std::size_t entries[] = {23, 23, 22, 21, 21};
    for (std::uint8_t level = 0; level <= 4; ++level) {
        EXPECT_EQ(strengthName(level), names[level]);
        EXPECT_EQ(strengthPaletteEntry(level), entries[level]);
    }
}

TEST(RegistrationScreen, ModeSwitchesKeepWhatWasTypedAndDropTheMessage) {
    NewDevice d;
    d.screen.frame();
    EXPECT_TRUE(d.screen.shows("Set up Ridaz"));
    EXPECT_TRUE(d.screen.shows("Invite code"));
    EXPECT_FALSE(d.screen.shows("Strength: Fair")) << "no meter for an empty passphrase";
    // Entries are counted from 0 in drawing order; the next line confirms that the first one is
    // the passphrase.
    d.screen.typeInto(0, std::string(kRegistrationPassphrase));
    EXPECT_EQ(fieldView(d.reg().passphrase), kRegistrationPassphrase);
    // The expected level is computed from the same passphrase, so a change in how strength is
    // rated does not break this test.
    EXPECT_TRUE(d.screen.shows("Strength: " + std::string(strengthName(passphraseStrength(kRegistrationPassphrase)))));

    // The passphrase is filled and the confirmation is still empty, so the submit gets past the
    // first check and stops at the second, before any job.
    d.screen.click("Label", "Create account");
    d.screen.frame();  // the action tail's sentence shows in the next frame
    EXPECT_EQ(d.reg().message, "Passphrases don't match.");
    EXPECT_TRUE(d.screen.shows("Passphrases don't match."));

    d.screen.click("Label", "Already have an account? Log in");
    EXPECT_EQ(d.reg().mode, RegistrationForm::log_in);
    EXPECT_TRUE(d.reg().message.empty());
    // The message stands under the action, above the switch: the switch's
    // own frame drew it before the click; the next one shows none.
    d.screen.frame();
    EXPECT_FALSE(d.screen.shows("Passphrases don't match."));
    EXPECT_TRUE(d.screen.shows("Account Secret (12 words)"));
    EXPECT_EQ(fieldView(d.reg().passphrase), kRegistrationPassphrase) << "the fields are shared";

    // Each link is found on the form that the previous click opened, so the walk goes create,
    // log_in, recover, log_in, create and covers both ways back.
    d.screen.click("Label", "Lost your passphrase? Recover");
    EXPECT_EQ(d.reg().mode, RegistrationForm::recover);
    d.screen.frame();
    EXPECT_TRUE(d.screen.shows("Recovery key (12 words)"));
    d.screen.click("Label", "Back to log in");
    EXPECT_EQ(d.reg().mode, RegistrationForm::log_in);
    d.screen.click("Label", "Need an account? Create one");
    EXPECT_EQ(d.reg().mode, RegistrationForm::create);
}

// A refusal speaks of what was submitted: it stays while nothing changes and
// goes in the frame in which any field of the form is edited, on each form.
TEST(RegistrationScreen, AMessageGoesOnceAFieldIsEdited) {
    struct Row {
        RegistrationForm mode;
        // The same index means different fields on different forms, since each form draws its own
        // set.
        std::size_t entry;  // the field typed into, in drawing order
    } rows[] = {{RegistrationForm::create, 0}, {RegistrationForm::create, 3}, {RegistrationForm::log_in, 1},
                {RegistrationForm::recover, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(static_cast<int>(row.mode));
        SCOPED_TRACE(row.entry);
        NewDevice d;
        d.reg().mode = row.mode;
        // Put in place by hand, so the test needs no submit and depends on no particular check.
        d.reg().message = "That passphrase is too weak.";
        // Several idle frames, the first one included: the screen must not take its first sight of
        // the fields for an edit.
        d.screen.frames(3);
        EXPECT_TRUE(d.screen.shows("That passphrase is too weak.")) << "kept while nothing changes";
        d.screen.typeInto(row.entry, "Z");
        EXPECT_TRUE(d.reg().message.empty());
        EXPECT_FALSE(d.screen.shows("That passphrase is too weak.")) << "not even in the frame of the edit";
    }
}

// The create flow's result as the job would leave it, with `keys` recovery keys.
void showResult(NewDevice& d, RegistrationForm mode, std::size_t keys) {
    d.reg().mode = mode;
    d.reg().phase = RegPhase::result;
    d.reg().new_secret = test::fixedSecret();
    fieldSet(d.reg().new_username, "brave jolly otter");
    for (std::size_t i = 0; i < keys; ++i) {
        RecoveryKey key;
        // Numbered from 1 like the lines on the screen: the key at index 7 reads "phrase 8" and is
        // drawn as "8. phrase 8".
        key.phrase = SecretString("phrase " + std::to_string(i + 1));
        d.f.app.registration_job.recovery_keys.keys.push_back(std::move(key));
    }
    d.screen.frame();
}

TEST(RegistrationScreen, TheResultShowsTheWordsAndAtMostEightKeys) {
    NewDevice d;
    // Nine is one more than the step draws, so the eighth must show and the ninth must not.
    showResult(d, RegistrationForm::create, 9);
    std::array<char, kPhraseMaxSize> buffer{};
    // secretToWords writes into the buffer and returns a view of it; the string is a copy that the
    // later comparisons can use.
    const std::string words(secretToWords(test::fixedSecret(), buffer));
    EXPECT_TRUE(d.screen.shows("Save your Account Secret"));
    EXPECT_TRUE(d.screen.shows(words));
    EXPECT_TRUE(d.screen.shows("brave jolly otter"));
    EXPECT_TRUE(d.screen.shows("Recovery keys"));
    EXPECT_TRUE(d.screen.shows("8. phrase 8"));
    EXPECT_FALSE(d.screen.shows("9. phrase 9"));
    EXPECT_TRUE(d.screen.shows("I've saved my Account Secret and recovery keys"));

    d.screen.click("Label", "Copy words");
    EXPECT_EQ(d.f.backend.clipboard, words) << "the words alone, single spaces";

    // The first Finish comes before the confirmation, so it must leave a sentence and stay on the
    // screen; the second, after it, leaves.
    d.screen.click("Label", "Finish");
    EXPECT_EQ(d.reg().message, "Confirm you've saved your Account Secret first.");
    EXPECT_EQ(d.f.app.screen, Screen::registration);
    // Sets the state behind the checkbox directly; the click on the box itself is not part of this
    // test.
    d.reg().saved_confirmed = true;
    d.screen.click("Label", "Finish");
    EXPECT_EQ(d.f.app.screen, Screen::browsing) << "the leave step reset the screen";
    EXPECT_EQ(d.f.app.reg.new_secret, AccountSecret{});
    // The keys belong to the job and not to the form, so clearing the form alone would leave them
    // behind.
    EXPECT_TRUE(d.f.app.registration_job.recovery_keys.keys.empty());
}

// What the allocator frees while the screen draws, searched for a phrase
// before the block goes back. The sanitizers' allocator offers the hook
// (declared at the top); a build without them skips the test.

struct FreedSearch {
    // The hooks are plain functions without a context argument, so their state is static. It is
    // atomic because a free on any thread reaches the hook.
    static inline std::atomic<bool> watching{false};
    static inline std::atomic<bool> found{false};
    // A view, so the phrase it points to must outlive the watching. It is set before `watching`
    // goes up, and the hook reads it only after seeing that flag.
    static inline std::string_view needle;

    // The installer takes the two hooks as a pair; allocations are of no interest here.
    static void onMalloc(const volatile void*, std::size_t) {}
    static void onFree(const volatile void* p) {
        // The flag is tested first, so frees outside the drawing cost almost nothing, and a null
        // pointer has no block to measure.
        if (!watching.load() || p == nullptr) return;
        const auto* bytes = const_cast<const char*>(static_cast<const volatile char*>(p));
        // Covers the whole block and not just a string up to its terminator, so a phrase left
        // behind in unused bytes is found too.
        const std::string_view block(bytes, __sanitizer_get_allocated_size(p));
        // The search allocates nothing, which matters inside an allocator hook. The flag is only
        // ever raised here, so one hit in any frame is kept.
        if (block.find(needle) != std::string_view::npos) found = true;
    }
    // Installed once: the sanitizers offer no way to remove a hook.
    static bool install() {
        // The weak symbol is null in a build without the sanitizers, so its address is tested
        // before the call. The static local makes later calls return the first outcome without
        // installing again.
        static const bool installed = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                                      __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree) != 0;
        return installed;
    }
};

// The recovery keys are drawn from a buffer that is wiped: no block freed
// while the result step draws holds a phrase.
TEST(RegistrationScreen, TheResultLeavesNoRecoveryPhraseInFreedMemory) {
    if (!FreedSearch::install()) GTEST_SKIP() << "no allocator hooks in this build";
    NewDevice d;
    // At 39 characters the phrase is too long for the inline buffer of the common std::string
    // implementations, so a plain copy would land on the heap and pass through the free hook. A
    // short one such as "phrase 1" could slip by unseen.
    const std::string phrase = "orbit velvet canyon ladder maple quartz";
    // Asks for no keys, because its own are too short for the search; the long ones are added
    // below.
    showResult(d, RegistrationForm::create, 0);
    for (int i = 0; i < 3; ++i) {
        RecoveryKey key;
        // The temporary strings built here hold the phrase and are freed unwiped, which does not
        // count because watching is still off.
        key.phrase = SecretString(phrase + " " + std::to_string(i));
        d.f.app.registration_job.recovery_keys.keys.push_back(std::move(key));
    }
    FreedSearch::needle = phrase;
    // The flag is static and would carry over a hit from an earlier run in the same process.
    FreedSearch::found = false;
    // A second driver on the same fixture, without an action tail. Just the drawing call lies
    // between the two switches, so what the driver and the test free around it is not searched.
    test::ScreenDriver watched{d.f, [&] {
                                   FreedSearch::watching = true;
                                   renderRegistration(d.f.app);
                                   FreedSearch::watching = false;
                               }};
    // The second frame also catches blocks that the first one kept and the next drawing releases.
    watched.frames(2);
    // Guards the search itself: a screen that drew no keys would free no phrase and pass for
    // nothing.
    EXPECT_TRUE(watched.shows("1. " + phrase + " 0")) << "the keys are drawn";
    EXPECT_FALSE(FreedSearch::found.load()) << "a copy of a phrase was freed without being wiped";
}

TEST(RegistrationScreen, TheResultSaysWhatEachWayOfGettingThereNeeds) {
    struct Row {
        RegistrationForm mode;
        // Both rows have no recovery keys, so the checkbox must not mention them; the wording with
        // keys is covered by the nine-key test above.
        std::size_t keys;
        std::string_view heading, checkbox, refusal;
        bool recoveryKeys;
    } rows[] = {
        {RegistrationForm::create, 0, "Save your Account Secret", "I've saved my Account Secret",
         "Confirm you've saved your Account Secret first.", false},
        {RegistrationForm::recover, 0, "You're back in", "I've saved my new Account Secret",
         "Confirm you've saved your new Account Secret first.", false},
    };
    for (const Row& row : rows) {
        NewDevice d;
        showResult(d, row.mode, row.keys);
        EXPECT_TRUE(d.screen.shows(row.heading)) << row.heading;
        EXPECT_TRUE(d.screen.shows(row.checkbox)) << row.checkbox;
        EXPECT_EQ(d.screen.shows("Recovery keys"), row.recoveryKeys);
        // The confirmation was not ticked, so Finish is refused, and the sentence must name the
        // secret the way this form does.
        d.screen.click("Label", "Finish");
        EXPECT_EQ(d.reg().message, row.refusal);
    }
}

// A refused action's sentence shows where the user looks: right under the
// action's button and inside a window of 980 x 660, in each form.
TEST(RegistrationScreen, ARefusalShowsUnderItsActionInsideTheWindow) {
    struct Row {
        RegistrationForm mode;
        std::string_view action, refusal;
    } rows[] = {
        {RegistrationForm::create, "Create account", "Enter a passphrase."},
        {RegistrationForm::log_in, "Log in", "Enter a passphrase."},
        {RegistrationForm::recover, "Recover account", "Enter a passphrase."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.action);
        NewDevice d;
        d.screen.resize(vodi::Size{980, 660});
        d.reg().mode = row.mode;
        d.screen.frames(3);
        // Raises the request directly instead of clicking. All fields are empty, so each form
        // stops at its first check with the same sentence.
        d.f.app.reg_submit_requested = true;
        // The first of these frames draws before the tail writes the sentence; the others show it
        // and let the layout settle around it.
        d.screen.frames(4);
        ASSERT_EQ(d.reg().message, row.refusal);
        const vodi::ProbeWidget* message = d.screen.find("TextLayout", row.refusal);
        const vodi::ProbeWidget* action = d.screen.find("Label", row.action);
        ASSERT_TRUE(message && action);
        EXPECT_TRUE(vodi::probeInside(*message, vodi::RectPhysical{0, 0, 980, 660}) && vodi::probeSeenWhole(*message))
            << "at y " << message->rect.y;
        EXPECT_GT(message->rect.y, action->rect.y);
        // Measured from top edge to top edge: with the button's label at y 400, the sentence must
        // start below 400 and above 460.
        EXPECT_LT(message->rect.y, action->rect.y + 60) << "right under the button";
    }
}

// The card's sentences wrap at a reading width, in a small window as in a
// wide one: nothing runs past the card's edge, and the card does not stretch
// across a wide window.
TEST(RegistrationScreen, TheCardsSentencesWrapInsideTheCard) {
    // The small window tests that the text fits, the wide one that the card's limit holds although
    // there is room for more.
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{1280, 800}}) {
        for (const RegistrationForm mode : {RegistrationForm::create, RegistrationForm::link}) {
            SCOPED_TRACE(std::to_string(size.w) + (mode == RegistrationForm::link ? " link" : " result"));
            NewDevice d;
            d.screen.resize(size);
            if (mode == RegistrationForm::link) {
                d.reg().mode = RegistrationForm::link;
                d.screen.frame();
            } else {
                showResult(d, RegistrationForm::create, 3);
            }
            d.screen.frames(5);
            // Compared with an empty list instead of tested for emptiness, so a failure prints the
            // texts that were cut.
            EXPECT_EQ(d.screen.cutTexts(), std::vector<std::string>{});
            // The probe is asked for the whole sentence as one text, so a change of wording on the
            // card has to be made here too.
            const std::string_view sentence =
                mode == RegistrationForm::link ? kLinkIntroText
                                               : "Write these 12 words down and keep them somewhere safe. With your "
                                                 "username and passphrase, they let you sign in on a new device. No "
                                                 "one can recover them for you.";
            const vodi::ProbeWidget* explanation = d.screen.find("TextLayout", sentence);
            ASSERT_TRUE(explanation);
            EXPECT_LE(explanation->rect.w, kCardMaxWidth);
            EXPECT_GE(explanation->rect.x, 0);
            EXPECT_LE(explanation->rect.x + explanation->rect.w, size.w);
        }
    }
}

TEST(RegistrationSteps, AFailedJobShowsItsSentenceAndKeepsTheForm) {
    NewDevice d;
    d.reg().mode = RegistrationForm::log_in;
    fieldSet(d.reg().passphrase, kRegistrationPassphrase);
    fieldSet(d.reg().username, "ann");
    // Two words are not empty, so the submit's own check passes and the refusal comes from the
    // job, which counts them.
    fieldSet(d.reg().words, "one two");
    d.f.app.reg_submit_requested = true;
    d.screen.frame();
    EXPECT_FALSE(d.f.app.reg_submit_requested);
    // No frame runs during the wait, so the ended job stays uncollected until the next frame's
    // tail.
    test::AppFixture::waitEnded(d.f.app.registration_job.job);
    d.screen.frame();
    EXPECT_FALSE(d.reg().busy);
    EXPECT_EQ(d.reg().message, "Your Account Secret should be exactly 12 words.");
    // The frame before collected the job after it had drawn, so the sentence needs one more frame
    // to appear.
    d.screen.frame();
    EXPECT_TRUE(d.screen.shows("Your Account Secret should be exactly 12 words."));
    EXPECT_EQ(fieldView(d.reg().passphrase), kRegistrationPassphrase) << "only a success wipes";
    EXPECT_EQ(d.f.app.screen, Screen::registration);
}

TEST(RegistrationSteps, ALogInOpensTheSessionAndStartsTheIndexLoad) {
    NewDevice d;
    const AccountSecret secret = test::fixedSecret();
    // Built from the same passphrase and secret that are typed below; with any other pair the
    // log-in could not open the vault key.
    test::ServerAccount account = test::serverAccount(test::kAccountId, kRegistrationPassphrase, secret, 3);
    // The replies are queued in the order of the job's requests: first the account's parameters,
    // then the log-in itself.
    d.f.server.reply(200, test::accountParamsReply(account));
    d.f.server.reply(200, test::loginReply(account));
    std::array<char, kPhraseMaxSize> buffer{};
    d.reg().mode = RegistrationForm::log_in;
    fieldSet(d.reg().passphrase, kRegistrationPassphrase);
    fieldSet(d.reg().username, "ann");
    fieldSet(d.reg().words, secretToWords(secret, buffer));
    d.f.app.reg_submit_requested = true;
    d.screen.frame();
    test::AppFixture::waitEnded(d.f.app.registration_job.job);
    d.screen.frame();

    EXPECT_EQ(d.f.app.screen, Screen::browsing);
    ASSERT_TRUE(sessionOpen(d.f.app));
    EXPECT_EQ(d.f.app.vault.session->vaultKey, account.mek);
    ASSERT_TRUE(d.f.app.vault.config && d.f.app.vault.config->user);
    EXPECT_EQ(d.f.app.vault.config->user->username, "ann");
    EXPECT_NE(jobStatus(d.f.app.vault.indexJob), JobStatus::idle) << "the index load started";
    // Walks the whole array and not the field's view, which would hide characters left behind the
    // terminator.
    for (char c : d.f.app.reg.passphrase) ASSERT_EQ(c, '\0');
    EXPECT_FALSE(d.f.app.reg_opened);
}

TEST(RegistrationSteps, NothingStartsWhileBusyOrOffTheScreen) {
    NewDevice d;
    // Set by hand with no job behind it, so the job's state stays idle and would betray a submit
    // that got through.
    d.reg().busy = true;
    d.screen.frame();
    EXPECT_TRUE(d.screen.shows("Contacting server\u2026"));
    EXPECT_EQ(d.screen.find("TextEntry"), nullptr) << "no field is edited while the job reads them";
    EXPECT_FALSE(d.screen.shows("Create account"));
    d.f.app.reg_submit_requested = true;
    // Called directly and not through a frame, so nothing but the submit step can have lowered the
    // request.
    takeRegistrationSubmit(d.f.app);
    EXPECT_FALSE(d.f.app.reg_submit_requested) << "taken and dropped";
    EXPECT_EQ(jobStatus(d.f.app.registration_job.job), JobStatus::idle);

    // With busy lowered again, the other screen is the one thing left that can hold the requests
    // back.
    d.reg().busy = false;
    d.f.app.screen = Screen::browsing;
    d.f.app.reg_submit_requested = true;
    d.f.app.reg_leave_requested = true;
    takeRegistrationSubmit(d.f.app);
    takeRegistrationLeave(d.f.app);
    // Both requests must be lowered although nothing was done: one left standing would act later,
    // when the registration screen is next open.
    EXPECT_FALSE(d.f.app.reg_submit_requested || d.f.app.reg_leave_requested);
    EXPECT_EQ(jobStatus(d.f.app.registration_job.job), JobStatus::idle);
}

}  // namespace
}  // namespace ridaz
