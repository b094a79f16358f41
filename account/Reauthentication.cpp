/*
 * Proves a known device to the server again and renews its tokens, using the identity and signing
 * seed kept in the config. reauthenticate derives keys from the typed passphrase and the server's
 * current salt, signs the verifier, and replaces account.mek and the tokens after the returned
 * wrap has opened. refreshSession needs no passphrase: it signs the stored refresh token and swaps
 * in the new tokens. keyEpochAdvanced is the cheap test for whether the first path is needed, as
 * it compares epochs without deriving anything. Both signatures go through signLabelled with
 * different labels.
 */
#include "account/Reauthentication.hpp"

#include <optional>

#include "account/KeyFiles.hpp"
#include "account/KeyHierarchy.hpp"
#include "account/Labels.hpp"
#include "account/LogIn.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

namespace {

// The label in front ties a signature to its purpose. For re-authentication the signed message is
// 15 + 32 = 47 bytes; for a refresh it is at most 16 + 128 = 144. The message sits in SecretBytes
// because the payload is a verifier or a token.
std::string signLabelled(const Key32& signSeed, std::string_view label, std::span<const std::uint8_t> payload) {
    SecretBytes message(label.begin(), label.end());
    message.insert(message.end(), payload.begin(), payload.end());
    return hexEncode(ed25519Sign(signSeed, message));
}

// What re-authentication needs from config.json, decoded.
struct StoredAccount {
    std::string username;
    // Taken from the config's user_guid; it has to match the id the account keys were first
    // derived with.
    std::string accountId;
    std::string deviceGuid;
    AccountSecret secret;
    Key32 signSeed;
};

// Works from the config alone, without a request. Missing parts are reported in the order user,
// device, account secret; a secret or seed that is present but does not decode from hex to its
// full size is CorruptState.
Result<StoredAccount> storedAccount(const Environment& env) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
    if (!config || !config->user) return fail(Error::MissingUser);
    if (!config->device) return fail(Error::MissingDevice);
    if (!config->user->account_secret) return fail(Error::NoAccountSecret);
    StoredAccount stored;
    if (!hexDecodeInto(config->user->account_secret->view(), stored.secret.bytes)) return fail(Error::CorruptState);
    if (!hexDecodeInto(config->device->sign_seed.view(), stored.signSeed.bytes)) return fail(Error::CorruptState);
    stored.username = config->user->username;
    stored.accountId = config->user->user_guid;
    stored.deviceGuid = config->device->device_guid;
    return stored;
}

// Takes the response by non-const reference to move its body out, so the caller must not read that
// body afterwards.
ReauthOutcome reauthServerError(HttpResponse& response) {
    ReauthOutcome outcome;
    outcome.kind = ReauthOutcome::Kind::server_error;
    outcome.status = response.status;
    outcome.body = std::move(response.body);
    return outcome;
}

}  // namespace

std::string reauthSignature(const Key32& signSeed, const Key32& verifier) {
    // The raw 32 verifier bytes are signed, not the 64 hex digits that travel in the request.
    return signLabelled(signSeed, kReauthLabel, verifier.bytes);
}

Result<std::string> sessionRefreshSignature(const Key32& signSeed, std::string_view refreshToken) {
    // A token of exactly 128 bytes still passes; 129 is refused.
    if (refreshToken.size() > kRefreshTokenMax) return fail(Error::StreamTooLong);
    return signLabelled(signSeed, kSessionRefreshLabel, bytesOf(refreshToken));
}

// The username is turned into hex here, whereas the verifier and signature must already be hex and
// device_guid is sent as stored.
Result<HttpResponse> postReauth(ApiClient& client, std::string_view username, std::string_view verifierHex,
                                std::string_view deviceGuid, std::string_view signatureHex) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "username");
    jsonString(w, textHex(username));
    jsonKey(w, "verifier");
    jsonString(w, verifierHex);
    jsonKey(w, "device_guid");
    jsonString(w, deviceGuid);
    jsonKey(w, "signature");
    jsonString(w, signatureHex);
    jsonObjectEnd(w);
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/reauth", w.out, false);
}

Result<ReauthReply> parseReauthReply(std::string& body) {
    ReauthReply reply;
    RIDAZ_TRY(readSecretReply(body, [&](JsonRef root) -> Status {
        // The token members and the three fields below must all parse; the first failure ends the
        // lambda and is returned by the outer RIDAZ_TRY.
        reply.tokens = RIDAZ_TRY(parseSessionTokens(root));
        reply.account_id = RIDAZ_TRY(jsonRequiredBytes(root, "account_id"));
        reply.wrapped_mek = RIDAZ_TRY(jsonRequiredBytes(root, "wrapped_mek"));
        reply.key_epoch = RIDAZ_TRY(jsonRequiredInt(root, "key_epoch"));
        return {};
    }));
    return reply;
}

