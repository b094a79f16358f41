// The development server: the service's HTTPS API as the client uses it
// (index, blobs, sync head, share-key publication) over the store, plus, in
// test mode only, the hooks that tests drive it with.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "devserver/DevStore.hpp"
#include "devserver/LinkRelay.hpp"

namespace ridaz::devserver {

// One request as the test hook's log keeps it.
struct LoggedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string bodySha256;  // hex SHA-256 of the request body
    std::string body;        // the body itself when it was sent as JSON, else empty
};

// What a test asked the next request of one endpoint to meet.
struct HookAction {
    enum class Kind { status, delay, drop, hold, replace } kind = Kind::status;
    int value = 0;  // the status to answer, the delay, or the longest hold, in milliseconds
};

// The server's state shared by its handler threads.
struct DevServerState {
    std::mutex lock;  // guards everything below
    DevStore store;
    LinkRelay relay;  // device-link channels, in memory only
    bool testMode = false;
    std::vector<LoggedRequest> requestLog;
    std::map<std::string, std::deque<HookAction>> hooks;  // endpoint name ("PUT /v1/index") -> queue
    std::map<std::string, int> releases;  // endpoint name -> releases not yet taken by a held request
    std::condition_variable released;     // signalled on each release
};

// Settings of one run, from the command line.
struct DevServerOptions {
    std::string dataDir;
    int port = 0;          // 0: any free port
    bool testMode = false;
    // Test mode may shorten it, so that a client's token refresh can be seen
    // within a test's few seconds.
    std::int64_t accessTokenSeconds = kAccessTokenSeconds;
};

// Runs the server until SIGINT or SIGTERM; returns the process exit code.
int runDevServer(const DevServerOptions& options);

}  // namespace ridaz::devserver
