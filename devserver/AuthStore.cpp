/*
 * Keeps accounts, signed-in devices, tokens, recovery records and invite codes in the tables of a
 * DevStore. Registration, adding a device and a recovery reset each open a transaction, check for
 * refusals, then call insertDevice, which ends in issueSession for the token pair; rotateSession
 * goes to issueSession directly. The writing helpers in the unnamed namespace open no transaction
 * themselves, so their callers must. Callers get tokens as plain text, while the tables hold only
 * their tokenHash.
 */
#include "devserver/AuthStore.hpp"

#include <array>

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Random.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "devserver/SqlQuery.hpp"

namespace ridaz::devserver {

namespace {

// Devices of test-mode accounts live only in DevStore's `devices` and
// `tokens`; these tables add what signing in brings.
constexpr const char* kAuthSchema = R"(
CREATE TABLE IF NOT EXISTS auth_accounts (
  account_id TEXT PRIMARY KEY, username_hex TEXT NOT NULL UNIQUE, email_hex TEXT, phone_hex TEXT,
  account_salt TEXT NOT NULL, verifier_hash TEXT NOT NULL, wrapped_mek TEXT NOT NULL,
  key_epoch INTEGER NOT NULL, suite_version INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS auth_devices (
  device_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, label_hex TEXT NOT NULL,
  pubkey_sign TEXT NOT NULL, pubkey_enc TEXT NOT NULL, UNIQUE (account_id, label_hex));
CREATE TABLE IF NOT EXISTS refresh_tokens (
  token_hash TEXT PRIMARY KEY, device_id TEXT NOT NULL, expires_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS recovery_records (
  recovery_id TEXT PRIMARY KEY, account_id TEXT NOT NULL, verifier_hash TEXT NOT NULL,
  wrapped_mek TEXT NOT NULL, key_epoch INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS invites (code TEXT PRIMARY KEY, used INTEGER NOT NULL DEFAULT 0);
)";

// 32 random bytes as 64 hex digits. If the random source fails, the result is an error and not a
// token made of zeros.
Result<std::string> randomToken() {
    std::array<std::uint8_t, 32> raw{};
    RIDAZ_TRY(randomFill(systemRandom(), raw));
    return hexEncode(raw);
}

// The order counts twice: accountFromRow reads these columns by position, and registerAuthAccount
// binds its nine values in the same order.
constexpr std::string_view kAccountColumns =
    "account_id, username_hex, email_hex, phone_hex, account_salt, verifier_hash, wrapped_mek, key_epoch, "
    "suite_version";

AuthAccount accountFromRow(const SqlQuery& q) {
    AuthAccount account;
    account.account_id = q.column(0);
    account.username_hex = q.column(1);
    account.email_hex = q.optionalColumn(2);
    account.phone_hex = q.optionalColumn(3);
    account.account_salt = q.column(4);
    account.verifier_hash = q.column(5);
    account.wrapped_mek = q.column(6);
    account.key_epoch = q.number(7);
    account.suite_version = q.number(8);
    return account;
}

// `column` becomes part of the SQL text, so it must be a name fixed in this code, never client
// input; `value` is bound. Both callers pass a column the schema keeps unique, so one row() is
// enough.
Result<std::optional<AuthAccount>> findAccountWhere(DevStore& store, std::string_view column, std::string_view value) {
    auto q = RIDAZ_TRY(prepare(store, "SELECT " + std::string(kAccountColumns) + " FROM auth_accounts WHERE " +
                                          std::string(column) + " = ?"));
    q->text(value);
    if (!q->row()) return std::optional<AuthAccount>{};
    return std::optional<AuthAccount>(accountFromRow(*q));
}

// Tokens for a device, after dropping any it had.
Result<IssuedSession> issueSession(DevStore& store, std::string_view accountId, std::string_view deviceId,
                                   std::int64_t now) {
    // The deletes go by device id, so they must run before the inserts, or they would remove the
    // new tokens too. For a new device they match nothing.
    auto dropAccess = RIDAZ_TRY(prepare(store, "DELETE FROM tokens WHERE device_id = ?"));
    dropAccess->text(deviceId);
    RIDAZ_TRY(run(*dropAccess));
    auto dropRefresh = RIDAZ_TRY(prepare(store, "DELETE FROM refresh_tokens WHERE device_id = ?"));
    dropRefresh->text(deviceId);
    RIDAZ_TRY(run(*dropRefresh));

    IssuedSession session;
    session.device_id = std::string(deviceId);
    session.access_token = RIDAZ_TRY(randomToken());
    session.access_expires_at = now + store.accessTokenSeconds;
    session.refresh_token = RIDAZ_TRY(randomToken());
    // Expiry counts from the caller's `now`: with now = 1000 and kRefreshTokenSeconds = 2592000,
    // the refresh token expires at 2593000.
    session.refresh_expires_at = now + kRefreshTokenSeconds;
    auto access = RIDAZ_TRY(
        prepare(store, "INSERT INTO tokens (token_hash, account_id, device_id, expires_at) VALUES (?, ?, ?, ?)"));
    access->text(tokenHash(session.access_token)).text(accountId).text(deviceId).integer(session.access_expires_at);
    RIDAZ_TRY(run(*access));
    auto refresh =
        RIDAZ_TRY(prepare(store, "INSERT INTO refresh_tokens (token_hash, device_id, expires_at) VALUES (?, ?, ?)"));
    refresh->text(tokenHash(session.refresh_token)).text(deviceId).integer(session.refresh_expires_at);
    RIDAZ_TRY(run(*refresh));
    return session;
}

// Labels are unique within an account, so two accounts may use the same one. Asking first lets
// callers answer a clash with an empty result; without it the UNIQUE constraint would turn the
// clash into a failed insert.
Result<bool> labelTaken(DevStore& store, std::string_view accountId, std::string_view labelHex) {
    auto q = RIDAZ_TRY(prepare(store, "SELECT 1 FROM auth_devices WHERE account_id = ? AND label_hex = ?"));
    q->text(accountId).text(labelHex);
    return q->row();
}

// Files a new device of the account and gives it tokens.
Result<IssuedSession> insertDevice(DevStore& store, std::string_view accountId, const NewDevice& device,
                                   std::int64_t now) {
    std::string deviceId = RIDAZ_TRY(randomHexId(systemRandom()));
    // A new device has pulled nothing: its acknowledged position starts at 0.
    auto plain = RIDAZ_TRY(prepare(store, "INSERT INTO devices (id, account_id) VALUES (?, ?)"));
    plain->text(deviceId).text(accountId);
    RIDAZ_TRY(run(*plain));
    auto keyed = RIDAZ_TRY(prepare(
        store,
        "INSERT INTO auth_devices (device_id, account_id, label_hex, pubkey_sign, pubkey_enc) VALUES (?, ?, ?, ?, ?)"));
    keyed->text(deviceId).text(accountId).text(device.label_hex).text(device.pubkey_sign).text(device.pubkey_enc);
    RIDAZ_TRY(run(*keyed));
    return issueSession(store, accountId, deviceId, now);
}

}  // namespace

// Each statement says IF NOT EXISTS, so existing tables keep their rows, but a column changed in
// the schema text does not reach them.
Status createAuthTables(DevStore& store) { return exec(store, kAuthSchema); }

Result<std::string> createInvite(DevStore& store) {
    // Twelve characters without look-alikes (no 0/O, 1/I/L), in groups of four
    // so a person can type them back.
    constexpr std::string_view alphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
    std::array<std::uint8_t, 12> raw{};
    RIDAZ_TRY(randomFill(systemRandom(), raw));
    std::string code;
    // The alphabet has 31 characters, so a byte of 40 picks index 40 % 31 = 9, a K. A dash goes in
    // before indexes 4 and 8, giving 14 characters in the form ABCD-EFGH-JKMN.
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (i > 0 && i % 4 == 0) code.push_back('-');
        code.push_back(alphabet[raw[i] % alphabet.size()]);
    }
    // The dashes are stored as part of the code, and registerAuthAccount looks up the exact text,
    // so they must be present there.
    auto q = RIDAZ_TRY(prepare(store, "INSERT INTO invites (code) VALUES (?)"));
    q->text(code);
    RIDAZ_TRY(run(*q));
    return code;
}

Result<std::string> createInviteIn(const std::string& dataDir) {
    RIDAZ_TRY(makeDirectories(dataDir, 0700));
    DevStore store = RIDAZ_TRY(openDevStore(dataDir));
    return createInvite(store);
}

Result<std::optional<AuthAccount>> findAccountByUsername(DevStore& store, std::string_view usernameHex) {
    return findAccountWhere(store, "username_hex", usernameHex);
}

Result<std::optional<AuthAccount>> findAccountById(DevStore& store, std::string_view accountId) {
    return findAccountWhere(store, "account_id", accountId);
}

Result<std::optional<AuthDevice>> findAuthDevice(DevStore& store, std::string_view deviceId) {
    auto q = RIDAZ_TRY(prepare(
        store, "SELECT device_id, account_id, label_hex, pubkey_sign FROM auth_devices WHERE device_id = ?"));
    q->text(deviceId);
    if (!q->row()) return std::optional<AuthDevice>{};
    return std::optional<AuthDevice>(AuthDevice{q->column(0), q->column(1), q->column(2), q->column(3)});
}

// `session` counts only when the result is `ok`. A refusal returns before anything is written and
// leaves it untouched, but an error while the invite is being spent can leave it filled with
// tokens that must not be handed out.
Result<RegisterStatus> registerAuthAccount(DevStore& store, const AuthAccount& account, std::string_view inviteCode,
                                           const NewDevice& device, std::int64_t now, IssuedSession& session) {
    return inTransaction(store, [&]() -> Result<RegisterStatus> {
        auto invite = RIDAZ_TRY(prepare(store, "SELECT used FROM invites WHERE code = ?"));
        invite->text(inviteCode);
        // An unknown code and a used one get the same answer. number(0) is read only once row()
        // has found a row.
        if (!invite->row() || invite->number(0) != 0) return RegisterStatus::invite_refused;
        if (RIDAZ_TRY(findAccountByUsername(store, account.username_hex))) return RegisterStatus::username_taken;
        // The id must be free in both `accounts` and `auth_accounts`, because both get a row under
        // it below.
        auto existing = RIDAZ_TRY(prepare(store, "SELECT 1 FROM accounts WHERE id = ?"));
        existing->text(account.account_id);
        if (existing->row() || RIDAZ_TRY(findAccountById(store, account.account_id)))
            return RegisterStatus::account_exists;

        auto plain = RIDAZ_TRY(prepare(store, "INSERT INTO accounts (id, username) VALUES (?, ?)"));
        plain->text(account.account_id).text(account.username_hex);
        RIDAZ_TRY(run(*plain));
        auto insert = RIDAZ_TRY(prepare(store, "INSERT INTO auth_accounts (" + std::string(kAccountColumns) +
                                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        insert->text(account.account_id)
            .text(account.username_hex)
            .optionalText(account.email_hex)
            .optionalText(account.phone_hex)
            .text(account.account_salt)
            .text(account.verifier_hash)
            .text(account.wrapped_mek)
            .integer(account.key_epoch)
            .integer(account.suite_version);
        RIDAZ_TRY(run(*insert));
        session = RIDAZ_TRY(insertDevice(store, account.account_id, device, now));
        // Spending the invite belongs to the same transaction as filing the account, so one code
        // cannot be left open after it has made an account.
        auto spend = RIDAZ_TRY(prepare(store, "UPDATE invites SET used = 1 WHERE code = ?"));
        spend->text(inviteCode);
        RIDAZ_TRY(run(*spend));
        return RegisterStatus::ok;
    });
}

Result<std::optional<IssuedSession>> addAuthDevice(DevStore& store, std::string_view accountId,
                                                   const NewDevice& device, std::int64_t now) {
    return inTransaction(store, [&]() -> Result<std::optional<IssuedSession>> {
        if (RIDAZ_TRY(labelTaken(store, accountId, device.label_hex))) return std::optional<IssuedSession>{};
        return std::optional<IssuedSession>(RIDAZ_TRY(insertDevice(store, accountId, device, now)));
    });
}

Status replaceRecoveryRecords(DevStore& store, std::string_view accountId,
                              const std::vector<StoredRecoveryRecord>& records) {
    return inTransaction(store, [&]() -> Status {
        // The old records go first, so the account may file an id it already had. An empty
        // `records` leaves it with none.
        auto drop = RIDAZ_TRY(prepare(store, "DELETE FROM recovery_records WHERE account_id = ?"));
        drop->text(accountId);
        RIDAZ_TRY(run(*drop));
        for (const StoredRecoveryRecord& record : records) {
            // With the account's old rows gone, a hit is another account's record or an id that
            // occurs twice in `records`, since earlier turns of this loop have already inserted
            // theirs.
            if (RIDAZ_TRY(findRecoveryRecord(store, record.recovery_id))) return fail(Error::AlreadyExists);
            auto insert = RIDAZ_TRY(prepare(store,
                                            "INSERT INTO recovery_records (recovery_id, account_id, verifier_hash, "
                                            "wrapped_mek, key_epoch) VALUES (?, ?, ?, ?, ?)"));
            insert->text(record.recovery_id)
                .text(accountId)
                .text(record.verifier_hash)
                .text(record.wrapped_mek)
                .integer(record.key_epoch);
            RIDAZ_TRY(run(*insert));
        }
        return Status{};
    });
}

Result<std::optional<StoredRecoveryRecord>> findRecoveryRecord(DevStore& store, std::string_view recoveryId) {
    auto q = RIDAZ_TRY(prepare(store,
                               "SELECT recovery_id, account_id, verifier_hash, wrapped_mek, key_epoch, used "
                               "FROM recovery_records WHERE recovery_id = ?"));
    q->text(recoveryId);
    if (!q->row()) return std::optional<StoredRecoveryRecord>{};
    // The last column is a flag: 0 reads as unused, anything else as used. Used records are
    // returned too, so callers must look at `used`.
    return std::optional<StoredRecoveryRecord>(StoredRecoveryRecord{q->column(0), q->column(1), q->column(2),
                                                                    q->column(3), q->number(4), q->number(5) != 0});
}

// Neither the client's proof nor `used` is looked at here; the caller settles both first. From
// `record` only the id and account are taken, and the new key values come from `keys`.
Result<std::optional<IssuedSession>> resetWithRecovery(DevStore& store, const StoredRecoveryRecord& record,
                                                       const AccountKeysUpdate& keys, const NewDevice& device,
                                                       std::int64_t now) {
    return inTransaction(store, [&]() -> Result<std::optional<IssuedSession>> {
        // This check stays ahead of the key update, because an empty result promises that keys,
        // record and devices are unchanged.
        if (RIDAZ_TRY(labelTaken(store, record.account_id, device.label_hex))) return std::optional<IssuedSession>{};
        RIDAZ_TRY(updateAccountKeys(store, record.account_id, keys));
        auto spend = RIDAZ_TRY(prepare(store, "UPDATE recovery_records SET used = 1 WHERE recovery_id = ?"));
        spend->text(record.recovery_id);
        RIDAZ_TRY(run(*spend));
        return std::optional<IssuedSession>(RIDAZ_TRY(insertDevice(store, record.account_id, device, now)));
    });
}

// One statement replaces all five key fields, so salt, verifier and wrapped key stay a matching
// set. It opens no transaction, which lets resetWithRecovery call it inside its own. An unknown
// account id matches no row.
Status updateAccountKeys(DevStore& store, std::string_view accountId, const AccountKeysUpdate& keys) {
    auto q = RIDAZ_TRY(prepare(store,
                               "UPDATE auth_accounts SET account_salt = ?, verifier_hash = ?, wrapped_mek = ?, "
                               "key_epoch = ?, suite_version = ? WHERE account_id = ?"));
    q->text(keys.account_salt)
        .text(keys.verifier_hash)
        .text(keys.wrapped_mek)
        .integer(keys.key_epoch)
        .integer(keys.suite_version)
        .text(accountId);
    return run(*q);
}

// Both columns are written on each call. An empty optional does not keep the old value, so to
// change just one, pass the current value of the other.
Status updateContact(DevStore& store, std::string_view accountId, const std::optional<std::string>& emailHex,
                     const std::optional<std::string>& phoneHex) {
    auto q = RIDAZ_TRY(prepare(store, "UPDATE auth_accounts SET email_hex = ?, phone_hex = ? WHERE account_id = ?"));
    q->optionalText(emailHex).optionalText(phoneHex).text(accountId);
    return run(*q);
}

Result<IssuedSession> rotateSession(DevStore& store, std::string_view accountId, std::string_view deviceId,
                                    std::int64_t now) {
    return inTransaction(
        store, [&]() -> Result<IssuedSession> { return issueSession(store, accountId, deviceId, now); });
}

// The comparison is strict: a token with expires_at 5000 is accepted at 4999 and refused at 5000.
// Unknown and expired tokens both give an empty result. The lookup does not use the token up;
// rotateSession does, by replacing it.
Result<std::optional<std::string>> refreshTokenDevice(DevStore& store, std::string_view refreshToken,
                                                      std::int64_t now) {
    auto q =
        RIDAZ_TRY(prepare(store, "SELECT device_id FROM refresh_tokens WHERE token_hash = ? AND expires_at > ?"));
    q->text(tokenHash(refreshToken)).integer(now);
    if (!q->row()) return std::optional<std::string>{};
    return std::optional<std::string>(q->column(0));
}

}  // namespace ridaz::devserver
