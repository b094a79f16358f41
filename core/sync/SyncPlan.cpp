#include "core/sync/SyncPlan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "core/foundation/Hex.hpp"
#include "core/foundation/Log.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/sync/VaultFiles.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

std::string_view planKindName(PlanKind kind) {
    switch (kind) {
        case PlanKind::NEW: return "NEW";
        case PlanKind::UPDATE: return "UPDATE";
        case PlanKind::MOVE: return "MOVE";
        case PlanKind::REMOVE: return "REMOVE";
    }
    fatal("planKindName: unknown kind");
}

namespace {

std::unexpected<Error> failPlanErrno() { return fail(errorFromErrno(errno)); }

// A regular file found by the walk. Its relative path (folder, slash, name)
// is the cache's key where the cache holds the file, else the walk's own
// copy; its hash likewise, and null for a file that could not be read. So a
// rescan copies nothing per unchanged file.
struct LocalFile : FoundFile {
    std::size_t folderSize = 0;
    std::uint64_t size = 0;
    std::int64_t mtimeMs = 0;

    std::string_view folder() const { return std::string_view(*relPath).substr(0, folderSize); }
    std::string_view name() const {
        return folderSize == 0 ? std::string_view(*relPath) : std::string_view(*relPath).substr(folderSize + 1);
    }
};

// What the walk found: the regular files, the paths and hashes it keeps
// itself, the folders it went into and those it could not look into.
struct LocalTree {
    UniqueFd root;
    std::vector<LocalFile> files;
    std::deque<std::string> paths;
    std::deque<std::string> hashes;
    std::unordered_set<std::string> folders;
    std::unordered_set<std::string, TransparentStringHash, std::equal_to<>> unseen;
};

std::string joinRel(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path;
    path.reserve(folder.size() + 1 + name.size());
    path.append(folder);
    path.push_back('/');
    path.append(name);
    return path;
}


// One folder still to visit: its open descriptor and its path below the vault.
struct PendingFolder {
    UniqueFd fd;
    std::string rel;
};

// A folder or regular file of the folder being walked; its name lies in the
// walk's buffer of names.
struct FolderEntry {
    std::size_t nameAt = 0;
    std::size_t nameSize = 0;
    bool folder = false;
    std::int64_t mtimeMs = 0;
    std::uint64_t size = 0;
    std::uint64_t inode = 0;
    std::int64_t ctimeNs = 0;
    FileNode node;
};

// A change time as one number; one beyond its range saturates, and then
// only matches a file that saturates alike.
std::int64_t changeTimeNs(const struct stat& st) {
    std::int64_t ns = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(st.st_ctim.tv_sec), std::int64_t{1'000'000'000}, &ns) ||
        __builtin_add_overflow(ns, static_cast<std::int64_t>(st.st_ctim.tv_nsec), &ns))
        return st.st_ctim.tv_sec < 0 ? std::numeric_limits<std::int64_t>::min()
                                     : std::numeric_limits<std::int64_t>::max();
    return ns;
}

// A file the scan cannot read, or whose name the path rules refuse, is left
// out with a log line, so that one such file does not hold up every other
// change.
void skipFile(std::string_view rel, Error error) {
    logWarning("scan skipped " + pathForLog(rel) + ": " + std::string(errorName(error)));
}

// A folder the scan cannot list is left out the same way, with everything
// below it; what it holds is unknown, so none of its documents counts as
// missing.
void skipFolder(LocalTree& tree, const std::string& rel, Error error) {
    skipFile(rel, error);
    tree.unseen.insert(rel);
}

// The folder's folders and regular files with their status, or the error
// that kept the walk from seeing all of them. An entry gone since the listing
// is left out.
Status listFolder(int folderFd, std::string& names, std::vector<FolderEntry>& entries) {
    names.clear();
    entries.clear();
    const FolderListing listing = listFolderEntries(folderFd);
    if (!listing) return failPlanErrno();
    // The folder's entries and their status first, the look-ups after:
    // kept apart, the two do not push each other out of the CPU caches.
    for (;;) {
        errno = 0;
        struct dirent* entry = ::readdir(listing.get());
        if (entry == nullptr) {
            if (errno != 0) return failPlanErrno();
            return {};
        }
        // Hidden entries and everything below hidden folders take no part.
        if (entry->d_name[0] == '.') continue;
        struct statx sx{};
        if (statEntry(folderFd, entry->d_name, sx) != 0) {
            if (errno == ENOENT) continue;
            return failPlanErrno();  // a folder that can be listed but not searched
        }
        if (!S_ISDIR(sx.stx_mode) && !S_ISREG(sx.stx_mode)) continue;  // links, sockets, devices, FIFOs
        struct stat st{};
        st.st_mtim = timespec{static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
        st.st_ctim = timespec{static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
        const std::size_t at = names.size();
        names.append(entry->d_name).push_back('\0');
        entries.push_back(FolderEntry{at, names.size() - at - 1, S_ISDIR(sx.stx_mode), fileTimeMs(st),
                                      static_cast<std::uint64_t>(sx.stx_size), static_cast<std::uint64_t>(sx.stx_ino),
                                      changeTimeNs(st), fileNodeOf(sx)});
    }
}

// Fills in the file's path and hash: from the cache when it remembers the
// file at `rel` as this very file with this mtime and size, else by reading
// the file.
void hashFile(LocalTree& tree, ScanHashCache* cache, int folderFd, const char* name, std::string_view rel,
              const FolderEntry& found, LocalFile& file) {
    if (cache) {
        auto hit = cache->entries.find(rel);
        if (hit != cache->entries.end() && hit->second.mtime_ms == file.mtimeMs && hit->second.size == file.size &&
            hit->second.inode == found.inode && hit->second.ctime_ns == found.ctimeNs) {
            file.relPath = &hit->first;
            file.sha256 = &hit->second.sha256;
            return;
        }
    }
    UniqueFd content(::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    Result<LocalFileHash> hashed = content.fd < 0 ? fail(errorFromErrno(errno)) : hashOpenFile(content.fd);
    if (!hashed) {
        skipFile(rel, hashed.error());
        file.relPath = &tree.paths.emplace_back(rel);
        return;
    }
    file.size = hashed->bytes_read;
    if (cache) {
        try {
            auto [entry, added] = cache->entries.insert_or_assign(
                std::string(rel),
                ScanCacheEntry{file.mtimeMs, file.size, std::move(hashed->sha256), found.inode, found.ctimeNs});
            file.relPath = &entry->first;
            file.sha256 = &entry->second.sha256;
            return;
        } catch (const std::bad_alloc&) {
            // A cache that cannot grow only costs a rehash next time.
        }
    }
    file.relPath = &tree.paths.emplace_back(rel);
    file.sha256 = &tree.hashes.emplace_back(std::move(hashed->sha256));
}

Status walkVault(const std::string& vaultPath, ScanHashCache* cache, LocalTree& tree) {
    std::deque<PendingFolder> pending;
    tree.root = UniqueFd(::open(vaultPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (tree.root.fd < 0) return failPlanErrno();
    UniqueFd top(::dup(tree.root.fd));
    if (top.fd < 0) return failPlanErrno();
    pending.push_back(PendingFolder{std::move(top), ""});
    if (cache) tree.files.reserve(cache->entries.size());
    std::string rel;
    std::string names;
    std::vector<FolderEntry> entries;
    while (!pending.empty()) {
        PendingFolder current = std::move(pending.front());
        pending.pop_front();
        if (Status listed = listFolder(current.fd.fd, names, entries); !listed) {
            if (current.rel.empty()) return listed;  // the vault folder itself
            skipFolder(tree, current.rel, listed.error());
            continue;
        }
        for (const FolderEntry& entry : entries) {
            const char* cname = names.data() + entry.nameAt;
            const std::string_view name(cname, entry.nameSize);
            rel.assign(current.rel);
            if (!rel.empty()) rel.push_back('/');
            rel.append(name);
            // A name that another device could not write is not filed, nor
            // is anything below such a folder.
            if (Status allowed = checkPathSegment(name); !allowed) {
                skipFile(rel, allowed.error());
                continue;
            }
            if (entry.folder) {
                UniqueFd sub(::openat(current.fd.fd, cname, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.fd < 0) {
                    skipFolder(tree, rel, errorFromErrno(errno));
                    continue;
                }
                tree.folders.insert(rel);
                pending.push_back(PendingFolder{std::move(sub), rel});
                continue;
            }
            LocalFile& file = tree.files.emplace_back();
            file.folderSize = current.rel.size();
            file.mtimeMs = entry.mtimeMs;
            file.size = entry.size;
            file.node = entry.node;
            hashFile(tree, cache, current.fd.fd, cname, rel, entry, file);
        }
    }
    return {};
}

// A path as a folder and the name after its last slash, so that a document
// whose stored filename holds a slash still meets the local file at the same
// path. Compared and hashed without joining.
struct PathKey {
    std::string_view folder;
    std::string_view name;
    friend bool operator==(const PathKey&, const PathKey&) = default;
};

std::size_t hashPathKey(const PathKey& key) {
    const std::size_t h = std::hash<std::string_view>{}(key.folder);
    return h ^ (std::hash<std::string_view>{}(key.name) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
}

// One document of the index as the scan pairs it: the later of two documents
// with one path supersedes the earlier, which then takes no part.
struct DocSlot {
    const std::string* id = nullptr;
    const DocEntry* doc = nullptr;
    PathKey key;
    std::size_t hash = 0;
    bool superseded = false;
    bool hasFile = false;
};

// The documents by path: an open-addressing table of positions in `slots`
// (0 marks a free cell, else position + 1). Every local file is looked up
// in it, so a look-up touches one array and not a chain of nodes.
struct DocTable {
    std::vector<DocSlot> slots;
    std::vector<std::uint32_t> cells;
};

DocSlot* docTableFind(DocTable& table, const PathKey& key, std::size_t hash) {
    const std::size_t mask = table.cells.size() - 1;
    for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
        const std::uint32_t cell = table.cells[at];
        if (cell == 0) return nullptr;
        DocSlot& slot = table.slots[cell - 1];
        if (slot.hash == hash && slot.key == key) return &slot;
    }
}

// The key of a relative path: its folder and the name after its last slash.
PathKey pathKeyOf(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return PathKey{{}, path};
    return PathKey{path.substr(0, slash), path.substr(slash + 1)};
}

// The key of a document's path, as the pull lays it out: a folder written
// "Letters/" or "a//b" holds its file at "Letters" or "a/b", and a file
// there is that document's. A normalised copy is kept in `joined` when the
// stored strings differ from it. A folder that would leave the vault is
// never written, and keeps its stored form.
PathKey docKey(const DocEntry& doc, std::deque<std::string>& joined) {
    const bool plainFolder = doc.folder.find("//") == std::string::npos && !doc.folder.ends_with('/');
    if (doc.filename.find('/') == std::string::npos && (plainFolder || doc.folder.starts_with('/')))
        return PathKey{doc.folder, doc.filename};
    return pathKeyOf(joined.emplace_back(doc.folder.starts_with('/') ? joinRel(doc.folder, doc.filename)
                                                                     : syncedPath(doc.folder, doc.filename)));
}

std::string docPath(const PathKey& key) { return joinRel(key.folder, key.name); }

// Whether the pull could write the document into the vault folder. One it
// cannot (a name the path rules refuse, a folder of its path taken by a file
// or a link, its path taken by a folder) is missing here for good; planning
// its removal would take it from every other device.
bool placeableHere(const DocEntry& doc, const LocalTree& tree) {
    Result<std::string> folder = normaliseDocFolder(doc.folder);
    if (!folder || !checkPathSegment(doc.filename)) return false;
    const std::string path = joinRel(*folder, doc.filename);
    // Hidden places are never scanned; their documents count as missing.
    if (path.starts_with('.') || path.find("/.") != std::string::npos) return true;
    std::size_t end = 0;
    while ((end = path.find('/', end)) != std::string::npos) {
        std::string prefix = path.substr(0, end++);
        if (tree.folders.contains(prefix)) continue;
        struct stat st{};
        // Below a folder the walk went into, so no link is followed.
        if (::fstatat(tree.root.fd, prefix.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return true;
        return false;
    }
    return !tree.folders.contains(path);
}

// Whether the walk could look at a place: one in or below a folder it could
// not list may well still have its file.
bool seenPath(std::string_view path, const LocalTree& tree) {
    if (tree.unseen.empty()) return true;
    for (std::size_t end = path.find('/'); end != std::string::npos; end = path.find('/', end + 1))
        if (tree.unseen.contains(path.substr(0, end))) return false;
    return !tree.unseen.contains(path);
}

bool seenByWalk(const DocEntry& doc, const LocalTree& tree) {
    return seenPath(syncedPath(doc.folder, doc.filename), tree);
}

PlanRow localRow(const std::string& vaultPath, const LocalFile& file, PlanKind kind) {
    PlanRow row;
    row.folder = std::string(file.folder());
    row.filename = std::string(file.name());
    row.local_path = pathJoin(vaultPath, *file.relPath);
    row.size_bytes = file.size;
    row.mtime_ms = file.mtimeMs;
    row.path = *file.relPath;
    row.kind = kind;
    row.node = file.node;
    return row;
}

// Whether this device had the document's file at its path as the document
// stands now; a file it never had there cannot have been deleted or edited
// here.
bool wasSyncedHere(const SyncedRecord& synced, const DocEntry& doc) {
    return syncedAsIs(synced, syncedPath(doc.folder, doc.filename), doc);
}

// Whether a file of exactly the document's content found elsewhere may be
// this document moved there: this device synced it at its place as it
// stands, or synced that document there at an earlier version. The latter is
// what a pass cut off after filing this device's own edit leaves: the record
// still holds the version before the edit, and the renamed file, which holds
// the edit, would be filed as new while the pull brought the document back
// at its old name. Only a file of the document's latest content pairs, so a
// file of the earlier one moved away still leaves another device's edit to
// beat it, and no missing document is removed on this ground.
bool movableFromHere(const SyncedRecord& synced, const DocEntry& doc, const std::string& id) {
    if (wasSyncedHere(synced, doc)) return true;
    auto known = synced.files.find(syncedPath(doc.folder, doc.filename));
    return known != synced.files.end() && !known->second.doc_id.empty() && known->second.doc_id == id &&
           !known->second.kept && !known->second.removing && !known->second.filing;
}

// Whether the record's entry at `place` is a move an earlier pass planned
// and held for a busy folder, which another device's edit of its document
// (`doc`, of id `id`, at another version than the entry's) has met since:
// the entry's very file, as the node shows, stands elsewhere, as synced or
// saved there since. It is still that move: without the hold it would
// have reached the server before the edit reached this device, and a save
// of the moved file would have met that edit as a conflict.
bool heldMoveMet(const std::string& place, const SyncedFile& entry, const DocEntry& doc, std::string_view id,
                 const FilesByNode& byNode) {
    if (entry.held_since_ms == 0 || entry.doc_id != id || entry.kept || entry.removing || entry.filing ||
        entry.blob_hash == doc.blob_hash)
        return false;
    const FoundFile* file = byNode.find(place, entry.node);
    return file != nullptr && *file->relPath != place && sameness(entry.node, file->node) == Sameness::same;
}

// Something a new local file may be the same as: a missing document, or a
// file of the synced record gone from its place.
struct Pairable {
    const std::string* sha256 = nullptr;
    std::string_view name;    // the name it had
    std::string_view folder;  // the folder it had it in
    const void* what = nullptr;
    FileNode node = {};     // the file it had, where known
    bool nodeOnly = false;  // pairs with that very file alone
    // That very file pairs with it whatever it holds: the document stands as
    // this device synced it. One changed elsewhere since leaves the file an
    // older version, a copy kept here, which bytes alone may still pair.
    bool followsNode = false;
    // A file of another node, which no synced file claims, may be it all the
    // same: moved by copy and delete (see keptElsewhere).
    bool byCopy = false;
    // A file the file system shows to be another is never it: the bytes are
    // a version another device filed, which this device never had in its
    // file of the document, so no copy of that file holds them.
    bool nodesDecide = false;
    // The document whose own file it was, gone from its place before a
    // pull showed the document removed or edited elsewhere (see
    // keptElsewhere).
    std::string_view leftDoc = {};
    // Where this device had its very file (with `followsNode`).
    std::string_view place = {};
    // Where, without birth times, its node still tells its very file: the
    // place the record learned the node at (see fileOfNodeAt).
    std::string_view nodeAt = {};
};

// How many folder and file names set `path` apart from the name `name` had
// in `folder`: names changed, added or dropped. A folder renamed with its
// files sets each of them one name apart from where it was.
std::size_t namesApart(std::string_view folder, std::string_view name, std::string_view path) {
    const auto split = [](std::string_view text, std::vector<std::string_view>& names) {
        while (!text.empty()) {
            const std::size_t slash = text.find('/');
            names.push_back(text.substr(0, slash));
            if (slash == std::string_view::npos) break;
            text.remove_prefix(slash + 1);
        }
    };
    std::vector<std::string_view> had;
    split(folder, had);
    had.push_back(name);
    std::vector<std::string_view> now;
    split(path, now);
    std::vector<std::size_t> row(now.size() + 1);
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= had.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= now.size(); ++j) {
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (had[i - 1] == now[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// Pairs each file (in the order given) with a pairable of its content, each
// pairable used once: first the one that was this very file, then those that
// also had the file's name, so that a folder renamed with two files of one
// content keeps each file's identity, then any of that content, in the order
// given. Of two files that may both take a pairable by its name, the one
// fewer names apart from where it was takes it, whichever was walked first:
// two names of one file, one renamed into a subfolder while their folder was
// renamed, else swap their documents. Unpaired files get null. With
// `nodesDecide`, a pairable the file system shows to be another file is
// never taken: a copy kept here is not found again in a new file of the
// same bytes. With `recorded`, neither is one where the file is a synced
// file of the record's (a copy kept here, renamed): it is that file,
// whatever it holds, not another of its bytes.
// With `nodesFirst`, a file that is a pairable's very file (itsVeryFile)
// pairs with it before any content does: renamed and edited since, it is
// still that file. With `walked`, a second name of a file standing where the
// record holds it pairs by its bytes with no pairable of another node: without
// birth times a node alone is no proof, but two names of one inode at once are
// one file, never a copy another document's move left. A file of
// `byNodeOnly` pairs with its very file's pairable alone, never by content.
std::vector<std::pair<const LocalFile*, const void*>> pairByContent(const std::vector<const LocalFile*>& files,
                                                                   const std::vector<Pairable>& pairables,
                                                                   bool nodesDecide = false,
                                                                   const RecordedNodes* recorded = nullptr,
                                                                   bool nodesFirst = false,
                                                                   const FilesByNode* walked = nullptr,
                                                                   const std::unordered_set<const LocalFile*>* byNodeOnly = nullptr) {
    std::vector<std::pair<const LocalFile*, const void*>> paired;
    paired.reserve(files.size());
    for (const LocalFile* file : files) paired.emplace_back(file, nullptr);
    if (pairables.empty()) return paired;
    std::unordered_map<std::string_view, std::vector<std::size_t>> byContent;
    for (std::size_t i = 0; i < pairables.size(); ++i) byContent[*pairables[i].sha256].push_back(i);
    std::vector<bool> used(pairables.size(), false);
    // Whether another file not paired yet, of pairable `i`'s name, that may
    // take it too stands fewer names apart from its old place than `file`.
    std::unordered_multimap<std::string_view, std::size_t> byName;
    for (std::size_t at = 0; at < paired.size(); ++at) byName.emplace(paired[at].first->name(), at);
    const auto nearerNamesake = [&](const LocalFile& file, std::size_t i, const auto& mayTake) {
        const Pairable& had = pairables[i];
        std::optional<std::size_t> apart;
        auto [from, to] = byName.equal_range(had.name);
        for (auto it = from; it != to; ++it) {
            const LocalFile& other = *paired[it->second].first;
            if (&other == &file || paired[it->second].second != nullptr || !mayTake(other)) continue;
            if (!apart) apart = namesApart(had.folder, had.name, *file.relPath);
            if (namesApart(had.folder, had.name, *other.relPath) < *apart) return true;
        }
        return false;
    };
    if (nodesFirst) {
        std::unordered_multimap<NodeKey, std::size_t, NodeKeyHash> byNode;
        for (std::size_t i = 0; i < pairables.size(); ++i)
            if (pairables[i].followsNode && pairables[i].node.known() &&
                (pairables[i].node.birth_ns != 0 || !pairables[i].nodeAt.empty()))
                byNode.emplace(nodeKey(pairables[i].node), i);
        // Of two documents of one file (second names by hard links), gone
        // from both their places, the one whose place the user's renames
        // reach from where the file stands follows it: names swapped or
        // rotated, whatever the names (rotatedFrom). Else the one of the
        // name the file stands under, as a folder renamed with it moves:
        // the other name is the one left. A name alone matches by chance
        // where a swap says otherwise, and the moves of the swap would wait
        // for the place of the document it passed over.
        auto veryFileOf = [&](const LocalFile& file) -> std::optional<std::size_t> {
            std::optional<std::size_t> chosen;
            int chosenRank = -1;
            auto [from, to] = byNode.equal_range(nodeKey(file.node));
            for (auto it = from; it != to; ++it) {
                const std::size_t i = it->second;
                if (used[i] || !fileOfNodeAt(pairables[i].node, pairables[i].nodeAt, *file.relPath, file.node))
                    continue;
                int rank = pairables[i].name == file.name() ? 1 : 0;
                if (walked != nullptr && rotatedFrom(*walked, *file.relPath, pairables[i].place))
                    rank = 2;
                else if (rank == 1 && nearerNamesake(file, i, [&](const LocalFile& other) {
                             return fileOfNodeAt(pairables[i].node, pairables[i].nodeAt, *other.relPath,
                                                 other.node);
                         }))
                    continue;
                if (rank > chosenRank) {
                    chosen = i;
                    chosenRank = rank;
                }
            }
            return chosen;
        };
        // A document's very file kept as a backup while a new file was
        // saved at the name (renamed, then saved with a backup, before any
        // scan): the saved file is the document, moved and edited, and the
        // backup a new file beside it.
        std::unordered_map<std::string_view, std::size_t> atPath;
        for (std::size_t i = 0; i < paired.size(); ++i) atPath.emplace(*paired[i].first->relPath, i);
        // Bytes at the saved name of another document whose very file is
        // gone are that document moved there by copy and delete: nothing
        // was saved there, and each document keeps its own file.
        auto anotherGoneDocsBytes = [&](const LocalFile& savedFile, std::size_t found) {
            if (!savedFile.sha256 || *savedFile.sha256 == *pairables[found].sha256) return false;
            auto group = byContent.find(*savedFile.sha256);
            if (group == byContent.end()) return false;
            for (std::size_t i : group->second) {
                if (used[i] || pairables[i].nodeOnly) continue;
                bool stands = false;
                for (const auto& [other, ignored] : paired)
                    stands = stands || itsVeryFile(pairables[i].node, other->node);
                if (!stands) return true;
            }
            return false;
        };
        for (auto& [file, taken] : paired) {
            if (taken != nullptr) continue;
            const std::optional<std::size_t> found = veryFileOf(*file);
            if (!found) continue;
            used[*found] = true;
            const std::string_view saved = backedUpName(*file->relPath);
            auto savedAt = saved.empty() ? atPath.end() : atPath.find(saved);
            // A file the record holds elsewhere (a copy kept here, moved
            // with its folder) is no file saved at the name: it stays its
            // own, and the document keeps its very file. Nor is a file that
            // already had its backup name: a save would have put the file
            // of `name` there in its stead, so this one only moved with its
            // folder, beside the next version of another document. Nor is
            // the file a pull set aside at a backup name, where the record
            // learned its node as the move there was refused: the user
            // renamed it to that name, and the file beside it is the pull's
            // conflict copy of another file, no save of this one.
            if (savedAt != atPath.end() && paired[savedAt->second].second == nullptr &&
                pairables[*found].name != file->name() && pairables[*found].nodeAt != *file->relPath &&
                !(recorded != nullptr && isRecorded(*recorded, paired[savedAt->second].first->node)) &&
                !anotherGoneDocsBytes(*paired[savedAt->second].first, *found))
                paired[savedAt->second].second = pairables[*found].what;
            else
                taken = pairables[*found].what;
        }
    }
    std::unordered_set<const LocalFile*> linked;
    // Names left on the old inode of a synced file a pull wrote anew (the
    // conflict copy it set aside of the user's edit, say): the user's own
    // files, which pair by their bytes only with what may be that very
    // file. Not with a document filed before any scan saw its file, which
    // without birth times has no node yet: the copy of its bytes the user
    // made before it was filed is another file, and taken for it, deleting
    // the document would move it onto the conflict copy.
    std::unordered_set<const LocalFile*> leftNames;
    SyncedByInode synced;
    if (walked != nullptr) {
        for (const LocalFile* file : files) {
            if (linkOfRecordedFile(*walked, *file)) linked.insert(file);
            for (const FileNode& name : walked->record->second_names)
                if (mayBeItsFile(name, file->node)) leftNames.insert(file);
        }
        synced = syncedByInode(*walked->record);
    }
    const auto mayTake = [&](const LocalFile* file, std::size_t i, int round) {
        if (round != 0 && byNodeOnly != nullptr && byNodeOnly->contains(file)) return false;
        const Sameness same = sameness(pairables[i].node, file->node);
        if (round == 0 && same != Sameness::same) return false;
        if (same == Sameness::other && linked.contains(file)) return false;
        if (leftNames.contains(file) && !mayBeItsFile(pairables[i].node, file->node)) return false;
        if (walked != nullptr && same != Sameness::same &&
            syncedFileMovedUnborn(synced, *walked, *file, pairables[i].node))
            return false;
        if (round == 1 && pairables[i].name != file->name()) return false;
        return mayPairByBytes(pairables[i].node, file->node,
                              (nodesDecide && !pairables[i].byCopy) || pairables[i].nodesDecide,
                              pairables[i].nodeOnly, recorded);
    };
    for (const int round : {0, 1, 2}) {
        for (auto& [file, taken] : paired) {
            if (taken != nullptr || (round != 0 && byNodeOnly != nullptr && byNodeOnly->contains(file))) continue;
            auto group = byContent.find(*file->sha256);
            if (group == byContent.end()) continue;
            for (std::size_t i : group->second) {
                if (used[i] || !mayTake(file, i, round)) continue;
                if (round == 1 && nearerNamesake(*file, i, [&](const LocalFile& other) {
                        return other.sha256 && *other.sha256 == *pairables[i].sha256 && mayTake(&other, i, round);
                    }))
                    continue;
                used[i] = true;
                taken = pairables[i].what;
                break;
            }
        }
    }
    return paired;
}

// The record's entries of documents whose file the user renamed here while
// the document moved elsewhere: by the document's slot, the record's path of
// it. Each is a document the index holds at a place the record holds
// nothing for and the walk found no file at, which the record holds, as it
// stands (its blob), at another place, and whose very file (its node) the
// walk found under a third name. Where the node cannot tell, nothing
// follows: bytes alone would take any copy for the document.
using FollowedFrom = std::unordered_map<const DocSlot*, const std::string*>;

FollowedFrom followedFrom(const SyncedRecord& synced, const SyncedById& byId, const DocTable& table,
                          const FilesByNode& byNode, const VaultIndex& index, const std::string& vaultPath) {
    FollowedFrom followed;
    if (byId.empty()) return followed;
    for (const DocSlot& slot : table.slots) {
        if (slot.superseded || slot.hasFile) continue;
        auto known = byId.find(*slot.id);
        if (known == byId.end()) continue;
        const std::string& from = *known->second;
        const std::string to = docPath(slot.key);
        if (from == to) continue;
        // The record may still hold there the document this one replaced
        // elsewhere (moved onto its place), whose file the user deleted or
        // replaced here too: that entry keeps no place from this one, as
        // the pull judges it (placeTaken).
        if (auto there = synced.files.find(to);
            there != synced.files.end() && (there->second.kept || placeTaken(synced, index, vaultPath, to)))
            continue;
        const SyncedFile& entry = synced.files.find(from)->second;
        if (entry.blob_hash != slot.doc->blob_hash) continue;
        const FoundFile* found = foundAsSynced(from, entry, byNode);
        if (found == nullptr || *found->relPath == from) continue;
        if (renamedBeforeMovedOn(entry, *found->relPath)) continue;
        // The old version an editor kept beside the file saved at its name
        // is a new file, not the document's file renamed.
        if (const std::string_view saved = backedUpName(*found->relPath);
            !saved.empty() && byNode.places.contains(saved))
            continue;
        followed.emplace(&slot, &from);
    }
    return followed;
}

// The walk's files by path, made at the first question.
struct PresentFiles {
    const LocalTree* tree = nullptr;
    std::unordered_map<std::string_view, const LocalFile*> byPath;
    const LocalFile* at(std::string_view path) {
        if (byPath.empty())
            for (const LocalFile& file : tree->files) byPath.emplace(*file.relPath, &file);
        auto found = byPath.find(path);
        return found == byPath.end() ? nullptr : found->second;
    }
};

// The index's documents by their bytes, made at the first question.
struct DocsByContent {
    const DocTable* table = nullptr;
    std::unordered_multimap<std::string_view, const DocSlot*> bySha;
    bool built = false;
    auto find(std::string_view sha256) {
        if (!built) {
            for (const DocSlot& slot : table->slots) bySha.emplace(slot.doc->plaintext_sha256, &slot);
            built = true;
        }
        return bySha.equal_range(sha256);
    }
};

// What `file`, standing where the record keeps a copy of its bytes, is: maybe a
// document this device synced moved there rather than that copy, where the file
// system shows it another file than the copy's, and a document of those
// bytes, synced here as it stands, has lost its own file, which may be this
// one. A backup an editor kept, filed as a document of its own and renamed
// back over the name whose document was removed elsewhere, leaves exactly
// that; taken for the copy, the backup's document would be removed as
// deleted, and its bytes lost from the server. The copy saved again at its
// own name with its bytes is no such file: no document of them is missing.
// Nor is the copy the document's very file renamed over it while a new
// file was written at the document's place (a save keeping a backup at the
// copy's name): the place holds the document's next version, and the file
// is its old one, a new file of its bytes as any backup is. Taken for the
// copy, it would stay unfiled, and that version lost from the server.
enum class KeptCopyFile : std::uint8_t {
    copy,           // the copy it was
    movedDocument,  // maybe a document moved there; the copy again where none moved
    backup,         // a document's old version set aside as its place was saved
};

KeptCopyFile keptCopyFileAt(const SyncedRecord& synced, const LocalFile& file, DocsByContent& docs,
                            const LocalTree& tree, PresentFiles& present) {
    auto kept = synced.files.find(*file.relPath);
    if (kept == synced.files.end() || sameness(kept->second.node, file.node) != Sameness::other)
        return KeptCopyFile::copy;
    KeptCopyFile taken = KeptCopyFile::copy;
    auto [from, to] = docs.find(*file.sha256);
    for (auto it = from; it != to && taken != KeptCopyFile::movedDocument; ++it) {
        const DocSlot& slot = *it->second;
        if (slot.superseded || !wasSyncedHere(synced, *slot.doc) || !seenByWalk(*slot.doc, tree)) continue;
        const std::string place = docPath(slot.key);
        auto own = synced.files.find(place);
        if (own == synced.files.end() || sameness(own->second.node, file.node) == Sameness::other) continue;
        const LocalFile* there = present.at(place);
        if (there == nullptr)
            taken = KeptCopyFile::movedDocument;
        else if (sameness(own->second.node, there->node) == Sameness::other)
            taken = KeptCopyFile::backup;
    }
    return taken;
}

// Whether the user deleted this device's file of the document while the
// index moved it elsewhere (another device's rename, or this device's own
// move filed by a pass cut off before it noted it): the record's path of it,
// or null. It is a document the record holds, as it stands (its blob), at
// another place, under a node the walk found nowhere, and no file the record
// does not know stands at that place (a save that replaced the file there
// would be the document still), unless that file holds the bytes of the
// document the index holds there now: a new file started under the old name
// and filed beside the move, no save of this one. A second name of a file
// the record knows, standing at that file's own place too, is no synced
// file renamed onto the place: the user may have saved the document there
// and linked the saved file (the other name filed as a document of its
// own), and it is judged as a file the record does not know. Where the
// node cannot tell, nothing is deleted.
const std::string* deletedFrom(const SyncedRecord& synced, const SyncedById& byId, DocTable& table,
                               const DocSlot& slot, const LocalTree& tree, const FilesByNode& byNode,
                               const RecordedNodes& recorded, PresentFiles& present) {
    auto known = byId.find(*slot.id);
    if (known == byId.end()) return nullptr;
    const std::string& from = *known->second;
    if (from == docPath(slot.key) || !seenPath(from, tree)) return nullptr;
    const SyncedFile& entry = synced.files.find(from)->second;
    if (entry.blob_hash != slot.doc->blob_hash) return nullptr;
    if (const FoundFile* found = byNode.find(from, entry.node);
        found != nullptr && sameness(entry.node, found->node) != Sameness::other)
        return nullptr;
    if (const LocalFile* here = present.at(from);
        here != nullptr && (!isRecorded(recorded, here->node) || linkOfRecordedFile(byNode, *here))) {
        const PathKey key = pathKeyOf(from);
        const DocSlot* there = docTableFind(table, key, hashPathKey(key));
        const std::string* bytes = here->sha256;
        if (there == nullptr || bytes == nullptr || *bytes != there->doc->plaintext_sha256) return nullptr;
    }
    return &from;
}

// The missing documents whose file the user deleted here while the index
// moved them elsewhere (see deletedFrom): by the document's slot, the
// record's path of it.
FollowedFrom deletedAfterMove(const SyncedRecord& synced, const SyncedById& byId, DocTable& table,
                              const LocalTree& tree, const FilesByNode& byNode, const RecordedNodes& recorded) {
    FollowedFrom deleted;
    if (byId.empty()) return deleted;
    PresentFiles present{&tree, {}};
    for (const DocSlot& slot : table.slots) {
        if (slot.superseded || slot.hasFile) continue;
        if (const std::string* from = deletedFrom(synced, byId, table, slot, tree, byNode, recorded, present))
            deleted.emplace(&slot, from);
    }
    return deleted;
}

// The blob the record holds at `place`, which an UPDATE or REMOVE row keeps
// to tell, when applied late, the file it was planned from from one a pull
// wrote there since; empty when none.
std::string syncedBlobAt(const SyncedRecord& synced, const std::string& place) {
    auto known = synced.files.find(place);
    return known == synced.files.end() ? std::string() : known->second.blob_hash;
}

PlanRow removeRow(const DocSlot& slot) {
    PlanRow row;
    row.folder = slot.doc->folder;
    row.filename = slot.doc->filename;
    row.path = docPath(slot.key);
    row.kind = PlanKind::REMOVE;
    row.doc_id = *slot.id;
    return row;
}

// Whether a missing document may be the source of a move: synced at its
// place, or followed there from another (see followedFrom).
bool movableHere(const SyncedRecord& synced, const DocSlot& slot, const FollowedFrom& followed) {
    return movableFromHere(synced, *slot.doc, *slot.id) || followed.contains(&slot);
}

// A synced file found at its place with its bytes under a node the record
// does not hold for it: the record learns the node.
void noteNodeSeen(const SyncedRecord& synced, const LocalFile& file, SyncPlan& plan) {
    if (!file.node.known()) return;
    auto known = synced.files.find(*file.relPath);
    if (known == synced.files.end() || known->second.node == file.node || known->second.removing ||
        known->second.filing || known->second.plaintext_sha256 != *file.sha256)
        return;
    plan.nodesSeen.push_back(NodeSeen{*file.relPath, *file.sha256, file.node});
}

// A file found at a document's place with its bytes, where the record holds
// nothing: this device's file of that document from now on, as the pull
// takes it, so that deleting it removes the document. Not one the record
// knows as another of its files (a copy kept here, a synced file moved
// there, its move refused for this document): that file it stays.
void noteFoundAtPlace(const SyncedRecord& synced, const LocalFile& file, const DocSlot& slot,
                      const RecordedNodes& recorded, MovedDocuments& moved, SyncPlan& plan) {
    if (synced.files.contains(*file.relPath) || isRecorded(recorded, file.node) ||
        movedDocumentAt(moved, *file.relPath, file.node))
        return;
    plan.foundAtPlace.push_back(
        FoundAtPlace{*file.relPath, *slot.id, slot.doc->blob_hash, slot.doc->plaintext_sha256, file.node});
}

// The files of the synced record that are gone from their places, are no
// document there as it stands (those are moves of the document) and are not
// being removed by this device: kept copies, and files whose documents were
// removed or moved elsewhere since. At a place no document holds, one whose
// name another file of the user's has taken since is gone from it too. Each
// pairs by its path. Copies set aside whose very file the record now holds
// as another of its files are that file, and go to `forgotten`.
std::vector<Pairable> keptElsewhere(const SyncedRecord& synced, const LocalTree& tree, DocTable& table,
                                    const FollowedFrom& followed, const FollowedFrom& deleted, const FilesByNode& byNode,
                                    std::vector<KeptGone>& forgotten) {
    // A document followed to its new place is no copy left behind, nor is
    // one whose removal the plan files.
    std::unordered_set<const std::string*> following;
    for (const auto& [slot, from] : followed) following.insert(from);
    for (const auto& [slot, from] : deleted) following.insert(from);
    std::vector<Pairable> sources;
    std::unordered_map<std::string_view, const LocalFile*> present;  // an unreadable file's content is unknown
    present.reserve(tree.files.size());
    for (const LocalFile& file : tree.files) present.emplace(*file.relPath, &file);
    // The record's files by node, looked up once per file rather than
    // walked: a checkout that rewrites every file asks for each of them.
    std::unordered_multimap<NodeKey, const std::pair<const std::string, SyncedFile>*, NodeKeyHash> recordedAt;
    for (const auto& entry : synced.files)
        if (entry.second.node.known()) recordedAt.emplace(nodeKey(entry.second.node), &entry);
    // Whether the record holds the very file of `node` at a place other than
    // `except` (none: at any place).
    const auto recordedAsSame = [&](FileNode node, const std::string* except) {
        auto [from, to] = recordedAt.equal_range(nodeKey(node));
        return std::any_of(from, to, [&](const auto& found) {
            return (except == nullptr || found.second->first != *except) &&
                   sameness(found.second->second.node, node) == Sameness::same;
        });
    };
    // Whether the walk found the very file of `node`, wherever it stands.
    const auto veryFileStands = [&](FileNode node) {
        if (!node.known()) return false;
        auto [from, to] = byNode.files.equal_range(nodeKey(node));
        return std::any_of(from, to, [&](const auto& found) { return itsVeryFile(node, found.second->node); });
    };
    // Whether the record holds the very file of `node` as one of its files:
    // wherever that file stands now, it is that entry's.
    const auto heldAsRecorded = [&](FileNode node) { return recordedAsSame(node, nullptr); };
    // Whether the file of `node` is one the record holds at a place other
    // than `path`: moved onto `path`, not saved there.
    const auto anotherSyncedFile = [&](const std::string& path, FileNode node) { return recordedAsSame(node, &path); };
    // Whether the file `found` at `path` is another synced file moved onto
    // it. Where no birth time tells, the inode alone proves nothing, but the
    // inode of another entry's file, gone from that entry's place, holding
    // the very bytes it was synced with, is that file renamed here: the
    // entry at `path` has lost its place to it, whatever node the record
    // kept for its own file (none, when no scan saw it unchanged since it
    // was filed). Taken for that entry's file, the file of its bytes the
    // user renamed elsewhere would be filed as new work.
    const auto movedOntoPlace = [&](const std::string& path, const SyncedFile& file, const LocalFile& found) {
        if (sameness(file.node, found.node) == Sameness::other && anotherSyncedFile(path, found.node)) return true;
        if (mayBeItsFile(file.node, found.node) || found.sha256 == nullptr) return false;
        auto [from, to] = recordedAt.equal_range(nodeKey(found.node));
        return std::any_of(from, to, [&](const auto& entry) {
            const auto& [otherPath, other] = *entry.second;
            if (otherPath == path || other.plaintext_sha256 != *found.sha256 ||
                sameness(other.node, found.node) != Sameness::unknown)
                return false;
            auto there = present.find(otherPath);
            return there == present.end() || nodeKey(there->second->node) != nodeKey(found.node);
        });
    };
    // A file the record holds as two documents (one renamed onto the
    // other's place, the move refused) is the file of the document the
    // index holds at that place as synced: a place keeps its document. Its
    // bytes found elsewhere later (the backup an editor kept as it saved
    // the place) are that document's old version, no copy this device kept
    // of the other one.
    const auto heldAlsoInPlace = [&](const std::string& path, const SyncedFile& file) {
        if (!file.node.known() || file.kept) return false;
        return std::any_of(synced.files.begin(), synced.files.end(), [&](const auto& entry) {
            const SyncedFile& other = entry.second;
            if (entry.first == path || other.kept || other.removing || other.filing || other.doc_id.empty() ||
                other.doc_id == file.doc_id || other.plaintext_sha256 != file.plaintext_sha256 ||
                !other.node.known() || nodeKey(other.node) != nodeKey(file.node))
                return false;
            const PathKey at = pathKeyOf(entry.first);
            const DocSlot* there = docTableFind(table, at, hashPathKey(at));
            return there != nullptr && there->doc->blob_hash == other.blob_hash && *there->id == other.doc_id;
        });
    };
    // Set aside once their paths were taken: wherever they are, they are
    // not there. One whose very file the record holds at another place
    // since (the apply noted it moved there, or a second name of it was
    // filed as a document of its own) is that entry's file, and no copy any
    // more: remembered, it would take that file back as soon as it left
    // that place (renamed aside as an editor's backup) from the document it
    // is, whose text would then reach no server.
    // One standing where it was set aside, its very file with its bytes, is
    // still that copy, whatever other name the file had: that name's
    // document gone from it, the copy is what is left.
    const auto standsAsSetAside = [&](const std::string& path, const SyncedFile& file) {
        auto here = present.find(path);
        return here != present.end() && itsVeryFile(file.node, here->second->node) && here->second->sha256 &&
               *here->second->sha256 == file.plaintext_sha256;
    };
    for (const auto& [path, file] : synced.left) {
        if (heldAsRecorded(file.node) && !standsAsSetAside(path, file))
            forgotten.push_back(KeptGone{path, file.plaintext_sha256, true});
        else
            sources.push_back(
                Pairable{&file.plaintext_sha256, pathKeyOf(path).name, pathKeyOf(path).folder, &path, file.node});
    }
    if (synced.files.empty()) return sources;
    for (const auto& [path, file] : synced.files) {
        if (file.removing || file.filing || following.contains(&path)) continue;
        const PathKey key = pathKeyOf(path);
        const DocSlot* slot = docTableFind(table, key, hashPathKey(key));
        if (slot && slot->doc->blob_hash == file.blob_hash && !keptBesideItsDocument(synced, path, file))
            continue;
        // A file standing at the place is the synced one still, unless the
        // file system shows it to be another put there (a rename onto the
        // place): the same bytes saved again at the place are no new work.
        if (auto here = present.find(path); here != present.end()) {
            const LocalFile& found = *here->second;
            if (found.sha256 && *found.sha256 == file.plaintext_sha256) continue;
            if ((slot || found.sha256 == nullptr) && sameness(file.node, found.node) != Sameness::other &&
                !movedOntoPlace(path, file, found))
                continue;
        }
        if (!seenPath(path, tree)) continue;  // the file may well still be there
        if (heldAlsoInPlace(path, file)) continue;
        // The document's own file, gone from its place before a pull showed
        // the document removed elsewhere (no copy was ever kept of it): the
        // user moved the document, by a rename or by copy and delete, and
        // the file found is the copy this device keeps of the removed
        // document, not new work. Filed, it would undo that delete. A file
        // standing at the place is the document's next version (saved there
        // since, by a new file renamed over it, deleted and written again,
        // or with its old version kept as a backup), unless the file system
        // shows it to be another synced file moved there: the document has
        // not left its place, and the file of those bytes elsewhere is
        // another. A document another device filed at the name since (a new
        // file started where the removed one stood) changes none of this:
        // it is no version of the one this device synced there, and the
        // file the user moved is that one's still.
        auto here = present.find(path);
        const bool leftItsPlace = here == present.end() || movedOntoPlace(path, file, *here->second);
        const bool documentGone = slot == nullptr || *slot->id != file.doc_id;
        const bool ownFileLeft = !file.kept && documentGone && !file.doc_id.empty() && leftItsPlace;
        // Its very file standing elsewhere, as the node shows (renamed by the
        // user, and edited there), is where it went: a file of its bytes on
        // another node is a copy the user made, of the document's file the
        // pull wrote at its new place, say, and no move of it by copy and
        // delete.
        // Where no birth time tells, a file on its inode elsewhere, holding
        // other bytes, may be that very file renamed after an edit (its folder
        // renamed once the edit was refused for the removal): then nothing
        // shows it moved by copy, and a file of the bytes it was synced with
        // is one the user wrote anew. Taken for the copy kept of the removed
        // document, that new file would reach no server.
        const auto mayStandEdited = [&] {
            const FoundFile* found = byNode.find(path, file.node);
            return found != nullptr && *found->relPath != path && mayBeItsFile(file.node, found->node) &&
                   found->sha256 != nullptr && *found->sha256 != file.plaintext_sha256;
        };
        const bool byCopy = ownFileLeft && !veryFileStands(file.node) && !mayStandEdited();
        // The document's own file at the version an edit made elsewhere
        // replaced, gone from its place before a pull showed the edit, has
        // left it alike: found under a backup name, it is that file renamed,
        // the copy this device keeps of the older version, and no save's
        // backup. Filed as new, it would bring back what the edit replaced.
        const bool olderVersionLeft = !file.kept && !documentGone && !file.doc_id.empty() && leftItsPlace &&
                                      slot->doc->blob_hash != file.blob_hash;
        // Not a move held for a busy folder that the edit met: the plan
        // files that move, and the entry goes with it. Taken for a copy, the
        // entry would claim its very file once an editor's save with a
        // backup left it at the backup name, and the save, the document's
        // from then on, would go up over the other device's edit instead of
        // beside it.
        if (olderVersionLeft && heldMoveMet(path, file, *slot->doc, *slot->id, byNode)) continue;
        sources.push_back(Pairable{&file.plaintext_sha256, key.name, key.folder, &path, file.node, false, false,
                                   byCopy, false,
                                   ownFileLeft || olderVersionLeft ? std::string_view(file.doc_id)
                                                                   : std::string_view()});
    }
    return sources;
}

// Which of the files at their documents' places, changed, are another
// document moved onto the place rather than an edit (see scanLocal). Each
// one found frees its place's document in turn, so every link of a chain
// of renames (e.txt to elsewhere.txt, d.bin to e.txt, x.bin to d.bin) is
// found, whatever order the walk met them in. A cycle of renames has no
// free end to start from: there each file holds the content of the
// document whose own place holds the next one, round to the first.
std::vector<bool> followRenames(const std::vector<std::pair<const LocalFile*, DocSlot*>>& edits,
                                const DocTable& table, const std::vector<Pairable>& keptSources,
                                const SyncedRecord& synced, const FollowedFrom& followed, const FilesByNode& byNode) {
    std::vector<bool> moved(edits.size(), false);
    if (edits.empty()) return moved;
    std::unordered_map<std::string_view, std::vector<std::size_t>> byContent;
    std::unordered_set<std::string_view> changedPlaces;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        byContent[*edits[i].first->sha256].push_back(i);
        changedPlaces.insert(*edits[i].first->relPath);
    }
    std::vector<std::string_view> gone;
    std::unordered_set<std::string_view> goneSeen;
    auto leave = [&](std::string_view sha256) {
        if (goneSeen.insert(sha256).second) gone.push_back(sha256);
    };
    // A missing document whose file, as synced, may stand renamed under a
    // name no document holds went there: that rename is its move. A file of
    // its bytes at another document's changed place is then no more than a
    // copy of it saved there (a save by delete and rewrite), that
    // document's edit. Taken for the move, it would remove the document
    // saved, and the renamed file would be filed as new. Without birth
    // times the inode proves nothing alone: it must hold the bytes as synced.
    const auto renamedAway = [&](const DocSlot& slot) {
        auto from = followed.find(&slot);
        auto known = synced.files.find(from != followed.end() ? *from->second : docPath(slot.key));
        if (known == synced.files.end() || known->second.doc_id != *slot.id) return false;
        const SyncedFile& entry = known->second;
        const FoundFile* found = byNode.find(known->first, entry.node);
        return found != nullptr && *found->relPath != known->first && !changedPlaces.contains(*found->relPath) &&
               mayBeItsFile(entry.node, found->node) && found->sha256 != nullptr &&
               *found->sha256 == entry.plaintext_sha256;
    };
    for (const DocSlot& slot : table.slots)
        if (!slot.superseded && !slot.hasFile && movableHere(synced, slot, followed) && !renamedAway(slot))
            leave(slot.doc->plaintext_sha256);
    // A copy kept of a document removed elsewhere, gone from where it was
    // kept, moved onto a changed place only where the file there may be
    // that very copy: bytes alone would take a document saved anew with
    // the copy's bytes (by delete and rewrite) for the copy renamed onto it.
    std::vector<std::size_t> keptMoved;
    for (const Pairable& kept : keptSources) {
        auto found = byContent.find(*kept.sha256);
        if (found == byContent.end()) continue;
        for (std::size_t i : found->second)
            if (mayPairByBytes(kept.node, edits[i].first->node, true, false, nullptr)) keptMoved.push_back(i);
    }
    auto follow = [&] {
        while (!gone.empty()) {
            const std::string_view sha256 = gone.back();
            gone.pop_back();
            auto found = byContent.find(sha256);
            if (found == byContent.end()) continue;
            for (std::size_t i : found->second) {
                if (moved[i]) continue;
                moved[i] = true;
                const DocSlot& slot = *edits[i].second;
                if (movableHere(synced, slot, followed)) leave(slot.doc->plaintext_sha256);
            }
        }
    };
    for (std::size_t i : keptMoved) {
        if (moved[i]) continue;
        moved[i] = true;
        if (movableHere(synced, *edits[i].second, followed)) leave(edits[i].second->doc->plaintext_sha256);
    }
    follow();

    // The changed place whose document holds each content, where one alone does.
    std::unordered_map<std::string_view, std::size_t> placeOf;
    std::unordered_set<std::string_view> shared;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const DocSlot& slot = *edits[i].second;
        if (moved[i] || !movableHere(synced, slot, followed)) continue;
        if (!placeOf.emplace(slot.doc->plaintext_sha256, i).second) shared.insert(slot.doc->plaintext_sha256);
    }
    for (std::string_view sha256 : shared) placeOf.erase(sha256);
    auto next = [&](std::size_t i) -> std::optional<std::size_t> {
        auto found = placeOf.find(*edits[i].first->sha256);
        if (found == placeOf.end() || found->second == i || moved[found->second]) return std::nullopt;
        return found->second;
    };
    std::vector<std::uint8_t> state(edits.size(), 0);  // 0 unvisited, 1 on the walk, 2 done
    for (std::size_t start = 0; start < edits.size(); ++start) {
        if (moved[start] || state[start] != 0) continue;
        std::vector<std::size_t> walk;
        std::optional<std::size_t> at = start;
        while (at && state[*at] == 0) {
            state[*at] = 1;
            walk.push_back(*at);
            at = next(*at);
        }
        if (at && state[*at] == 1) {
            for (auto it = std::find(walk.begin(), walk.end(), *at); it != walk.end(); ++it) {
                moved[*it] = true;
                leave(edits[*it].second->doc->plaintext_sha256);
            }
        }
        for (std::size_t i : walk) state[i] = 2;
    }
    follow();
    return moved;
}

}  // namespace

bool comparePlanRows(const PlanRow& a, const PlanRow& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    // std::string compares chars through char_traits, which orders as unsigned bytes.
    if (int c = a.folder.compare(b.folder); c != 0) return c < 0;
    return a.filename.compare(b.filename) < 0;
}

bool noteKeptMoves(SyncedRecord& record, const SyncPlan& plan, const std::string& vaultPath) {
    bool changed = false;
    for (const FollowedMove& follow : plan.followed) {
        auto from = record.files.find(follow.from);
        if (from == record.files.end() || from->second.doc_id != follow.doc_id ||
            from->second.blob_hash != follow.blob_hash || from->second.kept || from->second.removing ||
            from->second.filing)
            continue;
        // The entry of the replaced document gives way only where nothing
        // was noted there since and no file stands there.
        if (auto there = record.files.find(follow.to);
            there != record.files.end() &&
            (follow.replacing.empty() || there->second.doc_id != follow.replacing || there->second.kept ||
             there->second.removing || there->second.filing ||
             fileNodeAt(pathJoin(vaultPath, follow.to)).known()))
            continue;
        moveSyncedEntry(record, from, follow.to, false);
        changed = true;
    }
    for (const NodeSeen& seen : plan.nodesSeen) {
        auto known = record.files.find(seen.path);
        if (known == record.files.end() || known->second.node == seen.node ||
            known->second.plaintext_sha256 != seen.sha256)
            continue;
        known->second.node = seen.node;
        changed = true;
    }
    for (const FoundAtPlace& found : plan.foundAtPlace) {
        // Still that very file, and still nothing else noted there.
        if (record.files.contains(found.path) || fileNodeAt(pathJoin(vaultPath, found.path)) != found.node)
            continue;
        SyncedFile file{found.blob_hash, found.sha256};
        if (found.doc_id.size() <= kSyncedDocIdMax) file.doc_id = found.doc_id;
        file.node = found.node;
        record.files.emplace(found.path, std::move(file));
        changed = true;
    }
    for (const KeptMove& move : plan.keptMoves) {
        auto aside = record.left.end();
        auto from = record.files.end();
        if (!move.left) from = record.files.find(move.from);
        if (from == record.files.end() || from->second.plaintext_sha256 != move.sha256) {
            // Set aside since the scan: a move the rows filed took its place.
            from = record.files.end();
            aside = findSetAside(record, move.from, move.sha256);
            if (aside == record.left.end()) continue;
        }
        // A place the record still holds keeps the document the copy
        // replaced until its removal is filed; the entry waits where it was,
        // and the scans after that removal find the copy here again. A copy
        // kept there has no removal to wait for: the user replaced it, and
        // waiting, the moved copy would turn into new work as soon as a file
        // stood at its old name again.
        auto onto = record.files.find(move.to);
        if (onto != record.files.end() && !(onto->second.kept && !onto->second.removing)) continue;
        if (aside != record.left.end()) {
            SyncedFile file = std::move(aside->second);
            record.left.erase(aside);
            file.kept = true;
            file.node = move.node;
            putSyncedEntry(record, move.to, std::move(file));
        } else {
            from->second.node = move.node;
            moveSyncedEntry(record, from, move.to, true);
        }
        changed = true;
    }
    for (const KeptGone& gone : plan.keptGone) {
        if (gone.left) {
            // Another file holds its old path; found nowhere, it is gone.
            auto known = findSetAside(record, gone.path, gone.sha256);
            if (known == record.left.end()) continue;
            record.left.erase(known);
            changed = true;
            continue;
        }
        auto known = record.files.find(gone.path);
        if (known == record.files.end() || known->second.removing || known->second.plaintext_sha256 != gone.sha256)
            continue;
        // A folder of its path replaced by a file leaves the copy as gone
        // as no file does; kept on, its content found anywhere would be
        // taken for it moved there, and never filed. So does another file
        // of the user's at its path (the scan found its bytes nowhere): set
        // aside once that file is filed, the copy would take the next new
        // file of its bytes for itself where no node tells the two apart.
        const std::string local = pathJoin(vaultPath, gone.path);
        struct stat status {};
        if (::lstat(local.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) continue;
            const Result<LocalFileHash> there = hashLocalFile(local);
            if (!there || there->sha256 == gone.sha256) continue;
        } else if (errno != ENOENT && errno != ENOTDIR) {
            continue;
        }
        record.files.erase(known);
        changed = true;
    }
    return changed;
}

Result<SyncPlan> scanLocal(const std::string& vaultPath, const VaultIndex& index, ScanHashCache* cache,
                           const PullSet* pull, const SyncedRecord& synced) {
    if (vaultPath.empty() || vaultPath.front() != '/') return fail(Error::FileNotFound);
    LocalTree tree;
    RIDAZ_TRY(walkVault(vaultPath, cache, tree));

    // The documents by path, in index order; a later document with the same
    // path replaces an earlier one, which then takes no part.
    if (index.docs.size() >= std::numeric_limits<std::uint32_t>::max() / 4) return fail(Error::OutOfMemory);
    std::deque<std::string> joined;
    DocTable table;
    table.slots.reserve(index.docs.size());
    table.cells.assign(std::bit_ceil(index.docs.size() * 2 + 2), 0);
    for (const auto& entry : index.docs) {
        DocSlot slot;
        slot.id = &entry.key;
        slot.doc = &entry.value;
        slot.key = docKey(entry.value, joined);
        slot.hash = hashPathKey(slot.key);
        const std::size_t mask = table.cells.size() - 1;
        std::size_t at = slot.hash & mask;
        while (table.cells[at] != 0) {
            DocSlot& earlier = table.slots[table.cells[at] - 1];
            if (earlier.hash == slot.hash && earlier.key == slot.key) {
                earlier.superseded = true;
                break;
            }
            at = (at + 1) & mask;
        }
        table.slots.push_back(slot);
        table.cells[at] = static_cast<std::uint32_t>(table.slots.size());
    }

    SyncPlan plan;
    std::vector<const LocalFile*> candidates;
    // Content standing at the place of a document it is no edit of. The pull
    // keeps such a file as a conflict copy, which a later scan files; a
    // missing document of that content waits for it rather than being removed.
    std::unordered_set<std::string_view> displaced;
    std::vector<const LocalFile*> displacedFiles;
    std::vector<std::pair<const LocalFile*, DocSlot*>> edits;  // files at their documents' places, changed
    FilesByNode byNode = filesByNode(synced, tree.files.size());
    for (const LocalFile& file : tree.files) addFoundFile(byNode, file);
    const RecordedNodes recorded = recordedNodes(synced);
    MovedDocuments moved = movedDocuments(synced, index, vaultPath);
    const SyncedById byId = syncedById(synced);
    PresentFiles present{&tree, {}};
    // Files the record keeps as copies at their places that may be a
    // document moved there (keptCopyFileAt): paired with none,
    // each stays the copy it was.
    std::unordered_set<const LocalFile*> keptUnlessMoved;
    DocsByContent docsByContent{&table, {}, false};
    for (const LocalFile& file : tree.files) {
        const PathKey key{file.folder(), file.name()};
        if (DocSlot* slot = docTableFind(table, key, hashPathKey(key))) {
            slot->hasFile = true;  // an unreadable file still stands for its document
            if (!file.sha256) continue;
            if (*file.sha256 == slot->doc->plaintext_sha256) {
                // The file of another synced document, moved here: that
                // document moved, whatever bytes it shares with this one,
                // and this one's own file is gone from here. So is one that,
                // with no birth time to tell, may be such a file, at the
                // place of a document this device never had here: paired
                // with the document it left, its move is filed, or refused
                // for this one, which keeps the user's file that document's.
                // Nor is a new file of the document's bytes here while the
                // document's very file stands elsewhere, edited or not: the
                // user renamed the document and put another file at its
                // name (a copy, or another document moved here by copy and
                // delete), as with a new file of other bytes.
                if (replacedOnCopy(synced, file, moved) ||
                    mayBeMovedDocumentAt(moved, *file.relPath, file.node, *file.sha256) ||
                    (syncedAsIs(synced, *file.relPath, *slot->doc) &&
                     movedElsewhere(synced.files.find(*file.relPath)->second, file, byNode))) {
                    slot->hasFile = false;
                    candidates.push_back(&file);
                    continue;
                }
                noteNodeSeen(synced, file, plan);
                noteFoundAtPlace(synced, file, *slot, recorded, moved, plan);
                continue;
            }
            // An edit only of the document this device synced there: a copy
            // kept of another document, or a file made here, is another file,
            // and the document keeps its name and content.
            if (syncedAsIs(synced, *file.relPath, *slot->doc)) {
                // Another file put under the name of a synced file that
                // stands elsewhere as it was synced: the user renamed the
                // document's file and started a new one here.
                if (movedElsewhere(synced.files.find(*file.relPath)->second, file, byNode)) {
                    slot->hasFile = false;
                    candidates.push_back(&file);
                    continue;
                }
                edits.emplace_back(&file, slot);
            } else if (deletedFrom(synced, byId, table, *slot, tree, byNode, recorded, present) != nullptr &&
                       (movedDocumentAt(moved, *file.relPath, file.node) ||
                        keptCopyMovedTo(synced, vaultPath, *file.relPath, file.node))) {
                // The file of another synced document, or a copy kept here,
                // renamed onto the place of one whose file this device had
                // elsewhere and is gone: the user replaced that document
                // after the index moved it here. The file is its own
                // document moved, or the copy moved and kept, and the
                // place's document is deleted, as on its own place.
                slot->hasFile = false;
                candidates.push_back(&file);
            } else {
                // The very file the record holds here is no file moved onto
                // the place but its own, saved while the document changed
                // elsewhere: a missing document of its bytes (a second
                // name of it, filed as a document of its own and deleted)
                // waits for no copy of it.
                auto known = synced.files.find(*file.relPath);
                const bool itsOwn = known != synced.files.end() && itsVeryFile(known->second.node, file.node);
                if (!itsOwn) displaced.insert(*file.sha256);
                displacedFiles.push_back(&file);
                // Names swapped elsewhere: the file is the other document's
                // as synced, leaving the place in this very pull. Where the
                // user moved the place's document away by copy and delete
                // before the swap was shown, the document has no file here,
                // and its copy elsewhere is that move. (Edited here, the
                // file is work the pull keeps as a copy to write the
                // document there.)
                if (itsOwn && *file.sha256 == known->second.plaintext_sha256 &&
                    leftByMovedDocument(synced, index, vaultPath, *file.relPath, *slot->id) &&
                    deletedFrom(synced, byId, table, *slot, tree, byNode, recorded, present) != nullptr)
                    slot->hasFile = false;
            }
        } else if (file.sha256 && (!isKeptCopy(synced, *file.relPath, *file.sha256) ||
                                   replacedOnCopy(synced, file, moved))) {
            candidates.push_back(&file);
        } else if (const KeptCopyFile taken = file.sha256 ? keptCopyFileAt(synced, file, docsByContent, tree, present)
                                                          : KeptCopyFile::copy;
                   taken != KeptCopyFile::copy) {
            candidates.push_back(&file);
            if (taken == KeptCopyFile::movedDocument) keptUnlessMoved.insert(&file);
        } else if (file.sha256) {
            noteNodeSeen(synced, file, plan);
        }
    }
    // A file that holds exactly the content of another document this device
    // synced, whose own file is gone, is that document moved onto the place:
    // filed as an edit, it would take the place's document's id, tags and
    // description, and the moved document would be removed. The place's
    // document then counts as missing here, moved or removed by the user.
    // The same holds for a kept copy whose file is gone: moved onto the
    // place, it stays kept there, and filed as an edit it would bring back
    // what was deleted elsewhere.
    const FollowedFrom followed = followedFrom(synced, byId, table, byNode, index, vaultPath);
    const FollowedFrom deleted = deletedAfterMove(synced, byId, table, tree, byNode, recorded);
    std::vector<Pairable> keptSources = keptElsewhere(synced, tree, table, followed, deleted, byNode, plan.keptGone);
    std::unordered_set<const void*> setAside;
    for (const auto& [path, file] : synced.left) setAside.insert(&path);
    const std::vector<bool> movedOnto = followRenames(edits, table, keptSources, synced, followed, byNode);
    for (std::size_t i = 0; i < edits.size(); ++i) {
        auto [file, slot] = edits[i];
        if (movedOnto[i]) {
            slot->hasFile = false;
            candidates.push_back(file);
            continue;
        }
        PlanRow row = localRow(vaultPath, *file, PlanKind::UPDATE);
        row.folder = slot->doc->folder;  // the document's place as the index writes it
        row.filename = slot->doc->filename;
        row.doc_id = *slot->id;
        row.synced_blob = syncedBlobAt(synced, syncedPath(row.folder, row.filename));
        plan.rows.push_back(std::move(row));
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const LocalFile* a, const LocalFile* b) { return *a->relPath < *b->relPath; });

    // Documents whose file is gone. Only one this device synced at its place
    // as it stands can have been moved here: a document it never had there
    // (filed elsewhere and not pulled yet) is no source of a move, and a new
    // file of the same content is new work.
    std::vector<const DocSlot*> missing;
    std::vector<Pairable> movable;
    std::unordered_set<const DocSlot*> heldMoves;  // paired by the bytes this device synced
    for (const DocSlot& slot : table.slots) {
        if (slot.superseded || slot.hasFile || !seenByWalk(*slot.doc, tree) || !placeableHere(*slot.doc, tree))
            continue;
        missing.push_back(&slot);
        if (movableFromHere(synced, *slot.doc, *slot.id)) {
            auto known = synced.files.find(docPath(slot.key));
            // Its very file standing elsewhere as it was synced (on the
            // place of a document not pulled yet, say), the document is that
            // file's alone: a copy of it is a new file, and the pull sets the
            // file aside for the place's document, where the next scan finds
            // it moved.
            const bool found = known != synced.files.end() && standsElsewhere(known->first, known->second, byNode);
            // A move an earlier pass planned and held for a busy folder is
            // still that move once another device's edit of the document
            // shows in the index (heldMoveMet): its very file stands at the
            // new name, and the edit follows it there. The hold must not
            // turn the rename into a kept copy and the edit into a file back
            // at the old name. The document follows that file as one synced
            // as it stands does, also where a save with a backup left it at
            // the backup name: the saved file is the document then.
            const bool heldMove =
                known != synced.files.end() && heldMoveMet(known->first, known->second, *slot.doc, *slot.id, byNode);
            if (heldMove) heldMoves.insert(&slot);
            // Synced here at an earlier version only (a pass cut off before
            // it noted its own edit), the document pairs by its latest bytes
            // with no file the file system shows to be another than the one
            // the record holds: a new file of bytes another device filed is
            // the user's own, however the user came by them.
            const bool syncedAsItStands = wasSyncedHere(synced, *slot.doc);
            movable.push_back(Pairable{heldMove ? &known->second.plaintext_sha256 : &slot.doc->plaintext_sha256,
                                       slot.key.name, slot.key.folder, &slot,
                                       known != synced.files.end() ? known->second.node : FileNode{},
                                       found || heldMove, syncedAsItStands || heldMove, false, !syncedAsItStands, {},
                                       known != synced.files.end() ? std::string_view(known->first)
                                                                   : std::string_view(),
                                       known != synced.files.end() ? nodeKnownAt(known->second) : std::string_view()});
        } else if (auto from = followed.find(&slot); from != followed.end()) {
            const SyncedFile& was = synced.files.find(*from->second)->second;
            movable.push_back(Pairable{&slot.doc->plaintext_sha256, slot.key.name, slot.key.folder, &slot, was.node,
                                       true, was.blob_hash == slot.doc->blob_hash, false, false, {}, *from->second});
        } else if (auto gone = deleted.find(&slot); gone != deleted.end()) {
            // Its file gone from the record's place of it while the index
            // moved it elsewhere is deleted, unless a move by copy and delete
            // took it on: a new file of the bytes synced, which no node claims.
            const SyncedFile& was = synced.files.find(*gone->second)->second;
            movable.push_back(
                Pairable{&slot.doc->plaintext_sha256, slot.key.name, slot.key.folder, &slot, was.node, false, true});
        }
    }

    std::unordered_set<const DocSlot*> movedSlots;
    std::unordered_set<std::string_view> movedTo;  // the files those moves take
    std::vector<const LocalFile*> unpaired;
    // A missing document pairs first with its very file, wherever it went
    // and whatever it holds now: names swapped between documents, each file
    // edited since, are two moves, each with its edit. Then by its bytes
    // with a file no synced file claims: a move by copy and delete (a file
    // manager across file systems, a checkout, a sync tool that removes the
    // source) leaves a new file of the same bytes, and of two such copies
    // one is the move and the other new. A file the record holds as another
    // synced file stays that file, and a document whose very file stands
    // elsewhere as synced pairs with that file alone.
    // A copy set aside at a place another entry took, standing there still
    // with its bytes, is that copy as far as any node can tell: its bytes are
    // no document's. With birth times its node says so (it is recorded);
    // without them, paired with a missing document of those bytes, the copy
    // would be taken for that document moved there and forgotten as a copy,
    // and, the move refused, filed later as an edit of the place's document.
    // Its node proving it that copy's very file, it is that copy alone, even
    // where a document shares its node (a second name since deleted): a
    // file standing where it was kept has not moved, and the document whose
    // name is gone is deleted.
    std::unordered_set<const LocalFile*> keptInPlace;
    std::vector<const LocalFile*> movers;
    movers.reserve(candidates.size());
    for (const LocalFile* file : candidates) {
        bool kept = false;
        auto [first, last] = synced.left.equal_range(*file->relPath);
        for (auto it = first; it != last; ++it) {
            if (it->second.plaintext_sha256 != *file->sha256) continue;
            const Sameness same = sameness(it->second.node, file->node);
            if (same != Sameness::other) keptInPlace.insert(file);
            kept = kept || same == Sameness::same;
        }
        if (kept)
            unpaired.push_back(file);
        else
            movers.push_back(file);
    }
    for (auto [file, taken] :
         pairByContent(movers, movable, false, &recorded, true, &byNode, keptInPlace.empty() ? nullptr : &keptInPlace)) {
        if (taken == nullptr) {
            if (keptUnlessMoved.contains(file))
                noteNodeSeen(synced, *file, plan);
            else
                unpaired.push_back(file);
            continue;
        }
        const DocSlot* slot = static_cast<const DocSlot*>(taken);
        movedSlots.insert(slot);
        movedTo.insert(*file->relPath);
        // A held move's file holds what this device synced, older than the
        // other device's edit the index holds, or a save of it: no edit of
        // the version the index holds. The pull writes that edit at the new
        // name once the move is filed, and keeps a save there as a
        // conflict copy beside it.
        if (!heldMoves.contains(slot) && *file->sha256 != slot->doc->plaintext_sha256) {
            // Its very file, renamed and edited: the edit is filed at the
            // document's place, before the move takes it to the file's.
            PlanRow edit = localRow(vaultPath, *file, PlanKind::UPDATE);
            edit.folder = slot->doc->folder;
            edit.filename = slot->doc->filename;
            edit.doc_id = *slot->id;
            edit.synced_blob = syncedBlobAt(synced, syncedPath(edit.folder, edit.filename));
            plan.rows.push_back(std::move(edit));
        }
        PlanRow row;
        row.folder = slot->doc->folder;
        row.filename = slot->doc->filename;
        row.to_folder = std::string(file->folder());
        row.to_filename = std::string(file->name());
        row.path = docPath(slot->key);
        row.to_path = *file->relPath;
        row.kind = PlanKind::MOVE;
        row.node = file->node;
        row.doc_id = *slot->id;
        if (auto from = followed.find(slot); from != followed.end()) {
            auto replaced = synced.files.find(row.path);
            plan.followed.push_back(FollowedMove{*from->second, row.path, row.doc_id, slot->doc->blob_hash,
                                                 replaced == synced.files.end() ? std::string()
                                                                                : replaced->second.doc_id});
        } else if (auto gone = deleted.find(slot); gone != deleted.end()) {
            plan.followed.push_back(FollowedMove{*gone->second, row.path, row.doc_id, slot->doc->blob_hash});
        }
        plan.rows.push_back(std::move(row));
    }

    // A copy this device keeps, or a file it synced whose document has left
    // that place since, found under another name: moved here by the user,
    // and still no work of this device's.
    // The old version an editor keeps beside a synced file saved at its
    // name is a new file: a copy kept of another document takes it only as
    // its very file. Its bytes alone say nothing: a copy the record still
    // holds of that version (the place's document edited elsewhere since,
    // its file gone) would take the backup for the copy moved there, and
    // the text, which no document holds any more, would never be filed.
    // A file renamed to such a name beside a synced file that holds the
    // bytes it was synced with is no backup: nothing new was saved there
    // (a file restored at its place with its bytes is no change either).
    // Nor is a file of the bytes of another document's own file, gone from
    // its place before a pull showed that document removed or edited
    // elsewhere, which neither the version synced at the name nor any
    // version of its document kept here holds: no save of the name made it,
    // and it is that file moved, this device's copy of the removed document
    // (or of the version the edit replaced), as under any other name.
    auto leftDocumentsFile = [&](const LocalFile& file, const SyncedFile& atName) {
        if (*file.sha256 == atName.plaintext_sha256) return false;
        bool found = false;
        for (const Pairable& source : keptSources) {
            if (*source.sha256 != *file.sha256) continue;
            if (source.leftDoc.empty() || source.leftDoc == atName.doc_id) return false;
            found = true;
        }
        return found;
    };
    // Nor is the very file synced at the name, set aside there before a pull
    // showed its document removed or moved elsewhere: the index this scan
    // runs on holds no document at the name for a save to make a version
    // of, so the file is the copy this device keeps of that document, as
    // the node shows where birth times tell. Where none tells, the file on
    // the synced inode holding the synced bytes is that file as far as any
    // scan can say; filed as new, it would undo the delete made elsewhere.
    auto syncedFileSetAside = [&](const LocalFile& file, std::string_view saved, const SyncedFile& atName) {
        if (atName.doc_id.empty() || *file.sha256 != atName.plaintext_sha256 || !mayBeItsFile(atName.node, file.node))
            return false;
        const PathKey key = pathKeyOf(saved);
        const DocSlot* slot = docTableFind(table, key, hashPathKey(key));
        return slot == nullptr || *slot->id != atName.doc_id;
    };
    std::unordered_set<const LocalFile*> backups;
    std::unordered_set<const LocalFile*> oldVersions;
    for (const LocalFile* file : unpaired) {
        const std::string_view saved = backedUpName(*file->relPath);
        const LocalFile* savedFile = saved.empty() ? nullptr : present.at(saved);
        if (savedFile == nullptr) continue;
        auto known = synced.files.find(saved);
        if (known == synced.files.end() || known->second.kept || known->second.removing) continue;
        // Nor is a copy this device keeps, renamed to the name, where no
        // birth time tells it: on the copy's inode, with its bytes, and no
        // file of that inode left where the copy stood, it is that copy,
        // unless the file saved at the name was synced on that very inode
        // (then the backup is its old version). Without birth times the
        // node alone proves nothing, but it is the file the copy was.
        const bool savedsVeryFile = known->second.node.known() && nodeKey(known->second.node) == nodeKey(file->node);
        const bool keptCopyMoved =
            mayBeRecordedElsewhere(synced, vaultPath, *file->relPath, file->node, *file->sha256, true) &&
            !savedsVeryFile;
        if (*savedFile->sha256 != known->second.plaintext_sha256 && !leftDocumentsFile(*file, known->second) &&
            !keptCopyMoved && !syncedFileSetAside(*file, saved, known->second)) {
            backups.insert(file);
            // A copy kept here as a second name of that very file shares
            // its node, yet the backup is the saved document's old version:
            // paired with the copy by that node, it would never be filed.
            if (savedsVeryFile) oldVersions.insert(file);
        }
    }
    // Filed in the walk's order, so a plan reads the same on every run.
    std::erase_if(unpaired, [&](const LocalFile* file) {
        if (!oldVersions.contains(file)) return false;
        plan.rows.push_back(localRow(vaultPath, *file, PlanKind::NEW));
        return true;
    });
    std::unordered_set<const void*> keptFound;
    for (auto [file, taken] : pairByContent(unpaired, keptSources, true, &recorded, false, nullptr, &backups)) {
        if (taken == nullptr) {
            plan.rows.push_back(localRow(vaultPath, *file, PlanKind::NEW));
            continue;
        }
        keptFound.insert(taken);
        const auto* from = static_cast<const std::string*>(taken);
        plan.keptMoves.push_back(
            KeptMove{*from, *file->relPath, *file->sha256, setAside.contains(taken), file->node});
    }
    // Moved onto the place of a document this device never synced (not
    // pulled yet), a kept copy is no edit of that document and still the
    // copy: the pull moves it aside and keeps it so. Taken for deleted here,
    // it would be filed from there as new.
    // A synced document's file moved there is that document's, though a copy
    // kept here shared its node as a second name (saved over at its own name
    // since), and so is one that, with no birth time to tell, may be such a
    // file: the pull sets either aside for the next scan to file the move.
    // Taken for the copy, it would be given up for the place's document, and
    // the moved document removed.
    if (!displacedFiles.empty() && keptFound.size() < keptSources.size()) {
        std::vector<Pairable> left;
        for (const Pairable& source : keptSources)
            if (!keptFound.contains(source.what)) left.push_back(source);
        std::erase_if(displacedFiles, [&](const LocalFile* file) {
            return movedDocumentAt(moved, *file->relPath, file->node) ||
                   mayBeMovedDocumentAt(moved, *file->relPath, file->node, *file->sha256);
        });
        std::sort(displacedFiles.begin(), displacedFiles.end(),
                  [](const LocalFile* a, const LocalFile* b) { return *a->relPath < *b->relPath; });
        for (auto [file, taken] : pairByContent(displacedFiles, left, true, &recorded)) {
            if (taken == nullptr) continue;
            keptFound.insert(taken);
            plan.keptMoves.push_back(KeptMove{*static_cast<const std::string*>(taken), *file->relPath, *file->sha256,
                                              setAside.contains(taken), file->node});
        }
    }
    // Those found nowhere, at places no document holds, the user deleted.
    for (const Pairable& source : keptSources) {
        if (keptFound.contains(source.what)) continue;
        const auto* path = static_cast<const std::string*>(source.what);
        const PathKey key = pathKeyOf(*path);
        if (setAside.contains(source.what))
            plan.keptGone.push_back(KeptGone{*path, *source.sha256, true});
        else if (docTableFind(table, key, hashPathKey(key)) == nullptr)
            plan.keptGone.push_back(KeptGone{*path, *source.sha256});
    }

    bool havePull = pull != nullptr && !pull->empty();
    for (const DocSlot* slot : missing) {
        if (movedSlots.contains(slot)) continue;
        if (havePull && pull->contains(slot->doc->blob_hash)) continue;  // waiting to be downloaded
        if (displaced.contains(slot->doc->plaintext_sha256)) continue;   // moved onto another file's place
        if (auto from = deleted.find(slot); from != deleted.end()) {
            PlanRow row = removeRow(*slot);
            row.synced_at = *from->second;
            row.synced_blob = syncedBlobAt(synced, row.synced_at);
            plan.rows.push_back(std::move(row));
            continue;
        }
        if (!wasSyncedHere(synced, *slot->doc)) continue;  // moved or filed elsewhere, not yet pulled
        // Its file stands elsewhere as it was synced, at a place that holds
        // another document of the same bytes: not deleted, only renamed
        // where the document cannot follow. Not where that file is another
        // document's, moved there by this plan (a second name of it, the
        // one the user moved): this name is gone, its document with it.
        // Left without a row, it would hold its place against a move onto
        // it, refused until a later pass filed the delete.
        // So too at the place its move there was refused for another
        // document not pulled yet, edited there since or not.
        if (auto known = synced.files.find(docPath(slot->key)); known != synced.files.end()) {
            if (const FoundFile* there = foundAsSynced(known->first, known->second, byNode);
                there != nullptr && !movedTo.contains(*there->relPath))
                continue;
            if (standsWhereMoveRefused(known->second, byNode)) continue;
        }
        PlanRow row = removeRow(*slot);
        row.synced_blob = syncedBlobAt(synced, syncedPath(row.folder, row.filename));
        plan.rows.push_back(std::move(row));
    }

    std::stable_sort(plan.rows.begin(), plan.rows.end(), comparePlanRows);
    return plan;
}

}  // namespace ridaz
