// An account on the development server for the program under test: its
// config.json in a home folder, and the session that the unlock screen
// would open, opened directly; and the steps by which a new device asks to
// be linked into one.
#pragma once

#include <optional>
#include <string>

#include "account/LinkCode.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz {
struct AppState;
}

namespace ridaz::test {

class Journey;

// Writes config.json under `home` with the account's user record and the
// device record holding its token.
::testing::AssertionResult writeAccountConfig(const std::string& home, const TestDevice& device,
                                              const std::string& username);

// Opens a session on the server for the device's token and starts loading
// the index, as unlocking does. GUI thread, or the journey's turn.
void openServerSession(AppState& app, const DevServer& server, const TestDevice& device);

// The link code the registration card shows, read from the probe: the one
// text of the last frame that reads as a link code.
std::optional<LinkCode> shownLinkCode(Journey& j);

// A device without an account, on the first registration step, goes the link
// way and asks for a code, which then waits for the signed-in device. The
// code shown, when it shows one (failed checks are reported).
std::optional<LinkCode> showLinkCode(Journey& j);

}  // namespace ridaz::test
