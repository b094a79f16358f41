// Accounts against the development server, each device with its own home
// folder: create an account, log in on a second device, recover on a third,
// and what the server keeps and refuses along the way.
#include <gtest/gtest.h>

#include <memory>

#include "account/KeyFiles.hpp"
#include "account/LogIn.hpp"
#include "account/RegistrationWorker.hpp"
#include "account/ShareKeys.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Json.hpp"
#include "tests/integration/AccountDevices.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {
namespace {
// Registers one account on device a and then checks it from three sides: the files on the device,
// the server's answers to new requests, and the bodies in the server's request log. The vault key
// read from the device is the reference for each of them, so a mismatch tells which stored or
// wrapped copy differs.
TEST_F(AccountScenario, ANewAccountLeavesServerAndDeviceInAgreement) {
    Device a(server);
    RegistrationResult created = createAccount(a);
    ASSERT_EQ(created.recovery_keys.keys.size(), 3u);
    Config config = a.config();
    // The id saved on the device is the reference from here on: it is compared with the server's
    // answers, and it goes into opening the recovery records and into the signed share-key
    // message.
    const std::string accountId = config.user->user_guid;
    EXPECT_EQ(config.user->username, created.username);
    EXPECT_EQ(config.user->email, "ada@example.org") << "trimmed";
    EXPECT_FALSE(config.user->phone);
    // The config keeps the Account Secret as hex of its bytes, while the log-in forms in the later
    // tests take it as words made by wordsOf.
    EXPECT_EQ(config.user->account_secret->view(), hexEncode(created.account_secret.bytes));

    // account.mek and master.enc open to the same vault key.
    Key32 mek = a.vaultKey(kPassphrase);
    EXPECT_EQ(readMasterKeyFile(a.context.env, kPassphrase, kCheapCost).value(), mek);
    // A new account starts at epoch 0; the recovery test below expects a reset to raise it to 1.
    EXPECT_EQ(readAccountMek(a.context.env).value().key_epoch, 0u);

    // The server holds the account under the id the device derives with.
    ApiClient anonymous = devServerClient(server, std::nullopt);
    HttpResponse params = fetchAccountParams(anonymous, created.username).value();
    ASSERT_EQ(params.status, 200) << params.body;
    EXPECT_EQ(member(params.body, "account_id"), accountId);
    EXPECT_EQ(member(params.body, "key_epoch"), "0");

    // Three recovery records, each opening the vault key.
    for (const RecoveryKey& key : created.recovery_keys.keys) {
        // The phrase alone yields both values of the log-in, recovery_id and the proof. Opening
        // the returned wrapped_mek then takes the phrase again, together with the account id and
        // epoch 0.
        RecoveryAuth auth = deriveRecoveryAuth(key.phrase.view()).value();
        HttpResponse login = postRecoveryLogin(anonymous, auth.recovery_id, auth.proof.view()).value();
        ASSERT_EQ(login.status, 200) << login.body;
        EXPECT_EQ(member(login.body, "account_id"), accountId);
        EXPECT_EQ(unwrapRecoveryMek(member(login.body, "wrapped_mek"), key.phrase.view(), accountId, 0).value(), mek);
    }

    // The first index holds the recovery entries and the sharing keys, whose
    // public halves were published with a binding signature that verifies.
    ApiClient session = devServerClient(server, config.device->access_token.view());
    FetchedIndex fetched = fetchIndex(systemRandom(), session, mek).value();
    // This has to stop the test on a mismatch, since the loop reads entries 0 to 2 and would run
    // past the end of a shorter list.
    ASSERT_EQ(fetched.index.recovery_keys.size(), 3u);
    // Compared position by position, so the index must hold the recovery keys in the same order as
    // the registration result.
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(fetched.index.recovery_keys[i].phrase, created.recovery_keys.keys[i].phrase.view());
        EXPECT_EQ(fetched.index.recovery_keys[i].recovery_id, created.recovery_keys.keys[i].recovery_id);
    }
    std::optional<ShareKeys> shareKeys = shareKeysFromIndex(fetched.index).value();
    ASSERT_TRUE(shareKeys);
    std::vector<ServerLogEntry> published = requestsTo("PUT", "/v1/auth/share-key");
    // Besides guarding published[0], this count rules out that the sharing key was published twice
    // during one registration.
    ASSERT_EQ(published.size(), 1u);
    const std::string& body = published[0].body;
    EXPECT_EQ(member(body, "share_pk"), hexEncode(shareKeys->share_public));
    EXPECT_EQ(member(body, "identity_pk"), hexEncode(shareKeys->identity_public));
    // The signed message is rebuilt here from the account id and the public key found in the
    // index, so the signature is checked against values the test got elsewhere, not against the
    // body that carries it.
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    auto message = shareKeyBindMessage(buffer, accountId, shareKeys->share_public);
    auto signature = hexDecode(member(body, "share_key_sig")).value();
    // The verify call views exactly 64 bytes from signature.data(), so a shorter signature has to
    // stop the test before that span is built.
    ASSERT_EQ(signature.size(), 64u);
    EXPECT_TRUE(ed25519Verify(shareKeys->identity_public, message, std::span<const std::uint8_t, 64>(signature.data(), 64)));

