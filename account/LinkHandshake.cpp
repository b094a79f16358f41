/*
 * Runs the key exchange by which two devices sharing only a link code agree on keys, and seals the
 * account's name and secret with one of them. The new device calls startLinkSession and sends
 * linkMessage0; the other answers through respondToLink with its share and a confirm tag, which
 * acceptLinkResponse checks before handing out keys. Both derive the generator from words, channel
 * and sid, so a mistyped word shows up as a tag that does not match. The session must be kept
 * until the answer is accepted, since its scalar, sid and share enter the key derivation.
 */
#include "account/LinkHandshake.hpp"

#include <algorithm>

#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

namespace {

// A fixed nonce is safe here: each channel key seals exactly one message, and
// the key is new for every link because the sid and both scalars are.
constexpr std::array<std::uint8_t, kAeadNonceSize> kLinkPayloadNonce = {0x01};

}  // namespace

// ---- the exchange's building blocks --------------------------------------------

void lengthValueAppend(SecretBytes& out, std::span<const std::uint8_t> field) {
    // Below 128 the length fits in one byte. The prefix marks where a field ends, so "ab" then "c"
    // (02 61 62 01 63) cannot give the same bytes as "a" then "bc" (01 61 02 62 63).
    require(field.size() < 128, "lengthValueAppend: a field of 128 bytes or more needs a longer length");
    out.push_back(static_cast<std::uint8_t>(field.size()));
    out.insert(out.end(), field.begin(), field.end());
}

SecretBytes cpaceGeneratorString(std::string_view domain, std::span<const std::uint8_t> prs,
                                 std::span<const std::uint8_t> ci, std::span<const std::uint8_t> sid) {
    // Zeros fill the first hash block after domain and PRS, so the password
    // is absorbed whole in that block whatever its length.
    std::size_t used = (1 + prs.size()) + (1 + domain.size()) + 1;
    // The last 1 in `used` is the length byte of the zeros themselves. With the 17-byte domain and
    // a 6-byte password, 7 + 18 + 1 = 26 bytes are used, leaving 102 zeros in SHA-512's 128-byte
    // block. The comparison keeps the unsigned subtraction from wrapping for a long password.
    std::size_t padding = used < kCpaceHashBlockSize ? kCpaceHashBlockSize - used : 0;
    SecretBytes zeros(padding, 0);
    SecretBytes out;
    // Five length bytes plus the fields is the exact final size, so the buffer holding the
    // password need not grow while it is filled.
    out.reserve(5 + domain.size() + prs.size() + padding + ci.size() + sid.size());
    lengthValueAppend(out, bytesOf(domain));
    lengthValueAppend(out, prs);
    lengthValueAppend(out, zeros);
    lengthValueAppend(out, ci);
    lengthValueAppend(out, sid);
    return out;
}

PublicKey32 cpaceGenerator(std::span<const std::uint8_t> prs, std::span<const std::uint8_t> ci,
                           std::span<const std::uint8_t> sid) {
    SecretBytes text = cpaceGeneratorString(kCpaceDomainLabel, prs, ci, sid);
    Digest64 hash = sha512(text);
    PublicKey32 g = ristretto255FromHash(hash);
    secureZero(hash.data(), hash.size());
    return g;
}

