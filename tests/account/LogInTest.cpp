// Log-in against a canned server: every status and reply shape the flow
// judges, what it sends, and what it leaves on disk.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "account/KeyFiles.hpp"
#include "account/LogIn.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/core/HttpCapture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

using test::kCheapCost;

// Runs a log-in from a fresh home folder against a scripted HTTP server, then inspects what was
// sent and saved. Replies are queued first, because the flow asks for the account parameters,
// derives its keys from them and then posts the login; when the first step fails, the second
// request is missing from the capture. The server's account is built from the same passphrase,
// secret and account id as the client's, so the wrapped key it returns opens on the device. The
// refusal tests also check the request count.
const std::string kAccountId(64, 'a');
constexpr std::string_view kPassphrase = "plum orchard 42";
constexpr std::string_view kUsername = "brave jolly otter";

// Changes the first match. If the marker is absent, find gives npos and replace throws
// std::out_of_range, so a changed reply format fails the test instead of sending an unmodified
// body.
std::string replaced(std::string text, std::string_view from, std::string_view to) {
    return text.replace(text.find(from), from.size(), to);
}

// Fixed, so that the server account and the device derive from the same secret. The bytes run 0,
// 7, 14 and on, which makes a swapped byte visible.
AccountSecret fixedSecret() {
    AccountSecret secret;
    for (std::size_t i = 0; i < secret.bytes.size(); ++i) secret.bytes[i] = static_cast<std::uint8_t>(i * 7);
    return secret;
}

// A device with its own home folder, talking to a canned server.
struct Device {
    // Members are initialised in the order they are declared, and that order matters: fake needs
    // home.path, env comes from fake, and client needs the address of a server that already
    // exists. Destruction runs the other way, so the client goes before the server and the folder
    // goes last.
    test::TempDir home;
    test::FakeEnvironment fake{{"HOME", home.path}};
    Environment env = fake.env();
    test::HttpCapture server;
    ApiClient client = apiClientInit(server.baseUrl(), std::nullopt, std::nullopt).value();

    // The cost given here has to match the one used when the tests derive keys again or reopen the
    // files, since another cost would derive other keys.
    Result<LoginOutcome> logIn(std::string_view username = kUsername, std::string_view passphrase = kPassphrase,
                               std::string_view label = "work laptop") {
        return loginWithSecret(env, systemRandom(), client, username, passphrase, fixedSecret(), label, kCheapCost);
    }
    bool fileExists(std::string_view name) { return ::access((home.path + "/.ridaz/" + std::string(name)).c_str(), F_OK) == 0; }
};

TEST(LogIn, SignsInAndLeavesEverythingAnUnlockNeeds) {
    Device d;
    auto& server = d.server;
    auto& env = d.env;
    test::ServerAccount account = test::serverAccount(kAccountId, kPassphrase, fixedSecret(), 3);
    server.reply(200, test::accountParamsReply(account));
    server.reply(200, test::loginReply(account));
    // The \xbc escape ends before h because h is not a hex digit. The name is 11 bytes long and
    // travels as 22 digits, beginning with 6b for k and c3bc for the two-byte letter.
    const std::string username = "k\xc3\xbchne Eule";  // not ASCII: travels as hex, is stored as text
    Result<LoginOutcome> outcome = d.logIn(username);
    ASSERT_TRUE(outcome) << errorName(outcome.error());
    EXPECT_EQ(outcome->kind, LoginOutcome::Kind::ok);

    auto requests = server.taken();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].requestLine, "POST /v1/auth/account-params HTTP/1.1");
    EXPECT_EQ(requests[0].body, R"({"username":"6bc3bc686e652045756c65"})");
    EXPECT_EQ(requests[1].requestLine, "POST /v1/auth/login HTTP/1.1");
    EXPECT_EQ(test::memberKeys(requests[1].body),
              (std::vector<std::string>{"username", "verifier", "device_label", "pubkey_sign", "pubkey_enc"}));
    EXPECT_EQ(test::memberText(requests[1].body, "username"), textHex(username));
    EXPECT_EQ(test::memberText(requests[1].body, "device_label"), "776f726b206c6170746f70");
    // Deriving the keys again from the passphrase, secret, account id and the server's salt ties
    // the posted verifier to those four inputs.
    AccountKeys keys = deriveAccountKeys(kPassphrase, fixedSecret(), kAccountId, account.salt, kCheapCost).value();
    EXPECT_EQ(test::memberText(requests[1].body, "verifier"), hexEncode(keys.verifier.bytes));
    // rfind with position 0 can match only at the start of the line, so this is a starts-with
    // test. The device has no token before log-in, so neither request may carry that header.
    for (const auto& request : requests)
        for (const std::string& line : request.headerLines) EXPECT_NE(line.rfind("Authorization", 0), 0u) << line;

    Config config = loadConfig(env).value().value();
    ASSERT_TRUE(config.user && config.device);
    EXPECT_EQ(config.user->username, username);
    EXPECT_EQ(config.user->user_guid, kAccountId);
    EXPECT_EQ(config.user->account_secret->view(), hexEncode(fixedSecret().bytes));
    EXPECT_FALSE(config.user->email || config.user->phone);
    EXPECT_EQ(config.device->device_guid, "device-7");
    EXPECT_EQ(config.device->device_label, "work laptop");
    EXPECT_EQ(config.device->access_token.view(), "access-1");
    EXPECT_EQ(config.device->refresh_expires_at, 1702592000);
    // The stored seed must be the private half of the key sent to the server, otherwise later
    // signatures from this device would not verify. Recomputing the public key from the seed shows
    // that they belong together.
    Key32 seed;
    ASSERT_TRUE(hexDecodeInto(config.device->sign_seed.view(), seed.bytes));
    EXPECT_EQ(test::memberText(requests[1].body, "pubkey_sign"), hexEncode(ed25519PublicKey(seed)));

    AccountMekFile mekFile = readAccountMek(env).value();
    EXPECT_EQ(mekFile.key_epoch, 3u);
    EXPECT_EQ(mekFile.account_salt, account.salt);
    EXPECT_EQ(unlockVaultKey(env, kPassphrase, kCheapCost).value(), account.mek) << "through account.mek";
    EXPECT_EQ(readMasterKeyFile(env, kPassphrase, kCheapCost).value(), account.mek) << "through master.enc";
    EXPECT_EQ(outcome->vaultKey, account.mek) << "handed back for the session";
}

