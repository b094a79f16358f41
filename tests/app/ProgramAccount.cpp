/*
 * Sets up an account for journeys through the real program and brings them to known screens. The
 * config is saved under the given home folder; a session is put together by hand, without
 * unlocking, and the index worker is started on it. Journeys that begin in the browser wait here
 * until that index is adopted, while those that link a device click through to the link code and
 * read it off the last drawn frame.
 */
#include "tests/app/ProgramAccount.hpp"

#include "app/AppJobs.hpp"
#include "app/LinkScreens.hpp"
#include "app/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/storage/ConfigStore.hpp"
#include "tests/app/ProgramHarness.hpp"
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

void openServerSession(AppState& app, const DevServer& server, const TestDevice& device) {
    Session& session = app.vault.session.emplace();
    session.random = systemRandom();
    session.clock = systemWallClock();
    session.client = devServerClient(server, device.token);
    session.vaultKey.bytes.fill(0x5A);
    startIndexWorker(app);
}

bool browseWithServerIndex(Journey& j, const DevServer& server, const TestDevice& device) {
    j.frames(1);
    AppState& app = j.app();
    app.settings.auto_sync = false;
    // With a session open, the intro and the wizard offer would otherwise take the place of the
    // browsing screen.
    app.settings.intro_offered = true;
    app.settings.wizard_offered = true;
    openServerSession(app, server, device);
    return j.frameUntil([&] { return indexAdopted(j.app()); }, "the index adopted");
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
    // A message also ends the wait, so a failed start is reported by the check below instead of
    // being waited out.
    if (!clickFor(j, "Show link code",
                  [&] { return app.reg.phase == RegPhase::link_code || !app.reg.message.empty(); }))
        return std::nullopt;
    // The code is read from the last frame, so one more is drawn after the phase has changed.
    j.frames(1);
    j.check(app.reg.message.empty(), "no sentence: " + app.reg.message);
    j.check(j.find("Label", kLinkWaitingText) != nullptr, "\"" + std::string(kLinkWaitingText) + "\" shown");
    std::optional<LinkCode> code = shownLinkCode(j);
    j.check(code.has_value(), "a link code shown");
    return code;
}

}  // namespace ridaz::test