// Puts each index into two bytes, low byte first: 2047 (0x07ff) becomes ff 07. Both devices must
// use this order, or their generators differ.
std::array<std::uint8_t, 6> linkPasswordString(const std::array<std::uint16_t, kLinkCodeWordCount>& words) {
    std::array<std::uint8_t, 6> prs{};
    for (std::size_t i = 0; i < words.size(); ++i) {
        prs[2 * i] = static_cast<std::uint8_t>(words[i] & 0xff);
        prs[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return prs;
}

std::array<std::uint8_t, 17> linkChannelIdentifier(std::uint32_t channel) {
    std::array<std::uint8_t, 17> ci{};
    std::copy(kLinkChannelLabel.begin(), kLinkChannelLabel.end(), ci.begin());
    // The 13-byte label and these 4 bytes, low byte first, fill the 17 exactly; channel 42 ends in
    // 2a 00 00 00. A label of another length would need another array size.
    for (std::size_t i = 0; i < 4; ++i)
        ci[kLinkChannelLabel.size() + i] = static_cast<std::uint8_t>(channel >> (8 * i));
    return ci;
}

// Reduces 64 random bytes to a scalar, wide enough that the reduction leaves no noticeable bias,
// and multiplies the generator by it. A scalar that gives the identity is discarded and a new one
// drawn.
Result<LinkShare> makeLinkShare(std::span<const std::uint8_t, 32> generator, const RandomSource& random) {
    SecretArray<64> wide;
    for (std::size_t attempt = 0; attempt < kLinkShareAttempts; ++attempt) {
        RIDAZ_TRY(randomFill(random, wide.bytes));
        LinkShare share;
        share.scalar = ristretto255ScalarReduce(wide.bytes);
        auto product = ristretto255ScalarMult(share.scalar, generator);
        if (product) {
            share.share = *product;
            return share;
        }
        // Only the identity can come back here: g is an element by construction.
        require(product.error() == Error::IdentityElement, "makeLinkShare: the generator is not an element");
    }
    // A working random source practically never yields a zero scalar, so running out of attempts
    // is reported as a failure of the source.
    return fail(Error::EntropyUnavailable);
}

// The peer's share comes from outside. An identity product is an error, because it would make k
// the same whatever this side's scalar is.
Result<Key32> linkSharedPoint(const Scalar32& scalar, std::span<const std::uint8_t, 32> peerShare) {
    PublicKey32 product = RIDAZ_TRY(ristretto255ScalarMult(scalar, peerShare));
    Key32 k;
    k.bytes = product;
    secureZero(product.data(), product.size());
    return k;
}

// The hash covers the sid, the shared point and both shares with their tags, so a difference in
// any of them gives unrelated keys. Argument order matters: both sides must pass the same share as
// `ya`.
IntermediateKey cpaceIskWithTags(std::span<const std::uint8_t> sid, std::span<const std::uint8_t, 32> k,
                                 std::span<const std::uint8_t, 32> ya, std::span<const std::uint8_t> yaTag,
                                 std::span<const std::uint8_t, 32> yb, std::span<const std::uint8_t> ybTag) {
    SecretBytes text;
    // Seven length bytes, and 96 for the three 32-byte fields k, ya and yb.
    text.reserve(7 + kCpaceIskDomainLabel.size() + sid.size() + 96 + yaTag.size() + ybTag.size());
    lengthValueAppend(text, bytesOf(kCpaceIskDomainLabel));
    lengthValueAppend(text, sid);
    lengthValueAppend(text, k);
    lengthValueAppend(text, ya);
    lengthValueAppend(text, yaTag);
    lengthValueAppend(text, yb);
    lengthValueAppend(text, ybTag);
    Digest64 hash = sha512(text);
    IntermediateKey isk;
    isk.bytes = hash;
    secureZero(hash.data(), hash.size());
    return isk;
}

// The new device's share is `ya` and the signed-in device's is `yb`, whichever side is computing;
// swapping them on one side would make the keys differ.
IntermediateKey cpaceIsk(std::span<const std::uint8_t> sid, std::span<const std::uint8_t, 32> k,
                         std::span<const std::uint8_t, 32> ya, std::span<const std::uint8_t, 32> yb) {
    return cpaceIskWithTags(sid, k, ya, bytesOf(kLinkNewRoleTag), yb, bytesOf(kLinkExistingRoleTag));
}

// Extracts once and expands twice under different infos, so a tag made with the confirm key tells
// nothing about the channel key.
LinkKeys deriveLinkKeys(const IntermediateKey& isk) {
    Key32 prk;
    hkdfSha256Extract(bytesOf(kLinkIskLabel), isk.bytes, prk.bytes);
    LinkKeys keys;
    hkdfSha256Expand(prk.bytes, bytesOf(kLinkChannelKeyLabel), keys.channel_key.bytes);
    hkdfSha256Expand(prk.bytes, bytesOf(kLinkConfirmKeyLabel), keys.confirm_key.bytes);
    return keys;
}

// The message is only a fixed label; the tag is still tied to this exchange because the confirm
// key comes from the hash over sid and shares.
Digest32 linkConfirmNew(const LinkKeys& keys) {
    Digest32 tag{};
    hmacSha256(keys.confirm_key.bytes, bytesOf(kLinkConfirmNewLabel), tag);
    return tag;
}

Digest32 linkConfirmExisting(const LinkKeys& keys) {
    Digest32 tag{};
    hmacSha256(keys.confirm_key.bytes, bytesOf(kLinkConfirmExistingLabel), tag);
    return tag;
}

// ---- the two sides ----------------------------------------------------------------

Result<LinkSession> startLinkSession(const std::array<std::uint16_t, kLinkCodeWordCount>& words,
                                     std::uint32_t channel, const RandomSource& random) {
    // linkPasswordString would encode any 16-bit value without complaint, so the range is checked
    // here.
    for (std::uint16_t word : words) require(word < 2048, "startLinkSession: word index out of range");
    LinkSession session;
    session.channel = channel;
    session.words = words;
    // Must be drawn before the generator, which hashes it: the same words and channel then give a
    // new generator for each session.
    RIDAZ_TRY(randomFill(random, session.sid));
    std::array<std::uint8_t, 6> prs = linkPasswordString(words);
    PublicKey32 g = cpaceGenerator(prs, linkChannelIdentifier(channel), session.sid);
    secureZero(prs.data(), prs.size());
    LinkShare share = RIDAZ_TRY(makeLinkShare(g, random));
    session.scalar = share.scalar;
    session.ya = share.share;
    return session;
}

// Carries only the sid and the public share, in that order; the scalar and the words must stay on
// the device.
std::string linkMessage0(const LinkSession& session) {
    std::array<std::uint8_t, kLinkSidSize + 32> bytes{};
    std::copy(session.sid.begin(), session.sid.end(), bytes.begin());
    std::copy(session.ya.begin(), session.ya.end(), bytes.begin() + kLinkSidSize);
    return hexEncode(bytes);
}

// Does the answering side's whole part in one call. Mistyped words are not noticed here: the call
// still succeeds, with keys the new device will not share, and the mismatch surfaces when that
// device checks the tag.
Result<LinkResponse> respondToLink(const LinkCode& typed, std::span<const std::uint8_t, kLinkSidSize> sid,
                                   std::span<const std::uint8_t, 32> ya, const RandomSource& random) {
    std::array<std::uint8_t, 6> prs = linkPasswordString(typed.words);
    PublicKey32 g = cpaceGenerator(prs, linkChannelIdentifier(typed.channel), sid);
    secureZero(prs.data(), prs.size());
    LinkShare own = RIDAZ_TRY(makeLinkShare(g, random));
    Key32 k = RIDAZ_TRY(linkSharedPoint(own.scalar, ya));
    LinkResponse response;
    response.yb = own.share;
    response.keys = deriveLinkKeys(cpaceIsk(sid, k.bytes, ya, own.share));
    response.tag = linkConfirmExisting(response.keys);
    return response;
}

Result<LinkKeys> acceptLinkResponse(const LinkSession& session, std::span<const std::uint8_t, 32> yb,
                                    std::span<const std::uint8_t, 32> tag) {
    auto k = linkSharedPoint(session.scalar, yb);
    // A share that cannot be used and a wrong tag end in the same error, so the caller has one
    // case to handle, and no keys leave this function in either.
    if (!k) return fail(Error::LinkPeerRejected);
    LinkKeys keys = deriveLinkKeys(cpaceIsk(session.sid, k->bytes, session.ya, yb));
    Digest32 expected = linkConfirmExisting(keys);
    // Constant time, so the duration does not reveal how many leading bytes matched.
    bool same = constantTimeEqual32(expected, tag);
    secureZero(expected.data(), expected.size());
    if (!same) return fail(Error::LinkPeerRejected);
    return keys;
}

// ---- the payload ---------------------------------------------------------------------

SecretString writeLinkPayload(std::string_view username, std::string_view secretHex) {
    JsonWriter w;
    // Room for the worst escaping up front: a buffer that grew would leave
    // the secret's digits behind in freed memory.
    w.out.reserve(64 + 6 * username.size() + 6 * secretHex.size());
    jsonObjectBegin(w);
    jsonKey(w, "username");
    jsonString(w, username);
    jsonKey(w, "account_secret");
    jsonString(w, secretHex);
    jsonObjectEnd(w);
    SecretString payload(w.out);
    // The writer's buffer still holds the secret's digits after the copy above.
    wipe(w.out);
    return payload;
}

void sealLinkPayload(const Key32& channelKey, std::span<const std::uint8_t> payload, std::span<std::uint8_t> out) {
    require(out.size() == payload.size() + kAeadTagSize, "sealLinkPayload: output must be 16 bytes longer");
    // Ciphertext first, then the tag, the layout openLinkPayload splits again: a 100-byte payload
    // fills bytes 0 to 99 and its tag 100 to 115.
    aeadSeal(channelKey, kLinkPayloadNonce, bytesOf(kLinkPayloadAad), payload, out.first(payload.size()),
             out.subspan(payload.size()).first<kAeadTagSize>());
}

Result<SecretBytes> openLinkPayload(const Key32& channelKey, std::span<const std::uint8_t> sealed) {
    // Must precede the subtraction, which would wrap for a shorter input. Exactly 16 bytes is
    // allowed and stands for an empty payload.
    if (sealed.size() < kAeadTagSize) return fail(Error::Truncated);
    std::size_t length = sealed.size() - kAeadTagSize;
    SecretBytes plain(length);
    RIDAZ_TRY(aeadOpen(channelKey, kLinkPayloadNonce, bytesOf(kLinkPayloadAad), sealed.first(length),
                       sealed.subspan(length).first<kAeadTagSize>(), plain));
    return plain;
}

Result<LinkedAccount> parseLinkPayload(std::string_view text) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(text));
    JsonRef root = jsonRoot(doc);
    // The document holds the secret's digits until it goes.
    struct Wiper {
        // Declared after `doc` and so destroyed before it, which clears the document on every
        // return below while it still exists.
        JsonDocument& doc;
        ~Wiper() { jsonWipe(doc); }
    } wiper{doc};
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    LinkedAccount account;
    account.username = RIDAZ_TRY(jsonRequiredBytes(root, "username"));
    if (account.username.empty() || account.username.size() > kLinkUsernameMaxSize)
        return fail(Error::InvalidResponse);
    // Read as optional so that a missing secret gives InvalidResponse, like one of the wrong type
    // or with bad digits.
    std::optional<JsonRef> secret = jsonOptional(root, "account_secret");
    if (!secret) return fail(Error::InvalidResponse);
    auto digits = jsonAsBytes(*secret);
    if (!digits) return fail(Error::InvalidResponse);
    bool decoded = hexDecodeInto(*digits, account.secret.bytes);
    // Cleared before the result is judged, so digits that fail to decode are wiped too.
    wipe(*digits);
    if (!decoded) return fail(Error::InvalidResponse);
    return account;
}

}  // namespace ridaz
