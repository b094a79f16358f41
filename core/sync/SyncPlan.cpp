#include "core/sync/SyncPlan.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <deque>
#include <limits>
#include <map>
#include <unordered_set>

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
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

std::unexpected<Error> failErrno() { return fail(errorFromErrno(errno)); }

Result<LocalFileHash> hashOpenFile(int fd) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::vector<std::uint8_t> buffer(65536);
    std::uint64_t total = 0;
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return failErrno();
        }
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
        total += static_cast<std::uint64_t>(n);
    }
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return LocalFileHash{hexEncode(digest), total};
}

// A regular file found by the walk.
struct LocalFile {
    std::string relPath;
    std::string folder;
    std::string name;
    std::string absPath;
    std::string sha256;
    std::uint64_t size = 0;
    std::int64_t mtimeMs = 0;
};

// What the scan needs of one document.
struct DocPlace {
    std::string path;
    std::string folder;
    std::string filename;
    const std::string* plaintextSha256;
    const std::string* blobHash;
};

std::string joinRel(std::string_view folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    std::string path(folder);
    path.push_back('/');
    path.append(name);
    return path;
}

std::int64_t mtimeMillis(const struct stat& st) {
    // Whole nanoseconds would overflow past the year 2262, which any user can
    // set with touch; milliseconds are built directly and truncate toward zero
    // before 1970 as after. A time beyond the range of milliseconds saturates.
    const std::int64_t seconds = st.st_mtim.tv_sec;
    const std::int64_t nanos = st.st_mtim.tv_nsec;
    std::int64_t millis = 0;
    if (__builtin_mul_overflow(seconds, std::int64_t{1000}, &millis) ||
        __builtin_add_overflow(millis, nanos / 1'000'000, &millis))
        return seconds < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    if (seconds < 0 && nanos % 1'000'000 != 0) ++millis;
    return millis;
}

// One folder still to visit: its open descriptor and its path below the vault.
struct PendingFolder {
    UniqueFd fd;
    std::string rel;
};

