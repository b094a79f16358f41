// Recovery keys: what a key's bytes derive, the wrap they open, and the
// recovery run against a canned server through every refusal.
#include <unistd.h>

#include <gtest/gtest.h>

#include "account/KeyFiles.hpp"
#include "account/Labels.hpp"
#include "account/LogIn.hpp"
#include "account/RecoveryKeys.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::kCheapCost;

// The shape of an account id in hex, 64 lowercase digits. Rows that need a foreign account use 64
// times 'e' instead, so the two ids differ in content but never in length or form.
const std::string kAccountId(64, 'd');
constexpr std::string_view kNewPassphrase = "fresh meadow 77";

// A fixed key rather than a drawn one, so each successful unwrap can be compared with a known
// value instead of merely being seen to succeed.
Key32 vaultKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

// The length is compared first, and an uppercase digit fails the test. Two digits stand for one
// byte, so a length of 32 asks for 16 bytes, 64 for 32 bytes and 144 for 72 bytes.
bool isLowerHexOf(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

TEST(RecoveryKeys, EachKeyOfASetIsItsOwnAndDerivesTheSameWayAgain) {
    RecoveryKeySet set = makeRecoveryKeys(systemRandom(), vaultKey(), kAccountId).value();
    ASSERT_EQ(set.keys.size(), 3u);
    EXPECT_EQ(set.key_epoch, 0u);
    for (std::size_t i = 0; i < set.keys.size(); ++i) {
        const RecoveryKey& key = set.keys[i];
        EXPECT_TRUE(isLowerHexOf(key.recovery_id, 32)) << key.recovery_id;
        EXPECT_TRUE(isLowerHexOf(key.verifier_hash, 64));
        EXPECT_TRUE(isLowerHexOf(key.wrapped_mek, 144));
        // Derives again from the phrase alone, as a recovering device must, which holds nothing
        // else of the key. The id must match the stored one, and the proof must lead to the stored
        // verifier.
        RecoveryAuth auth = deriveRecoveryAuth(key.phrase.view()).value();
        EXPECT_EQ(auth.recovery_id, key.recovery_id) << "the words give the id again";
        // The verifier is SHA-256 over the 32 decoded bytes of the proof, not over its hex text.
        // Hashing the 64 characters would give a different digest, so the decoding step cannot be
        // dropped.
        auto proof = hexDecode(auth.proof.view()).value();
        EXPECT_EQ(hexEncode(sha256(std::span<const std::uint8_t>(proof))), key.verifier_hash);
        // Starting at i + 1 compares each pair once: with three keys these are 0-1, 0-2 and 1-2.
        // The wraps must differ even though all three hold the same vault key.
        for (std::size_t j = i + 1; j < set.keys.size(); ++j) {
            EXPECT_NE(key.phrase, set.keys[j].phrase);
            EXPECT_NE(key.recovery_id, set.keys[j].recovery_id);
            EXPECT_NE(key.verifier_hash, set.keys[j].verifier_hash);
            EXPECT_NE(key.wrapped_mek, set.keys[j].wrapped_mek);
        }
    }
    std::vector<RecoveryRecord> records = recoveryRecordsOf(set);
    // Stops the test before records[2] is read should the list be shorter. Checking the last
    // record also shows that the records keep the order of the keys.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].recovery_id, set.keys[2].recovery_id);
    EXPECT_EQ(records[2].key_epoch, 0u);
}

TEST(RecoveryKeys, TheIdIsTheFirstHalfOfItsDerivationWhateverTheTyping) {
    AccountSecret key;
    // The bytes fall from 0xf0 to 0xef, 0xee and so on. As neighbours differ, a derivation that
    // mixed up the byte order would give another id.
    for (std::size_t i = 0; i < key.bytes.size(); ++i) key.bytes[i] = static_cast<std::uint8_t>(0xf0 - i);
    std::array<char, kPhraseMaxSize> buffer{};
    std::string phrase(secretToWords(key, buffer));
    Key32 full;
    // Works out the expected id without deriveRecoveryAuth: HKDF-SHA256 over the secret's raw
    // bytes with the id label, of which the first 16 bytes become 32 hex digits. Changing the
    // label or the cut would make existing phrases derive other ids.
    hkdfSha256({}, key.bytes, bytesOf(kRecoveryIdLabel), full.bytes);
    const std::string expected = hexEncode(std::span<const std::uint8_t>(full.bytes).first(16));

    std::string shouted = phrase;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char& c : shouted) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string spaced = "  \t" + phrase + "\n";
    // The search starts at 4, past the two spaces and the tab at indexes 0 to 2. After a gap at
    // index at is doubled, the spaces sit at at and at + 1, so resuming at at + 3 skips both.
    // Resuming at at + 1 would find the inserted space again and never end.
    for (std::size_t at = spaced.find(' ', 4); at != std::string::npos; at = spaced.find(' ', at + 3))
        spaced.replace(at, 1, "  ");
    for (const std::string& typed : {phrase, shouted, spaced})
        EXPECT_EQ(deriveRecoveryAuth(typed).value().recovery_id, expected) << typed;
}