// arrange prepares the home folder, then log-in must fail with nothing captured by the server. The
// passphrase rows differ in cause: seven characters are reported as too short, eight plain digits
// as too weak.
TEST(LogIn, RefusesLocallyBeforeAnyRequest) {
    struct Row {
        const char* name;
        std::function<void(Device&)> arrange;
        std::string_view passphrase;
        Error expected;
    };
    const Row rows[] = {
        {"device already has a vault",
         [](Device& t) {
             ASSERT_TRUE(writeMasterKeyFile(t.env, systemRandom(), kPassphrase, Key32{}, kCheapCost));
         },
         kPassphrase, Error::AlreadyInitialized},
        // master.enc would refuse these after the server took the device.
        {"passphrase too short", [](Device&) {}, "short1!", Error::PasswordTooShort},
        {"passphrase too weak", [](Device&) {}, "12345678", Error::PasswordTooWeak},
    };
    for (const Row& row : rows) {
        Device t;
        row.arrange(t);
        Result<LoginOutcome> outcome = t.logIn(kUsername, row.passphrase);
        ASSERT_FALSE(outcome) << row.name;
        EXPECT_EQ(outcome.error(), row.expected) << row.name;
        EXPECT_TRUE(t.server.taken().empty()) << row.name;
    }
}

