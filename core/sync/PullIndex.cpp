#include "core/sync/PullIndex.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/foundation/Hex.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/sync/ConflictCopy.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SettleTime.hpp"
#include "core/sync/VaultFiles.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

namespace {

std::unexpected<Error> failPullErrno() { return fail(errorFromErrno(errno)); }

bool namesNoFile(int code) { return code == ENOENT || code == ENOTDIR || code == ENAMETOOLONG; }

// The pull writes only below the vault folder: each folder of a document's
// path is opened from the one above it without following a link, so a link
// in the vault folder can never lead a write elsewhere. Missing folders are
// made with mode 0700 when `create` is set.
Result<UniqueFd> openFolderBelow(int rootFd, std::string_view folder, bool create) {
    UniqueFd current(::dup(rootFd));
    if (current.fd < 0) return failPullErrno();
    std::size_t start = 0;
    while (start < folder.size()) {
        std::size_t end = std::min(folder.find('/', start), folder.size());
        const std::string segment(folder.substr(start, end - start));
        start = end + 1;
        bool made = false;
        for (int attempt = 0;; ++attempt) {
            UniqueFd next(::openat(current.fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.fd >= 0) {
                // mkdir's mode is narrowed by the umask; the folder must have 0700.
                if (made && ::fchmod(next.fd, 0700) != 0) return failPullErrno();
                current = std::move(next);
                break;
            }
            if (errno != ENOENT || !create || attempt > 0) return failPullErrno();
            if (::mkdirat(current.fd, segment.c_str(), 0700) == 0) made = true;
            else if (errno != EEXIST) return failPullErrno();
        }
    }
    return current;
}

// What stands at a document's place in the vault folder. Only a regular
// file is opened, and without waiting: a FIFO or a device at that path must
// not hang the pull, and counts as present. A place the pull cannot write (a
// name the path rules refuse, a file or a link where a folder belongs) counts
// as missing, so the document is tried, and skipped, at every pull. A place
// this user may not look into counts as present: its file may well stand
// there, and fetching it could not be written anyway.
//
// Documents of one folder mostly follow each other in the index, so the
// folder last opened is kept in `last` for the next document.
struct OpenedFolder {
    std::string folder;
    Result<UniqueFd> dir = fail(Error::FileNotFound);
    bool valid = false;
};

enum class FileHere : std::uint8_t {
    missing,
    present,  // the document's file, this device's own edit of it, or nothing the pull may replace
    other,    // a regular file that is neither the document nor what this device synced as it
};

// `synced` is the device's record: a regular file at the place of a document
// that this device did not sync there as it stands is read, and is another
// file unless it holds the document's content, is no other synced
// document's file moved there, and is no other file than the document's
// own, which this device may still hold elsewhere.
Result<FileHere> localFileState(int rootFd, std::string_view docId, const DocEntry& doc, OpenedFolder& last,
                                const SyncedRecord& synced, MovedDocuments& moved) {
    Result<std::string> folder = normaliseDocFolder(doc.folder);
    if (!folder || !checkPathSegment(doc.filename)) return FileHere::missing;
    if (!last.valid || last.folder != *folder) {
        last.dir = openFolderBelow(rootFd, *folder, false);
        last.folder = std::move(*folder);
        last.valid = true;
    }
    const Result<UniqueFd>& dir = last.dir;
    if (!dir) {
        if (dir.error() == Error::FileNotFound || dir.error() == Error::NotDir || dir.error() == Error::SymLinkLoop)
            return FileHere::missing;
        if (dir.error() == Error::AccessDenied) return FileHere::present;
        return fail(dir.error());
    }
    struct stat status {};
    if (::fstatat(dir->fd, doc.filename.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        if (namesNoFile(errno)) return FileHere::missing;
        if (errorFromErrno(errno) == Error::AccessDenied) return FileHere::present;
        return failPullErrno();
    }
    if (!S_ISREG(status.st_mode)) return FileHere::present;
    // A file this device synced there as the document stands is present
    // whatever it holds now: it is not opened, which at rest is every file.
    if (syncedAsIs(synced, syncedPath(last.folder, doc.filename), doc)) return FileHere::present;
    UniqueFd file(::openat(dir->fd, doc.filename.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (file.fd < 0) {
        if (namesNoFile(errno)) return FileHere::missing;
        if (errorFromErrno(errno) == Error::AccessDenied) return FileHere::present;
        return failPullErrno();
    }
    if (static_cast<std::uint64_t>(status.st_size) != doc.size_bytes) return FileHere::other;
    const std::string place = syncedPath(last.folder, doc.filename);
    FileNode found;
    if (struct statx node {}; statEntry(dir->fd, doc.filename.c_str(), node) == 0) {
        found = fileNodeOf(node);
        if (movedDocumentAt(moved, place, found) || documentFileElsewhere(moved, docId, place, found))
            return FileHere::other;
    }
    Result<LocalFileHash> local = hashOpenFile(file.fd);
    if (!local) {
        if (local.error() == Error::AccessDenied) return FileHere::present;
        return fail(local.error());
    }
    if (local->sha256 != doc.plaintext_sha256) return FileHere::other;
    // The document's bytes, where no birth time tells the file from a
    // synced document's moved here: this device never had the document
    // here, so the file is that other document's, and set aside for it.
    return mayBeMovedDocumentAt(moved, place, found, local->sha256) ? FileHere::other : FileHere::present;
}

// What stands at the place of each document of `index`, by its position
// in index order. Superseded documents are not looked at, nor those of a
// blob in `syncedHere` (syncedHereOnly): nothing is fetched for them,
// whatever stands at their places, and at rest they are all the documents.
// The others are visited folder by folder, so each folder is opened once
// however the index orders its documents (one filed folder after folder,
// or one whose documents came from many devices).
std::vector<Result<FileHere>> localFileStates(int rootFd, const VaultIndex& index,
                                              const std::unordered_set<std::string_view>& superseded,
                                              const SyncedRecord& synced,
                                              const std::unordered_set<std::string_view>& syncedHere,
                                              MovedDocuments& moved) {
    std::vector<std::pair<std::string_view, const DocEntry*>> docs;
    docs.reserve(index.docs.size());
    std::unordered_map<std::string_view, std::vector<std::size_t>> byFolder;
    std::vector<std::string_view> folders;  // in the order they first come
    for (const auto& entry : index.docs) {
        const std::size_t at = docs.size();
        docs.emplace_back(entry.key, &entry.value);
        if (superseded.contains(entry.key) || syncedHere.contains(entry.value.blob_hash)) continue;
        auto [group, first] = byFolder.try_emplace(entry.value.folder);
        if (first) folders.push_back(entry.value.folder);
        group->second.push_back(at);
    }
    std::vector<Result<FileHere>> states(docs.size(), FileHere::present);
    OpenedFolder last;
    for (std::string_view folder : folders)
        for (std::size_t at : byFolder.at(folder))
            states[at] = localFileState(rootFd, docs[at].first, *docs[at].second, last, synced, moved);
    return states;
}

Status writeAllBytes(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return failPullErrno();
        }
        done += static_cast<std::size_t>(n);
    }
    return {};
}

constexpr std::string_view kTemporaryPrefix = ".ridaz-pull-";

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// A new temporary file in the folder, locked for as long as it is open: the
// lock tells a later pull's sweep that the file is in use. A sweep may take
// the name between the create and the lock, so the lock is only trusted once
// the name is seen to still lead to the file.
Result<UniqueFd> createTemporary(const RandomSource& random, int folderFd, std::string& name) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::array<std::uint8_t, 8> suffix{};
        RIDAZ_TRY(randomFill(random, suffix));
        name = std::string(kTemporaryPrefix) + hexEncode(suffix);
        UniqueFd file(::openat(folderFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (file.fd < 0) {
            if (errno == EEXIST) continue;
            return failPullErrno();
        }
        struct stat opened {};
        struct stat named {};
        if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(file.fd, &opened) == 0 &&
            ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && sameFile(opened, named))
            return file;
    }
    return fail(Error::AlreadyExists);
}

// Writes the file through a hidden temporary file in the same folder and
// renames it into place, so a crash or a full disk never leaves a truncated
// file under the document's name for a later scan to upload as a new
// version. Hidden, because the scan skips hidden names; a later pull sweeps
// away any that a cut-off pull left.
// With `replace` unset the file is only given its name where none stands:
// AlreadyExists when a file was put there meanwhile. A file system without
// hard links falls back to the rename.
Status writeFileInPlace(const RandomSource& random, int folderFd, std::string_view filename,
                        std::span<const std::uint8_t> bytes, bool replace = true) {
    std::string temporary;
    UniqueFd file = RIDAZ_TRY(createTemporary(random, folderFd, temporary));
    const std::string target(filename);
    // The file stays open, and so locked, until it has its name.
    Status written = [&]() -> Status {
        if (::fchmod(file.fd, 0600) != 0) return failPullErrno();
        RIDAZ_TRY(writeAllBytes(file.fd, bytes));
        if (::fsync(file.fd) != 0) return failPullErrno();
        if (!replace) {
            if (::linkat(folderFd, temporary.c_str(), folderFd, target.c_str(), 0) == 0) {
                ::unlinkat(folderFd, temporary.c_str(), 0);
                return {};
            }
            if (errno == EEXIST) return fail(Error::AlreadyExists);
            if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return failPullErrno();
        }
        if (::renameat(folderFd, temporary.c_str(), folderFd, target.c_str()) != 0) return failPullErrno();
        return {};
    }();
    if (!written) {
        ::unlinkat(folderFd, temporary.c_str(), 0);
        return written;
    }
    if (::fsync(folderFd) != 0) return failPullErrno();
    if (::close(std::exchange(file.fd, -1)) != 0) return failPullErrno();
    return {};
}

// Removes the temporary files of pulls that were cut off (a crash, a power
// loss): those no running pull holds locked. Best effort; a file it cannot
// remove is tried again by the next pull.
void sweepTemporaries(int folderFd) {
    const FolderListing listing = listFolderEntries(folderFd);
    if (!listing) return;
    std::vector<std::string> names;
    while (struct dirent* entry = ::readdir(listing.get()))
        if (std::string_view(entry->d_name).starts_with(kTemporaryPrefix)) names.emplace_back(entry->d_name);
    for (const std::string& name : names) {
        UniqueFd file(::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat status {};
        if (file.fd < 0 || ::fstat(file.fd, &status) != 0 || !S_ISREG(status.st_mode)) continue;
        if (::flock(file.fd, LOCK_EX | LOCK_NB) == 0) ::unlinkat(folderFd, name.c_str(), 0);
    }
}

// Sweeps the vault folder and every folder of the index's documents that
// stands below it.
void sweepStaleTemporaries(int rootFd, const VaultIndex& index) {
    std::unordered_set<std::string> folders{""};
    for (const auto& entry : index.docs)
        if (Result<std::string> folder = normaliseDocFolder(entry.value.folder)) folders.insert(std::move(*folder));
    for (const std::string& folder : folders)
        if (Result<UniqueFd> dir = openFolderBelow(rootFd, folder, false)) sweepTemporaries(dir->fd);
}

// Errors that belong to one document's place in the vault folder rather than
// to the pull: the document is skipped and the others are written.
bool isPlaceError(Error error) {
    switch (error) {
        case Error::Empty: case Error::SegmentTooLong: case Error::DotSegment: case Error::InvalidCharacter:
        case Error::ReservedName: case Error::CorruptIndex: case Error::NotDir: case Error::IsDir:
        case Error::SymLinkLoop: case Error::NameTooLong:
            return true;
        default:
            return false;
    }
}

// The first rule a document's place breaks: a folder that would leave the
// vault folder is CorruptIndex, else the failing segment's own error.
Status checkDocPlace(const DocEntry& doc) {
    if (doc.folder.starts_with('/')) return fail(Error::CorruptIndex);
    std::size_t start = 0;
    while (start < doc.folder.size()) {
        std::size_t end = std::min(doc.folder.find('/', start), doc.folder.size());
        if (end > start) RIDAZ_TRY(checkPathSegment(std::string_view(doc.folder).substr(start, end - start)));
        start = end + 1;
    }
    return checkPathSegment(doc.filename);
}

void skipDocument(const DocEntry& doc, Error error) {
    std::string path = docRelPath(doc);
    logWarning("pull skipped " + pathForLog(path) + ": " + std::string(errorName(error)));
}

Status saveHead(const Environment& env, const std::string& head) {
    return updateConfig(env, [&head](Config& config) -> Status {
        config.head = head;
        return {};
    });
}

// Whether the file this device synced at a place may give way to `doc`
// without a copy when it still stands there unchanged: it was this very
// document, in this or an older version, or its content lives on in a
// document of the index. Otherwise it is the last copy of a version, of a
// document removed or moved elsewhere, and is kept.
bool replaceableCopy(const SyncedFile& was, std::string_view docId, const DocEntry& doc,
                     const std::unordered_set<std::string_view>& indexedContent) {
    // This device's own removal of the file there landed (another document
    // takes the place): what stands there now the user put there after the
    // delete, a file put back from the trash as much as a new one, and it
    // is new work, whatever bytes it holds.
    if (was.removing && was.doc_id != docId) return false;
    if (was.blob_hash == doc.blob_hash) return true;
    if (!was.doc_id.empty() ? was.doc_id == docId : doc.previous_id == was.blob_hash) return true;
    return indexedContent.contains(was.plaintext_sha256);
}

// Whether the content `sha256` has left the file at `path`: the file is
// gone, or another file of the user's now stands under its name.
bool contentLeft(const std::string& vaultPath, const std::string& path, std::string_view sha256) {
    const std::string local = pathJoin(vaultPath, path);
    struct stat status {};
    if (::lstat(local.c_str(), &status) != 0) return errno == ENOENT;
    if (!S_ISREG(status.st_mode)) return false;
    Result<LocalFileHash> hashed = hashLocalFile(local);
    return hashed && hashed->sha256 != sha256;
}

// A path of the record whose content, `sha256`, has left its file, and
// whose document no longer stands there as this device synced it: where a
// file of that content found elsewhere came from. None when there is no
// such path, or when the file may as well have come from another place
// whose file is gone, where its document still stands: then it may be that
// document moved by the user, which the next scan pairs with it.
// A copy set aside (its path taken since it left) is such a place too.
// `found` is the file the copy was made of: a place whose file the file
// system shows to be another is not where it came from, whatever bytes it
// synced (a new file saved with them is new work), and so is a place whose
// name `rel` backs up while a file stands there: that file is the
// document's next version, saved with a backup, and the backup a new file.
struct MovedFrom {
    std::string path;
    bool left = false;
};

std::optional<MovedFrom> movedHereUnscanned(const SyncedRecord& synced, const std::string& vaultPath,
                                            const VaultIndex& index, std::string_view rel, std::string_view sha256,
                                            FileNode found) {
    std::optional<MovedFrom> from;
    int origins = 0;
    struct stat there {};
    const auto backedUp = [&](const std::string& path) {
        return isBackupOf(rel, path) && ::lstat(pathJoin(vaultPath, path).c_str(), &there) == 0;
    };
    for (const auto& [path, file] : synced.left) {
        if (file.plaintext_sha256 != sha256 || sameness(file.node, found) == Sameness::other) continue;
        if (backedUp(path)) continue;
        if (++origins > 1) return std::nullopt;
        from = MovedFrom{path, true};
    }
    for (const auto& [path, file] : synced.files) {
        if (file.removing || file.filing || file.plaintext_sha256 != sha256) continue;
        if (sameness(file.node, found) == Sameness::other || !contentLeft(vaultPath, path, sha256)) continue;
        if (backedUp(path)) continue;
        bool standsThere = false;
        for (const auto& entry : index.docs)
            standsThere = standsThere || (entry.value.blob_hash == file.blob_hash &&
                                          syncedPath(entry.value.folder, entry.value.filename) == path);
        if (++origins > 1) return std::nullopt;
        if (!standsThere) from = MovedFrom{path};
    }
    return from;
}

// Whether the file standing at `rel` is one the record holds at another
// place, renamed onto it (names rotated), as the scan reads it: by its
// node, or where no birth time tells, by its inode and the bytes it was
// synced with. Such a file is no file the user saved at that name.
bool renamedOntoPlace(const SyncedRecord& synced, const std::string& vaultPath, const std::string& rel) {
    const std::string local = pathJoin(vaultPath, rel);
    const FileNode standing = fileNodeAt(local);
    if (!standing.known()) return false;
    if (recordedElsewhere(synced, vaultPath, rel, standing)) return true;
    Result<LocalFileHash> hashed = hashLocalFile(local);
    return hashed && mayBeRecordedElsewhere(synced, vaultPath, rel, standing, hashed->sha256);
}

// The old version an editor keeps as `backup` of a synced file (renamed
// aside, the new text saved at the name) is a new file of the user's, and
// the file saved at the name is the document's next version. Set aside
// under a conflict name, the backup no longer tells by its name what it is,
// and its node, still the one the record holds for the saved name, would
// take it for the document's own file, moved: a copy kept of it, never
// filed. The record follows the saved file instead, as the scan does.
// A copy this device kept at the saved name is no document that a save
// edits: its backup is the copy itself, moved, as the scan reads it, and
// the saved file new work. Its note follows the backup to `copy`, or
// the copy, forgotten, would be filed as new and bring back what was
// removed elsewhere. So does the note of such a copy set aside before this
// pull (a file saved at its name filed as new meanwhile); one that this
// pull set aside (`setAsideNow`, where it wrote another document at the
// saved name first, over a file saved there) is the saved document's
// entry, no copy of anything. Where the file it wrote over was another
// synced file renamed onto the saved name, no save was made: the file at
// the backup name is the place's document's own, moved there, and its note
// follows it, as the first rule below reads a file standing at the name.
void noteBackupSetAside(SyncedRecord& synced, const std::string& target, const std::string& relFolder,
                        std::string_view backup, FileNode standing, std::string_view copy,
                        const std::unordered_set<std::string>& setAsideNow) {
    const std::string_view saved = backedUpName(backup);
    if (saved.empty() || !standing.known()) return;
    const FileNode savedNode = fileNodeAt(pathJoin(target, std::string(saved)));
    if (!savedNode.known() || savedNode.inode == standing.inode) return;
    const std::string place = syncedPath(relFolder, saved);
    // A file the record holds elsewhere, standing at the name (renamed there
    // in a cycle of names, a copy kept moved there), is no file saved at it:
    // the file set aside is the place's document's own, moved to the backup
    // name, as the scan reads it. Followed to the file at the name, the
    // entry would take that other document's file for this one's, and the
    // next scan would file it as this document's edit and remove the other.
    if (auto owner = synced.files.find(place);
        (owner == synced.files.end() || sameness(owner->second.node, savedNode) != Sameness::same) &&
        isRecorded(recordedNodes(synced), savedNode))
        return;
    const auto wasBackup = [&](const SyncedFile& file) {
        return file.node.inode == standing.inode && sameness(file.node, standing) != Sameness::other;
    };
    std::optional<std::string> copied;
    const auto copyUnchanged = [&](const SyncedFile& file) {
        if (!copied) {
            Result<LocalFileHash> hashed = hashLocalFile(pathJoin(target, std::string(copy)));
            copied = hashed ? hashed->sha256 : std::string();
        }
        return *copied == file.plaintext_sha256;
    };
    const auto follow = [&](SyncedFile file) {
        file.kept = true;
        file.node = fileNodeAt(pathJoin(target, std::string(copy)));
        putSyncedEntry(synced, syncedPath(relFolder, copy), std::move(file));
    };
    if (auto owner = synced.files.find(place); owner != synced.files.end() && !owner->second.removing &&
                                               !owner->second.filing && wasBackup(owner->second)) {
        if (owner->second.kept && copyUnchanged(owner->second)) {
            SyncedFile file = std::move(owner->second);
            synced.files.erase(owner);
            follow(std::move(file));
        } else {
            owner->second.node = savedNode;
        }
    }
    auto [first, last] = synced.left.equal_range(place);
    for (auto it = first; it != last;) {
        if (!wasBackup(it->second)) {
            ++it;
            continue;
        }
        if (!setAsideNow.contains(place) && copyUnchanged(it->second)) follow(it->second);
        it = synced.left.erase(it);
    }
}

// Whether the file at `name` in `folder` has names besides its own and its
// conflict copy `copy` (which a second link may have made): a second name
// of a file that stands elsewhere too, which is never a move of it.
bool hasOtherNames(const std::string& folder, std::string_view name, std::string_view copy) {
    struct stat at {};
    if (::lstat(pathJoin(folder, std::string(name)).c_str(), &at) != 0) return false;
    nlink_t others = at.st_nlink - 1;
    struct stat copied {};
    if (::lstat(pathJoin(folder, std::string(copy)).c_str(), &copied) == 0 && copied.st_ino == at.st_ino &&
        copied.st_dev == at.st_dev)
        --others;
    return others > 0;
}

// Before a document is written over a local file, work of this device's
// that never reached the server, or the last copy of a version, is kept
// under a conflict name. A copy of what this device synced there and never
// changed is still the copy it keeps of a document removed or moved
// elsewhere: recorded so under its new name, it is not filed as new work,
// which would bring that document back on every device.
Status keepUnsyncedWork(const Session& session, const std::string& vaultPath, const std::string& target,
                        const std::string& relFolder, std::string_view docId, const DocEntry& doc,
                        std::string_view incomingSha256, SyncedRecord& synced, const VaultIndex& index,
                        const std::unordered_set<std::string_view>& indexedContent, MovedDocuments& moved,
                        const std::unordered_map<std::string, std::string_view>& atPlace,
                        const std::unordered_set<std::string>& setAsideNow) {
    const std::string rel = syncedPath(relFolder, doc.filename);
    // A name the record or the index holds a document at is no free name
    // for a copy, though no file stands there: the user renamed that file
    // away unseen by a scan, and a copy there would take its document's
    // entry, the rename undone as the document is written back.
    const auto reserved = [&](std::string_view name) {
        const std::string place = syncedPath(relFolder, name);
        return synced.files.contains(place) || atPlace.contains(place);
    };
    const FileNode standing = fileNodeAt(pathJoin(target, doc.filename));
    auto known = synced.files.find(rel);
    // Where the record holds another document at the place, the file there
    // may be this device's copy of it saved over by a replace (or put back
    // from the trash), a new node that no file system tells from a new file:
    // its bytes decide below, as the scan's do.
    const bool placeOfAnother = known != synced.files.end() && !known->second.kept && !known->second.removing &&
                                !known->second.filing && !known->second.doc_id.empty() &&
                                known->second.doc_id != docId;
    // Where no birth time tells, a file of this place's bytes on the inode
    // of a synced document gone from its own place, at a place the record
    // holds nothing, may be that document's file moved here: matched
    // against the document's bytes it would be given up for the document.
    const auto mayBeMovedHere = [&] {
        if (!standing.known() || known != synced.files.end()) return false;
        Result<LocalFileHash> hashed = hashLocalFile(pathJoin(target, doc.filename));
        return hashed && mayBeMovedDocumentAt(moved, rel, standing, hashed->sha256);
    };
    if (movedDocumentAt(moved, rel, standing) ||
        (!placeOfAnother && documentFileElsewhere(moved, docId, rel, standing)) || mayBeMovedHere()) {
        // Another synced document's file, moved here: kept aside whatever it
        // holds (no content is matched against none), and left for the next
        // scan to file that document's move. So is a file the user made at
        // the place the document was moved to elsewhere while its own file
        // here stands where it was: the next scan files it as new. A backup
        // an editor kept there of a synced file is such a file too.
        auto copy =
            RIDAZ_TRY(keepConflictCopy(target, doc.filename, {}, nullptr, wallClockMs(session.clock), nullptr, reserved));
        if (copy) {
            logInfo("kept a conflict copy: " + syncedPath(relFolder, *copy));
            noteBackupSetAside(synced, target, relFolder, doc.filename, standing, *copy, setAsideNow);
            noteRefusedFileSetAside(synced, rel, standing, syncedPath(relFolder, *copy));
        }
        return {};
    }
    const SyncedFile* replaceable = known != synced.files.end() &&
                                            replaceableCopy(known->second, docId, doc, indexedContent)
                                        ? &known->second
                                        : nullptr;
    std::string copiedSha256;
    auto copy = RIDAZ_TRY(keepConflictCopy(target, doc.filename, incomingSha256, replaceable,
                                           wallClockMs(session.clock), &copiedSha256, reserved));
    if (!copy) return {};
    const std::string copyPath = syncedPath(relFolder, *copy);
    logInfo("kept a conflict copy: " + copyPath);
    noteBackupSetAside(synced, target, relFolder, doc.filename, standing, *copy, setAsideNow);
    if (known != synced.files.end() && !known->second.removing && !known->second.filing &&
        known->second.plaintext_sha256 == copiedSha256) {
        SyncedFile kept = known->second;
        kept.kept = true;
        synced.files.insert_or_assign(copyPath, std::move(kept));
    } else if (std::optional<MovedFrom> from = hasOtherNames(target, doc.filename, *copy)
                                                   ? std::nullopt
                                                   : movedHereUnscanned(synced, vaultPath, index, rel, copiedSha256,
                                                                        standing)) {
        // The user moved here a file this device synced elsewhere, and no
        // scan has seen the move yet; its document has left that place
        // since, so the file is still the copy this device keeps of it.
        if (!from->left) {
            moveSyncedEntry(synced, synced.files.find(from->path), copyPath, true);
        } else {
            auto aside = findSetAside(synced, from->path, copiedSha256);
            SyncedFile kept = std::move(aside->second);
            synced.left.erase(aside);
            synced.files.insert_or_assign(copyPath, std::move(kept));
        }
    }
    return {};
}

// The node of the synced file at `rel`, the record's entry there, where it
// has other names too (a second link the user made, or a conflict copy just
// set aside of one): written anew, the file leaves them on its old inode,
// where no other name tells any more that they were its; none otherwise.
FileNode syncedFileWithOtherNames(const SyncedRecord& synced, const std::string& vaultPath, const std::string& rel) {
    auto known = synced.files.find(rel);
    if (known == synced.files.end() || !known->second.node.known()) return {};
    const std::string path = pathJoin(vaultPath, rel);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_nlink < 2) return {};
    const FileNode standing = fileNodeAt(path);
    return mayBeItsFile(known->second.node, standing) ? standing : FileNode{};
}

// Whether the entry at a place the pull is about to write is a copy of
// another document this device kept there, or an older version of this
// one, whose file the user has moved away unseen by a scan: written over,
// the record would lose it, and the scan would file the moved copy as new.
// Of this document only the synced file gone from its place counts, where
// nothing or, as the file system shows, another file stands now (names
// rotated): one edited in place is the user's work, which the pull keeps as
// a conflict copy.
bool movedAwayUnscanned(const std::string& vaultPath, const std::string& rel, const SyncedFile& was,
                        std::string_view docId, const DocEntry& doc, MovedDocuments& moved) {
    if (was.removing || was.filing) return false;
    const bool sameDoc = !was.doc_id.empty() ? was.doc_id == docId
                                             : was.blob_hash == doc.blob_hash || doc.previous_id == was.blob_hash;
    // Another document's copy that merely holds these bytes is still another
    // file: moved away, it is set aside like any copy, or the scan would file
    // it as new wherever the user put it.
    if (!sameDoc) return contentLeft(vaultPath, rel, was.plaintext_sha256);
    // A copy kept of this very version, beside the document's own file
    // elsewhere, is a copy still (the document moved back to its place).
    if ((was.blob_hash == doc.blob_hash || was.plaintext_sha256 == doc.plaintext_sha256) && !was.kept) return false;
    const std::string local = pathJoin(vaultPath, rel);
    struct stat status {};
    if (::lstat(local.c_str(), &status) != 0) return errno == ENOENT;
    const FileNode standing = fileNodeAt(local);
    if (sameness(was.node, standing) != Sameness::other) return false;
    if (was.kept) return true;
    // The very bytes synced here, in a file no synced document moved here
    // (a copy of the file put back, the file renamed aside first): the
    // document's file in place, as the scan takes it. The one renamed
    // aside is the user's new file, not this document's copy to keep.
    Result<LocalFileHash> hashed = hashLocalFile(local);
    return !(hashed && hashed->sha256 == was.plaintext_sha256 && !movedDocumentAt(moved, rel, standing));
}

// Documents whose files this device synced at their paths as they stand are
// not fetched: not listed, and no longer there, they were deleted or moved
// here, which the next scan files, and bringing them back would undo it.
// Listed, this device wrote that very blob there already (a pull that
// stopped before saving the head leaves it listed): a file that stands
// there is this device's copy or the user's edit of it, which a download
// would move aside as a conflict copy and put back to the old text, and one
// that is gone was deleted since. A copy this device keeps there of a
// document gone elsewhere is not that document's file, should the document
// come back to its place: deleting the copy deleted no document. A blob is
// left out only when every document holding it is such a one: these are
// those blobs.
std::unordered_set<std::string_view> syncedHereOnly(const SyncedRecord& synced, const VaultIndex& index) {
    if (synced.files.empty()) return {};
    std::unordered_map<std::string_view, bool> allSyncedHere;
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        auto known = synced.files.find(syncedPath(doc.folder, doc.filename));
        const bool here =
            known != synced.files.end() && !known->second.kept && known->second.blob_hash == doc.blob_hash;
        auto [it, first] = allSyncedHere.try_emplace(doc.blob_hash, here);
        if (!first) it->second = it->second && here;
    }
    std::unordered_set<std::string_view> blobs;
    for (const auto& [hash, all] : allSyncedHere)
        if (all) blobs.insert(hash);
    return blobs;
}

// Whether a regular file at the document's place holds its bytes, and is
// not another synced document's file moved there (or, where no birth time
// tells, one that may be), nor another file than the document's own
// standing elsewhere.
bool holdsDocument(const std::string& vaultPath, std::string_view docId, const DocEntry& doc, MovedDocuments& moved) {
    Result<std::string> folder = normaliseDocFolder(doc.folder);
    if (!folder || !checkPathSegment(doc.filename)) return false;
    const std::string path = pathJoin(vaultPath, syncedPath(*folder, doc.filename));
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) ||
        static_cast<std::uint64_t>(status.st_size) != doc.size_bytes)
        return false;
    Result<LocalFileHash> hashed = hashLocalFile(path);
    if (!hashed || hashed->sha256 != doc.plaintext_sha256) return false;
    const std::string place = syncedPath(*folder, doc.filename);
    const FileNode found = fileNodeAt(path);
    return !movedDocumentAt(moved, place, found) && !documentFileElsewhere(moved, docId, place, found) &&
           !mayBeMovedDocumentAt(moved, place, found, hashed->sha256);
}

