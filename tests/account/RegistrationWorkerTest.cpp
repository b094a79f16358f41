// The registration slot's job: each flow's sentences, the checks that stop it
// before any request, and the hand-over to the slot.
#include <unistd.h>

#include <cstring>

#include <gtest/gtest.h>

#include "account/KeyFiles.hpp"
#include "account/LogIn.hpp"
#include "account/RegistrationWorker.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::kCheapCost;

// The same 64 characters serve as the account id in the parameter replies and in the recovery key
// sets, so the flows that compare the two ids see one account; the mismatch row in the recovery
// test uses 64 of the letter e instead.
const std::string kAccountId(64, 'a');
constexpr std::string_view kPassphrase = "plum orchard 42";

AccountSecret fixedSecret() {
    AccountSecret secret;
    secret.bytes.fill(0x3c);
    return secret;
}

// The phrase is written into a local buffer, and copying it into a std::string before returning
// keeps the result independent of that stack memory.
std::string wordsOf(const AccountSecret& secret) {
    std::array<char, kPhraseMaxSize> buffer{};
    return std::string(secretToWords(secret, buffer));
}

// Stands in for the system's host name query and follows its convention of returning 0 for
// success. The name has 11 characters, so strncpy fills the rest of a larger buffer with zeros and
// the text ends properly.
int hostNamed(char* name, std::size_t size) {
    std::strncpy(name, "atelier-mac", size);
    return 0;
}
// Fails without touching the buffer, so a caller has to go by the return value and not by what the
// buffer holds.
int hostUnknown(char*, std::size_t) { return -1; }

using test::WakeCounter;

// A device on the first-run screen, with its own home and a canned server.
struct FirstRunDevice {
    // The order of these members matters: members are initialised in the order of declaration, and
    // the environment below reads both the home's path and the server's address. Moving it above
    // either of them would read an object that does not exist yet.
    test::TempDir home;
    test::HttpCapture server;
    test::FakeEnvironment fake{{"HOME", home.path}, {"DIZUV_UDODIR_EDE", server.baseUrl()}};
    WakeCounter wake;
    AccountJobContext context;

    // Points the job at this device's own environment, wake counter and host name query, so rows
    // that each build a fresh device cannot influence one another. The cost is the one giveVault
    // seals the master key file with.
    FirstRunDevice() {
        context.env = fake.env();
        context.refresh = wake.refresh();
        context.cost = kCheapCost;
        context.hostName = hostNamed;
    }
    // Runs the job directly on the calling thread, without a slot or a worker, and folds the three
    // possible outcomes into one text. The bracketed markers keep a missing result or an
    // unexpected success from passing for a sentence, and a failing row prints which of them
    // happened.
    std::string sentence(const RegistrationRequest& request) {
        std::optional<RegistrationResult> result = runRegistrationJob(request, context);
        if (!result) return "<no result>";
        if (result->status == JobStatus::done) return "<done>";
        return result->sentence;
    }
    // F_OK asks only whether the file exists, so a true answer says nothing about its contents or
    // whether it can be opened with a passphrase.
    bool hasFile(std::string_view name) {
        return ::access((home.path + "/.ridaz/" + std::string(name)).c_str(), F_OK) == 0;
    }
    // Makes this a device that already has a vault; call it before the job runs. The assertion
    // leaves this helper alone when it fails: the test is marked as failed but the caller carries
    // on.
    void giveVault(std::string_view passphrase) {
        Key32 mek;
        mek.bytes.fill(0x42);
        ASSERT_TRUE(writeMasterKeyFile(context.env, systemRandom(), passphrase, mek, kCheapCost));
    }
};

// Leaves the username and the words unset, since this flow does not take a name from the form:
// when the server answers 409, the job tries again with another one.
RegistrationRequest createForm(std::string_view passphrase = kPassphrase) {
    RegistrationRequest request;
    request.form = RegistrationForm::create;
    request.passphrase = SecretString(passphrase);
    request.invite_code = "K7QM-2XHD-9PLA";
    request.device_name = "desk";
    return request;
}

