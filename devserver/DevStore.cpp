#include "devserver/DevStore.hpp"

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/storage/SealedEnvelope.hpp"
#include "devserver/AuthStore.hpp"
#include "devserver/ShareStore.hpp"
#include "devserver/SqlQuery.hpp"

namespace ridaz::devserver {

namespace {

constexpr const char* kSchema = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, username TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY, account_id TEXT NOT NULL, acked_seq INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens (
  token_hash TEXT PRIMARY KEY, account_id TEXT NOT NULL, device_id TEXT NOT NULL, expires_at INTEGER);
CREATE TABLE IF NOT EXISTS vault_index (
  account_id TEXT PRIMARY KEY, body BLOB NOT NULL, hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL, device_id TEXT NOT NULL,
  hash TEXT NOT NULL, UNIQUE (account_id, hash));
CREATE TABLE IF NOT EXISTS heads (
  head TEXT PRIMARY KEY, device_id TEXT NOT NULL, seq INTEGER NOT NULL, kind TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS heads_of_device ON heads (device_id, kind, seq);
CREATE TABLE IF NOT EXISTS share_keys (account_id TEXT PRIMARY KEY, body TEXT NOT NULL);
)";

Result<std::string> randomHex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    RIDAZ_TRY(randomFill(systemRandom(), raw));
    return hexEncode(raw);
}

Result<std::string> issueHead(DevStore& store, std::string_view deviceId, std::int64_t seq, std::string_view kind) {
    std::string head = std::string(kind.substr(0, 1)) + std::to_string(seq) + "." + RIDAZ_TRY(randomHex(8));
    auto insert = RIDAZ_TRY(prepare(store, "INSERT INTO heads (head, device_id, seq, kind) VALUES (?, ?, ?, ?)"));
    insert->text(head).text(deviceId).integer(seq).text(kind);
    RIDAZ_TRY(run(*insert));
    return head;
}

// The first pull head `deviceId` was given at `seq`, if any. Any of them
// says the same: the device pulled every other device's upload up to `seq`.
Result<std::optional<std::string>> pullHeadAt(DevStore& store, std::string_view deviceId, std::int64_t seq) {
    auto find = RIDAZ_TRY(prepare(
        store, "SELECT head FROM heads WHERE device_id = ? AND kind = 'pull' AND seq = ? ORDER BY rowid LIMIT 1"));
    find->text(deviceId).integer(seq);
    if (!find->row()) return std::optional<std::string>{};
    return std::optional<std::string>(find->bytes(0));
}

// A store written before tokens were kept as digests holds them in a column
// `token`: renamed, and every token replaced by its digest, so the sessions
// it knew keep working.
Status hashStoredTokens(DevStore& store, std::string_view table) {
    auto old = RIDAZ_TRY(prepare(store, "SELECT 1 FROM pragma_table_info(?) WHERE name = 'token'"));
    old->text(table);
    if (!old->row()) return {};
    return inTransaction(store, [&]() -> Status {
        std::string tableName(table);
        RIDAZ_TRY(exec(store, ("ALTER TABLE " + tableName + " RENAME COLUMN token TO token_hash").c_str()));
        std::vector<std::string> tokens;
        auto all = RIDAZ_TRY(prepare(store, "SELECT token_hash FROM " + tableName));
        while (all->row()) tokens.push_back(all->column(0));
        for (const std::string& token : tokens) {
            auto hashed = RIDAZ_TRY(prepare(store, "UPDATE " + tableName + " SET token_hash = ? WHERE token_hash = ?"));
            hashed->text(tokenHash(token)).text(token);
            RIDAZ_TRY(run(*hashed));
        }
        return {};
    });
}

// A store written before access tokens expired lacks the column: its tokens
// get none, so its sessions go on until the device signs in again.
Status addTokenExpiry(DevStore& store) {
    auto has = RIDAZ_TRY(prepare(store, "SELECT 1 FROM pragma_table_info('tokens') WHERE name = 'expires_at'"));
    if (has->row()) return {};
    return exec(store, "ALTER TABLE tokens ADD COLUMN expires_at INTEGER");
}

}  // namespace

