// Recovery keys and recovery log-in.
//
// A recovery key is 16 random bytes shown as 12 words (the Account Secret's
// words and checksum). From its bytes, by HKDF-SHA256 with an empty salt:
//
//   recovery_id   first 16 bytes of HKDF(id label), 32 hex digits: names its record
//   proof         HKDF(proof label), 32 bytes: the server keeps SHA-256 of it
//   wrap key      HKDF(wrap label), 32 bytes: opens the vault key wrapped for
//                 this key, with the recovery role word and epoch 0
//
// Recovering logs in with id and proof, opens that wrap, and resets the
// account to a new passphrase and a new Account Secret; the server then
// counts the key as used.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "account/SessionRecords.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

inline constexpr std::size_t kRecoveryKeyCount = 3;     // keys made per set
inline constexpr std::size_t kRecoveryKeySetRoom = 8;   // most keys a set holds
inline constexpr std::size_t kRecoveryIdSize = 32;      // hex digits of a recovery_id

// One recovery key: its words for the person, its record for the server.
struct RecoveryKey {
    SecretString phrase;        // the 12 words, at most 107 bytes
    std::string recovery_id;    // 32 hex digits
    std::string verifier_hash;  // 64 hex digits: SHA-256 of the proof
    std::string wrapped_mek;    // 144 hex digits: the vault key wrapped for this key at epoch 0
};

// The keys of one making, with the epoch of their records.
struct RecoveryKeySet {
    std::vector<RecoveryKey> keys;  // at most kRecoveryKeySetRoom
    std::uint32_t key_epoch = 0;
};

// One element of the records of POST /v1/auth/recovery.
struct RecoveryRecord {
    std::string recovery_id;
    std::string verifier_hash;
    std::string wrapped_mek;
    std::uint32_t key_epoch = 0;
};

// What the typed words prove to the server.
struct RecoveryAuth {
    std::string recovery_id;  // 32 hex digits
    SecretString proof;       // 64 hex digits, sent as recovery_auth
};

// The 200 reply of POST /v1/auth/recovery-login.
struct RecoveryLoginReply {
    std::string account_id;
    std::string wrapped_mek;  // the vault key wrapped for the recovery key
    std::int64_t key_epoch = 0;
};

// What POST /v1/auth/recovery-reset sends besides id and proof.
struct RecoveryResetRequest {
    std::string account_salt;   // 32 hex digits
    std::string verifier_hash;  // 64
    std::string wrapped_mek;    // 144
    std::uint32_t key_epoch = 0;
    std::string device_label;   // as typed; sent as hex
    std::string pubkey_sign;    // 64
    std::string pubkey_enc;     // 64
};

// The 200 reply of POST /v1/auth/recovery-reset; the device keeps tokens and
// device_guid only.
struct RecoveryResetReply {
    SessionTokens tokens;
    std::string device_guid;
    std::string user_guid;
    std::string wrapped_mek;
    std::int64_t key_epoch = 0;
};

// Three new keys for `mek` and the account; a failure discards them all.
Result<RecoveryKeySet> makeRecoveryKeys(const RandomSource& random, const Key32& mek, std::string_view accountId);

// The records of a set, in its order, as the server takes them.
std::vector<RecoveryRecord> recoveryRecordsOf(const RecoveryKeySet& set);

// Id and proof of typed words: WrongWordCount, UnknownWord, BadChecksum.
Result<RecoveryAuth> deriveRecoveryAuth(std::string_view phrase);

// POST /v1/auth/recovery-login {recovery_id, recovery_auth}; unjudged.
Result<HttpResponse> postRecoveryLogin(ApiClient& client, std::string_view recoveryId, std::string_view proofHex);

// The body is wiped whatever the outcome.
Result<RecoveryLoginReply> parseRecoveryLoginReply(std::string& body);

// The vault key in a recovery wrap: InvalidResponse for a wrap that is not
// 144 hex digits, the phrase's codec errors, AuthenticationFailed when it does
// not open for this phrase, account id and epoch.
Result<Key32> unwrapRecoveryMek(std::string_view wrappedMekHex, std::string_view phrase,
                                std::string_view accountId, std::uint32_t keyEpoch);

// POST /v1/auth/recovery-reset with recovery_id, recovery_auth, account_salt,
// verifier_hash, wrapped_mek, key_epoch, suite_version, device_label (hex),
// pubkey_sign, pubkey_enc, in this order; unjudged.
Result<HttpResponse> postRecoveryReset(ApiClient& client, const RecoveryAuth& auth,
                                       const RecoveryResetRequest& reset);

// The body carries the session's tokens and is wiped whatever the outcome.
Result<RecoveryResetReply> parseRecoveryResetReply(std::string& body);

// POST /v1/auth/recovery {"records": [...]} with the bearer line: the
// account's active recovery records become these. Unjudged.
Result<HttpResponse> uploadRecoveryRecords(ApiClient& client, std::span<const RecoveryRecord> records);

// How a recovery ended when no error value was raised.
struct RecoveryOutcome {
    enum class Kind : std::uint8_t {
        ok,            // the account is reset and this device signed in
        rejected,      // 401 at the recovery log-in or the reset: wrong, used or revoked key
        conflict,      // 409 at the reset: the account has a device with this label
        wrong_user,    // the typed username is not the account this key belongs to
        server_error,  // any other status
    } kind = Kind::ok;
    std::int32_t status = 0;       // the status behind rejected, conflict and server_error
    AccountSecret account_secret;  // ok: the new Account Secret, shown once
};

// The whole recovery for a device without master.enc: log in with the key,
// check that the typed username names the key's account, open the vault key,
// make a new Account Secret and account keys for the new passphrase at the
// next epoch, reset the account with them, then write master.enc, config.json
// and account.mek. Errors: the phrase's codec errors, PasswordTooShort and
// PasswordTooWeak (before any request), InvalidResponse,
// AuthenticationFailed, EpochOverflow (the epoch cannot be raised; nothing is
// sent), and those of the client, the parsers and the file writers.
Result<RecoveryOutcome> recoverAccount(const Environment& env, const RandomSource& random, ApiClient& client,
                                       std::string_view phrase, std::string_view newPassphrase,
                                       std::string_view username, std::string_view deviceLabel,
                                       const Argon2Params& cost = kKeyDerivationCost);

}  // namespace ridaz
