#include "devserver/Routes.hpp"

#include <chrono>
#include <functional>
#include <thread>

#include "core/foundation/Sha256.hpp"

namespace ridaz::devserver {

namespace {

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

}  // namespace

bool isLowerHex(std::string_view text, std::size_t length) {
    if (text.size() != length) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool isLowerHexUpTo(std::string_view text, std::size_t max) {
    return !text.empty() && text.size() <= max && text.size() % 2 == 0 && isLowerHex(text, text.size());
}

void answer(httplib::Response& res, int status, std::string_view text) {
    res.status = status;
    // A 204 or 304 carries no body; sending one anyway would be read as the
    // start of the next reply on a kept-alive connection.
    if (status == 204 || status == 304) return;
    res.set_content(std::string(text), "text/plain");
}

void answerJson(httplib::Response& res, int status, std::string json) {
    res.status = status;
    res.set_content(std::move(json), "application/json");
}

std::optional<JsonDocument> readJsonBody(const httplib::Request& req, httplib::Response& res) {
    auto doc = jsonParse(req.body);
    if (!doc) {
        answer(res, 400, "bad JSON\n");
        return std::nullopt;
    }
    return std::move(*doc);
}

namespace {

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

// Holds a request until the test releases its endpoint, so a test can put
// another client's whole exchange between this request's arrival and its
// handling without betting on a delay. A release that came first is taken
// at once. False when no release came within `limitMs`.
bool waitForRelease(DevServerState& state, const std::string& endpoint, int limitMs) {
    std::unique_lock guard(state.lock);
    if (!state.released.wait_for(guard, std::chrono::milliseconds(limitMs),
                                 [&] { return state.releases[endpoint] > 0; }))
        return false;
    --state.releases[endpoint];
    return true;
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
    if (req.get_header_value("Content-Type").starts_with("application/json")) entry.body = req.body;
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
                case HookAction::Kind::hold:
                    // A test that never releases fails on this answer rather
                    // than on whatever the request would have met.
                    if (!waitForRelease(state, endpoint, action->value))
                        return answer(res, 504, "held by test hook and never released\n");
                    break;
                case HookAction::Kind::replace:
                    // The request takes effect and the client meets another
                    // answer: as a reply lost after the store, whose repeat
                    // met the stored change.
                    handler(req, res);
                    res.headers.clear();
                    return answer(res, action->value, "replaced by test hook\n");
            }
        }
        handler(req, res);
    };
}

}  // namespace

std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The device a bearer token names; none answers 401.
std::optional<TokenOwner> authenticate(DevServerState& state, const httplib::Request& req,
                                       httplib::Response& res) {
    constexpr std::string_view prefix = "Bearer ";
    std::string header = req.get_header_value("Authorization");
    if (header.size() > prefix.size() && std::string_view(header).substr(0, prefix.size()) == prefix) {
        std::lock_guard guard(state.lock);
        auto owner = lookupToken(state.store, std::string_view(header).substr(prefix.size()), nowSeconds());
        if (!owner) {
            answer(res, 500, "store error\n");
            return std::nullopt;
        }
        if (*owner) return *owner;
    }
    answer(res, 401, "unauthorized\n");
    return std::nullopt;
}


void addRoute(Router& router, const std::string& pattern, std::string endpoint, RouteHandler handler) {
    DevServerState& state = router.state;
    std::string method = endpoint.substr(0, endpoint.find(' '));
    Handler wrapped = hooked(state, std::move(endpoint), [&state, handler](const httplib::Request& req,
                                                                           httplib::Response& res) {
        handler(state, req, res);
    });
    if (method == "GET")
        router.server.Get(pattern, std::move(wrapped));
    else if (method == "POST")
        router.server.Post(pattern, std::move(wrapped));
    else if (method == "PUT")
        router.server.Put(pattern, std::move(wrapped));
    else if (method == "DELETE")
        router.server.Delete(pattern, std::move(wrapped));
    else
        fatal("addRoute: endpoint names start with GET, POST, PUT or DELETE");
}

}  // namespace ridaz::devserver
