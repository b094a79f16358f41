#include "core/sync/SyncWorkers.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/sync/ApplyPlan.hpp"
#include "core/sync/FileIdentity.hpp"
#include "core/foundation/Log.hpp"
#include "core/sync/PullIndex.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

namespace {

SyncOutcome syncFailed(std::string_view error) {
    SyncOutcome outcome;
    outcome.status = JobStatus::failed;
    outcome.error = error;
    return outcome;
}

// The blob of the document at each path, the later one where two share a
// path, as the scan pairs them.
std::unordered_map<std::string, const std::string*> blobsByPath(const VaultIndex& index) {
    std::unordered_map<std::string, const std::string*> blobs;
    for (const auto& entry : index.docs) blobs[docRelPath(entry.value)] = &entry.value.blob_hash;
    return blobs;
}

// Whether this device wrote or filed the blob that `blob` names at `path`:
// a file there is then its copy or the user's edit of that version, even
// while a pull that held another document back leaves the blob listed.
bool syncedBlobAt(const SyncedRecord& synced, const std::string& path, const std::string& blob) {
    auto known = synced.files.find(path);
    return known != synced.files.end() && known->second.blob_hash == blob;
}

// Whether the row's file changed so lately that it may still be being written.
bool settling(const PlanRow& row, std::int64_t now) {
    const bool fileRow = row.kind == PlanKind::NEW || row.kind == PlanKind::UPDATE;
    return fileRow && row.mtime_ms >= now - kSettleMs;  // no overflow for any file time
}

// Whether an auto-sync pass leaves `row` for a later pass; see autoSyncWorker.
// The hold for a busy folder is not judged here (placeBusy). A file in
// `overdue` has been held to settle for as long as a hold lasts, and is
// taken as it stands.
bool holdRow(const PlanRow& row, std::int64_t now, const PullSet* pull,
             const std::unordered_map<std::string, const std::string*>& blobs, const SyncedRecord& synced,
             const std::unordered_set<std::string>& overdue) {
    if (settling(row, now) && !overdue.contains(row.path)) return true;
    if (!pull) return row.kind == PlanKind::UPDATE || row.kind == PlanKind::REMOVE;
    if (row.kind == PlanKind::UPDATE) {
        auto blob = blobs.find(row.path);
        return blob != blobs.end() && pull->contains(*blob->second) && !syncedBlobAt(synced, row.path, *blob->second);
    }
    return false;
}

// A file that is gone may be in the middle of a save that deletes and
// writes it again: removing its document now would cost it its id, tags
// and description, and so would moving it onto another file of the same
// content that happens to stand beside it. Its folder changed when it
// went; a rename waits as long, which costs it nothing.
// The row names the document's place in the index; where the record holds
// this device's file of it at another place (another device moved it, and
// this device has not pulled that yet), the save would be under way there:
// `recorded` is that place, whose folder is asked too.
bool placeBusy(const PlanRow& row, const std::string* recorded, std::int64_t now, const std::string& vaultPath) {
    if (row.kind != PlanKind::REMOVE && row.kind != PlanKind::MOVE) return false;
    auto busy = [&](std::optional<std::int64_t> changed) { return changed && changedWithinSettle(*changed, now); };
    if (busy(placeChangedAt(vaultPath, row.folder))) return true;
    return recorded != nullptr && busy(fileFolderChangedAt(vaultPath, *recorded));
}

// The record's place of the document a removal or move means, where it is
// not the row's own place; null where the record holds the document there,
// nowhere, or at more than one place.
const std::string* recordedElsewhere(const PlanRow& row, const std::string& place,
                                     const std::unordered_map<std::string_view, const std::string*>& byId) {
    if ((row.kind != PlanKind::REMOVE && row.kind != PlanKind::MOVE) || row.doc_id.empty()) return nullptr;
    auto known = byId.find(row.doc_id);
    return known == byId.end() || known->second == nullptr || *known->second == place ? nullptr : known->second;
}

// Picks the rows of a pass. A removal or move held for a busy folder is
// marked in the record with when its hold began and how many passes held
// it, and goes once the hold is over and kHoldPulls passes held it; a mark
// whose row is no longer held is dropped, so a later save gets a hold of
// its own. No pass may run between two saves far apart to drop it: counted
// passes keep the first save's mark from ending the second one's hold. A new file of exactly the content a document had
// before an edit held here waits with that edit: the user may have moved
// the document's file away and started a new one under its name, which
// reads as a copy beside an edit, and filed at once, the copy would bring
// the document back should the pass's pull show it deleted elsewhere; the
// pull sets its note aside for the next scan then. An edit of another
// document to that content waits likewise; the backup an editor keeps of
// the held file itself does not. True when the record changed.
bool takeRows(const SyncPlan& plan, std::int64_t now, const PullSet* pull,
              const std::unordered_map<std::string, const std::string*>& blobs, const std::string& vaultPath,
              const VaultIndex& index, ScanHashCache& cache, SyncedRecord& synced,
              std::vector<const PlanRow*>& taken) {
    bool changed = false;
    // A file some program rewrites every second never settles: its hold
    // ends kHoldLimitMs after the first pass that held it, and it is filed
    // as it stands; so ends every hold that waits on it. A file that
    // settles, or is no longer planned, loses its mark, so its next save
    // gets a hold of its own.
    std::unordered_set<std::string> overdue;
    std::unordered_map<std::string, std::int64_t> stillSettling;
    for (const PlanRow& row : plan.rows) {
        if (!settling(row, now)) continue;
        auto was = cache.settling.find(row.path);
        const std::int64_t since = was != cache.settling.end() ? was->second : now;
        stillSettling.emplace(row.path, since);
        if (holdOver(since, now)) overdue.insert(row.path);
    }
    cache.settling = std::move(stillSettling);
    auto holdBack = [&](const PlanRow& row, std::int64_t at, const PullSet* pulled,
                        const std::unordered_map<std::string, const std::string*>& byPath,
                        const SyncedRecord& record) {
        return holdRow(row, at, pulled, byPath, record, overdue);
    };
    std::unordered_set<std::string> busy;
    std::unordered_set<std::string_view> editedAway;
    // The content each held edit's document had, by the file's path.
    std::unordered_map<std::string_view, std::string_view> heldEdits;
    for (const PlanRow& row : plan.rows)
        if (row.kind == PlanKind::UPDATE && holdBack(row, now, pull, blobs, synced))
            if (const DocEntry* doc = index.docs.find(row.doc_id)) {
                editedAway.insert(doc->plaintext_sha256);
                heldEdits.emplace(row.path, doc->plaintext_sha256);
            }
    auto heldContent = [&](const PlanRow& row) {
        auto hashed = cache.entries.find(row.path);
        return hashed != cache.entries.end() && editedAway.contains(hashed->second.sha256);
    };
    // The old version an editor keeps as the backup of a file whose save
    // waits is no document's file moved away: the save is the document's
    // next version, and the backup a new file, as the scan read it. Held
    // with the save, it would meet the pull's copy of the version it holds
    // (the document edited or moved elsewhere meanwhile), and stay that
    // copy, its text filed nowhere.
    auto backupOfHeldEdit = [&](const PlanRow& row) {
        auto saved = heldEdits.find(backedUpName(row.path));
        auto hashed = cache.entries.find(row.path);
        return saved != heldEdits.end() && hashed != cache.entries.end() && hashed->second.sha256 == saved->second;
    };
    // The same holds for an edit whose new content is what a document had
    // before a held edit: the user may have moved that document's file onto
    // this place, replacing its file, and started a new one under the old
    // name (names rotated in a chain whose end the scan cannot see, no place
    // standing empty). Filed at once, the edit would bring the moved
    // document's content back under this document's id should the pull
    // show it deleted elsewhere. It waits, and so do the edits of the chain
    // before it, each freeing its own document's content in turn.
    std::unordered_set<const PlanRow*> waitingEdits;
    for (bool grew = !editedAway.empty(); grew;) {
        grew = false;
        for (const PlanRow& row : plan.rows) {
            if (row.kind != PlanKind::UPDATE || waitingEdits.contains(&row) || !heldContent(row) ||
                holdBack(row, now, pull, blobs, synced))
                continue;
            waitingEdits.insert(&row);
            if (const DocEntry* doc = index.docs.find(row.doc_id))
                grew = editedAway.insert(doc->plaintext_sha256).second || grew;
        }
    }
    // The record's entries by their documents' ids, null for an id held at
    // two places: made only when a removal or move is planned.
    std::unordered_map<std::string_view, const std::string*> recordedById;
    if (std::ranges::any_of(plan.rows, [](const PlanRow& row) {
            return row.kind == PlanKind::REMOVE || row.kind == PlanKind::MOVE;
        }))
        recordedById = recordedPlaces(synced);
    for (const PlanRow& row : plan.rows) {
        if (holdBack(row, now, pull, blobs, synced) || waitingEdits.contains(&row)) continue;
        if (row.kind == PlanKind::NEW && heldContent(row) && !backupOfHeldEdit(row)) continue;
        std::string place = syncedPath(row.folder, row.filename);
        const std::string* recorded = recordedElsewhere(row, place, recordedById);
        if (placeBusy(row, recorded, now, vaultPath)) {
            // The mark goes on this device's entry of the document, so that
            // the hold ends as every hold does.
            std::string path = recorded != nullptr ? *recorded : std::move(place);
            auto known = synced.files.find(path);
            busy.insert(std::move(path));
            if (known == synced.files.end()) continue;
            std::int64_t& since = known->second.held_since_ms;
            int& passes = known->second.held_passes;
            if (since == 0) {
                since = now;
                passes = 1;
                changed = true;
            } else if (passes < kHoldPulls) {
                ++passes;
                changed = true;
            }
            if (!holdOver(since, now) || passes < kHoldPulls) continue;
        }
        taken.push_back(&row);
    }
    // A move onto a place whose document is still to move away or be
    // removed waits while that row is held: taken alone, it would be refused
    // with the place still held. Names swapped or rotated make a cycle of
    // such moves, which go together once the hold on every one is over.
    std::unordered_set<const PlanRow*> takenRows(taken.begin(), taken.end());
    std::unordered_set<std::string> stillHeld;
    for (const PlanRow& row : plan.rows)
        if ((row.kind == PlanKind::MOVE || row.kind == PlanKind::REMOVE) && !takenRows.contains(&row))
            stillHeld.insert(syncedPath(row.folder, row.filename));
    for (bool grew = !stillHeld.empty(); grew;) {
        grew = false;
        for (const PlanRow* row : taken) {
            if (row->kind != PlanKind::MOVE || !takenRows.contains(row) ||
                !stillHeld.contains(syncedPath(row->to_folder, row->to_filename)))
                continue;
            takenRows.erase(row);
            stillHeld.insert(syncedPath(row->folder, row->filename));
            grew = true;
        }
    }
    std::erase_if(taken, [&](const PlanRow* row) { return !takenRows.contains(row); });
    for (auto& [path, file] : synced.files) {
        if (file.held_since_ms == 0 || busy.contains(path)) continue;
        file.held_since_ms = 0;
        file.held_passes = 1;
        changed = true;
    }
    return changed;
}

SyncRequest syncRequestOf(const VaultState& state) {
    SyncRequest request;
    request.env = state.env;
    request.config = state.config;
    request.vaultPath = state.vaultPath;
    request.filing = state.filing;
    // The index worker replaces `index` while it runs, so it is not read
    // then: a pass started during a (re)load finds no index, as while the
    // first load runs.
    if (jobStatus(state.indexJob) != JobStatus::running) {
        request.index = state.index;
        request.indexHash = state.indexHash;
    }
    return request;
}

void publishSync(SyncSlot& slot, const SyncOutcome& outcome, const Refresh& refresh) {
    if (outcome.status != JobStatus::done) return jobFail(slot.job, outcome.error, refresh);
    slot.filesWritten = outcome.filesWritten;
    slot.rowsApplied = outcome.rowsApplied;
    slot.rowsWaiting = outcome.rowsWaiting;
    slot.pulledIndex = true;
    slot.pulledIndexHash = outcome.indexHash;
    jobFinish(slot.job, JobStatus::done, refresh);
}

// The record of the rows applied, saved once after them (only applied rows
// change it). A record that cannot be saved costs conflict copies later,
// never a row: it is logged.
void saveRecord(const Environment& env, const SyncedRecord& synced) {
    if (Status saved = saveSyncedRecord(env, synced); !saved)
        logError("synced record not saved: " + std::string(errorName(saved.error())));
}

// The copies the scan found moved by the user stay kept at their new places;
// those it found deleted are forgotten. Noted again once the rows are filed:
// a copy moved onto a place whose document the rows just removed waited for
// that removal, and is noted there before the user may put another file
// under its old name, behind which no later scan would find it moved.
void noteKeptCopies(const Environment& env, const std::string& vaultPath, SyncedRecord& synced,
                    const SyncPlan& plan) {
    if (noteKeptMoves(synced, plan, vaultPath)) saveRecord(env, synced);
}

// What the rows of one apply or auto-sync pass are applied with.
struct RowRun {
    Session& session;
    const Environment& env;
    const PullSet* waiting;
    SyncedRecord& synced;
    FilingLimits limits;
    std::function<Status(const PlanRow&)> admit;                     // a row it refuses fails with its error
    std::function<void(std::size_t position)> starting;               // before each row
    std::function<void(std::size_t position, const Status&)> finished;  // once the row's result is known
    const SyncedRecord* atStart = nullptr;  // the record as the rows began, for refused moves
    std::string vaultPath = {};             // the vault folder the rows' files lie in
};

// A move refused before it joined the batch, noted in the record where it
// stands among the batch's rows: a move filed before it may take the entry
// at its old place, where the refused one leaves its kept copy.
struct RefusedRow {
    std::size_t before = 0;  // the number of batch rows ahead of it
    const PlanRow* row = nullptr;
    Error error = Error::NotFound;
};

// Rows prepared (their blobs uploaded) and waiting to be filed together.
struct RowBatch {
    std::vector<PreparedRow> rows;
    std::vector<std::size_t> positions;
    std::vector<RefusedRow> refused;
    std::optional<std::string> head;  // of the last blob upload
    std::chrono::steady_clock::time_point opened;
};

bool batchFull(const RowBatch& batch, const FilingLimits& limits) {
    if (batch.rows.empty()) return false;
    if (batch.rows.size() >= limits.maxRows) return true;
    const auto waited = std::chrono::steady_clock::now() - batch.opened;
    return std::chrono::duration_cast<std::chrono::milliseconds>(waited).count() >= limits.maxMs;
}

// Files the batch with one index upload, then saves config.json and the
// synced record once for all its rows. After a failed filing `current` is
// dropped: it may hold edits that never reached the server.
void fileBatch(RowRun& run, std::optional<FetchedIndex>& current, RowBatch& batch) {
    bool noted = false;
    std::size_t nextRefused = 0;
    // The index the moves were refused on; a failed filing drops it only
    // once they are noted.
    const VaultIndex* refusedOn = current ? &current->index : nullptr;
    auto noteRefusedBefore = [&](std::size_t row) {
        for (; nextRefused < batch.refused.size() && batch.refused[nextRefused].before <= row; ++nextRefused) {
            const RefusedRow& refused = batch.refused[nextRefused];
            noted = noteRefused(run.synced, *refused.row, fail(refused.error), run.atStart, refusedOn) || noted;
        }
    };
    if (batch.rows.empty()) {
        noteRefusedBefore(0);
        if (noted) saveRecord(run.env, run.synced);
        batch = RowBatch{};
        return;
    }
    if (batch.head) {
        if (Status saved = saveSyncHeadOf(run.env, *batch.head); !saved) {
            for (std::size_t position : batch.positions) run.finished(position, saved);
            noteRefusedBefore(batch.rows.size());
            if (noted) saveRecord(run.env, run.synced);
            batch = RowBatch{};
            return;
        }
    }
    bool marked = false;
    for (const PreparedRow& row : batch.rows) {
        marked = noteRemoving(run.synced, row) || marked;
        marked = noteFiling(run.synced, row) || marked;
    }
    if (marked) saveRecord(run.env, run.synced);
    const Status filed = fileRows(run.session, *current, batch.rows, wallClockMs(run.session.clock));
    // Removals before the moves, which may land where they removed; the
    // moves all at once, as the index took them; refused moves after them,
    // which look back at the record as the pass began for a place a filed
    // move has taken.
    for (const PreparedRow& row : batch.rows) {
        if (!row.filed || row.row.kind == PlanKind::MOVE) continue;
        noteFiled(run.synced, row);
        noted = true;
    }
    noteFiledMoves(run.synced, batch.rows);
    for (std::size_t i = 0; i < batch.rows.size(); ++i) {
        noteRefusedBefore(i);
        const PreparedRow& row = batch.rows[i];
        if (row.filed) {
            noted = noted || row.row.kind == PlanKind::MOVE;
        } else {
            noted = noteRefused(run.synced, row.row, row.filed, run.atStart, refusedOn) || noted;
            if (filed) noted = noteNotFiled(run.synced, row) || noted;
        }
        run.finished(batch.positions[i], row.filed);
    }
    noteRefusedBefore(batch.rows.size());
    if (noted) saveRecord(run.env, run.synced);
    if (!filed) current.reset();
    batch = RowBatch{};
}

// Applies `rows` in order: each is prepared on the index as last filed and
// joins the open batch, which is filed when it is full and after the last
// row. The index is fetched before the first row and again after a failed
// filing; a failed fetch fails the row that needed it.
void applyInBatches(RowRun& run, std::span<const PlanRow* const> rows) {
    // Only a refused move looks back at the record as the rows began; a
    // pass without moves copies nothing.
    std::optional<SyncedRecord> atStart;
    if (std::any_of(rows.begin(), rows.end(), [](const PlanRow* row) { return row->kind == PlanKind::MOVE; }))
        run.atStart = &atStart.emplace(run.synced);
    std::optional<FetchedIndex> current;
    RowBatch batch;
    // A new file at a place that a move or a removal of these rows frees
    // (the user renamed the document's file and started another under its
    // name) comes after them, once they are filed: before, the place is
    // still the document's and the new file would be refused.
    std::unordered_set<std::string> freed;
    for (const PlanRow* row : rows)
        if (row->kind == PlanKind::MOVE || row->kind == PlanKind::REMOVE) freed.insert(syncedPath(row->folder, row->filename));
    auto waitsForFreedPlace = [&](const PlanRow& row) {
        return !freed.empty() && row.kind == PlanKind::NEW && freed.contains(syncedPath(row.folder, row.filename));
    };
    std::vector<std::size_t> order;
    order.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (!waitsForFreedPlace(*rows[i])) order.push_back(i);
    const std::size_t firstWaiting = order.size();
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (waitsForFreedPlace(*rows[i])) order.push_back(i);
    for (std::size_t at = 0; at < order.size(); ++at) {
        const std::size_t i = order[at];
        if (at == firstWaiting) fileBatch(run, current, batch);
        run.starting(i);
        const PlanRow& row = *rows[i];
        if (Status admitted = run.admit(row); !admitted) {
            run.finished(i, admitted);
            continue;
        }
        if (!current) {
            auto fetched = fetchIndex(run.session.random, run.session.client, run.session.vaultKey);
            if (!fetched) {
                run.finished(i, fail(fetched.error()));
                continue;
            }
            current = std::move(*fetched);
        }
        if (batch.rows.empty()) batch.opened = std::chrono::steady_clock::now();
        auto prepared = prepareRow(run.session, row, current->index, run.synced, run.waiting, run.vaultPath);
        if (prepared) {
            if (prepared->head) batch.head = prepared->head;
            batch.rows.push_back(std::move(*prepared));
            batch.positions.push_back(i);
        } else {
            // Noted once the batch's moves are: one of them may take the
            // place this document left.
            batch.refused.push_back(RefusedRow{batch.rows.size(), &row, prepared.error()});
            run.finished(i, fail(prepared.error()));
        }
        // Moves and removals upload nothing, and one of them may free the
        // place another moves onto: they stay in one batch.
        const auto movesOrRemoves = [](const PlanRow& r) {
            return r.kind == PlanKind::MOVE || r.kind == PlanKind::REMOVE;
        };
        const bool keepTogether =
            at + 1 < order.size() && movesOrRemoves(row) && movesOrRemoves(*rows[order[at + 1]]);
        if (!keepTogether && batchFull(batch, run.limits)) fileBatch(run, current, batch);
    }
    fileBatch(run, current, batch);
    run.atStart = nullptr;
}

void requireStartable(const VaultState& state) {
    require(state.session.has_value(), "sync worker started without a session");
    require(jobStatus(state.sync.job) != JobStatus::running && jobStatus(state.apply.job) != JobStatus::running,
            "sync worker started while a sync or apply job runs");
}

}  // namespace

