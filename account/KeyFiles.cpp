/*
 * Stores the vault key in sealed form in two local files and opens it again with a passphrase.
 * Reads take a fixed-size prefix and check magic and version before any other field is used.
 * account.mek is replaced whole on every write, while master.enc is created once, exclusively, and
 * synced. unlockVaultKey prefers account.mek and turns to master.enc only when the account route
 * is unavailable. Neither file records the Argon2 cost, so opening needs the same cost that
 * sealing used.
 */
#include "account/KeyFiles.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>

#include "account/InputChecks.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

constexpr std::array<std::uint8_t, 4> kAccountMekMagic = {'T', 'V', 'A', 'M'};
constexpr std::array<std::uint8_t, 4> kMasterKeyMagic = {'T', 'V', 'M', 'K'};
constexpr std::uint8_t kKeyFileVersion = 1;

// Each offset is the previous one plus its field's size: 5 + 16 = 21, 21 + 24 = 45, 45 + 32 = 77,
// and the 16-byte tag ends at 93. Moving a field makes existing files unreadable.
constexpr std::size_t kMasterSaltOffset = 5;
constexpr std::size_t kMasterNonceOffset = 21;
constexpr std::size_t kMasterCiphertextOffset = 45;
constexpr std::size_t kMasterTagOffset = 77;
static_assert(kMasterTagOffset + kAeadTagSize == kMasterKeyFileSize);
// 25 is magic 4, version 1, salt 16 and epoch 4; the 72 wrapped bytes bring it to 97.
static_assert(25 + WrappedMek::kSize == kAccountMekFileSize);

constexpr mode_t kFolderMode = 0700;
constexpr mode_t kFileMode = 0600;

// Fills `out` from the start of the file. A missing file is NotInitialized
// and a shorter one EndOfStream; whatever follows is not read. The open does
// not block on a FIFO.
Status readPrefix(const std::string& path, std::span<std::uint8_t> out) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) {
        if (errno == ENOENT) return fail(Error::NotInitialized);
        return fail(errorFromErrno(errno));
    }
    std::size_t used = 0;
    // read may return fewer bytes than asked for, so the loop goes on from `used` until the span
    // is full.
    while (used < out.size()) {
        ssize_t n = ::read(file.fd, out.data() + used, out.size() - used);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Arises with O_NONBLOCK when, for example, a FIFO has a writer but no data yet; it is
            // treated like a file that is too short.
            if (errno == EAGAIN) return fail(Error::EndOfStream);
            return fail(errorFromErrno(errno));
        }
        if (n == 0) return fail(Error::EndOfStream);
        used += static_cast<std::size_t>(n);
    }
    return {};
}

// Reads the first five bytes without a size check, so callers must pass at least that many; both
// pass whole fixed-size arrays.
Status checkHeader(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, 4>& magic) {
    if (!std::equal(magic.begin(), magic.end(), bytes.begin())) return fail(Error::BadMagic);
    if (bytes[4] != kKeyFileVersion) return fail(Error::BadVersion);
    return {};
}

Status writeAll(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errorFromErrno(errno));
        }
        // A write may be partial; dropping what was accepted makes the next round start at the
        // first unwritten byte.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

// Writes and syncs a file this call created; on any failure the caller removes it.
Status fillNewFile(UniqueFd& file, std::span<const std::uint8_t> bytes) {
    // The mode given to open is narrowed by the umask; fchmod sets exactly 0600 whatever the umask
    // is.
    if (::fchmod(file.fd, kFileMode) != 0) return fail(errorFromErrno(errno));
    RIDAZ_TRY(writeAll(file.fd, bytes));
    if (::fsync(file.fd) != 0) return fail(errorFromErrno(errno));
    // The descriptor is given up before close is called, so a failing close cannot lead to a
    // second close of a number that may already be reused. The result is checked because close can
    // report a late write error.
    if (::close(std::exchange(file.fd, -1)) != 0) return fail(errorFromErrno(errno));
    return {};
}

}  // namespace

