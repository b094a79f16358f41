/*
 * Wraps libsodium and the Argon2 library behind functions with fixed sizes and one way of
 * reporting trouble. Bad input data and lack of resources come back as an Error or false, while
 * lengths or parameters a caller should have got right end in require or fatal. Functions that
 * call libsodium run cryptoInit first, or take a hash or MAC state whose constructor has done so.
 * HKDF is built on the HMAC here, and temporary key material lives in types that zero themselves.
 */
#include "account/Crypto.hpp"

#include <argon2.h>

#include <algorithm>

#include "core/foundation/Random.hpp"

namespace ridaz {

// The signatures in the header fix these sizes in their spans and arrays, so a library with other
// sizes must fail to compile instead of writing past a buffer.
static_assert(kAeadNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kAeadTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(crypto_core_ristretto255_BYTES == 32 && crypto_core_ristretto255_HASHBYTES == 64);
static_assert(crypto_core_ristretto255_SCALARBYTES == 32 && crypto_core_ristretto255_NONREDUCEDSCALARBYTES == 64);

namespace {

// Little-endian comparison of two 32-byte numbers.
bool lessThan(std::span<const std::uint8_t, 32> a, const std::array<std::uint8_t, 32>& b) {
    // Starts at byte 31, the most significant one; testing before the decrement lets the unsigned
    // index visit 0 and stop. Equal numbers fall through to false. It stops at the first
    // difference, so its time depends on the values, which suits the public keys and signatures it
    // is used on.
    for (std::size_t i = 32; i-- > 0;) {
        if (a[i] != b[i]) return a[i] < b[i];
    }
    return false;
}

// The Ed25519 group order, little-endian.
constexpr std::array<std::uint8_t, 32> kGroupOrder = {
    0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7, 0xa2, 0xde, 0xf9, 0xde, 0x14,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10};

// The field prime 2^255 - 19, little-endian.
constexpr std::array<std::uint8_t, 32> kFieldPrime = {
    0xed, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};

// The library marks its input pointers as never null, even for empty input.
const std::uint8_t* dataOf(std::span<const std::uint8_t> bytes) {
    // Static, so the address stays valid after the return. The byte is not read, because the
    // length passed beside it is 0.
    static const std::uint8_t none = 0;
    return bytes.empty() ? &none : bytes.data();
}

}  // namespace

// ---- hashes ----------------------------------------------------------------

Sha256State::Sha256State() {
    cryptoInit();
    crypto_hash_sha256_init(&state);
}

Sha256State::~Sha256State() { secureZero(&state, sizeof state); }

void sha256Update(Sha256State& hash, std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_update(&hash.state, dataOf(bytes), bytes.size());
}

// Ends the computation; the state must not be updated or finished again afterwards.
void sha256Final(Sha256State& hash, std::span<std::uint8_t, 32> out) { crypto_hash_sha256_final(&hash.state, out.data()); }

Digest64 sha512(std::span<const std::uint8_t> bytes) {
    cryptoInit();
    Digest64 out{};
    crypto_hash_sha512(out.data(), dataOf(bytes), bytes.size());
    return out;
}

// ---- HMAC and HKDF -----------------------------------------------------------

HmacSha256::HmacSha256(std::span<const std::uint8_t> key) {
    cryptoInit();
    crypto_auth_hmacsha256_init(&state, dataOf(key), key.size());
}

HmacSha256::~HmacSha256() { secureZero(&state, sizeof state); }

void hmacSha256Update(HmacSha256& mac, std::span<const std::uint8_t> bytes) {
    crypto_auth_hmacsha256_update(&mac.state, dataOf(bytes), bytes.size());
}

void hmacSha256Final(HmacSha256& mac, std::span<std::uint8_t, 32> out) {
    crypto_auth_hmacsha256_final(&mac.state, out.data());
}

void hmacSha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message,
                std::span<std::uint8_t, 32> out) {
    HmacSha256 mac(key);
    hmacSha256Update(mac, message);
    hmacSha256Final(mac, out);
}

bool constantTimeEqual32(std::span<const std::uint8_t, 32> a, std::span<const std::uint8_t, 32> b) {
    cryptoInit();
    // crypto_verify_32 returns 0 for equal and -1 for different.
    return crypto_verify_32(a.data(), b.data()) == 0;
}

void hkdfSha256Extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                       std::span<std::uint8_t, 32> prk) {
    // HMAC pads its key with zeros to a block, so an empty salt already acts
    // as the 32 zero bytes the construction asks for.
    hmacSha256(salt, ikm, prk);
}