SyncOutcome syncWorker(Session& session, const SyncRequest& request) {
    std::optional<std::string> indexHash;
    auto written = pullIndex(session, request.env, request.config, request.vaultPath, &indexHash,
                             HeldIndex{request.index, request.indexHash});
    if (!written) return syncFailed(errorName(written.error()));
    SyncOutcome outcome;
    outcome.status = JobStatus::done;
    outcome.indexHash = std::move(indexHash);
    outcome.filesWritten = *written;
    return outcome;
}

ApplyOutcome applyWorker(Session& session, const ApplyRequest& request, std::atomic<std::uint64_t>& progress,
                         const Refresh& refresh, const PendingMetaFlush& pendingMeta) {
    ApplyOutcome outcome;
    if (!request.plan) {
        outcome.error = kNoPlan;
        return outcome;
    }
    const std::vector<PlanRow>& rows = request.plan->rows;
    // Only UPDATE and REMOVE rows are guarded, so a plan without them posts no head.
    const bool guarded = std::any_of(rows.begin(), rows.end(), [](const PlanRow& row) {
        return row.kind == PlanKind::UPDATE || row.kind == PlanKind::REMOVE;
    });
    const std::optional<PullSet> pull = guarded ? fetchSyncHead(request.config, &session.client) : std::nullopt;
    SyncedRecord synced = readSyncedRecord(request.env);
    noteKeptCopies(request.env, request.vaultPath, synced, *request.plan);
    std::vector<const PlanRow*> taken;
    taken.reserve(rows.size());
    for (const PlanRow& row : rows) taken.push_back(&row);
    RowRun run{session, request.env, pull ? &*pull : nullptr, synced, request.filing,
               [&pull](const PlanRow& row) -> Status {
                   if (!pull && (row.kind == PlanKind::UPDATE || row.kind == PlanKind::REMOVE))
                       return fail(Error::SyncFailed);
                   return {};
               },
               [&progress, &refresh, &session, shown = wallClockMs(session.clock)](std::size_t i) mutable {
                   progress.store(i, std::memory_order_release);
                   // A clock set back counts as time gone by, so the progress never stalls on it.
                   const std::int64_t now = wallClockMs(session.clock);
                   if (now - shown < kProgressRefreshMs && now >= shown) return;
                   shown = now;
                   refreshNow(refresh);
               },
               [&](std::size_t i, const Status& applied) {
                   if (applied) return;
                   logError("apply failed for " + rows[i].path + ": " + std::string(errorName(applied.error())));
                   ++outcome.failedRows;
               }};
    run.vaultPath = request.vaultPath;
    applyInBatches(run, taken);
    noteKeptCopies(request.env, request.vaultPath, synced, *request.plan);
    flushPendingMetaNow(pendingMeta, session);
    progress.store(rows.size(), std::memory_order_release);
    outcome.status = JobStatus::done;
    return outcome;
}

