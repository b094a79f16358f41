// The two sharing jobs of the meta/share slot: sending a share from the
// share dialog, and fetching the "Shared with me" list.
//
// Each body is a plain function of what it was given when its job started;
// the spawn functions run it on a worker thread of the slot and hand its
// outcome over: the result fields first, then the status with release order,
// then refresh. They run in the meta/share slot (VaultState's `meta`), one
// job at a time, and use the open session's client without a lock: the shell
// starts no other user of it while the slot runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/IncomingShares.hpp"
#include "account/ShareSend.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Secret.hpp"
#include "core/sync/VaultState.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// The share dialog's sentences.
inline constexpr std::string_view kShareNoAccountSentence = "This device has no account.";
inline constexpr std::string_view kShareNoKeysSentence = "Sharing keys aren't set up yet. Try again in a moment.";
inline constexpr std::string_view kShareRecipientSentence = "Could not find or verify that recipient.";
inline constexpr std::string_view kShareFileGoneSentence = "That file is no longer in the vault.";
inline constexpr std::string_view kShareNothingMatchedSentence = "Nothing matched.";
inline constexpr std::string_view kShareNotCreatedSentence = "Could not create the share.";

// The slot's error texts when no error value names the failure.
inline constexpr std::string_view kNoAccount = "no account";
inline constexpr std::string_view kNoShareKeys = "no share keys";

// The sharing account as the loaded config's user record names it.
struct ShareOwner {
    std::string account_id;  // user_guid
    std::string username;
};

// What a share job acts on, copied from the application state when it starts.
struct ShareSendRequest {
    bool fromShareDialog = false;    // the open modal is the share dialog
    std::optional<ShareOwner> owner; // none without a loaded config or a user record
    SharePath file;                  // the file the metadata editor shows
    std::string recipient;           // the dialog's username, at most 128 bytes
};

// How a share job ended.
struct ShareSendOutcome {
    JobStatus status = JobStatus::failed;
    std::string error;     // an error's name, kNoAccount or kNoShareKeys; empty when done
    std::string sentence;  // for the person; empty when done
    std::optional<ShareResult> result;
};

// The sentence the dialog shows for a failed share.
std::string_view shareFailureSentence(Error error);

// The body: fetches the index afresh, takes the sharing keys out of it and
// shares the one file with the recipient.
ShareSendOutcome shareSendWorker(Session& session, const ShareSendRequest& request);

// How a fetch of the incoming list ended.
struct SharedFetchOutcome {
    JobStatus status = JobStatus::failed;
    std::string error;                   // an error's name; empty when done
    std::vector<IncomingShareRow> rows;  // done: at most 200
};

SharedFetchOutcome sharedFetchWorker(Session& session);

// What the share dialog shows of the last share job.
struct ShareDialogResult {
    std::string sentence;  // a failed job's sentence; empty after success
    std::uint64_t items = 0;
    bool present = false;  // a share was made: the three fields below hold it
    std::string share_id;
    std::string safety_number;
};

// The "Shared with me" rows; a failed fetch leaves them as they were.
struct IncomingShareList {
    std::vector<IncomingShareRow> rows;  // at most 200
};

// On the GUI thread. A request that does not come from the share dialog
// starts nothing and leaves the slot as it is. Otherwise the dialog's old
// result is cleared and the body runs on the slot's thread; `session`,
// `slot` and `dialog` must outlive the job.
Status spawnShareSend(MessageSlot& slot, ShareDialogResult& dialog, Session& session, ShareSendRequest request,
                      Refresh refresh);

// On the GUI thread: runs the fetch on the slot's thread; the rows replace
// `list` only when it succeeds.
Status spawnSharedFetch(MessageSlot& slot, IncomingShareList& list, Session& session, Refresh refresh);

}  // namespace ridaz
