// The settings screen's account changes: a new passphrase, a fresh set of
// recovery keys, new contact details. Each is a job of its own slot: a plain
// body (request in, sentence or results out) and a worker that hands the
// result to the slot, then stores the status with release order, then wakes
// the GUI.
//
// A passphrase change re-wraps the vault key for the next epoch and tells the
// server first; account.mek is rewritten only after the server took it, and
// other devices notice the higher epoch and re-authenticate.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/RecoveryKeys.hpp"
#include "account/RegistrationWorker.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// The new account keys as PUT /v1/auth/account sends them.
struct AccountKeysText {
    std::string account_salt;   // 32 hex digits
    std::string verifier_hash;  // 64
    std::string wrapped_mek;    // 144
    std::uint32_t key_epoch = 0;
    std::uint32_t suite_version = 1;
};

// PUT /v1/auth/account with the bearer line: account_salt, verifier_hash,
// wrapped_mek, key_epoch, suite_version, in this order; unjudged.
Result<HttpResponse> putAccountKeys(ApiClient& client, const AccountKeysText& keys);

// PUT /v1/auth/user with the bearer line: email and phone, each the hex of
// its bytes or null; unjudged.
Result<HttpResponse> putContactDetails(ApiClient& client, const std::optional<std::string>& email,
                                       const std::optional<std::string>& phone);

// What every settings job starts from: the open session's vault key, none
// while the vault is locked. Copied when the job starts.
struct SessionKey {
    std::optional<Key32> vault_key;
};

// A settings job's outcome: failed with a sentence or an error's name, or
// done.
struct AccountChangeResult {
    JobStatus status = JobStatus::failed;
    std::string sentence;
    std::vector<SecretString> recovery_phrases;  // the rotation's new keys, for display
    bool phrases_in_index = false;  // the rotation's new keys reached the vault index too
};

// The bodies. `newPassphrase` and the contact texts are the settings fields'
// texts before their first zero byte.
AccountChangeResult runChangePassword(std::string_view newPassphrase, const SessionKey& session,
                                      const AccountJobContext& context);
AccountChangeResult runRotateRecovery(const SessionKey& session, const AccountJobContext& context);
AccountChangeResult runSaveContact(std::string_view email, std::string_view phone, const AccountJobContext& context);

// The password and contact slots: a sentence (the job's error) and the status.
struct AccountChangeSlot {
    WorkerJob job;
};

// The recovery slot also hands the new keys over, marked fresh until the
// screen has shown them.
struct RecoverySlot {
    std::vector<SecretString> phrases;
    bool fresh = false;
    // The new keys are in the vault index too; when not, "Show recovery
    // keys" would still list the old ones, and the user has to be told.
    bool in_index = false;
    WorkerJob job;  // last, so it is joined first
};

// Workers: each copies its request, runs its body on a worker thread and
// hands the result to its slot (jobStart; the GUI thread checks the slot is
// idle first).
Status changePasswordWorker(AccountChangeSlot& slot, std::string newPassphrase, SessionKey session,
                            AccountJobContext context);
Status rotateRecoveryWorker(RecoverySlot& slot, SessionKey session, AccountJobContext context);
Status saveContactWorker(AccountChangeSlot& slot, std::string email, std::string phone, AccountJobContext context);

}  // namespace ridaz
