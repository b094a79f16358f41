/*
 * Carries out the three account changes against the server and reports each one to a settings
 * slot. A worker moves its request into a job; on the worker thread the job runs the plain body,
 * which returns an AccountChangeResult, and finish turns that into the job's end. The bodies build
 * the client from the stored config before sending and turn both errors and HTTP statuses into a
 * sentence. Order matters twice: the server has to accept new keys before a local file or the
 * index follows, and a slot's fields have to be filled before finish publishes the status.
 */
#include "account/AccountChanges.hpp"

#include <utility>

#include "account/InputChecks.hpp"
#include "account/KeyFiles.hpp"
#include "account/KeyHierarchy.hpp"
#include "account/LogIn.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

// An HTTP status such as 401 is not an error here; it comes back as a value for sendNewPassphrase
// to judge. The text fields must already be hex, since they are written as they stand.
Result<HttpResponse> putAccountKeys(ApiClient& client, const AccountKeysText& keys) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "account_salt");
    jsonString(w, keys.account_salt);
    jsonKey(w, "verifier_hash");
    jsonString(w, keys.verifier_hash);
    jsonKey(w, "wrapped_mek");
    jsonString(w, keys.wrapped_mek);
    jsonKey(w, "key_epoch");
    jsonUint(w, keys.key_epoch);
    jsonKey(w, "suite_version");
    jsonUint(w, keys.suite_version);
    jsonObjectEnd(w);
    return apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/account", w.out, true);
}

Result<HttpResponse> putContactDetails(ApiClient& client, const std::optional<std::string>& email,
                                       const std::optional<std::string>& phone) {
    JsonWriter w;
    jsonObjectBegin(w);
    // Both keys go out on every call, so one contact detail can't be sent without also stating the
    // other.
    jsonKey(w, "email");
    jsonOptionalTextHex(w, email);
    jsonKey(w, "phone");
    jsonOptionalTextHex(w, phone);
    jsonObjectEnd(w);
    return apiJsonRequest(client, HttpMethod::PUT, "/v1/auth/user", w.out, true);
}

namespace {

// The status needs no setting, because an AccountChangeResult starts out as failed; done() is the
// one that has to change it.
AccountChangeResult failed(std::string_view sentence) {
    AccountChangeResult result;
    result.sentence = std::string(sentence);
    return result;
}

AccountChangeResult failed(Error error) { return failed(errorName(error)); }

AccountChangeResult done() {
    AccountChangeResult result;
    result.status = JobStatus::done;
    return result;
}

// Steps after the local checks of a passphrase change; their errors become
// the sentences of the change's table.
Result<AccountChangeResult> sendNewPassphrase(std::string_view passphrase, const Key32& vaultKey, ApiClient& client,
                                              const AccountJobContext& context) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(context.env));
    if (!config || !config->user) return fail(Error::MissingUser);
    // The Account Secret goes into the new wrap together with the passphrase, so a device without
    // it can't go on.
    if (!config->user->account_secret) return fail(Error::NoAccountSecret);
    AccountSecret secret;
    if (!hexDecodeInto(config->user->account_secret->view(), secret.bytes)) return fail(Error::CorruptState);
    AccountMekFile current = RIDAZ_TRY(readAccountMek(context.env));
    // Checked before the addition, so the new epoch can't pass kKeyEpochMax. With 4 in the file, 5
    // goes into the wrap, the request and the new file alike.
    if (current.key_epoch == kKeyEpochMax) return fail(Error::EpochOverflow);
    const std::uint32_t epoch = current.key_epoch + 1;

    const std::string& accountId = config->user->user_guid;
    // The vault key goes in unchanged; what is new is the salt, the verifier and the wrap around
    // it.
    AccountWrap wrap =
        RIDAZ_TRY(makeAccountWrap(context.random, passphrase, secret, accountId, vaultKey, epoch, context.cost));
    AccountKeysText text;
    // Hex doubles each length: the 16-byte salt becomes 32 digits, the 72-byte wrap 144.
    text.account_salt = hexEncode(wrap.account_salt);
    text.verifier_hash = hexEncode(wrap.verifier_hash);
    text.wrapped_mek = hexEncode(wrap.wrapped_mek.bytes);
    text.key_epoch = epoch;
    text.suite_version = kSuiteVersion;
    HttpResponse response = RIDAZ_TRY(putAccountKeys(client, text));
    // These two return a value, not an Error, so their sentences pass through runChangePassword
    // without meeting its error table.
    if (response.status == 401) return failed("Your session expired. Reopen Settings and try again.");
    if (response.status != 200) return failed("The server rejected the change.");
    // Reached only after a 200, so a refused change leaves the old file in place. The verifier
    // hash went to the server and is not kept in this file.
    AccountMekFile next;
    next.key_epoch = epoch;
    next.account_salt = wrap.account_salt;
    next.wrapped_mek = wrap.wrapped_mek;
    RIDAZ_TRY(writeAccountMek(context.env, next));
    return done();
}

