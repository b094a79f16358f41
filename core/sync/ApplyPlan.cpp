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

namespace ridaz {

namespace {

constexpr std::int64_t kMaxIdTime = std::int64_t{1} << 48;

Status applyFile(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current) {
    // readFileLimited refuses a file that reaches its limit, and a file of
    // exactly the largest size is allowed.
    std::string bytes = RIDAZ_TRY(readFileLimited(row.local_path, kMaxFileBytes + 1));
    std::optional<std::string> existingId = findDocByPath(current.index, row.folder, row.filename);
    if (row.kind == PlanKind::NEW && existingId) return fail(Error::AlreadyExists);
    if (row.kind == PlanKind::UPDATE && !existingId) return fail(Error::DoesNotExist);
    std::string plaintextSha256 = sha256Hex(bytes);

    std::optional<DocEntry> previous;
    if (row.kind == PlanKind::UPDATE) {
        previous = findDocById(current.index.docs, *existingId);
        if (previous->plaintext_sha256 == plaintextSha256) return {};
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
    return runIndexEditLoop(session, current, t, [&](VaultIndex& index) -> Status {
        // Another device may have filed a document under the same id while
        // this upload waited; a new document takes a fresh id then.
        if (isNew && index.docs.contains(id)) id = RIDAZ_TRY(newDocId(session.random, t, index.docs));
        index.docs.put(id, entry);
        return {};
    });
}

Status applyMove(Session& session, const PlanRow& row, FetchedIndex& current) {
    if (row.folder == row.to_folder && row.filename == row.to_filename) return {};
    std::optional<std::string> id = findDocByPath(current.index, row.folder, row.filename);
    if (!id) return fail(Error::NotFound);
    const std::int64_t t = wallClockMs(session.clock);
    return runIndexEditLoop(session, current, t, [&](VaultIndex& index) -> Status {
        if (!findDocByPath(index, row.folder, row.filename)) return fail(Error::NotFound);
        return moveDoc(index, *id, row.to_folder, row.to_filename, false);
    });
}

Status applyRemove(Session& session, const PlanRow& row, FetchedIndex& current) {
    std::optional<std::string> id = findDocByPath(current.index, row.folder, row.filename);
    if (!id) return fail(Error::NotFound);
    const std::int64_t t = wallClockMs(session.clock);
    return runIndexEditLoop(session, current, t, [&](VaultIndex& index) -> Status {
        index.docs.erase(*id);
        return {};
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

Status applyPlan(Session& session, const Environment& env, const PlanRow& row) {
    FetchedIndex current = RIDAZ_TRY(fetchIndex(session.random, session.client, session.vaultKey));
    return applyPlanTo(session, env, row, current);
}

Status applyPlanTo(Session& session, const Environment& env, const PlanRow& row, FetchedIndex& current) {
    switch (row.kind) {
        case PlanKind::NEW:
        case PlanKind::UPDATE: return applyFile(session, env, row, current);
        case PlanKind::MOVE: return applyMove(session, row, current);
        case PlanKind::REMOVE: return applyRemove(session, row, current);
    }
    fatal("applyPlan: unknown plan kind");
}

}  // namespace ridaz
