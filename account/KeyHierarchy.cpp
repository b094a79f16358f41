#include "account/KeyHierarchy.hpp"

#include <algorithm>

#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

std::array<std::uint8_t, 4> littleEndian32(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::uint32_t length32(std::string_view text) {
    require(text.size() <= 0xffffffffu, "key derivation: input longer than 32 bits can count");
    return static_cast<std::uint32_t>(text.size());
}

constexpr std::size_t kAadFixedSize = 4 + 4 + 1 + 4;  // two lengths, epoch, the byte 1

// The longest account id mekWrapAad can take with the account role word.
constexpr std::size_t kAccountIdLimit = kMekWrapAadBufferSize - kAadFixedSize - 21 - 12;

}  // namespace

Result<Key32> deriveCredential(std::string_view passphrase, const AccountSecret& secret,
                               std::string_view accountId, const AccountSalt& salt, const Argon2Params& cost) {
    // Both fields carry their length, so no other split of the same bytes
    // into id and passphrase gives the same message.
    Key32 password;
    {
        HmacSha256 mac(secret.bytes);
        hmacSha256Update(mac, bytesOf(kCredentialLabel));
        hmacSha256Update(mac, littleEndian32(length32(accountId)));
        hmacSha256Update(mac, bytesOf(accountId));
        hmacSha256Update(mac, littleEndian32(length32(passphrase)));
        hmacSha256Update(mac, bytesOf(passphrase));
        hmacSha256Final(mac, password.bytes);
    }
    Key32 credential;
    RIDAZ_TRY(argon2id(password.bytes, salt, cost, credential.bytes));
    return credential;
}

AccountKeys accountKeysFromCredential(const Key32& credential, std::string_view accountId) {
    AccountKeys keys;
    hkdfSha256(bytesOf(accountId), credential.bytes, bytesOf(kVerifierLabel), keys.verifier.bytes);
    hkdfSha256(bytesOf(accountId), credential.bytes, bytesOf(kWrapKeyLabel), keys.mek_wrap_key.bytes);
    return keys;
}

Result<AccountKeys> deriveAccountKeys(std::string_view passphrase, const AccountSecret& secret,
                                      std::string_view accountId, const AccountSalt& salt, const Argon2Params& cost) {
    Key32 credential = RIDAZ_TRY(deriveCredential(passphrase, secret, accountId, salt, cost));
    return accountKeysFromCredential(credential, accountId);
}

Result<AccountWrap> makeAccountWrap(const RandomSource& random, std::string_view passphrase,
                                    const AccountSecret& secret, std::string_view accountId, const Key32& mek,
                                    std::uint32_t keyEpoch, const Argon2Params& cost) {
    AccountWrap wrap;
    RIDAZ_TRY(randomFill(random, wrap.account_salt));
    AccountKeys keys = RIDAZ_TRY(deriveAccountKeys(passphrase, secret, accountId, wrap.account_salt, cost));
    wrap.verifier = keys.verifier;
    wrap.verifier_hash = sha256(keys.verifier.bytes);
    wrap.wrapped_mek = RIDAZ_TRY(wrapMek(random, keys.mek_wrap_key, mek, accountId, keyEpoch, kAccountRoleWord));
    return wrap;
}

std::span<const std::uint8_t> mekWrapAad(std::span<std::uint8_t, kMekWrapAadBufferSize> buffer,
                                         std::string_view accountId, std::uint32_t keyEpoch,
                                         std::string_view roleWord) {
    std::size_t total = kWrapAadLabel.size() + kAadFixedSize + accountId.size() + roleWord.size();
    require(accountId.size() <= kMekWrapAadBufferSize && roleWord.size() <= kMekWrapAadBufferSize &&
                total <= kMekWrapAadBufferSize,
            "mekWrapAad: associated data longer than 256 bytes");
    std::size_t used = 0;
    auto put = [&](std::span<const std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), buffer.begin() + static_cast<std::ptrdiff_t>(used));
        used += bytes.size();
    };
    put(bytesOf(kWrapAadLabel));
    put(littleEndian32(length32(accountId)));
    put(bytesOf(accountId));
    put(littleEndian32(keyEpoch));
    const std::uint8_t one = 1;
    put(std::span<const std::uint8_t>(&one, 1));
    put(littleEndian32(length32(roleWord)));
    put(bytesOf(roleWord));
    return buffer.first(used);
}

Result<WrappedMek> wrapMek(const RandomSource& random, const Key32& wrapKey, const Key32& mek,
                           std::string_view accountId, std::uint32_t keyEpoch, std::string_view roleWord) {
    // The id comes from config.json when a passphrase is changed or recovery
    // keys are rotated: a damaged file is refused rather than ending the program.
    if (kWrapAadLabel.size() + kAadFixedSize + accountId.size() + roleWord.size() > kMekWrapAadBufferSize)
        return fail(Error::InvalidData);
    WrappedMek wrapped;
    std::span<std::uint8_t> all(wrapped.bytes);
    auto nonce = all.subspan<0, WrappedMek::kNonceSize>();
    auto ciphertext = all.subspan<WrappedMek::kNonceSize, WrappedMek::kCiphertextSize>();
    auto tag = all.subspan<WrappedMek::kNonceSize + WrappedMek::kCiphertextSize, WrappedMek::kTagSize>();
    RIDAZ_TRY(randomFill(random, nonce));
    std::array<std::uint8_t, kMekWrapAadBufferSize> buffer{};
    auto aad = mekWrapAad(buffer, accountId, keyEpoch, roleWord);
    aeadSeal(wrapKey, nonce, aad, mek.bytes, ciphertext, tag);
    return wrapped;
}

Result<Key32> unwrapMek(const WrappedMek& wrapped, const Key32& wrapKey, std::string_view accountId,
                        std::uint32_t keyEpoch) {
    // The id comes from the server or a file: one no wrap could have been
    // made for fails like any other mismatch rather than stopping the program.
    if (accountId.size() > kAccountIdLimit) return fail(Error::AuthenticationFailed);
    std::span<const std::uint8_t> all(wrapped.bytes);
    std::array<std::uint8_t, kMekWrapAadBufferSize> buffer{};
    auto aad = mekWrapAad(buffer, accountId, keyEpoch, kAccountRoleWord);
    Key32 mek;
    RIDAZ_TRY(aeadOpen(wrapKey, all.subspan<0, WrappedMek::kNonceSize>(), aad,
                       all.subspan<WrappedMek::kNonceSize, WrappedMek::kCiphertextSize>(),
                       all.subspan<WrappedMek::kNonceSize + WrappedMek::kCiphertextSize, WrappedMek::kTagSize>(),
                       mek.bytes));
    return mek;
}

Result<DeviceKeys> generateDeviceKeys(const RandomSource& random) {
    DeviceKeys keys;
    // Any 32 bytes are an Ed25519 seed, so one draw always makes a key pair.
    RIDAZ_TRY(randomFill(random, keys.sign_seed.bytes));
    // A secret whose product with the base point is the identity is drawn
    // again (clamping makes that impossible, but the check costs nothing).
    for (;;) {
        RIDAZ_TRY(randomFill(random, keys.enc_secret.bytes));
        if (x25519PublicKey(keys.enc_secret)) break;
    }
    return keys;
}

Result<std::string> signPublicKeyHex(const DeviceKeys& keys) { return hexEncode(ed25519PublicKey(keys.sign_seed)); }

Result<std::string> encPublicKeyHex(const DeviceKeys& keys) {
    PublicKey32 publicKey = RIDAZ_TRY(x25519PublicKey(keys.enc_secret));
    return hexEncode(publicKey);
}

}  // namespace ridaz