    // What travelled: member order, lowercase hex, nulls.
    std::vector<ServerLogEntry> registration = requestsTo("POST", "/v1/auth/user");
    ASSERT_EQ(registration.size(), 1u);
    const std::string& sent = registration[0].body;
    // Compares the whole list, so an added, missing or reordered member fails as well as a renamed
    // one.
    EXPECT_EQ(memberKeys(sent), (std::vector<std::string>{"username", "email", "phone", "invite_code", "device_label",
                                                          "pubkey_sign", "pubkey_enc", "account_id", "account_salt",
                                                          "verifier_hash", "wrapped_mek", "key_epoch", "suite_version"}));
    // Free text travels as hex of its bytes: textOfHex turns the name back, and textHex builds the
    // expected form of the email. An empty phone is sent as null, not as an empty string.
    EXPECT_EQ(textOfHex(member(sent, "username")), created.username);
    EXPECT_EQ(member(sent, "email"), textHex("ada@example.org"));
    EXPECT_NE(sent.find(R"("phone":null)"), std::string::npos) << sent;
    for (const char* key : {"username", "email", "device_label", "pubkey_sign", "pubkey_enc", "account_id",
                            "account_salt", "verifier_hash", "wrapped_mek"})
        EXPECT_TRUE(isLowerHexText(member(sent, key))) << key << ": " << member(sent, key);
    std::vector<ServerLogEntry> records = requestsTo("POST", "/v1/auth/recovery");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].header("Authorization"), std::nullopt) << "records go with the new session's token";
    auto recordsDoc = jsonParse(records[0].body).value();
    auto items = jsonItems(jsonRequired(jsonRoot(recordsDoc), "records").value()).value();
    // Counted by hand because the loop would also pass over an empty array without a failure. The
    // three records travel in one request.
    std::size_t count = 0;
    for (JsonMember item : items) {
        ++count;
        std::vector<std::string> keys;
        JsonChildren members = jsonMembers(item.value).value();
        for (JsonMember m : members) keys.emplace_back(m.key);
        EXPECT_EQ(keys, (std::vector<std::string>{"recovery_id", "verifier_hash", "wrapped_mek", "key_epoch"}));
    }
    EXPECT_EQ(count, 3u);
    std::vector<ServerLogEntry> index = requestsTo("PUT", "/v1/index");
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].header("If-Match"), std::nullopt) << "the first index replaces nothing";
}

