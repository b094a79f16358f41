// The sync head: the device's position in the server's record of uploaded
// blobs, and the list of blobs the server says this device has yet to pull.
//
// The head is an opaque string of the server's; the client stores its bytes
// unchanged and compares them only for equality.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/OrderedMap.hpp"

namespace ridaz {

// The longest head the device takes over. A head is stored in config.json,
// which has a size limit of its own: a longer one from any reply (the sync
// head, a blob upload) is InvalidResponse before anything is written, so it
// can never leave a config that no longer loads.
inline constexpr std::size_t kSyncHeadMaxSize = 1024;

// The reply of POST /v1/sync/head.
struct SyncHeadReply {
    std::string head;               // the server's current head
    std::vector<std::string> pull;  // hex blob hashes this device has not pulled yet
};

// Blob hashes still to pull; a scan must not plan their removal.
using PullSet = std::unordered_set<std::string, TransparentStringHash, std::equal_to<>>;

// The head a device shows the server: the config's head, or "" without one.
std::string_view syncHeadOf(const std::optional<Config>& config);

// The request body {"head":"..."}.
std::string syncHeadRequestBody(std::string_view head);

// POST /v1/sync/head with the bearer line; the reply is returned unjudged.
Result<HttpResponse> postSyncHead(ApiClient& client, std::string_view head);

// Reads a reply: both members required, others skipped, null refused; a
// head over kSyncHeadMaxSize bytes is InvalidResponse.
Result<SyncHeadReply> parseSyncHeadReply(std::string_view body);

// The pull set for a scan, or none on any failure (transport, a status other
// than 200, a reply that does not parse); never logs, never writes the config.
// `config` and `sessionClient` are the loaded config and the open session's
// client; calling without a session is a programming fault.
std::optional<PullSet> fetchSyncHead(const std::optional<Config>& config, ApiClient* sessionClient);

}  // namespace ridaz
