// Replies a test server gives the account flows, built from the same keys a
// real account would have, so a flow can be driven through every status and
// every reply shape with the cheap key-derivation cost.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/KeyHierarchy.hpp"
#include "account/Labels.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz::test {

// Cheap enough for a sanitised build; the real cost only changes the time.
inline constexpr Argon2Params kCheapCost{1, 256, 4};

// The account a signed-in device of the settings and re-authentication tests
// belongs to, and the Account Secret it was set up with.
inline const std::string kAccountId(64, 'a');

inline AccountSecret fixedSecret() {
    AccountSecret secret;
    secret.bytes.fill(0x21);
    return secret;
}

// That account as the device's config records it.
inline Config::User signedInUser() {
    return Config::User{kAccountId, "abc", std::nullopt, std::nullopt, SecretString(hexEncode(fixedSecret().bytes))};
}

// config.json of a signed-in device: the user record above and a device
// whose access token is "session-token".
inline Config signedInConfig() {
    Config config;
    config.user = signedInUser();
    Config::Device device;
    device.user_guid = kAccountId;
    device.device_guid = "device-3";
    device.sign_seed = SecretString(std::string(64, '1'));
    device.enc_secret = SecretString(std::string(64, '2'));
    device.access_token = SecretString("session-token");
    config.device = device;
    return config;
}

// An account as the server holds it: id, salt and the vault key wrapped for a
// passphrase and Account Secret at an epoch.
struct ServerAccount {
    std::string accountId;
    AccountSalt salt{};
    Key32 mek;
    std::uint32_t epoch = 0;
    WrappedMek wrapped;
};

inline ServerAccount serverAccount(std::string accountId, std::string_view passphrase, const AccountSecret& secret,
                                   std::uint32_t epoch = 0) {
    ServerAccount account;
    account.accountId = std::move(accountId);
    account.salt.fill(0x5a);
    account.mek.bytes.fill(0x42);
    account.epoch = epoch;
    AccountKeys keys = deriveAccountKeys(passphrase, secret, account.accountId, account.salt, kCheapCost).value();
    account.wrapped = wrapMek(systemRandom(), keys.mek_wrap_key, account.mek, account.accountId, epoch,
                              kAccountRoleWord)
                          .value();
    return account;
}

// A JSON object of the given members, each written by `put`.
template <class Put>
std::string jsonObjectWith(Put&& put) {
    JsonWriter w;
    jsonObjectBegin(w);
    put(w);
    jsonObjectEnd(w);
    return std::move(w.out);
}

inline void writeTokens(JsonWriter& w) {
    jsonKey(w, "access_token");
    jsonString(w, "access-1");
    jsonKey(w, "access_expires_at");
    jsonInt(w, 1700003600);
    jsonKey(w, "refresh_token");
    jsonString(w, "refresh-1");
    jsonKey(w, "refresh_expires_at");
    jsonInt(w, 1702592000);
}

inline std::string accountParamsReply(const ServerAccount& account, std::int64_t suite = 1) {
    return jsonObjectWith([&](JsonWriter& w) {
        jsonKey(w, "account_id");
        jsonString(w, account.accountId);
        jsonKey(w, "suite_version");
        jsonInt(w, suite);
        jsonKey(w, "key_epoch");
        jsonInt(w, account.epoch);
        jsonKey(w, "account_salt");
        jsonString(w, hexEncode(account.salt));
    });
}

inline std::string loginReply(const ServerAccount& account) {
    return jsonObjectWith([&](JsonWriter& w) {
        writeTokens(w);
        jsonKey(w, "device_guid");
        jsonString(w, "device-7");
        jsonKey(w, "account_id");
        jsonString(w, account.accountId);
        jsonKey(w, "wrapped_mek");
        jsonString(w, hexEncode(account.wrapped.bytes));
        jsonKey(w, "key_epoch");
        jsonInt(w, account.epoch);
    });
}

// The 200 reply of a re-authentication: the tokens, the account id, then
// either the new wrap and epoch or what `tail` writes in their place.
inline std::string reauthReply(const ServerAccount& account, std::function<void(JsonWriter&)> tail = {}) {
    return jsonObjectWith([&](JsonWriter& w) {
        writeTokens(w);
        jsonKey(w, "account_id");
        jsonString(w, account.accountId);
        if (tail) {
            tail(w);
            return;
        }
        jsonKey(w, "wrapped_mek");
        jsonString(w, hexEncode(account.wrapped.bytes));
        jsonKey(w, "key_epoch");
        jsonInt(w, account.epoch);
    });
}

// The member keys of a JSON object, in the order they were sent.
inline std::vector<std::string> memberKeys(std::string_view json) {
    std::vector<std::string> keys;
    auto doc = jsonParse(json);
    if (!doc) return keys;
    auto members = jsonMembers(jsonRoot(*doc));
    if (!members) return keys;
    for (JsonMember member : *members) keys.emplace_back(member.key);
    return keys;
}

// The text of one string member of a JSON object; "<null>" for null and
// "<missing>" when absent.
inline std::string memberText(std::string_view json, std::string_view key) {
    auto doc = jsonParse(json);
    if (!doc) return "<bad json>";
    auto value = jsonFind(jsonRoot(*doc), key);
    if (!value) return "<missing>";
    if (jsonIsNull(*value)) return "<null>";
    auto text = jsonAsBytes(*value);
    if (text) return *text;
    auto number = jsonAsInt(*value);
    return number ? std::to_string(*number) : "<other>";
}

}  // namespace ridaz::test
