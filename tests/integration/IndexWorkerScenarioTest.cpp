// The index worker against the development server: it loads the index on
// its slot as the application starts it and, for an account with a user
// record, makes sure the account's sharing keys exist and are published.
#include <gtest/gtest.h>

#include <array>

#include "account/SharingKeyStep.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexWorker.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "tests/integration/VaultDevice.hpp"

namespace ridaz::test {
namespace {

using IndexWorkerScenario = DevServerTest;

// "METHOD path" of every request the server logged since the last clear.
std::vector<std::string> calls(const DevServer& server) {
    // The tests compare this whole list, so an extra or reordered request fails them just as a
    // missing one does.
    std::vector<std::string> out;
    const std::vector<ServerLogEntry> log = devServerRequests(server).value();
    for (const ServerLogEntry& entry : log) out.push_back(entry.method + " " + entry.path);
    return out;
}

std::vector<ServerLogEntry> requestsTo(const DevServer& server, std::string_view method, std::string_view path) {
    std::vector<ServerLogEntry> found;
    std::vector<ServerLogEntry> log = devServerRequests(server).value();
    // The log is a local copy, so matching entries can be moved out of it. The entries keep the
    // order in which they were logged.
    for (ServerLogEntry& entry : log)
        if (entry.method == method && entry.path == path) found.push_back(std::move(entry));
    return found;
}

std::string field(std::string_view json, std::string_view key) {
    // Each way to fail returns a marker text of its own, so a comparison with the expected value
    // fails and prints what was wrong with the body. A caller never has to look at an empty
    // optional.
    auto doc = jsonParse(json);
    if (!doc) return "<bad json>";
    auto value = jsonFind(jsonRoot(*doc), key);
    if (!value) return "<missing>";
    auto text = jsonAsBytes(*value);
    return text ? *text : "<not text>";
}

// A device whose config has the account's user record, with the index
// worker's share-key step working on `keys`.
struct KeyedDevice {
    // The step made in the constructor works on the `keys` member and the tests read its results
    // there. A copied KeyedDevice would keep the step of the first one, so build each device in
    // place.
    VaultDevice device;
    ShareKeyState keys;
    KeyedDevice(const DevServer& server, const TestDevice& test) : device(server, test) {
        // The user record is what turns the share-key step on: a load after `user.reset()` makes
        // no key request. The id in it is the one the published signature binds.
        Config::User user;
        user.user_guid = test.accountId;
        user.username = "ada";
        device.state.config->user = user;
        device.state.shareKeyStep = shareKeyStepOf(keys);
    }
    // Starts the index job and waits for it; the slot keeps its status.
    JobStatus load() {
        // A job that did not start never wakes anyone: waiting would hang.
        Status started = startIndexWorker(device.state);
        // EXPECT and not ASSERT, since this method returns a value and gtest's ASSERT macros
        // return from a void function.
        EXPECT_TRUE(started);
        // The target is a running total: the first load waits for wake 1, the second for wake 2.
        // Code that starts the job without `load()` has to raise `wakesSeen` itself, or the next
        // wait would be met by an old wake.
        if (started) device.wake.waitFor(++device.wakesSeen);
        return jobStatus(device.state.indexJob);
    }
};

// Changes the server's index through the edit loop, starting from a fresh fetch. A failing ASSERT
// in here ends this helper but not the test that called it.
void seedIndex(Session& session, const std::function<void(VaultIndex&)>& edit) {
    FetchedIndex current = fetchIndex(session.random, session.client, session.vaultKey).value();
    ASSERT_TRUE(runIndexEditLoop(session, current, 1, [&](VaultIndex& index) -> Status {
        edit(index);
        return {};
    }));
}

// Checks that the published body binds these keys to the account.
void expectPublished(const ServerLogEntry& put, std::string_view accountId, const ShareKeys& keys) {
    // The key fields are compared as hex text, so this also fixes the encoding of the published
    // body.
    EXPECT_EQ(field(put.body, "share_pk"), hexEncode(keys.share_public));
    EXPECT_EQ(field(put.body, "identity_pk"), hexEncode(keys.identity_public));
    Signature64 signature{};
    // Signature and identity key are decoded from the body, not taken from `keys`, so the check
    // uses what another account would receive.
    ASSERT_TRUE(hexDecodeInto(field(put.body, "share_key_sig"), signature));
    PublicKey32 identity{};
    ASSERT_TRUE(hexDecodeInto(field(put.body, "identity_pk"), identity));
    // The message is built in this buffer and checked twice below, so the buffer has to live until
    // the end of the function.
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    auto message = shareKeyBindMessage(buffer, accountId, keys.share_public);
    EXPECT_TRUE(ed25519Verify(identity, message, signature));
    // One flipped bit must break the signature. Without this second check, a verify that accepted
    // everything would go unnoticed.
    signature[0] ^= 1;
    EXPECT_FALSE(ed25519Verify(identity, message, signature)) << "the check can fail";
}

TEST_F(IndexWorkerScenario, AnEmptyAccountGetsKeysStoredThenPublishedAndTheNextLoadOnlyFetches) {
    KeyedDevice a(server, device);
    // Whatever was logged before this point is dropped, so the list below holds the requests of
    // this load alone.
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.load(), JobStatus::done) << a.device.state.indexJob.error;
    // The order matters: the new secrets are stored in the index before their public halves are
    // published. Were it the other way round, a failed upload would leave published keys whose
    // secrets no other device could fetch.
    EXPECT_EQ(calls(server), (std::vector<std::string>{"GET /v1/index", "PUT /v1/index", "PUT /v1/auth/share-key"}));

