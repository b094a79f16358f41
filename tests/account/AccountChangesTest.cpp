// The settings screen's account changes against a canned server: their
// sentences, what they send, and what they change on disk.
#include <unistd.h>

#include <functional>

#include <gtest/gtest.h>

#include "account/AccountChanges.hpp"
#include "account/KeyFiles.hpp"
#include "account/LogIn.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/index/VaultIndex.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::fixedSecret;
using test::kAccountId;
using test::kCheapCost;

// The session holds this key and sealedIndex seals with it, so an index served by the canned
// server opens under the session's key. Giving either side another value would make the rotation
// tests fail at opening, not at the step they check.
Key32 vaultKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

// An unlocked device on the settings screen, with a canned server.
struct SettingsDevice {
    test::TempDir home;
    test::HttpCapture server;
    // Members are initialised in declaration order, and this one reads home.path and
    // server.baseUrl(), so home and server must stay declared above it.
    test::FakeEnvironment fake{{"HOME", home.path}, {"DIZUV_UDODIR_EDE", server.baseUrl()}};
    AccountJobContext context;
    SessionKey session{vaultKey()};
    // Kept after the constructor has written it to disk, so a test can compare the file left by a
    // refused change with what was there before.
    AccountMekFile mekFile;

    // The default of 4 is what makes a successful password change send epoch 5. The overflow case
    // passes the largest 32-bit value instead.
    explicit SettingsDevice(std::uint32_t epoch = 4) {
        context.env = fake.env();
        context.cost = kCheapCost;
        // A fixed clock lets the rotation test compare created_at with an exact number.
        context.clock = [] { return std::int64_t{1700000000123}; };
        require(saveConfig(context.env, test::signedInConfig()).has_value(), "test config");
        // Only the epoch and the salt are set here. The wrap keeps its default value, so the vault
        // key for a change comes from the session, not from this file.
        mekFile.key_epoch = epoch;
        mekFile.account_salt.fill(0x11);
        require(writeAccountMek(context.env, mekFile).has_value(), "test account.mek");
    }
    // Loads the stored config, lets the callback change it, then stores the outcome. A callback
    // that resets the whole optional asks for a device with no config file. The ASSERT macros
    // return from this function only, so the calling test runs on after a failure here.
    void editConfig(const std::function<void(std::optional<Config>&)>& edit) {
        std::optional<Config> config = loadConfig(context.env).value();
        edit(config);
        if (config) {
            ASSERT_TRUE(saveConfig(context.env, *config));
        } else {
            // An empty optional cannot be saved, so the file itself is removed. unlink returning 0
            // also proves that the constructor had put the config at this path.
            ASSERT_EQ(::unlink((home.path + "/.ridaz/config.json").c_str()), 0);
        }
    }
};

// Compares the whole header line, so a different capitalisation or spacing counts as no bearer.
// The token is the access_token that signedInConfig stores.
bool hasBearer(const test::CapturedRequest& request) {
    for (const std::string& line : request.headerLines)
        if (line == "Authorization: Bearer session-token") return true;
    return false;
}