TEST(RecoveryKeys, TheWrapOpensOnlyForItsPhraseAccountAndEpoch) {
    RecoveryKeySet set = makeRecoveryKeys(systemRandom(), vaultKey(), kAccountId).value();
    const RecoveryKey& key = set.keys[0];
    // The control case: with the right phrase, account and epoch 0 the wrap opens. Without it the
    // refusals below could pass for a wrap that opens for nobody.
    EXPECT_EQ(unwrapRecoveryMek(key.wrapped_mek, key.phrase.view(), kAccountId, 0).value(), vaultKey());

    struct Row {
        const char* name;
        std::string wrapped;
        std::string phrase;
        std::string accountId;
        std::uint32_t epoch;
        Error expected;
    };
    std::string upper = key.wrapped_mek;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The first three rows are well formed but change one input the wrap is bound to, so they fail
    // in authentication. The others fail on form: 142 digits are 71 bytes instead of 72, the 'z'
    // row has the right length but no hex digits, and cutting at the last space leaves eleven of
    // twelve words.
    const Row rows[] = {
        {"another epoch", key.wrapped_mek, std::string(key.phrase.view()), kAccountId, 6, Error::AuthenticationFailed},
        {"another account", key.wrapped_mek, std::string(key.phrase.view()), std::string(64, 'e'), 0,
         Error::AuthenticationFailed},
        {"another key of the set", key.wrapped_mek, std::string(set.keys[1].phrase.view()), kAccountId, 0,
         Error::AuthenticationFailed},
        {"142 digits", key.wrapped_mek.substr(0, 142), std::string(key.phrase.view()), kAccountId, 0,
         Error::InvalidResponse},
        {"not hex", std::string(144, 'z'), std::string(key.phrase.view()), kAccountId, 0, Error::InvalidResponse},
        {"eleven words", key.wrapped_mek, std::string(key.phrase.view()).substr(0, key.phrase.view().rfind(' ')),
         kAccountId, 0, Error::WrongWordCount},
    };
    for (const Row& row : rows) {
        Result<Key32> opened = unwrapRecoveryMek(row.wrapped, row.phrase, row.accountId, row.epoch);
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error(), row.expected) << row.name;
    }
    EXPECT_EQ(unwrapRecoveryMek(upper, key.phrase.view(), kAccountId, 0).value(), vaultKey())
        << "hex from the server is read in either case";
    // Every byte of the wrap is covered by its tag.
    auto bytes = hexDecode(key.wrapped_mek).value();
    // Each turn copies the intact bytes and flips the lowest bit of one, so a failure names the
    // single position that went unnoticed. The changed text is still 144 valid hex digits, which
    // is why the error is AuthenticationFailed and not InvalidResponse.
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto tampered = bytes;
        tampered[i] ^= 0x01;
        Result<Key32> opened = unwrapRecoveryMek(hexEncode(tampered), key.phrase.view(), kAccountId, 0);
        ASSERT_FALSE(opened) << "byte " << i;
        EXPECT_EQ(opened.error(), Error::AuthenticationFailed);
    }
}

