// How the GUI thread starts and collects the worker jobs of AppState.
//
// The workers and their starters live in core/ and account/; a starter
// stores "running" itself, so it is never stored here first. What the shell
// adds is the slot table around them: the refusal checks (a start is dropped
// when a conflicting job runs), the joins of the threads a job must not run
// beside (those of unchecked slots may block until that job ends), the
// favourites queue, the hand-over of pending metadata and the back-off that
// retries a failed index load (the browser adopts a loaded one).
//
// Slot table (refused while running / joined before the start):
//   index     nothing, needs a session     / tag op, meta, sync, apply, index
//   sync      sync, apply, meta, tag op, contact save (auto-sync: index adopted)
//                                          / tag op, meta, sync, apply, index
//   apply     apply, sync, meta, tag op, contact save, needs a plan
//                                          / tag op, meta, sync, apply, index
//   meta      meta, tag op                 / tag op, meta, sync, apply, index
//   favourite meta, tag op, sync, apply, registration, password, index
//                                          / none
//   tag op    the operation modal's busy flag, and any job that uses the
//             session's client (so its joins never wait)
//                                          / tag op, meta, sync, apply, index
//   contact save, password change
//             any job that uses the session's client
//                                          / none (its own thread only)
//   recovery-key rotation
//             any job that writes the index (index writers, below)
//                                          / none (its own thread only)
// All run on the GUI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/LinkChannel.hpp"
#include "account/RegistrationWorker.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// ---- Wiring -------------------------------------------------------------------------------

// Wakes the toolkit window from any thread.
Refresh toolkitRefresh(vodi::Window* window);

// The context every account job runs with: the environment, the system
// random source and the toolkit refresh.
AccountJobContext accountJobContext(const AppState& app);

// The link jobs' clock: the system's until quit begins; from then on every
// reading lies far past the one before and sleeps return at once, so a
// handshake or an approval that waits for the other device ends within one
// request instead of after minutes.
LinkClock quitAwareLinkClock(AppState& app);

// Whether a job that may talk to the server with the session's client runs
// now (index, sync, apply, metadata and sharing, tag operation, favourites,
// token refresh, the account jobs): a curl handle serves one thread at a
// time, so nothing else may use the client then.
bool sessionClientBusy(const AppState& app);

// Whether a job that writes the vault index, or replaces the loaded one,
// runs now: index load, sync, apply, metadata, tag operation, favourites.
bool indexWriterRunning(const AppState& app);

// ---- Starts ----------------------------------------------------------------------------------

// Loads the index again: nothing without a session; else joins the threads
// of the slot table, clears the adoption and starts the index worker.
void startIndexWorker(AppState& app);

// Collects the favourites thread if one exists: joins it, goes idle and
// drops the request it worked on.
void finishFavJob(AppState& app);

// One auto-sync pass, when nothing of the slot table refuses it and the
// index is adopted. The pending entries are handed to the worker; a failed
// spawn takes them back. Whether the pass started.
bool startAutoSync(AppState& app);

// "Sync Now", checked like auto-sync but without the index; it leaves the
// pending entries where they are. Whether the job started.
bool startSyncNow(AppState& app);

// "Apply" of the held plan. Whether the job started.
bool startApply(AppState& app);

// How a start of the tag operation went.
enum class TagJobStart : std::uint8_t { started = 0, refused = 1, spawn_failed = 2 };

// Starts the operation modal's tag rename or delete. Refused without a
// session and while any job uses the session's client: the joins before the
// start would otherwise hold the GUI thread until a sync, apply or index
// load ends, so the caller waits for a later frame instead. A failed spawn
// leaves the slot failed with the error's name.
TagJobStart startTagOpJob(AppState& app, TagOpRequest request);

// Readies the metadata slot for a job of `kind` once nothing of the slot
// table runs: the joins, the collection flag, the slot's error, the
// favourites job collected and the kind recorded. The spawn follows.
void beginMetaJob(AppState& app, MetaJobKind kind);

// ---- Collection ------------------------------------------------------------------------------

// When the last index load failed and a session is open: the first time
// schedules a retry, later starts it once due, doubling the delay each
// time up to kIndexRetryMaxNs. Without this a failed load would hold
// auto-sync back for the rest of the run.
void retryFailedIndexLoad(AppState& app, std::int64_t now_ns);

// How a job of the metadata slot ended, taken by endMetaJob.
struct MetaJobEnd {
    JobStatus status = JobStatus::idle;
    std::string error;
};

// Takes the slot's end: joins the thread, goes idle, marks the job
// collected and forgets its kind. Idle when no job ended.
MetaJobEnd endMetaJob(AppState& app);

// Collects a finished metadata save. A failure is returned for the metadata
// editor to show when it is open, and otherwise dropped; a success closes
// the editor and loads the index again, whichever modal is open.
std::optional<std::string> finishMetaJob(AppState& app);

// The favourites queue, collection then start (one step of the frame's
// action tail).
void serviceFavQueue(AppState& app);

// Whether the sync that ended pulled the very index that is loaded (equal
// hashes): nothing was pushed by it or by another device since, so there is
// nothing to fetch again.
bool syncPulledLoadedIndex(const VaultState& v);

// The end of a sync or auto-sync job, taken once: joins it, takes the
// pending entries back, reloads the config into the vault state, loads the
// index again unless the sync pulled the loaded one, and marks the end
// handled. Whether an end was taken (the
// caller refreshes the listing then).
bool takeSyncEnd(AppState& app);

// ---- Pending metadata -----------------------------------------------------------------------

// Moves every persisted entry to the workers' list; on lack of memory
// nothing moves.
void requeuePendingMeta(AppState& app);

// After a job that held the entries: drops the applied ones, returns the
// rest to `pending_meta` and saves gui.json. Does nothing while the sync or
// apply job runs, or when the workers' list is empty.
void handOffPendingMeta(AppState& app);

// ---- The adopted index ---------------------------------------------------------------------

// A folder went from `old_path` to `new_path`: its entries and those below
// it move with it in the adopted index, and the favourites job is asked to
// do the same on the server.
void rekeyFolderEntries(AppState& app, std::string_view old_path, std::string_view new_path);

// Refills the favourite folder and document lists from the adopted index.
void rebuildFavoriteLists(AppState& app);

// ---- Quit -----------------------------------------------------------------------------------

// Sets every flag that makes a waiting job give up (the link handshake's
// cancel, the link clocks' quit). Joins nothing.
void cancelAllJobs(AppState& app);

// Joins every worker thread, in the order tag operation, registration,
// contact, metadata, favourites, sync, apply, index, approve, password,
// recovery, unlock, token refresh, the listing's size sweep.
void joinAllJobs(AppState& app);

}  // namespace ridaz
