// Account changes against the development server: a passphrase change that
// another device catches up with by re-authenticating, session refresh,
// recovery-key rotation and contact details.
#include <gtest/gtest.h>

#include "account/AccountChanges.hpp"
#include "account/Reauthentication.hpp"
#include "core/index/IndexTransfer.hpp"
#include "tests/integration/AccountDevices.hpp"

namespace ridaz::test {
namespace {

class AccountChangeScenario : public AccountScenario {
protected:
    // Reads the token from the device's saved config at the call. Tokens change with a refresh or
    // a reauthentication, so a test makes a new client after either.
    ApiClient sessionOf(Device& device) {
        return devServerClient(server, device.config().device->access_token.view());
    }
    ApiClient anonymous() { return devServerClient(server, std::nullopt); }
};

// B logs in before A changes the passphrase, so it is left at key epoch 0 while A and the server
// move to 1. B catches up only when it reauthenticates with the new passphrase; the old one is
// rejected and changes nothing.
TEST_F(AccountChangeScenario, APassphraseChangeReachesTheOtherDeviceByReauthentication) {
    Device a(server);
    RegistrationResult created = createAccount(a);
    Device b(server);
    ASSERT_EQ(b.run(logInForm(created.username, wordsOf(created.account_secret), "phone")).status, JobStatus::done);
    // Kept as the yardstick: a new passphrase wraps the same key anew, so both devices must still
    // unlock exactly this one.
    const Key32 mek = a.vaultKey(kPassphrase);

    AccountChangeResult changed = runChangePassword("new orchard 43", SessionKey{mek}, a.context);
    ASSERT_EQ(changed.status, JobStatus::done) << changed.sentence;
    EXPECT_EQ(readAccountMek(a.context.env).value().key_epoch, 1u);
    EXPECT_EQ(a.vaultKey("new orchard 43"), mek);

    // B still opens its vault with the old passphrase locally, and notices the
    // higher epoch on the server.
    ApiClient client = anonymous();
    ASSERT_TRUE(keyEpochAdvanced(b.context.env, client).value());
    Result<ReauthOutcome> withOld = reauthenticate(b.context.env, client, kPassphrase, kCheapCost);
    ASSERT_TRUE(withOld) << errorName(withOld.error());
    EXPECT_EQ(withOld->kind, ReauthOutcome::Kind::rejected);
    EXPECT_EQ(readAccountMek(b.context.env).value().key_epoch, 0u) << "a refusal writes nothing";

    // Copied into a string, since the view points into a temporary Config that is gone after this
    // line.
    const std::string oldToken(b.config().device->access_token.view());
    Result<ReauthOutcome> withNew = reauthenticate(b.context.env, client, "new orchard 43", kCheapCost);
    ASSERT_TRUE(withNew) << errorName(withNew.error());
    EXPECT_EQ(withNew->kind, ReauthOutcome::Kind::ok);
    EXPECT_EQ(readAccountMek(b.context.env).value().key_epoch, 1u);
    EXPECT_EQ(b.vaultKey("new orchard 43"), mek) << "through the rewritten account.mek";
    EXPECT_NE(b.config().device->access_token.view(), oldToken) << "fresh tokens";
    ApiClient stale = devServerClient(server, oldToken);
    EXPECT_EQ(fetchIndex(systemRandom(), stale, mek).error(), Error::IndexGetFailed) << "the old token is gone";
    ApiClient fresh = sessionOf(b);
    EXPECT_TRUE(fetchIndex(systemRandom(), fresh, mek));

    // Equal epochs call for nothing more.
    ASSERT_TRUE(devServerClearRequests(server));
    EXPECT_FALSE(keyEpochAdvanced(b.context.env, client).value());
    // The log was cleared after the two reauthentications above, so an empty list means that the
    // epoch check sent none of its own.
    EXPECT_TRUE(requestsTo("POST", "/v1/auth/reauth").empty());

    // The server refuses an epoch that is not newer than its own.
    ApiClient aSession = sessionOf(a);
    AccountKeysText same;
    // Filler text in hex digits; the refusal turns on key_epoch, where 1 only equals the server's
    // epoch.
    same.account_salt = std::string(32, 'a');
    same.verifier_hash = std::string(64, 'b');
    same.wrapped_mek = std::string(144, 'c');
    same.key_epoch = 1;
    EXPECT_EQ(putAccountKeys(aSession, same).value().status, 409);
    EXPECT_EQ(a.vaultKey("new orchard 43"), mek);

    // The same clearing took A's own passphrase change out of the log, so the one PUT left is the
    // refused one.
    std::vector<ServerLogEntry> sent = requestsTo("PUT", "/v1/auth/account");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(memberKeys(sent[0].body),
              (std::vector<std::string>{"account_salt", "verifier_hash", "wrapped_mek", "key_epoch", "suite_version"}));
}

TEST_F(AccountChangeScenario, ARefreshRotatesTheTokens) {
    Device a(server);
    createAccount(a);
    // A copy loaded from disk, so it still holds the old tokens after the refresh rewrites the
    // saved config.
    const Config before = a.config();
    ApiClient client = anonymous();
    RefreshOutcome refreshed = refreshSession(a.context.env, client).value();
    ASSERT_EQ(refreshed.status, 200) << refreshed.body;
    const Config after = a.config();
    EXPECT_NE(after.device->access_token, before.device->access_token);
    EXPECT_NE(after.device->refresh_token, before.device->refresh_token);
    EXPECT_GT(after.device->refresh_expires_at, 0);
    // The refresh also puts the new token on the client it was given, so that client goes on as
    // the signed-in device.
    EXPECT_EQ(*client.bearerLine, bearerHeader(after.device->access_token.view()));

    // The old refresh token, even correctly signed, is refused now.
    Key32 seed;
    ASSERT_TRUE(hexDecodeInto(before.device->sign_seed.view(), seed.bytes));
    // Signed with the device's real seed, so the 401 can only come from the token having been
    // replaced.
    std::string signature = sessionRefreshSignature(seed, before.device->refresh_token.view()).value();
    EXPECT_EQ(postSessionRefresh(client, before.device->device_guid, before.device->refresh_token.view(), signature)
                  .value()
                  .status,
              401);
    // And a current token signed by another key is refused too.
    Key32 otherSeed;
    // The reverse case: the token is the current one and just the signing key is wrong, here one
    // filled with 9s.
    otherSeed.bytes.fill(9);
    std::string forged = sessionRefreshSignature(otherSeed, after.device->refresh_token.view()).value();
    EXPECT_EQ(postSessionRefresh(client, after.device->device_guid, after.device->refresh_token.view(), forged)
                  .value()
                  .status,
              401);
    EXPECT_EQ(a.config().device->refresh_token, after.device->refresh_token);
}

TEST_F(AccountChangeScenario, RotationReplacesTheRecoveryKeys) {
    Device a(server);
    RegistrationResult created = createAccount(a);
    ASSERT_EQ(created.recovery_keys.keys.size(), 3u);
    const Key32 mek = a.vaultKey(kPassphrase);
    // The index refuses the upload: the rotation is done, but says the keys missed it.
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 500));
    // Server and index are separate steps: the new keys are in force once the server has them,
    // even if the index upload fails with 500.
    AccountChangeResult rotated = runRotateRecovery(SessionKey{mek}, a.context);
    ASSERT_EQ(rotated.status, JobStatus::done) << rotated.sentence;
    ASSERT_EQ(rotated.recovery_phrases.size(), 3u);
    EXPECT_FALSE(rotated.phrases_in_index);