// The username has blanks and tabs around it on purpose. The device name test checks that the
// request carries it without them. A row can replace the words while everything else stays
// acceptable.
RegistrationRequest logInForm(std::string words = wordsOf(fixedSecret())) {
    RegistrationRequest request;
    request.form = RegistrationForm::log_in;
    request.passphrase = SecretString(kPassphrase);
    request.username = " \tbrave jolly otter\t ";
    request.words = SecretString(words);
    request.device_name = "desk";
    return request;
}

// Here the words are a recovery key's phrase, not an Account Secret, and the passphrase is the new
// one to set. The default passes the passphrase checks, so a row that wants to fail there has to
// give its own.
RegistrationRequest recoverForm(std::string words, std::string_view passphrase = "fresh meadow 77") {
    RegistrationRequest request;
    request.form = RegistrationForm::recover;
    request.passphrase = SecretString(passphrase);
    request.username = "brave jolly otter";
    request.words = SecretString(std::move(words));
    request.device_name = "desk";
    return request;
}

TEST(RegistrationWorker, TheLinkFormLeavesTheSlotAlone) {
    FirstRunDevice d;
    // The rest of the form is filled in correctly, so the form's kind is the one reason left for
    // no job to run.
    RegistrationRequest request = createForm();
    request.form = RegistrationForm::link;
    EXPECT_FALSE(runRegistrationJob(request, d.context));
    RegistrationSlot slot;
    // Planted so that a start would show: starting a job clears what the slot held from before,
    // and this sentence would be gone.
    slot.job.error = "earlier sentence";
    registrationWorker(slot, request, d.context);
    EXPECT_EQ(jobStatus(slot.job), JobStatus::idle);
    EXPECT_EQ(slot.job.error, "earlier sentence");
    EXPECT_EQ(d.wake.wakes, 0);
    EXPECT_TRUE(d.server.taken().empty());
}

TEST(RegistrationWorker, CreateStopsBeforeAnyRequest) {
    struct Row {
        const char* name;
        std::string vaultPassphrase;  // "" for a device without master.enc
        std::string passphrase;
        std::string sentence;
    };
    // The passphrases sit on the edges of the checks. "short1!" has 7 characters, one below the
    // minimum, while "12345678" has exactly 8, so it gets past the length check and fails on
    // strength. The third is acceptable in itself and is refused because a vault is already there
    // under another passphrase.
    const Row rows[] = {
        {"too short on a new device", "", "short1!", "Passphrase must be at least 8 characters."},
        {"too weak on a new device", "", "12345678", "That passphrase is too weak."},
        {"not the existing vault's", "plum orchard 42", "other orchard 43",
         "That passphrase doesn't match your existing vault."},
    };
    for (const Row& row : rows) {
        FirstRunDevice d;
        // The vault has to exist before the job runs, because its presence decides whether the
        // passphrase is compared with it or judged as a new one.
        if (!row.vaultPassphrase.empty()) d.giveVault(row.vaultPassphrase);
        EXPECT_EQ(d.sentence(createForm(row.passphrase)), row.sentence) << row.name;
        EXPECT_TRUE(d.server.taken().empty()) << row.name;
        // Works in both directions: a device that started without a key file must still have none
        // after the refusal, and one that had a vault must not lose it.
        EXPECT_EQ(d.hasFile("master.enc"), !row.vaultPassphrase.empty()) << row.name << ": no file written";
    }
}

TEST(RegistrationWorker, CreateWordsTheServersRefusals) {
    struct Row {
        const char* name;
        std::vector<int> statuses;
        std::string sentence;
    };
    // One status for each request the job is expected to make. A refusal of 403 or 500 ends the
    // job at once, while a 409 makes it try another name, and the fifth 409 in a row is the last:
    // five replies, five requests, then the sentence.
    const Row rows[] = {
        {"invite refused", {403}, "Invite code is invalid or already used."},
        {"other refusal", {500}, "Server rejected the user registration."},
        {"every name taken", {409, 409, 409, 409, 409}, "Could not generate an available username. Please try again."},
    };
    for (const Row& row : rows) {
        FirstRunDevice d;
        for (int status : row.statuses) d.server.reply(status);
        EXPECT_EQ(d.sentence(createForm()), row.sentence) << row.name;
        EXPECT_EQ(d.server.taken().size(), row.statuses.size()) << row.name;
        // The key file is written before the server has accepted anything and is not removed on
        // refusal, so a second attempt on this device goes through the existing vault path.
        EXPECT_TRUE(d.hasFile("master.enc")) << row.name << ": the vault key stays for the next attempt";
    }
}

