// The development server's account records: what registration, log-in,
// recovery, re-authentication and session refresh read and change. It keeps
// only what clients send (hex texts, hashes, wrapped keys) and the tokens and
// ids it issues; it never sees a passphrase, an Account Secret or a vault key.
//
// Like DevStore, it is called under the server's one lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "devserver/DevStore.hpp"

namespace ridaz::devserver {

// How long issued refresh tokens are valid, in seconds (access tokens: the
// store's `accessTokenSeconds`); the expiry members are Unix times in seconds.
inline constexpr std::int64_t kRefreshTokenSeconds = 30 * 24 * 3600;

// One account as registration filed it and later changes left it.
struct AuthAccount {
    std::string account_id;
    std::string username_hex;
    std::optional<std::string> email_hex;
    std::optional<std::string> phone_hex;
    std::string account_salt;   // 32 hex digits
    std::string verifier_hash;  // 64 hex digits
    std::string wrapped_mek;    // 144 hex digits
    std::int64_t key_epoch = 0;
    std::int64_t suite_version = 1;
};

// What a client says about a device it signs in.
struct NewDevice {
    std::string label_hex;
    std::string pubkey_sign;  // 64 hex digits
    std::string pubkey_enc;   // 64 hex digits
};

// A device the server knows with its keys.
struct AuthDevice {
    std::string device_id;
    std::string account_id;
    std::string label_hex;
    std::string pubkey_sign;
};

// The tokens handed to a device.
struct IssuedSession {
    std::string device_id;
    std::string access_token;
    std::int64_t access_expires_at = 0;
    std::string refresh_token;
    std::int64_t refresh_expires_at = 0;
};

// One recovery record.
struct StoredRecoveryRecord {
    std::string recovery_id;    // 32 hex digits
    std::string account_id;
    std::string verifier_hash;  // 64 hex digits: SHA-256 of the key's proof
    std::string wrapped_mek;    // 144 hex digits
    std::int64_t key_epoch = 0;
    bool used = false;
};

// New account keys: after a passphrase change or a recovery.
struct AccountKeysUpdate {
    std::string account_salt;
    std::string verifier_hash;
    std::string wrapped_mek;
    std::int64_t key_epoch = 0;
    std::int64_t suite_version = 1;
};

// Creates the tables of this file; called once when the store opens.
Status createAuthTables(DevStore& store);

// A new single-use invite code, stored unused.
Result<std::string> createInvite(DevStore& store);

// Opens (creating when needed) the store in `dataDir` and adds an invite code
// to it; for the command line, while no server runs on that folder.
Result<std::string> createInviteIn(const std::string& dataDir);

Result<std::optional<AuthAccount>> findAccountByUsername(DevStore& store, std::string_view usernameHex);
Result<std::optional<AuthAccount>> findAccountById(DevStore& store, std::string_view accountId);
Result<std::optional<AuthDevice>> findAuthDevice(DevStore& store, std::string_view deviceId);

// What registration came to.
enum class RegisterStatus { ok, invite_refused, username_taken, account_exists };

// Files the account and its first device in one transaction, using up the
// invite; nothing changes unless every check passes.
Result<RegisterStatus> registerAuthAccount(DevStore& store, const AuthAccount& account, std::string_view inviteCode,
                                           const NewDevice& device, std::int64_t now, IssuedSession& session);

// Adds a device to an account; none when the account has a device with that
// label.
Result<std::optional<IssuedSession>> addAuthDevice(DevStore& store, std::string_view accountId,
                                                   const NewDevice& device, std::int64_t now);

// The account's active recovery records become `records`; the old ones are
// gone. AlreadyExists when a recovery id belongs to another account.
Status replaceRecoveryRecords(DevStore& store, std::string_view accountId,
                              const std::vector<StoredRecoveryRecord>& records);

Result<std::optional<StoredRecoveryRecord>> findRecoveryRecord(DevStore& store, std::string_view recoveryId);

// Resets the account with new keys, adds the device and marks the record
// used, in one transaction; none (and no change) on a label clash.
Result<std::optional<IssuedSession>> resetWithRecovery(DevStore& store, const StoredRecoveryRecord& record,
                                                       const AccountKeysUpdate& keys, const NewDevice& device,
                                                       std::int64_t now);

Status updateAccountKeys(DevStore& store, std::string_view accountId, const AccountKeysUpdate& keys);

Status updateContact(DevStore& store, std::string_view accountId, const std::optional<std::string>& emailHex,
                     const std::optional<std::string>& phoneHex);

// New tokens for a device; its earlier access and refresh tokens stop working.
Result<IssuedSession> rotateSession(DevStore& store, std::string_view accountId, std::string_view deviceId,
                                    std::int64_t now);

// The device a refresh token belongs to while it is unexpired.
Result<std::optional<std::string>> refreshTokenDevice(DevStore& store, std::string_view refreshToken,
                                                      std::int64_t now);

}  // namespace ridaz::devserver
