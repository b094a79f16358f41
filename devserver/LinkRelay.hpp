// The device-link relay's channels: numbered mailboxes kept in memory only.
// A channel takes messages in arrival order (numbered from 0) and hands out
// those from a given number on. It lives 15 minutes from its opening, longer
// than any link waits; an aborted channel answers nothing more, and its number
// is not handed out again until it expires.
//
// Bounded, since anyone may open channels: at most 1000 live channels, 16
// messages per channel, 16 KiB per message. Not thread-safe by itself: the
// server calls it under its one lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"

namespace ridaz::devserver {

inline constexpr std::int64_t kRelayChannelLifeMs = 900000;
inline constexpr std::size_t kRelayChannelLimit = 1000;
inline constexpr std::size_t kRelayMessageLimit = 16;
inline constexpr std::size_t kRelayMessageSizeLimit = 16384;
inline constexpr std::uint32_t kRelayChannelNumbers = 10000;  // numbers 0..9999, as link codes hold them

// One channel.
struct RelayChannel {
    std::vector<std::string> messages;  // index = message number
    std::int64_t expiresAtMs = 0;
    bool aborted = false;
};

// Every channel not yet expired, by number.
struct LinkRelay {
    std::map<std::uint32_t, RelayChannel> channels;
};

// A new channel with a random free number. TooManyItems when the relay is
// full; errors of the random source.
Result<std::uint32_t> relayOpen(LinkRelay& relay, std::int64_t nowMs);

// Appends a message and returns its number. NotFound for a channel that is
// unknown, expired or aborted; OversizedField for a message over the size
// bound; TooManyItems when the channel is full.
Result<std::uint64_t> relayPost(LinkRelay& relay, std::uint32_t channel, std::string_view body, std::int64_t nowMs);

// A message as a read hands it out.
struct RelayMessage {
    std::uint64_t idx;
    std::string_view body;  // valid until the relay changes
};

// The messages numbered `since` and above. NotFound as for relayPost.
Result<std::vector<RelayMessage>> relayRead(const LinkRelay& relay, std::uint32_t channel, std::uint64_t since,
                                            std::int64_t nowMs);

// Marks the channel aborted and drops its messages. NotFound as for relayPost.
Status relayAbort(LinkRelay& relay, std::uint32_t channel, std::int64_t nowMs);

}  // namespace ridaz::devserver
