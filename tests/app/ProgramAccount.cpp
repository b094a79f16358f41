#include "tests/app/ProgramAccount.hpp"

#include "app/AppJobs.hpp"
#include "app/AppState.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/WallClock.hpp"
#include "core/storage/ConfigStore.hpp"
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

}  // namespace ridaz::test