TEST(RecoveryKeys, RepliesNeedEveryMember) {
    auto loginReply = [](std::string body) { return parseRecoveryLoginReply(body); };
    // Only key_epoch is left out, so the error belongs to that member. The next line shows that a
    // body which is not an object fails earlier, with a different error.
    EXPECT_EQ(loginReply(R"({"account_id":"a","wrapped_mek":"b"})").error(), Error::MissingField);
    EXPECT_EQ(loginReply(R"([1])").error(), Error::UnexpectedToken);
    // Members may come in another order than the server helper below writes them, and an unknown
    // member is skipped even when its value is an array.
    RecoveryLoginReply login = loginReply(R"({"key_epoch":2,"extra":[1],"account_id":"a","wrapped_mek":"b"})").value();
    EXPECT_EQ(login.key_epoch, 2);
    std::string reset = test::jsonObjectWith([](JsonWriter& w) {
        test::writeTokens(w);
        jsonKey(w, "device_guid");
        jsonString(w, "d");
        jsonKey(w, "user_guid");
        jsonString(w, "u");
        jsonKey(w, "wrapped_mek");
        jsonString(w, "w");
    });
    EXPECT_EQ(parseRecoveryResetReply(reset).error(), Error::MissingField) << "key_epoch is required though unused";
}

// A device without a vault, recovering through a canned server.
struct RecoveringDevice {
    // The order of these members matters, as they are initialised from top to bottom: fake needs
    // home.path, env comes from fake, and client needs the address of a server that already
    // exists.
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();

    // The defaults are the inputs of a recovery that succeeds, so a test passes only what it wants
    // to vary. The device label is fixed to "phone", and the cheap cost given here has to be given
    // again when the written files are opened.
    Result<RecoveryOutcome> recover(std::string_view phrase, std::string_view username = "brave jolly otter",
                                    std::string_view passphrase = kNewPassphrase) {
        return recoverAccount(env, systemRandom(), client, phrase, passphrase, username, "phone", kCheapCost);
    }
};

// The epoch is separate from the one the key was wrapped at, so a reply can contradict its own
// wrap. It is 64 bits wide so that 4294967296, one more than 32 bits can hold, can be sent as
// well.
std::string recoveryLoginReply(const RecoveryKey& key, std::int64_t epoch, std::string accountId = kAccountId) {
    return test::jsonObjectWith([&](JsonWriter& w) {
        jsonKey(w, "account_id");
        jsonString(w, accountId);
        jsonKey(w, "wrapped_mek");
        jsonString(w, key.wrapped_mek);
        jsonKey(w, "key_epoch");
        jsonInt(w, epoch);
    });
}

std::string paramsFor(std::string accountId) {
    test::ServerAccount account;
    account.accountId = std::move(accountId);
    return test::accountParamsReply(account);
}

// The values marked "ignored" and the epoch 99 contradict what the client works out itself. The
// success test expects the known account id and epoch 1 on disk, so taking either from this reply
// would fail it.
std::string resetReply() {
    return test::jsonObjectWith([](JsonWriter& w) {
        test::writeTokens(w);
        jsonKey(w, "device_guid");
        jsonString(w, "device-9");
        jsonKey(w, "user_guid");
        jsonString(w, "ignored");
        jsonKey(w, "wrapped_mek");
        jsonString(w, "ignored");
        jsonKey(w, "key_epoch");
        jsonInt(w, 99);
    });
}

