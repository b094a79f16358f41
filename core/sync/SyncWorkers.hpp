// The three workers of the sync engine: "Sync Now" pulls, "Apply" applies the
// held plan row by row, and the auto-sync pass scans, applies, hands pending
// metadata over and pulls. Each body is a plain function of what it was given
// when its job started; the starters copy that from the VaultState on the GUI
// thread and run the body on a worker thread of the job's slot.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/sync/SettleTime.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/VaultState.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// The error text of a pass that found no loaded index.
inline constexpr std::string_view kNoMetadata = "no metadata";
// The error text of an apply with no plan held.
inline constexpr std::string_view kNoPlan = "no plan";

// What the sync and auto-sync workers act on, copied when the job starts so
// the GUI may reload the config or the index meanwhile.
struct SyncRequest {
    Environment env;
    std::optional<Config> config;
    std::string vaultPath;
    std::shared_ptr<const VaultIndex> index;  // the auto-sync pass scans against it; null when not loaded
    std::optional<std::string> indexHash;     // the hash `index` was fetched with
    FilingLimits filing;
};

// What the apply worker acts on.
struct ApplyRequest {
    Environment env;
    std::optional<Config> config;          // its head is shown for the pull set
    std::shared_ptr<const SyncPlan> plan;  // null when no plan is held
    FilingLimits filing;
    std::string vaultPath;  // absolute
};

// The end of a sync or auto-sync job as its slot shows it.
struct SyncOutcome {
    JobStatus status = JobStatus::failed;
    std::string_view error;          // an error name or kNoMetadata; empty when done
    std::uint64_t filesWritten = 0;  // by the pull
    std::uint64_t rowsApplied = 0;   // auto-sync only
    std::uint64_t rowsWaiting = 0;   // auto-sync only: rows held back or failed, for a later pass
    std::optional<std::string> indexHash;  // done: the hash of the index the pull fetched
};

// The end of an apply job.
struct ApplyOutcome {
    JobStatus status = JobStatus::failed;
    std::string_view error;        // kNoPlan; empty when done
    std::uint64_t failedRows = 0;
};

// "Sync Now": the pull alone.
SyncOutcome syncWorker(Session& session, const SyncRequest& request);

// How often at most the apply worker asks for a frame to show its progress.
inline constexpr std::int64_t kProgressRefreshMs = 200;

// Applies every row of the plan in order (a new file at a place that a move
// or removal of the plan frees comes after that move or removal is filed,
// as the place is the document's until then), storing each row's position in
// `progress` before it and the row count at the end. Rows are filed into the
// index in batches (FilingLimits), one index upload each; config.json and the
// synced record are saved once per batch. A failed row is logged ("apply
// failed for {path}: {error}") and counted; the rest go on. The pending
// metadata is flushed after the rows.
//
// The GUI draws only when asked, so as the position moves the worker calls
// `refresh`, at most once every kProgressRefreshMs by the session's clock:
// the progress on screen follows the rows without input, a few frames a
// second however fast they go, and nothing asks for frames once it ends.
//
// The plan may be older than the server's index, so rows are guarded by the
// pull set as in the auto-sync pass: an UPDATE or REMOVE of a document whose
// blob another device uploaded and this one has not pulled fails with
// NewerOnServer, and without a pull set (the sync head failed) every UPDATE
// and REMOVE row fails with SyncFailed.
ApplyOutcome applyWorker(Session& session, const ApplyRequest& request, std::atomic<std::uint64_t>& progress,
                         const Refresh& refresh, const PendingMetaFlush& pendingMeta);

// One auto-sync pass: posts the sync head, scans with `cache`, applies the
// rows that are safe to apply in batches as the apply worker does, flushes
// the pending metadata, pulls.
//
// Rows are left for a later pass when applying them could lose another
// device's work: a NEW or UPDATE row whose file changed in the last 3000 ms
// (or in the future), until kHoldLimitMs after the first pass that held it
// (kept in `cache`): a file some program rewrites every second is then filed
// as it stands, and so is every row that waited on it; a REMOVE or MOVE row whose document's folder changed in
// that time, as a save that deletes and rewrites the file may be under way,
// until kHoldLimitMs after the first pass that held it and kHoldPulls passes
// have held it (marked in the synced record), as a folder some program keeps
// changing never settles; a NEW
// row of exactly the content a document had before an UPDATE row held
// here, which may be its file moved away; without a pull set (the sync
// head failed), every UPDATE and REMOVE row, as the scan cannot tell
// "deleted here" or "edited here" from "changed elsewhere and not pulled
// yet"; and an UPDATE row whose
// document's blob is still to be pulled, as the local file is older than the
// index's version and uploading it would revert that edit. The pull then
// brings the newer version. A blob this device wrote or filed at that place
// itself is not to be pulled, though still listed: the file is an edit of it. The scan reads the device's synced record, so
// copies of documents removed or moved elsewhere are left alone.
SyncOutcome autoSyncWorker(Session& session, const SyncRequest& request, ScanHashCache& cache,
                           const PendingMetaFlush& pendingMeta);

// The starters, on the GUI thread. Each requires an open session and no
// running sync or apply job (the caller checks), clears the slot's old
// results, copies its request from `state` and runs the worker on the slot.
// While the index worker runs, an auto-sync pass sees no loaded index.
// A failed spawn leaves the slot failed with the error's name and returns it.
Status spawnSyncWorker(VaultState& state);
Status spawnApplyWorker(VaultState& state);
Status startAutoSync(VaultState& state);

}  // namespace ridaz