std::string tokenHash(std::string_view token) { return sha256Hex(token); }

Result<DevStore> openDevStore(const std::string& dataDir) {
    DevStore store;
    store.blobDir = pathJoin(dataDir, "blobs");
    RIDAZ_TRY(makeDirectories(store.blobDir, 0700));
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(pathJoin(dataDir, "devserver.sqlite3").c_str(), &db,
                             SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    store.db.reset(db);
    if (rc != SQLITE_OK) return fail(Error::InputOutput);
    RIDAZ_TRY(exec(store, kSchema));
    RIDAZ_TRY(createAuthTables(store));
    RIDAZ_TRY(createShareTables(store));
    RIDAZ_TRY(hashStoredTokens(store, "tokens"));
    RIDAZ_TRY(hashStoredTokens(store, "refresh_tokens"));
    RIDAZ_TRY(addTokenExpiry(store));
    return store;
}

Result<DeviceCredentials> createAccount(DevStore& store, std::string_view username) {
    std::string accountId = RIDAZ_TRY(randomHexId(systemRandom()));
    auto insert = RIDAZ_TRY(prepare(store, "INSERT INTO accounts (id, username) VALUES (?, ?)"));
    insert->text(accountId).text(username);
    RIDAZ_TRY(run(*insert));
    return createDevice(store, accountId);
}

Result<DeviceCredentials> createDevice(DevStore& store, std::string_view accountId) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT 1 FROM accounts WHERE id = ?"));
    find->text(accountId);
    if (!find->row()) return fail(Error::NotFound);
    DeviceCredentials credentials;
    credentials.accountId = std::string(accountId);
    credentials.deviceId = RIDAZ_TRY(randomHexId(systemRandom()));
    credentials.token = RIDAZ_TRY(randomHex(32));
    // A new device has pulled nothing, so everything uploaded so far is its
    // to pull: its acknowledged position starts at zero.
    auto device = RIDAZ_TRY(prepare(store, "INSERT INTO devices (id, account_id) VALUES (?, ?)"));
    device->text(credentials.deviceId).text(accountId);
    RIDAZ_TRY(run(*device));
    auto token =
        RIDAZ_TRY(prepare(store, "INSERT INTO tokens (token_hash, account_id, device_id) VALUES (?, ?, ?)"));
    token->text(tokenHash(credentials.token)).text(accountId).text(credentials.deviceId);
    RIDAZ_TRY(run(*token));
    return credentials;
}

Result<std::optional<TokenOwner>> lookupToken(DevStore& store, std::string_view token, std::int64_t nowSeconds) {
    auto find = RIDAZ_TRY(prepare(store,
                                  "SELECT account_id, device_id FROM tokens "
                                  "WHERE token_hash = ? AND (expires_at IS NULL OR expires_at > ?)"));
    find->text(tokenHash(token)).integer(nowSeconds);
    if (!find->row()) return std::optional<TokenOwner>{};
    return std::optional<TokenOwner>(TokenOwner{find->bytes(0), find->bytes(1)});
}

Result<std::optional<StoredIndex>> loadIndex(DevStore& store, std::string_view accountId) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT body, hash FROM vault_index WHERE account_id = ?"));
    find->text(accountId);
    if (!find->row()) return std::optional<StoredIndex>{};
    return std::optional<StoredIndex>(StoredIndex{find->bytes(0), find->bytes(1)});
}

Status saveIndex(DevStore& store, std::string_view accountId, std::string_view body, std::string_view hash) {
    auto upsert = RIDAZ_TRY(prepare(store,
                                    "INSERT INTO vault_index (account_id, body, hash) VALUES (?, ?, ?) "
                                    "ON CONFLICT (account_id) DO UPDATE SET body = excluded.body, hash = excluded.hash"));
    upsert->text(accountId).blob(body).text(hash);
    return run(*upsert);
}

