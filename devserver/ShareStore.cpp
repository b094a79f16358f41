/*
 * Keeps shares and their grants in two SQL tables and answers the look-ups the share endpoints
 * make. The queries bind their values in the order of the question marks, and a failed preparation
 * goes back to the caller through RIDAZ_TRY. Where a row may be missing, an empty optional inside
 * a successful Result says so, which keeps "not there" apart from a store error. Nothing here
 * takes a lock: the share endpoints call in while holding state.lock. The tables must have been
 * created before shares or grants are used.
 */
#include "devserver/ShareStore.hpp"

#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "devserver/SqlQuery.hpp"

namespace ridaz::devserver {

namespace {

// Grants refer to shares and accounts by id; a share keeps its blob list as
// the JSON array it came in.
constexpr const char* kShareSchema = R"(
CREATE TABLE IF NOT EXISTS shares (
  share_id TEXT PRIMARY KEY, owner_account_id TEXT NOT NULL, manifest TEXT NOT NULL,
  manifest_sig TEXT NOT NULL, expires_at INTEGER, blob_hashes TEXT NOT NULL,
  state TEXT NOT NULL DEFAULT 'active');
CREATE TABLE IF NOT EXISTS share_grants (
  seq INTEGER PRIMARY KEY AUTOINCREMENT, share_id TEXT NOT NULL, recipient_id TEXT NOT NULL,
  sealed_shk TEXT NOT NULL, UNIQUE (share_id, recipient_id));
)";

// The account a username names: registered accounts by the hex of their
// name, test-mode accounts (which have no registration record) by the name
// itself.
Result<std::optional<std::string>> accountOfUsername(DevStore& store, std::string_view usernameHex) {
    auto registered = RIDAZ_TRY(prepare(store, "SELECT account_id FROM auth_accounts WHERE username_hex = ?"));
    registered->text(usernameHex);
    if (registered->row()) return std::optional<std::string>(registered->column(0));
    // No registered name matched, so the hex is turned back into the name itself: 646576 becomes
    // "dev". Text that does not decode names nobody and is not an error.
    std::optional<std::vector<std::uint8_t>> name = hexDecode(usernameHex);
    if (!name) return std::optional<std::string>{};
    // The NOT IN clause keeps registered accounts out of this second search, so they are found by
    // their registered name and not by what accounts.username holds for them.
    auto bare = RIDAZ_TRY(prepare(store,
                                  "SELECT id FROM accounts WHERE username = ? "
                                  "AND id NOT IN (SELECT account_id FROM auth_accounts)"));
    bare->text(std::string_view(reinterpret_cast<const char*>(name->data()), name->size()));
    if (bare->row()) return std::optional<std::string>(bare->column(0));
    return std::optional<std::string>{};
}

// The name an account goes by, as its owner's shares show it.
Result<std::string> usernameOf(DevStore& store, std::string_view accountId) {
    auto registered = RIDAZ_TRY(prepare(store, "SELECT username_hex FROM auth_accounts WHERE account_id = ?"));
    registered->text(accountId);
    if (registered->row()) {
        std::optional<std::vector<std::uint8_t>> name = hexDecode(registered->column(0));
        // A stored name that does not decode falls through to the accounts table. With no row
        // there either, the result is an empty name and not an error, so one nameless owner does
        // not fail a whole list.
        if (name) return std::string(name->begin(), name->end());
    }
    auto bare = RIDAZ_TRY(prepare(store, "SELECT username FROM accounts WHERE id = ?"));
    bare->text(accountId);
    if (bare->row()) return bare->column(0);
    return std::string();
}

}  // namespace

Status createShareTables(DevStore& store) { return exec(store, kShareSchema); }

// An unknown username and an account without a published key both give an empty optional, so the
// caller cannot tell them apart. The body is returned as stored, unparsed.
Result<std::optional<PublishedShareKey>> findShareKeyByUsername(DevStore& store, std::string_view usernameHex) {
    std::optional<std::string> accountId = RIDAZ_TRY(accountOfUsername(store, usernameHex));
    if (!accountId) return std::optional<PublishedShareKey>{};
    auto key = RIDAZ_TRY(prepare(store, "SELECT body FROM share_keys WHERE account_id = ?"));
    key->text(*accountId);
    if (!key->row()) return std::optional<PublishedShareKey>{};
    return std::optional<PublishedShareKey>(PublishedShareKey{*accountId, key->column(0)});
}

