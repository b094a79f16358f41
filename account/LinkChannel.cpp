/*
 * Turns the relay's JSON-over-HTTP interface into calls for the two devices of a link. The calls
 * that send or poll return the raw response, so judging its status is left to the caller, while
 * the parse functions turn a body into typed values or an error. waitLinkMessage joins both
 * halves: it polls, checks the status, parses and picks out one message until a deadline passes on
 * the caller's clock. Nothing is kept between calls.
 */
#include "account/LinkChannel.hpp"

#include <chrono>
#include <thread>

#include "core/foundation/Json.hpp"

namespace ridaz {

namespace {

std::int64_t systemNowMs(void*) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

void systemSleepMs(void*, std::int64_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::string channelPath(std::uint32_t channel) { return "/v1/link/channel/" + std::to_string(channel); }

// Checks both operations, not just the one it calls: waitLinkMessage reads the time before its
// first poll, so a half-filled clock is caught there and not at the first pause.
std::int64_t nowMs(const LinkClock& clock) {
    require(clock.nowMs != nullptr && clock.sleepMs != nullptr, "LinkClock: operations missing");
    return clock.nowMs(clock.context);
}

}  // namespace

LinkClock systemLinkClock() {
    LinkClock clock;
    clock.nowMs = &systemNowMs;
    clock.sleepMs = &systemSleepMs;
    return clock;
}

Result<HttpResponse> openLinkChannel(ApiClient& client) {
    return apiJsonRequest(client, HttpMethod::POST, "/v1/link/open", "{}", false);
}

Result<LinkOpenReply> parseLinkOpenReply(std::string_view body) {
    // Unknown members are skipped like in every other reply we read, so the
    // server may add members without breaking linking.
    JsonDocument doc = RIDAZ_TRY(jsonParse(body));
    JsonRef root = jsonRoot(doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    LinkOpenReply reply;
    std::uint64_t channel = RIDAZ_TRY(jsonAsUint(RIDAZ_TRY(jsonRequired(root, "channel"))));
    // Must come before the cast, which would fold a larger number onto another channel: 4294967297
    // would become 1.
    if (channel > 0xffffffffu) return fail(Error::UnexpectedToken);
    reply.channel = static_cast<std::uint32_t>(channel);
    reply.expiresInMs = RIDAZ_TRY(jsonRequiredInt(root, "expires_in_ms"));
    return reply;
}

Result<HttpResponse> linkChannelSend(ApiClient& client, std::uint32_t channel, std::string_view hexBody) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "body");
    jsonString(w, hexBody);
    jsonObjectEnd(w);
    return apiJsonRequest(client, HttpMethod::POST, channelPath(channel), w.out, false);
}

Result<HttpResponse> pollLinkChannel(ApiClient& client, std::uint32_t channel, std::uint64_t since) {
    return httpGet(client, apiUrl(client.baseUrl, channelPath(channel) + "?since=" + std::to_string(since)),
                   client.replyLimits.json);
}

Result<std::vector<LinkMessage>> parseLinkMessages(std::string_view body) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(body));
    JsonRef root = jsonRoot(doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    JsonChildren items = RIDAZ_TRY(jsonItems(RIDAZ_TRY(jsonRequired(root, "messages"))));
    std::vector<LinkMessage> messages;
    for (JsonMember item : items) {
        if (jsonKind(item.value) != JsonKind::object) return fail(Error::UnexpectedToken);
        LinkMessage message;
        message.idx = RIDAZ_TRY(jsonAsUint(RIDAZ_TRY(jsonRequired(item.value, "idx"))));
        message.body = RIDAZ_TRY(jsonRequiredBytes(item.value, "body"));
        messages.push_back(std::move(message));
    }
    return messages;
}

Result<std::optional<std::string>> waitLinkMessage(ApiClient& client, std::uint32_t channel, std::uint64_t wanted,
                                                   const LinkClock& clock) {
    // Fixed once before the first poll, so time spent in requests counts against the wait as well
    // as the pauses.
    const std::int64_t deadline = nowMs(clock) + kLinkMessageWaitMs;
    for (;;) {
        HttpResponse response = RIDAZ_TRY(pollLinkChannel(client, channel, wanted));
        if (response.status != 200) return fail(Error::LinkPollFailed);
        std::vector<LinkMessage> messages = RIDAZ_TRY(parseLinkMessages(response.body));
        // A read may also bring messages after the wanted one, so the number decides and not the
        // position; the others are dropped.
        for (LinkMessage& message : messages)
            if (message.idx == wanted) return std::optional<std::string>(std::move(message.body));
        // Tested after a read, so at least one poll is made and a message that arrives during the
        // last pause is still found. With instant requests and exact pauses, polls fall at 0, 300,
        // ... 90000 ms.
        if (nowMs(clock) >= deadline) return std::optional<std::string>();
        clock.sleepMs(clock.context, kLinkPollIntervalMs);
    }
}

void abortLinkChannel(ApiClient& client, std::uint32_t channel) {
    (void)apiJsonRequest(client, HttpMethod::POST, channelPath(channel) + "/abort", "{}", false);
}

}  // namespace ridaz
