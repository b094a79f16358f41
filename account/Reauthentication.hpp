// Re-authentication and session refresh.
//
// After a passphrase change on another device, this device's account.mek
// holds the old salt, epoch and wrap. Given the new passphrase, it derives the
// account keys from the server's current parameters, proves them with its
// device signature, and takes the vault key wrapped under the new keys and
// fresh tokens. The session refresh that unlocking sends is signed the same
// way.
//
// Signed messages (Ed25519 by the device's sign_seed, sent as 128 hex digits):
//   re-authentication   reauth label (15 bytes) | verifier (32 bytes)
//   session refresh     refresh label (16 bytes) | refresh token (at most 128 bytes)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/Crypto.hpp"
#include "account/SessionRecords.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"

namespace ridaz {

inline constexpr std::size_t kRefreshTokenMax = 128;

// How a re-authentication ended when no error value was raised.
struct ReauthOutcome {
    enum class Kind : std::uint8_t {
        ok,            // account.mek and the tokens are up to date
        rejected,      // 401: the passphrase does not give the server's verifier
        server_error,  // any other status of either request
    } kind = Kind::ok;
    std::int32_t status = 0;
    std::string body;
};

// The 200 reply of POST /v1/auth/reauth.
struct ReauthReply {
    SessionTokens tokens;
    std::string account_id;  // read, not used
    std::string wrapped_mek;
    std::int64_t key_epoch = 0;
};

// The signature over the reauth label and the verifier, as 128 hex digits.
std::string reauthSignature(const Key32& signSeed, const Key32& verifier);

// The signature over the refresh label and the token, as 128 hex digits;
// StreamTooLong for a token over 128 bytes.
Result<std::string> sessionRefreshSignature(const Key32& signSeed, std::string_view refreshToken);

// POST /v1/auth/reauth {username (hex), verifier, device_guid, signature};
// unjudged.
Result<HttpResponse> postReauth(ApiClient& client, std::string_view username, std::string_view verifierHex,
                                std::string_view deviceGuid, std::string_view signatureHex);

// All seven members required. The body is wiped whatever the outcome.
Result<ReauthReply> parseReauthReply(std::string& body);

// The whole re-authentication with the typed passphrase. Errors: MissingUser,
// MissingDevice, NoAccountSecret, CorruptState (secret or seed out of shape),
// SuiteMismatch, InvalidResponse, AuthenticationFailed (the new wrap does not
// open; nothing is written), and those of the client, the parser and the
// file writers. account.mek is written before config.json.
Result<ReauthOutcome> reauthenticate(const Environment& env, ApiClient& client, std::string_view passphrase,
                                     const Argon2Params& cost = kKeyDerivationCost);

// Whether the server's account epoch for the stored username is above the
// one in account.mek, i.e. the passphrase was changed elsewhere. False when
// the server does not answer 200 or account.mek is missing.
Result<bool> keyEpochAdvanced(const Environment& env, ApiClient& client);

// POST /v1/auth/session/refresh {device_guid, refresh_token, signature};
// unjudged.
Result<HttpResponse> postSessionRefresh(ApiClient& client, std::string_view deviceGuid, std::string_view refreshToken,
                                        std::string_view signatureHex);

// How a session refresh ended when no error value was raised.
struct RefreshOutcome {
    std::int32_t status = 0;  // 200: the new tokens are stored and the client carries the new one
    std::string body;         // the reply of any other status
};

// Refreshes the stored device's session: signs its refresh token, sends it,
// and on 200 stores the four new token members in the device record and gives
// the client the new bearer line. MissingDevice, CorruptState (seed out of
// shape or a stored token over 128 bytes, which is never sent), and the
// errors of the client, the parser and the config writer.
Result<RefreshOutcome> refreshSession(const Environment& env, ApiClient& client);

}  // namespace ridaz
