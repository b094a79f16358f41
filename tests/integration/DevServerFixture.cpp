/*
 * Runs the development server as a child process of the test program and drives its test endpoints
 * over HTTPS. devServerStart spawns the program, learns its port from a file in the data folder
 * and polls until an admin call succeeds. The later helpers send JSON through adminRequest, check
 * the status and turn the reply into a struct or a Status. They share the DevServer: dataDir and
 * port must be set before a client is built from them, and pid above zero means a child that still
 * has to be stopped and reaped.
 */
#include "tests/integration/DevServerFixture.hpp"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Json.hpp"

// Passed to posix_spawn so the child inherits the test program's environment. POSIX leaves the
// declaration to the program.
extern char** environ;

namespace ridaz::test {

namespace {

using Clock = std::chrono::steady_clock;

// Sanitised builds on a loaded machine start slowly; these only bound a
// server that never comes up or never goes.
constexpr auto kStartLimit = std::chrono::seconds(180);
constexpr auto kStopLimit = std::chrono::seconds(60);

// Each call's connection ends with its reply, as it did when every call had
// a client of its own: no idle connection of the tests' holds the server's
// shutdown. A later call resumes the TLS session.
Result<HttpResponse> adminExchange(ApiClient& admin, HttpMethod method, std::string_view path,
                                   std::optional<std::string_view> body) {
    HttpResponse response;
    HttpRequest request;
    request.method = method;
    request.body = body;
    request.headers = {"Content-Type: application/json", "Connection: close"};
    // The sink points into the local response, so the body fills during httpFetch and the status
    // is set only once it returns.
    request.sink = &response.body;
    request.sinkLimit = admin.replyLimits.json;
    request.secretSink = true;  // new accounts and devices come with their tokens
    // Only a failed exchange leaves here as an error. A 404 or 503 comes back as an ordinary
    // response, so callers must check the status themselves.
    response.status = RIDAZ_TRY(httpFetch(admin, apiUrl(admin.baseUrl, path), request));
    return response;
}

Result<HttpResponse> adminRequest(const DevServer& server, HttpMethod method, std::string_view path,
                                  std::optional<std::string_view> body) {
    // The server is const but the client behind the unique_ptr is not, so its connection state can
    // change here.
    if (server.admin) return adminExchange(*server.admin, method, path, body);
    ApiClient once = devServerClient(server, std::nullopt);  // a server that never started
    return adminExchange(once, method, path, body);
}

Result<TestDevice> readDevice(const HttpResponse& response) {
    // The status is checked before parsing, so an error reply yields InvalidResponse whatever its
    // body holds.
    if (response.status != 200) return fail(Error::InvalidResponse);
    JsonDocument doc = RIDAZ_TRY(jsonParse(response.body));
    TestDevice device;
    device.accountId = RIDAZ_TRY(jsonRequiredBytes(jsonRoot(doc), "account_id"));
    device.deviceId = RIDAZ_TRY(jsonRequiredBytes(jsonRoot(doc), "device_id"));
    device.token = RIDAZ_TRY(jsonRequiredBytes(jsonRoot(doc), "token"));
    return device;
}

// Writes the members in the order given, with each value as a JSON string. A body that needs a
// number, as in devServerHook, has to be built by hand.
std::string jsonObjectOf(std::initializer_list<std::pair<std::string_view, std::string_view>> members) {
    JsonWriter w;
    jsonObjectBegin(w);
    for (const auto& [key, value] : members) {
        jsonKey(w, key);
        jsonString(w, value);
    }
    jsonObjectEnd(w);
    // A member of a local is not moved implicitly on return; without std::move the text would be
    // copied.
    return std::move(w.out);
}

}  // namespace

std::string DevServer::certPath() const { return pathJoin(dataDir, "cert.pem"); }

// Compares names byte for byte, so "accept" does not find "Accept". The first match wins, and
// nullopt means the header was absent, which differs from an empty value.
std::optional<std::string> ServerLogEntry::header(std::string_view name) const {
    for (const auto& [key, value] : headers)
        if (key == name) return value;
    return std::nullopt;
}

::testing::AssertionResult devServerStart(DevServer& server, std::string dataDir,
                                          const std::vector<std::string>& extraArgs) {
    server.dataDir = std::move(dataDir);
    // A client left from an earlier start still names the old port, so it must go before polling
    // begins.
    server.admin.reset();
    std::string portFile = pathJoin(server.dataDir, "port");
    // A port file left by an earlier run over the same folder would be taken for the new server's.
    // On a first start there is none, and the failed unlink does not matter.
    unlink(portFile.c_str());
    std::string program = RIDAZ_DEVSERVER_PATH;
    // Port 0 lets the system choose a free port; the number actually taken comes back through the
    // port file.
    std::vector<std::string> args = {program, "--data", server.dataDir, "--port", "0", "--test-mode"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    // The pointers refer to the strings in args, so args must not change until the spawn is done.
    // posix_spawn needs the closing null.
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (posix_spawn(&server.pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        // The pid is not meaningful after a failed spawn; -1 makes a later devServerStop do
        // nothing.
        server.pid = -1;
        return ::testing::AssertionFailure() << "cannot start " << program;
    }
    auto deadline = Clock::now() + kStartLimit;
    while (Clock::now() < deadline) {
        int status = 0;
        // Notices a child that died early instead of polling until the limit. This call also reaps
        // it, so the pid must be forgotten: the system may give the number to another process.
        if (waitpid(server.pid, &status, WNOHANG) == server.pid) {
            server.pid = -1;
            return ::testing::AssertionFailure() << "the development server exited at start";
        }
        auto text = readFileLimited(portFile, 64);
        // The newline marks a completely written number. Without this check a half-written "543"
        // of "54321" would be taken as the port.
        if (text && !text->empty() && text->back() == '\n') {
            server.port = std::stoi(*text);
            // Built once the port is known, because the base URL contains it, and kept for the
            // following polls.
            if (!server.admin) server.admin = std::make_unique<ApiClient>(devServerClient(server, std::nullopt));
            auto answer = adminRequest(server, HttpMethod::GET, "/test/requests", std::nullopt);
            // A port file alone does not prove that the server serves. An error or another status
            // just leads to another try after 20 ms.
            if (answer && answer->status == 200) return ::testing::AssertionSuccess();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The child is still running here. Stopping it can add up to kStopLimit to the kStartLimit
    // already spent.
    devServerStop(server);
    return ::testing::AssertionFailure() << "the development server did not answer in time";
}

void devServerStop(DevServer& server) {
    // Also guards the kill below: kill with pid -1 signals every process the user may signal, and
    // with 0 the test's own process group.
    if (server.pid <= 0) return;
    kill(server.pid, SIGTERM);
    auto deadline = Clock::now() + kStopLimit;
    int status = 0;
    // waitpid gives 0 while the child runs. Its pid or -1 ends the loop, so a child that cannot be
    // waited for does not hang the test.
    while (waitpid(server.pid, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
            kill(server.pid, SIGKILL);
            // SIGKILL cannot be caught or ignored, so a blocking wait is enough to reap the child.
            waitpid(server.pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Makes a second stop harmless, which StopAtEnd in the restart test relies on after its
    // explicit stop.
    server.pid = -1;
}

// Reads the port and the certificate path from the server, so it belongs after a successful start.
// A later start may change the port, and then a new client is needed.
ApiClient devServerClient(const DevServer& server, std::optional<std::string_view> token) {
    auto client = apiClientInit(server.baseUrl(), server.certPath(), token);
    require(client.has_value(), "devServerClient: cannot build a client");
    client->timeoutMs = kTestExchangeLimitMs;
    return std::move(*client);
}

Config::Device devServerDeviceRecord(const TestDevice& device) {
    Config::Device record;
    record.user_guid = device.accountId;
    record.device_guid = device.deviceId;
    record.device_label = "test device";
    record.access_token = SecretString(device.token);
    return record;
}

Result<TestDevice> devServerAddAccount(const DevServer& server, std::string_view username) {
    HttpResponse response = RIDAZ_TRY(
        adminRequest(server, HttpMethod::POST, "/test/account", jsonObjectOf({{"username", username}})));
    return readDevice(response);
}

Result<std::string> devServerInvite(const DevServer& server) {
    HttpResponse response = RIDAZ_TRY(adminRequest(server, HttpMethod::POST, "/test/invite", "{}"));
    if (response.status != 200) return fail(Error::InvalidResponse);
    JsonDocument doc = RIDAZ_TRY(jsonParse(response.body));
    return jsonRequiredBytes(jsonRoot(doc), "invite_code");
}

Result<TestDevice> devServerAddDevice(const DevServer& server, std::string_view accountId) {
    HttpResponse response = RIDAZ_TRY(
        adminRequest(server, HttpMethod::POST, "/test/device", jsonObjectOf({{"account_id", accountId}})));
    return readDevice(response);
}

// Returns the whole log or an error: one entry with a missing member fails the call, so a test
// never sees a partial list.
Result<std::vector<ServerLogEntry>> devServerRequests(const DevServer& server) {
    HttpResponse response = RIDAZ_TRY(adminRequest(server, HttpMethod::GET, "/test/requests", std::nullopt));
    if (response.status != 200) return fail(Error::InvalidResponse);
    JsonDocument doc = RIDAZ_TRY(jsonParse(response.body));
    std::vector<ServerLogEntry> entries;
    JsonChildren items = RIDAZ_TRY(jsonItems(jsonRoot(doc)));
    for (JsonMember item : items) {
        ServerLogEntry entry;
        entry.method = RIDAZ_TRY(jsonRequiredBytes(item.value, "method"));
        entry.path = RIDAZ_TRY(jsonRequiredBytes(item.value, "path"));
        entry.bodySha256 = RIDAZ_TRY(jsonRequiredBytes(item.value, "body_sha256"));
        entry.body = RIDAZ_TRY(jsonRequiredBytes(item.value, "body"));
        JsonRef headers = RIDAZ_TRY(jsonRequired(item.value, "headers"));
        JsonChildren pairs = RIDAZ_TRY(jsonItems(headers));
        for (JsonMember pair : pairs) {
            std::vector<std::string> both;
            JsonChildren parts = RIDAZ_TRY(jsonItems(pair.value));
            for (JsonMember part : parts) both.push_back(RIDAZ_TRY(jsonAsBytes(part.value)));
            if (both.size() != 2) return fail(Error::InvalidResponse);
            entry.headers.emplace_back(both[0], both[1]);
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

Status devServerClearRequests(const DevServer& server) {
    HttpResponse response = RIDAZ_TRY(adminRequest(server, HttpMethod::DELETE, "/test/requests", std::nullopt));
    if (response.status != 204) return fail(Error::InvalidResponse);
    return {};
}

Status devServerHook(const DevServer& server, std::string_view endpoint, std::string_view action, int value) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "endpoint");
    jsonString(w, endpoint);
    jsonKey(w, "action");
    jsonString(w, action);
    jsonKey(w, "value");
    // Written as a JSON number, which jsonObjectOf cannot do.
    jsonInt(w, value);
    jsonObjectEnd(w);
    HttpResponse response = RIDAZ_TRY(adminRequest(server, HttpMethod::POST, "/test/hooks", w.out));
    if (response.status != 204) return fail(Error::InvalidResponse);
    return {};
}

Status devServerClearHooks(const DevServer& server) {
    HttpResponse response = RIDAZ_TRY(adminRequest(server, HttpMethod::DELETE, "/test/hooks", std::nullopt));
    if (response.status != 204) return fail(Error::InvalidResponse);
    return {};
}

Status devServerRelease(const DevServer& server, std::string_view endpoint) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "endpoint");
    jsonString(w, endpoint);
    jsonObjectEnd(w);
    HttpResponse response = RIDAZ_TRY(adminRequest(server, HttpMethod::POST, "/test/release", w.out));
    if (response.status != 204) return fail(Error::InvalidResponse);
    return {};
}

void DevServerTest::SetUp() {
    // A failed assertion leaves SetUp. GoogleTest then skips the test body but still calls
    // TearDown, which copes with a server that never started.
    ASSERT_TRUE(devServerStart(server, pathJoin(dataDir.path, "server")));
    auto added = devServerAddAccount(server, "alice");
    ASSERT_TRUE(added) << errorName(added.error());
    device = *added;
    client = devServerClient(server, device.token);
}

void DevServerTest::TearDown() {
    // A kept-alive connection would hold the server's shutdown until it times out.
    apiClientDeinit(client);
    // Has to happen before the fixture is destroyed, because the server's files live inside the
    // dataDir member.
    devServerStop(server);
}

}  // namespace ridaz::test
