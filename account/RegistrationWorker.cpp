/*
 * Runs the create, log-in and recover forms as jobs and turns their outcomes into sentences for
 * the person. The three public starters go through startJob, which empties the slot's results and
 * hands request and context to jobStart. In the job, registrationWorker calls runRegistrationJob,
 * which picks the flow for the form, and then copies a finished result into the slot or reports
 * the failure sentence. The flows return plain results and leave the slot alone, so the slot is
 * written in just two places: startJob and registrationWorker.
 */
#include "account/RegistrationWorker.hpp"

#include <array>
#include <utility>

#include "account/KeyFiles.hpp"
#include "account/LogIn.hpp"
#include "account/InputChecks.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"

namespace ridaz {

namespace {

// Only status and sentence are set. The other fields keep their defaults, so a failure carries no
// username, secret or keys.
RegistrationResult registrationFailed(std::string_view sentence) {
    RegistrationResult result;
    result.status = JobStatus::failed;
    result.sentence = std::string(sentence);
    return result;
}

// For errors that have no sentence of their own: the person sees the error's name.
RegistrationResult registrationFailed(Error error) { return registrationFailed(errorName(error)); }

// The limit counts bytes and a shorter name passes whole. The cut is for display only:
// registerAccount has already saved the full name.
std::string shownUsername(std::string_view username) {
    return std::string(username.substr(0, kShownUsernameMax));
}

Result<ApiClient> clientFor(const AccountJobContext& context) {
    return apiClientInit(serverUrl(context.env), caFilePath(context.env), std::nullopt);
}

constexpr std::string_view kPassphraseTooShort = "Passphrase must be at least 8 characters.";
constexpr std::string_view kPassphraseTooWeak = "That passphrase is too weak.";
// Used by log-in and recovery, where the account may already have devices. Creating an account has
// no such case, since this device is its first.
constexpr std::string_view kDeviceNameTaken =
    "This account already has a device with that name. Choose a different device name.";

// Makes sure the vault key is in master.enc before registerAccount runs, since that call expects
// both the key and the file. An existing vault is opened with the typed passphrase, which then
// protects the new account as well.
RegistrationResult runCreate(const RegistrationRequest& request, std::string_view deviceName,
                             const AccountJobContext& context) {
    const std::string_view passphrase = request.passphrase.view();
    // Called for its error alone, so that a missing home directory is reported before any key is
    // read or made; the path itself is not used here.
    if (Result<std::string> home = ridazDir(context.env); !home) return registrationFailed(home.error());

    Key32 mek;
    Result<bool> hasVault = hasMasterKeyFile(context.env);
    if (hasVault && *hasVault) {
        // This device's vault becomes the new account's: its key, not a new one.
        Result<Key32> opened = readMasterKeyFile(context.env, passphrase, context.cost);
        if (!opened) {
            if (opened.error() == Error::WrongPassword)
                return registrationFailed("That passphrase doesn't match your existing vault.");
            return registrationFailed(opened.error());
        }
        mek = *opened;
    } else {
        if (Status drawn = randomFill(context.random, mek.bytes); !drawn) return registrationFailed(drawn.error());
        // The key is on disk before the first request. If registering then fails, nothing here
        // removes the file, so a second try finds a vault, must give the same passphrase and
        // offers the same key. Too short and too weak passphrases are reported by this call, so
        // they too stop the job before anything is sent.
        Status written = writeMasterKeyFile(context.env, context.random, passphrase, mek, context.cost);
        if (!written) {
            if (written.error() == Error::PasswordTooShort) return registrationFailed(kPassphraseTooShort);
            if (written.error() == Error::PasswordTooWeak) return registrationFailed(kPassphraseTooWeak);
            return registrationFailed(written.error());
        }
    }

    Result<ApiClient> client = clientFor(context);
    if (!client) return registrationFailed(client.error());
    Result<RegistrationOutcome> outcome =
        registerAccount(context.env, context.random, *client, passphrase, mek, contactText(request.email),
                        contactText(request.phone), request.invite_code, deviceName, context.cost, context.clock);
    if (!outcome) {
        // These are failures raised as error values, most of the named ones about what was typed.
        // A refusal by the server comes back as an outcome instead and is handled below.
        switch (outcome.error()) {
            case Error::EmailEmpty:
            case Error::EmailInvalid: return registrationFailed("That email address doesn't look valid.");
            case Error::PhoneEmpty:
            case Error::PhoneInvalid: return registrationFailed("That phone number isn't a valid international number.");
            case Error::UsernameUnavailable:
                return registrationFailed("Could not generate an available username. Please try again.");
            default: return registrationFailed(outcome.error());
        }
    }
    // The status here is neither 201 nor 409, because registerAccount redraws the username on 409.
    // Of the rest, only 403 is put down to the invite code.
    if (outcome->kind == RegistrationOutcome::Kind::rejected) {
        if (outcome->status == 403) return registrationFailed("Invite code is invalid or already used.");
        return registrationFailed("Server rejected the user registration.");
    }
    RegistrationResult result;
    result.status = JobStatus::done;
    result.username = shownUsername(outcome->username);
    result.account_secret = outcome->account_secret;
    // May be empty although the job is done: the account stands even when the server did not
    // confirm the recovery keys.
    result.recovery_keys = std::move(outcome->recovery_keys);
    return result;
}

// Decodes the Account Secret first, so a mistyped word is reported without a client being made or
// a request sent. The vault check is not made here but comes back from loginWithSecret as
// AlreadyInitialized.
RegistrationResult runLogIn(const RegistrationRequest& request, std::string_view username,
                            std::string_view deviceName, const AccountJobContext& context) {
    Result<AccountSecret> secret = wordsToSecret(request.words.view());
    if (!secret) {
        switch (secret.error()) {
            case Error::WrongWordCount: return registrationFailed("Your Account Secret should be exactly 12 words.");
            case Error::UnknownWord: return registrationFailed("That Account Secret has a word that isn't in the list.");
            // Covers every remaining decoding error, so a wrong checksum ends here: 12 listed
            // words that do not belong together.
            default: return registrationFailed("That Account Secret didn't check out. A word is likely mistyped.");
        }
    }
    Result<ApiClient> client = clientFor(context);
    if (!client) return registrationFailed(client.error());
    Result<LoginOutcome> outcome = loginWithSecret(context.env, context.random, *client, username,
                                                   request.passphrase.view(), *secret, deviceName, context.cost);
    if (!outcome) {
        switch (outcome.error()) {
            case Error::AlreadyInitialized: return registrationFailed("This device already has a vault.");
            case Error::SuiteMismatch:
                return registrationFailed("This account uses a newer crypto suite. Update Ridaz and try again.");
            case Error::InvalidResponse: return registrationFailed("The server sent an unexpected response.");
            case Error::AuthenticationFailed: return registrationFailed("Could not recover the vault key from this account.");
            default: return registrationFailed(outcome.error());
        }
    }
    switch (outcome->kind) {
        case LoginOutcome::Kind::ok: break;
        case LoginOutcome::Kind::rejected: return registrationFailed("Username, passphrase, or Account Secret is wrong.");
        case LoginOutcome::Kind::conflict: return registrationFailed(kDeviceNameTaken);
        case LoginOutcome::Kind::server_error:
            // A 401 may also arrive under this kind. It gets the same sentence as rejected, which
            // does not say which of the three entries was wrong.
            if (outcome->status == 401) return registrationFailed("Username, passphrase, or Account Secret is wrong.");
            return registrationFailed("The server rejected the login.");
    }
    // Username and secret stay empty, because the person has just typed both and there is nothing
    // new to show.
    RegistrationResult result;
    result.status = JobStatus::done;
    return result;
}

// Here request.words is the recovery key, not an Account Secret, and the passphrase is the new one
// to be set. Everything that can be checked on the device is checked before recoverAccount, since
// a completed reset uses up the key.
RegistrationResult runRecover(const RegistrationRequest& request, std::string_view username,
                              std::string_view deviceName, const AccountJobContext& context) {
    constexpr std::string_view kNewTooShort = "Your new passphrase must be at least 8 characters.";
    constexpr std::string_view kNewTooWeak = "That new passphrase is too weak.";
    constexpr std::string_view kHasVault = "This device already has a vault. Log in or change the passphrase instead.";
    const std::string_view passphrase = request.passphrase.view();

    Result<ApiClient> client = clientFor(context);
    if (!client) return registrationFailed(client.error());
    // Any error other than PasswordTooShort is shown as too weak.
    if (Status checked = checkNewPassphrase(passphrase); !checked)
        return registrationFailed(checked.error() == Error::PasswordTooShort ? kNewTooShort : kNewTooWeak);
    if (Result<std::string> home = ridazDir(context.env); !home) return registrationFailed(home.error());
    Result<bool> hasVault = hasMasterKeyFile(context.env);
    if (!hasVault) return registrationFailed(hasVault.error());
    // Recovery writes a new master.enc, so a device that already has one is turned away before the
    // key is spent.
    if (*hasVault) return registrationFailed(kHasVault);

    Result<RecoveryOutcome> outcome = recoverAccount(context.env, context.random, *client, request.words.view(),
                                                     passphrase, username, deviceName, context.cost);
    if (!outcome) {
        switch (outcome.error()) {
            case Error::WrongWordCount:
            case Error::UnknownWord:
            case Error::BadChecksum:
                return registrationFailed("That recovery key isn't a valid 12-word key. Check for a mistyped word.");
            case Error::InvalidResponse: return registrationFailed("The server sent an unexpected response.");
            // The server accepted the proof, but the wrap it returned did not open for this
            // phrase, account id and epoch. Retyping the words would not help, hence a sentence
            // apart from the one for mistyped keys.
            case Error::AuthenticationFailed:
                return registrationFailed("That recovery key proved out but couldn't unlock your vault key.");
            case Error::EpochOverflow:
                return registrationFailed("This account's key counter is exhausted and can't be reset automatically.");
            // This and the two passphrase errors were checked above, but recoverAccount can still
            // report them, so they keep the same sentences.
            case Error::AlreadyInitialized: return registrationFailed(kHasVault);
            case Error::PasswordTooShort: return registrationFailed(kNewTooShort);
            case Error::PasswordTooWeak: return registrationFailed(kNewTooWeak);
            default: return registrationFailed(outcome.error());
        }
    }
    switch (outcome->kind) {
        case RecoveryOutcome::Kind::ok: break;
        case RecoveryOutcome::Kind::rejected: return registrationFailed("That recovery key is wrong, already used, or revoked.");
        case RecoveryOutcome::Kind::conflict: return registrationFailed(kDeviceNameTaken);
        case RecoveryOutcome::Kind::wrong_user:
            return registrationFailed("That username doesn't match the account of this recovery key.");
        case RecoveryOutcome::Kind::server_error: return registrationFailed("The server rejected the recovery.");
    }
    RegistrationResult result;
    result.status = JobStatus::done;
    // The typed name can be shown because recoverAccount ends as wrong_user when it does not name
    // the key's account. The secret below is the new one, and recovery_keys stays empty since this
    // flow makes none.
    result.username = shownUsername(username);
    result.account_secret = outcome->account_secret;
    return result;
}

Status startJob(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context,
                RegistrationForm form) {
    // Checked before the slot is touched, so a request for another form does not clear earlier
    // results.
    require(request.form == form, "registration job started for another form");
    // A failing job writes none of these fields, so they are emptied here; otherwise a failure
    // could stand beside the username or secret of an earlier success.
    slot.success_text.clear();
    slot.username.clear();
    slot.account_secret = AccountSecret{};
    slot.recovery_keys = RecoveryKeySet{};
    // The slot is captured by reference and must outlive the job. The request is moved in and the
    // context copied, so the job does not use the caller's own variables.
    return jobStart(slot.job, [&slot, request = std::move(request), context] {
        registrationWorker(slot, request, context);
    });
}

}  // namespace

// Gives none for the link form, which has no flow here, and otherwise a result that is done or
// failed. It does not touch a slot, so it can be called without a job.
std::optional<RegistrationResult> runRegistrationJob(const RegistrationRequest& request,
                                                     const AccountJobContext& context) {
    if (request.form == RegistrationForm::link) return std::nullopt;
    std::array<char, kDeviceLabelBufferSize> hostBuffer{};
    // An empty device name is replaced by a label made from the host name; a given one is used as
    // typed, without trimming.
    std::string deviceName = request.device_name.empty()
                                 ? std::string(defaultDeviceLabel(hostBuffer, context.hostName))
                                 : request.device_name;
    const std::string_view username = trimBlanks(request.username);
    switch (request.form) {
        // The typed username is not passed on, because registerAccount draws the name itself.
        case RegistrationForm::create: return runCreate(request, deviceName, context);
        case RegistrationForm::log_in: return runLogIn(request, username, deviceName, context);
        case RegistrationForm::recover: return runRecover(request, username, deviceName, context);
        case RegistrationForm::link: break;
    }
    // Reached only by a form value outside the cases above, since link has already returned.
    fatal("runRegistrationJob: unknown form");
}

void registrationWorker(RegistrationSlot& slot, const RegistrationRequest& request,
                        const AccountJobContext& context) {
    std::optional<RegistrationResult> result = runRegistrationJob(request, context);
    // Leaves slot and job as they are. The three starters cannot lead here, because startJob
    // requires their own form.
    if (!result) return;
    if (result->status == JobStatus::done) {
        // The results go into the slot before jobFinish, so that done is not reported over a
        // half-filled slot.
        slot.username = std::move(result->username);
        slot.account_secret = result->account_secret;
        slot.recovery_keys = std::move(result->recovery_keys);
        slot.success_text.clear();
        jobFinish(slot.job, JobStatus::done, context.refresh);
    } else {
        jobFail(slot.job, result->sentence, context.refresh);
    }
}

// The Status tells whether the job was started. How the registration itself ended is reported
// later through slot.job. The request's form must already be create, as startJob checks it rather
// than setting it.
Status regCreateWorker(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context) {
    return startJob(slot, std::move(request), context, RegistrationForm::create);
}

Status regLoginWorker(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context) {
    return startJob(slot, std::move(request), context, RegistrationForm::log_in);
}

Status regRecoverWorker(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context) {
    return startJob(slot, std::move(request), context, RegistrationForm::recover);
}

}  // namespace ridaz
