// Log-in: signs this device into an existing account with username,
// passphrase and Account Secret, and leaves it with a device record (new
// device keys, tokens) in config.json and both key files.
//
// Usernames, device labels and contact details travel as the lowercase hex of
// their UTF-8 bytes, never as text. Requests go without the bearer line.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "core/network/ApiClient.hpp"
#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

inline constexpr std::size_t kAccountIdMaxSize = 128;       // longest account id a derivation takes
inline constexpr std::uint64_t kKeyEpochMax = 4294967295u;  // epochs are 32-bit on disk and in the wrap

// The 200 reply of POST /v1/auth/account-params.
struct AccountParams {
    std::string account_id;
    std::int64_t suite_version = 0;
    std::int64_t key_epoch = 0;  // the account's current epoch; unlock compares it with account.mek's
    std::string account_salt;    // 32 hex digits
};

// The 200 reply of POST /v1/auth/login.
struct SessionReply {
    SecretString access_token;
    std::int64_t access_expires_at = 0;
    SecretString refresh_token;
    std::int64_t refresh_expires_at = 0;
    std::string device_guid;
    std::string account_id;
    std::string wrapped_mek;  // 144 hex digits
    std::int64_t key_epoch = 0;
};

// How a log-in ended when no error value was raised.
struct LoginOutcome {
    enum class Kind : std::uint8_t { ok, rejected, conflict, server_error } kind = Kind::ok;
    std::int32_t status = 0;  // server_error: the status that ended it
    std::string body;         // server_error: the reply body
    Key32 vaultKey;           // ok: the vault key the server's wrap gave, so the caller can open the session
};

// The lowercase hex of a text's bytes, as identifying texts are sent.
std::string textHex(std::string_view text);

// Writes an optional identifying text (e-mail, phone) as its hex, or null.
void jsonOptionalTextHex(JsonWriter& w, const std::optional<std::string>& text);

// Whether master.enc exists; an error other than "not found" while asking is
// returned.
Result<bool> hasMasterKeyFile(const Environment& env);

// POST /v1/auth/account-params {"username": hex}; the reply unjudged.
Result<HttpResponse> fetchAccountParams(ApiClient& client, std::string_view username);

// All four members required; others skipped.
Result<AccountParams> parseAccountParams(std::string_view body);

// POST /v1/auth/login with username (hex), verifier, device_label (hex),
// pubkey_sign and pubkey_enc, in this order; the reply unjudged.
Result<HttpResponse> postLogin(ApiClient& client, std::string_view username, std::string_view verifierHex,
                               std::string_view deviceLabel, std::string_view pubkeySign,
                               std::string_view pubkeyEnc);

// All eight members required; others skipped. The body carries the session's
// tokens and is wiped whatever the outcome.
Result<SessionReply> parseLoginReply(std::string& body);

// The whole log-in. AlreadyInitialized before any request when master.enc
// exists; PasswordTooShort or PasswordTooWeak before any request when the
// passphrase could never seal master.enc, so a local refusal leaves no device
// on the server. SuiteMismatch, InvalidResponse (ids, salt, wrap or epoch out
// of shape), AuthenticationFailed (the wrapped vault key does not open), and
// the errors of the client, the parser and the file writers.
Result<LoginOutcome> loginWithSecret(const Environment& env, const RandomSource& random, ApiClient& client,
                                     std::string_view username, std::string_view passphrase,
                                     const AccountSecret& secret, std::string_view deviceLabel,
                                     const Argon2Params& cost = kKeyDerivationCost);

}  // namespace ridaz
