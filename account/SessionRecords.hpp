// What a device keeps once it is signed in: the session's tokens as every
// sign-in reply carries them, and the user and device records of config.json
// that log-in, registration and recovery write alike.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/AccountSecret.hpp"
#include "account/KeyHierarchy.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

// Bounds of what a sign-in stores from the server's replies. config.json has a
// size limit of its own, so a token or id past these is InvalidResponse while
// the reply is read, before any file is written: an oversized value must not
// leave a config that no longer loads.
inline constexpr std::size_t kSessionTokenMaxSize = 2048;  // an access or refresh token
inline constexpr std::size_t kDeviceGuidMaxSize = 128;

// The four token members of a sign-in, re-authentication or refresh reply.
struct SessionTokens {
    SecretString access_token;
    std::int64_t access_expires_at = 0;
    SecretString refresh_token;
    std::int64_t refresh_expires_at = 0;
};

// The four members, each required, from a reply object; a token over
// kSessionTokenMaxSize bytes is InvalidResponse.
Result<SessionTokens> parseSessionTokens(JsonRef object);

// A required id member the device stores: InvalidResponse past `maxSize` bytes.
Result<std::string> parseStoredId(JsonRef object, std::string_view key, std::size_t maxSize);

// Loads config.json and saves it with a new user record and a new device
// record for this account; the rest of the loaded config (the sync head)
// stays. The secret and the device keys are stored as lowercase hex.
Status saveAccountRecords(const Environment& env, std::string_view accountId, std::string_view username,
                          const std::optional<std::string>& email, const std::optional<std::string>& phone,
                          const AccountSecret& secret, std::string_view deviceGuid, std::string_view deviceLabel,
                          const DeviceKeys& device, const SessionTokens& tokens);

// Replaces the device record's four token members, keeping every other field.
// MissingDevice without a config or a device record.
Status saveSessionTokens(const Environment& env, const SessionTokens& tokens);

// Parses a reply that carries tokens or keys: `read` takes what it needs from
// the top-level object (a reply that is not an object is UnexpectedToken),
// and the body and the parsed text are wiped whatever the outcome.
Status readSecretReply(std::string& body, const std::function<Status(JsonRef root)>& read);

}  // namespace ridaz
