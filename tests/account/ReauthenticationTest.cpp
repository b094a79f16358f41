// Re-authentication and session refresh against a canned server: the signed
// messages, every status and reply shape, and what is written when.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "account/KeyFiles.hpp"
#include "account/Labels.hpp"
#include "account/LogIn.hpp"
#include "account/Reauthentication.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::fixedSecret;
using test::kAccountId;
using test::kCheapCost;

// Checks how a signed-in device catches up after its passphrase was changed elsewhere, and how it
// renews its tokens. The device tests start from a saved config and an account.mek at epoch 2,
// queue server replies and then look at the requests and the files. Re-authentication fetches the
// account parameters, derives a verifier, signs it with the device seed, and stores the returned
// wrap and tokens once the wrap opens. Refresh sends one signed request built on the stored
// refresh token. The signature test fixes what each message covers, and later tests rebuild the
// expected signatures with the same functions.
constexpr std::string_view kNewPassphrase = "new orchard 43";

// Fixed, so that a test can recompute the signature a device sends; OutdatedDevice stores this
// same seed in its config.
Key32 signSeed() {
    Key32 seed;
    seed.bytes.fill(0x0d);
    return seed;
}

// The signed message is the label followed directly by the payload. With a 32-byte verifier, the
// total of 47 leaves 15 bytes for the label, and the 64 bytes of the signature print as 128 hex
// digits.
TEST(Reauthentication, SignaturesCoverTheirLabelAndPayload) {
    Key32 verifier;
    verifier.bytes.fill(0x77);
    std::string signature = reauthSignature(signSeed(), verifier);
    ASSERT_EQ(signature.size(), 128u);
    EXPECT_EQ(signature.find_first_not_of("0123456789abcdef"), std::string::npos);
    SecretBytes message(kReauthLabel.begin(), kReauthLabel.end());
    message.insert(message.end(), verifier.bytes.begin(), verifier.bytes.end());
    ASSERT_EQ(message.size(), 47u);
    auto bytes = hexDecode(signature).value();
    PublicKey32 publicKey = ed25519PublicKey(signSeed());
    EXPECT_TRUE(ed25519Verify(publicKey, message, std::span<const std::uint8_t, 64>(bytes.data(), 64)));

    // A token of 128 characters can still be signed; at 129 the function returns StreamTooLong
    // instead of signing a shortened token.
    const std::string token(128, 't');
    auto refresh = hexDecode(sessionRefreshSignature(signSeed(), token).value()).value();
    SecretBytes refreshMessage(kSessionRefreshLabel.begin(), kSessionRefreshLabel.end());
    refreshMessage.insert(refreshMessage.end(), token.begin(), token.end());
    EXPECT_TRUE(ed25519Verify(publicKey, refreshMessage, std::span<const std::uint8_t, 64>(refresh.data(), 64)));
    // The same seed signs both kinds of message, so a refresh signature must not verify as a
    // re-authentication. The label in front keeps the two kinds apart.
    EXPECT_FALSE(ed25519Verify(publicKey, message, std::span<const std::uint8_t, 64>(refresh.data(), 64)));
    EXPECT_EQ(sessionRefreshSignature(signSeed(), std::string(129, 't')).error(), Error::StreamTooLong);
}

// A signed-in device whose passphrase was changed elsewhere.
struct OutdatedDevice {
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();
    AccountMekFile oldMek;

    // The members above are initialised before this body runs, so it can already save files
    // through env. It gives the fields recognisable old values, which lets a test tell a replaced
    // field from one left alone, and oldMek stays as a member for comparison with the file.
    OutdatedDevice() {
        Config config;
        config.user = test::signedInUser();
        Config::Device device;
        device.user_guid = kAccountId;
        device.device_guid = "device-3";
        device.device_label = "phone";
        device.sign_seed = SecretString(hexEncode(signSeed().bytes));
        device.enc_secret = SecretString(std::string(64, '1'));
        device.access_token = SecretString("old-access");
        device.refresh_token = SecretString("old-refresh");
        config.device = device;
        config.head = "h-12";
        // GoogleTest's ASSERT macros return from the function and cannot be used in a constructor,
        // so a failed setup is reported through require.
        require(saveConfig(env, config).has_value(), "test config");
        oldMek.key_epoch = 2;
        oldMek.account_salt.fill(0x11);
        require(writeAccountMek(env, oldMek).has_value(), "test account.mek");
    }
    // No username or secret is passed in: re-authentication takes them from the saved config, so
    // the new passphrase is what the user has to supply.
    Result<ReauthOutcome> reauth(std::string_view passphrase = kNewPassphrase) {
        return reauthenticate(env, client, passphrase, kCheapCost);
    }
};

