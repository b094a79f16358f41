/*
 * Asks the server what changed since the device's head and turns the answer into the set of blob
 * hashes still to pull. fetchSyncHead runs the whole chain: head from the config, POST, status
 * check, parse, set. It drops the reply's new head, so a caller that wants to store that must post
 * and parse itself.
 */
#include "core/sync/SyncHead.hpp"

#include "core/foundation/Json.hpp"

namespace ridaz {

// The view borrows the config's own bytes: it must not outlive `config` or a change to its head.
std::string_view syncHeadOf(const std::optional<Config>& config) {
    if (config && config->head) return *config->head;
    return {};
}

std::string syncHeadRequestBody(std::string_view head) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "head");
    jsonString(w, head);
    jsonObjectEnd(w);
    return std::move(w.out);
}

Result<HttpResponse> postSyncHead(ApiClient& client, std::string_view head) {
    std::string body = syncHeadRequestBody(head);
    // A question (what changed since this head?): asking twice gets the same answer.
    return apiJsonRequest(client, HttpMethod::POST, "/v1/sync/head", body, true, client.replyLimits.syncHead,
                          true);
}

Result<SyncHeadReply> parseSyncHeadReply(std::string_view body) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(body));
    JsonRef root = jsonRoot(doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    SyncHeadReply reply;
    reply.head = RIDAZ_TRY(jsonRequiredBytes(root, "head"));
    // 1024 bytes still pass; 1025 fail the whole reply, pull list included.
    if (reply.head.size() > kSyncHeadMaxSize) return fail(Error::InvalidResponse);
    JsonRef pull = RIDAZ_TRY(jsonRequired(root, "pull"));
    JsonChildren items = RIDAZ_TRY(jsonItems(pull));
    // One unreadable item fails the reply, as a shortened list would hide a blob still to pull.
    for (JsonMember item : items) reply.pull.push_back(RIDAZ_TRY(jsonAsBytes(item.value)));
    return reply;
}

std::optional<PullSet> fetchSyncHead(const std::optional<Config>& config, ApiClient* sessionClient) {
    require(sessionClient != nullptr, "fetchSyncHead: no session");
    auto response = postSyncHead(*sessionClient, syncHeadOf(config));
    // None means "unknown", unlike an empty set, which means nothing is left to pull.
    if (!response || response->status != 200) return std::nullopt;
    auto reply = parseSyncHeadReply(response->body);
    if (!reply) return std::nullopt;
    PullSet set;
    for (std::string& hash : reply->pull) set.insert(std::move(hash));
    return set;
}

}  // namespace ridaz
