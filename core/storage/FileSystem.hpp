// File-system services shared by every store of the program: bounded reads,
// folders with a given mode, and whole-file replacement that never leaves a
// half-written file in place.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "core/foundation/Error.hpp"

namespace ridaz {

// An open file descriptor, closed when it goes out of scope.
struct UniqueFd {
    int fd = -1;

    UniqueFd() = default;
    explicit UniqueFd(int value) : fd(value) {}
    UniqueFd(UniqueFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept;
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd();
};

// A listing of an open folder, on a descriptor of its own so that the
// folder's stays free for look-ups at its entries; closed when it goes out
// of scope.
using FolderListing = std::unique_ptr<DIR, int (*)(DIR*)>;

// Null, with errno set, when the folder cannot be listed.
FolderListing listFolderEntries(int folderFd);

// Joins two path pieces with exactly one slash between them.
std::string pathJoin(std::string_view base, std::string_view name);

// Reads a whole file of fewer than `limit` bytes. Reaching the limit before
// the end of the file fails with StreamTooLong, so a file of exactly `limit`
// bytes fails too. A missing file is FileNotFound; other errors by errno.
// The read never blocks on a FIFO or device.
Result<std::string> readFileLimited(const std::string& path, std::size_t limit);
// The same into `bytes`, whose memory is kept: a file read again and again
// then costs no new allocation. On failure `bytes` holds no meaning.
Status readFileLimitedInto(const std::string& path, std::size_t limit, std::string& bytes);

// Creates `path` and any missing parent with `mode`; an existing folder is
// fine and keeps its mode.
Status makeDirectories(const std::string& path, mode_t mode);

// Whether anything at all stands at `path`: a file, a folder, a dangling or
// looping link, or a name that cannot be examined (a folder on the way that
// cannot be searched). Only a name that is plainly absent is free.
bool pathOccupied(const std::string& path);

// Renames `from` to `to` without ever replacing what stands at `to`: the
// kernel refuses atomically (AlreadyExists), so a file that appeared since
// the caller looked is not lost either. A file system that cannot rename
// this way fails the rename instead of falling back to a replacing one.
Status renameNoReplace(const std::string& from, const std::string& to);

// Replaces `path` by a file holding `bytes` with exactly `mode`. The bytes go
// to a temporary file of this replace alone (`path` + ".tmp." and six random
// characters, created afresh with O_EXCL, so no link is followed), which is
// written, forced to disk and renamed over `path`; the folder is then forced
// to disk too. A failure leaves `path` as it was and takes the temporary file
// away. Replaces of one file by several threads or processes never disturb
// each other; the last rename wins.
Status replaceFile(const std::string& path, std::string_view bytes, mode_t mode);

// Removes the temporary files of `path` that a crash during replaceFile left
// behind. Only a caller that keeps every other writer of `path` out may call
// it, for it cannot tell a leftover from a replace under way.
void removeLeftoverTemporaryFiles(const std::string& path);

}  // namespace ridaz
