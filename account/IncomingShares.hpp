// The shares other accounts addressed to this one, as the server lists them.
// The client only lists them (one row each, "from" the owner); opening a
// received share is left to the service's command-line client.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

// One element of the reply's `shares`; members in any order, unknown ones
// skipped.
struct IncomingShare {
    std::string share_id;
    std::string owner_username;
    std::string owner_account_id;
    std::string sealed_shk;               // the grant addressed to this account
    std::optional<std::int64_t> expires_at;  // none when null or missing
    std::string state;                    // empty when missing
};

// One row of the "Shared with me" list.
struct IncomingShareRow {
    std::string share_id;                    // at most its first 32 bytes
    std::string owner_username;              // at most its first 64 bytes
    std::optional<std::int64_t> expires_at;
};

inline constexpr std::size_t kIncomingRowsMax = 200;
inline constexpr std::size_t kRowShareIdMax = 32;
inline constexpr std::size_t kRowOwnerMax = 64;

// The value of `shares`: an array of objects with the four required string
// members. A wrong type or a missing member is an error.
Result<std::vector<IncomingShare>> parseIncomingShares(JsonRef shares);

// The whole reply: an object whose `shares` (absent: none) is read as above.
// Anything out of shape, a member given twice included, is InvalidResponse.
Result<std::vector<IncomingShare>> parseIncomingReply(std::string_view body);

// The rows to show, in reply order: at most 200, the texts cut to their row
// lengths.
std::vector<IncomingShareRow> incomingShareRows(const std::vector<IncomingShare>& shares);

// GET /v1/shares/incoming with "Accept: */*" and the bearer line. Status
// other than 200 is IncomingFetchFailed, a reply out of shape
// InvalidResponse; transport errors pass.
Result<std::vector<IncomingShareRow>> fetchIncomingShares(ApiClient& client);

}  // namespace ridaz
