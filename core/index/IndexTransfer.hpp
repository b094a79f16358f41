// The sealed vault index on the server: fetch and open it, seal an edited
// index, and upload it conditionally.
//
// Plaintext inside the "TVIX" envelope (lengths unsigned 32-bit little-endian):
//
//   0       4  J: length of the index JSON
//   4       J  the index JSON
//   4+J     4  S: length of the search-index bytes
//   8+J     S  the search-index bytes (opaque here), S may be 0
//
// A plaintext that ends right after the JSON has no search bytes; bytes after
// the search bytes are ignored. The index hash is the SHA-256 of the sealed
// bytes exactly as the server stores them, in lowercase hex.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

// An opened vault index with what ties an upload to this fetch.
struct FetchedIndex {
    VaultIndex index;
    std::optional<std::string> hash;  // index hash of the bytes received; none when the server had none
    std::vector<std::uint8_t> search; // the raw search-index bytes, empty when there were none
};

// The two parts of an index plaintext, borrowed from it.
struct IndexPlaintextParts {
    std::string_view json;
    std::span<const std::uint8_t> search;
};

// The client's base URL followed by "/v1/index".
std::string indexUrl(const ApiClient& client);

// Cuts a plaintext into its parts: BadLength when it is shorter than 4 bytes or
// a declared length runs past its end.
Result<IndexPlaintextParts> splitIndexPlaintext(std::span<const std::uint8_t> plaintext);

// Builds the plaintext of an index JSON and search bytes; OversizedField when
// either part does not fit a 32-bit length.
Result<SecretBytes> buildIndexPlaintext(std::string_view json, std::span<const std::uint8_t> search);

// Opens the sealed bytes of an index.
Result<FetchedIndex> openIndex(const Key32& vaultKey, std::span<const std::uint8_t> sealed);

// GET /v1/index. A 204 gives a new empty index with a fresh vault id and no
// hash; a status other than 200 or 204 is IndexGetFailed.
Result<FetchedIndex> fetchIndex(const RandomSource& random, ApiClient& client, const Key32& vaultKey);

// An index the device holds, shared with whoever reads it, and the hash of
// the bytes it was opened from (none: the server had none then).
struct HeldIndex {
    std::shared_ptr<const VaultIndex> index;  // null when none is held
    std::optional<std::string> hash;
};

// The server's index, without downloading and opening again one the device
// holds: GET /v1/index naming the held index's hash in If-None-Match. A 304
// says the server stores those very bytes, and the held index is the
// answer. Any other reply is read as fetchIndex reads it, so a server that
// ignores the condition costs the download and nothing else. Without a
// held index and hash the request is fetchIndex's own. The search bytes of
// a fetched index are not kept.
Result<HeldIndex> fetchIndexUnlessHeld(const RandomSource& random, ApiClient& client, const Key32& vaultKey,
                                       const HeldIndex& held);

// Seals the index JSON and the search bytes into a "TVIX" envelope. A
// document id or folder path that is not UTF-8 is InvalidData.
Result<std::vector<std::uint8_t>> sealIndex(const RandomSource& random, const VaultIndex& index,
                                            std::span<const std::uint8_t> search, const Key32& vaultKey);

// PUT /v1/index with X-Index-Hash and, when given, If-Match; no status is judged.
Result<HttpResponse> putIndex(ApiClient& client, std::span<const std::uint8_t> sealed,
                              std::string_view hash, std::optional<std::string_view> ifMatch);

}  // namespace ridaz
