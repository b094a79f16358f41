/*
 * Runs the two network jobs behind sharing and turns their failures into text for the dialog and
 * the slot. A spawn function on the GUI thread starts a worker body on the slot's thread; the body
 * touches no dialog state and returns an outcome struct. The closure around it then moves that
 * outcome into the referenced dialog or list and ends the job, so those writes must come before
 * jobFinish or jobFail.
 */
#include "account/ShareWorkers.hpp"

#include <utility>

#include "account/ShareKeys.hpp"
#include "core/index/IndexTransfer.hpp"

namespace ridaz {

namespace {

// The status is left at its default, failed, and the result stays empty.
ShareSendOutcome failedWith(std::string_view error, std::string_view sentence) {
    ShareSendOutcome outcome;
    outcome.error = std::string(error);
    outcome.sentence = std::string(sentence);
    return outcome;
}

}  // namespace

// A failed lookup and a failed key verification get the same sentence; the error name in the
// outcome still tells them apart. Upload and sealing errors fall to the default.
std::string_view shareFailureSentence(Error error) {
    switch (error) {
        case Error::DiscoveryFailed:
        case Error::UnverifiedRecipient: return kShareRecipientSentence;
        case Error::DocNotFound: return kShareFileGoneSentence;
        case Error::NoMatchingDocs: return kShareNothingMatchedSentence;
        default: return kShareNotCreatedSentence;
    }
}

ShareSendOutcome shareSendWorker(Session& session, const ShareSendRequest& request) {
    // The index is fetched afresh: the loaded one may miss what another
    // device changed, and a share must not hand out a key that is gone.
    Result<FetchedIndex> fetched = fetchIndex(session.random, session.client, session.vaultKey);
    // With an empty sentence the dialog shows no text for a failed fetch; only the slot's error
    // names it. This check comes before the account check, so without a connection a missing
    // account is not reported.
    if (!fetched) return failedWith(errorName(fetched.error()), {});
    if (!request.owner) return failedWith(kNoAccount, kShareNoAccountSentence);
    Result<std::optional<ShareKeys>> keys = shareKeysFromIndex(fetched->index);
    // The worker that loads the index publishes fresh keys; until then the
    // account has none to share with.
    if (!keys || !*keys) return failedWith(kNoShareKeys, kShareNoKeysSentence);

    // One listed file gives either one item or DocNotFound.
    ShareSelection selection;
    selection.kind = ShareKind::files;
    selection.files.push_back(request.file);
    Result<ShareResult> shared = sendShare(session, **keys, request.owner->account_id, request.owner->username,
                                           fetched->index, selection, request.recipient);
    if (!shared) return failedWith(errorName(shared.error()), shareFailureSentence(shared.error()));
    ShareSendOutcome outcome;
    outcome.status = JobStatus::done;
    outcome.result = std::move(*shared);
    return outcome;
}

SharedFetchOutcome sharedFetchWorker(Session& session) {
    SharedFetchOutcome outcome;
    Result<std::vector<IncomingShareRow>> rows = fetchIncomingShares(session.client);
    if (!rows) {
        outcome.error = std::string(errorName(rows.error()));
        return outcome;
    }
    outcome.status = JobStatus::done;
    outcome.rows = std::move(*rows);
    return outcome;
}

Status spawnShareSend(MessageSlot& slot, ShareDialogResult& dialog, Session& session, ShareSendRequest request,
                      Refresh refresh) {
    // A job started for another modal would end without a status, and the
    // slot would stay running for good: it is never started.
    if (!request.fromShareDialog) return {};
    // Cleared before jobStart, so the old result is gone even if the job does not start.
    dialog = ShareDialogResult{};
    return jobStart(slot.job, [&slot, &dialog, &session, refresh, request = std::move(request)] {
        ShareSendOutcome outcome = shareSendWorker(session, request);
        if (outcome.status == JobStatus::done) {
            // The result can be dereferenced unchecked because shareSendWorker sets it whenever
            // the status is done.
            dialog.items = outcome.result->items;
            dialog.share_id = std::move(outcome.result->share_id);
            dialog.safety_number = std::move(outcome.result->safety_number);
            dialog.present = true;
            dialog.sentence.clear();
            slot.message.clear();
            jobFinish(slot.job, JobStatus::done, refresh);
            return;
        }
        // The reset before the start left `present` false, so only the sentence needs writing.
        dialog.sentence = std::move(outcome.sentence);
        jobFail(slot.job, outcome.error, refresh);
    });
}

Status spawnSharedFetch(MessageSlot& slot, IncomingShareList& list, Session& session, Refresh refresh) {
    return jobStart(slot.job, [&slot, &list, &session, refresh] {
        SharedFetchOutcome outcome = sharedFetchWorker(session);
        if (outcome.status == JobStatus::done) {
            list.rows = std::move(outcome.rows);
            slot.message.clear();
            jobFinish(slot.job, JobStatus::done, refresh);
            return;
        }
        jobFail(slot.job, outcome.error, refresh);
    });
}

}  // namespace ridaz
