/*
 * Creates recovery keys, each shown to the user as a phrase, and uses one to regain an account
 * with a new passphrase. A key's bytes yield an id that names its record, a proof for the server
 * and a wrapping key that stays local. makeRecoveryKeys and uploadRecoveryRecords prepare the
 * records while the vault key is at hand. recoverAccount later logs in with the id and proof,
 * opens the vault key with the phrase, resets the account to a new secret and epoch, and then
 * writes this device's files. The vault key itself does not change; it is just wrapped anew.
 */
#include "account/RecoveryKeys.hpp"

#include <array>

#include "account/InputChecks.hpp"
#include "account/KeyFiles.hpp"
#include "account/KeyHierarchy.hpp"
#include "account/Labels.hpp"
#include "account/LogIn.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

namespace {

// The three values a recovery key's bytes give.
struct RecoveryDerivation {
    // Sent to the server in clear as the name of the record, unlike the two keys below.
    std::string recovery_id;
    Key32 proof;
    Key32 wrap_key;
};

// The derivation is deterministic, with an empty salt and one label per value, so the phrase alone
// is enough to get all three back. Changing a label would make existing records unreachable.
RecoveryDerivation deriveFromKey(const AccountSecret& key) {
    RecoveryDerivation out;
    Key32 idBytes;
    hkdfSha256({}, key.bytes, bytesOf(kRecoveryIdLabel), idBytes.bytes);
    // Only the first half names the record: 32 hex digits.
    out.recovery_id = hexEncode(std::span<const std::uint8_t>(idBytes.bytes).first(16));
    hkdfSha256({}, key.bytes, bytesOf(kRecoveryProofLabel), out.proof.bytes);
    hkdfSha256({}, key.bytes, bytesOf(kRecoveryWrapLabel), out.wrap_key.bytes);
    return out;
}

}  // namespace

// An error in any round returns at once, so the caller gets a full set of kRecoveryKeyCount keys
// or none.
Result<RecoveryKeySet> makeRecoveryKeys(const RandomSource& random, const Key32& mek, std::string_view accountId) {
    RecoveryKeySet set;
    for (std::size_t i = 0; i < kRecoveryKeyCount; ++i) {
        AccountSecret key;
        RIDAZ_TRY(randomFill(random, key.bytes));
        std::array<char, kPhraseMaxSize> words{};
        RecoveryKey made;
        made.phrase = SecretString(secretToWords(key, words));
        // The buffer still holds the phrase in clear, so it is zeroed, but not before made.phrase
        // has been built from it.
        secureZero(words.data(), words.size());
        RecoveryDerivation derived = deriveFromKey(key);
        made.recovery_id = std::move(derived.recovery_id);
        // The record holds the SHA-256 of the raw proof bytes. The proof itself first travels when
        // the key is used, and hashing it then gives the value to compare with.
        made.verifier_hash = hexEncode(sha256(derived.proof.bytes));
        // The epoch 0 and the role word passed here must be given again to open the wrap;
        // set.key_epoch below records the same 0 for that purpose.
        WrappedMek wrapped =
            RIDAZ_TRY(wrapMek(random, derived.wrap_key, mek, accountId, 0, kRecoveryRoleWord));
        made.wrapped_mek = hexEncode(wrapped.bytes);
        set.keys.push_back(std::move(made));
    }
    set.key_epoch = 0;
    return set;
}

// Copies the parts meant for upload and leaves the phrase behind. The set's single epoch is
// repeated in each record.
std::vector<RecoveryRecord> recoveryRecordsOf(const RecoveryKeySet& set) {
    std::vector<RecoveryRecord> records;
    for (const RecoveryKey& key : set.keys)
        records.push_back(RecoveryRecord{key.recovery_id, key.verifier_hash, key.wrapped_mek, set.key_epoch});
    return records;
}