void hkdfSha256Expand(std::span<const std::uint8_t, 32> prk, std::span<const std::uint8_t> info,
                      std::span<std::uint8_t> out) {
    // The block counter is a single byte starting at 1, which allows at most 255 blocks of 32
    // bytes, or 8160 in all.
    require(!out.empty() && out.size() <= 255 * 32, "hkdfSha256Expand: output must be 1 to 8160 bytes");
    Key32 block;
    std::size_t done = 0;
    // Each round makes one 32-byte block and the last may be cut: 42 bytes take 32 from round 1
    // and 10 from round 2. At the full 8160 bytes the counter wraps to 0 after block 255, but the
    // loop ends before using it.
    for (std::uint8_t counter = 1; done < out.size(); ++counter) {
        HmacSha256 mac(prk);
        // Each block takes in the one before it; the first has none, so its input is just the info
        // and the counter.
        if (counter > 1) hmacSha256Update(mac, block.bytes);
        hmacSha256Update(mac, info);
        hmacSha256Update(mac, std::span<const std::uint8_t>(&counter, 1));
        hmacSha256Final(mac, block.bytes);
        std::size_t take = std::min<std::size_t>(32, out.size() - done);
        std::copy_n(block.bytes.begin(), take, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += take;
    }
}

void hkdfSha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
    Key32 prk;
    hkdfSha256Extract(salt, ikm, prk.bytes);
    hkdfSha256Expand(prk.bytes, info, out);
}

// ---- Argon2id ----------------------------------------------------------------

Status argon2id(std::span<const std::uint8_t> password, std::span<const std::uint8_t> salt,
                const Argon2Params& cost, std::span<std::uint8_t> out, std::span<const std::uint8_t> secret,
                std::span<const std::uint8_t> ad) {
    // The braces zero every field, so nothing reaches the library unset.
    argon2_context context{};
    context.out = out.data();
    context.outlen = static_cast<std::uint32_t>(out.size());
    // The library takes non-const pointers but only writes through them when
    // asked to clear the inputs, which the flags below do not ask.
    context.pwd = const_cast<std::uint8_t*>(password.data());
    context.pwdlen = static_cast<std::uint32_t>(password.size());
    context.salt = const_cast<std::uint8_t*>(salt.data());
    context.saltlen = static_cast<std::uint32_t>(salt.size());
    context.secret = const_cast<std::uint8_t*>(secret.data());
    context.secretlen = static_cast<std::uint32_t>(secret.size());
    context.ad = const_cast<std::uint8_t*>(ad.data());
    context.adlen = static_cast<std::uint32_t>(ad.size());
    context.t_cost = cost.passes;
    context.m_cost = cost.memory_kib;
    context.lanes = cost.lanes;
    // The lane count is part of what decides the output; the thread count affects just the speed.
    context.threads = cost.lanes;
    // The version goes into the hash, so another one would give different keys from the same
    // passphrase.
    context.version = ARGON2_VERSION_13;
    // Without callbacks the library allocates and frees its working memory itself.
    context.allocate_cbk = nullptr;
    context.free_cbk = nullptr;
    context.flags = ARGON2_DEFAULT_FLAGS;
    int rc = argon2_ctx(&context, Argon2_id);
    // Shortage of memory or threads depends on the machine and is reported to the caller. Other
    // codes mean the call itself was wrong, so the output is zeroed and the program stops.
    switch (rc) {
        case ARGON2_OK: return {};
        case ARGON2_MEMORY_ALLOCATION_ERROR: return fail(Error::OutOfMemory);
        case ARGON2_THREAD_FAIL: return fail(Error::SystemResources);
        default:
            secureZero(out.data(), out.size());
            fatal(std::string("argon2id: parameters refused: ") + argon2_error_message(rc));
    }
}

// ---- XChaCha20-Poly1305 ----------------------------------------------------------

void aeadSeal(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
              std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
              std::span<std::uint8_t> ciphertext, std::span<std::uint8_t, kAeadTagSize> tag) {
    // The library writes as many bytes as the plaintext has and is not told the size of the output
    // buffer.
    require(ciphertext.size() == plaintext.size(), "aeadSeal: ciphertext must be as long as the plaintext");
    cryptoInit();
    unsigned long long tagLength = 0;
    // The null pointer stands for a secret nonce, which this construction doesn't use.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(ciphertext.data(), tag.data(), &tagLength,
                                                        dataOf(plaintext), plaintext.size(), dataOf(ad),
                                                        ad.size(), nullptr, nonce.data(), key.data());
}

Status aeadOpen(const Key32& key, std::span<const std::uint8_t, kAeadNonceSize> nonce,
                std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                std::span<const std::uint8_t, kAeadTagSize> tag, std::span<std::uint8_t> plaintext) {
    require(ciphertext.size() == plaintext.size(), "aeadOpen: plaintext must be as long as the ciphertext");
    cryptoInit();
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(plaintext.data(), nullptr, dataOf(ciphertext),
                                                            ciphertext.size(), tag.data(), dataOf(ad),
                                                            ad.size(), nonce.data(), key.data()) != 0) {
        // A caller that overlooks the error finds zeros here, not unauthenticated data.
        secureZero(plaintext.data(), plaintext.size());
        return fail(Error::AuthenticationFailed);
    }
    return {};
}