Result<std::string> putBlob(DevStore& store, const TokenOwner& owner, std::string_view hash,
                            std::string_view body) {
    std::string folder = pathJoin(store.blobDir, owner.accountId);
    RIDAZ_TRY(makeDirectories(folder, 0700));
    RIDAZ_TRY(replaceFile(pathJoin(folder, hash), body, 0600));
    // The same bytes uploaded again keep their first place in the log: the
    // devices that had them listed still have them listed.
    auto insert = RIDAZ_TRY(prepare(store,
                                    "INSERT INTO uploads (account_id, device_id, hash) VALUES (?, ?, ?) "
                                    "ON CONFLICT (account_id, hash) DO NOTHING"));
    insert->text(owner.accountId).text(owner.deviceId).text(hash);
    RIDAZ_TRY(run(*insert));
    auto seq = RIDAZ_TRY(prepare(store, "SELECT seq FROM uploads WHERE account_id = ? AND hash = ?"));
    seq->text(owner.accountId).text(hash);
    if (!seq->row()) return fail(Error::InputOutput);
    return issueHead(store, owner.deviceId, seq->number(0), "upload");
}

Result<std::optional<std::string>> getBlob(DevStore& store, std::string_view accountId, std::string_view hash) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT 1 FROM uploads WHERE account_id = ? AND hash = ?"));
    find->text(accountId).text(hash);
    if (!find->row()) return std::optional<std::string>{};
    std::string path = pathJoin(pathJoin(store.blobDir, accountId), hash);
    return std::optional<std::string>(RIDAZ_TRY(readFileLimited(path, std::size_t{1} << 34)));
}

Result<SyncHeadState> syncHead(DevStore& store, const TokenOwner& owner, std::string_view shownHead) {
    return inTransaction(store, [&]() -> Result<SyncHeadState> {
        // Only a head this device got from a sync-head reply says what it has
        // pulled: the pull saves that head after writing every listed blob.
        // A head from a blob upload says nothing about other devices' uploads.
        auto shown = RIDAZ_TRY(prepare(store, "SELECT seq FROM heads WHERE head = ? AND device_id = ? AND kind = 'pull'"));
        shown->text(shownHead).text(owner.deviceId);
        if (shown->row()) {
            auto ack = RIDAZ_TRY(prepare(store, "UPDATE devices SET acked_seq = MAX(acked_seq, ?) WHERE id = ?"));
            ack->integer(shown->number(0)).text(owner.deviceId);
            RIDAZ_TRY(run(*ack));
        }
        auto latest = RIDAZ_TRY(prepare(store, "SELECT COALESCE(MAX(seq), 0) FROM uploads WHERE account_id = ?"));
        latest->text(owner.accountId);
        if (!latest->row()) return fail(Error::InputOutput);
        std::int64_t current = latest->number(0);

        auto list = RIDAZ_TRY(prepare(store,
                                      "SELECT hash FROM uploads WHERE account_id = ? AND device_id != ? AND seq <= ? "
                                      "AND seq > (SELECT acked_seq FROM devices WHERE id = ?) ORDER BY seq"));
        list->text(owner.accountId).text(owner.deviceId).integer(current).text(owner.deviceId);
        SyncHeadState state;
        while (list->row()) state.pull.push_back(list->bytes(0));
        // Nothing uploaded since the device was last answered: it gets the
        // same head again. A device at rest then sees its head stand still
        // and has nothing to save, and the heads do not pile up, one per
        // request. Heads handed out earlier stay valid.
        std::optional<std::string> held = RIDAZ_TRY(pullHeadAt(store, owner.deviceId, current));
        state.head = held ? std::move(*held) : RIDAZ_TRY(issueHead(store, owner.deviceId, current, "pull"));
        return state;
    });
}

Status saveShareKey(DevStore& store, std::string_view accountId, std::string_view json) {
    auto upsert = RIDAZ_TRY(prepare(store,
                                    "INSERT INTO share_keys (account_id, body) VALUES (?, ?) "
                                    "ON CONFLICT (account_id) DO UPDATE SET body = excluded.body"));
    upsert->text(accountId).text(json);
    return run(*upsert);
}

}  // namespace ridaz::devserver
