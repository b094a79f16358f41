// File blobs: each file of the vault lives on the server as a "TVBL" envelope
// sealed under a key of its own, named by the SHA-256 of the sealed bytes. The
// file key travels in the index wrapped under the vault key:
//
//   nonce (24 bytes) || XChaCha20-Poly1305 of the 32-byte file key (32) || tag (16)
//
// with empty associated data: 72 bytes, stored as 144 lowercase hex digits,
// with no magic and no version.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

// The largest file the vault takes: 500 MiB. Files are held whole in memory.
inline constexpr std::uint64_t kMaxFileBytes = 524288000;

inline constexpr std::size_t kWrappedKeySize = 72;

// A file sealed for upload.
struct SealedFile {
    std::vector<std::uint8_t> blob;  // the envelope, 45 bytes longer than the file
    std::string blob_hash;           // 64 hex digits: SHA-256 of `blob`
    std::string wrapped_key;         // 144 hex digits
};

// The client's base URL followed by "/v1/blobs/" and the hash, unescaped.
std::string blobUrl(const ApiClient& client, std::string_view blobHash);

// Seals `plaintext` under a fresh file key and wraps that key under the vault
// key. Fails only when the random source does.
Result<SealedFile> sealFileBlob(const RandomSource& random, const Key32& vaultKey,
                                std::span<const std::uint8_t> plaintext);

// The file key of a wrapped key as the index stores it: CorruptIndex for an
// odd length, a non-hex digit or more than 144 digits; AuthenticationFailed
// for fewer than 72 bytes or a key that does not open.
Result<Key32> unwrapFileKey(const Key32& vaultKey, std::string_view wrappedKeyHex);

// The file inside a downloaded blob: CorruptBlob for 44 bytes or fewer;
// DecryptFailed for a wrong magic or version or a blob that does not open.
Result<std::vector<std::uint8_t>> openFileBlob(const Key32& fileKey, std::span<const std::uint8_t> blob);

// PUT of a sealed blob; the reply body of a 200 or 201 is the device's new
// sync head. Any other status is PutFailed; transport errors are passed on.
Result<std::string> putFileBlob(ApiClient& client, const SealedFile& file);

// GET of a blob's bytes; a status other than 200 is GetFailed.
Result<std::string> getFileBlob(ApiClient& client, std::string_view blobHash);

}  // namespace ridaz