// The new keys' phrases into the index through the edit loop, so that an
// edit another device pushed meanwhile is kept and the upload is tried again
// on it. The server holds the new keys' records already, so whatever happens
// here the rotation is done; whether the index took them is reported.
bool keepPhrasesInIndex(const RecoveryKeySet& keys, const Key32& vaultKey, ApiClient client,
                        const AccountJobContext& context) {
    // The session takes the client over, which is why it arrives by value.
    Session session{context.random, systemWallClock(), std::move(client), vaultKey};
    Result<FetchedIndex> fetched = fetchIndex(session.random, session.client, session.vaultKey);
    if (!fetched) return false;
    // One time for the whole edit, so the new entries all carry the same stamp even when the loop
    // runs the edit again.
    const std::int64_t now = context.clock();
    // The edit may run more than once, each time on a newer index. It replaces the list instead of
    // adding to it, so a second run gives the same entries and no duplicates.
    Status put = runIndexEditLoop(session, *fetched, now, [&](VaultIndex& index) -> Status {
        // Wiped first, because clear() frees the strings without overwriting their bytes.
        for (RecoveryKeyEntry& entry : index.recovery_keys) wipe(entry.phrase);
        index.recovery_keys.clear();
        for (const RecoveryKey& key : keys.keys)
            index.recovery_keys.push_back(RecoveryKeyEntry{std::string(key.phrase.view()), key.recovery_id, now});
        return {};
    });
    // The fetched index still holds phrases as plain strings; they are wiped whether or not the
    // edit went through.
    for (RecoveryKeyEntry& entry : fetched->index.recovery_keys) wipe(entry.phrase);
    return put.has_value();
}

}  // namespace

AccountChangeResult runChangePassword(std::string_view newPassphrase, const SessionKey& session,
                                      const AccountJobContext& context) {
    if (!session.vault_key) return failed("Your session is locked.");
    Result<ApiClient> client = apiClientFromConfig(context.env);
    if (!client) {
        if (client.error() == Error::MissingDevice) return failed("No registered device to authenticate the change.");
        return failed(client.error());
    }
    // The lambda gives RIDAZ_TRY a Result to return into. An error from the passphrase check or
    // from sendNewPassphrase lands in `sent` and is put into words below, while this function
    // itself returns no Result.
    Result<AccountChangeResult> sent = [&]() -> Result<AccountChangeResult> {
        RIDAZ_TRY(checkNewPassphrase(newPassphrase));
        return sendNewPassphrase(newPassphrase, *session.vault_key, *client, context);
    }();
    // A value here is either done or a failure that already has its sentence.
    if (sent) return std::move(*sent);
    switch (sent.error()) {
        case Error::PasswordTooShort: return failed("Passphrase must be at least 8 characters.");
        case Error::PasswordTooWeak: return failed("That passphrase is too weak.");
        case Error::NoAccountSecret:
            return failed("This device has no Account Secret, so it can't change the password.");
        case Error::NotInitialized: return failed("No account material on this device yet.");
        default: return failed(sent.error());
    }
}

