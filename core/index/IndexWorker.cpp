/*
 * Loads the vault index as a background job and publishes it in the vault state. startIndexWorker
 * copies the request out of the state, and its job calls indexWorker, which runs loadIndex and
 * turns a failed allocation into a failed outcome. Results travel back as an IndexOutcome value,
 * so the job writes the state's index fields in one place, and only after a load that ended done.
 */
#include "core/index/IndexWorker.hpp"

#include <new>

#include "core/search/SearchIndex.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace ridaz {

namespace {

IndexOutcome indexFailed(std::string_view error) {
    IndexOutcome outcome;
    outcome.error = error;
    return outcome;
}

// The search index of a fetched index: its carried bytes, or, when it
// carries none, one built from its documents.
void loadSearchIndex(const FetchedIndex& fetched, IndexOutcome& outcome) {
    // Lives outside the block that fills it, because `bytes` may point into it until
    // SearchIndex::load has run.
    std::vector<std::uint8_t> built;
    std::span<const std::uint8_t> bytes = fetched.search;
    if (bytes.empty() && !fetched.index.docs.empty()) {
        auto made = buildSearchIndex(fetched.index);
        if (!made) {
            outcome.searchError = made.error();
            return;
        }
        built = std::move(*made);
        bytes = built;
    }
    // An index without documents lands here and gets an empty search index, so a null `search` is
    // left for the error cases.
    if (bytes.empty()) {
        outcome.search = std::make_shared<SearchIndex>();
        return;
    }
    auto loaded = SearchIndex::load(bytes);
    if (!loaded) {
        outcome.searchError = loaded.error();
        return;
    }
    outcome.search = std::make_shared<SearchIndex>(std::move(*loaded));
}

IndexOutcome loadIndex(Session& session, const IndexRequest& request, const ShareKeyStep& shareKeys) {
    auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return indexFailed(errorName(fetched.error()));
    // Runs before anything is taken from `fetched`, so the hash, index and search index below
    // reflect what the step left there.
    if (request.accountId && shareKeys.run) shareKeys.run(shareKeys.context, session, *request.accountId, *fetched);
    if (!request.vaultPath.empty()) noteShownIndex(request.env, request.vaultPath, fetched->index);
    IndexOutcome outcome;
    outcome.status = JobStatus::done;
    loadSearchIndex(*fetched, outcome);
    outcome.hash = fetched->hash;
    // Moved out last: loadSearchIndex still reads the documents.
    outcome.index = std::make_shared<const VaultIndex>(std::move(fetched->index));
    return outcome;
}

}  // namespace

IndexOutcome indexWorker(Session& session, const IndexRequest& request, const ShareKeyStep& shareKeys) {
    try {
        return loadIndex(session, request, shareKeys);
    } catch (const std::bad_alloc&) {
        return indexFailed(errorName(Error::OutOfMemory));
    }
}

Status startIndexWorker(VaultState& state) {
    require(state.session.has_value(), "index worker started without a session");
    IndexRequest request;
    if (state.config && state.config->user) request.accountId = state.config->user->user_guid;
    request.env = state.env;
    request.vaultPath = state.vaultPath;
    return jobStart(state.indexJob, [&state, request = std::move(request), shareKeys = state.shareKeyStep,
                                     refresh = state.refresh] {
        IndexOutcome outcome = indexWorker(*state.session, request, shareKeys);
        if (outcome.status != JobStatus::done) return jobFail(state.indexJob, outcome.error, refresh);
        // Stored before jobFinish, so whoever sees the status done finds the new index. The search
        // error is assigned even when empty, which clears one from an earlier load.
        state.index = std::move(outcome.index);
        state.searchIndex = std::move(outcome.search);
        state.searchIndexError = outcome.searchError;
        state.indexHash = std::move(outcome.hash);
        jobFinish(state.indexJob, JobStatus::done, refresh);
    });
}

}  // namespace ridaz