// Follows one change through its three results: the request body, the rewritten account.mek, and a
// vault key that opens with the new passphrase.
TEST(ChangePassword, SendsTheNewKeysThenRewritesTheKeyFile) {
    SettingsDevice d;
    d.server.reply(200, "{}");
    AccountChangeResult result = runChangePassword("orchardplum", d.session, d.context);
    ASSERT_EQ(result.status, JobStatus::done) << result.sentence;
    auto requests = d.server.taken();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "PUT /v1/auth/account HTTP/1.1");
    EXPECT_TRUE(hasBearer(requests[0]));
    const std::string& body = requests[0].body;
    // memberKeys keeps the order in which members were sent, so this fixes the order of the fields
    // as well as their names, and an extra field would fail too.
    EXPECT_EQ(test::memberKeys(body),
              (std::vector<std::string>{"account_salt", "verifier_hash", "wrapped_mek", "key_epoch", "suite_version"}));
    // The device starts at epoch 4, and 4 + 1 = 5. memberText turns a JSON integer into decimal
    // text, which is why the number is compared as a string.
    EXPECT_EQ(test::memberText(body, "key_epoch"), "5");
    EXPECT_EQ(test::memberText(body, "suite_version"), "1");

    // The disk must hold the same epoch, salt and wrap that the server accepted. If the two
    // differed, the passphrase would work in one place and not in the other.
    AccountMekFile written = readAccountMek(d.context.env).value();
    EXPECT_EQ(written.key_epoch, 5u);
    EXPECT_EQ(hexEncode(written.account_salt), test::memberText(body, "account_salt"));
    EXPECT_EQ(hexEncode(written.wrapped_mek.bytes), test::memberText(body, "wrapped_mek"));
    EXPECT_EQ(unlockVaultKey(d.context.env, "orchardplum", kCheapCost).value(), vaultKey())
        << "the new passphrase opens the same vault key";
    // Derives the keys again from the salt found on disk, with the same secret, account id and
    // cost. The body must carry the SHA-256 of the verifier, not the verifier itself.
    AccountKeys keys = deriveAccountKeys("orchardplum", fixedSecret(), kAccountId, written.account_salt, kCheapCost).value();
    EXPECT_EQ(test::memberText(body, "verifier_hash"), hexEncode(sha256(keys.verifier.bytes)));
}

// Each row spoils one thing on a fresh device, then checks the sentence, the number of requests
// and that account.mek was left alone.
TEST(ChangePassword, WordsEveryRefusal) {
    struct Row {
        const char* name;
        std::string passphrase;
        std::function<void(SettingsDevice&)> arrange;
        // Statuses the server will answer with, in order. An empty list goes with a row that must
        // be refused before anything is sent.
        std::vector<int> statuses;
        std::string sentence;
        std::size_t requests;
    };
    // "orchard" has 7 characters and falls to the length rule, while "12345678" has the required 8
    // and falls to the strength rule, so the two rows together show that the checks are separate.
    const std::vector<Row> rows = {
        {"locked", "orchardplum", [](SettingsDevice& d) { d.session.vault_key.reset(); }, {},
         "Your session is locked.", 0},
        {"no device", "orchardplum",
         [](SettingsDevice& d) { d.editConfig([](std::optional<Config>& c) { c->device.reset(); }); }, {},
         "No registered device to authenticate the change.", 0},
        {"seven bytes", "orchard", [](SettingsDevice&) {}, {}, "Passphrase must be at least 8 characters.", 0},
        {"eight digits", "12345678", [](SettingsDevice&) {}, {}, "That passphrase is too weak.", 0},
        {"no user", "orchardplum",
         [](SettingsDevice& d) { d.editConfig([](std::optional<Config>& c) { c->user.reset(); }); }, {}, "MissingUser",
         0},
        {"no secret", "orchardplum",
         [](SettingsDevice& d) { d.editConfig([](std::optional<Config>& c) { c->user->account_secret.reset(); }); },
         {}, "This device has no Account Secret, so it can't change the password.", 0},
        {"secret not hex", "orchardplum",
         [](SettingsDevice& d) {
             // 32 characters is the right length for a 16-byte secret in hex, but x is not a hex
             // digit, so decoding is what fails.
             d.editConfig([](std::optional<Config>& c) { c->user->account_secret = SecretString(std::string(32, 'x')); });
         },
         {}, "CorruptState", 0},
        {"no account.mek", "orchardplum",
         [](SettingsDevice& d) { ASSERT_EQ(::unlink((d.home.path + "/.ridaz/account.mek").c_str()), 0); }, {},
         "No account material on this device yet.", 0},
        {"session expired", "orchardplum", [](SettingsDevice&) {}, {401},
         "Your session expired. Reopen Settings and try again.", 1},
        {"refused", "orchardplum", [](SettingsDevice&) {}, {409}, "The server rejected the change.", 1},
    };
    for (const Row& row : rows) {
        SettingsDevice d;
        row.arrange(d);
        for (int status : row.statuses) d.server.reply(status);
        AccountChangeResult result = runChangePassword(row.passphrase, d.session, d.context);
        EXPECT_EQ(result.status, JobStatus::failed) << row.name;
        EXPECT_EQ(result.sentence, row.sentence) << row.name;
        EXPECT_EQ(d.server.taken().size(), row.requests) << row.name;
        // The row that deletes account.mek leaves nothing to read, so the comparison is made only
        // when the file can be loaded.
        Result<AccountMekFile> after = readAccountMek(d.context.env);
        if (after) {
            EXPECT_EQ(*after, d.mekFile) << row.name << ": account.mek unchanged";
        }
    }
    // The counter cannot be raised past 32 bits: nothing is sent.
    SettingsDevice last(4294967295u);
    // The epoch is already 4294967295, and adding 1 in 32 bits would wrap it to 0. No reply is
    // queued because the change must stop before the request.
    AccountChangeResult overflow = runChangePassword("orchardplum", last.session, last.context);
    EXPECT_EQ(overflow.sentence, "EpochOverflow");
    EXPECT_TRUE(last.server.taken().empty());
}

