#include "core/sync/FileIdentity.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <deque>
#include <unordered_map>
#include <unordered_set>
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

bool mayBeItsFile(FileNode recorded, FileNode found) {
    return recorded.known() && found.known() && nodeKey(recorded) == nodeKey(found) &&
           sameness(recorded, found) != Sameness::other;
}

bool fileOfNodeAt(FileNode recorded, std::string_view knownAt, std::string_view place, FileNode found) {
    const Sameness same = sameness(recorded, found);
    if (same != Sameness::unknown) return same == Sameness::same;
    return !knownAt.empty() && knownAt == place && mayBeItsFile(recorded, found);
}

bool fileOfEntryAt(const SyncedFile& entry, std::string_view place, FileNode found) {
    return fileOfNodeAt(entry.node, entry.move_refused_to, place, found);
}

std::string_view nodeKnownAt(const SyncedFile& entry) {
    return !entry.move_overtaken_to.empty() ? entry.move_overtaken_to : entry.move_refused_to;
}

void noteRefusedFileSetAside(SyncedRecord& record, std::string_view place, FileNode standing, const std::string& copy) {
    for (auto& [path, file] : record.files)
        if (file.move_refused_to == place && !file.kept && !file.removing && fileOfEntryAt(file, place, standing))
            file.move_refused_to = copy;
}

bool renamedBeforeMovedOn(const SyncedFile& entry, std::string_view place) {
    return !entry.move_refused_to.empty() && entry.move_refused_to == place;
}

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

namespace {

// The synced documents the index holds at the record's places of them, by
// the inode of their files.
void buildMovedByInode(MovedDocuments& moved) {
    if (moved.built) return;
    moved.built = true;
    for (const auto& [path, file] : moved.record->files) {
        if (!file.node.known() || file.doc_id.empty() || file.kept || file.removing || file.filing) continue;
        const DocEntry* doc = moved.index->docs.find(file.doc_id);
        if (doc == nullptr || doc->blob_hash != file.blob_hash || syncedPath(doc->folder, doc->filename) != path)
            continue;
        moved.byInode[file.node.inode].push_back(MovedDocuments::Entry{path, file.node, file.move_refused_to});
    }
}

}  // namespace

bool movedDocumentAt(MovedDocuments& moved, std::string_view place, FileNode found) {
    if (!found.known()) return false;
    buildMovedByInode(moved);
    auto candidates = moved.byInode.find(found.inode);
    if (candidates == moved.byInode.end()) return false;
    // A file renamed while edited is filed as new here while the removal of
    // the document it was is held, its entry still naming the node.
    if (recordHoldsNodeAt(*moved.record, place, found)) return false;
    for (const auto& [path, node, refusedTo] : candidates->second) {
        if (path == place || !fileOfNodeAt(node, refusedTo, place, found)) continue;
        // Still at its place too (a second link), it has not moved.
        const FileNode there = fileNodeAt(pathJoin(moved.vaultPath, path));
        if (sameness(there, found) == Sameness::same || (there.known() && nodeKey(there) == nodeKey(found)))
            continue;
        return true;
    }
    return false;
}

