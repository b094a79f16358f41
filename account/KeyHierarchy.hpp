// The account's keys, from what a person knows to what opens the vault:
//
//   passphrase, Account Secret, account id, account salt
//     -> credential = Argon2id(HMAC-SHA256(secret; label, id, passphrase), salt)
//     -> verifier   = HKDF(salt = id, credential, verifier label)   for the server
//     -> wrap key   = HKDF(salt = id, credential, wrap-key label)   for the vault key
//
// The vault key (MEK) is 32 random bytes kept for the life of the account;
// the server holds it only wrapped, bound to account id, key epoch and role.
// Intermediate secrets are zeroed before the deriving function returns.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

inline constexpr std::size_t kAccountSaltSize = 16;
inline constexpr std::uint32_t kSuiteVersion = 1;  // the number of this crypto suite, sent with every new wrap

using AccountSalt = std::array<std::uint8_t, kAccountSaltSize>;  // new for every AccountWrap

// The vault key sealed for one account, epoch and role: nonce, ciphertext
// and tag, in that order, as stored and sent.
struct WrappedMek {
    static constexpr std::size_t kNonceSize = 24;
    static constexpr std::size_t kCiphertextSize = 32;
    static constexpr std::size_t kTagSize = 16;
    static constexpr std::size_t kSize = kNonceSize + kCiphertextSize + kTagSize;  // 72
    std::array<std::uint8_t, kSize> bytes{};
    friend bool operator==(const WrappedMek&, const WrappedMek&) = default;
};

// What the log-in derivation gives: the proof for the server and the key
// that opens the wrapped vault key.
struct AccountKeys {
    Key32 verifier;
    Key32 mek_wrap_key;
};

// The account keys for one passphrase, as registration, recovery and a
// passphrase change hand them to the server. The caller keeps the epoch.
struct AccountWrap {
    AccountSalt account_salt{};
    Key32 verifier;
    Digest32 verifier_hash{};  // SHA-256 of the verifier: what the server keeps
    WrappedMek wrapped_mek;
};

// The device's own keys, stored in its record of config.json.
struct DeviceKeys {
    Key32 sign_seed;   // Ed25519 seed
    Key32 enc_secret;  // X25519 secret key
};

// The credential; fails only as Argon2id does (OutOfMemory, SystemResources).
Result<Key32> deriveCredential(std::string_view passphrase, const AccountSecret& secret,
                               std::string_view accountId, const AccountSalt& salt,
                               const Argon2Params& cost = kKeyDerivationCost);

// Verifier and wrap key from a credential already derived.
AccountKeys accountKeysFromCredential(const Key32& credential, std::string_view accountId);

// Credential, then verifier and wrap key; the credential is not kept.
Result<AccountKeys> deriveAccountKeys(std::string_view passphrase, const AccountSecret& secret,
                                      std::string_view accountId, const AccountSalt& salt,
                                      const Argon2Params& cost = kKeyDerivationCost);

// A new salt and the keys for it, with `mek` wrapped for the account role
// at `keyEpoch`.
Result<AccountWrap> makeAccountWrap(const RandomSource& random, std::string_view passphrase,
                                    const AccountSecret& secret, std::string_view accountId, const Key32& mek,
                                    std::uint32_t keyEpoch, const Argon2Params& cost = kKeyDerivationCost);

inline constexpr std::size_t kMekWrapAadBufferSize = 256;

// The associated data of a wrapped vault key, written into `buffer`: wrap
// label, length-prefixed account id, epoch, the byte 1, length-prefixed role
// word (lengths and epoch as 32-bit little-endian). 34 bytes plus id and
// role; more than 256 is a programming fault.
std::span<const std::uint8_t> mekWrapAad(std::span<std::uint8_t, kMekWrapAadBufferSize> buffer,
                                         std::string_view accountId, std::uint32_t keyEpoch,
                                         std::string_view roleWord);

// Seals `mek` under `wrapKey` with a fresh nonce, bound by mekWrapAad.
Result<WrappedMek> wrapMek(const RandomSource& random, const Key32& wrapKey, const Key32& mek,
                           std::string_view accountId, std::uint32_t keyEpoch, std::string_view roleWord);

// Opens a vault key wrapped for the account role. AuthenticationFailed when
// key, account id, epoch, role or any byte differ, and for an account id too
// long to have been wrapped for.
Result<Key32> unwrapMek(const WrappedMek& wrapped, const Key32& wrapKey, std::string_view accountId,
                        std::uint32_t keyEpoch);

Result<DeviceKeys> generateDeviceKeys(const RandomSource& random);

// The public keys as 64 lowercase hex digits (`pubkey_sign`, `pubkey_enc`).
Result<std::string> signPublicKeyHex(const DeviceKeys& keys);
Result<std::string> encPublicKeyHex(const DeviceKeys& keys);

}  // namespace ridaz
