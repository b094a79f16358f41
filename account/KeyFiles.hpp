// The two key files in `.ridaz` that let a device open its vault without the
// network.
//
// account.mek, 97 bytes, rewritten whenever the account's wrap changes:
//   0 "TVAM" | 4 version 1 | 5 account salt (16) | 21 key epoch, 32-bit
//   big-endian | 25 wrapped vault key (72: nonce, ciphertext, tag)
//
// master.enc, 93 bytes, written once per device and never replaced:
//   0 "TVMK" | 4 version 1 | 5 salt (16) | 21 nonce (24) | 45 sealed vault
//   key (32) | 77 tag (16)
//   sealed with XChaCha20-Poly1305, no associated data, under
//   Argon2id(passphrase, salt): no Account Secret, no account id.
//
// Both are mode 0600 in a folder of mode 0700; bytes past the fixed length
// are ignored when reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/KeyHierarchy.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

inline constexpr std::string_view kAccountMekFileName = "account.mek";
inline constexpr std::string_view kMasterKeyFileName = "master.enc";
inline constexpr std::size_t kAccountMekFileSize = 97;
inline constexpr std::size_t kMasterKeyFileSize = 93;

// The content of account.mek: what re-derives the wrap key, and the wrapped
// vault key it opens.
struct AccountMekFile {
    std::uint32_t key_epoch = 0;
    AccountSalt account_salt{};
    WrappedMek wrapped_mek;
    friend bool operator==(const AccountMekFile&, const AccountMekFile&) = default;
};

using MasterKeyFileBytes = std::array<std::uint8_t, kMasterKeyFileSize>;  // the whole of master.enc

// HomeNotSet, NotInitialized (no file), EndOfStream (shorter than 97 bytes),
// BadMagic, BadVersion, or the file system's error.
Result<AccountMekFile> readAccountMek(const Environment& env);

// Replaces account.mek whole: the bytes go to a fresh temporary file beside it
// (account.mek.tmp. and six random characters) of mode 0600, which is then
// renamed over it.
// A failure leaves the old file as it was.
Status writeAccountMek(const Environment& env, const AccountMekFile& file);

// A new master.enc's bytes: fresh salt and nonce, the key derived from the
// passphrase alone.
Result<MasterKeyFileBytes> sealMasterKey(const RandomSource& random, std::string_view passphrase, const Key32& mek,
                                         const Argon2Params& cost = kKeyDerivationCost);

// The vault key in master.enc's bytes: BadMagic, BadVersion, or WrongPassword
// when it does not open.
Result<Key32> openMasterKey(std::string_view passphrase, const MasterKeyFileBytes& bytes,
                            const Argon2Params& cost = kKeyDerivationCost);

// Creates master.enc, checking in this order: HomeNotSet, AlreadyInitialized
// (it exists, whatever the passphrase), PasswordTooShort, PasswordTooWeak.
// The file is created exclusively, so one that appeared meanwhile is never
// overwritten; a write that fails removes what it created.
Status writeMasterKeyFile(const Environment& env, const RandomSource& random, std::string_view passphrase,
                          const Key32& mek, const Argon2Params& cost = kKeyDerivationCost);

// The vault key in master.enc: HomeNotSet, NotInitialized, EndOfStream,
// BadMagic, BadVersion, WrongPassword, or the file system's error.
Result<Key32> readMasterKeyFile(const Environment& env, std::string_view passphrase,
                                const Argon2Params& cost = kKeyDerivationCost);

// Opens the vault key at unlock: through account.mek with the stored Account
// Secret and user id when config.json has both, else (also when account.mek
// is missing) through master.enc. MissingDevice without a device record;
// WrongPassword when either file does not open with the passphrase.
Result<Key32> unlockVaultKey(const Environment& env, std::string_view passphrase,
                             const Argon2Params& cost = kKeyDerivationCost);

}  // namespace ridaz