// Seals with the system's random source, so a test keeps the returned bytes in a variable and uses
// those same bytes for both the reply and the If-Match check.
std::vector<std::uint8_t> sealedIndex(const VaultIndex& index) {
    return sealIndex(systemRandom(), index, {}, vaultKey()).value();
}

// The expected tag is the hash of the sealed bytes as served, not of the index inside them.
bool namesIfMatch(const test::CapturedRequest& request, const std::vector<std::uint8_t>& sealed) {
    const std::string line = "If-Match: " + sha256Hex(std::span<const std::uint8_t>(sealed));
    for (const std::string& header : request.headerLines)
        if (header == line) return true;
    return false;
}

// The index changed on the server between the fetch and the upload: the
// edit is made again on the server's newer index, so another device's
// change survives and the new keys still arrive.
TEST(RotateRecovery, WritesTheNewKeysThroughTheIndexEditLoop) {
    SettingsDevice d;
    VaultIndex index = newVaultIndex(systemRandom()).value();
    // A key from before the rotation, which must be gone from the upload. Its phrase, id and time
    // are unlike anything the rotation would produce.
    index.recovery_keys.push_back(RecoveryKeyEntry{"old words", std::string(32, 'e'), 5});
    const std::vector<std::uint8_t> first = sealedIndex(index);
    // Starts as a copy, so it still holds the old recovery key and the same vault id. The saved
    // search is the only difference, and marks whether the retry worked from this index or from
    // the first.
    VaultIndex newer = index;
    newer.saved_searches.push_back(SavedSearch{"from another device"});
    const std::vector<std::uint8_t> second = sealedIndex(newer);
    // The replies are used up in order: 200 for the recovery records, the first index for the
    // fetch, 409 for the upload, the newer index for the second fetch, and 204 for the second
    // upload.
    d.server.reply(200, "{}");
    d.server.reply(200, std::string(first.begin(), first.end()));
    d.server.reply(409, "changed meanwhile");
    d.server.reply(200, std::string(second.begin(), second.end()));
    d.server.reply(204);
    AccountChangeResult result = runRotateRecovery(d.session, d.context);
    ASSERT_EQ(result.status, JobStatus::done) << result.sentence;
    ASSERT_EQ(result.recovery_phrases.size(), 3u);
    EXPECT_TRUE(result.phrases_in_index);

    auto requests = d.server.taken();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_EQ(requests[0].requestLine, "POST /v1/auth/recovery HTTP/1.1");
    EXPECT_TRUE(hasBearer(requests[0]));
    EXPECT_EQ(requests[2].requestLine, "PUT /v1/index HTTP/1.1");
    EXPECT_TRUE(namesIfMatch(requests[2], first)) << "the upload names the index it edited";
    EXPECT_EQ(requests[3].requestLine, "GET /v1/index HTTP/1.1");
    ASSERT_EQ(requests[4].requestLine, "PUT /v1/index HTTP/1.1");
    EXPECT_TRUE(namesIfMatch(requests[4], second)) << "the retry names the newer index";
    std::vector<std::uint8_t> uploaded(requests[4].body.begin(), requests[4].body.end());
    FetchedIndex reopened = openIndex(vaultKey(), uploaded).value();
    // One old entry and three new ones would make 4 if the rotation only appended, so a size of 3
    // shows that the list was replaced.
    ASSERT_EQ(reopened.index.recovery_keys.size(), 3u) << "the old entry is replaced";
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(reopened.index.recovery_keys[i].phrase, result.recovery_phrases[i].view());
        EXPECT_EQ(reopened.index.recovery_keys[i].created_at, 1700000000123);
        // Derives the id again from the phrase handed to the user, so a phrase stored beside
        // another key's id would be caught.
        EXPECT_EQ(reopened.index.recovery_keys[i].recovery_id,
                  deriveRecoveryAuth(result.recovery_phrases[i].view()).value().recovery_id);
    }
    EXPECT_EQ(reopened.index.vault_id, index.vault_id);
    EXPECT_EQ(reopened.index.saved_searches, newer.saved_searches) << "the other device's edit is kept";
}