Result<ReauthOutcome> reauthenticate(const Environment& env, ApiClient& client, std::string_view passphrase,
                                     const Argon2Params& cost) {
    // Local state is checked first, so a device without a usable secret or seed fails before a
    // request is sent.
    StoredAccount stored = RIDAZ_TRY(storedAccount(env));
    HttpResponse paramsResponse = RIDAZ_TRY(fetchAccountParams(client, stored.username));
    if (paramsResponse.status != 200) return reauthServerError(paramsResponse);
    AccountParams params = RIDAZ_TRY(parseAccountParams(paramsResponse.body));
    if (params.suite_version != kSuiteVersion) return fail(Error::SuiteMismatch);
    AccountSalt salt{};
    if (!hexDecodeInto(params.account_salt, salt)) return fail(Error::InvalidResponse);
    // The stored user id, not the reply's, is what every key of this device
    // was derived for.
    AccountKeys keys = RIDAZ_TRY(deriveAccountKeys(passphrase, stored.secret, stored.accountId, salt, cost));
    SecretString verifierHex(hexEncode(keys.verifier.bytes));
    // The request thus proves two things at once: the verifier shows knowledge of the passphrase
    // and account secret, the signature shows possession of this device's seed.
    std::string signature = reauthSignature(stored.signSeed, keys.verifier);

    HttpResponse response =
        RIDAZ_TRY(postReauth(client, stored.username, verifierHex.view(), stored.deviceGuid, signature));
    if (response.status == 401) return ReauthOutcome{ReauthOutcome::Kind::rejected, 401, {}};
    if (response.status != 200) return reauthServerError(response);
    ReauthReply reply = RIDAZ_TRY(parseReauthReply(response.body));
    WrappedMek wrapped;
    if (!hexDecodeInto(reply.wrapped_mek, wrapped.bytes)) return fail(Error::InvalidResponse);
    // Same limit as at log-in: without it, an epoch of 4294967296 would narrow to 0.
    if (reply.key_epoch < 0 || static_cast<std::uint64_t>(reply.key_epoch) > kKeyEpochMax)
        return fail(Error::InvalidResponse);
    const auto epoch = static_cast<std::uint32_t>(reply.key_epoch);
    // Opened only to prove the wrap is good before it replaces the old one.
    if (!unwrapMek(wrapped, keys.mek_wrap_key, stored.accountId, epoch)) return fail(Error::AuthenticationFailed);

    // The salt comes from the parameters reply, the epoch and wrap from the reauth reply; the
    // unwrap above has shown that they fit together.
    AccountMekFile mekFile;
    mekFile.key_epoch = epoch;
    mekFile.account_salt = salt;
    mekFile.wrapped_mek = wrapped;
    // Neither account.mek nor the old tokens are an input to this function, so if one of these
    // writes fails, the whole call can be run again.
    RIDAZ_TRY(writeAccountMek(env, mekFile));
    RIDAZ_TRY(saveSessionTokens(env, reply.tokens));
    return ReauthOutcome{};
}

Result<bool> keyEpochAdvanced(const Environment& env, ApiClient& client) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
    if (!config || !config->user) return fail(Error::MissingUser);
    Result<AccountMekFile> mekFile = readAccountMek(env);
    if (!mekFile) {
        // Without an account.mek there is no local epoch to compare, which counts as not advanced;
        // other read errors are passed on.
        if (mekFile.error() == Error::NotInitialized) return false;
        return fail(mekFile.error());
    }
    HttpResponse response = RIDAZ_TRY(fetchAccountParams(client, config->user->username));
    if (response.status != 200) return false;
    AccountParams params = RIDAZ_TRY(parseAccountParams(response.body));
    // Both sides are compared as signed 64-bit values. With 4 in account.mek, a server epoch of 5
    // gives true, while 4 or a negative number gives false.
    return params.key_epoch > static_cast<std::int64_t>(mekFile->key_epoch);
}

Result<HttpResponse> postSessionRefresh(ApiClient& client, std::string_view deviceGuid, std::string_view refreshToken,
                                        std::string_view signatureHex) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "device_guid");
    jsonString(w, deviceGuid);
    jsonKey(w, "refresh_token");
    jsonString(w, refreshToken);
    jsonKey(w, "signature");
    jsonString(w, signatureHex);
    jsonObjectEnd(w);
    // The serialized text contains the refresh token, so it is copied into a SecretString and the
    // writer's buffer is wiped before the request starts. The order matters: wiping first would
    // send an empty body.
    SecretString body(w.out);
    wipe(w.out);
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/session/refresh", body.view(), false);
}

Result<RefreshOutcome> refreshSession(const Environment& env, ApiClient& client) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
    if (!config || !config->device) return fail(Error::MissingDevice);
    // Refers into the local config, which must stay alive until the request has been sent.
    const Config::Device& device = *config->device;
    Key32 signSeed;
    if (!hexDecodeInto(device.sign_seed.view(), signSeed.bytes)) return fail(Error::CorruptState);
    // The signature covers at most 128 token bytes; a longer stored token was
    // never issued for this device and is not sent.
    Result<std::string> signature = sessionRefreshSignature(signSeed, device.refresh_token.view());
    if (!signature) return fail(Error::CorruptState);
    HttpResponse response =
        RIDAZ_TRY(postSessionRefresh(client, device.device_guid, device.refresh_token.view(), *signature));
    RefreshOutcome outcome;
    outcome.status = response.status;
    // A refusal is an outcome, not an error; the stored tokens and the client's bearer line stay
    // as they were.
    if (response.status != 200) {
        outcome.body = std::move(response.body);
        return outcome;
    }
    SessionTokens tokens;
    Status read = readSecretReply(response.body, [&](JsonRef root) -> Status {
        tokens = RIDAZ_TRY(parseSessionTokens(root));
        return {};
    });
    RIDAZ_TRY(read);
    // The tokens are saved before the client gets the new one, so when the config write fails the
    // client keeps its previous token.
    RIDAZ_TRY(saveSessionTokens(env, tokens));
    apiClientSetToken(client, tokens.access_token.view());
    return outcome;
}

}  // namespace ridaz
