/*
 * Moves session tokens and account keys between server replies and the saved configuration. A
 * reply body goes through readSecretReply, whose callback can pull members out with
 * parseSessionTokens and parseStoredId. The values then reach disk through saveAccountRecords,
 * which replaces the user and device records whole, or saveSessionTokens, which changes an
 * existing device record in place. Size limits are applied while parsing; the two save functions
 * do not repeat them.
 */
#include "account/SessionRecords.hpp"

#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {

namespace {

Result<SecretString> parseToken(JsonRef object, std::string_view key) {
    std::string text = RIDAZ_TRY(jsonRequiredBytes(object, key));
    // The plain string is a second copy of the token, so it is wiped once the SecretString is made
    // and before the size check; a refused token is wiped too. A token of 2048 bytes passes, one
    // of 2049 is refused.
    SecretString token(text);
    wipe(text);
    if (token.text.size() > kSessionTokenMaxSize) return fail(Error::InvalidResponse);
    return token;
}

}  // namespace

Result<SessionTokens> parseSessionTokens(JsonRef object) {
    SessionTokens tokens;
    tokens.access_token = RIDAZ_TRY(parseToken(object, "access_token"));
    tokens.access_expires_at = RIDAZ_TRY(jsonRequiredInt(object, "access_expires_at"));
    tokens.refresh_token = RIDAZ_TRY(parseToken(object, "refresh_token"));
    tokens.refresh_expires_at = RIDAZ_TRY(jsonRequiredInt(object, "refresh_expires_at"));
    return tokens;
}

Result<std::string> parseStoredId(JsonRef object, std::string_view key, std::size_t maxSize) {
    std::string id = RIDAZ_TRY(jsonRequiredBytes(object, key));
    if (id.size() > maxSize) return fail(Error::InvalidResponse);
    return id;
}

Status saveAccountRecords(const Environment& env, std::string_view accountId, std::string_view username,
                          const std::optional<std::string>& email, const std::optional<std::string>& phone,
                          const AccountSecret& secret, std::string_view deviceGuid, std::string_view deviceLabel,
                          const DeviceKeys& device, const SessionTokens& tokens) {
    Config::User user;
    user.user_guid = std::string(accountId);
    user.username = std::string(username);
    user.email = email;
    user.phone = phone;
    user.account_secret = SecretString(hexEncode(secret.bytes));
    Config::Device record;
    record.user_guid = std::string(accountId);
    record.device_guid = std::string(deviceGuid);
    record.device_label = std::string(deviceLabel);
    record.sign_seed = SecretString(hexEncode(device.sign_seed.bytes));
    record.enc_secret = SecretString(hexEncode(device.enc_secret.bytes));
    record.access_token = tokens.access_token;
    record.access_expires_at = tokens.access_expires_at;
    record.refresh_token = tokens.refresh_token;
    record.refresh_expires_at = tokens.refresh_expires_at;
    // Under the config lock, so a sync head saved meanwhile by a worker stays.
    return updateConfig(env, [&](Config& config) -> Status {
        config.user = std::move(user);
        config.device = std::move(record);
        return {};
    });
}

Status saveSessionTokens(const Environment& env, const SessionTokens& tokens) {
    return updateConfig(env, [&tokens](Config& config) -> Status {
        // Tested inside the callback, on the same configuration that is about to be changed, and
        // before the first assignment, so a failure leaves no half-updated record.
        if (!config.device) return fail(Error::MissingDevice);
        config.device->access_token = tokens.access_token;
        config.device->access_expires_at = tokens.access_expires_at;
        config.device->refresh_token = tokens.refresh_token;
        config.device->refresh_expires_at = tokens.refresh_expires_at;
        return {};
    });
}

Status readSecretReply(std::string& body, const std::function<Status(JsonRef root)>& read) {
    Result<JsonDocument> parsed = jsonParse(body);
    // Wiped before the parse result is looked at, so malformed text is cleared as well.
    wipe(body);
    if (!parsed) return fail(parsed.error());
    JsonDocument& doc = *parsed;
    JsonRef root = jsonRoot(doc);
    // The result is held back until jsonWipe has run, on success and failure alike. Whatever
    // `read` wants to keep must be its own copy, as the document does not outlive this call.
    Status result = jsonKind(root) == JsonKind::object ? read(root) : Status(fail(Error::UnexpectedToken));
    jsonWipe(doc);
    return result;
}

}  // namespace ridaz
