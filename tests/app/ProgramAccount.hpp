// An account on the development server for the program under test: its
// config.json in a home folder, and the session that the unlock screen
// would open, opened directly.
#pragma once

#include <string>

#include "tests/integration/DevServerFixture.hpp"

namespace ridaz {
struct AppState;
}

namespace ridaz::test {

// Writes config.json under `home` with the account's user record and the
// device record holding its token.
::testing::AssertionResult writeAccountConfig(const std::string& home, const TestDevice& device,
                                              const std::string& username);

// Opens a session on the server for the device's token and starts loading
// the index, as unlocking does. GUI thread, or the journey's turn.
void openServerSession(AppState& app, const DevServer& server, const TestDevice& device);

}  // namespace ridaz::test
