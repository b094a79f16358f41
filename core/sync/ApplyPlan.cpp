#include "core/sync/ApplyPlan.hpp"

#include <array>
#include <span>

#include "core/storage/FileBlob.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

namespace {

constexpr std::int64_t kMaxIdTime = std::int64_t{1} << 48;

// Whether `path` lies below `folder` followed by `name` (a document's file
// taken as a folder).
bool liesBelowFile(std::string_view path, std::string_view folder, std::string_view name) {
    std::size_t at = 0;
    if (!folder.empty()) {
        if (!path.starts_with(folder) || path.size() <= folder.size() || path[folder.size()] != '/') return false;
        at = folder.size() + 1;
    }
    path.remove_prefix(at);
    return path.size() > name.size() && path.starts_with(name) && path[name.size()] == '/';
}

// Whether a document placed at `folder`/`filename` and another document of
// the index could not both be files in one vault folder: one's file where
// the other needs a folder. Folders are compared as the pull lays them out.
bool collidesWithAnother(const VaultIndex& index, std::string_view folder, std::string_view filename,
                         std::string_view exceptId) {
    Result<std::string> normal = normaliseDocFolder(folder);
    std::string path = normal ? std::move(*normal) : std::string(folder);
    if (!path.empty()) path.push_back('/');
    path.append(filename);
    for (const auto& entry : index.docs) {
        if (entry.key == exceptId) continue;
        const DocEntry& doc = entry.value;
        std::string_view otherFolder = doc.folder;
        Result<std::string> otherNormal;
        if (otherFolder.find("//") != std::string_view::npos || otherFolder.ends_with('/')) {
            otherNormal = normaliseDocFolder(otherFolder);
            if (otherNormal) otherFolder = *otherNormal;
        }
        if (liesBelowFile(path, otherFolder, doc.filename)) return true;
        if (otherFolder == path || (otherFolder.starts_with(path) && otherFolder[path.size()] == '/')) return true;
    }
    return false;
}

bool isWaiting(const PullSet* waiting, const std::string& blobHash) {
    return waiting != nullptr && waiting->contains(blobHash);
}

// Whether this device's record holds something else at `path` than `doc` as
// it stands: another version, or another document that has since left the
// place. A row planned from that record would replace or remove a document
// this device never had there.
bool heldOtherwise(const Environment& env, const SyncedRecord* synced, const std::string& path, const DocEntry& doc) {
    SyncedRecord stored;
    if (synced == nullptr) synced = &(stored = readSyncedRecord(env));
    auto known = synced->files.find(path);
    return known != synced->files.end() && known->second.blob_hash != doc.blob_hash;
}

// Notes an applied row in the caller's record, or in the stored one.
Status noteRow(const Environment& env, SyncedRecord* synced, const std::function<void(SyncedRecord&)>& edit) {
    if (synced == nullptr) return updateSyncedRecord(env, edit);
    edit(*synced);
    return {};
}

Status noteSynced(const Environment& env, SyncedRecord* synced, const std::string& path, const std::string& blobHash,
                  const std::string& plaintextSha256, const std::string& docId) {
    return noteRow(env, synced, [&](SyncedRecord& record) {
        record.files.insert_or_assign(path, SyncedFile{blobHash, plaintextSha256, false, docId});
    });
}

Status applyFile(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                 const PullSet* waiting, SyncedRecord* synced) {
    // readFileLimited refuses a file that reaches its limit, and a file of
    // exactly the largest size is allowed.
    std::string bytes = RIDAZ_TRY(readFileLimited(row.local_path, kMaxFileBytes + 1));
    std::optional<std::string> existingId = findDocByPath(current.index, row.folder, row.filename);
    if (row.kind == PlanKind::NEW && existingId) return fail(Error::AlreadyExists);
    if (row.kind == PlanKind::UPDATE && !existingId) return fail(Error::DoesNotExist);
    if (row.kind == PlanKind::NEW && collidesWithAnother(current.index, row.folder, row.filename, {}))
        return fail(Error::DestinationOccupied);
    std::string plaintextSha256 = sha256Hex(bytes);

    std::optional<DocEntry> previous;
    if (row.kind == PlanKind::UPDATE) {
        previous = findDocById(current.index.docs, *existingId);
        if (isWaiting(waiting, previous->blob_hash)) return fail(Error::NewerOnServer);
        if (previous->plaintext_sha256 == plaintextSha256)
            return noteSynced(env, synced, syncedPath(row.folder, row.filename), previous->blob_hash,
                              plaintextSha256, *existingId);
        if (heldOtherwise(env, synced, syncedPath(row.folder, row.filename), *previous))
            return fail(Error::NewerOnServer);
    }

    auto plaintext = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    SealedFile sealed = RIDAZ_TRY(sealFileBlob(session.random, session.vaultKey, plaintext));
    std::string head = RIDAZ_TRY(putFileBlob(session.client, sealed));
    if (head.size() > kSyncHeadMaxSize) return fail(Error::InvalidResponse);
    RIDAZ_TRY(updateConfig(env, [&head](Config& config) -> Status {
        config.head = head;
        return {};
    }));

    const std::int64_t t = wallClockMs(session.clock);
    std::string id = previous ? *existingId : RIDAZ_TRY(newDocId(session.random, t, current.index.docs));
    DocEntry entry;
    entry.filename = row.filename;
    entry.folder = row.folder;
    entry.blob_hash = sealed.blob_hash;
    entry.wrapped_key = sealed.wrapped_key;
    if (previous) entry.previous_id = previous->blob_hash;
    entry.size_bytes = bytes.size();
    entry.filed_at = t;
    entry.plaintext_sha256 = plaintextSha256;
    if (previous) {
        entry.description = previous->description;
        entry.tags = previous->tags;
    }
    const bool isNew = !previous;
    RIDAZ_TRY(runIndexEditLoop(session, current, t, [&](VaultIndex& index) -> Status {
        // Another device may have filed a document under the same id while
        // this upload waited; a new document takes a fresh id then.
        if (isNew && index.docs.contains(id)) id = RIDAZ_TRY(newDocId(session.random, t, index.docs));
        if (isNew && collidesWithAnother(index, entry.folder, entry.filename, id))
            return fail(Error::DestinationOccupied);
        // An edit another device filed meanwhile is not overwritten: the
        // pull brings it, keeping this file as a conflict copy.
        if (!isNew) {
            std::optional<DocEntry> now = findDocById(index.docs, id);
            if (now && now->blob_hash != previous->blob_hash) return fail(Error::NewerOnServer);
        }
        index.docs.put(id, entry);
        return {};
    }));
    return noteSynced(env, synced, syncedPath(row.folder, row.filename), entry.blob_hash, plaintextSha256, id);
}

Status applyMove(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                 SyncedRecord* synced) {
    if (row.folder == row.to_folder && row.filename == row.to_filename) return {};
    std::optional<std::string> id = findDocByPath(current.index, row.folder, row.filename);
    if (!id) return fail(Error::NotFound);
    const std::int64_t t = wallClockMs(session.clock);
    RIDAZ_TRY(runIndexEditLoop(session, current, t, [&](VaultIndex& index) -> Status {
        if (!findDocByPath(index, row.folder, row.filename)) return fail(Error::NotFound);
        if (collidesWithAnother(index, row.to_folder, row.to_filename, *id)) return fail(Error::DestinationOccupied);
        return moveDoc(index, *id, row.to_folder, row.to_filename, false);
    }));
    // The file moved here is what was synced at its old place.
    return noteRow(env, synced, [&](SyncedRecord& record) {
        auto from = record.files.find(syncedPath(row.folder, row.filename));
        if (from == record.files.end()) return;
        SyncedFile file = from->second;
        file.kept = false;
        record.files.erase(from);
        record.files.insert_or_assign(syncedPath(row.to_folder, row.to_filename), std::move(file));
    });
}

Status applyRemove(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                   const PullSet* waiting, SyncedRecord* synced) {
    std::optional<std::string> id = findDocByPath(current.index, row.folder, row.filename);
    if (!id) return fail(Error::NotFound);
    const std::optional<DocEntry> doc = findDocById(current.index.docs, *id);
    if (isWaiting(waiting, doc->blob_hash) || heldOtherwise(env, synced, syncedPath(row.folder, row.filename), *doc))
        return fail(Error::NewerOnServer);
    const std::int64_t t = wallClockMs(session.clock);
    RIDAZ_TRY(runIndexEditLoop(session, current, t, [&](VaultIndex& index) -> Status {
        index.docs.erase(*id);
        return {};
    }));
    return noteRow(env, synced, [&](SyncedRecord& record) {
        record.files.erase(syncedPath(row.folder, row.filename));
    });
}

}  // namespace

