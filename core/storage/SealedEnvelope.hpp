// The sealed container of everything stored on the server: the vault index,
// file blobs and share data.
//
//   offset 0   4 bytes   magic naming the content kind
//   offset 4   1 byte    version, 1
//   offset 5   24 bytes  random nonce, new for every seal
//   offset 29  n bytes   XChaCha20-Poly1305 ciphertext, empty associated data
//   offset 29+n 16 bytes Poly1305 tag
//
// Magic and version are not covered by the tag; opening compares them first.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

using EnvelopeMagic = std::array<std::uint8_t, 4>;  // four ASCII letters naming the content

inline constexpr EnvelopeMagic kMagicIndex = {'T', 'V', 'I', 'X'};  // the vault index, under the vault key
inline constexpr EnvelopeMagic kMagicBlob = {'T', 'V', 'B', 'L'};   // one file, under its own key
inline constexpr EnvelopeMagic kMagicShare = {'T', 'V', 'S', 'H'};  // share data

inline constexpr std::uint8_t kEnvelopeVersion = 1;
inline constexpr std::size_t kEnvelopeNonceOffset = 5;
inline constexpr std::size_t kEnvelopeNonceSize = 24;
inline constexpr std::size_t kEnvelopeHeaderSize = 29;  // magic, version and nonce
inline constexpr std::size_t kEnvelopeTagSize = 16;
inline constexpr std::size_t kEnvelopeOverhead = kEnvelopeHeaderSize + kEnvelopeTagSize;  // 45

// Seals `plaintext` into `out`, which must be exactly plaintext.size() + 45
// bytes long (any other length is a programming fault). Fails only when the
// random source does.
Status sealEnvelope(const RandomSource& random, std::span<std::uint8_t> out, const Key32& key,
                    const EnvelopeMagic& magic, std::span<const std::uint8_t> plaintext);

// The same, into a new buffer.
Result<std::vector<std::uint8_t>> sealEnvelope(const RandomSource& random, const Key32& key,
                                               const EnvelopeMagic& magic,
                                               std::span<const std::uint8_t> plaintext);

// Opens an envelope, checking in this order: BadLength (under 45 bytes),
// BadMagic, BadVersion, AuthenticationFailed. No plaintext is returned unless
// the tag verifies.
Result<std::vector<std::uint8_t>> openEnvelope(const EnvelopeMagic& magic, const Key32& key,
                                               std::span<const std::uint8_t> envelope);

// 16 random bytes as 32 lowercase hex digits, for new ids.
Result<std::string> randomHexId(const RandomSource& random);

}  // namespace ridaz
