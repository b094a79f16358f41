// The recipient's side of a share, written here from the format alone so the
// tests check what was sent, not what the sending code believes it sent:
// open a sealed share key with the recipient's share secret, and check and
// open a sealed manifest.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/Crypto.hpp"
#include "account/Labels.hpp"
#include "core/storage/SealedEnvelope.hpp"

namespace ridaz::test {

inline void appendLength(std::vector<std::uint8_t>& out, std::uint32_t length) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(length >> shift));
}

inline void appendBytes(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The grant's associated data, as a recipient rebuilds it.
inline std::vector<std::uint8_t> recipientGrantAad(std::string_view owner, std::string_view recipient,
                                                   std::span<const std::uint8_t> shareId) {
    std::vector<std::uint8_t> aad;
    appendBytes(aad, bytesOf(kShareKeyAadLabel));
    appendLength(aad, static_cast<std::uint32_t>(owner.size()));
    appendBytes(aad, bytesOf(owner));
    appendLength(aad, static_cast<std::uint32_t>(recipient.size()));
    appendBytes(aad, bytesOf(recipient));
    appendLength(aad, static_cast<std::uint32_t>(shareId.size()));
    appendBytes(aad, shareId);
    return aad;
}

// The share key inside an 80-byte sealed share key, or none when it does not
// open. The sealing key is taken as one HMAC over the label and the byte 1,
// as the expand step of the derivation comes to.
inline std::optional<Key32> openSealedShareKey(const Key32& recipientSecret, std::span<const std::uint8_t> sealed,
                                               std::span<const std::uint8_t> aad) {
    if (sealed.size() != 80) return std::nullopt;
    auto recipientPublic = x25519PublicKey(recipientSecret);
    if (!recipientPublic) return std::nullopt;
    std::span<const std::uint8_t, 32> ephemeral(sealed.data(), 32);
    auto shared = x25519(recipientSecret, ephemeral);
    if (!shared) return std::nullopt;
    std::vector<std::uint8_t> salt(ephemeral.begin(), ephemeral.end());
    appendBytes(salt, *recipientPublic);
    Key32 prk;
    hmacSha256(salt, shared->bytes, prk.bytes);
    std::vector<std::uint8_t> info(kShareSealLabel.begin(), kShareSealLabel.end());
    info.push_back(0x01);
    Key32 sealingKey;
    hmacSha256(prk.bytes, info, sealingKey.bytes);
    std::vector<std::uint8_t> nonceInput(kShareSealNonceLabel.begin(), kShareSealNonceLabel.end());
    appendBytes(nonceInput, ephemeral);
    appendBytes(nonceInput, *recipientPublic);
    auto nonce = sha256(std::span<const std::uint8_t>(nonceInput));
    Key32 shareKey;
    if (!aeadOpen(sealingKey, std::span<const std::uint8_t, 24>(nonce.data(), 24), aad, sealed.subspan(32, 32),
                  std::span<const std::uint8_t, 16>(sealed.data() + 64, 16), shareKey.bytes))
        return std::nullopt;
    return shareKey;
}

// Whether the owner's identity key signed this sealed manifest for this share.
inline bool manifestSignatureValid(std::span<const std::uint8_t, 32> ownerIdentity,
                                   std::span<const std::uint8_t> shareId, std::span<const std::uint8_t> sealed,
                                   std::span<const std::uint8_t, 64> signature) {
    std::vector<std::uint8_t> message;
    appendBytes(message, bytesOf(kManifestSigLabel));
    appendLength(message, static_cast<std::uint32_t>(shareId.size()));
    appendBytes(message, shareId);
    appendBytes(message, sha256(sealed));
    message.resize(message.size() + 8, 0);
    return ed25519Verify(ownerIdentity, message, signature);
}

// The manifest text inside sealed share data, or none.
inline std::optional<std::string> openManifest(const Key32& shareKey, std::span<const std::uint8_t> sealed) {
    auto plain = openEnvelope(kMagicShare, shareKey, sealed);
    if (!plain) return std::nullopt;
    return std::string(plain->begin(), plain->end());
}

}  // namespace ridaz::test