TEST(RegistrationWorker, CreateWithAnExistingVaultOpensItsKeyFirst) {
    FirstRunDevice d;
    d.giveVault(kPassphrase);
    // A refused invite is a convenient end for this test. Its sentence can only appear once the
    // passphrase has opened the vault's key and the request has gone out; a failed opening would
    // give the mismatch sentence with no request at all.
    d.server.reply(403);
    // The rules for new passphrases do not apply to the vault's own.
    RegistrationRequest request = createForm(kPassphrase);
    EXPECT_EQ(d.sentence(request), "Invite code is invalid or already used.");
    EXPECT_EQ(d.server.taken().size(), 1u);
}

TEST(RegistrationWorker, LogInWordsEveryOutcome) {
    test::ServerAccount account = test::serverAccount(kAccountId, kPassphrase, fixedSecret());
    const std::string params = test::accountParamsReply(account);
    std::string swapped = wordsOf(fixedSecret());
    // Replacing everything up to the first space swaps exactly one word, so the phrase still has
    // twelve words and the checksum is what fails. The secret is fixed, which makes the outcome
    // the same on every run.
    swapped.replace(0, swapped.find(' '), "zoo");
    struct Row {
        const char* name;
        std::string words;
        std::vector<std::pair<int, std::string>> replies;
        std::string sentence;
        std::size_t requests;
    };
    // The last number tells how far the log-in got: 0 when the words are refused on the device, 1
    // when the parameter request ends it, 2 when the log-in request does. The "unknown word" row
    // puts a word in front and so has thirteen, which shows that an unlisted word is reported
    // ahead of the wrong count. In the last row the server's reply cannot be read, and the error's
    // name stands in place of a sentence.
    const std::vector<Row> rows = {
        {"eleven words", wordsOf(fixedSecret()).substr(0, wordsOf(fixedSecret()).rfind(' ')), {},
         "Your Account Secret should be exactly 12 words.", 0},
        {"unknown word", "qqq " + wordsOf(fixedSecret()), {}, "That Account Secret has a word that isn't in the list.", 0},
        {"checksum", swapped, {}, "That Account Secret didn't check out. A word is likely mistyped.", 0},
        {"unknown user", wordsOf(fixedSecret()), {{401, ""}}, "Username, passphrase, or Account Secret is wrong.", 1},
        {"params refused", wordsOf(fixedSecret()), {{500, ""}}, "The server rejected the login.", 1},
        {"newer suite", wordsOf(fixedSecret()), {{200, test::accountParamsReply(account, 2)}},
         "This account uses a newer crypto suite. Update Ridaz and try again.", 1},
        {"wrong verifier", wordsOf(fixedSecret()), {{200, params}, {401, ""}},
         "Username, passphrase, or Account Secret is wrong.", 2},
        {"label taken", wordsOf(fixedSecret()), {{200, params}, {409, ""}},
         "This account already has a device with that name. Choose a different device name.", 2},
        {"login refused", wordsOf(fixedSecret()), {{200, params}, {403, ""}}, "The server rejected the login.", 2},
        {"odd reply", wordsOf(fixedSecret()), {{200, params}, {200, "[]"}}, "UnexpectedToken", 2},
    };
    for (const Row& row : rows) {
        FirstRunDevice d;
        for (const auto& [status, body] : row.replies) d.server.reply(status, body);
        EXPECT_EQ(d.sentence(logInForm(row.words)), row.sentence) << row.name;
        EXPECT_EQ(d.server.taken().size(), row.requests) << row.name;
    }
    // The form is one that would otherwise reach the server, so the empty request list shows that
    // the vault check comes first.
    FirstRunDevice hasVault;
    hasVault.giveVault(kPassphrase);
    EXPECT_EQ(hasVault.sentence(logInForm()), "This device already has a vault.");
    EXPECT_TRUE(hasVault.server.taken().empty());
}

