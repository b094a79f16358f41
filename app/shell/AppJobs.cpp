/*
 * Starts background jobs for the GUI thread and takes in their results, with each job kept in a
 * slot that holds a thread, a status and an error. A start checks for conflicting slots, joins the
 * threads it must not overlap, collects the favourites job and then spawns. Collection goes the
 * other way: it reads the status, joins, copies out what the slot holds, and often loads the index
 * again. Pending metadata moves between `pending_meta`, which the GUI owns, and `pendingQueue`,
 * which a sync or apply worker uses while it runs. At quit, the cancel flags must be raised before
 * the joins.
 */
#include "app/shell/AppJobs.hpp"

#include <chrono>
#include <initializer_list>
#include <new>
#include <thread>

#include "app/shell/GuiSettings.hpp"
#include "core/index/IndexWorker.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz {

namespace {

// Blocks on each thread in turn. Only the thread is touched, so a slot's status and error can
// still be read afterwards.
void joinThreads(std::initializer_list<WorkerJob*> jobs) {
    for (WorkerJob* job : jobs) joinWorkerThread(job->thread);
}

bool anyRunning(std::initializer_list<const WorkerJob*> jobs) {
    for (const WorkerJob* job : jobs)
        if (jobRunning(*job)) return true;
    return false;
}

// The slots every index-changing job waits for before it starts; a token
// refresh too, so no job sends a token the refresh is replacing.
void joinIndexWriters(AppState& app) {
    VaultState& v = app.vault;
    // The favourites slot is not in this list: callers follow up with finishFavJob, which also
    // resets that slot and drops its request.
    joinThreads({&v.tagOp.job, &v.meta.job, &v.sync.job, &v.apply.job, &v.indexJob, &app.token_job});
}

// What refuses a sync or an apply: another of them, a metadata or tag job,
// or a contact-details save that uses the same account.
bool syncRefused(const AppState& app) {
    const VaultState& v = app.vault;
    // A running index load does not refuse the job, yet joinIndexWriters waits for it, so "Sync
    // Now" can hold the GUI thread until the load ends.
    return !sessionOpen(app) || app.contact_save_running ||
           anyRunning({&v.sync.job, &v.apply.job, &v.meta.job, &v.tagOp.job});
}

// The start shared by the sync, auto-sync and apply jobs once nothing
// refuses them: the joins of the slot table, the favourites job collected,
// and, for a job that applies pending metadata, the entries handed to it
// (taken back when the spawn fails).
bool startVaultJob(AppState& app, Status (*spawn)(VaultState&), bool appliesPendingMeta) {
    joinIndexWriters(app);
    finishFavJob(app);
    // The entries must be in the worker's list before the spawn. If the spawn fails,
    // handOffPendingMeta can return them at once, because the refusal check and the joins left no
    // sync or apply running.
    if (appliesPendingMeta) requeuePendingMeta(app);
    if (spawn(app.vault)) return true;
    if (appliesPendingMeta) handOffPendingMeta(app);
    return false;
}

std::int64_t quitClockNowMs(void* context) {
    auto& app = *static_cast<AppState*>(context);
    if (app.quitting.load(std::memory_order_acquire) == 0) return systemLinkClock().nowMs(nullptr);
    // Each reading a day past the last: any deadline taken before runs out
    // at the next reading, whenever it was taken.
    constexpr std::int64_t kDayMs = 86'400'000;
    // 2^52 ms is roughly 142,700 years, beyond any deadline taken from the system clock. With the
    // counter at 0 the reading is 2^52 + 86,400,000, and the next is 2^52 + 172,800,000, so a
    // ten-minute deadline taken from the first has passed by the second. Relaxed order is enough,
    // since only distinct counter values matter.
    return (std::int64_t{1} << 52) + app.quit_clock_readings.fetch_add(1, std::memory_order_relaxed) * kDayMs + kDayMs;
}

void quitClockSleepMs(void* context, std::int64_t ms) {
    auto& app = *static_cast<AppState*>(context);
    constexpr std::int64_t kSliceMs = 20;
    // Sleeps in slices so that quit is noticed after about 20 ms at most: 50 ms becomes 20, 20 and
    // 10. Zero or a negative time returns without sleeping.
    for (std::int64_t slept = 0; slept < ms; slept += kSliceMs) {
        if (app.quitting.load(std::memory_order_acquire) != 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - slept)));
    }
}

}  // namespace

