#include "core/sync/FileIdentity.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/storage/FileSystem.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/SyncedRecord.hpp"
#include "core/sync/VaultFiles.hpp"

namespace ridaz {

namespace {

// The tests' stand-in for a file system without birth times; read on every
// thread that reads a node, set by a test before its devices run.
std::atomic<bool> birthTimesHidden{false};

}  // namespace

void hideBirthTimesForTests(bool hidden) { birthTimesHidden.store(hidden, std::memory_order_relaxed); }

FileNode fileNodeOf(const struct statx& status) {
    FileNode node;
    if ((status.stx_mask & STATX_INO) == 0) return node;
    node.device = (static_cast<std::uint64_t>(status.stx_dev_major) << 32) | status.stx_dev_minor;
    node.inode = status.stx_ino;
    if ((status.stx_mask & STATX_BTIME) != 0 && !birthTimesHidden.load(std::memory_order_relaxed)) {
        std::int64_t ns = 0;
        if (!__builtin_mul_overflow(status.stx_btime.tv_sec, std::int64_t{1'000'000'000}, &ns) &&
            !__builtin_add_overflow(ns, static_cast<std::int64_t>(status.stx_btime.tv_nsec), &ns))
            node.birth_ns = ns;
    }
    return node;
}

int statEntry(int folderFd, const char* name, struct statx& status) {
    return ::statx(folderFd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
                   &status);
}

FileNode fileNodeAt(const std::string& path) {
    struct statx status {};
    if (statEntry(AT_FDCWD, path.c_str(), status) != 0 || !S_ISREG(status.stx_mode)) return {};
    return fileNodeOf(status);
}

Sameness sameness(FileNode recorded, FileNode found) {
    if (!recorded.known() || !found.known() || recorded.device != found.device) return Sameness::unknown;
    if (recorded.inode != found.inode) return Sameness::other;
    // A file system that keeps no birth time hands a freed inode to the
    // next new file at once (a save by rename frees one, the next save takes
    // it): the inode alone proves nothing, and place and bytes decide.
    if (recorded.birth_ns == 0 || found.birth_ns == 0) return Sameness::unknown;
    return recorded.birth_ns == found.birth_ns ? Sameness::same : Sameness::other;
}

bool itsVeryFile(FileNode recorded, FileNode found) { return sameness(recorded, found) == Sameness::same; }

namespace {

// One file is one document: the file the record holds at `place` by its
// node is that place's own, whichever other entry named the node before.
bool recordHoldsNodeAt(const SyncedRecord& record, std::string_view place, FileNode found) {
    auto here = record.files.find(std::string(place));
    return here != record.files.end() && sameness(here->second.node, found) == Sameness::same;
}

}  // namespace

bool syncedFileStands(const SyncedRecord& record, const std::string& vaultPath, const std::string& place) {
    return recordHoldsNodeAt(record, place, fileNodeAt(pathJoin(vaultPath, place)));
}

bool renameUndone(const SyncedRecord& record, const std::string& vaultPath, std::string_view docId,
                  const std::string& from, const std::string& to, FileNode moved) {
    if (vaultPath.empty() || !moved.known()) return false;
    auto back = record.files.find(from);
    if (back == record.files.end()) return false;
    const SyncedFile& file = back->second;
    if (file.kept || file.removing || file.doc_id != docId || sameness(file.node, moved) != Sameness::other)
        return false;
    if (sameness(file.node, fileNodeAt(pathJoin(vaultPath, from))) != Sameness::same) return false;
    return sameness(moved, fileNodeAt(pathJoin(vaultPath, to))) == Sameness::other;
}

bool fileOfAnotherDocument(const SyncedRecord& record, std::string_view docId, FileNode found) {
    if (!found.known()) return false;
    return std::any_of(record.files.begin(), record.files.end(), [&](const auto& entry) {
        const SyncedFile& file = entry.second;
        return !file.doc_id.empty() && file.doc_id != docId && sameness(file.node, found) == Sameness::same;
    });
}

MovedDocuments movedDocuments(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    MovedDocuments moved;
    moved.record = &record;
    moved.index = &index;
    moved.vaultPath = vaultPath;
    return moved;
}

bool movedDocumentAt(MovedDocuments& moved, std::string_view place, FileNode found) {
    if (!found.known()) return false;
    if (!moved.built) {
        moved.built = true;
        for (const auto& [path, file] : moved.record->files) {
            if (!file.node.known() || file.doc_id.empty() || file.kept || file.removing || file.filing) continue;
            const DocEntry* doc = moved.index->docs.find(file.doc_id);
            if (doc == nullptr || doc->blob_hash != file.blob_hash || syncedPath(doc->folder, doc->filename) != path)
                continue;
            moved.byInode[file.node.inode].emplace_back(path, file.node);
        }
    }
    auto candidates = moved.byInode.find(found.inode);
    if (candidates == moved.byInode.end()) return false;
    // A file renamed while edited is filed as new here while the removal of
    // the document it was is held, its entry still naming the node.
    if (recordHoldsNodeAt(*moved.record, place, found)) return false;
    for (const auto& [path, node] : candidates->second) {
        if (path == place || sameness(node, found) != Sameness::same) continue;
        // Still at its place too (a second link), it has not moved.
        if (sameness(fileNodeAt(pathJoin(moved.vaultPath, path)), found) == Sameness::same) continue;
        return true;
    }
    return false;
}

bool documentFileElsewhere(MovedDocuments& moved, std::string_view docId, std::string_view place, FileNode found) {
    if (!found.known() || docId.empty()) return false;
    if (!moved.byDocBuilt) {
        moved.byDocBuilt = true;
        for (const auto& [path, file] : moved.record->files) {
            if (!file.node.known() || file.doc_id.empty() || file.kept || file.removing || file.filing ||
                !file.moving_to.empty())
                continue;
            moved.byDoc[file.doc_id].emplace_back(path, file.node);
        }
    }
    auto own = moved.byDoc.find(std::string(docId));
    if (own == moved.byDoc.end()) return false;
    if (recordHoldsNodeAt(*moved.record, place, found)) return false;
    for (const auto& [path, node] : own->second) {
        if (path == place || sameness(node, found) != Sameness::other) continue;
        if (sameness(node, fileNodeAt(pathJoin(moved.vaultPath, path))) == Sameness::same) return true;
    }
    return false;
}

namespace {

// Where in the vault folder those of `wanted` stand, by the file system's
// word alone: a walk of its folders, as the scan makes it (hidden entries
// and links left out), that reads no file. By inode, the file's full path.
// With `whole`, whether every folder could be read: a file in one that
// could not may stand there still.
std::unordered_map<std::uint64_t, std::string> nodesInVault(const std::string& vaultPath,
                                                            const std::vector<FileNode>& wanted,
                                                            bool* whole = nullptr) {
    std::unordered_map<std::uint64_t, std::string> found;
    std::unordered_map<std::uint64_t, std::vector<FileNode>> byInode;
    for (const FileNode& node : wanted) byInode[node.inode].push_back(node);
    std::deque<std::pair<UniqueFd, std::string>> pending;
    pending.emplace_back(UniqueFd(::open(vaultPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), vaultPath);
    while (!pending.empty() && found.size() < byInode.size()) {
        auto [folder, folderPath] = std::move(pending.front());
        pending.pop_front();
        if (folder.fd < 0) {
            if (whole) *whole = false;
            continue;
        }
        const FolderListing listing = listFolderEntries(folder.fd);
        if (!listing) {
            if (whole) *whole = false;
            continue;
        }
        while (struct dirent* entry = ::readdir(listing.get())) {
            if (entry->d_name[0] == '.') continue;
            struct statx status {};
            if (statEntry(folder.fd, entry->d_name, status) != 0) continue;
            if (S_ISDIR(status.stx_mode)) {
                pending.emplace_back(
                    UniqueFd(::openat(folder.fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                    pathJoin(folderPath, entry->d_name));
                continue;
            }
            if (!S_ISREG(status.stx_mode)) continue;
            const FileNode node = fileNodeOf(status);
            auto candidates = byInode.find(node.inode);
            if (candidates == byInode.end()) continue;
            // Where the node cannot tell, the file may be the one wanted:
            // it stands, and nothing is concluded from its absence.
            for (const FileNode& want : candidates->second)
                if (sameness(want, node) != Sameness::other)
                    found.emplace(node.inode, pathJoin(folderPath, entry->d_name));
        }
    }
    return found;
}

// Which of `wanted` the file system shows nowhere in the vault folder, in
// their order; none where a folder could not be read, as a file in it may
// stand there still.
std::vector<bool> goneFromVault(const std::string& vaultPath, const std::vector<FileNode>& wanted) {
    std::vector<bool> gone(wanted.size(), false);
    if (wanted.empty()) return gone;
    bool whole = true;
    const std::unordered_map<std::uint64_t, std::string> standing = nodesInVault(vaultPath, wanted, &whole);
    if (!whole) return gone;
    for (std::size_t i = 0; i < wanted.size(); ++i) gone[i] = !standing.contains(wanted[i].inode);
    return gone;
}

// Whether the entry's very file stands at `at` as it was synced: the same
// node, holding the bytes the record holds.
bool standsAsSynced(const SyncedFile& file, const std::string& at) {
    if (sameness(file.node, fileNodeAt(at)) != Sameness::same) return false;
    Result<LocalFileHash> here = hashLocalFile(at);
    return here && here->sha256 == file.plaintext_sha256;
}

// Whether nothing at all stands at `place`.
bool placeEmpty(const std::string& vaultPath, const std::string& place) {
    struct stat status {};
    return ::lstat(pathJoin(vaultPath, place).c_str(), &status) != 0 && errno == ENOENT;
}

// Whether `found`, standing at `place`, is a file the record holds at
// another place, moved away from there: that entry's file still, a synced
// document's or a copy kept (only a copy kept, with `keptOnly`), wherever
// its document has gone since.
bool recordedElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                       FileNode found, bool keptOnly = false) {
    for (const auto& [path, file] : record.files) {
        if (path == place || sameness(file.node, found) != Sameness::same) continue;
        if (keptOnly && (!file.kept || file.removing)) continue;
        // Still at its place too (a second link), it has not moved.
        if (sameness(fileNodeAt(pathJoin(vaultPath, path)), found) == Sameness::same) continue;
        return true;
    }
    return false;
}

// Whether the record holds a file at `place`: a copy kept there counts only
// while the file system shows it standing there still. One the user deleted,
// or replaced by renaming another file onto its name, holds the place for
// nothing, and the document's entry set at the place sets it aside. So does
// the removal this device filed of a document the index no longer holds: a
// pass cut off once its upload landed leaves it noted there, beside the
// file renamed onto the place whose move that upload filed too.
bool placeTaken(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath,
                const std::string& place) {
    auto known = record.files.find(place);
    if (known == record.files.end()) return false;
    const SyncedFile& file = known->second;
    if (file.removing && !file.doc_id.empty() && !index.docs.contains(file.doc_id)) return false;
    if (!file.kept) return true;
    const FileNode there = fileNodeAt(pathJoin(vaultPath, place));
    return there.known() && sameness(file.node, there) != Sameness::other;
}

// Whether the place is held only by a copy this device keeps there, its
// file standing there still: no document's, and a document whose own file
// the user renamed elsewhere may take the place from it (see below).
bool heldByCopy(const SyncedRecord& record, const std::string& vaultPath, const std::string& place) {
    auto known = record.files.find(place);
    if (known == record.files.end() || !known->second.kept || known->second.removing) return false;
    const FileNode there = fileNodeAt(pathJoin(vaultPath, place));
    return there.known() && sameness(known->second.node, there) == Sameness::same;
}

// Whether the place is held by another document's entry whose document
// the index holds elsewhere now: moved away by another device, that entry
// leaves the place in this very pull, so the place waits for a document
// arriving there as for one held by a copy. Judged taken, a document moved
// onto it while this device's user renamed its file would be written there
// again, the user's file left behind as a copy and the rename undone.
bool leftByMovedDocument(const SyncedRecord& record, const VaultIndex& index, const std::string& place,
                         std::string_view arriving) {
    auto known = record.files.find(place);
    if (known == record.files.end()) return false;
    const SyncedFile& file = known->second;
    if (file.kept || file.removing || file.filing || file.doc_id.empty() || file.doc_id == arriving) return false;
    const DocEntry* doc = index.docs.find(file.doc_id);
    return doc != nullptr && syncedPath(doc->folder, doc->filename) != place;
}

}  // namespace

std::unordered_map<std::string, std::string> deletedWhileMoved(
    const SyncedRecord& record, const VaultIndex* shown, const std::string& vaultPath,
    const std::vector<std::pair<std::string_view, const DocEntry*>>& documents) {
    std::unordered_map<std::string, std::string> deleted;
    if (documents.empty() || shown == nullptr) return deleted;
    const std::unordered_map<std::string_view, const std::string*> placeOf = recordedPlaces(record);
    std::vector<std::pair<std::string_view, const std::string*>> candidates;
    std::vector<FileNode> wanted;
    for (const auto& [id, doc] : documents) {
        auto at = placeOf.find(id);
        if (at == placeOf.end() || at->second == nullptr) continue;
        const std::string& from = *at->second;
        const std::string to = syncedPath(doc->folder, doc->filename);
        // Its own settled entry: no work of this device's is under way on it.
        const SyncedFile& file = record.files.find(from)->second;
        if (from == to || file.removing || file.filing || !file.editing_blob.empty() || !file.moving_to.empty() ||
            file.blob_hash != doc->blob_hash || !file.node.known())
            continue;
        const DocEntry* was = shown->docs.find(std::string(id));
        if (was == nullptr || was->blob_hash != doc->blob_hash || syncedPath(was->folder, was->filename) != to)
            continue;
        // The old place holds nothing, or another synced file the user
        // renamed onto it, replacing the document's own. Its own file
        // standing there still, the common case of a pulled move, is asked
        // first: the record's walk is for the rare one.
        const FileNode there = fileNodeAt(pathJoin(vaultPath, from));
        const bool ownFileGone = there.known() ? sameness(file.node, there) == Sameness::other &&
                                                     recordedElsewhere(record, vaultPath, from, there)
                                               : placeEmpty(vaultPath, from);
        if (!ownFileGone) continue;
        // The new place holds nothing, or, where the move swapped two names,
        // the other document's file as synced, about to leave it for the old
        // one. Edited there, it is work the pull keeps as a copy when it
        // writes this document over it.
        const bool newPlaceFree = placeEmpty(vaultPath, to) ||
                                  (leftByMovedDocument(record, *shown, to, id) &&
                                   standsAsSynced(record.files.find(to)->second, pathJoin(vaultPath, to)));
        if (!newPlaceFree) continue;
        candidates.emplace_back(id, &from);
        wanted.push_back(file.node);
    }
    const std::vector<bool> gone = goneFromVault(vaultPath, wanted);
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (gone[i]) deleted.emplace(candidates[i].first, *candidates[i].second);
    return deleted;
}

std::vector<std::string> entriesLeftBehind(const SyncedRecord& record, const VaultIndex& index,
                                           const std::string& vaultPath) {
    std::vector<std::string> left;
    std::vector<const std::string*> places;
    std::vector<FileNode> wanted;
    for (const auto& [path, file] : record.files) {
        if (file.doc_id.empty() || file.kept || file.removing || file.filing || !file.editing_blob.empty() ||
            !file.moving_to.empty() || !file.node.known())
            continue;
        const DocEntry* doc = index.docs.find(file.doc_id);
        if (doc == nullptr) continue;
        const std::string place = syncedPath(doc->folder, doc->filename);
        if (place == path) continue;
        auto there = record.files.find(place);
        if (there == record.files.end() || there->second.doc_id != file.doc_id ||
            there->second.blob_hash != doc->blob_hash || there->second.kept || there->second.removing)
            continue;
        if (!placeEmpty(vaultPath, path)) continue;
        places.push_back(&path);
        wanted.push_back(file.node);
    }
    const std::vector<bool> gone = goneFromVault(vaultPath, wanted);
    for (std::size_t i = 0; i < places.size(); ++i)
        if (gone[i]) left.push_back(*places[i]);
    return left;
}

bool keptCopyMovedTo(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                     FileNode found) {
    return found.known() && !recordHoldsNodeAt(record, place, found) &&
           recordedElsewhere(record, vaultPath, place, found, true);
}

namespace {

// How many entries the record holds of document `docId` as its own file,
// no copy, at places other than `place`; and the path of the last of them.
std::pair<int, const std::string*> ownEntriesElsewhere(const SyncedRecord& record, std::string_view place,
                                                       std::string_view docId) {
    std::pair<int, const std::string*> found{0, nullptr};
    for (const auto& [path, file] : record.files)
        if (path != place && file.doc_id == docId && !file.kept && !file.removing && !file.filing)
            found = {found.first + 1, &path};
    return found;
}

}  // namespace

bool keptBesideItsDocument(const SyncedRecord& record, std::string_view place, const SyncedFile& entry) {
    return entry.kept && !entry.doc_id.empty() && ownEntriesElsewhere(record, place, entry.doc_id).first > 0;
}

bool noteShownBackAtCopy(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    using Entry = decltype(record.files)::iterator;
    std::vector<std::pair<Entry, Entry>> turned;  // the copy, the document's own entry
    for (auto copy = record.files.begin(); copy != record.files.end(); ++copy) {
        const SyncedFile& kept = copy->second;
        if (!kept.kept || kept.doc_id.empty()) continue;
        const DocEntry* doc = index.docs.find(kept.doc_id);
        if (doc == nullptr || doc->blob_hash != kept.blob_hash || syncedPath(doc->folder, doc->filename) != copy->first)
            continue;
        // The document's own entry, at one place alone, of the same version.
        const auto [count, ownPath] = ownEntriesElsewhere(record, copy->first, kept.doc_id);
        if (count != 1) continue;
        auto own = record.files.find(*ownPath);
        if (own->second.blob_hash != kept.blob_hash || !own->second.editing_blob.empty()) continue;
        if (!standsAsSynced(kept, pathJoin(vaultPath, copy->first))) continue;
        // The document's own file edited since is work still to file, never
        // a copy.
        Result<LocalFileHash> there = hashLocalFile(pathJoin(vaultPath, own->first));
        if (there ? there->sha256 != own->second.plaintext_sha256 : there.error() != Error::FileNotFound) continue;
        turned.emplace_back(copy, own);
    }
    for (auto [copy, own] : turned) {
        copy->second.kept = false;
        own->second.kept = true;
    }
    return !turned.empty();
}

bool noteRenamedAlike(SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath) {
    bool changed = false;
    // A move this device filed in a pass cut off before it noted it landed
    // where the index holds the document at the place moved to, or at a
    // third place while the file system shows the entry's file at the place
    // moved to. The entry goes there, as the pass would have noted it,
    // whatever the user has done with the file since; a later move of the
    // document elsewhere is another device's, which the pull brings.
    // Followed from the old place instead, the file would be taken for a
    // rename still to file, and that later move undone.
    std::vector<std::string> landed;
    for (auto& [path, file] : record.files) {
        if (file.moving_to.empty()) continue;
        const DocEntry* doc = file.doc_id.empty() ? nullptr : index.docs.find(file.doc_id);
        if (doc == nullptr) continue;
        const std::string at = syncedPath(doc->folder, doc->filename);
        if (at == path) continue;
        if (!file.kept && !file.removing && !file.filing && file.moving_to != path &&
            (at == file.moving_to ||
             sameness(file.node, fileNodeAt(pathJoin(vaultPath, file.moving_to))) == Sameness::same)) {
            landed.push_back(path);
            continue;
        }
        file.moving_to.clear();
        changed = true;
    }
    // All leave before any arrives: names swapped or rotated make one
    // move's destination another's source.
    std::vector<SyncedFile> arriving;
    for (const std::string& path : landed) {
        auto known = record.files.find(path);
        arriving.push_back(std::move(known->second));
        record.files.erase(known);
    }
    for (SyncedFile& file : arriving) {
        const std::string to = std::exchange(file.moving_to, {});
        putSyncedEntry(record, to, std::move(file));
        changed = true;
    }
    // By document: only entries that know their document can follow it.
    std::unordered_map<std::string_view, const std::string*> placeOf;
    for (const auto& [path, file] : record.files)
        if (!file.doc_id.empty() && !file.kept && !file.removing && !file.filing && file.editing_blob.empty())
            placeOf.emplace(file.doc_id, &path);
    if (placeOf.empty()) return changed;
    std::vector<std::pair<std::string, std::string>> renamedOn;  // the record's place, the document's
    for (const auto& entry : index.docs) {
        auto at = placeOf.find(entry.key);
        if (at == placeOf.end()) continue;
        const std::string from = *at->second;
        const std::string to = syncedPath(entry.value.folder, entry.value.filename);
        if (from == to) continue;
        // A copy kept at the document's place, moved there by the user or
        // left there, is not the document's file: the document follows its
        // own file only, which the walk below must find. Written there, it
        // would set the copy aside and leave the user's renamed file behind
        // as a copy of it, the user's rename undone.
        const bool onCopy =
            heldByCopy(record, vaultPath, to) || leftByMovedDocument(record, index, to, entry.key);
        if (!onCopy && placeTaken(record, index, vaultPath, to)) continue;
        auto known = record.files.find(from);
        if (known->second.blob_hash != entry.value.blob_hash) continue;
        // The synced file has left its place where nothing stands there now,
        // or another file the file system tells from it: the user's rename
        // of another file onto the freed name (names rotated) leaves this
        // document's file elsewhere all the same.
        const std::string fromPath = pathJoin(vaultPath, from);
        struct stat status {};
        if (::lstat(fromPath.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode) || sameness(known->second.node, fileNodeAt(fromPath)) != Sameness::other)
                continue;
        } else if (errno != ENOENT) {
            continue;
        }
        if (onCopy) {
            if (known->second.node.known()) renamedOn.emplace_back(from, to);
            continue;
        }
        const std::string local = pathJoin(vaultPath, to);
        const FileNode there = fileNodeAt(local);
        // The synced file renamed here under another name than there (the
        // name empty, or taken by another synced document's file moved
        // onto it): the document follows it all the same, once the file
        // system shows the file standing in the vault folder. Written at
        // the new place, the document would leave the user's file behind as
        // a copy kept of it, and the user's rename undone.
        if (!there.known() || (sameness(known->second.node, there) == Sameness::other &&
                               recordedElsewhere(record, vaultPath, to, there))) {
            if (known->second.node.known()) renamedOn.emplace_back(from, to);
            continue;
        }
        // The very file renamed, edited in place or not. Another file there,
        // while the synced one has left its place, is the user's file of
        // the document all the same: the renamed file saved over by a
        // replace, which no file system tells from a new file. Following the
        // document there, the record keeps the synced file's node: should
        // the scan find that file standing elsewhere after all (renamed
        // again, the name taken by a new file), the document follows it
        // there and the new file is filed as new. Only a file the record
        // holds elsewhere, moved there, stays its own: another document's,
        // even one moved elsewhere since, or a copy kept.
        switch (sameness(known->second.node, there)) {
            case Sameness::same: break;
            case Sameness::other:
                if (recordedElsewhere(record, vaultPath, to, there)) continue;
                break;
            case Sameness::unknown: {
                Result<LocalFileHash> hashed = hashLocalFile(local);
                if (!hashed || hashed->sha256 != known->second.plaintext_sha256) continue;
                break;
            }
        }
        moveSyncedEntry(record, known, to, false);
        changed = true;
    }
    if (renamedOn.empty()) return changed;
    std::vector<FileNode> wanted;
    for (const auto& [from, to] : renamedOn) wanted.push_back(record.files.at(from).node);
    const std::unordered_map<std::uint64_t, std::string> standing = nodesInVault(vaultPath, wanted);
    for (const auto& [from, to] : renamedOn) {
        auto known = record.files.find(from);
        if (known == record.files.end() ||
            (!heldByCopy(record, vaultPath, to) && !leftByMovedDocument(record, index, to, known->second.doc_id) &&
             placeTaken(record, index, vaultPath, to)))
            continue;
        auto found = standing.find(known->second.node.inode);
        if (found == standing.end()) continue;
        // Only as it was synced: the next scan follows the document to its
        // file by the bytes too, and an edited file it files as new work,
        // the document it left removed. Not followed, the document is
        // written at its new place and the edited file stays the user's.
        Result<LocalFileHash> hashed = hashLocalFile(found->second);
        if (!hashed || hashed->sha256 != known->second.plaintext_sha256) continue;
        // A copy kept there is set aside, its file standing where it was:
        // the next scan finds it there by its node and keeps it so.
        moveSyncedEntry(record, known, to, false);
        changed = true;
    }
    return changed;
}

}  // namespace ridaz