AccountChangeResult runRotateRecovery(const SessionKey& session, const AccountJobContext& context) {
    if (!session.vault_key) return failed("Your session is locked.");
    Result<ApiClient> client = apiClientFromConfig(context.env);
    if (!client) {
        if (client.error() == Error::MissingDevice) return failed("No registered device to authenticate the rotation.");
        return failed(client.error());
    }
    // Three outcomes are told apart: the config can't be loaded, there is none, or it has no user.
    // The last two share one sentence.
    Result<std::optional<Config>> config = loadConfig(context.env);
    if (!config) return failed(config.error());
    if (!*config || !(*config)->user) return failed("No account on this device.");
    Result<RecoveryKeySet> keys = makeRecoveryKeys(context.random, *session.vault_key, (*config)->user->user_guid);
    if (!keys) return failed(keys.error());
    std::vector<RecoveryRecord> records = recoveryRecordsOf(*keys);
    Result<HttpResponse> uploaded = uploadRecoveryRecords(*client, records);
    // No response and a refusal read the same to the user. Returning here keeps the index
    // untouched, so it doesn't list keys the server hasn't taken.
    if (!uploaded || uploaded->status != 200) return failed("The server rejected the new recovery keys.");
    AccountChangeResult result = done();
    // The client is moved away, so this must stay its last use, after the upload.
    result.phrases_in_index = keepPhrasesInIndex(*keys, *session.vault_key, std::move(*client), context);
    // Filled even when the index didn't take the keys, since the server already counts on them and
    // the user still has to see them.
    for (const RecoveryKey& key : keys->keys) result.recovery_phrases.push_back(key.phrase);
    return result;
}

// Needs no session key, so unlike the other two bodies it also works while the vault is locked.
AccountChangeResult runSaveContact(std::string_view email, std::string_view phone, const AccountJobContext& context) {
    Result<ApiClient> client = apiClientFromConfig(context.env);
    if (!client) {
        if (client.error() == Error::MissingDevice) return failed("No registered device to authenticate the change.");
        return failed(client.error());
    }
    Result<HttpResponse> response = putContactDetails(*client, contactText(email), contactText(phone));
    if (!response) return failed(response.error());
    if (response->status == 401) return failed("The server rejected the change (unauthorized).");
    if (response->status != 200) return failed("The server could not save the contact details.");
    return done();
}

namespace {

// Must be the last step of a job: once the status is stored, the GUI thread may read the slot.
void finish(WorkerJob& job, const AccountChangeResult& result, const Refresh& refresh) {
    if (result.status == JobStatus::done)
        jobFinish(job, JobStatus::done, refresh);
    else
        jobFail(job, result.sentence, refresh);
}

}  // namespace

Status changePasswordWorker(AccountChangeSlot& slot, std::string newPassphrase, SessionKey session,
                            AccountJobContext context) {
    // The passphrase moves into a type that zeroes itself, and the plain copy is wiped before the
    // job starts. The caller's own string is still the caller's to wipe.
    SecretString passphrase(newPassphrase);
    wipe(newPassphrase);
    // The slot is captured by reference and must outlive the job; the rest is owned by the job.
    return jobStart(slot.job, [&slot, passphrase = std::move(passphrase), session = std::move(session), context] {
        finish(slot.job, runChangePassword(passphrase.view(), session, context), context.refresh);
    });
}

Status rotateRecoveryWorker(RecoverySlot& slot, SessionKey session, AccountJobContext context) {
    // Emptied before the job starts, so a failed rotation can't leave an earlier run's keys on
    // show as new.
    slot.phrases.clear();
    slot.fresh = false;
    slot.in_index = false;
    return jobStart(slot.job, [&slot, session = std::move(session), context] {
        AccountChangeResult result = runRotateRecovery(session, context);
        if (result.status == JobStatus::done) {
            slot.phrases = std::move(result.recovery_phrases);
            slot.fresh = true;
            slot.in_index = result.phrases_in_index;
        }
        // The phrases have been moved out of the result by now; finish reads just the status and
        // the sentence.
        finish(slot.job, result, context.refresh);
    });
}

Status saveContactWorker(AccountChangeSlot& slot, std::string email, std::string phone, AccountJobContext context) {
    // The job owns both strings, so the views runSaveContact takes stay valid while it runs.
    return jobStart(slot.job, [&slot, email = std::move(email), phone = std::move(phone), context] {
        finish(slot.job, runSaveContact(email, phone, context), context.refresh);
    });
}

}  // namespace ridaz