// Device a uses up the code. Device b, with a home folder of its own, then tries the same code
// under another device name and must end with neither an account nor a config.
TEST_F(AccountScenario, AnInviteCodeServesOneAccount) {
    const std::string invite = newInvite();
    Device a(server);
    EXPECT_EQ(a.run(createForm(invite)).status, JobStatus::done);
    Device b(server);
    RegistrationResult second = b.run(createForm(invite, "desk"));
    EXPECT_EQ(second.status, JobStatus::failed);
    EXPECT_EQ(second.sentence, "Invite code is invalid or already used.");
    // value() shows that loading itself worked; the nullopt inside it means that there is no
    // config to load.
    EXPECT_EQ(loadConfig(b.context.env).value(), std::nullopt) << "no account, no config";
}

// The account id a registration sends names the account's blob folder on the
// server: one that could step out of that folder is refused before anything
// is filed, and the invite code stays usable.
TEST_F(AccountScenario, AnAccountIdThatIsNotAPlainNameIsRefused) {
    const std::string invite = newInvite();
    // The body is written by hand so that account_id can be any text while the other members stay
    // the same in every row. They are filler of the right length: 64 hex characters for 32 bytes,
    // 32 for 16 and 144 for 72.
    auto registration = [&](std::string_view accountId) {
        JsonWriter w;
        jsonObjectBegin(w);
        jsonKey(w, "username");
        jsonString(w, textHex("walker"));
        jsonKey(w, "email");
        jsonNull(w);
        jsonKey(w, "phone");
        jsonNull(w);
        jsonKey(w, "invite_code");
        jsonString(w, invite);
        jsonKey(w, "device_label");
        jsonString(w, textHex("laptop"));
        jsonKey(w, "pubkey_sign");
        jsonString(w, std::string(64, 'a'));
        jsonKey(w, "pubkey_enc");
        jsonString(w, std::string(64, 'b'));
        jsonKey(w, "account_id");
        jsonString(w, accountId);
        jsonKey(w, "account_salt");
        jsonString(w, std::string(32, 'c'));
        jsonKey(w, "verifier_hash");
        jsonString(w, std::string(64, 'd'));
        jsonKey(w, "wrapped_mek");
        jsonString(w, std::string(144, 'e'));
        jsonKey(w, "key_epoch");
        jsonInt(w, 0);
        jsonKey(w, "suite_version");
        jsonInt(w, 1);
        jsonObjectEnd(w);
        // w.out is a member of a local object, so returning it without the move would copy the
        // text.
        return std::move(w.out);
    };
    struct Row {
        const char* name;
        std::string accountId;
        int status;
    };
    // The order matters, because all rows share one invite code. The accepted id comes last: its
    // 201 is only possible if the six refusals before it left the code unused.
    const Row rows[] = {
        {"parent folder", "..", 400},
        {"this folder", ".", 400},
        {"climbs out", "../../escape", 400},
        {"slash", "a/b", 400},
        {"backslash", "a\\b", 400},
        {"129 bytes", std::string(129, 'f'), 400},
        {"64 hex digits", std::string(64, 'f'), 201},
    };
    ApiClient anonymous = devServerClient(server, std::nullopt);
    for (const Row& row : rows) {
        HttpResponse response =
            apiJsonRequest(anonymous, HttpMethod::POST, "/v1/auth/user", registration(row.accountId), false).value();
        EXPECT_EQ(response.status, row.status) << row.name << ": " << response.body;
    }
}

