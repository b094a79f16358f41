/*
 * Derives the public halves of an account's sharing keys from two 32-byte secrets, then signs and
 * uploads the binding of the share key to the account. Stored secrets and freshly drawn ones meet
 * in keysFromSecrets, so on both paths the public halves are computed, not read from storage.
 * publishShareKey builds the message with shareKeyBindMessage, signs it with the identity seed and
 * sends both public keys and the signature as hex.
 */
#include "account/ShareKeys.hpp"

#include <algorithm>

#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

namespace {

// The message buffer depends on this limit: 23 + 4 + 128 + 32 = 187 bytes, with no room to spare.
constexpr std::size_t kAccountIdBindMax = 128;

Result<ShareKeys> keysFromSecrets(const Key32& shareSecret, const Key32& identitySeed) {
    ShareKeys keys;
    keys.share_secret = shareSecret;
    keys.share_public = RIDAZ_TRY(x25519PublicKey(shareSecret));
    keys.identity_seed = identitySeed;
    keys.identity_public = ed25519PublicKey(identitySeed);
    return keys;
}

}  // namespace

Result<std::optional<ShareKeys>> shareKeysFromIndex(const VaultIndex& index) {
    // Only two empty fields mean that there are no keys yet. If just one is empty, it fails to
    // decode below and the result is InvalidShareKey.
    if (index.share_secret_key.view().empty() && index.identity_seed.view().empty())
        return std::optional<ShareKeys>{};
    Key32 shareSecret;
    Key32 identitySeed;
    if (!hexDecodeInto(index.share_secret_key.view(), shareSecret.bytes) ||
        !hexDecodeInto(index.identity_seed.view(), identitySeed.bytes))
        return fail(Error::InvalidShareKey);
    return std::optional<ShareKeys>(RIDAZ_TRY(keysFromSecrets(shareSecret, identitySeed)));
}

Result<ShareKeys> generateShareKeys(const RandomSource& random) {
    Key32 shareSecret;
    Key32 identitySeed;
    RIDAZ_TRY(randomFill(random, shareSecret.bytes));
    RIDAZ_TRY(randomFill(random, identitySeed.bytes));
    return keysFromSecrets(shareSecret, identitySeed);
}

std::span<const std::uint8_t> shareKeyBindMessage(std::span<std::uint8_t, kShareKeyBindMessageMax> buffer,
                                                  std::string_view accountId, const PublicKey32& sharePublic) {
    require(accountId.size() <= kAccountIdBindMax, "shareKeyBindMessage: account id over 128 bytes");
    std::size_t used = 0;
    // Appends at `used` without a bounds check of its own; the length required above keeps the sum
    // of the parts within the buffer.
    auto put = [&](std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
        used += bytes.size();
    };
    put(bytesOf(kShareKeyBindLabel));
    const auto length = static_cast<std::uint32_t>(accountId.size());
    // Low byte first whatever the machine's own byte order: an id of 128 bytes gives 80 00 00 00.
    const std::array<std::uint8_t, 4> lengthBytes = {
        static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
        static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
    put(lengthBytes);
    put(bytesOf(accountId));
    put(sharePublic);
    return buffer.first(used);
}

Status publishShareKey(ApiClient& client, std::string_view accountId, const ShareKeys& keys) {
    // An error the caller can handle, where shareKeyBindMessage would treat the same length as a
    // fault.
    if (accountId.size() > kAccountIdBindMax) return fail(Error::InvalidShareKey);
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    auto message = shareKeyBindMessage(buffer, accountId, keys.share_public);
    Signature64 signature = ed25519Sign(keys.identity_seed, message);
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "share_pk");
    jsonString(w, hexEncode(keys.share_public));
    jsonKey(w, "identity_pk");
    jsonString(w, hexEncode(keys.identity_public));
    jsonKey(w, "share_key_sig");
    jsonString(w, hexEncode(signature));
    jsonObjectEnd(w);
    HttpResponse response = RIDAZ_TRY(apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/share-key", w.out, true));
    if (response.status != 200) return fail(Error::PublishFailed);
    return {};
}

}  // namespace ridaz