// Results fall into two groups. A status other than 200 comes back as a value with a kind: 401 is
// rejected, 409 is conflict, and 404 or 503 is server_error with the status and body kept for the
// caller. A 200 with unusable content comes back as an error.
TEST(LogIn, JudgesEveryStatusAndReplyShape) {
    test::ServerAccount account = test::serverAccount(kAccountId, kPassphrase, fixedSecret());
    test::ServerAccount longId = test::serverAccount(std::string(129, 'b'), kPassphrase, fixedSecret());
    // Same account id but another passphrase, so its wrapped key is well formed, yet it does not
    // open with the keys this device derives.
    test::ServerAccount otherKey = test::serverAccount(kAccountId, "another passphrase 9", fixedSecret());
    const std::string goodParams = test::accountParamsReply(account);
    // Builds a complete login reply with at most one member replaced, so a refusal can be traced
    // to that member. The epoch goes through stoull and jsonUint because a row sends 4294967296,
    // which is 2^32 and one more than 32 bits can hold.
    auto loginWith = [&](std::string_view key, std::string_view value) {
        return test::jsonObjectWith([&](JsonWriter& w) {
            test::writeTokens(w);
            jsonKey(w, "device_guid");
            jsonString(w, "device-7");
            jsonKey(w, "account_id");
            jsonString(w, kAccountId);
            jsonKey(w, "wrapped_mek");
            jsonString(w, key == "wrapped_mek" ? std::string(value) : hexEncode(account.wrapped.bytes));
            jsonKey(w, "key_epoch");
            if (key == "key_epoch")
                jsonUint(w, std::stoull(std::string(value)));
            else
                jsonInt(w, 0);
        });
    };
    struct Reply {
        int status;
        std::string body;
    };
    struct Row {
        const char* name;
        std::vector<Reply> replies;
        std::optional<LoginOutcome::Kind> kind;  // none: an error value
        Error expected;
        std::size_t requests;
    };
    const std::string saltShort = test::jsonObjectWith([&](JsonWriter& w) {
        jsonKey(w, "account_id");
        jsonString(w, kAccountId);
        jsonKey(w, "suite_version");
        jsonInt(w, 1);
        jsonKey(w, "key_epoch");
        jsonInt(w, 0);
        jsonKey(w, "account_salt");
        jsonString(w, std::string(30, 'a'));
    });
    // The last column shows how far the flow got: 1 means it stopped at the account parameters and
    // sent no login, 2 means the login reply was judged.
    const std::vector<Row> rows = {
        {"unknown user", {{404, "no such user"}}, LoginOutcome::Kind::server_error, {}, 1},
        {"newer suite", {{200, test::accountParamsReply(account, 2)}}, std::nullopt, Error::SuiteMismatch, 1},
        {"account id of 129 bytes", {{200, test::accountParamsReply(longId)}}, std::nullopt, Error::InvalidResponse, 1},
        {"salt of 30 digits", {{200, saltShort}}, std::nullopt, Error::InvalidResponse, 1},
        {"params without salt", {{200, R"({"account_id":"x","suite_version":1,"key_epoch":0})"}}, std::nullopt,
         Error::MissingField, 1},
        {"wrong verifier", {{200, goodParams}, {401, ""}}, LoginOutcome::Kind::rejected, {}, 2},
        {"label taken", {{200, goodParams}, {409, ""}}, LoginOutcome::Kind::conflict, {}, 2},
        {"server fault", {{200, goodParams}, {503, "busy"}}, LoginOutcome::Kind::server_error, {}, 2},
        {"wrap of 142 digits", {{200, goodParams}, {200, loginWith("wrapped_mek", std::string(142, 'a'))}},
         std::nullopt, Error::InvalidResponse, 2},
        {"wrap that does not open", {{200, goodParams}, {200, loginWith("wrapped_mek", hexEncode(otherKey.wrapped.bytes))}},
         std::nullopt, Error::AuthenticationFailed, 2},
        {"epoch past 32 bits", {{200, goodParams}, {200, loginWith("key_epoch", "4294967296")}}, std::nullopt,
         Error::InvalidResponse, 2},
        {"reply without device", {{200, goodParams}, {200, R"({"access_token":"a"})"}}, std::nullopt,
         Error::MissingField, 2},
        // What the device would store must fit its config: refused before anything is written.
        {"access token of 70,000 bytes",
         {{200, goodParams}, {200, replaced(test::loginReply(account), "access-1", std::string(70000, 't'))}},
         std::nullopt, Error::InvalidResponse, 2},
        {"refresh token of 2,049 bytes",
         {{200, goodParams}, {200, replaced(test::loginReply(account), "refresh-1", std::string(2049, 'r'))}},
         std::nullopt, Error::InvalidResponse, 2},
        {"device id of 129 bytes",
         {{200, goodParams}, {200, replaced(test::loginReply(account), "device-7", std::string(129, 'd'))}},
         std::nullopt, Error::InvalidResponse, 2},
    };
    for (const Row& row : rows) {
        // A new device for each row keeps the files and queued replies of one row away from the
        // next.
        Device t;
        for (const Reply& reply : row.replies) t.server.reply(reply.status, reply.body);
        Result<LoginOutcome> outcome = t.logIn();
        if (row.kind) {
            ASSERT_TRUE(outcome) << row.name << ": " << errorName(outcome.error());
            EXPECT_EQ(outcome->kind, *row.kind) << row.name;
            if (*row.kind == LoginOutcome::Kind::server_error) {
                EXPECT_EQ(outcome->status, row.replies.back().status) << row.name;
                EXPECT_EQ(outcome->body, row.replies.back().body) << row.name;
            }
        } else {
            ASSERT_FALSE(outcome) << row.name;
            EXPECT_EQ(outcome.error(), row.expected) << row.name;
        }
        EXPECT_EQ(t.server.taken().size(), row.requests) << row.name;
        EXPECT_FALSE(t.fileExists("master.enc")) << row.name << ": nothing is written before the key opens";
        EXPECT_FALSE(t.fileExists("config.json")) << row.name;
    }
}

// The accepting side of the limits: account and device ids of 128 bytes pass where 129 fail, a
// refresh token of 2,048 passes where 2,049 fails, and 4294967295 is 2^32 - 1, the largest epoch
// that fits in 32 bits.
TEST(LogIn, AcceptsTheLongestValuesAndTheLargestEpoch) {
    Device d;
    test::ServerAccount account = test::serverAccount(std::string(128, 'c'), kPassphrase, fixedSecret(), 4294967295u);
    d.server.reply(200, test::accountParamsReply(account));
    // The replacements can be chained because a run of t or r does not contain the markers
    // searched for next.
    std::string reply = replaced(test::loginReply(account), "access-1", std::string(2048, 't'));
    reply = replaced(reply, "refresh-1", std::string(2048, 'r'));
    reply = replaced(reply, "device-7", std::string(128, 'd'));
    d.server.reply(200, reply);
    Result<LoginOutcome> outcome = d.logIn();
    ASSERT_TRUE(outcome) << errorName(outcome.error());
    EXPECT_EQ(outcome->kind, LoginOutcome::Kind::ok);
    EXPECT_EQ(readAccountMek(d.env).value().key_epoch, 4294967295u);
    // The longest values the device takes still leave a config that loads.
    Config config = loadConfig(d.env).value().value();
    EXPECT_EQ(config.device->access_token.view(), std::string(2048, 't'));
    EXPECT_EQ(config.device->refresh_token.view(), std::string(2048, 'r'));
    EXPECT_EQ(config.device->device_guid, std::string(128, 'd'));
}

}  // namespace
}  // namespace ridaz
