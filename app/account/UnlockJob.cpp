#include "app/account/UnlockJob.hpp"

#include <algorithm>
#include <utility>

#include "account/KeyFiles.hpp"
#include "account/Reauthentication.hpp"
#include "account/Registration.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"

namespace ridaz {

namespace {

// Below this an expiry cannot be milliseconds of this century: it is seconds.
constexpr std::int64_t kSecondsExpiryBelow = 100'000'000'000;

// The next refresh waits this long after one that failed, and at most this
// long after one that went through: a server that keeps refusing, or that
// hands out tokens already expired, is not asked every frame.
constexpr std::int64_t kTokenRetryMs = 30'000;
// After one that went through, the next may go out once half the new
// token's life has passed, counted from when the refresh went out: a token
// that lasts less than the margin is always due, and waiting the full retry
// time would let it expire under the next job. Never sooner than this.
constexpr std::int64_t kTokenRetryFloorMs = 1'000;

UnlockOutcome endedWith(std::string_view sentence) { return UnlockOutcome{std::nullopt, sentence}; }

// Step 1. Only a server that answered decides anything here; every other
// failure leaves the attempt to the key files.
std::optional<std::string_view> passphraseChangedElsewhere(const Environment& env, std::string_view passphrase,
                                                           const Argon2Params& cost) {
    Result<ApiClient> client = apiClientFromConfig(env);
    if (!client) return std::nullopt;
    Result<bool> advanced = keyEpochAdvanced(env, *client);
    if (!advanced || !*advanced) return std::nullopt;
    Result<ReauthOutcome> outcome = reauthenticate(env, *client, passphrase, cost);
    if (!outcome) return std::nullopt;
    switch (outcome->kind) {
        case ReauthOutcome::Kind::ok: return std::nullopt;
        case ReauthOutcome::Kind::rejected: return kUnlockChangedElsewhere;
        case ReauthOutcome::Kind::server_error: return kUnlockNotUpdated;
    }
    fatal("passphraseChangedElsewhere: outcome outside the set");
}

bool vaultJobFailed(const AppState& app) {
    return jobStatus(app.vault.indexJob) == JobStatus::failed || jobStatus(app.vault.sync.job) == JobStatus::failed;
}

// Takes a finished refresh: the session's config follows the tokens the
// worker saved.
void collectTokenRefresh(AppState& app, std::int64_t nowMs) {
    const JobStatus status = jobStatus(app.token_job);
    if (status != JobStatus::done && status != JobStatus::failed) return;
    jobReset(app.token_job);
    app.token_retry_at_ms = nowMs + kTokenRetryMs;
    if (status == JobStatus::failed) return;
    Result<std::optional<Config>> config = loadConfig(app.vault.env);
    if (!config || !*config || !sessionOpen(app)) return;
    app.vault.config = std::move(**config);
    if (!app.vault.config->device) return;
    // From when the refresh went out, not from now: a refresh taken late
    // (no frame while the program idled) may bring a token that has expired
    // since, and the next job must not be the one to find out.
    const std::int64_t sent = app.token_refresh_started_ms;
    const std::int64_t life = expiryMs(app.vault.config->device->access_expires_at) - sent;
    if (life > 0) app.token_retry_at_ms = sent + std::clamp(life / 2, kTokenRetryFloorMs, kTokenRetryMs);
}

}  // namespace

std::int64_t expiryMs(std::int64_t sent) { return sent < kSecondsExpiryBelow ? sent * 1000 : sent; }

bool tokenRefreshDue(const Config& config, std::int64_t nowMs) {
    if (!config.device) return false;
    return expiryMs(config.device->access_expires_at) - nowMs <= kTokenRefreshMarginMs;
}

std::optional<std::int64_t> tokenRefreshAtMs(const AppState& app) {
    if (!sessionOpen(app) || !app.vault.config || !app.vault.config->device) return std::nullopt;
    const std::int64_t due = expiryMs(app.vault.config->device->access_expires_at) - kTokenRefreshMarginMs;
    return std::max(due, app.token_retry_at_ms);
}

Result<OpenedSession> openSessionWithKey(const Environment& env, const Key32& vaultKey) {
    std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
    if (!config || !config->device) return fail(Error::MissingDevice);
    ApiClient client = RIDAZ_TRY(apiClientInit(serverUrl(env), caFilePath(env), config->device->access_token.view()));
    return OpenedSession{vaultKey, std::move(client), std::move(*config)};
}

Result<OpenedSession> openSessionFromFiles(const Environment& env, std::string_view passphrase,
                                           const Argon2Params& cost, std::int64_t nowMs) {
    Key32 vaultKey = RIDAZ_TRY(unlockVaultKey(env, passphrase, cost));
    Result<OpenedSession> opened = openSessionWithKey(env, vaultKey);
    secureZero(vaultKey.data(), vaultKey.size());
    if (!opened) return opened;

    const Config::Device& device = *opened->config.device;
    if (device.sign_seed.view().size() == 64 && device.enc_secret.view().size() == 64 &&
        tokenRefreshDue(opened->config, nowMs)) {
        (void)refreshSession(env, opened->client);  // the tokens it has still open the vault
        std::optional<Config> config = RIDAZ_TRY(loadConfig(env));
        if (!config || !config->device) return fail(Error::MissingDevice);
        opened->config = std::move(*config);
    }
    return opened;
}

UnlockOutcome runUnlock(const Environment& env, std::string_view passphrase, const Argon2Params& cost,
                        std::int64_t nowMs) {
    if (std::optional<std::string_view> ended = passphraseChangedElsewhere(env, passphrase, cost)) {
        return endedWith(*ended);
    }
    Result<OpenedSession> opened = openSessionFromFiles(env, passphrase, cost, nowMs);
    if (!opened) return endedWith(opened.error() == Error::WrongPassword ? kUnlockWrongPassphrase : kUnlockFailed);
    return UnlockOutcome{std::move(*opened), {}};
}

// ---- On the GUI thread ----------------------------------------------------------------------

void startUnlock(AppState& app) {
    if (sessionOpen(app) || unlockRunning(app)) return;
    UnlockSlot& slot = app.unlock_job;
    slot.outcome = UnlockOutcome{};
    SecretString passphrase(fieldView(app.unlock_passphrase));
    const Environment env = app.vault.env;
    const Argon2Params cost = app.key_cost;
    const Refresh refresh = app.vault.refresh;
    const Status started = jobStart(slot.job, [&slot, passphrase = std::move(passphrase), env, cost, refresh] {
        slot.outcome = runUnlock(env, passphrase.view(), cost, wallClockMs());
        jobFinish(slot.job, slot.outcome.opened ? JobStatus::done : JobStatus::failed, refresh);
    });
    if (!started) slot.outcome.sentence = kUnlockFailed;
    refreshNow(app.vault.refresh);  // the next frame shows the attempt, or its end
}

bool unlockRunning(const AppState& app) { return jobRunning(app.unlock_job.job); }

bool collectUnlock(AppState& app) {
    UnlockSlot& slot = app.unlock_job;
    const JobStatus status = jobStatus(slot.job);
    if (status != JobStatus::done && status != JobStatus::failed) return false;
    jobReset(slot.job);
    if (status == JobStatus::failed || !slot.outcome.opened) {
        app.unlock_error = slot.outcome.sentence.empty() ? kUnlockFailed : slot.outcome.sentence;
        slot.outcome = UnlockOutcome{};
        return true;
    }
    app.unlock_error = {};
    secureZero(app.unlock_passphrase.data(), app.unlock_passphrase.size());
    adoptOpenedSession(app, std::move(*slot.outcome.opened));
    slot.outcome = UnlockOutcome{};
    return true;
}

void adoptOpenedSession(AppState& app, OpenedSession&& opened) {
    if (app.vault.session) {
        secureZero(app.vault.session->vaultKey.data(), app.vault.session->vaultKey.size());
        app.vault.session.reset();
    }
    Session session;
    session.random = systemRandom();
    session.clock = systemWallClock();
    session.client = std::move(opened.client);
    session.vaultKey = opened.vaultKey;
    app.vault.config = std::move(opened.config);
    app.vault.session.emplace(std::move(session));
    // The session holds the one copy of the key from here on: a moved array
    // keeps its bytes, so both hand-over copies are wiped.
    secureZero(opened.vaultKey.data(), opened.vaultKey.size());
    secureZero(session.vaultKey.data(), session.vaultKey.size());
    startIndexWorker(app);
}

void keepSessionFresh(AppState& app, std::int64_t nowMs) {
    collectTokenRefresh(app, nowMs);
    if (!sessionOpen(app) || jobRunning(app.token_job) || !app.vault.config) return;
    // A failed index load or sync may be the server refusing a stale token:
    // one refresh for each such failure.
    const bool failed = vaultJobFailed(app);
    if (!failed) app.token_refreshed_for_failure = false;
    const bool afterFailure = failed && !app.token_refreshed_for_failure;
    const bool due = tokenRefreshDue(*app.vault.config, nowMs) && nowMs >= app.token_retry_at_ms;
    if ((!afterFailure && !due) || sessionClientBusy(app)) return;
    if (afterFailure) app.token_refreshed_for_failure = true;
    app.token_refresh_started_ms = nowMs;
    const Environment env = app.vault.env;
    const Refresh refresh = app.vault.refresh;
    WorkerJob& job = app.token_job;
    // The session's own client: it takes the new bearer line under its lock,
    // and every job that starts later joins this thread first.
    ApiClient& client = app.vault.session->client;
    const Status started = jobStart(job, [&job, &client, env, refresh] {
        Result<RefreshOutcome> outcome = refreshSession(env, client);
        if (outcome && outcome->status == 200) {
            jobFinish(job, JobStatus::done, refresh);
            return;
        }
        jobFail(job, outcome ? "HTTP " + std::to_string(outcome->status) : std::string(errorName(outcome.error())),
                refresh);
    });
    if (!started) {
        jobReset(job);
        app.token_retry_at_ms = nowMs + kTokenRetryMs;
    }
}

}  // namespace ridaz