// Needs no request: a phrase that wordsToSecret refuses fails here. The wrapping key is dropped,
// and unwrapRecoveryMek derives it again from the phrase.
Result<RecoveryAuth> deriveRecoveryAuth(std::string_view phrase) {
    AccountSecret key = RIDAZ_TRY(wordsToSecret(phrase));
    RecoveryDerivation derived = deriveFromKey(key);
    RecoveryAuth auth;
    auth.recovery_id = std::move(derived.recovery_id);
    auth.proof = SecretString(hexEncode(derived.proof.bytes));
    return auth;
}

Result<HttpResponse> postRecoveryLogin(ApiClient& client, std::string_view recoveryId, std::string_view proofHex) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "recovery_id");
    jsonString(w, recoveryId);
    jsonKey(w, "recovery_auth");
    jsonString(w, proofHex);
    jsonObjectEnd(w);
    // The proof is enough to log in with this key, so the writer's buffer is wiped as soon as the
    // body has been copied.
    SecretString body(w.out);
    wipe(w.out);
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/recovery-login", body.view(), false);
}

Result<RecoveryLoginReply> parseRecoveryLoginReply(std::string& body) {
    RecoveryLoginReply reply;
    RIDAZ_TRY(readSecretReply(body, [&](JsonRef root) -> Status {
        reply.account_id = RIDAZ_TRY(jsonRequiredBytes(root, "account_id"));
        reply.wrapped_mek = RIDAZ_TRY(jsonRequiredBytes(root, "wrapped_mek"));
        // Still an unchecked signed value; recoverAccount tests its range before narrowing it.
        reply.key_epoch = RIDAZ_TRY(jsonRequiredInt(root, "key_epoch"));
        return {};
    }));
    return reply;
}

Result<Key32> unwrapRecoveryMek(std::string_view wrappedMekHex, std::string_view phrase,
                                std::string_view accountId, std::uint32_t keyEpoch) {
    WrappedMek wrapped;
    if (!hexDecodeInto(wrappedMekHex, wrapped.bytes)) return fail(Error::InvalidResponse);
    AccountSecret key = RIDAZ_TRY(wordsToSecret(phrase));
    // The length has to be bounded before mekWrapAad receives the id together with a buffer of
    // fixed size.
    if (accountId.size() > kAccountIdMaxSize) return fail(Error::AuthenticationFailed);
    RecoveryDerivation derived = deriveFromKey(key);
    std::span<const std::uint8_t> all(wrapped.bytes);
    std::array<std::uint8_t, kMekWrapAadBufferSize> buffer{};
    // These three values are authenticated along with the ciphertext. A wrap made for epoch 0
    // therefore does not open when 1 is passed, nor under another account id.
    auto aad = mekWrapAad(buffer, accountId, keyEpoch, kRecoveryRoleWord);
    Key32 mek;
    // The stored bytes are nonce, ciphertext and tag in that order. If the key, the associated
    // data or any of these bytes differ, opening fails and no key is returned.
    RIDAZ_TRY(aeadOpen(derived.wrap_key, all.subspan<0, WrappedMek::kNonceSize>(), aad,
                       all.subspan<WrappedMek::kNonceSize, WrappedMek::kCiphertextSize>(),
                       all.subspan<WrappedMek::kNonceSize + WrappedMek::kCiphertextSize, WrappedMek::kTagSize>(),
                       mek.bytes));
    return mek;
}

// The id and proof are sent again because this request carries no bearer line. The device label is
// plain text in reset and becomes hex here; the other text values go out as they are.
Result<HttpResponse> postRecoveryReset(ApiClient& client, const RecoveryAuth& auth,
                                       const RecoveryResetRequest& reset) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "recovery_id");
    jsonString(w, auth.recovery_id);
    jsonKey(w, "recovery_auth");
    jsonString(w, auth.proof.view());
    jsonKey(w, "account_salt");
    jsonString(w, reset.account_salt);
    jsonKey(w, "verifier_hash");
    jsonString(w, reset.verifier_hash);
    jsonKey(w, "wrapped_mek");
    jsonString(w, reset.wrapped_mek);
    jsonKey(w, "key_epoch");
    jsonUint(w, reset.key_epoch);
    jsonKey(w, "suite_version");
    jsonUint(w, kSuiteVersion);
    jsonKey(w, "device_label");
    jsonString(w, textHex(reset.device_label));
    jsonKey(w, "pubkey_sign");
    jsonString(w, reset.pubkey_sign);
    jsonKey(w, "pubkey_enc");
    jsonString(w, reset.pubkey_enc);
    jsonObjectEnd(w);
    SecretString body(w.out);
    wipe(w.out);
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/recovery-reset", body.view(), false);
}