    auto put = requestsTo(server, "PUT", "/v1/index");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].header("If-Match"), std::nullopt) << "the server had no index to name";
    EXPECT_EQ(put[0].header("X-Index-Hash"), put[0].bodySha256);

    ASSERT_TRUE(a.keys.keys);
    EXPECT_TRUE(a.keys.published);
    const ShareKeys& keys = *a.keys.keys;
    // Deriving the public key again from the secret shows that the two halves belong together,
    // which comparing stored values could not.
    EXPECT_EQ(x25519PublicKey(keys.share_secret).value(), keys.share_public);
    expectPublished(requestsTo(server, "PUT", "/v1/auth/share-key").at(0), device.accountId, keys);

    // The loaded index is the one uploaded, holding the secrets.
    ASSERT_TRUE(a.device.state.index);
    // The index keeps both secrets as hex text, while the key state holds raw bytes, hence the
    // encoding before the comparison.
    EXPECT_EQ(a.device.state.index->share_secret_key.view(), hexEncode(keys.share_secret.bytes));
    EXPECT_EQ(a.device.state.index->identity_seed.view(), hexEncode(keys.identity_seed.bytes));
    EXPECT_EQ(a.device.serverIndex(), *a.device.state.index);
    EXPECT_EQ(a.device.state.indexJob.error, "");

    // The second load runs on the same key state, which is already marked published, so the step
    // has nothing to send.
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.load(), JobStatus::done);
    EXPECT_EQ(calls(server), std::vector<std::string>{"GET /v1/index"});
}

TEST_F(IndexWorkerScenario, KeysNewToAnExistingIndexAreUploadedOverTheFetchedHash) {
    KeyedDevice a(server, device);
    seedIndex(a.device.session(), [](VaultIndex& index) { index.saved_searches.push_back(SavedSearch{"tax"}); });
    // Fetched after the seeding, so this is the hash of the index the worker is about to find.
    const std::string fetchedHash = fetchIndex(a.device.session().random, a.device.session().client,
                                               a.device.session().vaultKey).value().hash.value();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(a.load(), JobStatus::done);
    auto put = requestsTo(server, "PUT", "/v1/index");
    ASSERT_EQ(put.size(), 1u);
    // The upload names the version it was built from, so a change made by another device in
    // between would be noticed and not overwritten.
    EXPECT_EQ(put[0].header("If-Match"), fetchedHash);
    // The seeded search shows that the keys were added to the fetched index and did not replace
    // it.
    EXPECT_EQ(a.device.state.index->saved_searches, std::vector<SavedSearch>{SavedSearch{"tax"}});
    EXPECT_TRUE(a.keys.published);
}