Result<std::string> newDocId(const RandomSource& random, std::int64_t t, const OrderedMap<DocEntry>& docs) {
    if (t < 0 || t >= kMaxIdTime) return fail(Error::InvalidData);
    for (int draw = 0; draw < kMaxDocIdDraws; ++draw) {
        std::array<std::uint8_t, 2> r{};
        RIDAZ_TRY(randomFill(random, r));
        const std::uint64_t value = static_cast<std::uint64_t>(t) << 16 | std::uint64_t{r[0]} << 8 | r[1];
        std::array<std::uint8_t, 8> bigEndian{};
        for (int i = 0; i < 8; ++i) bigEndian[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
        std::string id = hexEncode(bigEndian);
        if (!docs.contains(id)) return id;
    }
    return fail(Error::AlreadyExists);
}

Status applyPlan(Session& session, const Environment& env, const PlanRow& row, const PullSet* waiting,
                 SyncedRecord* synced) {
    FetchedIndex current = RIDAZ_TRY(fetchIndex(session.random, session.client, session.vaultKey));
    return applyPlanTo(session, env, row, current, waiting, synced);
}

Status applyPlanTo(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current,
                   const PullSet* waiting, SyncedRecord* synced) {
    switch (row.kind) {
        case PlanKind::NEW:
        case PlanKind::UPDATE: return applyFile(session, env, row, current, waiting, synced);
        case PlanKind::MOVE: return applyMove(session, env, row, current, synced);
        case PlanKind::REMOVE: return applyRemove(session, env, row, current, waiting, synced);
    }
    fatal("applyPlan: unknown plan kind");
}

}  // namespace ridaz
