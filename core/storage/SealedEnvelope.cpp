/*
 * Seals and opens byte containers with libsodium's detached XChaCha20-Poly1305 calls, so header,
 * ciphertext and tag share one buffer. The span overload of sealEnvelope does the work; the vector
 * overload only allocates for it. openEnvelope reads back the same offsets, so a layout change
 * must touch both sides.
 */
#include "core/storage/SealedEnvelope.hpp"

#include <sodium.h>

#include <algorithm>
#include <memory>

#include "core/foundation/Hex.hpp"

namespace ridaz {

// The libsodium calls below take nonce, tag and key as bare pointers without lengths, so a size
// that differed would read or write out of bounds.
static_assert(kEnvelopeNonceSize == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(kEnvelopeTagSize == crypto_aead_xchacha20poly1305_ietf_ABYTES);
static_assert(Key32::size() == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);

Status sealEnvelope(const RandomSource& random, std::span<std::uint8_t> out, const Key32& key,
                    const EnvelopeMagic& magic, std::span<const std::uint8_t> plaintext) {
    require(out.size() == plaintext.size() + kEnvelopeOverhead,
            "sealEnvelope: output must be plaintext length + 45 bytes");
    cryptoInit();
    std::copy(magic.begin(), magic.end(), out.begin());
    out[4] = kEnvelopeVersion;
    std::span<std::uint8_t> nonce = out.subspan(kEnvelopeNonceOffset, kEnvelopeNonceSize);
    // Repeating a nonce under one key would expose the XOR of two plaintexts, so a failed draw
    // ends the seal before anything is encrypted.
    RIDAZ_TRY(randomFill(random, nonce));
    unsigned long long tagLength = 0;
    // For 100 bytes of plaintext, the ciphertext fills offsets 29 to 128 and the tag 129 to 144.
    crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
        out.data() + kEnvelopeHeaderSize, out.data() + kEnvelopeHeaderSize + plaintext.size(), &tagLength,
        plaintext.data(), plaintext.size(), nullptr, 0, nullptr, nonce.data(), key.data());
    return {};
}

Result<std::vector<std::uint8_t>> sealEnvelope(const RandomSource& random, const Key32& key,
                                               const EnvelopeMagic& magic,
                                               std::span<const std::uint8_t> plaintext) {
    std::vector<std::uint8_t> out;
    try {
        out.resize(plaintext.size() + kEnvelopeOverhead);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    RIDAZ_TRY(sealEnvelope(random, out, key, magic, plaintext));
    return out;
}

Result<std::vector<std::uint8_t>> openEnvelope(const EnvelopeMagic& magic, const Key32& key,
                                               std::span<const std::uint8_t> envelope) {
    // Must come first: the checks below read bytes 0 to 4, and the subtraction of 45 would wrap.
    // Exactly 45 bytes pass as an empty plaintext.
    if (envelope.size() < kEnvelopeOverhead) return fail(Error::BadLength);
    if (!std::equal(magic.begin(), magic.end(), envelope.begin())) return fail(Error::BadMagic);
    if (envelope[4] != kEnvelopeVersion) return fail(Error::BadVersion);
    cryptoInit();
    size_t length = envelope.size() - kEnvelopeOverhead;
    std::vector<std::uint8_t> plaintext;
    try {
        plaintext.resize(length);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    const std::uint8_t* ciphertext = envelope.data() + kEnvelopeHeaderSize;
    if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
            plaintext.data(), nullptr, ciphertext, length, ciphertext + length, nullptr, 0,
            envelope.data() + kEnvelopeNonceOffset, key.data()) != 0) {
        return fail(Error::AuthenticationFailed);  // libsodium leaves no plaintext behind
    }
    return plaintext;
}

// Does not look for an existing equal id; uniqueness rests on the 128 random bits.
Result<std::string> randomHexId(const RandomSource& random) {
    std::array<std::uint8_t, 16> bytes{};
    RIDAZ_TRY(randomFill(random, bytes));
    return hexEncode(bytes);
}

}  // namespace ridaz
