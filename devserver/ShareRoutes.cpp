// Shares: the look-up of another account's published share key, the upload
// of a sealed manifest, the grants that address it to recipients, and the
// list of grants addressed to the caller.
//
// The server checks the form of what it keeps and who may change it: only a
// share's owner adds grants, only to accounts it knows, and a manifest may
// only name blobs its owner uploaded. It cannot check a manifest or a grant
// against anything: both are sealed.
#include <mutex>

#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "devserver/Routes.hpp"
#include "devserver/ShareStore.hpp"

namespace ridaz::devserver {

namespace {

// The id, signature and sealed key lengths count hex digits, two to a byte: 16, 64 and 80 bytes.
// The username bound is 128 bytes in hex, while kAccountIdMax counts the characters of the id as
// it stands.
constexpr std::size_t kShareIdLength = 32;
constexpr std::size_t kSignatureLength = 128;
constexpr std::size_t kSealedShareKeyLength = 160;
constexpr std::size_t kUsernameHexMax = 2 * 128;
constexpr std::size_t kAccountIdMax = 128;
constexpr std::size_t kGrantsMax = 64;
constexpr std::size_t kBlobHashesMax = 1000;

void postShareKeyLookup(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto doc = readJsonBody(req, res);
    if (!doc) return;
    auto username = jsonRequiredBytes(jsonRoot(*doc), "username");
    if (!username || !isLowerHexUpTo(*username, kUsernameHexMax)) return answer(res, 400, "bad username\n");
    std::lock_guard guard(state.lock);
    // The result has two layers: a failed outer one is a store error, an empty inner one means
    // that no key was found. The same two tests follow the other store look-ups in this file.
    auto found = findShareKeyByUsername(state.store, *username);
    if (!found) return answer(res, 500, "store error\n");
    if (!*found) return answer(res, 404, "no share key for that username\n");
    // The stored body is parsed again and three of its fields are copied out, so anything else it
    // holds stays on the server. A body that lacks one of them answers 500, because the fault is
    // then in the stored data and not in the request. Nothing partial is sent, as the writer's
    // text goes out only after the loop.
    auto published = jsonParse((*found)->body);
    if (!published) return answer(res, 500, "store error\n");
    JsonRef root = jsonRoot(*published);
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "account_id");
    jsonString(w, (*found)->account_id);
    for (const char* key : {"share_pk", "identity_pk", "share_key_sig"}) {
        auto value = jsonRequiredBytes(root, key);
        if (!value) return answer(res, 500, "store error\n");
        jsonKey(w, key);
        jsonString(w, *value);
    }
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void putShare(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    StoredShare share;
    share.share_id = req.matches[1];
    share.owner_account_id = owner->accountId;
    if (!isLowerHex(share.share_id, kShareIdLength)) return answer(res, 400, "bad share id\n");
    auto doc = readJsonBody(req, res);
    if (!doc) return;
    JsonRef root = jsonRoot(*doc);
    auto manifest = jsonRequiredBytes(root, "manifest");
    // The manifest's own size is passed as the maximum, so this tests form alone: not empty,
    // lowercase hex, whole bytes. "abc" fails for its odd length.
    if (!manifest || !isLowerHexUpTo(*manifest, manifest->size())) return answer(res, 400, "bad manifest\n");
    share.manifest = std::move(*manifest);
    auto signature = jsonRequiredBytes(root, "manifest_sig");
    if (!signature || !isLowerHex(*signature, kSignatureLength)) return answer(res, 400, "bad manifest_sig\n");
    share.manifest_sig = std::move(*signature);
    // When the member is absent, share.expires_at keeps its default; when present, it must be an
    // integer.
    if (std::optional<JsonRef> expires = jsonOptional(root, "expires_at")) {
        auto at = jsonAsInt(*expires);
        if (!at) return answer(res, 400, "bad expires_at\n");
        share.expires_at = *at;
    }
    auto hashes = jsonRequired(root, "blob_hashes");
    if (!hashes) return answer(res, 400, "blob_hashes missing\n");
    auto items = jsonItems(*hashes);
    if (!items) return answer(res, 400, "bad blob_hashes\n");
    for (JsonMember item : *items) {
        auto hash = jsonAsText(item.value);
        if (!hash || !isLowerHex(*hash, kHashLength)) return answer(res, 400, "bad blob hash\n");
        share.blob_hashes.emplace_back(*hash);
    }
    // From 1 to 1000 hashes are accepted. A hash listed twice counts twice and is kept twice, in
    // the order sent.
    if (share.blob_hashes.empty() || share.blob_hashes.size() > kBlobHashesMax)
        return answer(res, 400, "bad number of blob hashes\n");

    // One guard covers the blob checks, the id check and the save, so no other request can take
    // the id between the last two.
    std::lock_guard guard(state.lock);
    for (const std::string& hash : share.blob_hashes) {
        auto has = accountHasBlob(state.store, owner->accountId, hash);
        if (!has) return answer(res, 500, "store error\n");
        // The look-up is limited to the caller's uploads, so a hash that only another account
        // uploaded gets the same answer as one nobody did.
        if (!*has) return answer(res, 400, "not a blob of this account\n");
    }
    // Share ids are drawn at random and never reused: grants already given
    // would otherwise open a manifest their recipients were never sent.
    auto existing = shareOwner(state.store, share.share_id);
    if (!existing) return answer(res, 500, "store error\n");
    // An id with an owner is refused even when that owner is the caller: repeating a successful
    // PUT gets 409 and leaves the stored share as it was.
    if (*existing) return answer(res, 409, "share id in use\n");
    if (!saveShare(state.store, share)) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
}

void postGrants(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::string shareId = req.matches[1];
    if (!isLowerHex(shareId, kShareIdLength)) return answer(res, 400, "bad share id\n");
    auto doc = readJsonBody(req, res);
    if (!doc) return;
    auto list = jsonRequired(jsonRoot(*doc), "grants");
    if (!list) return answer(res, 400, "grants missing\n");
    auto items = jsonItems(*list);
    if (!items) return answer(res, 400, "bad grants\n");
    std::vector<StoredGrant> grants;
    // The whole list is checked for form before anything is stored, so one bad entry refuses the
    // request. Whether a recipient exists is asked later, under the lock.
    for (JsonMember item : *items) {
        auto recipient = jsonRequiredBytes(item.value, "recipient_id");
        auto sealed = jsonRequiredBytes(item.value, "sealed_shk");
        if (!recipient || recipient->empty() || recipient->size() > kAccountIdMax)
            return answer(res, 400, "bad recipient_id\n");
        if (!sealed || !isLowerHex(*sealed, kSealedShareKeyLength)) return answer(res, 400, "bad sealed_shk\n");
        grants.push_back(StoredGrant{std::move(*recipient), std::move(*sealed)});
    }
    if (grants.empty() || grants.size() > kGrantsMax) return answer(res, 400, "bad number of grants\n");

    std::lock_guard guard(state.lock);
    auto shareOwnerId = shareOwner(state.store, shareId);
    if (!shareOwnerId) return answer(res, 500, "store error\n");
    if (!*shareOwnerId) return answer(res, 404, "no such share\n");
    // The first star opens the Result and the second the optional; both were tested just above,
    // and that order must stay.
    if (**shareOwnerId != owner->accountId) return answer(res, 403, "not the share's owner\n");
    // All recipients are looked up before the first grant is written, so an unknown one in last
    // place still leaves the store unchanged.
    for (const StoredGrant& grant : grants) {
        auto known = accountExists(state.store, grant.recipient_id);
        if (!known) return answer(res, 500, "store error\n");
        if (!*known) return answer(res, 404, "unknown recipient\n");
    }
    if (!saveGrants(state.store, shareId, grants)) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
}

void getIncoming(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::lock_guard guard(state.lock);
    // The account id comes from the token and not from the request, so callers list only the
    // grants addressed to themselves.
    auto grants = incomingGrants(state.store, owner->accountId);
    if (!grants) return answer(res, 500, "store error\n");
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "shares");
    jsonArrayBegin(w);
    for (const IncomingGrant& grant : *grants) {
        jsonObjectBegin(w);
        jsonKey(w, "share_id");
        jsonString(w, grant.share_id);
        jsonKey(w, "owner_username");
        jsonString(w, grant.owner_username);
        jsonKey(w, "owner_account_id");
        jsonString(w, grant.owner_account_id);
        jsonKey(w, "sealed_shk");
        jsonString(w, grant.sealed_shk);
        jsonKey(w, "expires_at");
        // The member is present either way, with null for a share that has no expiry. Shares past
        // their expiry are listed too, since neither this loop nor the query compares times.
        if (grant.expires_at)
            jsonInt(w, *grant.expires_at);
        else
            jsonNull(w);
        jsonKey(w, "state");
        jsonString(w, grant.state);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

}  // namespace

// The id patterns take any text without a slash, even none, so a malformed id reaches the handler
// and gets its 400 instead of an unmatched path. "incoming" fits the id pattern as well, but that
// one is registered for PUT and the list for GET. Excluding the slash keeps the /grants path out
// of the shorter pattern.
void addShareRoutes(Router& router) {
    addRoute(router, "/v1/accounts/share-key", "POST /v1/accounts/share-key", postShareKeyLookup);
    addRoute(router, "/v1/shares/incoming", "GET /v1/shares/incoming", getIncoming);
    addRoute(router, R"(/v1/shares/([^/]*))", "PUT /v1/shares", putShare);
    addRoute(router, R"(/v1/shares/([^/]*)/grants)", "POST /v1/shares/grants", postGrants);
}

}  // namespace ridaz::devserver
