/*
 * Opens, fills, reads and aborts channels in a map that the caller owns, with the current time
 * passed in by the caller. Posting, reading and aborting reach a channel through one shared
 * liveness test, while opening is the step that erases expired entries. An expired channel can
 * therefore sit in the map until the next opening, yet it already answers NotFound.
 */
#include "devserver/LinkRelay.hpp"

#include <array>

#include "core/foundation/Random.hpp"

namespace ridaz::devserver {

namespace {

void sweepExpired(LinkRelay& relay, std::int64_t nowMs) {
    for (auto it = relay.channels.begin(); it != relay.channels.end();) {
        if (it->second.expiresAtMs <= nowMs)
            it = relay.channels.erase(it);
        else
            ++it;
    }
}

// The channel when it is live: known, not expired, not aborted. A template
// so readers get a const channel and writers a mutable one.
template <class Relay>
auto liveChannel(Relay& relay, std::uint32_t channel, std::int64_t nowMs) -> decltype(&relay.channels.at(channel)) {
    auto found = relay.channels.find(channel);
    if (found == relay.channels.end() || found->second.expiresAtMs <= nowMs || found->second.aborted) return nullptr;
    return &found->second;
}

}  // namespace

Result<std::uint32_t> relayOpen(LinkRelay& relay, std::int64_t nowMs) {
    // Sweeping comes first so that expired channels neither count towards the limit nor keep their
    // numbers taken. Aborted ones count until they expire.
    sweepExpired(relay, nowMs);
    if (relay.channels.size() >= kRelayChannelLimit) return fail(Error::TooManyItems);
    // A random number, so a code seen once says nothing about the next; the
    // next free number after it when that one is taken.
    std::array<std::uint8_t, 4> drawn{};
    RIDAZ_TRY(randomFill(systemRandom(), drawn));
    // The bytes join with the lowest first: 0x39, 0x30, 0, 0 make 12345, which becomes channel
    // 2345. The search below ends because fewer than 1000 of the 10000 numbers are taken.
    std::uint32_t number = (static_cast<std::uint32_t>(drawn[0]) | static_cast<std::uint32_t>(drawn[1]) << 8 |
                            static_cast<std::uint32_t>(drawn[2]) << 16 | static_cast<std::uint32_t>(drawn[3]) << 24) %
                           kRelayChannelNumbers;
    while (relay.channels.contains(number)) number = (number + 1) % kRelayChannelNumbers;
    RelayChannel& opened = relay.channels[number];
    opened.expiresAtMs = nowMs + kRelayChannelLifeMs;
    return number;
}

Result<std::uint64_t> relayPost(LinkRelay& relay, std::uint32_t channel, std::string_view body, std::int64_t nowMs) {
    RelayChannel* live = liveChannel(relay, channel, nowMs);
    if (!live) return fail(Error::NotFound);
    if (body.size() > kRelayMessageSizeLimit) return fail(Error::OversizedField);
    if (live->messages.size() >= kRelayMessageLimit) return fail(Error::TooManyItems);
    live->messages.emplace_back(body);
    return live->messages.size() - 1;
}

Result<std::vector<RelayMessage>> relayRead(const LinkRelay& relay, std::uint32_t channel, std::uint64_t since,
                                            std::int64_t nowMs) {
    const RelayChannel* live = liveChannel(relay, channel, nowMs);
    if (!live) return fail(Error::NotFound);
    std::vector<RelayMessage> out;
    // A `since` past the last message gives an empty list, not an error.
    for (std::uint64_t idx = since; idx < live->messages.size(); ++idx) out.push_back({idx, live->messages[idx]});
    return out;
}

Status relayAbort(LinkRelay& relay, std::uint32_t channel, std::int64_t nowMs) {
    RelayChannel* live = liveChannel(relay, channel, nowMs);
    if (!live) return fail(Error::NotFound);
    live->aborted = true;
    live->messages.clear();
    return {};
}

}  // namespace ridaz::devserver
