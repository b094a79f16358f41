// The registration screen's steps in the frame's action tail: the submit
// (checks of the form, then the job), the collection of the job, and the
// leave that ends the screen. Each takes and clears its request first and
// does nothing more unless the registration screen shows.
//
// The job runs the account library's registration, log-in or recovery and
// then, still holding its copy of the typed passphrase, opens the session
// from the files it wrote (UnlockJob.hpp). The collection makes that the
// session and starts the index load, so a new account needs no restart
// before auto-sync, Scan and search work.
#pragma once

#include <optional>
#include <string_view>

#include "account/RegistrationWorker.hpp"

namespace ridaz {

struct AppState;
struct RegState;

// The first check of the form that fails, as its sentence; none when the
// job may start. Mode link has no checks here.
std::optional<std::string_view> registrationCheck(const RegState& reg);

// The contact details' checks, shared by the registration form and the
// settings window's contact form: each text is trimmed, and an empty one is
// allowed (it clears the detail). The first refusal's sentence, none when
// both pass.
std::optional<std::string_view> contactDetailsCheck(std::string_view email, std::string_view phone);

// The request the job works from: the form's fields as they are now.
RegistrationRequest registrationRequest(const RegState& reg);

// The job's body on the calling thread: the flow, then the session opened
// into `app.reg_opened`, then the slot's fields and status.
void registrationJob(AppState& app, const RegistrationRequest& request, const AccountJobContext& context);

// Create account, Log in, Recover account.
void takeRegistrationSubmit(AppState& app);

// An ended job of the card's slot (any form, or a link step) taken: the
// slot reset and the screen no longer busy; a failure's sentence shown, or
// the typed secrets wiped after a success. Whether the job succeeded.
bool takeEndedCardJob(AppState& app);

// An ended job of the create, log-in and recover forms: the worker's
// sentence shown, or the result step (create, recover) or the browser
// (log-in) with the session open. Whether it took one.
bool collectRegistration(AppState& app);

// Finish of the result step: the screen is reset and its secrets wiped.
// Cancel of a link step: the attempt is discarded and the first
// registration step shows.
void takeRegistrationLeave(AppState& app);

}  // namespace ridaz