using test::reauthReply;

// Both files change: account.mek takes the new epoch, salt and wrap, and the config takes the
// tokens. The epoch jumps from 2 to 4294967295, which is 2^32 - 1. Fields the flow does not renew,
// such as head, have to survive.
TEST(Reauthentication, BringsTheKeyFileAndTokensUpToDate) {
    OutdatedDevice d;
    test::ServerAccount account = test::serverAccount(kAccountId, kNewPassphrase, fixedSecret(), 4294967295u);
    d.server.reply(200, test::accountParamsReply(account));
    d.server.reply(200, reauthReply(account));
    Result<ReauthOutcome> outcome = d.reauth();
    ASSERT_TRUE(outcome) << errorName(outcome.error());
    EXPECT_EQ(outcome->kind, ReauthOutcome::Kind::ok);

    auto requests = d.server.taken();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].requestLine, "POST /v1/auth/reauth HTTP/1.1");
    EXPECT_EQ(test::memberKeys(requests[1].body),
              (std::vector<std::string>{"username", "verifier", "device_guid", "signature"}));
    EXPECT_EQ(test::memberText(requests[1].body, "username"), "616263");
    EXPECT_EQ(test::memberText(requests[1].body, "device_guid"), "device-3");
    AccountKeys keys = deriveAccountKeys(kNewPassphrase, fixedSecret(), kAccountId, account.salt, kCheapCost).value();
    EXPECT_EQ(test::memberText(requests[1].body, "verifier"), hexEncode(keys.verifier.bytes));
    // Ed25519 signatures are deterministic, so signing the same verifier with the same seed again
    // gives identical text and the strings can be compared directly.
    EXPECT_EQ(test::memberText(requests[1].body, "signature"), reauthSignature(signSeed(), keys.verifier));

    AccountMekFile mekFile = readAccountMek(d.env).value();
    EXPECT_EQ(mekFile.key_epoch, 4294967295u) << "the largest epoch is taken";
    EXPECT_EQ(mekFile.account_salt, account.salt);
    EXPECT_EQ(mekFile.wrapped_mek, account.wrapped);
    Config config = loadConfig(d.env).value().value();
    EXPECT_EQ(config.device->access_token.view(), "access-1");
    EXPECT_EQ(config.device->refresh_token.view(), "refresh-1");
    EXPECT_EQ(config.device->device_guid, "device-3") << "everything else stays";
    EXPECT_EQ(config.head, "h-12");
    EXPECT_EQ(unlockVaultKey(d.env, kNewPassphrase, kCheapCost).value(), account.mek);
}

