// The vault folder's files as every part of the sync engine reads them: the
// rules a name from the index must pass before anything is written under it,
// a file's time and the hash of its content.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"

struct stat;

namespace ridaz {

// One folder or file name taken from the index, checked before anything is
// written under it (first failing rule decides): Empty; SegmentTooLong (256
// bytes or more); DotSegment ("." or ".."); InvalidCharacter (bytes 0x00-0x1F,
// 0x7F and " * / : < > ? \ |); ReservedName (con, prn, aux, nul, com1-9,
// lpt1-9 as the whole name, ignoring ASCII case). Bytes from 0x80 pass.
Status checkPathSegment(std::string_view segment);

// A path as a log line shows it: control bytes and backslashes as \xNN, so
// that no name can split a line or pass for another.
std::string pathForLog(std::string_view path);

// The folder a document is written to, relative to the vault folder: runs of
// "/" collapsed, one trailing "/" removed, each segment checked. Anything
// that could leave the vault folder (a leading "/", a ".." segment) is
// CorruptIndex.
Result<std::string> normaliseDocFolder(std::string_view folder);

// When the folder that holds a document's place last changed: its own, or
// the nearest one above that still stands (removing a folder changes the one
// that held it). None when no folder of the path can be looked at.
std::optional<std::int64_t> placeChangedAt(const std::string& vaultPath, std::string_view docFolder);

// The same for the folder of a file at `relPath`, a path relative to the
// vault folder as the synced record keeps it.
std::optional<std::int64_t> fileFolderChangedAt(const std::string& vaultPath, std::string_view relPath);

// A file's modification time in milliseconds since 1970, truncated toward
// zero; a time beyond that range saturates.
std::int64_t fileTimeMs(const struct stat& status);

// The SHA-256 of a file and the number of bytes read.
struct LocalFileHash {
    std::string sha256;  // 64 lowercase hex digits
    std::uint64_t bytes_read = 0;
};

// Reads the file in 64 KiB pieces; never holds it whole in memory.
Result<LocalFileHash> hashLocalFile(const std::string& path);
// The same for a file already open for reading, from its current offset.
Result<LocalFileHash> hashOpenFile(int fd);

// A document's place in the vault folder, as the synced record keys it: runs of "/" collapsed and a
// trailing "/" dropped, as the file lies in the vault folder.
std::string syncedPath(std::string_view folder, std::string_view filename);

}  // namespace ridaz
