/*
 * Fetches the shares addressed to this account and cuts them down to display rows. The body of a
 * 200 reply goes through parseIncomingReply, which hands its `shares` value to parseIncomingShares
 * and on, element by element, to parseIncomingShare; incomingShareRows then copies the few fields
 * a row shows. One malformed element fails the whole list, so a caller gets either a complete
 * result or an error.
 */
#include "account/IncomingShares.hpp"

#include <algorithm>

namespace ridaz {

namespace {

Result<IncomingShare> parseIncomingShare(JsonRef object) {
    if (jsonKind(object) != JsonKind::object) return fail(Error::UnexpectedToken);
    IncomingShare share;
    share.share_id = RIDAZ_TRY(jsonRequiredBytes(object, "share_id"));
    share.owner_username = RIDAZ_TRY(jsonRequiredBytes(object, "owner_username"));
    share.owner_account_id = RIDAZ_TRY(jsonRequiredBytes(object, "owner_account_id"));
    share.sealed_shk = RIDAZ_TRY(jsonRequiredBytes(object, "sealed_shk"));
    // A null or missing expiry leaves the field empty, but a present value that is not an integer
    // fails the element.
    if (std::optional<JsonRef> expires = jsonOptional(object, "expires_at"))
        share.expires_at = RIDAZ_TRY(jsonAsInt(*expires));
    if (std::optional<JsonRef> state = jsonFind(object, "state")) share.state = RIDAZ_TRY(jsonAsBytes(*state));
    return share;
}

// Counts bytes, not characters: with limit 32 a 40-byte id keeps its first 32 and a 10-byte one
// comes back whole.
std::string firstBytes(const std::string& text, std::size_t limit) {
    return text.substr(0, std::min(text.size(), limit));
}

}  // namespace

Result<std::vector<IncomingShare>> parseIncomingShares(JsonRef shares) {
    JsonChildren items = RIDAZ_TRY(jsonItems(shares));
    std::vector<IncomingShare> out;
    for (JsonMember item : items) out.push_back(RIDAZ_TRY(parseIncomingShare(item.value)));
    return out;
}

Result<std::vector<IncomingShare>> parseIncomingReply(std::string_view body) {
    auto doc = jsonParse(body);
    if (!doc) return fail(Error::InvalidResponse);
    JsonRef root = jsonRoot(*doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::InvalidResponse);
    std::optional<JsonRef> shares = jsonFind(root, "shares");
    if (!shares) return std::vector<IncomingShare>{};
    auto parsed = parseIncomingShares(*shares);
    // The parser's own error, such as UnexpectedToken, is replaced, so a malformed reply looks the
    // same to callers wherever it broke.
    if (!parsed) return fail(Error::InvalidResponse);
    return std::move(*parsed);
}

std::vector<IncomingShareRow> incomingShareRows(const std::vector<IncomingShare>& shares) {
    std::vector<IncomingShareRow> rows;
    const std::size_t count = std::min(shares.size(), kIncomingRowsMax);
    rows.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        IncomingShareRow row;
        row.share_id = firstBytes(shares[i].share_id, kRowShareIdMax);
        row.owner_username = firstBytes(shares[i].owner_username, kRowOwnerMax);
        row.expires_at = shares[i].expires_at;
        rows.push_back(std::move(row));
    }
    return rows;
}

Result<std::vector<IncomingShareRow>> fetchIncomingShares(ApiClient& client) {
    HttpResponse response = RIDAZ_TRY(httpGet(client, apiUrl(client.baseUrl, "/v1/shares/incoming"), client.replyLimits.json));
    // Checked before the body is parsed, so an error page is reported as a failed fetch and not as
    // InvalidResponse.
    if (response.status != 200) return fail(Error::IncomingFetchFailed);
    const std::vector<IncomingShare> shares = RIDAZ_TRY(parseIncomingReply(response.body));
    return incomingShareRows(shares);
}

}  // namespace ridaz
