// The part of the application state that the vault's workers read and
// write: the open session, the loaded config and index, the held plan, the
// scan cache, the pending metadata and the job slots of the vault's workers.
// The application embeds it; refresh, the hand-off of pending metadata and
// the index worker's share-key step are injected, so every worker runs
// headless in tests.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Environment.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/index/MetadataEdits.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

struct SearchIndex;

// The unlocked account: what a worker needs to talk to the server and to open
// what it sends. The client is used by one job at a time; the shell starts no
// second user of it while one runs.
struct Session {
    RandomSource random;  // secure random bytes for keys, nonces and ids
    WallClock clock;      // time stamps, document ids, the auto-sync age rule
    ApiClient client;     // bearer line of the current access token
    Key32 vaultKey;       // seals the index and wraps the file keys
};

// How the apply step and the auto-sync pass group plan rows into one upload
// of the index: a batch closes after `maxMs` of preparing rows or at
// `maxRows`, whichever comes first, so progress shows and a pass cut off
// loses the filing of one batch at most.
struct FilingLimits {
    std::size_t maxRows = 1000;
    std::int64_t maxMs = 1000;
};

// Applies the metadata the user entered for files that were not in the index
// yet. The apply worker and the auto-sync pass run it after their rows; the
// queue it works on is handed over by the application before the job starts.
struct PendingMetaFlush {
    void* context = nullptr;
    void (*flush)(void* context, Session& session) = nullptr;
};

inline void flushPendingMetaNow(const PendingMetaFlush& step, Session& session) {
    if (step.flush) step.flush(step.context, session);
}

// The flush of a hand-off queue that outlives the jobs using it.
inline PendingMetaFlush pendingMetaFlushOf(std::vector<PendingMeta>& queue) {
    return PendingMetaFlush{&queue, [](void* context, Session& session) {
                                flushPendingMeta(*static_cast<std::vector<PendingMeta>*>(context), session);
                            }};
}

// The index worker's step that makes sure the account has its sharing keys.
// The keys belong to the account library, which provides the step; it runs
// on the freshly fetched index of an account with a user record and, when it
// uploads the index with new keys, leaves that index in `fetched`. It never
// fails the index load.
struct ShareKeyStep {
    void* context = nullptr;
    void (*run)(void* context, Session& session, std::string_view accountId, FetchedIndex& fetched) = nullptr;
};

// A job slot whose workers report a message besides the error text: the
// tag-operation, metadata and favorite slots.
struct MessageSlot {
    std::string message;  // cleared when a job is done
    WorkerJob job;        // last: its thread is joined before the message goes
};

// The sync slot, shared by "Sync Now" and the auto-sync pass.
struct SyncSlot {
    std::uint64_t filesWritten = 0;  // by the pull
    std::uint64_t rowsApplied = 0;   // by the auto-sync pass; 0 for "Sync Now"
    std::uint64_t rowsWaiting = 0;   // left by the auto-sync pass for a later one; cleared by an apply
    // Done: the pull fetched the index whose hash (none when the server had
    // none) is `pulledIndexHash`. Equal to `VaultState::indexHash`, the
    // loaded index is still the server's and need not be fetched again.
    bool pulledIndex = false;
    std::optional<std::string> pulledIndexHash;
    WorkerJob job;                   // last: its thread is joined before the results go
};

// The apply slot. The progress is the one value the GUI reads while the
// worker runs: the position of the row being applied, then the row count.
struct ApplySlot {
    std::atomic<std::uint64_t> progress{0};
    std::uint64_t total = 0;  // the plan's row count, set before the job starts
    std::uint64_t failedRows = 0;
    WorkerJob job;
};

// The vault's slice of the application state.
struct VaultState {
    Environment env;                           // home folder, server URL, CA file
    std::string vaultPath;                     // absolute path of the vault folder
    std::optional<Config> config;              // as loaded; workers write config.json, never this
    std::optional<Session> session;            // present while the account is unlocked
    // The loaded index and the held plan are shared, never edited in place:
    // a worker keeps the one it started with while the GUI replaces them.
    std::shared_ptr<const VaultIndex> index;   // null until the index worker loaded it
    // The search index loaded with `index`, handed to the GUI at adoption
    // (which takes it out of here), or null with why it did not load.
    std::shared_ptr<SearchIndex> searchIndex;
    std::optional<Error> searchIndexError;
    std::optional<std::string> indexHash;      // the hash `index` was fetched with; none for no index on the server
    std::shared_ptr<const SyncPlan> plan;      // the plan of the last "Scan for Changes"; null when none
    // Read and updated by the auto-sync pass and by "Scan for Changes" on
    // the GUI thread, which never scans while a sync job runs.
    ScanHashCache scanCache;
    // The hand-off queue: filled by the application before a sync or apply
    // job, flushed by the job, taken back (done entries dropped) after it.
    std::vector<PendingMeta> pendingQueue;
    PendingMetaFlush pendingMeta = pendingMetaFlushOf(pendingQueue);
    ShareKeyStep shareKeyStep;                 // none: the index worker loads without it
    FilingLimits filing;                       // the apply and auto-sync batches
    Refresh refresh;                           // wakes the GUI thread when a job ends
    // Slots last: destroying the state joins their threads before anything
    // those threads use goes away.
    SyncSlot sync;
    ApplySlot apply;
    // Keeps done while `index` is the one it loaded. While it runs the worker
    // replaces `index`, so the GUI neither reads nor copies `index` then.
    WorkerJob indexJob;
    MessageSlot tagOp;
    MessageSlot meta;    // metadata edits; the sharing jobs run in the same slot
    MessageSlot favorite;
};

}  // namespace ridaz
