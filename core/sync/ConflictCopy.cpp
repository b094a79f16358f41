/*
 * Sets a local file aside under a dated name in its own folder, so that its content survives when
 * the pull writes over the original name. The file is hashed first, and only content that matches
 * neither hash given by the caller goes on to the naming loop. Each attempt derives a new
 * candidate name and tries to claim it with a hard link, or with a byte copy where links are
 * refused. Both ways fail on a name that exists, so claiming a name and checking that it is free
 * are one step.
 */
#include "core/sync/ConflictCopy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <vector>

#include "core/storage/FileSystem.hpp"
#include "core/sync/VaultFiles.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kMaxName = 255;
// Counted with the dot: a longer tail is treated as part of the stem and may be shortened.
constexpr std::size_t kMaxExtension = 32;
constexpr int kMaxAttempts = 1000;

std::unexpected<Error> failCopyErrno() { return fail(errorFromErrno(errno)); }

std::string utcStamp(std::int64_t nowMs) {
    // Division truncates toward zero, so a time before 1970 with a remainder is moved down one
    // second: -1500 ms gives -1 - 1 = -2.
    std::time_t seconds = static_cast<std::time_t>(nowMs / 1000 - (nowMs % 1000 < 0 ? 1 : 0));
    std::tm parts{};
    if (::gmtime_r(&seconds, &parts) == nullptr) return "0000-00-00 000000";
    char text[64];
    std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H%M%S", &parts);
    return std::string(text, n);
}

// Copies the content when a second link cannot be made (a file system
// without hard links). The copy is created afresh; a partial one is removed.
Status copyInto(const std::string& from, const std::string& to) {
    UniqueFd source(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (source.fd < 0) return failCopyErrno();
    // O_EXCL makes a taken name fail here, before the unlink below can be reached, so only a file
    // created by this call is ever removed.
    UniqueFd target(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (target.fd < 0) return failCopyErrno();
    Status copied = [&]() -> Status {
        std::vector<char> buffer(65536);
        for (;;) {
            ssize_t n = ::read(source.fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                return failCopyErrno();
            }
            if (n == 0) break;
            for (ssize_t done = 0; done < n;) {
                ssize_t put = ::write(target.fd, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (put < 0) {
                    if (errno == EINTR) continue;
                    return failCopyErrno();
                }
                done += put;
            }
        }
        // A copy counts as made only once its bytes are flushed, as the caller may then replace
        // the original.
        if (::fsync(target.fd) != 0) return failCopyErrno();
        return {};
    }();
    if (!copied) ::unlink(to.c_str());
    return copied;
}

}  // namespace

std::string conflictCopyName(std::string_view filename, std::int64_t nowMs, int attempt) {
    std::size_t dot = filename.rfind('.');
    // A leading dot starts no extension: ".profile" is all stem, and the suffix goes at its end.
    if (dot == std::string_view::npos || dot == 0 || filename.size() - dot > kMaxExtension) dot = filename.size();
    std::string_view stem = filename.substr(0, dot);
    std::string_view extension = filename.substr(dot);
    std::string suffix = " (conflict " + utcStamp(nowMs);
    if (attempt > 0) suffix += " " + std::to_string(attempt + 1);
    suffix += ")";
    // The min keeps the unsigned subtraction from wrapping. For "notes.txt" on attempt 0 the
    // suffix takes 29 bytes and ".txt" 4, leaving 222 for the stem.
    const std::size_t room = kMaxName - std::min(kMaxName, suffix.size() + extension.size());
    if (stem.size() > room) {
        // stem[cut] is the first byte dropped; while it is a continuation byte the cut moves back,
        // so a split character is dropped whole.
        std::size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem = stem.substr(0, cut);
    }
    std::string name(stem);
    name += suffix;
    name += extension;
    return name;
}

// After a link both names share one inode, so the original must then be replaced by a rename:
// writing into it in place would change the copy too.
Result<std::optional<std::string>> keepConflictCopy(const std::string& folderPath, std::string_view filename,
                                                    std::string_view incomingSha256, const SyncedFile* synced,
                                                    std::int64_t nowMs, std::string* copiedSha256,
                                                    const std::function<bool(std::string_view name)>& reserved) {
    const std::string path = pathJoin(folderPath, filename);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::optional<std::string>{};
    LocalFileHash local = RIDAZ_TRY(hashLocalFile(path));
    if (local.sha256 == incomingSha256) return std::optional<std::string>{};
    if (synced && local.sha256 == synced->plaintext_sha256) return std::optional<std::string>{};
    // Set before any name is claimed, so it may be filled although the call then fails.
    if (copiedSha256) *copiedSha256 = local.sha256;

    for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
        std::string name = conflictCopyName(filename, nowMs, attempt);
        if (reserved && reserved(name)) continue;
        std::string copy = pathJoin(folderPath, name);
        // A second link keeps the very file, its content and times, and
        // like an exclusive create it never replaces a name that exists.
        if (::link(path.c_str(), copy.c_str()) == 0) return std::optional<std::string>(std::move(name));
        if (errno == EEXIST) continue;
        if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP && errno != ENOSYS) return failCopyErrno();
        Status copied = copyInto(path, copy);
        if (copied) return std::optional<std::string>(std::move(name));
        // A name taken since the link was tried only costs this attempt; other errors end the
        // search.
        if (copied.error() != Error::AlreadyExists) return fail(copied.error());
    }
    return fail(Error::AlreadyExists);
}

}  // namespace ridaz
