// The account's sharing keys: an X25519 share key that other users seal
// grants to, and an Ed25519 identity key that signs the binding of that share
// key to the account. The secret halves live only in the sealed index
// (`share_secret_key`, `identity_seed`); the public halves and the binding
// signature are published for other users to look up.
//
// Binding message (at most 187 bytes):
//   0      23  bind label
//   23     4   L: account id length, 32-bit little-endian
//   27     L   account id (at most 128 bytes)
//   27+L   32  share public key
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "account/Crypto.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

// The four keys; the secrets are zeroed when the record goes.
struct ShareKeys {
    Key32 share_secret;
    PublicKey32 share_public{};
    Key32 identity_seed;
    PublicKey32 identity_public{};
};

inline constexpr std::size_t kShareKeyBindMessageMax = 187;

// The keys kept in an index; none when both seeds are empty. InvalidShareKey
// when either is not 64 hex digits; errors of the derivations are returned.
Result<std::optional<ShareKeys>> shareKeysFromIndex(const VaultIndex& index);

// New keys from fresh random secrets; nothing is redrawn.
Result<ShareKeys> generateShareKeys(const RandomSource& random);

// Writes the binding message into `buffer` and returns the written part. An
// account id over 128 bytes is a programming fault: callers refuse it first.
std::span<const std::uint8_t> shareKeyBindMessage(std::span<std::uint8_t, kShareKeyBindMessageMax> buffer,
                                                  std::string_view accountId, const PublicKey32& sharePublic);

// PUT /v1/auth/share-key with the bearer line: share_pk, identity_pk and the
// binding signature share_key_sig. PublishFailed for any status but 200,
// InvalidShareKey for an account id too long to bind; transport errors pass.
Status publishShareKey(ApiClient& client, std::string_view accountId, const ShareKeys& keys);

}  // namespace ridaz