// The order under test is open first, write second. If the files were updated before the wrap
// proved usable, a bad reply would cost the device the account.mek it had. Each row must therefore
// leave the epoch-2 file and the old access token in place.
TEST(Reauthentication, WritesNothingUnlessTheNewWrapOpens) {
    test::ServerAccount account = test::serverAccount(kAccountId, kNewPassphrase, fixedSecret(), 3);
    test::ServerAccount otherPassphrase = test::serverAccount(kAccountId, "other orchard 44", fixedSecret(), 3);
    const std::string params = test::accountParamsReply(account);
    // The inner lambda copies wrap and epoch, so it does not depend on the outer one's parameters.
    // epoch is 64 bits wide so that a row can send 4294967296, one past the 32-bit range.
    auto withWrap = [&](std::string wrap, std::uint64_t epoch) {
        return reauthReply(account, [wrap, epoch](JsonWriter& w) {
            jsonKey(w, "wrapped_mek");
            jsonString(w, wrap);
            jsonKey(w, "key_epoch");
            jsonUint(w, epoch);
        });
    };
    const std::string wrap = hexEncode(account.wrapped.bytes);
    struct Row {
        const char* name;
        std::vector<std::pair<int, std::string>> replies;
        std::optional<ReauthOutcome::Kind> kind;  // none: an error value
        Error expected;
    };
    // A full wrap has 144 digits, so 142 and 146 lie one byte to either side. The last row sends
    // an untouched wrap with epoch 4 instead of 3 and still fails, since the wrap opens at the
    // epoch it was made for. Status 401 is read as a wrong passphrase, whereas 403 is passed on as
    // server_error.
    const std::vector<Row> rows = {
        {"params refused", {{404, "who"}}, ReauthOutcome::Kind::server_error, {}},
        {"newer suite", {{200, test::accountParamsReply(account, 2)}}, std::nullopt, Error::SuiteMismatch},
        {"wrong passphrase", {{200, params}, {401, ""}}, ReauthOutcome::Kind::rejected, {}},
        {"forbidden", {{200, params}, {403, "no"}}, ReauthOutcome::Kind::server_error, {}},
        {"epoch past 32 bits", {{200, params}, {200, withWrap(wrap, 4294967296)}}, std::nullopt, Error::InvalidResponse},
        {"wrap of 142 digits", {{200, params}, {200, withWrap(wrap.substr(0, 142), 3)}}, std::nullopt,
         Error::InvalidResponse},
        {"wrap of 146 digits", {{200, params}, {200, withWrap(wrap + "ab", 3)}}, std::nullopt, Error::InvalidResponse},
        {"reply without account_id",
         {{200, params}, {200, R"({"access_token":"a","access_expires_at":1,"refresh_token":"r","refresh_expires_at":2,"wrapped_mek":")" + wrap + R"(","key_epoch":3})"}},
         std::nullopt, Error::MissingField},
        {"wrap for another passphrase", {{200, params}, {200, withWrap(hexEncode(otherPassphrase.wrapped.bytes), 3)}},
         std::nullopt, Error::AuthenticationFailed},
        {"wrap at another epoch", {{200, params}, {200, withWrap(wrap, 4)}}, std::nullopt, Error::AuthenticationFailed},
    };
    for (const Row& row : rows) {
        OutdatedDevice d;
        for (const auto& [status, body] : row.replies) d.server.reply(status, body);
        Result<ReauthOutcome> outcome = d.reauth();
        if (row.kind) {
            ASSERT_TRUE(outcome) << row.name << ": " << errorName(outcome.error());
            EXPECT_EQ(outcome->kind, *row.kind) << row.name;
            if (*row.kind == ReauthOutcome::Kind::server_error) {
                EXPECT_EQ(outcome->status, row.replies.back().first) << row.name;
                EXPECT_EQ(outcome->body, row.replies.back().second) << row.name;
            }
        } else {
            ASSERT_FALSE(outcome) << row.name;
            EXPECT_EQ(outcome.error(), row.expected) << row.name;
        }
        EXPECT_EQ(readAccountMek(d.env).value(), d.oldMek) << row.name << ": account.mek unchanged";
        EXPECT_EQ(loadConfig(d.env).value()->device->access_token.view(), "old-access") << row.name;
    }
}

// spoil damages a good config, which is saved again so that the checks run on what is read from
// disk. Absent parts have errors of their own, while a value that is present but unusable, such as
// 31 digits or 64 letters x, gives CorruptState. The empty capture shows that nothing is sent for
// a config that fails.
TEST(Reauthentication, NeedsAUsableConfigBeforeAnyRequest) {
    struct Row {
        const char* name;
        std::function<void(Config&)> spoil;
        Error expected;
    };
    const Row rows[] = {
        {"no user", [](Config& c) { c.user.reset(); }, Error::MissingUser},
        {"no device", [](Config& c) { c.device.reset(); }, Error::MissingDevice},
        {"no secret", [](Config& c) { c.user->account_secret.reset(); }, Error::NoAccountSecret},
        {"secret of 31 digits", [](Config& c) { c.user->account_secret = SecretString(std::string(31, 'a')); },
         Error::CorruptState},
        {"seed not hex", [](Config& c) { c.device->sign_seed = SecretString(std::string(64, 'x')); },
         Error::CorruptState},
    };
    for (const Row& row : rows) {
        OutdatedDevice d;
        Config config = loadConfig(d.env).value().value();
        row.spoil(config);
        ASSERT_TRUE(saveConfig(d.env, config));
        Result<ReauthOutcome> outcome = d.reauth();
        ASSERT_FALSE(outcome) << row.name;
        EXPECT_EQ(outcome.error(), row.expected) << row.name;
        EXPECT_TRUE(d.server.taken().empty()) << row.name;
    }
}