TEST_F(IndexWorkerScenario, KeysAlreadyInTheIndexArePublishedWithoutAnUpload) {
    KeyedDevice first(server, device);
    // The first device leaves the keys in the index and published. The second starts with an empty
    // key state, so it has to take them from there.
    ASSERT_EQ(first.load(), JobStatus::done);
    // A second device of the account, in a run of its own.
    KeyedDevice second(server, devServerAddDevice(server, device.accountId).value());
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(second.load(), JobStatus::done);
    EXPECT_EQ(calls(server), (std::vector<std::string>{"GET /v1/index", "PUT /v1/auth/share-key"}));
    ASSERT_TRUE(second.keys.keys);
    // Equal public keys show that the second device adopted the account's keys and made none of
    // its own.
    EXPECT_EQ(second.keys.keys->share_public, first.keys.keys->share_public);
    EXPECT_EQ(second.keys.keys->identity_public, first.keys.keys->identity_public);
    expectPublished(requestsTo(server, "PUT", "/v1/auth/share-key").at(0), device.accountId, *second.keys.keys);
}

TEST_F(IndexWorkerScenario, ARefusedPublicationOfKnownKeysIsTriedAgainByTheNextLoad) {
    KeyedDevice first(server, device);
    ASSERT_EQ(first.load(), JobStatus::done);
    KeyedDevice second(server, devServerAddDevice(server, device.accountId).value());
    ASSERT_TRUE(devServerHook(server, "PUT /v1/auth/share-key", "status", 500));
    // The job's status tells about the index alone: a refused publication does not fail it.
    ASSERT_EQ(second.load(), JobStatus::done);
    EXPECT_TRUE(second.keys.keys) << "the keys are the account's whatever the server said";
    // The unset flag is what makes the next load publish again, although the keys are already
    // known.
    EXPECT_FALSE(second.keys.published);
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(second.load(), JobStatus::done);
    EXPECT_EQ(calls(server), (std::vector<std::string>{"GET /v1/index", "PUT /v1/auth/share-key"}));
    EXPECT_TRUE(second.keys.published);
}

TEST_F(IndexWorkerScenario, AFailedShareKeyStepStillLoadsTheIndexAsFetched) {
    struct Row {
        const char* name;
        const char* endpoint;  // hooked to answer `status`
        int status;
        std::vector<std::string> calls;
        bool keysInIndex;      // the new keys reached the server's index
    };
    const Row rows[] = {
        {"upload conflicts", "PUT /v1/index", 409, {"GET /v1/index", "PUT /v1/index"}, false},
        {"upload refused", "PUT /v1/index", 500, {"GET /v1/index", "PUT /v1/index"}, false},
        {"publication refused", "PUT /v1/auth/share-key", 500, {"GET /v1/index", "PUT /v1/index", "PUT /v1/auth/share-key"}, true},
    };
    // Each row gets an account of its own, "acct1" to "acct3". On a shared account the retry of
    // the first row would store keys, and the second row would then never reach its upload.
    int account = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TestDevice fresh = devServerAddAccount(server, "acct" + std::to_string(++account)).value();
        KeyedDevice a(server, fresh);
        ASSERT_TRUE(devServerClearRequests(server));
        // The hook is spent by one request: the second load of the row succeeds without any call
        // that lifts it.
        ASSERT_TRUE(devServerHook(server, row.endpoint, "status", row.status));
        ASSERT_EQ(a.load(), JobStatus::done);
        EXPECT_EQ(calls(server), row.calls);
        // The loaded index follows the server's: after a failed upload neither has the new keys,
        // after a refused publication both do.
        EXPECT_EQ(a.device.state.index->share_secret_key.view().empty(), !row.keysInIndex);
        EXPECT_EQ(a.device.serverIndex().share_secret_key.view().empty(), !row.keysInIndex);
        EXPECT_FALSE(a.keys.published);
        // New keys are kept in the state only once they are published, even when the upload went
        // through as in the third row. Keys found in the index are kept regardless, as the test
        // above shows.
        EXPECT_FALSE(a.keys.keys);

        // The next load tries again: with the keys from the index when they
        // got there, with new ones otherwise.
        ASSERT_EQ(a.load(), JobStatus::done);
        EXPECT_TRUE(a.keys.published);
        EXPECT_EQ(a.device.serverIndex().share_secret_key.view(), hexEncode(a.keys.keys->share_secret.bytes));
    }
}