    ApiClient client = anonymous();
    // Each phrase yields an id and a proof to log in with. The old phrases get 401 here although
    // the index, whose upload was refused, still lists them.
    for (const RecoveryKey& old : created.recovery_keys.keys) {
        RecoveryAuth auth = deriveRecoveryAuth(old.phrase.view()).value();
        EXPECT_EQ(postRecoveryLogin(client, auth.recovery_id, auth.proof.view()).value().status, 401)
            << "an old key is refused";
    }
    for (const SecretString& phrase : rotated.recovery_phrases) {
        RecoveryAuth auth = deriveRecoveryAuth(phrase.view()).value();
        EXPECT_EQ(postRecoveryLogin(client, auth.recovery_id, auth.proof.view()).value().status, 200);
    }
    ApiClient session = sessionOf(a);
    FetchedIndex refused = fetchIndex(systemRandom(), session, mek).value();
    EXPECT_EQ(refused.index.recovery_keys[0].phrase, created.recovery_keys.keys[0].phrase.view())
        << "the refused upload changed nothing";

    // A conflicting upload is made again on the server's index, which then
    // holds the new entries.
    ASSERT_TRUE(devServerHook(server, "PUT /v1/index", "status", 409));
    // A second rotation, which replaces the keys of the first. The 409 must hit just the first
    // upload, as phrases_in_index is true only when a later try gets through.
    AccountChangeResult again = runRotateRecovery(SessionKey{mek}, a.context);
    ASSERT_EQ(again.status, JobStatus::done) << again.sentence;
    EXPECT_TRUE(again.phrases_in_index);
    FetchedIndex fetched = fetchIndex(systemRandom(), session, mek).value();
    ASSERT_EQ(fetched.index.recovery_keys.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(fetched.index.recovery_keys[i].phrase, again.recovery_phrases[i].view());
    EXPECT_FALSE(fetched.index.share_secret_key.view().empty()) << "the rest of the index stays";

    // A rotated key recovers the account.
    Device c(server);
    // C has only the username and one phrase. recoverForm sets the new passphrase fresh meadow 77,
    // and the vault opened with it must give the account's old key.
    RegistrationResult recovered =
        c.run(recoverForm(created.username, again.recovery_phrases[2].view(), "tablet"));
    EXPECT_EQ(recovered.status, JobStatus::done) << recovered.sentence;
    EXPECT_EQ(c.vaultKey("fresh meadow 77"), mek);
}

TEST_F(AccountChangeScenario, ContactDetailsTravelAsHexOrNull) {
    Device a(server);
    createAccount(a);
    ASSERT_TRUE(devServerClearRequests(server));
    // The blank email becomes null, and the spaces round the phone number are trimmed before it is
    // turned to hex, two digits a byte: 2b for the plus, 31 for the 1.
    AccountChangeResult saved = runSaveContact(" \t", " +14155552671 ", a.context);
    ASSERT_EQ(saved.status, JobStatus::done) << saved.sentence;
    std::vector<ServerLogEntry> sent = requestsTo("PUT", "/v1/auth/user");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].body, R"({"email":null,"phone":")" + textHex("+14155552671") + R"("})");

    // Both details are null, so the token alone is the reason for the 401.
    ApiClient unauthorised = devServerClient(server, "not-a-token");
    EXPECT_EQ(putContactDetails(unauthorised, std::nullopt, std::nullopt).value().status, 401);
}

}  // namespace
}  // namespace ridaz::test