Result<RecoveryResetReply> parseRecoveryResetReply(std::string& body) {
    RecoveryResetReply reply;
    // All members must be present, though recoverAccount goes on to use just the device id and the
    // tokens; it fills account.mek from the wrap it made itself.
    RIDAZ_TRY(readSecretReply(body, [&](JsonRef root) -> Status {
        reply.tokens = RIDAZ_TRY(parseSessionTokens(root));
        reply.device_guid = RIDAZ_TRY(parseStoredId(root, "device_guid", kDeviceGuidMaxSize));
        reply.user_guid = RIDAZ_TRY(jsonRequiredBytes(root, "user_guid"));
        reply.wrapped_mek = RIDAZ_TRY(jsonRequiredBytes(root, "wrapped_mek"));
        reply.key_epoch = RIDAZ_TRY(jsonRequiredInt(root, "key_epoch"));
        return {};
    }));
    return reply;
}

// Unlike the other requests here, this one is sent with the bearer line, so the client must
// already hold an access token. An empty span still sends a valid body with an empty records
// array.
Result<HttpResponse> uploadRecoveryRecords(ApiClient& client, std::span<const RecoveryRecord> records) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "records");
    jsonArrayBegin(w);
    for (const RecoveryRecord& record : records) {
        jsonObjectBegin(w);
        jsonKey(w, "recovery_id");
        jsonString(w, record.recovery_id);
        jsonKey(w, "verifier_hash");
        jsonString(w, record.verifier_hash);
        jsonKey(w, "wrapped_mek");
        jsonString(w, record.wrapped_mek);
        jsonKey(w, "key_epoch");
        jsonUint(w, record.key_epoch);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/recovery", w.out, true);
}

namespace {

RecoveryOutcome outcomeOf(RecoveryOutcome::Kind kind, std::int32_t status) {
    RecoveryOutcome outcome;
    outcome.kind = kind;
    outcome.status = status;
    return outcome;
}

// The statuses both recovery requests share: 401 is the key, 409 the label.
RecoveryOutcome refusal(std::int32_t status, bool resetStep) {
    if (status == 401) return outcomeOf(RecoveryOutcome::Kind::rejected, status);
    // A 409 counts as a conflict in the reset step alone; from the recovery log-in it is reported
    // as server_error.
    if (status == 409 && resetStep) return outcomeOf(RecoveryOutcome::Kind::conflict, status);
    return outcomeOf(RecoveryOutcome::Kind::server_error, status);
}

}  // namespace