// ---- Wiring -------------------------------------------------------------------------------

Refresh toolkitRefresh(vodi::Window* window) {
    // The window travels as an untyped pointer, so it must outlive every job that may still call
    // this refresh.
    return Refresh{window, [](void* context) { vodi::refresh(static_cast<vodi::Window*>(context)); }};
}

AccountJobContext accountJobContext(const AppState& app) {
    AccountJobContext context;
    context.env = app.vault.env;
    context.refresh = app.vault.refresh;
    context.cost = app.key_cost;
    return context;
}

// The clock keeps a plain pointer to `app`. Jobs that use it must be joined before AppState goes,
// which its destructor does through joinAllJobs.
LinkClock quitAwareLinkClock(AppState& app) { return LinkClock{&app, quitClockNowMs, quitClockSleepMs}; }

bool sessionClientBusy(const AppState& app) {
    const VaultState& v = app.vault;
    return anyRunning({&v.indexJob, &v.sync.job, &v.apply.job, &v.meta.job, &v.tagOp.job, &v.favorite.job,
                       &app.token_job, &app.contact_job.job, &app.password_job.job, &app.recovery_job.job});
}

bool indexWriterRunning(const AppState& app) {
    const VaultState& v = app.vault;
    return anyRunning({&v.indexJob, &v.sync.job, &v.apply.job, &v.meta.job, &v.tagOp.job, &v.favorite.job});
}

// ---- Starts ----------------------------------------------------------------------------------

void startIndexWorker(AppState& app) {
    if (!sessionOpen(app)) return;
    joinIndexWriters(app);
    app.index_adopted = false;
    finishFavJob(app);
    (void)startIndexWorker(app.vault);  // a failed spawn leaves the slot failed with its name
}

void finishFavJob(AppState& app) {
    MessageSlot& slot = app.vault.favorite;
    // `joinable` stays set after the worker has ended, until someone joins it. Without a thread,
    // `fav_request` is left alone.
    if (!slot.job.thread.joinable) return;
    joinWorkerThread(slot.job.thread);
    jobReset(slot.job);
    app.fav_request.reset();
}

bool startAutoSync(AppState& app) {
    if (syncRefused(app) || !indexAdopted(app)) return false;
    // Lets takeSyncEnd take the end of this run. Left true, the end would be ignored: no pending
    // entries returned, no config reloaded and no index load.
    app.sync_end_handled = false;
    return startVaultJob(app, [](VaultState& v) { return startAutoSync(v); }, true);
}

bool startSyncNow(AppState& app) {
    if (syncRefused(app)) return false;
    app.sync_end_handled = false;
    return startVaultJob(app, spawnSyncWorker, false);
}

bool startApply(AppState& app) {
    if (syncRefused(app) || !app.vault.plan) return false;
    // `sync_end_handled` is not touched, because takeSyncEnd looks only at the sync slot.
    return startVaultJob(app, spawnApplyWorker, true);
}

TagJobStart startTagOpJob(AppState& app, TagOpRequest request) {
    if (!sessionOpen(app) || sessionClientBusy(app)) return TagJobStart::refused;
    // Nothing runs now: these joins take only threads that have ended.
    joinIndexWriters(app);
    finishFavJob(app);
    // The request was taken by value, so a caller that wants to retry after a refusal must keep
    // its own copy.
    if (!spawnTagOpWorker(app.vault, std::move(request))) return TagJobStart::spawn_failed;
    return TagJobStart::started;
}

void beginMetaJob(AppState& app, MetaJobKind kind) {
    joinIndexWriters(app);
    app.meta_job_collected = false;
    app.meta_job_kind = kind;
    // Cleared only after the joins, since a worker still running could be writing the same string.
    app.vault.meta.job.error.clear();
    finishFavJob(app);
}

// ---- Collection ------------------------------------------------------------------------------

