// The cryptographic primitives the account code builds on, each behind one
// small function so every caller uses them the same way:
//
//   hashes            SHA-256, SHA-512
//   MACs and KDFs     HMAC-SHA256 (keys of any length), HKDF-SHA256, Argon2id
//   sealing           XChaCha20-Poly1305 with associated data
//   signatures        Ed25519
//   key agreement     X25519
//   prime-order group Ristretto255 and its scalars
//
// Outputs that are key material come back in Secret types so they are zeroed
// when released; digests, public keys and signatures in plain arrays.
#pragma once

#include <sodium.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/Sha256.hpp"

namespace ridaz {

using Digest32 = std::array<std::uint8_t, 32>;   // a SHA-256 or HMAC-SHA256 value that is not secret
using Digest64 = std::array<std::uint8_t, 64>;   // a SHA-512 value
using PublicKey32 = std::array<std::uint8_t, 32>;  // an Ed25519, X25519 or Ristretto255 public value
using Signature64 = std::array<std::uint8_t, 64>;  // an Ed25519 signature

// Text handed to a primitive as the bytes it holds.
inline std::span<const std::uint8_t> bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// ---- hashes ----------------------------------------------------------------

// One-shot SHA-256 is core/foundation/Sha256.hpp's `sha256`.

// An incremental SHA-256; its state is zeroed when it goes, since it may have
// taken in a secret.
struct Sha256State {
    crypto_hash_sha256_state state;
    Sha256State();
    ~Sha256State();
    Sha256State(const Sha256State&) = delete;
    Sha256State& operator=(const Sha256State&) = delete;
};
void sha256Update(Sha256State& hash, std::span<const std::uint8_t> bytes);
void sha256Final(Sha256State& hash, std::span<std::uint8_t, 32> out);

Digest64 sha512(std::span<const std::uint8_t> bytes);

// ---- HMAC and HKDF -----------------------------------------------------------

// An incremental HMAC-SHA256. Keys longer than the 64-byte block are hashed
// first, as the construction says; an empty key is allowed.
struct HmacSha256 {
    crypto_auth_hmacsha256_state state;
    HmacSha256(std::span<const std::uint8_t> key);
    ~HmacSha256();
    HmacSha256(const HmacSha256&) = delete;
    HmacSha256& operator=(const HmacSha256&) = delete;
};
void hmacSha256Update(HmacSha256& mac, std::span<const std::uint8_t> bytes);
void hmacSha256Final(HmacSha256& mac, std::span<std::uint8_t, 32> out);

void hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                std::span<std::uint8_t, 32> out);

// Compares two MACs in time that does not depend on where they differ, so a
// peer cannot learn a correct tag byte by byte.
bool constantTimeEqual32(std::span<const std::uint8_t, 32> a, std::span<const std::uint8_t, 32> b);

// HKDF-SHA256's two halves. An empty salt acts as 32 zero bytes. `out` may be
// 1 to 255 × 32 bytes long; other lengths are programming faults.
void hkdfSha256Extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                       std::span<std::uint8_t, 32> prk);
void hkdfSha256Expand(std::span<const std::uint8_t, 32> prk, std::span<const std::uint8_t> info,
                      std::span<std::uint8_t> out);
// Both halves in one call; the pseudorandom key is zeroed before it returns.
void hkdfSha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                std::span<const std::uint8_t> info, std::span<std::uint8_t> out);

// ---- Argon2id ----------------------------------------------------------------

// The cost of one Argon2id run.
struct Argon2Params {
    std::uint32_t passes;
    std::uint32_t memory_kib;
    std::uint32_t lanes;
};

// What every account key derivation costs: 3 passes over 64 MiB in 4 lanes.
// It decides stored and server-held values, so it never changes.
inline constexpr Argon2Params kKeyDerivationCost{3, 65536, 4};

// Argon2id version 0x13 into `out`; `secret` and `ad` may be empty. The lanes
// run on threads of their own. Fails with OutOfMemory when the memory cannot
// be had and SystemResources when the threads cannot be started; parameters
// the algorithm refuses are programming faults.
Status argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                const Argon2Params& cost, std::span<std::uint8_t> out,
                std::span<const std::uint8_t> secret = {}, std::span<const std::uint8_t> ad = {});

// ---- XChaCha20-Poly1305 ----------------------------------------------------------

inline constexpr std::size_t kAeadNonceSize = 24;
inline constexpr std::size_t kAeadTagSize = 16;

// Seals `plaintext` into `ciphertext` (the same length) and `tag`.
void aeadSeal(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
              std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
              std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, kAeadTagSize> tag);

// Opens what aeadSeal made; AuthenticationFailed (and a zeroed `plaintext`)
// when key, nonce, associated data, ciphertext or tag differ.
Status aeadOpen(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
                std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                std::span<const std::uint8_t, kAeadTagSize> tag, std::span<std::uint8_t> plaintext);

// ---- Ed25519 -------------------------------------------------------------------

PublicKey32 ed25519PublicKey(const Key32& seed);
Signature64 ed25519Sign(const Key32& seed, std::span<const std::uint8_t> message);

// True only for a valid signature by a canonically encoded public key of
// large order, with S below the group order: a signature must have exactly
// one accepted form.
bool ed25519Verify(std::span<const std::uint8_t, 32> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature);

// ---- X25519 ----------------------------------------------------------------------

// The public key of `secret`; IdentityElement when the result is all zeros.
Result<PublicKey32> x25519PublicKey(const Key32& secret);
// The shared secret with `peer`; IdentityElement for a peer key of small
// order, whose product carries no secret.
Result<Key32> x25519(const Key32& secret, std::span<const std::uint8_t, 32> peer);

// ---- Ristretto255 ------------------------------------------------------------------

using Scalar32 = SecretArray<32>;  // a Ristretto255 scalar, little-endian, below the group order

// True when `encoding` is the canonical encoding of a group element.
bool ristretto255IsValid(std::span<const std::uint8_t, 32> encoding);
// The one-way map from 64 uniform bytes to a group element.
PublicKey32 ristretto255FromHash(std::span<const std::uint8_t, 64> uniform);
// scalar × the generator; IdentityElement when the product is the identity.
Result<PublicKey32> ristretto255ScalarMultBase(const Scalar32& scalar);
// scalar × element; InvalidData for an encoding that is not an element,
// IdentityElement when the product is the identity.
Result<PublicKey32> ristretto255ScalarMult(const Scalar32& scalar, std::span<const std::uint8_t, 32> element);
// 64 bytes read as a little-endian number, reduced modulo the group order.
Scalar32 ristretto255ScalarReduce(std::span<const std::uint8_t, 64> wide);

}  // namespace ridaz