bool mayBeMovedDocumentAt(MovedDocuments& moved, std::string_view place, FileNode found, std::string_view sha256) {
    if (!found.known() || moved.record->files.contains(place)) return false;
    buildMovedByInode(moved);
    auto candidates = moved.byInode.find(found.inode);
    if (candidates == moved.byInode.end()) return false;
    for (const auto& [path, node, refusedTo] : candidates->second) {
        if (path == place || node.device != found.device || sameness(node, found) != Sameness::unknown ||
            moved.record->files.find(path)->second.plaintext_sha256 != sha256)
            continue;
        // Still on its own place too (a second link), it has not moved.
        const FileNode there = fileNodeAt(pathJoin(moved.vaultPath, path));
        if (there.known() && nodeKey(there) == nodeKey(found)) continue;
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

RecordedNodes recordedNodes(const SyncedRecord& record) {
    RecordedNodes nodes;
    for (const auto& [path, file] : record.files)
        if (file.node.known()) nodes.emplace(nodeKey(file.node), file.node);
    for (const auto& [path, file] : record.left)
        if (file.node.known()) nodes.emplace(nodeKey(file.node), file.node);
    return nodes;
}

bool isRecorded(const RecordedNodes& nodes, FileNode node) {
    auto [from, to] = nodes.equal_range(nodeKey(node));
    return std::any_of(from, to, [&](const auto& recorded) { return sameness(recorded.second, node) == Sameness::same; });
}

std::string_view backedUpName(std::string_view backup) {
    if (backup.size() < 2 || !backup.ends_with('~')) return {};
    // A numbered backup first: ".~1~", ".~2~" and on.
    if (const std::size_t dot = backup.rfind(".~"); dot != std::string_view::npos && dot > 0 && dot + 3 < backup.size()) {
        const std::string_view number = backup.substr(dot + 2, backup.size() - dot - 3);
        if (std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return backup.substr(0, dot);
    }
    return backup.substr(0, backup.size() - 1);
}

bool isBackupOf(std::string_view backup, std::string_view name) {
    return !name.empty() && backedUpName(backup) == name;
}

const FoundFile* FilesByNode::find(std::string_view ownPlace, FileNode node) const {
    if (!node.known()) return nullptr;
    const FoundFile* elsewhere = nullptr;
    auto [from, to] = files.equal_range(nodeKey(node));
    for (auto it = from; it != to; ++it) {
        const FoundFile* file = it->second;
        if (*file->relPath == ownPlace) return file;
        if (elsewhere == nullptr && !recordHoldsNodeAt(*record, *file->relPath, file->node)) elsewhere = file;
    }
    return elsewhere;
}

FilesByNode filesByNode(const SyncedRecord& record, std::size_t expected) {
    FilesByNode byNode{&record, {}, {}};
    byNode.files.reserve(expected);
    return byNode;
}

void addFoundFile(FilesByNode& byNode, const FoundFile& file) {
    byNode.places.insert(*file.relPath);
    if (file.node.known()) byNode.files.emplace(nodeKey(file.node), &file);
}

const FoundFile* foundAsSynced(std::string_view place, const SyncedFile& entry, const FilesByNode& byNode) {
    const FoundFile* file = byNode.find(place, entry.node);
    if (file == nullptr || sameness(entry.node, file->node) != Sameness::same) return nullptr;
    return file->sha256 && *file->sha256 == entry.plaintext_sha256 ? file : nullptr;
}

bool standsElsewhere(std::string_view place, const SyncedFile& entry, const FilesByNode& byNode) {
    return foundAsSynced(place, entry, byNode) != nullptr;
}

bool standsWhereMoveRefused(const SyncedFile& entry, const FilesByNode& byNode) {
    if (entry.move_refused_to.empty() || !entry.node.known()) return false;
    auto [from, to] = byNode.files.equal_range(nodeKey(entry.node));
    return std::any_of(from, to, [&](const auto& walked) {
        const FoundFile& file = *walked.second;
        // Edited there since, it is that file still: its user moved the
        // document and then worked on it, and the pull sets the edit aside
        // with it, where the next scan moves the document on to it.
        if (*file.relPath != entry.move_refused_to || !fileOfEntryAt(entry, *file.relPath, file.node))
            return false;
        // One file is one document: once the record holds the file there as
        // the file of the document the move was refused for (its very file
        // too, a second name filed as a document of its own, which the pull
        // followed there), no pull sets it aside for this entry any more.
        // Without birth times its inode says as much: one file at a time.
        auto there = byNode.record->files.find(*file.relPath);
        return there == byNode.record->files.end() || there->second.doc_id == entry.doc_id ||
               !mayBeItsFile(there->second.node, file.node);
    });
}

namespace {

// Whether the record's file at `place`, another than `other`, stands there
// as its very file (a document's, or a copy kept): no save with a backup has
// replaced it, as such a save writes a new file at the name.
bool standsUnsaved(const FilesByNode& byNode, std::string_view place, FileNode other) {
    auto known = byNode.record->files.find(std::string(place));
    if (known == byNode.record->files.end() || known->second.removing ||
        sameness(known->second.node, other) != Sameness::other)
        return false;
    const FoundFile* there = byNode.find(place, known->second.node);
    return there != nullptr && *there->relPath == place && sameness(known->second.node, there->node) == Sameness::same;
}

}  // namespace

bool movedElsewhere(const SyncedFile& entry, const FoundFile& file, const FilesByNode& byNode) {
    if (sameness(entry.node, file.node) != Sameness::other) return false;
    const FoundFile* found = byNode.find(*file.relPath, entry.node);
    if (found == nullptr || found == &file || sameness(entry.node, found->node) != Sameness::same) return false;
    // The very file standing at a backup name (`name~`) beside a file at
    // `name`, under any of its names: the old version an editor kept as it
    // saved this place, or another name of the same file (a hard link), is
    // a new file, and this place holds the document's next version. Not
    // where `name` holds the very file the record holds there: no save
    // replaced it, and the file at `name~` is this place's file renamed there.
    auto [from, to] = byNode.files.equal_range(nodeKey(entry.node));
    for (auto it = from; it != to; ++it) {
        if (sameness(entry.node, it->second->node) != Sameness::same) continue;
        const std::string_view saved = backedUpName(*it->second->relPath);
        if (!saved.empty() && byNode.places.contains(saved) && !standsUnsaved(byNode, saved, entry.node))
            return false;
    }
    return (entry.node.birth_ns != 0 && found->node.birth_ns != 0) ||
           (found->sha256 && *found->sha256 == entry.plaintext_sha256);
}

bool mayPairByBytes(FileNode had, FileNode found, bool nodesDecide, bool hadOnly, const RecordedNodes* recorded) {
    const Sameness same = sameness(had, found);
    if (same == Sameness::same) return true;
    if (hadOnly) return false;
    return same != Sameness::other || (!nodesDecide && (recorded == nullptr || !isRecorded(*recorded, found)));
}

bool linkOfRecordedFile(const FilesByNode& byNode, const FoundFile& file) {
    if (!file.node.known()) return false;
    // A name a pull left on the old inode of a synced file it wrote anew was
    // such a second name until then, and is still the user's file it was.
    for (const FileNode& name : byNode.record->second_names)
        if (mayBeItsFile(name, file.node)) return true;
    auto [from, to] = byNode.files.equal_range(nodeKey(file.node));
    for (auto it = from; it != to; ++it) {
        const FoundFile* other = it->second;
        if (*other->relPath == *file.relPath) continue;
        auto known = byNode.record->files.find(std::string(*other->relPath));
        if (known != byNode.record->files.end() && sameness(known->second.node, other->node) != Sameness::other)
            return true;
    }
    return false;
}

bool rotatedFrom(const FilesByNode& byNode, std::string_view at, std::string_view place) {
    std::string_view current = at;
    // Each step leaves a place for another: a cycle not through `place` ends
    // once every entry of the record could have been passed.
    for (std::size_t step = 0; step < byNode.record->files.size(); ++step) {
        auto known = byNode.record->files.find(std::string(current));
        if (known == byNode.record->files.end() || !known->second.node.known()) return false;
        const FoundFile* moved = nullptr;
        auto [from, to] = byNode.files.equal_range(nodeKey(known->second.node));
        for (auto it = from; it != to && moved == nullptr; ++it)
            if (*it->second->relPath != current && sameness(known->second.node, it->second->node) == Sameness::same)
                moved = it->second;
        if (moved == nullptr) return false;
        if (*moved->relPath == place) return true;
        current = *moved->relPath;
    }
    return false;
}

SyncedByInode syncedByInode(const SyncedRecord& record) {
    SyncedByInode byInode;
    for (const auto& entry : record.files)
        if (entry.second.node.known()) byInode.emplace(nodeKey(entry.second.node), &entry);
    // A copy set aside is as much a file of the record's as any: moved on
    // from where it was kept, still on its inode with its bytes, it is no
    // new file another document of those bytes may take for its own.
    for (const auto& entry : record.left)
        if (entry.second.node.known()) byInode.emplace(nodeKey(entry.second.node), &entry);
    return byInode;
}

bool syncedFileMovedUnborn(const SyncedByInode& synced, const FilesByNode& byNode, const FoundFile& file,
                           FileNode had) {
    if (!file.node.known() || file.sha256 == nullptr ||
        (had.known() && nodeKey(had) == nodeKey(file.node)))
        return false;
    const auto [walkedFrom, walkedTo] = byNode.files.equal_range(nodeKey(file.node));
    const auto [from, to] = synced.equal_range(nodeKey(file.node));
    return std::any_of(from, to, [&](const auto& found) {
        const auto& [path, entry] = *found.second;
        if (path == *file.relPath || entry.plaintext_sha256 != *file.sha256 ||
            sameness(entry.node, file.node) != Sameness::unknown)
            return false;
        // Still at its own place too (a second link), it has not moved.
        // Nor is it where another name of the inode stands too, and the
        // document asking holds no node (a second name filed as a document
        // of its own): both names moved with their folder, the other is the
        // entry's file, and this one the second name.
        return std::none_of(walkedFrom, walkedTo, [&](const auto& walked) {
            return *walked.second->relPath == path || (!had.known() && walked.second != &file);
        });
    });
}

SyncedById syncedById(const SyncedRecord& record) {
    SyncedById byId;
    std::unordered_set<std::string_view> twice;
    for (const auto& [path, file] : record.files) {
        if (file.doc_id.empty() || file.kept || file.removing || file.filing || !file.editing_blob.empty() ||
            !file.node.known())
            continue;
        if (!byId.emplace(file.doc_id, &path).second) twice.insert(file.doc_id);
    }
    for (std::string_view id : twice) byId.erase(id);
    return byId;
}

bool replacedOnCopy(const SyncedRecord& record, const FoundFile& file, MovedDocuments& moved) {
    auto known = record.files.find(*file.relPath);
    return known != record.files.end() && sameness(known->second.node, file.node) == Sameness::other &&
           movedDocumentAt(moved, *file.relPath, file.node);
}

namespace {

// Walks the vault folder as the scan does (hidden entries and links left
// out), handing `visit` each regular file's folder, name and status until
// it answers false. Whether every folder could be read: a file in one that
// could not may stand there still.
template <typename Visit>
bool walkVaultFiles(const std::string& vaultPath, Visit&& visit) {
    bool whole = true;
    std::deque<std::pair<UniqueFd, std::string>> pending;
    pending.emplace_back(UniqueFd(::open(vaultPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), vaultPath);
    while (!pending.empty()) {
        auto [folder, folderPath] = std::move(pending.front());
        pending.pop_front();
        if (folder.fd < 0) {
            whole = false;
            continue;
        }
        const FolderListing listing = listFolderEntries(folder.fd);
        if (!listing) {
            whole = false;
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
            if (S_ISREG(status.stx_mode) && !visit(folderPath, entry->d_name, status)) return whole;
        }
    }
    return whole;
}

}  // namespace

// Where in the vault folder those of `wanted` stand, by the file system's
// word alone: a walk that reads no file. By inode, the file's full path.
std::unordered_map<std::uint64_t, std::string> nodesInVault(const std::string& vaultPath,
                                                            const std::vector<FileNode>& wanted, bool* whole) {
    std::unordered_map<std::uint64_t, std::string> found;
    std::unordered_map<std::uint64_t, std::vector<FileNode>> byInode;
    for (const FileNode& node : wanted) byInode[node.inode].push_back(node);
    if (byInode.empty()) return found;
    const bool walked = walkVaultFiles(vaultPath, [&](const std::string& folderPath, const char* name,
                                                      const struct statx& status) {
        const FileNode node = fileNodeOf(status);
        auto candidates = byInode.find(node.inode);
        if (candidates == byInode.end()) return true;
        // Where the node cannot tell, the file may be the one wanted:
        // it stands, and nothing is concluded from its absence.
        for (const FileNode& want : candidates->second)
            if (sameness(want, node) != Sameness::other) found.emplace(node.inode, pathJoin(folderPath, name));
        return found.size() < byInode.size();
    });
    if (whole && found.size() < byInode.size()) *whole = walked;
    return found;
}

std::vector<bool> copiedInVault(const std::string& vaultPath, const SyncedRecord& record,
                                const std::vector<WantedCopy>& wanted) {
    std::vector<bool> found(wanted.size(), false);
    if (wanted.empty()) return found;
    std::unordered_multimap<std::uint64_t, std::size_t> bySize;
    for (std::size_t i = 0; i < wanted.size(); ++i) bySize.emplace(wanted[i].size, i);
    const RecordedNodes nodes = recordedNodes(record);
    std::size_t left = wanted.size();
    const std::string prefix = vaultPath + "/";
    walkVaultFiles(vaultPath, [&](const std::string& folderPath, const char* name, const struct statx& status) {
        auto [first, last] = bySize.equal_range(status.stx_size);
        if (first == last) return true;
        const std::string path = pathJoin(folderPath, name);
        // A file the record holds, at its place or by its node, is that
        // file, not a copy of another.
        if (isRecorded(nodes, fileNodeOf(status)) ||
            (path.starts_with(prefix) && record.files.contains(path.substr(prefix.size()))))
            return true;
        Result<LocalFileHash> hashed = hashLocalFile(path);
        if (!hashed) return true;
        const std::string_view rel = path.starts_with(prefix) ? std::string_view(path).substr(prefix.size()) : "";
        for (auto it = first; it != last; ++it)
            if (!found[it->second] && wanted[it->second].sha256 == hashed->sha256 &&
                rel != wanted[it->second].apartFrom) {
                found[it->second] = true;
                --left;
            }
        return left > 0;
    });
    return found;
}

namespace {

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

}  // namespace

// Whether the entry's very file stands at `at` as it was synced: the same
// node, holding the bytes the record holds.
bool standsAsSynced(const SyncedFile& file, const std::string& at) {
    if (sameness(file.node, fileNodeAt(at)) != Sameness::same) return false;
    Result<LocalFileHash> here = hashLocalFile(at);
    return here && here->sha256 == file.plaintext_sha256;
}

bool placeEmpty(const std::string& vaultPath, const std::string& place) {
    struct stat status {};
    return ::lstat(pathJoin(vaultPath, place).c_str(), &status) != 0 && errno == ENOENT;
}

namespace {

}  // namespace

// Whether `found`, standing at `place`, is a file the record holds at
// another place, moved away from there: that entry's file still, a synced
// document's or a copy kept (only a copy kept, with `keptOnly`), wherever
// its document has gone since.
bool recordedElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                       FileNode found, bool keptOnly) {
    for (const auto& [path, file] : record.files) {
        if (path == place || sameness(file.node, found) != Sameness::same) continue;
        if (keptOnly && (!file.kept || file.removing)) continue;
        // Still at its place too (a second link), it has not moved.
        if (sameness(fileNodeAt(pathJoin(vaultPath, path)), found) == Sameness::same) continue;
        return true;
    }
    return false;
}

bool copiedFromElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                         FileNode found, std::string_view sha256, std::string_view docId) {
    if (!found.known() || isRecorded(recordedNodes(record), found)) return false;
    std::vector<FileNode> wanted;
    for (const auto& [path, file] : record.files) {
        if (path == place || file.removing || file.filing || file.doc_id == docId || !file.node.known() ||
            file.plaintext_sha256 != sha256)
            continue;
        // Its own place empty, or holding another file: the entry's file
        // has left it.
        const FileNode there = fileNodeAt(pathJoin(vaultPath, path));
        if (there.known() ? sameness(file.node, there) != Sameness::other : !placeEmpty(vaultPath, path)) continue;
        wanted.push_back(file.node);
    }
    const std::vector<bool> gone = goneFromVault(vaultPath, wanted);
    return std::find(gone.begin(), gone.end(), true) != gone.end();
}

void forgetCopiesLeftAs(SyncedRecord& record, FileNode found) {
    if (!found.known()) return;
    std::erase_if(record.left, [&](const auto& entry) {
        return mayBeItsFile(entry.second.node, found);
    });
}

bool recordedStandingElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                               FileNode node) {
    if (!node.known()) return false;
    for (const auto& [path, file] : record.files) {
        if (path == place || file.kept || file.removing || file.filing || !mayBeItsFile(file.node, node)) continue;
        if (mayBeItsFile(file.node, fileNodeAt(pathJoin(vaultPath, path)))) return true;
    }
    return false;
}

bool mayBeRecordedElsewhere(const SyncedRecord& record, const std::string& vaultPath, std::string_view place,
                            FileNode found, std::string_view sha256, bool keptOnly) {
    for (const auto& [path, file] : record.files) {
        if (path == place || file.plaintext_sha256 != sha256 || sameness(file.node, found) != Sameness::unknown ||
            file.node.device != found.device || file.node.inode != found.inode)
            continue;
        if (keptOnly && (!file.kept || file.removing)) continue;
        // Still on its own place too (a second link), it has not moved.
        const FileNode there = fileNodeAt(pathJoin(vaultPath, path));
        if (there.known() && there.device == found.device && there.inode == found.inode) continue;
        return true;
    }
    return false;
}

bool takenForDocumentThere(const VaultIndex& index, std::string_view place, std::string_view docId,
                           FileNode recorded, FileNode found, std::string_view sha256) {
    if (sameness(recorded, found) == Sameness::same) return false;
    for (const auto& entry : index.docs)
        if (entry.key != docId && entry.value.plaintext_sha256 == sha256 &&
            syncedPath(entry.value.folder, entry.value.filename) == place)
            return true;
    return false;
}

namespace {

// Whether the user deleted the entry's file from `place`: nothing stands
// there, or another file the record holds elsewhere, renamed onto it; and
// the file system shows the entry's file nowhere in the vault folder.
bool deletedFromPlace(const SyncedRecord& record, const std::string& vaultPath, const std::string& place,
                      const SyncedFile& file) {
    const FileNode there = fileNodeAt(pathJoin(vaultPath, place));
    const bool ownFileGone = there.known() ? sameness(file.node, there) == Sameness::other &&
                                                 recordedElsewhere(record, vaultPath, place, there)
                                           : placeEmpty(vaultPath, place);
    return ownFileGone && goneFromVault(vaultPath, {file.node}).front();
}

}  // namespace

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
    // Nor does the entry of a document the index no longer holds (replaced
    // elsewhere by a document moved onto its place) whose file the user
    // deleted or replaced here too: kept, it would have the arriving
    // document written there anew and leave the user's renamed file of it
    // behind as a copy, the user's rename undone.
    if (!file.kept && !file.removing && !file.filing && !file.doc_id.empty() && !index.docs.contains(file.doc_id) &&
        file.node.known() && deletedFromPlace(record, vaultPath, place, file))
        return false;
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

std::optional<std::string> followsShownMove(const SyncedRecord& record, const VaultIndex& index,
                                            const std::string& vaultPath, const std::string& place) {
    auto known = record.files.find(place);
    if (known == record.files.end()) return std::nullopt;
    const SyncedFile& file = known->second;
    if (file.doc_id.empty() || file.kept || file.removing || file.filing || !file.editing_blob.empty() ||
        !file.moving_to.empty() || !file.node.known())
        return std::nullopt;
    const DocEntry* doc = index.docs.find(file.doc_id);
    if (doc == nullptr || doc->blob_hash != file.blob_hash) return std::nullopt;
    std::string to = syncedPath(doc->folder, doc->filename);
    if (to == place || file.move_shown_to != to || record.files.contains(to) || !placeEmpty(vaultPath, to) ||
        !deletedFromPlace(record, vaultPath, place, file))
        return std::nullopt;
    return to;
}

// Whether the place is held by another document's entry whose document
// the index holds elsewhere now: moved away by another device, that entry
// leaves the place in this very pull, so the place waits for a document
// arriving there as for one held by a copy. Judged taken, a document moved
// onto it while this device's user renamed its file would be written there
// again, the user's file left behind as a copy and the rename undone. An
// entry whose file the user deleted once that move was shown leaves only
// for the document's new place (followsShownMove): set aside as a copy, it
// would leave the delete unfiled, and the pull would write the document
// back.
bool leftByMovedDocument(const SyncedRecord& record, const VaultIndex& index, const std::string& vaultPath,
                         const std::string& place, std::string_view arriving) {
    auto known = record.files.find(place);
    if (known == record.files.end()) return false;
    const SyncedFile& file = known->second;
    if (file.kept || file.removing || file.filing || file.doc_id.empty() || file.doc_id == arriving) return false;
    const DocEntry* doc = index.docs.find(file.doc_id);
    if (doc == nullptr) return false;
    const std::string movedTo = syncedPath(doc->folder, doc->filename);
    if (movedTo == place) return false;
    if (file.move_shown_to != movedTo || followsShownMove(record, index, vaultPath, place)) return true;
    return !deletedFromPlace(record, vaultPath, place, file);
}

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
                                  (leftByMovedDocument(record, *shown, vaultPath, to, id) &&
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

bool keptBesideItsDocument(const SyncedRecord& record, std::string_view place, const SyncedFile& entry) {
    return entry.kept && !entry.doc_id.empty() && ownEntriesElsewhere(record, place, entry.doc_id).first > 0;
}

std::unordered_map<std::string_view, const std::string*> recordedPlaces(const SyncedRecord& record) {
    std::unordered_map<std::string_view, const std::string*> places;
    for (const auto& [path, file] : record.files)
        if (!file.doc_id.empty() && !file.kept)
            if (auto [at, added] = places.emplace(file.doc_id, &path); !added) at->second = nullptr;
    return places;
}

}  // namespace ridaz
