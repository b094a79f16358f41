// The relay channel both devices of a link talk through: a numbered mailbox
// on the server. The server numbers posted messages 0, 1, 2, ... in arrival
// order and hands out the messages from a given number on. Neither device is
// signed in to it: relay requests carry no bearer line.
//
// A side that waits for the other polls the channel every 300 ms. The clock
// and the pause are a table of operations, so the long waits of a link (90
// seconds, ten minutes) can be driven by a test clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/network/ApiClient.hpp"
#include "core/foundation/Error.hpp"

namespace ridaz {

inline constexpr std::int64_t kLinkPollIntervalMs = 300;
inline constexpr std::int64_t kLinkMessageWaitMs = 90000;  // how long waitLinkMessage waits

// Wall-clock time and pauses for the link's waits.
struct LinkClock {
    void* context = nullptr;
    std::int64_t (*nowMs)(void* context) = nullptr;           // milliseconds since the epoch
    void (*sleepMs)(void* context, std::int64_t ms) = nullptr;  // returns after about `ms`
};

// The system's wall clock and a plain sleep.
LinkClock systemLinkClock();

// One message of a channel read.
struct LinkMessage {
    std::uint64_t idx = 0;  // its number on the channel
    std::string body;       // lowercase hexadecimal as the sender posted it
};

// The reply of a channel open.
struct LinkOpenReply {
    std::uint32_t channel = 0;
    std::int64_t expiresInMs = 0;  // read, not used
};

// POST /v1/link/open with the body "{}"; the reply is returned unjudged (only
// 201 opens a channel).
Result<HttpResponse> openLinkChannel(ApiClient& client);

// Both members are required; others are skipped. A channel number that does
// not fit 32 bits is UnexpectedToken.
Result<LinkOpenReply> parseLinkOpenReply(std::string_view body);

// POST /v1/link/channel/<n> with {"body":"<hex>"}; only 201 means posted.
Result<HttpResponse> linkChannelSend(ApiClient& client, std::uint32_t channel, std::string_view hexBody);

// GET /v1/link/channel/<n>?since=<k> with "Accept: */*" (and the client's
// bearer line when it has one, which link clients do not).
Result<HttpResponse> pollLinkChannel(ApiClient& client, std::uint32_t channel, std::uint64_t since);

// {"messages":[{"idx":..,"body":".."},..]}; both members of each element are
// required, unknown members skipped.
Result<std::vector<LinkMessage>> parseLinkMessages(std::string_view body);

// The body of message `wanted` of the channel, reading at once and then every
// 300 ms; none when 90 seconds passed without it. Errors: the client's
// transport errors, LinkPollFailed for a read not answered with 200, and the
// errors of parseLinkMessages.
Result<std::optional<std::string>> waitLinkMessage(ApiClient& client, std::uint32_t channel, std::uint64_t wanted,
                                                   const LinkClock& clock);

// POST /v1/link/channel/<n>/abort with "{}": a best-effort notice to the
// other device. Every failure is swallowed.
void abortLinkChannel(ApiClient& client, std::uint32_t channel);

}  // namespace ridaz