// ---- Ed25519 -------------------------------------------------------------------

PublicKey32 ed25519PublicKey(const Key32& seed) {
    cryptoInit();
    PublicKey32 publicKey{};
    // The library's secret key is the 64-byte form, seed followed by public key. It is needed just
    // for the call and zeroed on return.
    SecretArray<crypto_sign_SECRETKEYBYTES> secretKey;
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
    return publicKey;
}

// The key pair is worked out again from the seed on each call, so callers keep nothing but the 32
// bytes. The signature uses no fresh randomness: the same seed and message give the same
// signature.
Signature64 ed25519Sign(const Key32& seed, std::span<const std::uint8_t> message) {
    cryptoInit();
    PublicKey32 publicKey{};
    SecretArray<crypto_sign_SECRETKEYBYTES> secretKey;
    crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
    Signature64 signature{};
    crypto_sign_detached(signature.data(), nullptr, dataOf(message), message.size(), secretKey.data());
    return signature;
}

bool ed25519Verify(std::span<const std::uint8_t, 32> publicKey, std::span<const std::uint8_t> message,
                   std::span<const std::uint8_t, 64> signature) {
    cryptoInit();
    // The library checks both rules too; they are checked here as well so a
    // build of it with lax compatibility settings cannot relax them.
    std::array<std::uint8_t, 32> y{};
    std::copy(publicKey.begin(), publicKey.end(), y.begin());
    // The top bit of byte 31 is the sign of x and not part of y, so it is masked off before the
    // range check.
    y[31] &= 0x7f;
    // Without this, y and y plus the prime would be two encodings of one key: the prime itself
    // would read as 0.
    if (!lessThan(y, kFieldPrime)) return false;
    // The second half of the signature is the number S. S plus the group order satisfies the same
    // equation, so accepting it would give one message a second valid signature without the key.
    if (!lessThan(signature.subspan<32, 32>(), kGroupOrder)) return false;
    return crypto_sign_verify_detached(signature.data(), dataOf(message), message.size(), publicKey.data()) == 0;
}

// ---- X25519 ----------------------------------------------------------------------

Result<PublicKey32> x25519PublicKey(const Key32& secret) {
    cryptoInit();
    PublicKey32 publicKey{};
    if (crypto_scalarmult_curve25519_base(publicKey.data(), secret.data()) != 0) return fail(Error::IdentityElement);
    return publicKey;
}

Result<Key32> x25519(const Key32& secret, std::span<const std::uint8_t, 32> peer) {
    cryptoInit();
    Key32 shared;
    // The library returns nonzero when the product is all zeros, so a peer can't force a shared
    // secret that is known in advance.
    if (crypto_scalarmult_curve25519(shared.data(), secret.data(), peer.data()) != 0) {
        return fail(Error::IdentityElement);
    }
    return shared;
}

// ---- Ristretto255 ------------------------------------------------------------------

bool ristretto255IsValid(std::span<const std::uint8_t, 32> encoding) {
    cryptoInit();
    return crypto_core_ristretto255_is_valid_point(encoding.data()) == 1;
}

PublicKey32 ristretto255FromHash(std::span<const std::uint8_t, 64> uniform) {
    cryptoInit();
    PublicKey32 element{};
    crypto_core_ristretto255_from_hash(element.data(), uniform.data());
    return element;
}

Result<PublicKey32> ristretto255ScalarMultBase(const Scalar32& scalar) {
    cryptoInit();
    PublicKey32 element{};
    if (crypto_scalarmult_ristretto255_base(element.data(), scalar.data()) != 0) return fail(Error::IdentityElement);
    return element;
}

Result<PublicKey32> ristretto255ScalarMult(const Scalar32& scalar, std::span<const std::uint8_t, 32> element) {
    cryptoInit();
    // The multiplication below returns the same failure for a bad encoding and for an identity
    // product; checking first lets the two be told apart.
    if (!ristretto255IsValid(element)) return fail(Error::InvalidData);
    PublicKey32 product{};
    if (crypto_scalarmult_ristretto255(product.data(), scalar.data(), element.data()) != 0) {
        return fail(Error::IdentityElement);
    }
    return product;
}

// The order is a little above 2^252, so reducing 512 bits leaves a bias too small to matter, which
// reducing 256 bits would not. A result of 0 is possible, and multiplying by it gives
// IdentityElement.
Scalar32 ristretto255ScalarReduce(std::span<const std::uint8_t, 64> wide) {
    cryptoInit();
    Scalar32 scalar;
    crypto_core_ristretto255_scalar_reduce(scalar.data(), wide.data());
    return scalar;
}

}  // namespace ridaz
