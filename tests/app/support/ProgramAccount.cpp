/*
 * Builds the account side of end-to-end runs against a development server: a stored config, a
 * session made directly or through the unlock form, and the sync and linking steps a journey then
 * takes. The journey helpers change AppState or click a widget, then run frames until a condition
 * over that state holds, so background jobs get collected along the way. A session has to be open
 * before the index can be adopted, and the sync helpers build on both. Most failures are recorded
 * as journey checks, and the return value tells the caller whether going on makes sense.
 */
#include "tests/app/support/ProgramAccount.hpp"

#include <chrono>
#include <thread>

#include "app/account/LinkScreens.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/sync/SyncWorkers.hpp"
#include "tests/account/AccountServerReplies.hpp"
#include "tests/app/support/ProgramHarness.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {

::testing::AssertionResult writeAccountConfig(const std::string& home, const TestDevice& device,
                                              const std::string& username) {
    FakeEnvironment vars{{"VOVIR_IRUR", home}};
    Config config;
    config.user = Config::User{device.accountId, username, std::nullopt, std::nullopt, std::nullopt};
    config.device = devServerDeviceRecord(device);
    if (auto saved = saveConfig(vars.env(), config); !saved)
        return ::testing::AssertionFailure() << "config.json not written: " << errorName(saved.error());
    return ::testing::AssertionSuccess();
}

Session journeySession(const DevServer& server, const TestDevice& device) {
    Session session;
    session.random = systemRandom();
    session.clock = systemWallClock();
    session.client = devServerClient(server, device.token);
    // Every device of a journey's account holds the same vault key.
    session.vaultKey.bytes.fill(0x5A);
    return session;
}

// The session is stored before the index worker starts, since the load works with that session.
void openServerSession(AppState& app, const DevServer& server, const TestDevice& device) {
    app.vault.session = journeySession(server, device);
    startIndexWorker(app);
}

// Uses a session of its own, so the program's state is neither read nor changed; a failed fetch
// returns its error to the caller.
Result<VaultIndex> serverIndex(const DevServer& server, const TestDevice& device) {
    Session session = journeySession(server, device);
    FetchedIndex fetched = RIDAZ_TRY(fetchIndex(session.random, session.client, session.vaultKey));
    return std::move(fetched.index);
}

bool browseWithServerIndex(Journey& j, const DevServer& server, const TestDevice& device) {
    j.frames(1);
    AppState& app = j.app();
    // Set before the session opens, so that no timed pass starts while the index is still loading.
    app.settings.auto_sync = false;
    app.settings.intro_offered = true;
    app.settings.wizard_offered = true;
    openServerSession(app, server, device);
    return j.frameUntil([&] { return indexAdopted(j.app()); }, "the index adopted");
}

// The pointer leads into the adopted index itself, so look the document up again after another
// index is adopted.
const DocEntry* adoptedDoc(const AppState& app, std::string_view rel) {
    if (!indexAdopted(app)) return nullptr;
    for (const auto& doc : app.adopted_index->docs)
        if (docRelPath(doc.value) == rel) return &doc.value;
    return nullptr;
}

bool autoSyncUntil(Journey& j, const std::function<bool()>& done, std::string_view what, std::int64_t limit_ms) {
    AppState& app = j.app();
    app.settings.auto_sync = true;
    return j.frameUntil(
        [&] {
            // A worker may have ended before a frame has handled its end; waiting for both keeps
            // `done` from judging a half-applied pass.
            if (jobRunning(app.vault.sync.job) || !app.sync_end_handled) return false;
            if (done()) return true;
            // Each idle look that finds `done` unmet moves the clock 11 s, so three such looks
            // move it 33 s.
            j.advance(11 * kSecondNs);
            return false;
        },
        what, limit_ms);
}

// The extra 200 ms puts the files clearly past the threshold instead of right on it.
void letFilesSettle() { std::this_thread::sleep_for(std::chrono::milliseconds(kSettleMs + 200)); }

bool autoSyncPassShows(Journey& j, std::string_view status) {
    AppState& app = j.app();
    app.settings.auto_sync = true;
    j.advance(11 * kSecondNs);
    // The condition awaited below also holds before a pass has begun, so these frames let the pass
    // start first.
    j.frames(2);
    if (!j.frameUntil([&] { return app.sync_end_handled && !jobRunning(app.vault.sync.job); }, "the pass ended",
                      120'000))
        return false;
    j.frames(2);
    j.check(jobStatus(app.vault.sync.job) == JobStatus::done, "the pass succeeded: " + app.vault.sync.job.error);
    if (j.find("TextLayout", status)) return true;
    std::string shown;
    for (const vodi::ProbeWidget& w : j.lastFrame())
        if (w.kind == "TextLayout") shown += " [" + w.text + "]";
    // A wrong status fails the check and lists the texts shown, but the result stays true because
    // the pass did end.
    j.check(false, "\"" + std::string(status) + "\" in the status; it shows" + shown);
    return true;
}

void expectClean(const ProgramOutcome& outcome) {
    EXPECT_EQ(outcome.status, 0);
    for (const std::string& line : reportFailures(outcome)) ADD_FAILURE() << line;
}

std::optional<LinkCode> shownLinkCode(Journey& j) {
    for (const vodi::ProbeWidget& w : j.lastFrame())
        if (auto code = parseLinkCode(w.text)) return *code;
    return std::nullopt;
}

std::optional<LinkCode> showLinkCode(Journey& j) {
    AppState& app = j.app();
    if (!clickFor(j, "Link from another device", [&] { return app.reg.mode == RegistrationForm::link; }))
        return std::nullopt;
    // A message also ends the wait, so a refused request fails the check below with its own text
    // instead of running into the time limit.
    if (!clickFor(j, "Show link code",
                  [&] { return app.reg.phase == RegPhase::link_code || !app.reg.message.empty(); }))
        return std::nullopt;
    // The code is read from the last drawn frame, so one more is drawn after the phase changed.
    j.frames(1);
    j.check(app.reg.message.empty(), "no sentence: " + app.reg.message);
    j.check(j.find("Label", kLinkWaitingText) != nullptr, "\"" + std::string(kLinkWaitingText) + "\" shown");
    std::optional<LinkCode> code = shownLinkCode(j);
    j.check(code.has_value(), "a link code shown");
    return code;
}

bool untilBrowsingWithIndex(Journey& j) {
    return j.frameUntil([&] { return sessionOpen(j.app()) && indexAdopted(j.app()); }, "the index loaded",
                        kJobLimitMs);
}

bool unlockTaken(const AppState& app) {
    return jobStatus(app.unlock_job.job) != JobStatus::idle || sessionOpen(app) || !app.unlock_error.empty();
}

bool unlockInto(Journey& j, std::string_view passphrase) {
    AppState& app = j.app();
    app.key_cost = kCheapCost;
    app.settings.auto_sync = false;
    app.settings.intro_offered = true;
    app.settings.wizard_offered = true;
    fieldSet(app.unlock_passphrase, passphrase);
    // A refused passphrase also counts as taken through its error; the wait for the index then
    // runs out and gives false.
    if (!clickFor(j, "Unlock", [&] { return unlockTaken(app); })) return false;
    return untilBrowsingWithIndex(j);
}

}  // namespace ridaz::test
