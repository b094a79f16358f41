// The index worker: loads the vault index after unlocking and after every
// change that may have altered the server's copy, and on the way lets the
// account library make sure the account has its sharing keys.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "core/index/VaultIndex.hpp"
#include "core/sync/VaultState.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

struct SearchIndex;

// What the index worker acts on, copied when the job starts.
struct IndexRequest {
    // The loaded config's user record's user_guid; none without a loaded
    // config or a user record, which skips the share-key step.
    std::optional<std::string> accountId;
    // Where the synced record and the vault are, for the bytes filed again
    // that the loaded index shows (noteShownIndex); no vault path, no note.
    Environment env;
    std::string vaultPath;
};

// The end of an index load as its slot shows it.
struct IndexOutcome {
    JobStatus status = JobStatus::failed;
    std::string_view error;                  // an error name; empty when done
    std::shared_ptr<const VaultIndex> index; // done: the index to store
    // done: the search index loaded from the bytes the sealed index carries,
    // or null with the error that stopped it (the load itself still counts)
    std::shared_ptr<SearchIndex> search;
    std::optional<std::string> hash;         // done: the hash of the bytes fetched
    std::optional<Error> searchError;
};

// Fetches and opens the index, runs the share-key step on it when there is
// an account id and a step, and returns the index to store (the one with new
// sharing keys when the step uploaded it) with its search index, loaded here
// so the GUI thread never parses or builds one. An index that carries no
// search bytes but holds documents gets its search index built from them.
// Bytes another device filed again where this device's copy of them stands
// are noted in the synced record as the index is loaded: its user sees them
// as the document shown. Only the fetch can fail the load.
IndexOutcome indexWorker(Session& session, const IndexRequest& request, const ShareKeyStep& shareKeys);

// On the GUI thread, with a session open: joins the previous index job,
// copies the request from `state` and runs the worker on the index slot. When
// it ends done, the loaded index and its search index replace
// `state.index` and `state.searchIndex` before the status is stored; a failed load keeps the previous index. A failed spawn leaves the
// slot failed with the error's name and returns it.
Status startIndexWorker(VaultState& state);

}  // namespace ridaz
