// The development server's lasting state in one SQLite file: accounts,
// devices, bearer tokens, the sealed index with its hash, blob records, the
// upload log behind the sync heads, and published share keys. Blob bytes live
// as files beside the database.
//
// Not thread-safe by itself: the server calls it under one lock, which also
// makes every compare-and-swap of the index atomic.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"

namespace ridaz::devserver {

// Closes the database connection.
struct SqliteCloser {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// How long an access token that signing in or a refresh issues is good
// for, in seconds, unless the server's run shortens it.
inline constexpr std::int64_t kAccessTokenSeconds = 3600;

// The open store: the database and the folder of blob files.
struct DevStore {
    std::unique_ptr<sqlite3, SqliteCloser> db;
    std::string blobDir;
    std::int64_t accessTokenSeconds = kAccessTokenSeconds;
};

// Who a bearer token belongs to.
struct TokenOwner {
    std::string accountId;
    std::string deviceId;
};

// A device's new credentials, as test mode hands them out.
struct DeviceCredentials {
    std::string accountId;
    std::string deviceId;
    std::string token;
};

// The sealed index of an account with the hash it was stored under.
struct StoredIndex {
    std::string body;
    std::string hash;
};

// The outcome of POST /v1/sync/head for one device.
struct SyncHeadState {
    std::string head;
    std::vector<std::string> pull;
};

// What the store keeps of a bearer or refresh token: its SHA-256 in hex. The
// database then holds no token that works, and a look-up matches digests
// instead of comparing the secret itself.
std::string tokenHash(std::string_view token);

// Opens (creating when needed) the store in `dataDir`.
Result<DevStore> openDevStore(const std::string& dataDir);

Result<DeviceCredentials> createAccount(DevStore& store, std::string_view username);
Result<DeviceCredentials> createDevice(DevStore& store, std::string_view accountId);
// The owner of a bearer token, found by the token's digest; none once the
// token expired at `nowSeconds` (Unix time). The bare devices of test mode
// hold tokens without an expiry.
Result<std::optional<TokenOwner>> lookupToken(DevStore& store, std::string_view token, std::int64_t nowSeconds);

Result<std::optional<StoredIndex>> loadIndex(DevStore& store, std::string_view accountId);
Status saveIndex(DevStore& store, std::string_view accountId, std::string_view body, std::string_view hash);

// Stores a blob and logs its upload; returns the head to give the uploader.
Result<std::string> putBlob(DevStore& store, const TokenOwner& owner, std::string_view hash,
                            std::string_view body);
Result<std::optional<std::string>> getBlob(DevStore& store, std::string_view accountId, std::string_view hash);

// Takes the head a device shows, advances what the device has acknowledged
// when that head allows it, and answers the new head and the pull list.
Result<SyncHeadState> syncHead(DevStore& store, const TokenOwner& owner, std::string_view shownHead);

Status saveShareKey(DevStore& store, std::string_view accountId, std::string_view json);

}  // namespace ridaz::devserver