TEST_F(IndexWorkerScenario, TheStepIsSkippedForABadKeyAndWithoutAUserRecord) {
    KeyedDevice bad(server, device);
    seedIndex(bad.device.session(), [](VaultIndex& index) {
        // 63 characters are one short of the 64 hex digits of a 32-byte key. The seed has the
        // right length, so the share key alone is what the step rejects.
        index.share_secret_key = SecretString(std::string(63, 'a'));
        index.identity_seed = SecretString(std::string(64, 'b'));
    });
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(bad.load(), JobStatus::done) << "InvalidShareKey is dropped";
    EXPECT_EQ(calls(server), std::vector<std::string>{"GET /v1/index"});
    EXPECT_FALSE(bad.keys.keys);
    // The bad value stays as it was fetched: the step neither repairs nor replaces it, and no
    // upload is logged.
    EXPECT_EQ(bad.device.state.index->share_secret_key.view(), std::string(63, 'a'));

    KeyedDevice anonymous(server, devServerAddAccount(server, "nobody").value());
    anonymous.device.state.config->user.reset();
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(anonymous.load(), JobStatus::done);
    EXPECT_EQ(calls(server), std::vector<std::string>{"GET /v1/index"});
    EXPECT_FALSE(anonymous.keys.keys);
    EXPECT_TRUE(anonymous.device.state.index);

    // An account id too long for the binding message gives no keys to bind.
    KeyedDevice unbindable(server, devServerAddAccount(server, "unbindable").value());
    // The id changes in the config alone. The missing PUT of the index shows that the length is
    // checked before new keys are uploaded.
    unbindable.device.state.config->user->user_guid = std::string(129, 'u');
    ASSERT_TRUE(devServerClearRequests(server));
    ASSERT_EQ(unbindable.load(), JobStatus::done);
    EXPECT_EQ(calls(server), std::vector<std::string>{"GET /v1/index"});
    EXPECT_FALSE(unbindable.keys.keys);
}

TEST_F(IndexWorkerScenario, AFailedFetchFailsTheJobByNameAndKeepsThePreviousIndex) {
    KeyedDevice a(server, device);
    ASSERT_EQ(a.load(), JobStatus::done);
    // Holding the pointer lets the check below compare objects: the failed load must leave the
    // very same index in place, not an equal one.
    const std::shared_ptr<const VaultIndex> loaded = a.device.state.index;
    struct Row {
        const char* action;
        int value;
        const char* error;
    };
    // One failure is an answer with an error status, the other a connection that gives no answer.
    // They end under different error names.
    const Row rows[] = {{"status", 500, "IndexGetFailed"}, {"drop", 0, "Curl"}};
    for (const Row& row : rows) {
        LogCapture log;
        ASSERT_TRUE(devServerHook(server, "GET /v1/index", row.action, row.value));
        EXPECT_EQ(a.load(), JobStatus::failed);
        EXPECT_EQ(a.device.state.indexJob.error, row.error);
        EXPECT_EQ(a.device.state.index, loaded);
    }
    ASSERT_EQ(a.load(), JobStatus::done);
    EXPECT_EQ(a.device.state.indexJob.error, "");
}

TEST_F(IndexWorkerScenario, TheWorkerUsesTheAccountIdTheConfigHadWhenItStarted) {
    KeyedDevice a(server, device);
    // The delayed answer keeps the worker busy with its fetch while the test takes the config
    // away.
    ASSERT_TRUE(devServerHook(server, "GET /v1/index", "delay", 300));
    ASSERT_TRUE(startIndexWorker(a.device.state));
    // A worker that looked up the account id after the fetch would find no config here. It has to
    // take its copy when it starts.
    a.device.state.config.reset();  // the GUI reloads the config meanwhile
    // The job was started without `load()`, so the wake counter is raised here by hand.
    a.device.wake.waitFor(++a.device.wakesSeen);
    ASSERT_EQ(jobStatus(a.device.state.indexJob), JobStatus::done);
    ASSERT_TRUE(a.keys.keys);
    expectPublished(requestsTo(server, "PUT", "/v1/auth/share-key").at(0), device.accountId, *a.keys.keys);
}

}  // namespace
}  // namespace ridaz::test
