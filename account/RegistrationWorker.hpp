// The job of the first-run screen's create, log-in and recover forms: one
// body that picks its flow from the form, does the key and network work, and
// ends with one sentence for the person or the results to show.
//
// The body is a plain function (request and context in, result out); the
// worker wraps it on the registration job slot: it writes the result fields,
// then the status with release order, then wakes the GUI.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "account/InputChecks.hpp"
#include "account/RecoveryKeys.hpp"
#include "account/Registration.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz {

// Which form of the first-run screen is showing.
enum class RegistrationForm : std::uint8_t { create = 0, log_in = 1, link = 2, recover = 3 };

// The form's fields, copied when the job starts; each is the text before the
// first zero byte of its buffer.
struct RegistrationRequest {
    RegistrationForm form = RegistrationForm::create;
    SecretString passphrase;  // the new one in create and recover, the account's in log-in
    std::string email;        // create
    std::string phone;        // create
    std::string invite_code;  // create
    std::string device_name;  // empty: the host name
    std::string username;     // log-in and recover
    SecretString words;       // the Account Secret in log-in, the recovery key in recover
};

// What account jobs run with: where the files are, the random source, how to
// wake the GUI, and the cost of the key derivations (cheaper in tests).
struct AccountJobContext {
    Environment env;
    RandomSource random = systemRandom();
    Refresh refresh;
    Argon2Params cost = kKeyDerivationCost;
    HostNameQuery hostName = nullptr;  // the C library's when none
    ClockMs clock = wallClockMs;
};

inline constexpr std::size_t kShownUsernameMax = 127;  // the screen's 128-byte field keeps a zero byte

// A job's outcome: failed with a sentence, or done with what to show.
struct RegistrationResult {
    JobStatus status = JobStatus::failed;
    std::string sentence;          // failed: a sentence of the flow or an error's name
    std::string username;          // done (create, recover): at most 127 bytes
    AccountSecret account_secret;  // done (create, recover)
    RecoveryKeySet recovery_keys;  // done (create): the keys the server took
};

// The body. None for the link form, which has jobs of its own.
std::optional<RegistrationResult> runRegistrationJob(const RegistrationRequest& request,
                                                     const AccountJobContext& context);

// The registration slot: the common job fields and the results to show.
struct RegistrationSlot {
    std::string success_text;      // set empty when a job is done
    std::string username;
    AccountSecret account_secret;
    RecoveryKeySet recovery_keys;
    WorkerJob job;                 // job.error holds the sentence; last, so it is joined first
};

// Runs the body on the calling thread and hands its result to the slot: the
// fields, then done or failed with release order, then refresh. The link form
// leaves the slot as it is.
void registrationWorker(RegistrationSlot& slot, const RegistrationRequest& request,
                        const AccountJobContext& context);

// On the GUI thread: clears the slot's old results and starts the body on a
// worker thread (jobStart). The three forms run the same body; the names say
// which form started it.
Status regCreateWorker(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context);
Status regLoginWorker(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context);
Status regRecoverWorker(RegistrationSlot& slot, RegistrationRequest request, AccountJobContext context);

}  // namespace ridaz