// Once the server holds the new keys' records the old keys are gone, so an
// index that would not take the new ones leaves the rotation done, but says so.
TEST(RotateRecovery, ReportsNewKeysThatMissedTheIndex) {
    struct Row {
        const char* name;
        std::vector<int> statuses;  // after the records' 200 and the index fetch
    };
    // The first row fails at the fetch. The second gets its index and fails at the upload, with a
    // 500 and not the 409 that would start the edit again.
    const Row rows[] = {{"fetch refused", {500}}, {"upload refused", {200, 500}}};
    for (const Row& row : rows) {
        SettingsDevice d;
        const std::vector<std::uint8_t> sealed = sealedIndex(newVaultIndex(systemRandom()).value());
        d.server.reply(200, "{}");
        // The first status answers the index fetch, so a 200 there needs a real sealed index as
        // its body. The other replies are sent with an empty body.
        for (std::size_t i = 0; i < row.statuses.size(); ++i)
            d.server.reply(row.statuses[i], i == 0 && row.statuses[i] == 200 ? std::string(sealed.begin(), sealed.end())
                                                                            : std::string());
        AccountChangeResult result = runRotateRecovery(d.session, d.context);
        EXPECT_EQ(result.status, JobStatus::done) << row.name << ": " << result.sentence;
        EXPECT_EQ(result.recovery_phrases.size(), 3u) << row.name;
        EXPECT_FALSE(result.phrases_in_index) << row.name;
    }
}

TEST(RotateRecovery, WordsEveryRefusal) {
    struct Row {
        const char* name;
        std::function<void(SettingsDevice&)> arrange;
        std::vector<int> statuses;
        std::string sentence;
        std::size_t requests;
    };
    const std::vector<Row> rows = {
        {"locked", [](SettingsDevice& d) { d.session.vault_key.reset(); }, {}, "Your session is locked.", 0},
        {"no device", [](SettingsDevice& d) { d.editConfig([](std::optional<Config>& c) { c->device.reset(); }); }, {},
         "No registered device to authenticate the rotation.", 0},
        {"no user", [](SettingsDevice& d) { d.editConfig([](std::optional<Config>& c) { c->user.reset(); }); }, {},
         "No account on this device.", 0},
        {"records refused", [](SettingsDevice&) {}, {500}, "The server rejected the new recovery keys.", 1},
    };
    for (const Row& row : rows) {
        SettingsDevice d;
        row.arrange(d);
        for (int status : row.statuses) d.server.reply(status);
        AccountChangeResult result = runRotateRecovery(d.session, d.context);
        EXPECT_EQ(result.status, JobStatus::failed) << row.name;
        EXPECT_EQ(result.sentence, row.sentence) << row.name;
        // Phrases the server did not record would recover nothing, so a failed rotation must not
        // hand them out.
        EXPECT_TRUE(result.recovery_phrases.empty()) << row.name;
        EXPECT_EQ(d.server.taken().size(), row.requests) << row.name;
    }
}