TEST(Reauthentication, OnlyAHigherServerEpochCallsForIt) {
    struct Row {
        const char* name;
        std::int64_t serverEpoch;
        bool hasMekFile;
        bool advanced;
        std::size_t requests;
    };
    const Row rows[] = {
        {"equal", 2, true, false, 1},
        {"lower", 1, true, false, 1},
        {"higher", 3, true, true, 1},
        {"no account.mek", 9, false, false, 0},
    };
    for (const Row& row : rows) {
        OutdatedDevice d;
        if (!row.hasMekFile) {
            // A zero result also confirms that the file was there to delete, so the row starts
            // from the intended state.
            ASSERT_EQ(::unlink((d.home.path + "/.ridaz/account.mek").c_str()), 0);
        }
        test::ServerAccount account;
        account.accountId = kAccountId;
        account.epoch = static_cast<std::uint32_t>(row.serverEpoch);
        d.server.reply(200, test::accountParamsReply(account));
        EXPECT_EQ(keyEpochAdvanced(d.env, d.client).value(), row.advanced) << row.name;
        EXPECT_EQ(d.server.taken().size(), row.requests) << row.name;
    }
}

// Three devices cover three endings: new tokens on 200, an ordinary outcome with status and body
// on 401, and an error before any request when the stored token is too long.
TEST(SessionRefresh, StoresTheNewTokensOnlyOn200) {
    OutdatedDevice d;
    d.server.reply(200, test::jsonObjectWith([](JsonWriter& w) { test::writeTokens(w); }));
    RefreshOutcome outcome = refreshSession(d.env, d.client).value();
    EXPECT_EQ(outcome.status, 200);
    auto requests = d.server.taken();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].requestLine, "POST /v1/auth/session/refresh HTTP/1.1");
    EXPECT_EQ(test::memberKeys(requests[0].body), (std::vector<std::string>{"device_guid", "refresh_token", "signature"}));
    EXPECT_EQ(test::memberText(requests[0].body, "refresh_token"), "old-refresh");
    // The signature covers the old token, which is the one sent in the same body, not the one that
    // comes back.
    EXPECT_EQ(test::memberText(requests[0].body, "signature"), sessionRefreshSignature(signSeed(), "old-refresh").value());
    Config config = loadConfig(d.env).value().value();
    EXPECT_EQ(config.device->access_token.view(), "access-1");
    EXPECT_EQ(config.device->refresh_expires_at, 1702592000);
    // The client in memory has to change along with the config, or its next call would go out
    // without the new access token.
    EXPECT_EQ(*d.client.bearerLine, bearerHeader("access-1"));

    OutdatedDevice refused;
    refused.server.reply(401, "stale");
    RefreshOutcome denied = refreshSession(refused.env, refused.client).value();
    EXPECT_EQ(denied.status, 401);
    EXPECT_EQ(denied.body, "stale");
    EXPECT_EQ(loadConfig(refused.env).value()->device->access_token.view(), "old-access");

    OutdatedDevice longToken;
    Config config2 = loadConfig(longToken.env).value().value();
    config2.device->refresh_token = SecretString(std::string(129, 'r'));
    ASSERT_TRUE(saveConfig(longToken.env, config2));
    // sessionRefreshSignature reports StreamTooLong for 129 characters, but here the token came
    // from the saved config, so the caller sees CorruptState.
    EXPECT_EQ(refreshSession(longToken.env, longToken.client).error(), Error::CorruptState);
    EXPECT_TRUE(longToken.server.taken().empty()) << "a token the signature cannot cover is not sent";
}

}  // namespace
}  // namespace ridaz
