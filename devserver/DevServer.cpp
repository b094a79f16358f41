#include "devserver/DevServer.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cstddef>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "devserver/Certificate.hpp"
#include "devserver/Routes.hpp"

namespace ridaz::devserver {

namespace {

constexpr std::size_t kBodyLimit = std::size_t{500} * 1024 * 1024 + std::size_t{1} * 1024 * 1024;

std::string credentialsJson(const DeviceCredentials& credentials) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "account_id");
    jsonString(w, credentials.accountId);
    jsonKey(w, "device_id");
    jsonString(w, credentials.deviceId);
    jsonKey(w, "token");
    jsonString(w, credentials.token);
    jsonObjectEnd(w);
    return std::move(w.out);
}

std::string requestLogJson(const std::vector<LoggedRequest>& log) {
    JsonWriter w;
    jsonArrayBegin(w);
    for (const LoggedRequest& entry : log) {
        jsonObjectBegin(w);
        jsonKey(w, "method");
        jsonString(w, entry.method);
        jsonKey(w, "path");
        jsonString(w, entry.path);
        jsonKey(w, "headers");
        jsonArrayBegin(w);
        for (const auto& [name, value] : entry.headers) {
            jsonArrayBegin(w);
            jsonString(w, name);
            jsonString(w, value);
            jsonArrayEnd(w);
        }
        jsonArrayEnd(w);
        jsonKey(w, "body_sha256");
        jsonString(w, entry.bodySha256);
        jsonKey(w, "body");
        jsonString(w, entry.body);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    return std::move(w.out);
}

void addTestRoutes(httplib::SSLServer& server, DevServerState& state) {
    server.Post("/test/account", [&state](const httplib::Request& req, httplib::Response& res) {
        auto doc = readJsonBody(req, res);
        if (!doc) return;
        auto username = jsonRequiredBytes(jsonRoot(*doc), "username");
        if (!username || username->empty()) return answer(res, 400, "username missing\n");
        std::lock_guard guard(state.lock);
        auto credentials = createAccount(state.store, *username);
        if (!credentials) return answer(res, 500, "store error\n");
        answerJson(res, 200, credentialsJson(*credentials));
    });
    server.Post("/test/device", [&state](const httplib::Request& req, httplib::Response& res) {
        auto doc = readJsonBody(req, res);
        if (!doc) return;
        auto account = jsonRequiredBytes(jsonRoot(*doc), "account_id");
        if (!account) return answer(res, 400, "account_id missing\n");
        std::lock_guard guard(state.lock);
        auto credentials = createDevice(state.store, *account);
        if (!credentials)
            return answer(res, credentials.error() == Error::NotFound ? 404 : 500, "no device made\n");
        answerJson(res, 200, credentialsJson(*credentials));
    });
    server.Get("/test/requests", [&state](const httplib::Request&, httplib::Response& res) {
        std::lock_guard guard(state.lock);
        answerJson(res, 200, requestLogJson(state.requestLog));
    });
    server.Delete("/test/requests", [&state](const httplib::Request&, httplib::Response& res) {
        std::lock_guard guard(state.lock);
        state.requestLog.clear();
        res.status = 204;
    });
    server.Post("/test/hooks", [&state](const httplib::Request& req, httplib::Response& res) {
        auto doc = readJsonBody(req, res);
        if (!doc) return;
        JsonRef root = jsonRoot(*doc);
        auto endpoint = jsonRequiredBytes(root, "endpoint");
        auto kind = jsonRequiredBytes(root, "action");
        auto value = jsonRequiredInt(root, "value");
        if (!endpoint || !kind || !value || *value < 0 || *value > 600000)
            return answer(res, 400, "endpoint, action and value wanted\n");
        HookAction action;
        action.value = static_cast<int>(*value);
        if (*kind == "status" && *value >= 100 && *value <= 599)
            action.kind = HookAction::Kind::status;
        else if (*kind == "delay")
            action.kind = HookAction::Kind::delay;
        else if (*kind == "drop")
            action.kind = HookAction::Kind::drop;
        else if (*kind == "hold")
            action.kind = HookAction::Kind::hold;
        else if (*kind == "replace" && *value >= 100 && *value <= 599)
            action.kind = HookAction::Kind::replace;
        else
            return answer(res, 400, "unknown action\n");
        std::lock_guard guard(state.lock);
        state.hooks[*endpoint].push_back(action);
        res.status = 204;
    });
    server.Post("/test/release", [&state](const httplib::Request& req, httplib::Response& res) {
        auto doc = readJsonBody(req, res);
        if (!doc) return;
        auto endpoint = jsonRequiredBytes(jsonRoot(*doc), "endpoint");
        if (!endpoint) return answer(res, 400, "endpoint wanted\n");
        {
            std::lock_guard guard(state.lock);
            ++state.releases[*endpoint];
        }
        state.released.notify_all();
        res.status = 204;
    });
}

// Stops the server on SIGINT or SIGTERM. The signals are blocked in every
// thread and taken here, where calling into the server is safe.
void waitForStopSignal(httplib::SSLServer& server, sigset_t signals) {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
}

}  // namespace

