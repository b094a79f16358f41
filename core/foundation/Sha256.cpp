/*
 * Computes SHA-256 with libsodium in one call over the whole input. The text overload views the
 * same bytes as unsigned and forwards them, so both forms agree, and the hex variants encode that
 * digest.
 */
#include "core/foundation/Sha256.hpp"

#include <sodium.h>

#include "core/foundation/Hex.hpp"
#include "core/foundation/Random.hpp"

namespace ridaz {

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    cryptoInit();
    Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return digest;
}

Sha256Digest sha256(std::string_view bytes) {
    return sha256(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                                bytes.size()));
}

std::string sha256Hex(std::span<const std::uint8_t> bytes) { return hexEncode(sha256(bytes)); }

std::string sha256Hex(std::string_view bytes) { return hexEncode(sha256(bytes)); }

}  // namespace ridaz