TEST(RecoverAccount, ResetsToTheNextEpochAndSignsTheDeviceIn) {
    RecoveryKeySet set = makeRecoveryKeys(systemRandom(), vaultKey(), kAccountId).value();
    const RecoveryKey& key = set.keys[1];
    RecoveringDevice d;
    // Replies are queued in the order the client asks: recovery log-in, account parameters, reset.
    // Swapping two of them would hand a request the answer meant for another.
    d.server.reply(200, recoveryLoginReply(key, 0));
    d.server.reply(200, paramsFor(kAccountId));
    d.server.reply(200, resetReply());
    Result<RecoveryOutcome> outcome = d.recover(key.phrase.view());
    // The text after the assertion is built only when it fails, so error() is not called on a
    // successful outcome. Stopping here also keeps the dereferences below from reading an empty
    // result.
    ASSERT_TRUE(outcome) << errorName(outcome.error());
    ASSERT_EQ(outcome->kind, RecoveryOutcome::Kind::ok);

    auto requests = d.server.taken();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].requestLine, "POST /v1/auth/recovery-login HTTP/1.1");
    // The log-in carries only the id and the proof. The phrase, the username and the new
    // passphrase are not members of it.
    EXPECT_EQ(test::memberKeys(requests[0].body), (std::vector<std::string>{"recovery_id", "recovery_auth"}));
    EXPECT_EQ(test::memberText(requests[0].body, "recovery_id"), key.recovery_id);
    EXPECT_EQ(requests[2].requestLine, "POST /v1/auth/recovery-reset HTTP/1.1");
    // This compares the order of the members as well as their names, so moving a field in the
    // request breaks the test even if the server would accept it.
    EXPECT_EQ(test::memberKeys(requests[2].body),
              (std::vector<std::string>{"recovery_id", "recovery_auth", "account_salt", "verifier_hash", "wrapped_mek",
                                        "key_epoch", "suite_version", "device_label", "pubkey_sign", "pubkey_enc"}));
    // The log-in reply named epoch 0, and the reset has to move to the next one, 0 + 1.
    EXPECT_EQ(test::memberText(requests[2].body, "key_epoch"), "1");
    EXPECT_EQ(test::memberText(requests[2].body, "suite_version"), "1");
    // The label travels as the hex of its bytes: "phone" is 70 68 6f 6e 65.
    EXPECT_EQ(test::memberText(requests[2].body, "device_label"), "70686f6e65");

    // account.mek holds the wrap that was sent, at epoch 1, and opens with the
    // new passphrase and the new Account Secret; master.enc opens too.
    AccountMekFile mekFile = readAccountMek(d.env).value();
    EXPECT_EQ(mekFile.key_epoch, 1u);
    EXPECT_EQ(hexEncode(mekFile.wrapped_mek.bytes), test::memberText(requests[2].body, "wrapped_mek"));
    EXPECT_EQ(hexEncode(mekFile.account_salt), test::memberText(requests[2].body, "account_salt"));
    Config config = loadConfig(d.env).value().value();
    EXPECT_EQ(config.user->user_guid, kAccountId);
    EXPECT_EQ(config.user->username, "brave jolly otter");
    // The config keeps the new Account Secret as hex, and it must be the same secret the outcome
    // hands to the caller. If they differed, the one shown would not open account.mek.
    EXPECT_EQ(config.user->account_secret->view(), hexEncode(outcome->account_secret.bytes));
    EXPECT_EQ(config.device->device_guid, "device-9");
    EXPECT_EQ(config.device->refresh_token.view(), "refresh-1");
    // The vault key itself survives the reset, only its wraps are new. The two files are opened
    // separately because each holds its own copy, and one could be wrong while the other opens.
    EXPECT_EQ(unlockVaultKey(d.env, kNewPassphrase, kCheapCost).value(), vaultKey());
    EXPECT_EQ(readMasterKeyFile(d.env, kNewPassphrase, kCheapCost).value(), vaultKey());
}