// Contact fields are trimmed and sent as the hex of their bytes, and a field that is blank after
// trimming is sent as JSON null.
TEST(SaveContact, SendsTrimmedHexOrNull) {
    struct Row {
        const char* name;
        std::string email;
        std::string phone;
        int status;
        // Holds what memberText returns, so "<null>" stands for a JSON null and differs from
        // "<missing>", which would mean that the member was left out.
        std::string sentEmail;
        std::string sentPhone;
        std::string sentence;  // "" when done
    };
    const Row rows[] = {
        {"blank e-mail, padded phone", " \t ", " +14155552671 ", 200, "<null>", textHex("+14155552671"), ""},
        {"both", "ada@example.org", "", 200, textHex("ada@example.org"), "<null>", ""},
        {"unauthorized", "", "", 401, "<null>", "<null>", "The server rejected the change (unauthorized)."},
        {"refused", "", "", 500, "<null>", "<null>", "The server could not save the contact details."},
    };
    for (const Row& row : rows) {
        SettingsDevice d;
        d.server.reply(row.status, "{}");
        AccountChangeResult result = runSaveContact(row.email, row.phone, d.context);
        // An empty expected sentence marks a row that must succeed, so the status is worked out
        // from it.
        EXPECT_EQ(result.status, row.sentence.empty() ? JobStatus::done : JobStatus::failed) << row.name;
        EXPECT_EQ(result.sentence, row.sentence) << row.name;
        auto requests = d.server.taken();
        ASSERT_EQ(requests.size(), 1u) << row.name;
        EXPECT_EQ(requests[0].requestLine, "PUT /v1/auth/user HTTP/1.1") << row.name;
        EXPECT_TRUE(hasBearer(requests[0])) << row.name;
        EXPECT_EQ(test::memberKeys(requests[0].body), (std::vector<std::string>{"email", "phone"})) << row.name;
        EXPECT_EQ(test::memberText(requests[0].body, "email"), row.sentEmail) << row.name;
        EXPECT_EQ(test::memberText(requests[0].body, "phone"), row.sentPhone) << row.name;
    }
    // Here the whole config file is gone, not just the device inside it, and the answer must still
    // be a sentence. No reply is queued for this device.
    SettingsDevice unregistered;
    unregistered.editConfig([](std::optional<Config>& c) { c.reset(); });
    EXPECT_EQ(runSaveContact("a@b.cd", "", unregistered.context).sentence,
              "No registered device to authenticate the change.");
}

using test::WakeCounter;

// Runs the three workers one after another on one device. The wake count adds up across them,
// which is why the waits are for 1, 2 and 3.
TEST(AccountChangeWorkers, HandTheirResultsToTheirSlots) {
    SettingsDevice d;
    WakeCounter wake;
    d.context.refresh = wake.refresh();
    d.server.reply(200, "{}");  // recovery records
    d.server.reply(500);        // the index fetch fails: still done

    RecoverySlot recovery;
    ASSERT_TRUE(rotateRecoveryWorker(recovery, d.session, d.context));
    // The slot is filled by the worker, so it is read only after the wake that tells the job has
    // ended.
    wake.waitFor(1);
    ASSERT_EQ(jobStatus(recovery.job), JobStatus::done) << recovery.job.error;
    EXPECT_EQ(recovery.phrases.size(), 3u);
    EXPECT_TRUE(recovery.fresh);
    EXPECT_FALSE(recovery.in_index) << "the index fetch failed";
    jobReset(recovery.job);

    AccountChangeSlot password;
    // This passphrase is refused on its length before any request, so it uses up no reply and
    // leaves the server's queue empty for the contact change.
    ASSERT_TRUE(changePasswordWorker(password, "orchard", d.session, d.context));
    wake.waitFor(2);
    EXPECT_EQ(jobStatus(password.job), JobStatus::failed);
    EXPECT_EQ(password.job.error, "Passphrase must be at least 8 characters.");

    d.server.reply(200, "{}");
    AccountChangeSlot contact;
    ASSERT_TRUE(saveContactWorker(contact, "ada@example.org", "", d.context));
    wake.waitFor(3);
    EXPECT_EQ(jobStatus(contact.job), JobStatus::done);
    EXPECT_EQ(contact.job.error, "");
}

}  // namespace
}  // namespace ridaz