int runDevServer(const DevServerOptions& options) {
    if (!makeDirectories(options.dataDir, 0700)) {
        std::fprintf(stderr, "ridaz-devserver: cannot create %s\n", options.dataDir.c_str());
        return 1;
    }
    auto certificate = ensureCertificate(options.dataDir);
    if (!certificate) {
        std::fprintf(stderr, "ridaz-devserver: no certificate: %s\n",
                     std::string(errorName(certificate.error())).c_str());
        return 1;
    }
    DevServerState state;
    auto store = openDevStore(options.dataDir);
    if (!store) {
        std::fprintf(stderr, "ridaz-devserver: cannot open the store: %s\n",
                     std::string(errorName(store.error())).c_str());
        return 1;
    }
    state.store = std::move(*store);
    state.store.accessTokenSeconds = options.accessTokenSeconds;
    state.testMode = options.testMode;

    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    httplib::SSLServer server(certificate->certPath.c_str(), certificate->keyPath.c_str());
    if (!server.is_valid()) {
        std::fprintf(stderr, "ridaz-devserver: TLS set-up failed\n");
        return 1;
    }
    server.set_keep_alive_max_count(1000);
    // A reply goes out in two writes, its head and then its body. Held back
    // until the head is acknowledged, the body waits out the client's delayed
    // acknowledgement, some 40 ms on every request of a kept-alive
    // connection.
    server.set_tcp_nodelay(true);
    // The library reads a whole body into memory before any handler runs, by
    // default of any length, even for a caller without a token. The largest
    // body the client sends is a sealed blob of a file of at most 500 MiB;
    // anything longer is answered 413 without being read.
    server.set_payload_max_length(kBodyLimit);
    if (state.testMode) {
        addTestRoutes(server, state);
    }
    Router router{server, state};
    addVaultRoutes(router);
    addAuthRoutes(router);
    addLinkRoutes(router);
    addShareRoutes(router);

    int port = options.port == 0 ? server.bind_to_any_port("127.0.0.1")
                                 : (server.bind_to_port("127.0.0.1", options.port) ? options.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "ridaz-devserver: cannot listen on 127.0.0.1:%d\n", options.port);
        return 1;
    }
    // Whoever started the server learns the port from this file; it is
    // replaced whole, so a reader never sees half a number.
    if (!replaceFile(pathJoin(options.dataDir, "port"), std::to_string(port) + "\n", 0644)) {
        std::fprintf(stderr, "ridaz-devserver: cannot write the port file\n");
        return 1;
    }
    std::printf("ridaz-devserver listening on https://127.0.0.1:%d%s\n", port,
                state.testMode ? " (test mode)" : "");
    std::fflush(stdout);

    std::thread stopper(waitForStopSignal, std::ref(server), signals);
    bool listened = server.listen_after_bind();
    // Wakes the stopper when the server ended by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}

}  // namespace ridaz::devserver
