#include "devserver/DevServer.hpp"

#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <deque>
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

// How long a connection may sit idle before the server closes it, between
// requests and before the first one, and how long the handshake and a
// request's reading may stall. A sanitised client on a loaded machine can
// stall for seconds between its handshake and its request; the library's
// 5 s closed such connections under it, and its request then failed
// half-sent. The time is announced in every reply's Keep-Alive header, which
// the client reads to stop reusing a connection well before it.
constexpr time_t kIdleSeconds = 30;
constexpr time_t kStallSeconds = 30;

// The library's listen queue holds 5 connections; a burst of new
// connections while the accepting thread waits for the processor had the
// rest of them dropped and sent again a second later, or later still.
constexpr int kListenQueue = 1024;

// Runs every connection on a thread of its own, taking an idle one when there
// is one. The library's fixed pool of about as many threads as cores let
// kept-alive connections, held requests and long transfers take every
// thread, and a new connection then waited, its handshake not even begun,
// until one of them ended.
struct ConnectionThreads : httplib::TaskQueue {
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    std::size_t idle = 0;  // threads waiting for a job
    bool stopping = false;
    std::vector<std::thread> threads;

    void enqueue(std::function<void()> job) override {
        std::lock_guard guard(lock);
        jobs.push_back(std::move(job));
        if (jobs.size() <= idle)
            wake.notify_one();
        else
            threads.emplace_back([this] { work(); });
    }

    void shutdown() override {
        {
            std::lock_guard guard(lock);
            stopping = true;
        }
        wake.notify_all();
        // No thread starts once stopping is set, so the list is final.
        for (std::thread& thread : threads) thread.join();
    }

private:
    void work() {
        std::unique_lock guard(lock);
        for (;;) {
            ++idle;
            wake.wait(guard, [this] { return stopping || !jobs.empty(); });
            --idle;
            if (jobs.empty()) return;
            std::function<void()> job = std::move(jobs.front());
            jobs.pop_front();
            guard.unlock();
            job();
            guard.lock();
        }
    }
};

// The server with its listening socket in reach, to lengthen its queue.
struct HttpsServer : httplib::SSLServer {
    using SSLServer::SSLServer;
    bool lengthenListenQueue(int length) { return ::listen(svr_sock_, length) == 0; }
};

// Ends every connection to `port` the process still has. The library lets
// an idle kept-alive connection sit out its whole idle time after a stop;
// shut, its thread reads the end at once and goes.
void shutConnections(int port) {
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) return;
    while (dirent* entry = readdir(fds)) {
        int fd = std::atoi(entry->d_name);
        struct stat info {};
        if (fd == dirfd(fds) || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode)) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        sockaddr_in local{};
        socklen_t length = sizeof local;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || listening ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET ||
            ntohs(local.sin_port) != port)
            continue;
        ::shutdown(fd, SHUT_RDWR);
    }
    closedir(fds);
}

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
    server.Delete("/test/hooks", [&state](const httplib::Request&, httplib::Response& res) {
        std::lock_guard guard(state.lock);
        state.hooks.clear();
        state.releases.clear();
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
void waitForStopSignal(httplib::SSLServer& server, sigset_t signals, int port) {
    int received = 0;
    sigwait(&signals, &received);
    server.stop();
    shutConnections(port);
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

    HttpsServer server(certificate->certPath.c_str(), certificate->keyPath.c_str());
    if (!server.is_valid()) {
        std::fprintf(stderr, "ridaz-devserver: TLS set-up failed\n");
        return 1;
    }
    server.new_task_queue = [] { return new ConnectionThreads; };
    server.set_keep_alive_max_count(1000);
    server.set_keep_alive_timeout(kIdleSeconds);
    server.set_read_timeout(kStallSeconds);
    server.set_write_timeout(kStallSeconds);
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
    if (port <= 0 || !server.lengthenListenQueue(kListenQueue)) {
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

    std::thread stopper(waitForStopSignal, std::ref(server), signals, port);
    bool listened = server.listen_after_bind();
    // Wakes the stopper when the server ended by itself.
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    return listened ? 0 : 1;
}

}  // namespace ridaz::devserver