TEST(RegistrationWorker, AnEmptyDeviceNameIsTheHostName) {
    struct Row {
        const char* name;
        HostNameQuery query;
        std::string label;
    };
    const Row rows[] = {
        {"host name", hostNamed, "atelier-mac"},
        {"no host name", hostUnknown, "this device"},
    };
    for (const Row& row : rows) {
        FirstRunDevice d;
        d.context.hostName = row.query;
        test::ServerAccount account = test::serverAccount(kAccountId, kPassphrase, fixedSecret());
        d.server.reply(200, test::accountParamsReply(account));
        // The label travels in the second request, so a refusal there is enough for this test and
        // no complete log-in reply has to be built.
        d.server.reply(401);
        RegistrationRequest request = logInForm();
        // An empty name is what makes the job ask for the host name; with "desk" left in place,
        // neither query would matter.
        request.device_name.clear();
        d.sentence(request);
        auto requests = d.server.taken();
        ASSERT_EQ(requests.size(), 2u) << row.name;
        // The label and the username are sent as the hex of their bytes, so the expected text is
        // encoded the same way before comparing.
        EXPECT_EQ(test::memberText(requests[1].body, "device_label"), textHex(row.label)) << row.name;
        EXPECT_EQ(test::memberText(requests[0].body, "username"), textHex("brave jolly otter"))
            << row.name << ": blanks and tabs around the username are dropped";
    }
}

TEST(RegistrationWorker, RecoverWordsEveryOutcome) {
    Key32 mek;
    mek.bytes.fill(0x42);
    // The keys are random, so the phrase differs from run to run. It therefore has to be taken
    // from this set, together with the wrapped key below, and cannot be written out as a constant.
    RecoveryKeySet set = makeRecoveryKeys(systemRandom(), mek, kAccountId).value();
    const std::string phrase(set.keys[0].phrase.view());
    // The reply to the first recovery request. Its wrapped key belongs to the same entry as the
    // phrase, entry 0, since a key wrapped for another phrase would not open with this one.
    const std::string login = test::jsonObjectWith([&](JsonWriter& w) {
        jsonKey(w, "account_id");
        jsonString(w, kAccountId);
        jsonKey(w, "wrapped_mek");
        jsonString(w, set.keys[0].wrapped_mek);
        jsonKey(w, "key_epoch");
        jsonInt(w, 0);
    });
    // Only the id is set, because the recovery compares the id in the parameters with the one from
    // the recovery log-in. The two accounts differ in nothing else.
    test::ServerAccount sameAccount;
    sameAccount.accountId = kAccountId;
    test::ServerAccount otherAccount;
    otherAccount.accountId = std::string(64, 'e');
    const std::string params = test::accountParamsReply(sameAccount);
    struct Row {
        const char* name;
        std::string words;
        std::string passphrase;
        std::vector<std::pair<int, std::string>> replies;
        std::string sentence;
        std::size_t requests;
    };
    // The same status can mean different things at different steps: 409 on the recovery log-in is
    // a plain rejection, but on the reset it means the device name is taken. The request count
    // tells the steps apart, from 0 for the checks on the device to 3 for the reset. Adding "x" to
    // the phrase spoils its last word and keeps the count at twelve.
    const std::vector<Row> rows = {
        {"short passphrase", phrase, "short1!", {}, "Your new passphrase must be at least 8 characters.", 0},
        {"weak passphrase", phrase, "12345678", {}, "That new passphrase is too weak.", 0},
        {"mistyped word", phrase + "x", "fresh meadow 77", {},
         "That recovery key isn't a valid 12-word key. Check for a mistyped word.", 0},
        {"key wrong or used", phrase, "fresh meadow 77", {{401, ""}}, "That recovery key is wrong, already used, or revoked.", 1},
        {"log-in conflict", phrase, "fresh meadow 77", {{409, ""}}, "The server rejected the recovery.", 1},
        {"odd account id", phrase, "fresh meadow 77", {{200, R"({"account_id":"","wrapped_mek":"","key_epoch":0})"}},
         "The server sent an unexpected response.", 1},
        {"another account's username", phrase, "fresh meadow 77", {{200, login}, {200, test::accountParamsReply(otherAccount)}},
         "That username doesn't match the account of this recovery key.", 2},
        {"reset: label taken", phrase, "fresh meadow 77", {{200, login}, {200, params}, {409, ""}},
         "This account already has a device with that name. Choose a different device name.", 3},
        {"reset: key used", phrase, "fresh meadow 77", {{200, login}, {200, params}, {401, ""}},
         "That recovery key is wrong, already used, or revoked.", 3},
        {"reset: refused", phrase, "fresh meadow 77", {{200, login}, {200, params}, {500, ""}},
         "The server rejected the recovery.", 3},
    };
    for (const Row& row : rows) {
        FirstRunDevice d;
        for (const auto& [status, body] : row.replies) d.server.reply(status, body);
        EXPECT_EQ(d.sentence(recoverForm(row.words, row.passphrase)), row.sentence) << row.name;
        EXPECT_EQ(d.server.taken().size(), row.requests) << row.name;
    }
    FirstRunDevice hasVault;
    hasVault.giveVault(kPassphrase);
    EXPECT_EQ(hasVault.sentence(recoverForm(phrase)),
              "This device already has a vault. Log in or change the passphrase instead.");
    EXPECT_TRUE(hasVault.server.taken().empty());
}

