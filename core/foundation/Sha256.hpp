// SHA-256 of byte strings, as the names of sealed objects on the server (the
// index hash, blob hashes) and as content checksums.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ridaz {

using Sha256Digest = std::array<std::uint8_t, 32>;  // one SHA-256 digest

Sha256Digest sha256(std::span<const std::uint8_t> bytes);
Sha256Digest sha256(std::string_view bytes);

// The digest as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> bytes);
std::string sha256Hex(std::string_view bytes);

}  // namespace ridaz