void retryFailedIndexLoad(AppState& app, std::int64_t now_ns) {
    if (!sessionOpen(app) || jobStatus(app.vault.indexJob) != JobStatus::failed) return;
    // Zero means no retry is scheduled. With a first delay F, repeated failures wait F, 2F, 4F and
    // so on up to the maximum; the frame that schedules a retry does not start it.
    if (app.index_retry_at_ns == 0) {
        app.index_retry_delay_ns = app.index_retry_delay_ns == 0
                                       ? kIndexRetryFirstNs
                                       : std::min(app.index_retry_delay_ns * 2, kIndexRetryMaxNs);
        app.index_retry_at_ns = now_ns + app.index_retry_delay_ns;
        return;
    }
    if (now_ns < app.index_retry_at_ns) return;
    app.index_retry_at_ns = 0;  // the next failure schedules the next, longer wait
    startIndexWorker(app);
}

MetaJobEnd endMetaJob(AppState& app) {
    MessageSlot& slot = app.vault.meta;
    // Joining first makes the status final, but it blocks while the job still runs. The error is
    // copied out before the reset, and an idle slot returns without changing the collected flag or
    // the kind.
    joinWorkerThread(slot.job.thread);
    MetaJobEnd end;
    end.status = jobStatus(slot.job);
    if (end.status == JobStatus::idle) return end;
    end.error = slot.job.error;
    jobReset(slot.job);
    app.meta_job_collected = true;
    app.meta_job_kind = MetaJobKind::none;
    return end;
}

std::optional<std::string> finishMetaJob(AppState& app) {
    MetaJobEnd end = endMetaJob(app);
    // Stays empty after a success, for an idle slot, and for a failure with the editor closed, so
    // an empty result does not mean that the save succeeded.
    std::optional<std::string> shown;
    if (end.status == JobStatus::failed) {
        if (app.modal && app.modal->kind == ModalKind::meta_editor) shown = std::move(end.error);
    } else if (end.status == JobStatus::done) {
        closeModalOf(app, ModalKind::meta_editor);
        startIndexWorker(app);
    }
    return shown;
}

void serviceFavQueue(AppState& app) {
    VaultState& v = app.vault;
    MessageSlot& slot = v.favorite;
    // A job still running passes through here and stops at the check below. A finished one frees
    // the slot, so the same call can start the next edit.
    if (slot.job.thread.joinable) {
        const JobStatus status = jobStatus(slot.job);
        if (status == JobStatus::done || status == JobStatus::failed) {
            joinWorkerThread(slot.job.thread);
            if (status == JobStatus::failed)
                app.fav_error = slot.job.error.empty() ? std::string("unknown error") : slot.job.error;
            else
                app.fav_error.reset();
            jobReset(slot.job);
            app.fav_request.reset();
            // The optimistic local change gives way to the server's index.
            if (status == JobStatus::failed) startIndexWorker(app);
        }
    }
    if (slot.job.thread.joinable || app.fav_request || app.fav_queue.empty() || !sessionOpen(app)) return;
    // After a failed edit the index load started above normally counts as running here, so queued
    // edits wait until it ends.
    if (anyRunning({&v.meta.job, &v.tagOp.job, &v.sync.job, &v.apply.job, &app.registration_job.job,
                    &app.password_job.job, &v.indexJob}))
        return;
    app.fav_request = std::move(app.fav_queue.front());
    app.fav_queue.pop_front();
    // The edit has already left the queue and is not put back. As with a job that failed, loading
    // the index again undoes the local change.
    if (!spawnFavWorker(v, *app.fav_request)) {
        app.fav_error = slot.job.error;
        jobReset(slot.job);
        app.fav_request.reset();
        startIndexWorker(app);
    }
}

bool syncPulledLoadedIndex(const VaultState& v) {
    // The statuses are tested first, so the hashes are compared only once neither worker can be
    // writing them. A failed sync gives false and so leads to a fresh load.
    return jobStatus(v.sync.job) == JobStatus::done && v.sync.pulledIndex &&
           jobStatus(v.indexJob) == JobStatus::done && v.index && v.sync.pulledIndexHash == v.indexHash;
}