// Whether a document's place is empty only for a moment: its folder changed
// within the settle time, as in a save that deletes the file and writes it
// anew. A version written into that gap would be written over by the save
// unseen, and the save then filed as an edit of it; the document waits for
// a later pull, which finds the saved file in its place. The file may be one
// this device never synced (the user's own new file of the document's name,
// the document not pulled yet): nothing records it, so a place this device
// did not sync is judged by its own folder, which such a save leaves
// standing; a folder that is not there holds no save. Where the record
// holds this device's file of the document at another place (`recorded`:
// another device moved the document, this pull is the first to see it),
// the save would be under way there, its file gone from it.
bool midSave(const std::string& vaultPath, const DocEntry& doc, const SyncedRecord& synced,
             const std::string* recorded, std::int64_t now) {
    Result<std::string> folder = normaliseDocFolder(doc.folder);
    if (!folder) return false;
    const std::string rel = syncedPath(*folder, doc.filename);
    struct stat status {};
    if (::lstat(pathJoin(vaultPath, rel).c_str(), &status) == 0 || errno != ENOENT) return false;
    std::optional<std::int64_t> changed;
    if (synced.files.contains(rel)) {
        changed = placeChangedAt(vaultPath, *folder);
    } else {
        struct stat own {};
        const std::string at = folder->empty() ? vaultPath : pathJoin(vaultPath, *folder);
        if (::lstat(at.c_str(), &own) == 0 && S_ISDIR(own.st_mode)) changed = fileTimeMs(own);
    }
    if (changed && changedWithinSettle(*changed, now)) return true;
    if (recorded == nullptr || *recorded == rel) return false;
    if (::lstat(pathJoin(vaultPath, *recorded).c_str(), &status) == 0 || errno != ENOENT) return false;
    changed = fileFolderChangedAt(vaultPath, *recorded);
    return changed && changedWithinSettle(*changed, now);
}

}  // namespace