// Falls into two halves around the reset request. Before it, the phrase, passphrase, username and
// wrap are checked and nothing is written to disk; after it, the server holds the new credentials
// and the local files are written to match them.
Result<RecoveryOutcome> recoverAccount(const Environment& env, const RandomSource& random, ApiClient& client,
                                       std::string_view phrase, std::string_view newPassphrase,
                                       std::string_view username, std::string_view deviceLabel,
                                       const Argon2Params& cost) {
    RecoveryAuth auth = RIDAZ_TRY(deriveRecoveryAuth(phrase));
    // master.enc is sealed under the new passphrase only after the server was
    // reset: one it would refuse must stop the recovery while nothing is sent.
    RIDAZ_TRY(checkNewPassphrase(newPassphrase));
    HttpResponse loginResponse = RIDAZ_TRY(postRecoveryLogin(client, auth.recovery_id, auth.proof.view()));
    if (loginResponse.status != 200) return refusal(loginResponse.status, false);
    RecoveryLoginReply login = RIDAZ_TRY(parseRecoveryLoginReply(loginResponse.body));
    if (login.account_id.empty() || login.account_id.size() > kAccountIdMaxSize) return fail(Error::InvalidResponse);
    // Keeps the cast exact: 4294967295 passes here and is stopped further down, while 4294967296
    // would have become 0.
    if (login.key_epoch < 0 || static_cast<std::uint64_t>(login.key_epoch) > kKeyEpochMax)
        return fail(Error::InvalidResponse);
    const auto epoch = static_cast<std::uint32_t>(login.key_epoch);

    // The device stores the typed username beside the key's account, and every
    // later unlock asks the server about that username: a name of another
    // account would leave this device unable to open its vault after the reset.
    HttpResponse paramsResponse = RIDAZ_TRY(fetchAccountParams(client, username));
    if (paramsResponse.status == 404) return outcomeOf(RecoveryOutcome::Kind::wrong_user, 404);
    if (paramsResponse.status != 200) return outcomeOf(RecoveryOutcome::Kind::server_error, paramsResponse.status);
    AccountParams params = RIDAZ_TRY(parseAccountParams(paramsResponse.body));
    // The name exists but belongs to another account. The status 200 tells this case from the 404
    // of an unknown name.
    if (params.account_id != login.account_id) return outcomeOf(RecoveryOutcome::Kind::wrong_user, 200);

    // The vault key is opened before the reset, so a wrap that does not open ends the recovery
    // with the account's credentials unchanged.
    Key32 mek = RIDAZ_TRY(unwrapRecoveryMek(login.wrapped_mek, phrase, login.account_id, epoch));
    // The next epoch must be higher, since keyEpochAdvanced looks for a greater number: 4 becomes
    // 5, but 4294967295 + 1 would wrap to 0.
    if (epoch == kKeyEpochMax) return fail(Error::EpochOverflow);
    const std::uint32_t newEpoch = epoch + 1;

    AccountSecret secret;
    RIDAZ_TRY(randomFill(random, secret.bytes));
    // Wraps the same vault key under keys from the new passphrase and the new secret. The wrap is
    // made for newEpoch, so that exact number has to go into both the reset request and
    // account.mek.
    AccountWrap wrap =
        RIDAZ_TRY(makeAccountWrap(random, newPassphrase, secret, login.account_id, mek, newEpoch, cost));
    DeviceKeys device = RIDAZ_TRY(generateDeviceKeys(random));
    RecoveryResetRequest reset;
    reset.account_salt = hexEncode(wrap.account_salt);
    reset.verifier_hash = hexEncode(wrap.verifier_hash);
    reset.wrapped_mek = hexEncode(wrap.wrapped_mek.bytes);
    reset.key_epoch = newEpoch;
    reset.device_label = std::string(deviceLabel);
    // Both public keys are encoded before the request, so a failure here still leaves the account
    // as it was.
    reset.pubkey_sign = RIDAZ_TRY(signPublicKeyHex(device));
    reset.pubkey_enc = RIDAZ_TRY(encPublicKeyHex(device));

    HttpResponse resetResponse = RIDAZ_TRY(postRecoveryReset(client, auth, reset));
    if (resetResponse.status != 200) return refusal(resetResponse.status, true);
    RecoveryResetReply reply = RIDAZ_TRY(parseRecoveryResetReply(resetResponse.body));

    RIDAZ_TRY(writeMasterKeyFile(env, random, newPassphrase, mek, cost));
    // Stores the secret that went into the wrap above; with another one, later derivations from
    // this passphrase would not open account.mek.
    RIDAZ_TRY(saveAccountRecords(env, login.account_id, username, std::nullopt, std::nullopt, secret,
                                 reply.device_guid, deviceLabel, device, reply.tokens));
    AccountMekFile mekFile;
    mekFile.key_epoch = newEpoch;
    mekFile.account_salt = wrap.account_salt;
    mekFile.wrapped_mek = wrap.wrapped_mek;
    RIDAZ_TRY(writeAccountMek(env, mekFile));

    RecoveryOutcome outcome;
    // The secret was generated in this call and replaces the former one, so the caller receives it
    // here.
    outcome.account_secret = secret;
    return outcome;
}

}  // namespace ridaz