Result<bool> accountExists(DevStore& store, std::string_view accountId) {
    auto q = RIDAZ_TRY(prepare(store, "SELECT 1 FROM accounts WHERE id = ?"));
    q->text(accountId);
    return q->row();
}

Result<bool> accountHasBlob(DevStore& store, std::string_view accountId, std::string_view hash) {
    auto q = RIDAZ_TRY(prepare(store, "SELECT 1 FROM uploads WHERE account_id = ? AND hash = ?"));
    q->text(accountId).text(hash);
    return q->row();
}

Result<std::optional<std::string>> shareOwner(DevStore& store, std::string_view shareId) {
    auto q = RIDAZ_TRY(prepare(store, "SELECT owner_account_id FROM shares WHERE share_id = ?"));
    q->text(shareId);
    if (!q->row()) return std::optional<std::string>{};
    return std::optional<std::string>(q->column(0));
}

// The insert leaves `state` out, so a new share starts as 'active' by the column's default. It is
// a plain INSERT: a share_id already present breaks the primary key and fails instead of
// overwriting. putShare asks shareOwner first, which turns that case into a 409.
Status saveShare(DevStore& store, const StoredShare& share) {
    JsonWriter hashes;
    jsonArrayBegin(hashes);
    for (const std::string& hash : share.blob_hashes) jsonString(hashes, hash);
    jsonArrayEnd(hashes);
    auto q = RIDAZ_TRY(prepare(store,
                               "INSERT INTO shares (share_id, owner_account_id, manifest, manifest_sig, expires_at, "
                               "blob_hashes) VALUES (?, ?, ?, ?, ?, ?)"));
    q->text(share.share_id)
        .text(share.owner_account_id)
        .text(share.manifest)
        .text(share.manifest_sig)
        .optionalInteger(share.expires_at)
        .text(hashes.out);
    return run(*q);
}

Status saveGrants(DevStore& store, std::string_view shareId, const std::vector<StoredGrant>& grants) {
    // All the grants or none: a recipient never sees half a request's effect.
    return inTransaction(store, [&]() -> Status {
        for (const StoredGrant& grant : grants) {
            // On a repeated grant the existing row is updated and keeps its seq, so the share
            // holds its place in the recipient's list. If one request names a recipient twice, the
            // later sealed key wins.
            auto q = RIDAZ_TRY(prepare(store,
                                       "INSERT INTO share_grants (share_id, recipient_id, sealed_shk) VALUES (?, ?, ?) "
                                       "ON CONFLICT (share_id, recipient_id) DO UPDATE SET sealed_shk = excluded.sealed_shk"));
            q->text(shareId).text(grant.recipient_id).text(grant.sealed_shk);
            // A failure here returns from the lambda, not from saveGrants, which is how
            // inTransaction learns of it.
            RIDAZ_TRY(run(*q));
        }
        return Status{};
    });
}

Result<std::vector<IncomingGrant>> incomingGrants(DevStore& store, std::string_view recipientId) {
    // The inner join leaves out a grant whose share has no row. Grants come in the order they were
    // first given. The column numbers below follow this SELECT list, so the two must change
    // together.
    auto q = RIDAZ_TRY(prepare(store,
                               "SELECT g.share_id, s.owner_account_id, g.sealed_shk, s.expires_at, s.state "
                               "FROM share_grants g JOIN shares s ON s.share_id = g.share_id "
                               "WHERE g.recipient_id = ? ORDER BY g.seq"));
    q->text(recipientId);
    std::vector<IncomingGrant> grants;
    while (q->row()) {
        IncomingGrant grant;
        grant.share_id = q->column(0);
        grant.owner_account_id = q->column(1);
        grant.sealed_shk = q->column(2);
        grant.expires_at = q->integerOrNull(3);
        grant.state = q->column(4);
        grants.push_back(std::move(grant));
    }
    // The names are filled in once all rows have been read, with one look-up per grant even when
    // owners repeat. A look-up that fails makes the whole call fail.
    for (IncomingGrant& grant : grants) grant.owner_username = RIDAZ_TRY(usernameOf(store, grant.owner_account_id));
    return grants;
}

}  // namespace ridaz::devserver
