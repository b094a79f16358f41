// The development server as a test fixture: started in test mode over its own
// data folder on an ephemeral 127.0.0.1 port, reached over HTTPS through the
// certificate it makes, and stopped when the test ends. Scenarios take a
// test-mode account with one device and its token, add devices, read the
// server's request log and queue hooks (forced status, delay, dropped
// connection, a request held until the test releases it) for its endpoints.
#pragma once

#include <sys/types.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Error.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {

// One running server process.
struct DevServer {
    std::string dataDir;
    pid_t pid = -1;
    int port = 0;
    // The client of the test endpoints, made when the server starts. One
    // client for all of them parses the server's certificate bundle once,
    // not at every call.
    std::unique_ptr<ApiClient> admin;
    std::string baseUrl() const { return "https://127.0.0.1:" + std::to_string(port); }
    std::string certPath() const;  // the file a client names in RUZEV_IZ_IZIR
};

// A device of a test-mode account.
struct TestDevice {
    std::string accountId;
    std::string deviceId;
    std::string token;
};

// One request as the server's log kept it; header names as the server saw them.
struct ServerLogEntry {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string bodySha256;
    std::string body;  // the request body when it was JSON, else empty
    std::optional<std::string> header(std::string_view name) const;
};

// Starts the server over `dataDir` (kept across a stop and a new start) and
// waits until it answers.
// `extraArgs` go on the server's command line after --test-mode.
::testing::AssertionResult devServerStart(DevServer& server, std::string dataDir,
                                          const std::vector<std::string>& extraArgs = {});
void devServerStop(DevServer& server);

// The whole-transfer limit of the test's own clients: it only ends an exchange
// the server never finishes, so it leaves a loaded, sanitised run room.
inline constexpr long kTestExchangeLimitMs = 120000;

// A client that trusts the server's certificate, with or without a token,
// limited by kTestExchangeLimitMs.
ApiClient devServerClient(const DevServer& server, std::optional<std::string_view> token);

// The device record a client keeps in config.json for a test device.
Config::Device devServerDeviceRecord(const TestDevice& device);

Result<TestDevice> devServerAddAccount(const DevServer& server, std::string_view username);

// A fresh single-use invite code, for a registration.
Result<std::string> devServerInvite(const DevServer& server);
Result<TestDevice> devServerAddDevice(const DevServer& server, std::string_view accountId);
Result<std::vector<ServerLogEntry>> devServerRequests(const DevServer& server);
Status devServerClearRequests(const DevServer& server);
// Queues one action for the next request of `endpoint` ("PUT /v1/index",
// "GET /v1/index", "PUT /v1/blobs", "GET /v1/blobs", "POST /v1/sync/head",
// "PUT /v1/auth/share-key"): "status" answers `value` without doing anything,
// "delay" waits `value` ms first, "drop" cuts the connection, "hold" waits
// for devServerRelease (and answers 504 when none comes within `value` ms),
// "replace" handles the request and then answers status `value` instead.
Status devServerHook(const DevServer& server, std::string_view endpoint, std::string_view action, int value);
// Lets one held request of `endpoint` go on.
Status devServerRelease(const DevServer& server, std::string_view endpoint);
// Forgets every queued action and every release no held request took yet.
Status devServerClearHooks(const DevServer& server);

// A started server with one account, its first device and a client holding
// that device's token.
class DevServerTest : public ::testing::Test {
protected:
    TempDir dataDir;
    DevServer server;
    TestDevice device;
    ApiClient client;
    void SetUp() override;
    void TearDown() override;
};

}  // namespace ridaz::test
