// The link handshake: a password-authenticated key exchange (CPace on the
// Ristretto255 group with SHA-512, initiator and responder) in which the three
// words of the link code are the password. It moves the account's username
// and Account Secret from a signed-in device to a new one through the relay,
// which learns nothing it could test offline against the code.
//
// The new device is the initiator (share Ya), the signed-in device the
// responder (share Yb). Messages on the channel, each as lowercase hex:
//
//   0  new       sid (16) then Ya (32)
//   1  existing  Yb (32) then the existing device's confirm tag (32)
//   2  new       the new device's confirm tag (32)
//   3  existing  the sealed payload: ciphertext, then the 16-byte tag
//
// Neither device reveals anything that depends on the shared keys before it
// has checked the other's confirm tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "account/LinkCode.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

inline constexpr std::size_t kLinkSidSize = 16;
inline constexpr std::size_t kLinkShareAttempts = 8;    // scalars drawn before giving up on a share
inline constexpr std::size_t kLinkUsernameMaxSize = 96;  // the longest username a new device takes
inline constexpr std::size_t kCpaceHashBlockSize = 128;  // SHA-512's block, which the generator string fills

// Hex lengths of the messages of fixed size.
inline constexpr std::size_t kLinkMessage0HexSize = 2 * (kLinkSidSize + 32);
inline constexpr std::size_t kLinkMessage1HexSize = 2 * (32 + 32);
inline constexpr std::size_t kLinkMessage2HexSize = 2 * 32;

using LinkSid = std::array<std::uint8_t, kLinkSidSize>;  // the session id the new device draws
using IntermediateKey = SecretArray<64>;                 // the exchange's intermediate session key

// The two keys both devices derive from one exchange.
struct LinkKeys {
    Key32 channel_key;  // seals the account payload, exactly once
    Key32 confirm_key;  // makes the two confirm tags
};

// The new device's state of one exchange, from the start of the link to its end.
struct LinkSession {
    Scalar32 scalar;  // own secret scalar
    LinkSid sid{};
    PublicKey32 ya{};  // own share
    std::uint32_t channel = 0;
    std::array<std::uint16_t, kLinkCodeWordCount> words{};
    LinkKeys keys;  // set once the existing device's confirm tag was accepted
};

// What the existing device computes from message 0 and the typed code.
struct LinkResponse {
    PublicKey32 yb{};  // own share
    LinkKeys keys;
    Digest32 tag{};  // the existing device's confirm tag
};

// The account a link hands over.
struct LinkedAccount {
    std::string username;  // 1 to 96 bytes
    AccountSecret secret;
};

// ---- the exchange's building blocks --------------------------------------------

// Appends each field preceded by its length as one byte. Fields of 128 bytes
// or more would need a longer length and are programming faults.
void lengthValueAppend(SecretBytes& out, std::span<const std::uint8_t> field);

// The generator string: domain, PRS, zeros that pad domain and PRS to one
// SHA-512 block, CI and sid, each as a length-value field.
SecretBytes cpaceGeneratorString(std::string_view domain, std::span<const std::uint8_t> prs,
                                 std::span<const std::uint8_t> ci, std::span<const std::uint8_t> sid);

// g: SHA-512 of the generator string mapped onto the group.
PublicKey32 cpaceGenerator(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                           std::span<const std::uint8_t> sid);

// The password string of a code: its three indices, 16-bit little-endian each.
std::array<std::uint8_t, 6> linkPasswordString(const std::array<std::uint16_t, kLinkCodeWordCount>& words);

// The channel identifier: the link-channel label, then the channel number as
// 32-bit little-endian.
std::array<std::uint8_t, 17> linkChannelIdentifier(std::uint32_t channel);

// A scalar and its share scalar × g; a new scalar while the share is the
// identity, at most 8 in all, then EntropyUnavailable. Errors of the random
// source pass up.
struct LinkShare {
    Scalar32 scalar;
    PublicKey32 share{};
};
Result<LinkShare> makeLinkShare(std::span<const std::uint8_t, 32> generator, const RandomSource& random);

// K = own scalar × the peer's share. InvalidData for a share that is not a
// canonical encoding, IdentityElement when K is the identity.
Result<Key32> linkSharedPoint(const Scalar32& scalar, std::span<const std::uint8_t, 32> peerShare);

// SHA-512 over the ISK domain, sid, K, Ya with the initiator's tag and Yb
// with the responder's tag, as length-value fields.
IntermediateKey cpaceIskWithTags(std::span<const std::uint8_t> sid, std::span<const std::uint8_t, 32> k,
                                 std::span<const std::uint8_t, 32> ya, std::span<const std::uint8_t> yaTag,
                                 std::span<const std::uint8_t, 32> yb, std::span<const std::uint8_t> ybTag);

// The same with the two devices' role tags; Ya is always the new device's.
IntermediateKey cpaceIsk(std::span<const std::uint8_t> sid, std::span<const std::uint8_t, 32> k,
                         std::span<const std::uint8_t, 32> ya, std::span<const std::uint8_t, 32> yb);

LinkKeys deriveLinkKeys(const IntermediateKey& isk);
Digest32 linkConfirmNew(const LinkKeys& keys);
Digest32 linkConfirmExisting(const LinkKeys& keys);

// ---- the two sides ----------------------------------------------------------------

// New device: draws sid and scalar for a code of `words` on `channel`.
// EntropyUnavailable when eight scalars give no usable share.
Result<LinkSession> startLinkSession(const std::array<std::uint16_t, kLinkCodeWordCount>& words,
                                     std::uint32_t channel, const RandomSource& random);

// Message 0 of a session: sid then Ya, as hex.
std::string linkMessage0(const LinkSession& session);

// Existing device: the answer to message 0 (sid and Ya) under the typed code.
// EntropyUnavailable, InvalidData (Ya undecodable) or IdentityElement (K).
Result<LinkResponse> respondToLink(const LinkCode& typed, std::span<const std::uint8_t, kLinkSidSize> sid,
                                   std::span<const std::uint8_t, 32> ya, const RandomSource& random);

// New device: checks the existing device's share and confirm tag and, when
// both hold, returns the keys. LinkPeerRejected otherwise.
Result<LinkKeys> acceptLinkResponse(const LinkSession& session, std::span<const std::uint8_t, 32> yb,
                                    std::span<const std::uint8_t, 32> tag);

// ---- the payload ---------------------------------------------------------------------

// {"username":"...","account_secret":"<32 hex digits>"}
SecretString writeLinkPayload(std::string_view username, std::string_view secretHex);

// Seals under the channel key into `out`, exactly 16 bytes longer than `payload`.
void sealLinkPayload(const Key32& channelKey, std::span<const std::uint8_t> payload, std::span<std::uint8_t> out);

// The payload bytes; AuthenticationFailed when anything was changed,
// Truncated for less than a tag.
Result<SecretBytes> openLinkPayload(const Key32& channelKey, std::span<const std::uint8_t> sealed);

// InvalidResponse for a username outside 1..96 bytes and for an
// account_secret that is missing, null or not 32 hex digits; other errors of
// the JSON reader pass up.
Result<LinkedAccount> parseLinkPayload(std::string_view text);

}  // namespace ridaz
