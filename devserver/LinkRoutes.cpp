// The device-link relay's endpoints. None asks for a token: the new device
// has none yet, and the exchange itself proves who is on the other end.
#include <charconv>
#include <chrono>
#include <mutex>
#include <optional>

#include "core/foundation/Json.hpp"
#include "devserver/Routes.hpp"

namespace ridaz::devserver {

namespace {

// A steady clock, so setting the wall clock neither shortens nor stretches a channel's life. Its
// values mean nothing in another process, which suits channels held in memory only.
std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The decimal digits the pattern matched; none when they do not fit 32 bits.
std::optional<std::uint32_t> channelNumber(const httplib::Request& req) {
    std::string digits = req.matches[1];
    std::uint32_t number = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // Leading zeros pass, so 0042 names channel 42. A number above 9999 that fits 32 bits passes
    // too and is then NotFound in the relay.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

// TooManyItems is read here as a full channel. Opening gets the same error for a full relay, so
// openChannel maps it itself, to 503.
void answerRelayError(httplib::Response& res, Error error) {
    switch (error) {
        case Error::NotFound: return answer(res, 404, "no such channel\n");
        case Error::OversizedField: return answer(res, 413, "message too large\n");
        case Error::TooManyItems: return answer(res, 409, "channel full\n");
        default: return answer(res, 500, "relay error\n");
    }
}

void openChannel(DevServerState& state, const httplib::Request&, httplib::Response& res) {
    std::lock_guard guard(state.lock);
    auto channel = relayOpen(state.relay, nowMs());
    if (!channel) {
        if (channel.error() == Error::TooManyItems) return answer(res, 503, "too many open channels\n");
        return answer(res, 500, "relay error\n");
    }
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "channel");
    jsonUint(w, *channel);
    jsonKey(w, "expires_in_ms");
    // The client gets a duration, since an instant of the server's steady clock would tell it
    // nothing.
    jsonInt(w, kRelayChannelLifeMs);
    jsonObjectEnd(w);
    answerJson(res, 201, std::move(w.out));
}

void postMessage(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint32_t> channel = channelNumber(req);
    if (!channel) return answer(res, 404, "no such channel\n");
    // Parsing and the checks of the form run before the lock is taken, so a large body does not
    // hold up other requests.
    auto doc = jsonParse(req.body);
    if (!doc || jsonKind(jsonRoot(*doc)) != JsonKind::object) return answer(res, 400, "bad JSON\n");
    auto found = jsonFind(jsonRoot(*doc), "body");
    if (!found || jsonKind(*found) != JsonKind::string) return answer(res, 400, "body missing\n");
    std::string_view body = jsonAsText(*found).value();
    std::lock_guard guard(state.lock);
    auto posted = relayPost(state.relay, *channel, body, nowMs());
    if (!posted) return answerRelayError(res, posted.error());
    // The message's number is not sent back; clients see it as `idx` when they read.
    answerJson(res, 201, "{}");
}

void readMessages(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint32_t> channel = channelNumber(req);
    if (!channel) return answer(res, 404, "no such channel\n");
    // Without the parameter, reading starts at message 0. A client that has seen messages 0 to 2
    // asks for since=3 to get only newer ones.
    std::uint64_t since = 0;
    if (req.has_param("since")) {
        std::string text = req.get_param_value("since");
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), since);
        // The end check refuses trailing text such as "3x", which from_chars would otherwise read
        // as 3. A sign is refused as well, since an unsigned parse accepts none.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size())
            return answer(res, 400, "bad since\n");
    }
    // The guard must last until the JSON is written: the bodies in `messages` are views into the
    // relay's own strings, and an abort or a sweep in between would leave them dangling.
    std::lock_guard guard(state.lock);
    auto messages = relayRead(state.relay, *channel, since, nowMs());
    if (!messages) return answerRelayError(res, messages.error());
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "messages");
    jsonArrayBegin(w);
    for (const RelayMessage& message : *messages) {
        jsonObjectBegin(w);
        jsonKey(w, "idx");
        jsonUint(w, message.idx);
        jsonKey(w, "body");
        jsonString(w, message.body);
        jsonObjectEnd(w);
    }
    jsonArrayEnd(w);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void abortChannel(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    std::optional<std::uint32_t> channel = channelNumber(req);
    if (!channel) return answer(res, 404, "no such channel\n");
    std::lock_guard guard(state.lock);
    // NotFound is the one error relayAbort returns, so any failure is a 404. A second abort of the
    // same channel gets it too, as the channel is no longer live.
    if (!relayAbort(state.relay, *channel, nowMs())) return answer(res, 404, "no such channel\n");
    res.status = 204;
}

}  // namespace

// Posting and reading share one pattern and differ by method. The endpoint names leave the channel
// number out, so a queued test hook meets the next matching request whatever its channel.
void addLinkRoutes(Router& router) {
    addRoute(router, "/v1/link/open", "POST /v1/link/open", openChannel);
    addRoute(router, R"(/v1/link/channel/(\d+))", "POST /v1/link/channel", postMessage);
    addRoute(router, R"(/v1/link/channel/(\d+))", "GET /v1/link/channel", readMessages);
    addRoute(router, R"(/v1/link/channel/(\d+)/abort)", "POST /v1/link/channel/abort", abortChannel);
}

}  // namespace ridaz::devserver
