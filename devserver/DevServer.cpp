#include "devserver/DevServer.hpp"

#include <httplib.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <thread>

#include "core/FileSystem.hpp"
#include "core/Hex.hpp"
#include "core/Json.hpp"
#include "core/Sha256.hpp"
#include "devserver/Certificate.hpp"

namespace ridaz::devserver {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

constexpr std::size_t kHashLength = 64;

bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

void answer(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    res.set_content(std::string(text), "text/plain");
}

void answerJson(httplib::Response& res, int status, std::string json) {
    res.status = status;
    res.set_content(std::move(json), "application/json");
}

// Ends the exchange without a complete reply: the headers promise a body that
// never comes, and the connection closes.
void dropConnection(httplib::Response& res) {
    res.status = 200;
    res.set_content_provider(1, "application/octet-stream",
                             [](std::size_t, std::size_t, httplib::DataSink&) { return false; });
}

std::optional<HookAction> nextHook(DevServerState& state, const std::string& endpoint) {
    std::lock_guard guard(state.lock);
    auto found = state.hooks.find(endpoint);
    if (found == state.hooks.end() || found->second.empty()) return std::nullopt;
    HookAction action = found->second.front();
    found->second.pop_front();
    return action;
}

// Keeps a request for the test hook's log, with the header lines the client
// sent (the library's own entries for addresses and ports are left out).
void logRequest(DevServerState& state, const httplib::Request& req) {
    LoggedRequest entry;
    entry.method = req.method;
    entry.path = req.path;
    for (const auto& [name, value] : req.headers)
        if (name != "LOCAL_ADDR" && name != "LOCAL_PORT" && name != "REMOTE_ADDR" && name != "REMOTE_PORT")
            entry.headers.emplace_back(name, value);
    entry.bodySha256 = sha256Hex(req.body);
    std::lock_guard guard(state.lock);
    state.requestLog.push_back(std::move(entry));
}

// Wraps an endpoint's handler with the test hooks queued for it.
Handler hooked(DevServerState& state, std::string endpoint, Handler handler) {
    return [&state, endpoint = std::move(endpoint), handler = std::move(handler)](const httplib::Request& req,
                                                                                   httplib::Response& res) {
        if (state.testMode) logRequest(state, req);
        if (std::optional<HookAction> action = nextHook(state, endpoint)) {
            switch (action->kind) {
                case HookAction::Kind::status: answer(res, action->value, "forced by test hook\n"); return;
                case HookAction::Kind::drop: dropConnection(res); return;
                case HookAction::Kind::delay:
                    std::this_thread::sleep_for(std::chrono::milliseconds(action->value));
                    break;
            }
        }
        handler(req, res);
    };
}

// The device a bearer token names; none answers 401.
std::optional<TokenOwner> authenticate(DevServerState& state, const httplib::Request& req,
                                       httplib::Response& res) {
    constexpr std::string_view prefix = "Bearer ";
    std::string header = req.get_header_value("Authorization");
    if (header.size() > prefix.size() && std::string_view(header).substr(0, prefix.size()) == prefix) {
        std::lock_guard guard(state.lock);
        auto owner = lookupToken(state.store, std::string_view(header).substr(prefix.size()));
        if (!owner) {
            answer(res, 500, "store error\n");
            return std::nullopt;
        }
        if (*owner) return *owner;
    }
    answer(res, 401, "unauthorized\n");
    return std::nullopt;
}

void getIndex(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::lock_guard guard(state.lock);
    auto stored = loadIndex(state.store, owner->accountId);
    if (!stored) return answer(res, 500, "store error\n");
    if (!*stored) {
        res.status = 204;
        return;
    }
    res.status = 200;
    res.set_content((*stored)->body, "application/octet-stream");
}

void putIndex(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    if (req.body.empty()) return answer(res, 400, "empty index\n");
    if (!req.has_header("X-Index-Hash")) return answer(res, 400, "X-Index-Hash missing\n");
    if (req.get_header_value("X-Index-Hash") != sha256Hex(req.body))
        return answer(res, 400, "X-Index-Hash does not match the body\n");
    std::optional<std::string> ifMatch;
    if (req.has_header("If-Match")) ifMatch = req.get_header_value("If-Match");

    std::lock_guard guard(state.lock);
    auto stored = loadIndex(state.store, owner->accountId);
    if (!stored) return answer(res, 500, "store error\n");
    // Compare-and-swap: the upload must name the index it was edited from;
    // with no index stored yet it must name none.
    bool current = *stored ? ifMatch && *ifMatch == (*stored)->hash : !ifMatch;
    if (!current) return answer(res, 409, "index changed\n");
    if (!saveIndex(state.store, owner->accountId, req.body, sha256Hex(req.body)))
        return answer(res, 500, "store error\n");
    res.status = 204;
}

void putBlobRoute(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::string hash = req.matches[1];
    if (!isLowerHex(hash, kHashLength)) return answer(res, 400, "bad blob hash\n");
    if (sha256Hex(req.body) != hash) return answer(res, 400, "blob hash does not match the body\n");
    std::lock_guard guard(state.lock);
    auto head = putBlob(state.store, *owner, hash, req.body);
    if (!head) return answer(res, 500, "store error\n");
    answer(res, 200, *head);
}

void getBlobRoute(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    std::string hash = req.matches[1];
    if (!isLowerHex(hash, kHashLength)) return answer(res, 400, "bad blob hash\n");
    std::lock_guard guard(state.lock);
    auto blob = getBlob(state.store, owner->accountId, hash);
    if (!blob) return answer(res, 500, "store error\n");
    if (!*blob) return answer(res, 404, "no such blob\n");
    res.status = 200;
    res.set_content(**blob, "application/octet-stream");
}

void postSyncHeadRoute(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto doc = jsonParse(req.body);
    if (!doc) return answer(res, 400, "bad JSON\n");
    auto head = jsonRequiredBytes(jsonRoot(*doc), "head");
    if (!head) return answer(res, 400, "head missing\n");
    std::lock_guard guard(state.lock);
    auto reply = syncHead(state.store, *owner, *head);
    if (!reply) return answer(res, 500, "store error\n");
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "head");
    jsonString(w, reply->head);
    jsonKey(w, "pull");
    jsonArrayBegin(w);
    for (const std::string& hash : reply->pull) jsonString(w, hash);
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void putShareKey(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto doc = jsonParse(req.body);
    if (!doc) return answer(res, 400, "bad JSON\n");
    JsonRef root = jsonRoot(*doc);
    const std::pair<const char*, std::size_t> fields[] = {
        {"share_pk", 64}, {"identity_pk", 64}, {"share_key_sig", 128}};
    for (const auto& [key, length] : fields) {
        auto value = jsonRequiredBytes(root, key);
        if (!value || !isLowerHex(*value, length)) return answer(res, 400, std::string("bad ") + key + "\n");
    }
    std::lock_guard guard(state.lock);
    if (!saveShareKey(state.store, owner->accountId, req.body)) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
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
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    return std::move(w.out);
}

void addTestRoutes(httplib::SSLServer& server, DevServerState& state) {
    server.Post("/test/account", [&state](const httplib::Request& req, httplib::Response& res) {
        auto doc = jsonParse(req.body);
        if (!doc) return answer(res, 400, "bad JSON\n");
        auto username = jsonRequiredBytes(jsonRoot(*doc), "username");
        if (!username || username->empty()) return answer(res, 400, "username missing\n");
        std::lock_guard guard(state.lock);
        auto credentials = createAccount(state.store, *username);
        if (!credentials) return answer(res, 500, "store error\n");
        answerJson(res, 200, credentialsJson(*credentials));
    });
    server.Post("/test/device", [&state](const httplib::Request& req, httplib::Response& res) {
        auto doc = jsonParse(req.body);
        if (!doc) return answer(res, 400, "bad JSON\n");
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
        auto doc = jsonParse(req.body);
        if (!doc) return answer(res, 400, "bad JSON\n");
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
        else
            return answer(res, 400, "unknown action\n");
        std::lock_guard guard(state.lock);
        state.hooks[*endpoint].push_back(action);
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
    if (state.testMode) {
        addTestRoutes(server, state);
    }
    auto route = [&state](std::string endpoint, void (*handler)(DevServerState&, const httplib::Request&,
                                                                 httplib::Response&)) {
        return hooked(state, std::move(endpoint),
                      [&state, handler](const httplib::Request& req, httplib::Response& res) {
                          handler(state, req, res);
                      });
    };
    server.Get("/v1/index", route("GET /v1/index", getIndex));
    server.Put("/v1/index", route("PUT /v1/index", putIndex));
    server.Put(R"(/v1/blobs/([^/]*))", route("PUT /v1/blobs", putBlobRoute));
    server.Get(R"(/v1/blobs/([^/]*))", route("GET /v1/blobs", getBlobRoute));
    server.Post("/v1/sync/head", route("POST /v1/sync/head", postSyncHeadRoute));
    server.Put("/v1/auth/share-key", route("PUT /v1/auth/share-key", putShareKey));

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
