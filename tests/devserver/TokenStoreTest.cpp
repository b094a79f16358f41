/*
 * Checks that the store files access and refresh tokens by digest while callers go on presenting
 * the plain token, and that both kinds end on time. The tests take credentials from createAccount
 * or createDevice, get a session through rotateSession, then look its tokens up at chosen moments.
 * They also count rows by digest and search the raw database files for plain tokens. One test
 * writes a database with plain token columns by hand, which opening the store converts.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "devserver/AuthStore.hpp"
#include "devserver/DevStore.hpp"
#include "devserver/SqlQuery.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::devserver {
namespace {

// The time is an argument to rotateSession and the lookups, so expiry is tested by adding seconds
// to this and not by waiting.
constexpr std::int64_t kNow = 1'700'000'000;

// Every byte the store has on disk: the database and its write-ahead log.
std::string storeBytes(const std::string& dataDir) {
    std::string bytes;
    // The prefix match also takes in the -wal and -shm files that SQLite puts beside the database
    // under the same name.
    for (const auto& entry : std::filesystem::directory_iterator(dataDir))
        if (entry.is_regular_file() && entry.path().filename().string().starts_with("devserver.sqlite3"))
            bytes += test::readFile(entry.path());
    return bytes;
}

// A table name cannot be a bound parameter, so it is joined into the text, while the value is
// bound. count(*) gives a row even with no match, so row() holds for a count of 0 too.
std::int64_t rowsWith(DevStore& store, const std::string& table, std::string_view tokenHashValue) {
    auto q = prepare(store, "SELECT count(*) FROM " + table + " WHERE token_hash = ?").value();
    q->text(tokenHashValue);
    EXPECT_TRUE(q->row());
    return q->number(0);
}

TEST(DevServerTokens, BearerAndRefreshTokensAreKeptAndFoundOnlyAsDigests) {
    test::TempDir dir;
    DevStore store = openDevStore(dir.path).value();
    DeviceCredentials account = createAccount(store, "alice").value();
    IssuedSession session = rotateSession(store, account.accountId, account.deviceId, kNow).value();

    std::optional<TokenOwner> owner = lookupToken(store, session.access_token, kNow).value();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->accountId, account.accountId);
    EXPECT_EQ(owner->deviceId, account.deviceId);
    EXPECT_EQ(refreshTokenDevice(store, session.refresh_token, kNow).value(), account.deviceId);
    EXPECT_EQ(rowsWith(store, "tokens", tokenHash(session.access_token)), 1);
    EXPECT_EQ(rowsWith(store, "refresh_tokens", tokenHash(session.refresh_token)), 1);

    // What the database holds opens nothing: a stolen copy of it is no key.
    EXPECT_FALSE(lookupToken(store, tokenHash(session.access_token), kNow).value());
    EXPECT_FALSE(refreshTokenDevice(store, tokenHash(session.refresh_token), kNow).value());
    EXPECT_FALSE(lookupToken(store, "", kNow).value());
    // The moment of expiry itself is already too late for a refresh token.
    EXPECT_FALSE(refreshTokenDevice(store, session.refresh_token, session.refresh_expires_at).value());
    // Rotation dropped the test account's first token.
    EXPECT_FALSE(lookupToken(store, account.token, kNow).value());

    store = DevStore{};  // closed, so the log is folded into the file
    std::string onDisk = storeBytes(dir.path);
    // A search in an empty string finds nothing, so without this the checks below would pass on no
    // data.
    ASSERT_FALSE(onDisk.empty());
    // account.token was rotated out above but is searched for too, since SQLite can leave a
    // deleted row's bytes in the file.
    for (const std::string& token : {account.token, session.access_token, session.refresh_token})
        EXPECT_EQ(onDisk.find(token), std::string::npos) << "a token is stored as it is";
}

TEST(DevServerTokens, AStoreThatKeptTokensAsTheyAreKeepsItsSessionsAsDigests) {
    test::TempDir dir;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open((dir.path + "/devserver.sqlite3").c_str(), &raw), SQLITE_OK);
        std::unique_ptr<sqlite3, SqliteCloser> db(raw);
        // The plain tokens sit in a token column, and the tokens table has no expiry column.
        // 1800000000 is 100000000 seconds after kNow, so refresh-1 is still good when it is looked
        // up.
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "CREATE TABLE tokens (token TEXT PRIMARY KEY, account_id TEXT NOT NULL, "
                               "device_id TEXT NOT NULL);"
                               "CREATE TABLE refresh_tokens (token TEXT PRIMARY KEY, device_id TEXT NOT NULL, "
                               "expires_at INTEGER NOT NULL);"
                               "INSERT INTO tokens VALUES ('bearer-1', 'a1', 'd1'), ('bearer-2', 'a1', 'd2');"
                               "INSERT INTO refresh_tokens VALUES ('refresh-1', 'd1', 1800000000);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    DevStore store = openDevStore(dir.path).value();
    std::optional<TokenOwner> owner = lookupToken(store, "bearer-2", kNow).value();
    ASSERT_TRUE(owner);
    EXPECT_EQ(owner->deviceId, "d2");
    EXPECT_EQ(lookupToken(store, "bearer-1", kNow).value()->deviceId, "d1");
    EXPECT_TRUE(lookupToken(store, "bearer-2", kNow + 10 * kRefreshTokenSeconds).value()) << "no expiry to honour";
    EXPECT_EQ(refreshTokenDevice(store, "refresh-1", kNow).value(), "d1");
    // Looks for the plain text in token_hash: a conversion that only renamed the column would give
    // 1 here.
    EXPECT_EQ(rowsWith(store, "tokens", "bearer-1"), 0);
    EXPECT_EQ(rowsWith(store, "refresh_tokens", "refresh-1"), 0);

    // Opening again finds nothing more to convert: a digest is not hashed twice.
    store = openDevStore(dir.path).value();
    // Lookup hashes the token it is shown once, so a row hashed twice would no longer be found.
    EXPECT_EQ(lookupToken(store, "bearer-1", kNow).value()->deviceId, "d1");
    EXPECT_EQ(refreshTokenDevice(store, "refresh-1", kNow).value(), "d1");
}

// An access token works until its expiry and not from that second on; a
// server run may shorten the lifetime; the bare devices of test mode keep
// tokens without an expiry.
TEST(DevServerTokens, AccessTokensStopWorkingAtTheirExpiry) {
    test::TempDir dir;
    DevStore store = openDevStore(dir.path).value();
    DeviceCredentials account = createAccount(store, "alice").value();
    EXPECT_TRUE(lookupToken(store, account.token, kNow + 10 * kRefreshTokenSeconds).value());

    IssuedSession hour = rotateSession(store, account.accountId, account.deviceId, kNow).value();
    EXPECT_EQ(hour.access_expires_at, kNow + 3600);
    // Counts for sessions issued from here on: the hour token keeps its 3600 seconds.
    store.accessTokenSeconds = 5;
    // A second device, because rotating the first again would drop the hour token that the table
    // below still needs.
    DeviceCredentials other = createDevice(store, account.accountId).value();
    IssuedSession brief = rotateSession(store, account.accountId, other.deviceId, kNow).value();
    EXPECT_EQ(brief.access_expires_at, kNow + 5);
    struct Row {
        const std::string& token;
        std::int64_t at;
        bool works;
    };
    const Row rows[] = {
        {hour.access_token, kNow + 3599, true},  {hour.access_token, kNow + 3600, false},
        {brief.access_token, kNow + 4, true},    {brief.access_token, kNow + 5, false},
        {brief.access_token, kNow + 6, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(lookupToken(store, row.token, row.at).value().has_value(), row.works) << row.at - kNow;
    // The refresh token outlives the access token it came with.
    EXPECT_EQ(refreshTokenDevice(store, brief.refresh_token, kNow + 6).value(), other.deviceId);
}

}  // namespace
}  // namespace ridaz::devserver