TEST(RecoverAccount, EndsWithoutAResetOnEveryRefusal) {
    RecoveryKeySet set = makeRecoveryKeys(systemRandom(), vaultKey(), kAccountId).value();
    const RecoveryKey& key = set.keys[0];
    // A record wrapped at the largest epoch, as a server might keep it.
    AccountSecret lastBytes = wordsToSecret(key.phrase.view()).value();
    Key32 wrapKey;
    hkdfSha256({}, lastBytes.bytes, bytesOf(kRecoveryWrapLabel), wrapKey.bytes);
    RecoveryKey exhausted = key;
    exhausted.wrapped_mek =
        hexEncode(wrapMek(systemRandom(), wrapKey, vaultKey(), kAccountId, 4294967295u, kRecoveryRoleWord).value().bytes);

    struct Reply {
        int status;
        std::string body;
    };
    // A row ends in one of two ways: with kind set, the call succeeds and reports that outcome;
    // without it, the call fails with expected. The requests column tells how far the run got
    // before it stopped.
    struct Row {
        const char* name;
        std::string phrase;
        std::string_view passphrase;
        std::vector<Reply> replies;
        std::optional<RecoveryOutcome::Kind> kind;  // none: an error value
        Error expected;
        std::size_t requests;
    };
    const std::string phrase(key.phrase.view());
    // Rows are ordered by how far they get. With 0 requests the input is refused locally:
    // "short1!" has 7 characters, while "12345678" has 8 and fails only for weakness. With 1 the
    // log-in reply ends the run, with 2 the username or the wrap does, as when epoch 6 is named
    // for a wrap made at 0, or when 4294967295 leaves no next epoch. With 3 the reset itself is
    // refused.
    const std::vector<Row> rows = {
        {"mistyped word", phrase.substr(0, phrase.size() - 1) + "q", kNewPassphrase, {}, std::nullopt, Error::UnknownWord, 0},
        // master.enc would refuse these after the server was reset.
        {"passphrase too short", phrase, "short1!", {}, std::nullopt, Error::PasswordTooShort, 0},
        {"passphrase too weak", phrase, "12345678", {}, std::nullopt, Error::PasswordTooWeak, 0},
        {"key wrong or used", phrase, kNewPassphrase, {{401, ""}}, RecoveryOutcome::Kind::rejected, {}, 1},
        {"log-in conflict is a refusal", phrase, kNewPassphrase, {{409, ""}}, RecoveryOutcome::Kind::server_error, {}, 1},
        {"account id of 129 bytes", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 0, std::string(129, 'd'))}}, std::nullopt,
         Error::InvalidResponse, 1},
        {"epoch past 32 bits", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 4294967296)}}, std::nullopt,
         Error::InvalidResponse, 1},
        {"username of another account", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 0)}, {200, paramsFor(std::string(64, 'e'))}},
         RecoveryOutcome::Kind::wrong_user, {}, 2},
        {"unknown username", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 0)}, {404, ""}}, RecoveryOutcome::Kind::wrong_user,
         {}, 2},
        {"epoch other than the wrap's", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 6)}, {200, paramsFor(kAccountId)}},
         std::nullopt, Error::AuthenticationFailed, 2},
        {"epoch cannot be raised", phrase, kNewPassphrase,
         {{200, recoveryLoginReply(exhausted, 4294967295)}, {200, paramsFor(kAccountId)}}, std::nullopt,
         Error::EpochOverflow, 2},
        {"reset: key used meanwhile", phrase, kNewPassphrase,
         {{200, recoveryLoginReply(key, 0)}, {200, paramsFor(kAccountId)}, {401, ""}}, RecoveryOutcome::Kind::rejected,
         {}, 3},
        {"reset: label taken", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 0)}, {200, paramsFor(kAccountId)}, {409, ""}},
         RecoveryOutcome::Kind::conflict, {}, 3},
        {"reset: server fault", phrase, kNewPassphrase, {{200, recoveryLoginReply(key, 0)}, {200, paramsFor(kAccountId)}, {500, ""}},
         RecoveryOutcome::Kind::server_error, {}, 3},
    };
    for (const Row& row : rows) {
        // A new device for each row, so that neither files nor unused replies of one case reach
        // the next.
        RecoveringDevice d;
        for (const Reply& reply : row.replies) d.server.reply(reply.status, reply.body);
        Result<RecoveryOutcome> outcome = d.recover(row.phrase, "brave jolly otter", row.passphrase);
        if (row.kind) {
            ASSERT_TRUE(outcome) << row.name << ": " << errorName(outcome.error());
            EXPECT_EQ(outcome->kind, *row.kind) << row.name;
        } else {
            ASSERT_FALSE(outcome) << row.name;
            EXPECT_EQ(outcome.error(), row.expected) << row.name;
        }
        EXPECT_EQ(d.server.taken().size(), row.requests) << row.name;
        // A nonzero result from access means the file is absent. This holds for the rows with
        // three requests too, so master.enc may be written only after the server has accepted the
        // reset.
        EXPECT_NE(::access((d.home.path + "/.ridaz/master.enc").c_str(), F_OK), 0) << row.name;
    }
}

}  // namespace
}  // namespace ridaz