TEST(RegistrationWorker, WorkersHandTheirResultToTheSlot) {
    Key32 mek;
    mek.bytes.fill(0x42);
    RecoveryKeySet set = makeRecoveryKeys(systemRandom(), mek, kAccountId).value();
    FirstRunDevice d;
    // One byte longer than what the slot keeps, so the stored name of 127 bytes shows that a long
    // name is cut and not refused.
    const std::string longName(128, 'n');
    d.server.reply(200, test::jsonObjectWith([&](JsonWriter& w) {
                       jsonKey(w, "account_id");
                       jsonString(w, kAccountId);
                       jsonKey(w, "wrapped_mek");
                       // Entry 2 is used here and again for the phrase in the request; the two
                       // have to stay the same entry or the key will not open.
                       jsonString(w, set.keys[2].wrapped_mek);
                       jsonKey(w, "key_epoch");
                       jsonInt(w, 0);
                   }));
    test::ServerAccount sameAccount;
    sameAccount.accountId = kAccountId;
    d.server.reply(200, test::accountParamsReply(sameAccount));
    d.server.reply(200, test::jsonObjectWith([](JsonWriter& w) {
                       test::writeTokens(w);
                       for (const char* key : {"device_guid", "user_guid", "wrapped_mek"}) {
                           jsonKey(w, key);
                           jsonString(w, "x");
                       }
                       jsonKey(w, "key_epoch");
                       jsonInt(w, 1);
                   }));
    RegistrationSlot slot;
    // A leftover text, set so that the empty value expected later proves it was cleared and was
    // not merely empty from the beginning.
    slot.success_text = "working";
    RegistrationRequest request = recoverForm(std::string(set.keys[2].phrase.view()));
    request.username = longName;
    // A true result says only that the job was started. The slot's results are read after the
    // wake, when the job has finished with them.
    ASSERT_TRUE(regRecoverWorker(slot, request, d.context));
    d.wake.waitFor(1);
    ASSERT_EQ(jobStatus(slot.job), JobStatus::done) << slot.job.error;
    EXPECT_EQ(slot.username, longName.substr(0, 127)) << "the screen's field keeps 127 bytes";
    // The secret handed to the screen must be the one written to the configuration file, or the
    // user would note down words that do not belong to this device's account.
    EXPECT_EQ(hexEncode(slot.account_secret.bytes), loadConfig(d.context.env).value()->user->account_secret->view());
    EXPECT_EQ(slot.success_text, "");
    EXPECT_EQ(slot.job.error, "");
    jobReset(slot.job);

    // A failure carries its sentence; the next start clears the old results.
    ASSERT_TRUE(regLoginWorker(slot, logInForm("abandon ability able"), d.context));
    // Read before waiting on purpose: the clearing belongs to the start of a job, not to its end.
    // Three words are refused on the device, so no further server reply is needed.
    EXPECT_EQ(slot.username, "");
    // The counter goes on from the first job, so the second job's wake is number 2.
    d.wake.waitFor(2);
    EXPECT_EQ(jobStatus(slot.job), JobStatus::failed);
    EXPECT_EQ(slot.job.error, "Your Account Secret should be exactly 12 words.");
}

}  // namespace
}  // namespace ridaz