Result<std::uint64_t> pullIndex(Session& session, const Environment& env, const std::optional<Config>& config,
                                const std::string& vaultPath, std::optional<std::string>* indexHash,
                                const HeldIndex& held, SyncedRecord* record, StoredRecord* stored,
                                std::span<const std::string> removalsHeld) {
    const std::string sentHead(syncHeadOf(config));
    HttpResponse headResponse = RIDAZ_TRY(postSyncHead(session.client, sentHead));
    if (headResponse.status != 200) return fail(Error::SyncFailed);
    SyncHeadReply reply = RIDAZ_TRY(parseSyncHeadReply(headResponse.body));

    const HeldIndex pulled = RIDAZ_TRY(fetchIndexUnlessHeld(session.random, session.client, session.vaultKey, held));
    if (indexHash) *indexHash = pulled.hash;
    const VaultIndex& index = *pulled.index;

    UniqueFd root(::open(vaultPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return failPullErrno();
    sweepStaleTemporaries(root.fd, index);

    // The document each blob is written as: the last one in index order.
    struct Placed {
        std::string_view id;
        const DocEntry* doc = nullptr;
    };
    std::unordered_map<std::string_view, Placed> byBlob;
    std::unordered_set<std::string_view> indexedContent;
    // Of two documents at one place the later one is placed, as the scan
    // takes it; placing both, each pull would write the other over the last.
    std::unordered_map<std::string, std::string_view> atPlace;
    std::unordered_set<std::string_view> superseded;
    for (const auto& entry : index.docs) {
        auto [placed, first] = atPlace.try_emplace(syncedPath(entry.value.folder, entry.value.filename), entry.key);
        if (!first) superseded.insert(std::exchange(placed->second, entry.key));
    }
    for (const auto& entry : index.docs) {
        indexedContent.insert(entry.value.plaintext_sha256);
        if (!superseded.contains(entry.key)) byBlob[entry.value.blob_hash] = Placed{entry.key, &entry.value};
    }

    SyncedRecord read;
    if (!record) read = readSyncedRecord(env);
    SyncedRecord& synced = record ? *record : read;
    // Before any place is judged, as the scan does: bytes filed again at a
    // place the held index shows, where this device's copy of them still
    // stands, are what it synced there, and its user's change of them from
    // now on stands. Those the held index does not show yet are another
    // device's work, written here below. Edits and new documents this
    // device filed in a pass cut off before it noted them are its own where
    // the held index shows them landed: should another device have removed
    // or replaced them since, the file here is this device's copy of them,
    // not unfiled work.
    if (held.index) {
        noteLandedEdits(synced, *held.index);
        noteRefiledHere(synced, *held.index, vaultPath);
    }
    // A rename made here as elsewhere: the file there is this device's copy
    // of the document, not another file in its way.
    noteRenamedAlike(synced, index, vaultPath, held.index.get());
    MovedDocuments moved = movedDocuments(synced, index, vaultPath);
    // What earlier pulls held back is fetched as if listed: the head has
    // moved on past it. Held again below only while its hold lasts.
    const std::map<std::string, HeldBlob, std::less<>> wasHeld = std::exchange(synced.held, {});
    std::vector<std::string_view> downloads;
    std::unordered_set<std::string_view> listed;
    for (const std::string& hash : reply.pull)
        if (byBlob.contains(hash) && listed.insert(hash).second) downloads.push_back(hash);
    for (const auto& [hash, since] : wasHeld)
        if (byBlob.contains(hash) && listed.insert(hash).second) downloads.push_back(hash);
    // A listed document whose place holds its very bytes already is not
    // written again: the file there keeps its identity (it may be this
    // device's own document renamed onto the place, see FileIdentity.hpp),
    // and the end of the pull records it as the document.
    std::erase_if(downloads, [&](std::string_view hash) {
        const Placed& placing = byBlob.at(hash);
        return holdsDocument(vaultPath, placing.id, *placing.doc, moved);
    });
    // A document is placed where its file is missing, and where another file
    // stands at its place: a file this device never synced there as this
    // document is no edit of it (the scan files no update for it), and the
    // document would otherwise never reach this device.
    std::vector<std::string_view> displacing;
    const std::unordered_set<std::string_view> syncedHere = syncedHereOnly(synced, index);
    const std::vector<Result<FileHere>> states = localFileStates(root.fd, index, superseded, synced, syncedHere, moved);
    std::size_t position = 0;
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        const Result<FileHere>& state = states[position++];
        if (superseded.contains(entry.key)) continue;
        const FileHere here = RIDAZ_TRY(state);
        if (here == FileHere::present || !listed.insert(doc.blob_hash).second) continue;
        (here == FileHere::missing ? downloads : displacing).push_back(doc.blob_hash);
    }
    std::erase_if(downloads, [&](std::string_view hash) { return syncedHere.contains(hash); });

    downloads.insert(downloads.end(), displacing.begin(), displacing.end());
    // Judged before anything is written: the pull's own writes change folders.
    // A held document is remembered in the record, so the head still moves
    // on for everything else; once its hold is over it is written where its
    // place is still empty, never over a file put there meanwhile.
    const std::int64_t now = wallClockMs(session.clock);
    std::unordered_map<std::string_view, HeldBlob> holdEnded;  // by blob: the hold that ended
    // The record's place of each document it holds at one place alone.
    std::unordered_map<std::string_view, const std::string*> recordedById;
    if (!downloads.empty()) recordedById = recordedPlaces(synced);
    std::erase_if(downloads, [&](std::string_view hash) {
        const Placed& placing = byBlob.at(hash);
        auto recorded = recordedById.find(placing.id);
        if (!midSave(vaultPath, *placing.doc, synced, recorded == recordedById.end() ? nullptr : recorded->second, now))
            return false;
        auto was = wasHeld.find(hash);
        HeldBlob hold = was != wasHeld.end() ? HeldBlob{was->second.since_ms, was->second.pulls + 1} : HeldBlob{now};
        if (holdOver(hold.since_ms, now) && hold.pulls >= kHoldPulls) {
            holdEnded.emplace(hash, hold);
            return false;
        }
        synced.held.insert_or_assign(std::string(hash), hold);
        return true;
    });
    // A document this device's user deleted once the program showed
    // another device's move of it is not written at its new place: the
    // record follows it there, and the next scan files its removal, as for
    // a file deleted at its own place.
    if (!downloads.empty() && held.index) {
        std::vector<std::pair<std::string_view, const DocEntry*>> placing;
        for (std::string_view hash : downloads) placing.emplace_back(byBlob.at(hash).id, byBlob.at(hash).doc);
        const std::unordered_map<std::string, std::string> deleted =
            deletedWhileMoved(synced, held.index.get(), vaultPath, placing);
        std::erase_if(downloads, [&](std::string_view hash) {
            const Placed& doc = byBlob.at(hash);
            auto from = deleted.find(std::string(doc.id));
            if (from == deleted.end()) return false;
            moveSyncedEntry(synced, synced.files.find(from->second), syncedPath(doc.doc->folder, doc.doc->filename),
                            false);
            return true;
        });
    }
    if (downloads.empty()) {
        RIDAZ_TRY(settleSyncedRecord(env, vaultPath, index, synced, stored, removalsHeld));
        if (reply.head != sentHead) RIDAZ_TRY(saveHead(env, reply.head));
        return std::uint64_t{0};
    }

    // A document that cannot be written here is skipped with a log line and
    // the others are written: one such document must not hold back every
    // later pull. Being missing, it is tried again at every pull. One whose
    // place this user may not write may still have an older file there, which
    // would then never be replaced; the head stays, so its blob is listed
    // again and the scan keeps holding back a change of that file.
    std::uint64_t written = 0;
    bool refusedHere = false;
    // The places whose entries this pull set aside, writing another document
    // there, where the file standing there was none the record holds elsewhere.
    std::unordered_set<std::string> setAsideNow;
    for (std::string_view hash : downloads) {
        const Placed placing = byBlob.at(hash);
        const DocEntry& doc = *placing.doc;
        if (Status place = checkDocPlace(doc); !place) {
            skipDocument(doc, place.error());
            continue;
        }
        std::string folder = RIDAZ_TRY(normaliseDocFolder(doc.folder));
        std::string body = RIDAZ_TRY(getFileBlob(session.client, hash));
        Key32 fileKey = RIDAZ_TRY(unwrapFileKey(session.vaultKey, doc.wrapped_key));
        std::vector<std::uint8_t> plaintext = RIDAZ_TRY(openFileBlob(
            fileKey, std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(body.data()), body.size())));
        const std::string plaintextSha256 = sha256Hex(plaintext);
        const std::string rel = syncedPath(folder, doc.filename);
        std::optional<SyncedFile> movedAway;
        if (auto was = synced.files.find(rel);
            was != synced.files.end() && movedAwayUnscanned(vaultPath, rel, was->second, placing.id, doc, moved))
            movedAway = was->second;
        FileNode secondNames;
        // Judged before the write sets the file there aside.
        const bool savedThere = movedAway && !renamedOntoPlace(synced, vaultPath, rel);
        Status placed = [&]() -> Status {
            UniqueFd target = RIDAZ_TRY(openFolderBelow(root.fd, folder, true));
            // The folder was opened without following a link, so its path
            // leads to the same place for the conflict copy.
            RIDAZ_TRY(keepUnsyncedWork(session, vaultPath, folder.empty() ? vaultPath : pathJoin(vaultPath, folder),
                                       folder, placing.id, doc, plaintextSha256, synced, index, indexedContent, moved,
                                       atPlace, setAsideNow));
            secondNames = syncedFileWithOtherNames(synced, vaultPath, rel);
            return writeFileInPlace(session.random, target.fd, doc.filename, plaintext, !holdEnded.contains(hash));
        }();
        if (!placed && placed.error() == Error::AlreadyExists && holdEnded.contains(hash)) {
            // The save ended just now: the next pull finds its file there.
            synced.held.insert_or_assign(std::string(hash), holdEnded.at(hash));
            continue;
        }
        if (!placed) {
            if (placed.error() == Error::AccessDenied)
                refusedHere = true;
            else if (!isPlaceError(placed.error()))
                return fail(placed.error());
            skipDocument(doc, placed.error());
            continue;
        }
        if (auto was = synced.files.find(rel); movedAway && was != synced.files.end() && was->second == *movedAway) {
            setAsideSyncedEntry(synced, was);
            if (savedThere) setAsideNow.insert(rel);
        }
        if (secondNames.known() && std::ranges::find(synced.second_names, secondNames) == synced.second_names.end())
            synced.second_names.push_back(secondNames);
        SyncedFile wrote{doc.blob_hash, plaintextSha256, false, std::string(placing.id)};
        wrote.node = fileNodeAt(pathJoin(vaultPath, rel));
        synced.files.insert_or_assign(rel, std::move(wrote));
        ++written;
    }
    RIDAZ_TRY(settleSyncedRecord(env, vaultPath, index, synced, stored, removalsHeld));
    if (!refusedHere) RIDAZ_TRY(saveHead(env, reply.head));
    return written;
}

}  // namespace ridaz
