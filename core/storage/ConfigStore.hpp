// config.json: who uses this device and how the device talks to the service.
//
// There is no cache: every reader loads the file anew and every writer writes
// the whole record. A save replaces the file by a rename, so a concurrent load
// sees the old file or the new one whole.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/foundation/Environment.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

// The local account record of config.json.
struct Config {
    // The account using this device.
    struct User {
        std::string user_guid;                      // the account's user id as the server issued it
        std::string username;
        std::optional<std::string> email;
        std::optional<std::string> phone;
        std::optional<SecretString> account_secret;  // 32 lowercase hex digits
        friend bool operator==(const User&, const User&) = default;
    };
    // This device: its ids, key seeds and session tokens.
    struct Device {
        std::string user_guid;
        std::string device_guid;
        std::string device_label;
        SecretString sign_seed;   // 64 hex digits: the Ed25519 signing seed
        SecretString enc_secret;  // 64 hex digits: the X25519 secret key
        SecretString access_token;
        std::int64_t access_expires_at = 0;
        SecretString refresh_token;
        std::int64_t refresh_expires_at = 0;
        friend bool operator==(const Device&, const Device&) = default;
    };

    std::optional<User> user;
    std::optional<Device> device;
    std::optional<std::string> head;  // the sync head last taken over from the server
    friend bool operator==(const Config&, const Config&) = default;
};

// Files larger than this are refused: config.json holds a few short records.
// saveConfig refuses (StreamTooLong) a record whose text would reach it, so a
// save never leaves a file that no longer loads; the old file stays.
inline constexpr std::size_t kConfigFileLimit = 65536;

// The home folder: VOVIR_IRUR when set and not empty, else HOME when set (even
// empty), else USERPROFILE when set; borrowed from the environment.
std::optional<std::string_view> homeDir(const Environment& env);

// The hidden folder `.ridaz` of the home folder, which holds config.json, the
// key files and the GUI settings. HomeNotSet when there is no home folder or
// it is not an absolute path: a relative or empty one would put the account's
// keys wherever the process happens to run.
Result<std::string> ridazDir(const Environment& env);

// The record in config.json; none when the file does not exist.
Result<std::optional<Config>> loadConfig(const Environment& env);

// Parses the text of config.json by its reading rules.
Result<Config> parseConfig(std::string_view text);

// The indented text saveConfig writes.
std::string serializeConfig(const Config& config);

// Writes the whole record, creating `.ridaz` (mode 0700) when needed; the
// file gets mode 0600. Serialised with updateConfig by the config lock.
Status saveConfig(const Environment& env, const Config& config);

// Reads config.json afresh, lets `edit` change the record and writes it back,
// all under the config lock, which holds across the device's threads and
// processes alike, so a writer that changes one field (the sync head) never
// undoes what another one saved meanwhile (new tokens). A missing file starts from an empty record. When `edit` fails,
// nothing is written and its error is returned; when it leaves the record as
// it was read, nothing is written either.
Status updateConfig(const Environment& env, const std::function<Status(Config&)>& edit);

}  // namespace ridaz