SyncOutcome autoSyncWorker(Session& session, const SyncRequest& request, ScanHashCache& cache,
                           const PendingMetaFlush& pendingMeta) {
    if (!request.index) return syncFailed(kNoMetadata);
    const std::optional<PullSet> pull = fetchSyncHead(request.config, &session.client);
    const PullSet* pullSet = pull ? &*pull : nullptr;
    SyncedRecord synced = readSyncedRecord(request.env, cache.record);
    // Before the scan judges any file by the record: an edit this device
    // filed in a pass cut off before noting it is its own, not new work,
    // and bytes filed again at their place are what this device synced there.
    const bool landed = noteLandedEdits(synced, *request.index);
    const bool renamed = noteRenamedAlike(synced, *request.index, request.vaultPath);
    if (noteRefiledHere(synced, *request.index, request.vaultPath) || landed || renamed)
        saveRecord(request.env, synced);
    auto plan = scanLocal(request.vaultPath, *request.index, &cache, pullSet, synced);
    if (!plan) return syncFailed(errorName(plan.error()));
    noteKeptCopies(request.env, request.vaultPath, synced, *plan);

    const std::int64_t now = wallClockMs(session.clock);
    std::unordered_map<std::string, const std::string*> blobs;
    if (pullSet) blobs = blobsByPath(*request.index);
    std::vector<const PlanRow*> taken;
    if (takeRows(*plan, now, pullSet, blobs, request.vaultPath, *request.index, cache, synced, taken))
        saveRecord(request.env, synced);
    SyncOutcome outcome;
    outcome.rowsWaiting = plan->rows.size() - taken.size();
    RowRun run{session, request.env, pullSet, synced, request.filing,
               [](const PlanRow&) -> Status { return {}; },
               [](std::size_t) {},
               [&](std::size_t i, const Status& applied) {
                   if (!applied) {
                       logError("auto-sync apply failed for " + taken[i]->path + ": " +
                                std::string(errorName(applied.error())));
                       ++outcome.rowsWaiting;
                       return;
                   }
                   ++outcome.rowsApplied;
               }};
    run.vaultPath = request.vaultPath;
    applyInBatches(run, taken);
    noteKeptCopies(request.env, request.vaultPath, synced, *plan);
    flushPendingMetaNow(pendingMeta, session);

    // The removals this pass leaves for later: where the pull shows such a
    // document removed elsewhere, the record forgets it at once (see
    // settleSyncedRecord).
    std::vector<std::string> removalsHeld;
    const std::unordered_set<const PlanRow*> takenRows(taken.begin(), taken.end());
    for (const PlanRow& row : plan->rows)
        if (row.kind == PlanKind::REMOVE && !row.doc_id.empty() && !takenRows.contains(&row))
            removalsHeld.push_back(row.doc_id);

    // The pull goes on from the record as this pass left it: read once a
    // pass, what the rows noted is already in it.
    auto written = pullIndex(session, request.env, request.config, request.vaultPath, &outcome.indexHash,
                             HeldIndex{request.index, request.indexHash}, &synced, &cache.record, removalsHeld);
    if (!written) return syncFailed(errorName(written.error()));
    outcome.status = JobStatus::done;
    outcome.filesWritten = *written;
    return outcome;
}

