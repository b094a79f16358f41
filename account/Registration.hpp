// Registration: creates a new account for this device's vault and signs the
// device in as its first device. The person gives passphrase, invite code,
// device label and optional contact details; everything else is made here:
// Account Secret, account id, account keys, device keys, and a username drawn
// from the word tables and redrawn while the server reports it taken.
//
// Once the account exists, the recovery keys, the first vault index and the
// sharing keys follow as far as the network allows; their failures do not
// undo the registration.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "account/RecoveryKeys.hpp"
#include "account/SessionRecords.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Random.hpp"

namespace ridaz {

inline constexpr int kUsernameAttempts = 5;
inline constexpr std::size_t kUsernameMaxSize = 55;  // two 20-byte adjectives, a 13-byte animal, two blanks

// The username generator: xoshiro256++ whose four state words SplitMix64
// fills from one 64-bit seed.
struct UsernameGenerator {
    std::uint64_t state[4] = {0, 0, 0, 0};
};

// One SplitMix64 step over `seed`, which it advances.
std::uint64_t splitMix64(std::uint64_t& seed);

UsernameGenerator usernameGenerator(std::uint64_t seed);

// The next xoshiro256++ output.
std::uint64_t usernameGeneratorNext(UsernameGenerator& generator);

// A uniform index below `n` from 64-bit draws: r·n in 128 bits, redrawn while
// its low half is below 2^64 mod n, the high half is the index.
template <class Next>
std::uint64_t uniformIndex(Next&& next, std::uint64_t n) {
    const std::uint64_t threshold = (0 - n) % n;  // 2^64 mod n
    for (;;) {
        const unsigned __int128 product = static_cast<unsigned __int128>(next()) * n;
        if (static_cast<std::uint64_t>(product) >= threshold) return static_cast<std::uint64_t>(product >> 64);
    }
}

// Two different adjectives and an animal, joined by single blanks.
std::string nextUsername(UsernameGenerator& generator);

// The 201 reply of POST /v1/auth/user.
struct RegistrationReply {
    SessionTokens tokens;
    std::string user_guid;
    std::string device_guid;
};

// The body carries the session's tokens and is wiped whatever the outcome.
Result<RegistrationReply> parseRegistrationReply(std::string& body);

// How a registration ended when no error value was raised.
struct RegistrationOutcome {
    enum class Kind : std::uint8_t { ok, rejected } kind = Kind::ok;
    std::int32_t status = 0;     // rejected: the status other than 201 and 409
    std::string body;            // rejected: the reply body
    std::string username;        // ok: the name the server took
    AccountSecret account_secret;  // ok
    RecoveryKeySet recovery_keys;  // ok: the keys the server took; empty when that step failed
};

// Milliseconds since 1970, as the first index's times are written.
using ClockMs = std::int64_t (*)();
std::int64_t wallClockMs();

// The whole registration for a device that has `mek` and master.enc already.
// `email` and `phone` are none when not given (never empty). Errors:
// EmailEmpty, EmailInvalid, PhoneEmpty, PhoneInvalid (before anything is
// sent), UsernameUnavailable after five taken names, InvalidResponse when the
// server files the account under another id than the one sent, and those of
// the primitives, the client, the parser and the file writers. On ok the
// client carries the new session's bearer line.
Result<RegistrationOutcome> registerAccount(const Environment& env, const RandomSource& random, ApiClient& client,
                                            std::string_view passphrase, const Key32& mek,
                                            const std::optional<std::string>& email,
                                            const std::optional<std::string>& phone, std::string_view inviteCode,
                                            std::string_view deviceLabel,
                                            const Argon2Params& cost = kKeyDerivationCost,
                                            ClockMs clock = wallClockMs);

}  // namespace ridaz