// Device b gets nothing from device a but the username and the words, so an equal vault key must
// have come by way of the server. The rows after that vary one input of the log-in at a time.
TEST_F(AccountScenario, ASecondDeviceLogsInWithTheTwelveWords) {
    Device a(server);
    RegistrationResult created = createAccount(a);
    const std::string words = wordsOf(created.account_secret);

    Device b(server);
    RegistrationResult loggedIn = b.run(logInForm(created.username, words, "phone"));
    ASSERT_EQ(loggedIn.status, JobStatus::done) << loggedIn.sentence;
    EXPECT_EQ(b.vaultKey(kPassphrase), a.vaultKey(kPassphrase));
    EXPECT_EQ(b.config().user->user_guid, a.config().user->user_guid);
    EXPECT_NE(b.config().device->device_guid, a.config().device->device_guid);

    // requestSent says whether the attempt gets as far as the server. A word outside the list is
    // caught on the device, so that row expects an empty request log, while the others expect at
    // least one request.
    struct Row {
        const char* name;
        RegistrationRequest request;
        std::string sentence;
        bool requestSent;
    };
    std::string mistyped = words;
    // Replaces only the first word, up to the first space, so the phrase keeps its number of words
    // and fails over the word itself.
    mistyped.replace(0, mistyped.find(' '), "abandonn");
    // The third row relies on device a having been registered under the name "laptop"; with a free
    // name its correct words and passphrase would log in.
    const Row rows[] = {
        {"wrong passphrase", logInForm(created.username, words, "tablet", "wrong orchard 99"),
         "Username, passphrase, or Account Secret is wrong.", true},
        {"mistyped word", logInForm(created.username, mistyped, "tablet"),
         "That Account Secret has a word that isn't in the list.", false},
        {"label of another device", logInForm(created.username, words, "laptop"),
         "This account already has a device with that name. Choose a different device name.", true},
        {"unknown username", logInForm("nobody at all", words, "tablet"), "The server rejected the login.", true},
    };
    for (const Row& row : rows) {
        // Without this the log would still hold the requests of the row before. The mistyped word
        // comes right after the wrong passphrase, which does send requests, and its check for an
        // empty log would fail.
        ASSERT_TRUE(devServerClearRequests(server));
        Device c(server);
        RegistrationResult result = c.run(row.request);
        EXPECT_EQ(result.status, JobStatus::failed) << row.name;
        EXPECT_EQ(result.sentence, row.sentence) << row.name;
        EXPECT_EQ(devServerRequests(server).value().empty(), !row.requestSent) << row.name;
        EXPECT_EQ(hasMasterKeyFile(c.context.env).value(), false) << row.name << ": no vault without a log-in";
    }
}

// The order of the devices matters. wrongName has to fail before c succeeds, because c's reset
// spends the key, and d, e and f then look at the account as the reset left it.
TEST_F(AccountScenario, ARecoveryKeyResetsTheAccountOnceOnAThirdDevice) {
    Device a(server);
    RegistrationResult created = createAccount(a);
    ASSERT_EQ(created.recovery_keys.keys.size(), 3u);
    const std::string oldWords = wordsOf(created.account_secret);
    const std::string key(created.recovery_keys.keys[1].phrase.view());

    // A username of another account is refused before anything is reset, and
    // the key stays good.
    Device other(server);
    RegistrationResult otherAccount = createAccount(other);
    Device wrongName(server);
    RegistrationResult refused = wrongName.run(recoverForm(otherAccount.username, key, "tablet"));
    EXPECT_EQ(refused.sentence, "That username doesn't match the account of this recovery key.");
    EXPECT_TRUE(requestsTo("POST", "/v1/auth/recovery-reset").empty());

    Device c(server);
    RegistrationResult recovered = c.run(recoverForm(created.username, key, "tablet"));
    ASSERT_EQ(recovered.status, JobStatus::done) << recovered.sentence;
    EXPECT_EQ(recovered.username, created.username);
    EXPECT_NE(recovered.account_secret, created.account_secret) << "a new Account Secret";
    // The same key is opened with two passphrases: c uses the one set during the recovery, while
    // the files on a still open with the old one, since the reset does not touch them.
    EXPECT_EQ(c.vaultKey("fresh meadow 77"), a.vaultKey(kPassphrase)) << "the same vault";
    EXPECT_EQ(readAccountMek(c.context.env).value().key_epoch, 1u);

    // The old secret no longer proves anything; the used key is spent; the new
    // secret and passphrase sign in.
    Device d(server);
    EXPECT_EQ(d.run(logInForm(created.username, oldWords, "desk")).sentence,
              "Username, passphrase, or Account Secret is wrong.");
    Device e(server);
    EXPECT_EQ(e.run(recoverForm(created.username, key, "desk")).sentence,
              "That recovery key is wrong, already used, or revoked.");
    // The name "desk" is still free for f because d and e failed before becoming devices of the
    // account; a name already in use would be refused.
    Device f(server);
    RegistrationResult withNew =
        f.run(logInForm(created.username, wordsOf(recovered.account_secret), "desk", "fresh meadow 77"));
    EXPECT_EQ(withNew.status, JobStatus::done) << withNew.sentence;
    EXPECT_EQ(f.vaultKey("fresh meadow 77"), a.vaultKey(kPassphrase));

    // The log was not cleared during this test, so a single entry means that neither wrongName nor
    // e, with its spent key, got as far as sending a reset.
    std::vector<ServerLogEntry> resets = requestsTo("POST", "/v1/auth/recovery-reset");
    ASSERT_EQ(resets.size(), 1u);
    // The list holds neither a username nor an account id; recovery_id is what ties the reset to
    // an account.
    EXPECT_EQ(memberKeys(resets[0].body),
              (std::vector<std::string>{"recovery_id", "recovery_auth", "account_salt", "verifier_hash", "wrapped_mek",
                                        "key_epoch", "suite_version", "device_label", "pubkey_sign", "pubkey_enc"}));
    EXPECT_EQ(member(resets[0].body, "device_label"), textHex("tablet"));
    EXPECT_EQ(member(resets[0].body, "key_epoch"), "1");
}

