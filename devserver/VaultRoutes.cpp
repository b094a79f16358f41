/*
 * Answers the HTTP requests for an account's index, blobs, sync head and share key. Each handler
 * first authenticates the request and stops if that gives no account, then checks what was sent,
 * and only then takes state.lock for its work on the store. The lock is held until the handler
 * returns, so the reply matches the state the store call saw. Bad input ends in 400 before the
 * store is touched, and a failing store in 500.
 */
#include <mutex>
#include <string>
#include <string_view>

#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "devserver/Routes.hpp"

namespace ridaz::devserver {

namespace {

// The entity tag of a stored index: its hash, quoted.
std::string indexTag(std::string_view hash) { return "\"" + std::string(hash) + "\""; }

// Whether an If-None-Match value names the stored index: one of its
// comma-separated tags (weak or strong) is the index's, or it is "*".
bool namesStoredIndex(std::string_view value, std::string_view hash) {
    // The tag keeps its quotes for the comparison, so a bare hash does not match. For a stored
    // hash cd, the value W/"ab", "cd" fails on its first item and matches on its second, once the
    // space before it is trimmed.
    const std::string tag = indexTag(hash);
    while (!value.empty()) {
        const std::size_t comma = value.find(',');
        std::string_view item = value.substr(0, comma);
        // The last item has no comma after it. Without this test npos + 1 would wrap to 0, the
        // whole value would be taken again and the loop would not end.
        value = comma == std::string_view::npos ? std::string_view() : value.substr(comma + 1);
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
        // If-None-Match compares weakly, so a tag marked weak counts the same as a strong one.
        if (item.starts_with("W/")) item.remove_prefix(2);
        if (item == "*" || item == tag) return true;
    }
    return false;
}

void getIndex(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::lock_guard guard(state.lock);
    auto stored = loadIndex(state.store, owner->accountId);
    // The result has two layers: the outer one fails when the store does, the inner one is empty
    // when the account has no index yet, which is answered with 204 and no tag.
    if (!stored) return answer(res, 500, "store error\n");
    if (!*stored) {
        res.status = 204;
        return;
    }
    // A device that holds the stored index already is told so, and spared
    // its download and opening.
    res.set_header("ETag", indexTag((*stored)->hash));
    // The ETag is set before this test so that a 304 carries it just as a 200 does.
    if (req.has_header("If-None-Match") && namesStoredIndex(req.get_header_value("If-None-Match"), (*stored)->hash)) {
        res.status = 304;
        return;
    }
    res.status = 200;
    res.set_content((*stored)->body, "application/octet-stream");
}

void putIndex(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    if (req.body.empty()) return answer(res, 400, "empty index\n");
    if (!req.has_header("X-Index-Hash")) return answer(res, 400, "X-Index-Hash missing\n");
    // The hash is recomputed from the bytes received, so a body cut short or altered on its way is
    // refused and the stored index stays as it was.
    if (req.get_header_value("X-Index-Hash") != sha256Hex(req.body))
        return answer(res, 400, "X-Index-Hash does not match the body\n");
    std::optional<std::string> ifMatch;
    if (req.has_header("If-Match")) ifMatch = req.get_header_value("If-Match");

    // One lock must span the load, the comparison and the save. If two devices both edited index
    // A, the first upload stores B; the second still names A, no longer matches and gets 409. Were
    // the lock released in between, both could pass and one edit would be lost.
    std::lock_guard guard(state.lock);
    auto stored = loadIndex(state.store, owner->accountId);
    if (!stored) return answer(res, 500, "store error\n");
    // Compare-and-swap: the upload must name the index it was edited from;
    // with no index stored yet it must name none.
    bool current = *stored ? ifMatch && *ifMatch == (*stored)->hash : !ifMatch;
    if (!current) return answer(res, 409, "index changed\n");
    if (!saveIndex(state.store, owner->accountId, req.body, sha256Hex(req.body)))
        return answer(res, 500, "store error\n");
    res.status = 204;
}

void putBlobRoute(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::string hash = req.matches[1];
    // The route's pattern lets through any text without a slash, even an empty one, so the form of
    // the hash is checked here.
    if (!isLowerHex(hash, kHashLength)) return answer(res, 400, "bad blob hash\n");
    // A blob is named by its content: this check keeps bytes from being filed under a hash that is
    // not theirs.
    if (sha256Hex(req.body) != hash) return answer(res, 400, "blob hash does not match the body\n");
    std::lock_guard guard(state.lock);
    auto head = putBlob(state.store, *owner, hash, req.body);
    if (!head) return answer(res, 500, "store error\n");
    answer(res, 200, *head);
}

void getBlobRoute(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::string hash = req.matches[1];
    if (!isLowerHex(hash, kHashLength)) return answer(res, 400, "bad blob hash\n");
    std::lock_guard guard(state.lock);
    // The look-up takes the account as well as the hash, and an empty inner result becomes 404
    // rather than a store error.
    auto blob = getBlob(state.store, owner->accountId, hash);
    if (!blob) return answer(res, 500, "store error\n");
    if (!*blob) return answer(res, 404, "no such blob\n");
    res.status = 200;
    res.set_content(**blob, "application/octet-stream");
}

void postSyncHeadRoute(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto doc = readJsonBody(req, res);
    if (!doc) return;
    auto head = jsonRequiredBytes(jsonRoot(*doc), "head");
    if (!head) return answer(res, 400, "head missing\n");
    std::lock_guard guard(state.lock);
    auto reply = syncHead(state.store, *owner, *head);
    if (!reply) return answer(res, 500, "store error\n");
    // The reply has the form {"head":"h","pull":["a","b"]}; with nothing to pull the array is
    // still written, as [].
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "head");
    jsonString(w, reply->head);
    jsonKey(w, "pull");
    jsonArrayBegin(w);
    for (const std::string& hash : reply->pull) jsonString(w, hash);
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void putShareKey(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto doc = readJsonBody(req, res);
    if (!doc) return;
    JsonRef root = jsonRoot(*doc);
    // Each field is hex with its exact number of digits: 64 digits for a key of 32 bytes, 128 for
    // a signature of 64.
    const std::pair<const char*, std::size_t> fields[] = {
        {"share_pk", 64}, {"identity_pk", 64}, {"share_key_sig", 128}};
    for (const auto& [key, length] : fields) {
        auto value = jsonRequiredBytes(root, key);
        if (!value || !isLowerHex(*value, length)) return answer(res, 400, std::string("bad ") + key + "\n");
    }
    std::lock_guard guard(state.lock);
    // The body is handed over as sent, not rebuilt from the checked fields, so other members in
    // the JSON go along with it.
    if (!saveShareKey(state.store, owner->accountId, req.body)) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
}

}  // namespace

void addVaultRoutes(Router& router) {
    addRoute(router, "/v1/index", "GET /v1/index", getIndex);
    addRoute(router, "/v1/index", "PUT /v1/index", putIndex);
    // The pattern's one group is what both blob handlers read as matches[1]; adding a group before
    // it would shift that number.
    addRoute(router, R"(/v1/blobs/([^/]*))", "PUT /v1/blobs", putBlobRoute);
    addRoute(router, R"(/v1/blobs/([^/]*))", "GET /v1/blobs", getBlobRoute);
    addRoute(router, "/v1/sync/head", "POST /v1/sync/head", postSyncHeadRoute);
    addRoute(router, "/v1/auth/share-key", "PUT /v1/auth/share-key", putShareKey);
}

}  // namespace ridaz::devserver