Result<AccountMekFile> readAccountMek(const Environment& env) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    std::array<std::uint8_t, kAccountMekFileSize> bytes{};
    RIDAZ_TRY(readPrefix(pathJoin(dir, kAccountMekFileName), bytes));
    RIDAZ_TRY(checkHeader(bytes, kAccountMekMagic));
    AccountMekFile file;
    std::copy_n(bytes.begin() + 5, kAccountSaltSize, file.account_salt.begin());
    // Each byte is widened to 32 unsigned bits first; shifted as a plain int, a top byte of 0x80
    // or more would reach the sign bit.
    file.key_epoch = (std::uint32_t{bytes[21]} << 24) | (std::uint32_t{bytes[22]} << 16) |
                     (std::uint32_t{bytes[23]} << 8) | std::uint32_t{bytes[24]};
    std::copy_n(bytes.begin() + 25, WrappedMek::kSize, file.wrapped_mek.bytes.begin());
    return file;
}

Status writeAccountMek(const Environment& env, const AccountMekFile& file) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    // The folder has to exist first, since the temporary file is created beside the target.
    RIDAZ_TRY(makeDirectories(dir, kFolderMode));
    std::string bytes(kAccountMekFileSize, '\0');
    std::copy(kAccountMekMagic.begin(), kAccountMekMagic.end(), bytes.begin());
    bytes[4] = static_cast<char>(kKeyFileVersion);
    std::copy(file.account_salt.begin(), file.account_salt.end(), bytes.begin() + 5);
    // Each cast keeps the low 8 bits: epoch 258 is stored as 0, 0, 1, 2, which readAccountMek
    // joins to 258 again.
    bytes[21] = static_cast<char>(file.key_epoch >> 24);
    bytes[22] = static_cast<char>(file.key_epoch >> 16);
    bytes[23] = static_cast<char>(file.key_epoch >> 8);
    bytes[24] = static_cast<char>(file.key_epoch);
    std::copy(file.wrapped_mek.bytes.begin(), file.wrapped_mek.bytes.end(), bytes.begin() + 25);
    // replaceFile writes a temporary file of its own, created with O_EXCL:
    // truncating a leftover would keep its wider mode, or follow a link
    // planted in its place.
    return replaceFile(pathJoin(dir, kAccountMekFileName), bytes, kFileMode);
}

Result<MasterKeyFileBytes> sealMasterKey(const RandomSource& random, std::string_view passphrase, const Key32& mek,
                                         const Argon2Params& cost) {
    MasterKeyFileBytes bytes{};
    std::span<std::uint8_t> all(bytes);
    std::copy(kMasterKeyMagic.begin(), kMasterKeyMagic.end(), bytes.begin());
    bytes[4] = kKeyFileVersion;
    // The salt is drawn straight into its place in the file image, and must be there before
    // argon2id reads it back from the same bytes. A fresh salt also gives each sealing its own
    // key, even for an unchanged passphrase.
    RIDAZ_TRY(randomFill(random, all.subspan(kMasterSaltOffset, kAccountSaltSize)));
    RIDAZ_TRY(randomFill(random, all.subspan(kMasterNonceOffset, kAeadNonceSize)));
    Key32 key;
    RIDAZ_TRY(argon2id(bytesOf(passphrase), all.subspan(kMasterSaltOffset, kAccountSaltSize), cost, key.bytes));
    aeadSeal(key, all.subspan<kMasterNonceOffset, kAeadNonceSize>(), {}, mek.bytes,
             all.subspan(kMasterCiphertextOffset, 32), all.subspan<kMasterTagOffset, kAeadTagSize>());
    return bytes;
}

