/*
 * Carries a registration from the submitted form to an open session. `takeRegistrationSubmit`
 * checks the fields on the calling thread and starts a worker with its own copy of them;
 * `registrationJob` leaves its results in `app.registration_job` and `app.reg_opened` and sets the
 * job's status last. `collectRegistration` looks at those results only once the status says the
 * job ended, then either finishes a log-in or moves on to the result step. `takeRegistrationLeave`
 * finally discards what remains.
 */
#include "app/account/RegistrationSteps.hpp"

#include <utility>

#include "account/InputChecks.hpp"
#include "app/account/LinkScreens.hpp"
#include "app/account/UnlockJob.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"

namespace ridaz {

namespace {

// Compares exactly, with no trimming: "abc" and "abc " differ.
bool sameBytes(const TextField<kTextFieldSize>& a, const TextField<kTextFieldSize>& b) {
    return fieldView(a) == fieldView(b);
}

// Everything a job of this screen handed over, gone with the screen.
void dropJobResults(AppState& app) {
    // Clears the results only; the slot's job, with its thread and status, is left as it is.
    RegistrationSlot& slot = app.registration_job;
    slot.username.clear();
    slot.account_secret = AccountSecret{};
    slot.recovery_keys = RecoveryKeySet{};
    app.reg_opened.reset();
}

}  // namespace

std::optional<std::string_view> contactDetailsCheck(std::string_view email, std::string_view phone) {
    // Trimming comes before the empty test, so a field of blanks counts as left out. With both
    // details invalid, the email's sentence is the one returned.
    email = trimBlanks(email);
    if (!email.empty() && !validateEmail(email)) return "Enter a valid email address, e.g. name@example.com.";
    phone = trimBlanks(phone);
    if (!phone.empty() && !validatePhone(phone)) return "Enter an international phone number, e.g. +14155552671.";
    return std::nullopt;
}

std::optional<std::string_view> registrationCheck(const RegState& reg) {
    // Must precede the passphrase test, which would otherwise refuse the link form.
    if (reg.mode == RegistrationForm::link) return std::nullopt;
    if (fieldView(reg.passphrase).empty()) return "Enter a passphrase.";
    switch (reg.mode) {
        case RegistrationForm::create: {
            if (!sameBytes(reg.confirm, reg.passphrase)) return "Passphrases don't match.";
            if (fieldView(reg.invite_code).empty()) return "An invite code is required.";
            return contactDetailsCheck(fieldView(reg.email), fieldView(reg.phone));
        }
        case RegistrationForm::log_in:
            if (trimBlanks(fieldView(reg.username)).empty()) return "Enter your username.";
            if (fieldView(reg.words).empty()) return "Enter your Account Secret (the 12 words).";
            return std::nullopt;
        case RegistrationForm::recover:
            if (trimBlanks(fieldView(reg.username)).empty()) return "Enter your username.";
            if (fieldView(reg.words).empty()) return "Enter one of your recovery keys (the 12 words).";
            if (!sameBytes(reg.confirm, reg.passphrase)) return "New passphrases don't match.";
            return std::nullopt;
        case RegistrationForm::link: break;
    }
    return std::nullopt;
}

// Copies the fields into owned strings, because the worker reads them while the screen's record
// may change or be wiped. Fields that the chosen form doesn't show are copied too.
RegistrationRequest registrationRequest(const RegState& reg) {
    RegistrationRequest request;
    request.form = reg.mode;
    request.passphrase = SecretString(fieldView(reg.passphrase));
    request.email = std::string(fieldView(reg.email));
    request.phone = std::string(fieldView(reg.phone));
    request.invite_code = std::string(fieldView(reg.invite_code));
    request.device_name = std::string(fieldView(reg.device_name));
    request.username = std::string(fieldView(reg.username));
    request.words = SecretString(fieldView(reg.words));
    return request;
}

void registrationJob(AppState& app, const RegistrationRequest& request, const AccountJobContext& context) {
    RegistrationSlot& slot = app.registration_job;
    std::optional<RegistrationResult> result = runRegistrationJob(request, context);
    require(result.has_value(), "registrationJob: started for the link form");
    if (result->status != JobStatus::done) {
        jobFail(slot.job, result->sentence, context.refresh);
        return;
    }
    // The account's files are written; the typed passphrase opens them now,
    // since the screen wipes it once the job is taken.
    Result<OpenedSession> opened =
        openSessionFromFiles(context.env, request.passphrase.view(), context.cost, context.clock());
    // A session that fails to open does not fail the job: the account's files are already written,
    // so the secret and keys must still reach the person. `reg_opened` then stays empty and the
    // collection skips the adoption.
    if (opened) app.reg_opened = std::move(*opened);
    slot.username = std::move(result->username);
    slot.account_secret = result->account_secret;
    slot.recovery_keys = std::move(result->recovery_keys);
    slot.success_text.clear();
    // Comes last because `collectRegistration` reads the slot as soon as it sees `done`.
    jobFinish(slot.job, JobStatus::done, context.refresh);
}

void takeRegistrationSubmit(AppState& app) {
    if (!app.reg_submit_requested) return;
    // Cleared before the checks, so a refused submit is not tried again in the next frame.
    app.reg_submit_requested = false;
    RegState& reg = app.reg;
    if (app.screen != Screen::registration || reg.busy || reg.mode == RegistrationForm::link) return;
    // The previous worker's thread is joined before `dropJobResults` and `jobStart` touch the slot
    // it wrote to.
    joinWorkerThread(app.registration_job.job.thread);
    if (std::optional<std::string_view> refused = registrationCheck(reg)) {
        reg.message = std::string(*refused);
        return;
    }
    reg.message.clear();
    dropJobResults(app);
    reg.busy = true;
    const AccountJobContext context = accountJobContext(app);
    // The request is built here, on the calling thread, and captured by value; `app` is captured
    // by reference and must outlive the worker.
    const Status started = jobStart(app.registration_job.job, [&app, request = registrationRequest(reg), context] {
        registrationJob(app, request, context);
    });
    // The slot keeps the error's name; the form stays for another try.
    if (!started) reg.busy = false;
}

bool takeEndedCardJob(AppState& app) {
    RegState& reg = app.reg;
    WorkerJob& job = app.registration_job.job;
    // Read before the reset. Anything other than `failed` is treated as success below, so callers
    // must first make sure the job has ended.
    const JobStatus status = jobStatus(job);
    jobReset(job);
    reg.busy = false;
    if (status == JobStatus::failed) {
        // Read after `jobReset`, so that reset must leave the error text in place. The typed
        // fields are kept for another try.
        reg.message = job.error;
        return false;
    }
    reg.message.clear();
    secureZero(reg.passphrase.data(), reg.passphrase.size());
    secureZero(reg.confirm.data(), reg.confirm.size());
    secureZero(reg.words.data(), reg.words.size());
    return true;
}

bool collectRegistration(AppState& app) {
    RegState& reg = app.reg;
    // Link jobs use the same slot, so they are left to `collectLinkJob`.
    if (app.screen != Screen::registration || !reg.busy || reg.mode == RegistrationForm::link) return false;
    WorkerJob& job = app.registration_job.job;
    const JobStatus status = jobStatus(job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    // True even for a failed job: the result says that a job was taken, not that it succeeded.
    if (!takeEndedCardJob(app)) return true;
    if (app.reg_opened) {
        OpenedSession opened = std::move(*app.reg_opened);
        app.reg_opened.reset();
        adoptOpenedSession(app, std::move(opened));
    }
    if (reg.mode == RegistrationForm::log_in) {
        dropJobResults(app);
        wipeRegistrationSecrets(app);
        return true;
    }
    // The recovery keys are not copied: `resultStep` reads them from the slot, which therefore
    // stays filled until the leave.
    fieldSet(reg.new_username, app.registration_job.username);
    reg.new_secret = app.registration_job.account_secret;
    reg.phase = RegPhase::result;
    return true;
}

void takeRegistrationLeave(AppState& app) {
    if (!app.reg_leave_requested) return;
    app.reg_leave_requested = false;
    if (app.screen != Screen::registration) return;
    const RegPhase phase = app.reg.phase;
    dropJobResults(app);
    // A device that leaves a link attempt has no account yet: back to the
    // first registration step, not to an unlock that cannot succeed.
    if (phase == RegPhase::link_code || phase == RegPhase::link_finish)
        restartRegistration(app);
    else
        wipeRegistrationSecrets(app);
}

}  // namespace ridaz
