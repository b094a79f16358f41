// Two accounts on the development server set up to share: the owner's vault
// index files a document, the recipient's sharing keys are published, and
// the owner's program shares the document through the metadata editor.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "tests/app/support/ProgramHarness.hpp"
#include "tests/integration/DevServerFixture.hpp"

namespace ridaz::test {

// Uploads a file and files it in the account's index as `folder`/`filename`,
// under the vault key the journeys' sessions use.
::testing::AssertionResult fileDocumentOnServer(const DevServer& server, const TestDevice& device,
                                                const std::string& folder, const std::string& filename);

// Makes the account's sharing keys, keeps them in its index and publishes
// them, as the index load of the account's own program would.
::testing::AssertionResult publishShareKeys(const DevServer& server, const TestDevice& device);

// In the owner's browsing program: the metadata editor on `path`, "Share…",
// the recipient typed and "Share"; true once the share's result shows (a
// failed check otherwise).
bool shareThroughEditor(Journey& j, const std::string& path, std::string_view recipient);

}  // namespace ridaz::test