bool takeSyncEnd(AppState& app) {
    if (app.sync_end_handled) return false;
    const JobStatus status = jobStatus(app.vault.sync.job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    // The slot keeps its done or failed status after the join, which syncPulledLoadedIndex still
    // needs below; `sync_end_handled` is what stops the end from being taken twice. The config is
    // replaced before any index load starts, and a failed or empty read keeps the old one.
    joinWorkerThread(app.vault.sync.job.thread);
    handOffPendingMeta(app);
    if (sessionOpen(app)) {
        // The worker saved a new sync head; the next job must start from it.
        if (auto config = loadConfig(app.vault.env); config && *config) app.vault.config = std::move(**config);
    }
    if (!syncPulledLoadedIndex(app.vault)) startIndexWorker(app);
    app.sync_end_handled = true;
    return true;
}

// ---- Pending metadata -----------------------------------------------------------------------

void requeuePendingMeta(AppState& app) {
    std::vector<PendingMeta>& work = app.vault.pendingQueue;
    try {
        // Reserving the full size first means the moves below never grow the list, so either all
        // entries move or none. With 2 waiting and 3 pending it reserves 5. If that fails, the job
        // starts without the pending ones.
        work.reserve(work.size() + app.pending_meta.size());
    } catch (const std::bad_alloc&) {
        return;
    }
    for (PendingMeta& entry : app.pending_meta) work.push_back(std::move(entry));
    app.pending_meta.clear();
}

void handOffPendingMeta(AppState& app) {
    std::vector<PendingMeta>& work = app.vault.pendingQueue;
    // While either job runs, its worker may be using the list, so the GUI thread must not touch
    // it. The empty check also spares a needless write of gui.json.
    if (work.empty() || jobRunning(app.vault.sync.job) || jobRunning(app.vault.apply.job)) return;
    for (PendingMeta& entry : work) {
        if (entry.done) continue;
        try {
            app.pending_meta.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            // Lost for this run only: it is still in gui.json from before.
        }
    }
    work.clear();
    saveGuiSettings(app);
}

// ---- The adopted index ---------------------------------------------------------------------

void rekeyFolderEntries(AppState& app, std::string_view old_path, std::string_view new_path) {
    if (!sessionOpen(app)) return;
    // The local move shows at once, while the queued edit waits for serviceFavQueue. The edit is
    // queued even when no index is adopted, and it copies both paths because it outlives the
    // caller's views.
    if (indexAdopted(app)) moveFolderMeta(*app.adopted_index, old_path, new_path);
    rebuildFavoriteLists(app);
    FavEdit edit;
    edit.present = true;
    edit.kind = FavKind::move_folder_meta;
    edit.path.assign(old_path);
    edit.newPath.assign(new_path);
    app.fav_queue.push_back(std::move(edit));
}

void rebuildFavoriteLists(AppState& app) {
    // Clearing comes before the null check, so without an adopted index both lists end up empty
    // instead of keeping old entries.
    app.favorite_folders.clear();
    app.favorite_docs.clear();
    if (!app.adopted_index) return;
    for (const auto& folder : app.adopted_index->folders)
        if (folder.value.favorited) app.favorite_folders.push_back(folder.key);
    for (const auto& doc : app.adopted_index->docs) {
        if (!doc.value.favorited) continue;
        app.favorite_docs.push_back(docRelPath(doc.value));
    }
}

// ---- Quit -----------------------------------------------------------------------------------

void cancelAllJobs(AppState& app) {
    // Must run before joinAllJobs: a link job waiting for the other device would otherwise hold
    // the join until its own deadline. The release stores pair with the acquire loads in the quit
    // clock.
    app.new_device_link.cancel.store(1, std::memory_order_release);
    app.quitting.store(1, std::memory_order_release);
}

void joinAllJobs(AppState& app) {
    VaultState& v = app.vault;
    // Covers slots that the start checks leave out, such as approval, unlock and the size sweep,
    // because workers may still write into AppState. No status is read and no slot is reset.
    joinThreads({&v.tagOp.job, &app.registration_job.job, &app.contact_job.job, &v.meta.job, &v.favorite.job,
                 &v.sync.job, &v.apply.job, &v.indexJob, &app.approve_job, &app.password_job.job,
                 &app.recovery_job.job, &app.unlock_job.job, &app.token_job, &app.browser.sweep.job});
}

}  // namespace ridaz