// Each hook forces one answer, so four of them use up the first four attempts and the fifth is
// answered normally. The device has to come up with another name after each 409.
TEST_F(AccountScenario, FourTakenNamesThenTheFifthIsTaken) {
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(devServerHook(server, "POST /v1/auth/user", "status", 409));
    Device a(server);
    RegistrationResult created = createAccount(a);
    std::vector<ServerLogEntry> attempts = requestsTo("POST", "/v1/auth/user");
    ASSERT_EQ(attempts.size(), 5u);
    // The name shown to the user must be the one from the accepted request, and the config on the
    // device has to agree with it.
    EXPECT_EQ(textOfHex(member(attempts[4].body, "username")), created.username);
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_NE(member(attempts[i].body, "username"), member(attempts[4].body, "username")) << i;
    EXPECT_EQ(a.config().user->username, created.username);
}

// Only the upload of the recovery records is made to fail. The registration must still finish, and
// the keys must be missing both from the result and from the index, so that nobody keeps a key the
// server cannot honour.
TEST_F(AccountScenario, AFailedRecoveryUploadStillRegisters) {
    ASSERT_TRUE(devServerHook(server, "POST /v1/auth/recovery", "status", 500));
    Device a(server);
    RegistrationResult created = createAccount(a);
    EXPECT_TRUE(created.recovery_keys.keys.empty()) << "keys the server did not take are not shown";
    Key32 mek = a.vaultKey(kPassphrase);
    ApiClient session = devServerClient(server, a.config().device->access_token.view());
    FetchedIndex fetched = fetchIndex(systemRandom(), session, mek).value();
    EXPECT_TRUE(fetched.index.recovery_keys.empty());
    EXPECT_FALSE(fetched.index.share_secret_key.view().empty()) << "the rest of the follow-up went on";
    EXPECT_EQ(requestsTo("PUT", "/v1/auth/share-key").size(), 1u);
}

TEST_F(AccountScenario, CreatingOnADeviceWithAVaultKeepsItsKey) {
    Device a(server);
    Key32 existing;
    // A fixed pattern makes the key recognisable: a newly drawn random key would practically never
    // come out as 0x6b in every byte.
    existing.bytes.fill(0x6b);
    ASSERT_TRUE(writeMasterKeyFile(a.context.env, systemRandom(), kPassphrase, existing, kCheapCost));
    createAccount(a);
    EXPECT_EQ(a.vaultKey(kPassphrase), existing) << "through account.mek: the account wraps the vault's key";
}

}  // namespace
}  // namespace ridaz::test