Status walkVault(const std::string& vaultPath, ScanHashCache* cache, std::map<std::string, LocalFile>& files) {
    std::deque<PendingFolder> pending;
    UniqueFd root(::open(vaultPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (root.fd < 0) return failErrno();
    pending.push_back(PendingFolder{std::move(root), ""});
    while (!pending.empty()) {
        PendingFolder current = std::move(pending.front());
        pending.pop_front();
        int listFd = ::dup(current.fd.fd);
        if (listFd < 0) return failErrno();
        DIR* dir = ::fdopendir(listFd);
        if (dir == nullptr) {
            ::close(listFd);
            return failErrno();
        }
        std::unique_ptr<DIR, int (*)(DIR*)> closer(dir, ::closedir);
        for (;;) {
            errno = 0;
            struct dirent* entry = ::readdir(dir);
            if (entry == nullptr) {
                if (errno != 0) return failErrno();
                break;
            }
            std::string_view name = entry->d_name;
            // Hidden entries and everything below hidden folders take no part.
            if (name.starts_with('.')) continue;
            struct stat st{};
            if (::fstatat(current.fd.fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string rel = joinRel(current.rel, name);
            if (S_ISDIR(st.st_mode)) {
                UniqueFd sub(::openat(current.fd.fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
                if (sub.fd < 0) return failErrno();
                pending.push_back(PendingFolder{std::move(sub), std::move(rel)});
                continue;
            }
            if (!S_ISREG(st.st_mode)) continue;  // links, sockets, devices, FIFOs

            LocalFile file;
            file.folder = current.rel;
            file.name = std::string(name);
            file.absPath = pathJoin(vaultPath, rel);
            file.mtimeMs = mtimeMillis(st);
            file.size = static_cast<std::uint64_t>(st.st_size);
            const ScanCacheEntry* cached = nullptr;
            if (cache) {
                auto hit = cache->entries.find(rel);
                if (hit != cache->entries.end() && hit->second.mtime_ms == file.mtimeMs && hit->second.size == file.size)
                    cached = &hit->second;
            }
            if (cached) {
                file.sha256 = cached->sha256;
            } else {
                UniqueFd content(::openat(current.fd.fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
                if (content.fd < 0) return failErrno();
                LocalFileHash hashed = RIDAZ_TRY(hashOpenFile(content.fd));
                file.sha256 = hashed.sha256;
                file.size = hashed.bytes_read;
                if (cache) {
                    try {
                        cache->entries.insert_or_assign(rel, ScanCacheEntry{file.mtimeMs, file.size, file.sha256});
                    } catch (const std::bad_alloc&) {
                        // A cache that cannot grow only costs a rehash next time.
                    }
                }
            }
            file.relPath = rel;
            files.insert_or_assign(std::move(rel), std::move(file));
        }
    }
    return {};
}

PlanRow localRow(const LocalFile& file, PlanKind kind) {
    PlanRow row;
    row.folder = file.folder;
    row.filename = file.name;
    row.local_path = file.absPath;
    row.size_bytes = file.size;
    row.mtime_ms = file.mtimeMs;
    row.path = file.relPath;
    row.kind = kind;
    return row;
}

// A file as this device last synced it, whose document has left its path.
bool isKeptCopy(const SyncedRecord* synced, const LocalFile& file) {
    if (synced == nullptr) return false;
    auto known = synced->files.find(file.relPath);
    return known != synced->files.end() && known->second.plaintext_sha256 == file.sha256;
}

// Whether this device ever had the document's file at its path; one it never
// had there cannot have been deleted here. Without a record, every one counts.
bool wasSyncedHere(const SyncedRecord* synced, const DocPlace& doc) {
    return synced == nullptr || synced->files.contains(syncedPath(doc.folder, doc.filename));
}

}  // namespace

Result<LocalFileHash> hashLocalFile(const std::string& path) {
    UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (file.fd < 0) return failErrno();
    return hashOpenFile(file.fd);
}

bool comparePlanRows(const PlanRow& a, const PlanRow& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    // std::string compares chars through char_traits, which orders as unsigned bytes.
    if (int c = a.folder.compare(b.folder); c != 0) return c < 0;
    return a.filename.compare(b.filename) < 0;
}

Result<SyncPlan> scanLocal(const std::string& vaultPath, const VaultIndex& index, ScanHashCache* cache,
                           const PullSet* pull, const SyncedRecord* synced) {
    if (vaultPath.empty() || vaultPath.front() != '/') return fail(Error::FileNotFound);
    std::map<std::string, LocalFile> files;
    RIDAZ_TRY(walkVault(vaultPath, cache, files));

    // The documents by path, in index order; a later document with the same
    // path replaces an earlier one, which then takes no part.
    OrderedMap<DocPlace> docs;
    for (const auto& entry : index.docs) {
        const DocEntry& doc = entry.value;
        std::string path = joinRel(doc.folder, doc.filename);
        docs.erase(path);
        docs.put(path, DocPlace{path, doc.folder, doc.filename, &doc.plaintext_sha256, &doc.blob_hash});
    }

    SyncPlan plan;
    std::vector<const LocalFile*> candidates;
    for (const auto& [rel, file] : files) {
        if (const DocPlace* doc = docs.find(rel)) {
            if (file.sha256 != *doc->plaintextSha256) plan.rows.push_back(localRow(file, PlanKind::UPDATE));
        } else if (!isKeptCopy(synced, file)) {
            candidates.push_back(&file);
        }
    }

    // Documents whose file is gone, grouped by content, in index order.
    std::unordered_map<std::string_view, std::deque<const DocPlace*>> missingByContent;
    std::vector<const DocPlace*> missing;
    for (const auto& entry : docs) {
        if (files.contains(entry.key)) continue;
        missingByContent[*entry.value.plaintextSha256].push_back(&entry.value);
        missing.push_back(&entry.value);
    }

    std::unordered_set<const DocPlace*> moved;
    for (const LocalFile* file : candidates) {
        auto group = missingByContent.find(file->sha256);
        if (group == missingByContent.end() || group->second.empty()) {
            plan.rows.push_back(localRow(*file, PlanKind::NEW));
            continue;
        }
        const DocPlace* doc = group->second.front();
        group->second.pop_front();
        moved.insert(doc);
        PlanRow row;
        row.folder = doc->folder;
        row.filename = doc->filename;
        row.to_folder = file->folder;
        row.to_filename = file->name;
        row.path = doc->path;
        row.to_path = file->relPath;
        row.kind = PlanKind::MOVE;
        plan.rows.push_back(std::move(row));
    }

    bool havePull = pull != nullptr && !pull->empty();
    for (const DocPlace* doc : missing) {
        if (moved.contains(doc)) continue;
        if (havePull && pull->contains(*doc->blobHash)) continue;  // waiting to be downloaded
        if (!wasSyncedHere(synced, *doc)) continue;  // moved or filed elsewhere, not yet pulled
        PlanRow row;
        row.folder = doc->folder;
        row.filename = doc->filename;
        row.path = doc->path;
        row.kind = PlanKind::REMOVE;
        plan.rows.push_back(std::move(row));
    }

    std::stable_sort(plan.rows.begin(), plan.rows.end(), comparePlanRows);
    return plan;
}

}  // namespace ridaz