Status spawnSyncWorker(VaultState& state) {
    requireStartable(state);
    state.sync.filesWritten = 0;
    state.sync.rowsApplied = 0;
    state.sync.rowsWaiting = 0;
    state.sync.pulledIndex = false;
    state.sync.pulledIndexHash.reset();
    return jobStart(state.sync.job, [&state, request = syncRequestOf(state), refresh = state.refresh] {
        publishSync(state.sync, syncWorker(*state.session, request), refresh);
    });
}

Status startAutoSync(VaultState& state) {
    requireStartable(state);
    state.sync.filesWritten = 0;
    state.sync.rowsApplied = 0;
    state.sync.rowsWaiting = 0;
    state.sync.pulledIndex = false;
    state.sync.pulledIndexHash.reset();
    return jobStart(state.sync.job, [&state, request = syncRequestOf(state), refresh = state.refresh,
                                     pendingMeta = state.pendingMeta] {
        publishSync(state.sync, autoSyncWorker(*state.session, request, state.scanCache, pendingMeta), refresh);
    });
}

Status spawnApplyWorker(VaultState& state) {
    requireStartable(state);
    state.apply.progress.store(0, std::memory_order_release);
    state.apply.failedRows = 0;
    state.apply.total = state.plan ? state.plan->rows.size() : 0;
    // The apply files what the last pass left; no sync runs now to write it.
    state.sync.rowsWaiting = 0;
    ApplyRequest request;
    request.env = state.env;
    request.config = state.config;
    request.plan = state.plan;
    request.filing = state.filing;
    request.vaultPath = state.vaultPath;
    return jobStart(state.apply.job, [&state, request = std::move(request), refresh = state.refresh,
                                      pendingMeta = state.pendingMeta] {
        ApplyOutcome outcome = applyWorker(*state.session, request, state.apply.progress, refresh, pendingMeta);
        if (outcome.status != JobStatus::done) return jobFail(state.apply.job, outcome.error, refresh);
        state.apply.failedRows = outcome.failedRows;
        jobFinish(state.apply.job, JobStatus::done, refresh);
    });
}

}  // namespace ridaz