Result<Key32> openMasterKey(std::string_view passphrase, const MasterKeyFileBytes& bytes, const Argon2Params& cost) {
    std::span<const std::uint8_t> all(bytes);
    // Done before the key derivation, which is slow by design, so a foreign file is refused at
    // once.
    RIDAZ_TRY(checkHeader(all, kMasterKeyMagic));
    Key32 key;
    RIDAZ_TRY(argon2id(bytesOf(passphrase), all.subspan(kMasterSaltOffset, kAccountSaltSize), cost, key.bytes));
    Key32 mek;
    if (!aeadOpen(key, all.subspan<kMasterNonceOffset, kAeadNonceSize>(), {}, all.subspan(kMasterCiphertextOffset, 32),
                  all.subspan<kMasterTagOffset, kAeadTagSize>(), mek.bytes)) {
        // The tag check cannot tell a wrong passphrase from damaged bytes: an altered salt, nonce,
        // ciphertext or tag ends here too.
        return fail(Error::WrongPassword);
    }
    return mek;
}

Status writeMasterKeyFile(const Environment& env, const RandomSource& random, std::string_view passphrase,
                          const Key32& mek, const Argon2Params& cost) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    std::string path = pathJoin(dir, kMasterKeyFileName);
    struct stat st{};
    // lstat does not follow links, so even a dangling symbolic link at this path counts as an
    // existing file.
    if (::lstat(path.c_str(), &st) == 0) return fail(Error::AlreadyInitialized);
    if (errno != ENOENT) return fail(errorFromErrno(errno));
    // Checked before anything is created, so a refused passphrase leaves no folder behind.
    RIDAZ_TRY(checkNewPassphrase(passphrase));
    RIDAZ_TRY(makeDirectories(dir, kFolderMode));
    // Sealed before the file is opened: a failure of the random source or the derivation leaves
    // nothing on disk to remove.
    MasterKeyFileBytes bytes = RIDAZ_TRY(sealMasterKey(random, passphrase, mek, cost));

    UniqueFd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kFileMode));
    if (file.fd < 0) {
        // The file appeared after the lstat above, for instance while the key was being derived.
        if (errno == EEXIST) return fail(Error::AlreadyInitialized);
        return fail(errorFromErrno(errno));
    }
    // A half-written master.enc would block every later attempt with
    // AlreadyInitialized while opening nothing, so a failed write takes back
    // the file it created.
    if (auto filled = fillNewFile(file, bytes); !filled) {
        ::unlink(path.c_str());
        return filled;
    }
    // Syncing the folder makes the new name durable; fsync on the file alone need not cover its
    // directory entry.
    UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.fd >= 0) ::fsync(folder.fd);  // best effort: the file itself is on disk
    return {};
}

Result<Key32> readMasterKeyFile(const Environment& env, std::string_view passphrase, const Argon2Params& cost) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    MasterKeyFileBytes bytes{};
    RIDAZ_TRY(readPrefix(pathJoin(dir, kMasterKeyFileName), bytes));
    return openMasterKey(passphrase, bytes, cost);
}

Result<Key32> unlockVaultKey(const Environment& env, std::string_view passphrase, const Argon2Params& cost) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
    if (!config || !config->device) return fail(Error::MissingDevice);
    AccountSecret secret;
    // A missing or undecodable Account Secret is no error here: control falls through to
    // master.enc, which needs the passphrase alone.
    if (config->user && config->user->account_secret &&
        hexDecodeInto(config->user->account_secret->view(), secret.bytes)) {
        Result<AccountMekFile> mekFile = readAccountMek(env);
        if (mekFile) {
            AccountKeys keys = RIDAZ_TRY(deriveAccountKeys(passphrase, secret, config->user->user_guid,
                                                           mekFile->account_salt, cost));
            Result<Key32> mek = unwrapMek(mekFile->wrapped_mek, keys.mek_wrap_key, config->user->user_guid,
                                          mekFile->key_epoch);
            // Any unwrap failure ends the unlock without trying master.enc. That file is never
            // rewritten, so falling back could accept a passphrase that account.mek no longer
            // does.
            if (!mek) return fail(Error::WrongPassword);
            return mek;
        }
        // Only a missing account.mek leads on to master.enc; one that is short, has a bad header
        // or cannot be read is reported as it is.
        if (mekFile.error() != Error::NotInitialized) return fail(mekFile.error());
    }
    return readMasterKeyFile(env, passphrase, cost);
}

}  // namespace ridaz
