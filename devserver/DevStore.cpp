#include "devserver/DevStore.hpp"

#include "core/FileSystem.hpp"
#include "core/Hex.hpp"
#include "core/Random.hpp"
#include "core/SealedEnvelope.hpp"
#include "devserver/AuthStore.hpp"
#include "devserver/ShareStore.hpp"

namespace ridaz::devserver {

namespace {

constexpr const char* kSchema = R"(
PRAGMA journal_mode = WAL;
CREATE TABLE IF NOT EXISTS accounts (id TEXT PRIMARY KEY, username TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS devices (
  id TEXT PRIMARY KEY, account_id TEXT NOT NULL, acked_seq INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS tokens (
  token TEXT PRIMARY KEY, account_id TEXT NOT NULL, device_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS vault_index (
  account_id TEXT PRIMARY KEY, body BLOB NOT NULL, hash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS uploads (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, account_id TEXT NOT NULL, device_id TEXT NOT NULL,
  hash TEXT NOT NULL, UNIQUE (account_id, hash));
CREATE TABLE IF NOT EXISTS heads (
  head TEXT PRIMARY KEY, device_id TEXT NOT NULL, seq INTEGER NOT NULL, kind TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS share_keys (account_id TEXT PRIMARY KEY, body TEXT NOT NULL);
)";

// One prepared statement, finalised when it goes.
struct Statement {
    sqlite3_stmt* stmt = nullptr;
    Statement() = default;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite3_finalize(stmt); }
};

Result<std::unique_ptr<Statement>> prepare(DevStore& store, std::string_view sql) {
    auto statement = std::make_unique<Statement>();
    if (sqlite3_prepare_v2(store.db.get(), sql.data(), static_cast<int>(sql.size()), &statement->stmt,
                           nullptr) != SQLITE_OK)
        return fail(Error::InputOutput);
    return statement;
}

void bindText(Statement& s, int at, std::string_view text) {
    sqlite3_bind_text(s.stmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

void bindBlob(Statement& s, int at, std::string_view bytes) {
    sqlite3_bind_blob64(s.stmt, at, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

std::string columnText(Statement& s, int at) {
    const void* data = sqlite3_column_blob(s.stmt, at);
    int size = sqlite3_column_bytes(s.stmt, at);
    if (!data || size <= 0) return {};
    return std::string(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

// Runs a statement that returns no rows.
Status run(Statement& s) {
    int rc = sqlite3_step(s.stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) return fail(Error::InputOutput);
    return {};
}

Status exec(DevStore& store, const char* sql) {
    if (sqlite3_exec(store.db.get(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) return fail(Error::InputOutput);
    return {};
}

Result<std::string> randomHex(std::size_t bytes) {
    std::vector<std::uint8_t> raw(bytes);
    RIDAZ_TRY(randomFill(systemRandom(), raw));
    return hexEncode(raw);
}

Result<std::string> issueHead(DevStore& store, std::string_view deviceId, std::int64_t seq, std::string_view kind) {
    std::string head = std::string(kind.substr(0, 1)) + std::to_string(seq) + "." + RIDAZ_TRY(randomHex(8));
    auto insert = RIDAZ_TRY(prepare(store, "INSERT INTO heads (head, device_id, seq, kind) VALUES (?, ?, ?, ?)"));
    bindText(*insert, 1, head);
    bindText(*insert, 2, deviceId);
    sqlite3_bind_int64(insert->stmt, 3, seq);
    bindText(*insert, 4, kind);
    RIDAZ_TRY(run(*insert));
    return head;
}

}  // namespace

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
    return store;
}

Result<DeviceCredentials> createAccount(DevStore& store, std::string_view username) {
    std::string accountId = RIDAZ_TRY(randomHexId(systemRandom()));
    auto insert = RIDAZ_TRY(prepare(store, "INSERT INTO accounts (id, username) VALUES (?, ?)"));
    bindText(*insert, 1, accountId);
    bindText(*insert, 2, username);
    RIDAZ_TRY(run(*insert));
    return createDevice(store, accountId);
}

Result<DeviceCredentials> createDevice(DevStore& store, std::string_view accountId) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT 1 FROM accounts WHERE id = ?"));
    bindText(*find, 1, accountId);
    if (sqlite3_step(find->stmt) != SQLITE_ROW) return fail(Error::NotFound);
    DeviceCredentials credentials;
    credentials.accountId = std::string(accountId);
    credentials.deviceId = RIDAZ_TRY(randomHexId(systemRandom()));
    credentials.token = RIDAZ_TRY(randomHex(32));
    // A new device has pulled nothing, so everything uploaded so far is its
    // to pull: its acknowledged position starts at zero.
    auto device = RIDAZ_TRY(prepare(store, "INSERT INTO devices (id, account_id) VALUES (?, ?)"));
    bindText(*device, 1, credentials.deviceId);
    bindText(*device, 2, accountId);
    RIDAZ_TRY(run(*device));
    auto token = RIDAZ_TRY(prepare(store, "INSERT INTO tokens (token, account_id, device_id) VALUES (?, ?, ?)"));
    bindText(*token, 1, credentials.token);
    bindText(*token, 2, accountId);
    bindText(*token, 3, credentials.deviceId);
    RIDAZ_TRY(run(*token));
    return credentials;
}

Result<std::optional<TokenOwner>> lookupToken(DevStore& store, std::string_view token) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT account_id, device_id FROM tokens WHERE token = ?"));
    bindText(*find, 1, token);
    if (sqlite3_step(find->stmt) != SQLITE_ROW) return std::optional<TokenOwner>{};
    return std::optional<TokenOwner>(TokenOwner{columnText(*find, 0), columnText(*find, 1)});
}

Result<std::optional<StoredIndex>> loadIndex(DevStore& store, std::string_view accountId) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT body, hash FROM vault_index WHERE account_id = ?"));
    bindText(*find, 1, accountId);
    if (sqlite3_step(find->stmt) != SQLITE_ROW) return std::optional<StoredIndex>{};
    return std::optional<StoredIndex>(StoredIndex{columnText(*find, 0), columnText(*find, 1)});
}

Status saveIndex(DevStore& store, std::string_view accountId, std::string_view body, std::string_view hash) {
    auto upsert = RIDAZ_TRY(prepare(store,
                                    "INSERT INTO vault_index (account_id, body, hash) VALUES (?, ?, ?) "
                                    "ON CONFLICT (account_id) DO UPDATE SET body = excluded.body, hash = excluded.hash"));
    bindText(*upsert, 1, accountId);
    bindBlob(*upsert, 2, body);
    bindText(*upsert, 3, hash);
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
    bindText(*insert, 1, owner.accountId);
    bindText(*insert, 2, owner.deviceId);
    bindText(*insert, 3, hash);
    RIDAZ_TRY(run(*insert));
    auto seq = RIDAZ_TRY(prepare(store, "SELECT seq FROM uploads WHERE account_id = ? AND hash = ?"));
    bindText(*seq, 1, owner.accountId);
    bindText(*seq, 2, hash);
    if (sqlite3_step(seq->stmt) != SQLITE_ROW) return fail(Error::InputOutput);
    return issueHead(store, owner.deviceId, sqlite3_column_int64(seq->stmt, 0), "upload");
}

Result<std::optional<std::string>> getBlob(DevStore& store, std::string_view accountId, std::string_view hash) {
    auto find = RIDAZ_TRY(prepare(store, "SELECT 1 FROM uploads WHERE account_id = ? AND hash = ?"));
    bindText(*find, 1, accountId);
    bindText(*find, 2, hash);
    if (sqlite3_step(find->stmt) != SQLITE_ROW) return std::optional<std::string>{};
    std::string path = pathJoin(pathJoin(store.blobDir, accountId), hash);
    return std::optional<std::string>(RIDAZ_TRY(readFileLimited(path, std::size_t{1} << 34)));
}

Result<SyncHeadState> syncHead(DevStore& store, const TokenOwner& owner, std::string_view shownHead) {
    RIDAZ_TRY(exec(store, "BEGIN IMMEDIATE"));
    auto body = [&]() -> Result<SyncHeadState> {
        // Only a head this device got from a sync-head reply says what it has
        // pulled: the pull saves that head after writing every listed blob.
        // A head from a blob upload says nothing about other devices' uploads.
        auto shown = RIDAZ_TRY(prepare(store, "SELECT seq FROM heads WHERE head = ? AND device_id = ? AND kind = 'pull'"));
        bindText(*shown, 1, shownHead);
        bindText(*shown, 2, owner.deviceId);
        if (sqlite3_step(shown->stmt) == SQLITE_ROW) {
            auto ack = RIDAZ_TRY(prepare(store, "UPDATE devices SET acked_seq = MAX(acked_seq, ?) WHERE id = ?"));
            sqlite3_bind_int64(ack->stmt, 1, sqlite3_column_int64(shown->stmt, 0));
            bindText(*ack, 2, owner.deviceId);
            RIDAZ_TRY(run(*ack));
        }
        auto latest = RIDAZ_TRY(prepare(store, "SELECT COALESCE(MAX(seq), 0) FROM uploads WHERE account_id = ?"));
        bindText(*latest, 1, owner.accountId);
        if (sqlite3_step(latest->stmt) != SQLITE_ROW) return fail(Error::InputOutput);
        std::int64_t current = sqlite3_column_int64(latest->stmt, 0);

        auto list = RIDAZ_TRY(prepare(store,
                                      "SELECT hash FROM uploads WHERE account_id = ? AND device_id != ? AND seq <= ? "
                                      "AND seq > (SELECT acked_seq FROM devices WHERE id = ?) ORDER BY seq"));
        bindText(*list, 1, owner.accountId);
        bindText(*list, 2, owner.deviceId);
        sqlite3_bind_int64(list->stmt, 3, current);
        bindText(*list, 4, owner.deviceId);
        SyncHeadState state;
        while (sqlite3_step(list->stmt) == SQLITE_ROW) state.pull.push_back(columnText(*list, 0));
        state.head = RIDAZ_TRY(issueHead(store, owner.deviceId, current, "pull"));
        return state;
    }();
    if (!body) {
        (void)exec(store, "ROLLBACK");
        return body;
    }
    RIDAZ_TRY(exec(store, "COMMIT"));
    return body;
}

Status saveShareKey(DevStore& store, std::string_view accountId, std::string_view json) {
    auto upsert = RIDAZ_TRY(prepare(store,
                                    "INSERT INTO share_keys (account_id, body) VALUES (?, ?) "
                                    "ON CONFLICT (account_id) DO UPDATE SET body = excluded.body"));
    bindText(*upsert, 1, accountId);
    bindText(*upsert, 2, json);
    return run(*upsert);
}

}  // namespace ridaz::devserver
