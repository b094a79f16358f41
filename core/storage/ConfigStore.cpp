/*
 * Finds, reads and writes config.json, the record of the account and the device. A load goes from
 * the environment to the folder, the size-limited text, the JSON tree and then a Config; a save
 * serialises the whole record and replaces the file. Both writers take a mutex and then a file
 * lock before they touch the file, while loads take neither. Text that carries secrets is wiped on
 * success and on failure once it has been parsed or written.
 */
#include "core/storage/ConfigStore.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <mutex>

#include "core/storage/FileSystem.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

std::optional<std::string_view> homeDir(const Environment& env) {
    if (auto v = envGet(env, "VOVIR_IRUR"); v && !v->empty()) return v;
    // An empty HOME ends the search here, and ridazDir then refuses it; USERPROFILE is not tried
    // in its place.
    if (auto v = envGet(env, "HOME")) return v;
    if (auto v = envGet(env, "USERPROFILE")) return v;
    return std::nullopt;
}

Result<std::string> ridazDir(const Environment& env) {
    std::optional<std::string_view> home = homeDir(env);
    // The emptiness test must come before front(), which is undefined on an empty view. A path
    // with a drive letter is refused too, as it does not begin with a slash.
    if (!home || home->empty() || home->front() != '/') return fail(Error::HomeNotSet);
    return pathJoin(*home, ".ridaz");
}

namespace {

// The plain string is wiped as soon as the SecretString is built, so the secret does not linger in
// freed memory.
Result<SecretString> requiredSecret(JsonRef object, std::string_view key) {
    std::string text = RIDAZ_TRY(jsonRequiredBytes(object, key));
    SecretString secret(text);
    wipe(text);
    return secret;
}

Result<Config::User> readUser(JsonRef object) {
    Config::User user;
    user.user_guid = RIDAZ_TRY(jsonRequiredBytes(object, "user_guid"));
    user.username = RIDAZ_TRY(jsonRequiredBytes(object, "username"));
    user.email = RIDAZ_TRY(jsonOptionalBytes(object, "email"));
    user.phone = RIDAZ_TRY(jsonOptionalBytes(object, "phone"));
    // Unlike the device's secrets this one may be absent, so it cannot go through requiredSecret
    // and wipes its plain text here.
    if (auto secret = RIDAZ_TRY(jsonOptionalBytes(object, "account_secret"))) {
        user.account_secret = SecretString(*secret);
        wipe(*secret);
    }
    return user;
}

// Read in the order of the written form, so the first missing or wrong key is
// the one reported.
Result<Config::Device> readDevice(JsonRef object) {
    Config::Device d;
    d.user_guid = RIDAZ_TRY(jsonRequiredBytes(object, "user_guid"));
    d.device_guid = RIDAZ_TRY(jsonRequiredBytes(object, "device_guid"));
    d.device_label = RIDAZ_TRY(jsonRequiredBytes(object, "device_label"));
    d.sign_seed = RIDAZ_TRY(requiredSecret(object, "sign_seed"));
    d.enc_secret = RIDAZ_TRY(requiredSecret(object, "enc_secret"));
    d.access_token = RIDAZ_TRY(requiredSecret(object, "access_token"));
    d.access_expires_at = RIDAZ_TRY(jsonRequiredInt(object, "access_expires_at"));
    d.refresh_token = RIDAZ_TRY(requiredSecret(object, "refresh_token"));
    d.refresh_expires_at = RIDAZ_TRY(jsonRequiredInt(object, "refresh_expires_at"));
    return d;
}

// A missing user or device leaves that field empty, but one that is present must be complete: the
// first error inside it fails the whole record.
Result<Config> readConfig(JsonRef root) {
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    Config config;
    if (auto user = RIDAZ_TRY(jsonOptionalObject(root, "user"))) config.user = RIDAZ_TRY(readUser(*user));
    if (auto device = RIDAZ_TRY(jsonOptionalObject(root, "device"))) config.device = RIDAZ_TRY(readDevice(*device));
    config.head = RIDAZ_TRY(jsonOptionalBytes(root, "head"));
    return config;
}

}  // namespace

Result<Config> parseConfig(std::string_view text) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(text));
    // The result is held unchecked so that the JSON tree, which contains the secrets, is wiped
    // even when reading fails.
    auto config = readConfig(jsonRoot(doc));
    jsonWipe(doc);
    return config;
}

Result<std::optional<Config>> loadConfig(const Environment& env) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    auto text = readFileLimited(pathJoin(dir, "config.json"), kConfigFileLimit);
    if (!text) {
        // Only a missing file counts as no record. Any other read error is passed on, which keeps
        // updateConfig from starting with an empty record and overwriting a file it could not
        // read.
        if (text.error() == Error::FileNotFound) return std::optional<Config>{};
        return fail(text.error());
    }
    auto config = parseConfig(*text);
    // The wipe comes before the error check, so a text that failed to parse is cleared as well.
    wipe(*text);
    if (!config) return fail(config.error());
    return std::optional<Config>(std::move(*config));
}

// Absent values are written as null, so every key of a written section is present. The returned
// text holds the secrets in the clear, and the caller has to wipe it.
std::string serializeConfig(const Config& config) {
    JsonWriter w;
    w.style = JsonStyle::indented;
    jsonObjectBegin(w);
    jsonKey(w, "user");
    if (const auto& u = config.user) {
        jsonObjectBegin(w);
        jsonKey(w, "user_guid");
        jsonString(w, u->user_guid);
        jsonKey(w, "username");
        jsonString(w, u->username);
        jsonKey(w, "email");
        jsonOptionalString(w, u->email);
        jsonKey(w, "phone");
        jsonOptionalString(w, u->phone);
        jsonKey(w, "account_secret");
        if (u->account_secret)
            jsonString(w, u->account_secret->view());
        else
            jsonNull(w);
        jsonObjectEnd(w);
    } else {
        jsonNull(w);
    }
    jsonKey(w, "device");
    if (const auto& d = config.device) {
        jsonObjectBegin(w);
        jsonKey(w, "user_guid");
        jsonString(w, d->user_guid);
        jsonKey(w, "device_guid");
        jsonString(w, d->device_guid);
        jsonKey(w, "device_label");
        jsonString(w, d->device_label);
        jsonKey(w, "sign_seed");
        jsonString(w, d->sign_seed.view());
        jsonKey(w, "enc_secret");
        jsonString(w, d->enc_secret.view());
        jsonKey(w, "access_token");
        jsonString(w, d->access_token.view());
        jsonKey(w, "access_expires_at");
        jsonInt(w, d->access_expires_at);
        jsonKey(w, "refresh_token");
        jsonString(w, d->refresh_token.view());
        jsonKey(w, "refresh_expires_at");
        jsonInt(w, d->refresh_expires_at);
        jsonObjectEnd(w);
    } else {
        jsonNull(w);
    }
    jsonKey(w, "head");
    jsonOptionalString(w, config.head);
    jsonObjectEnd(w);
    return std::move(w.out);
}

namespace {

// Held across a read-edit-write of config.json and by every whole-record save.
std::mutex& configLock() {
    // A function-local static is created on first use, and its initialisation is thread-safe.
    static std::mutex lock;
    return lock;
}

// The other half of the config lock: flock on a file beside config.json keeps
// the device's other processes out, which the mutex cannot. The lock lasts as
// long as the returned descriptor stays open. Holding it, no one else is
// writing config.json, so what a crashed save left behind can go.
Result<UniqueFd> lockConfigFile(const Environment& env) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    RIDAZ_TRY(makeDirectories(dir, 0700));
    // The lock needs a file of its own: a save puts a new file in place of config.json, and a lock
    // on the old one would no longer keep others out. O_CLOEXEC stops a program started meanwhile
    // from inheriting the descriptor and prolonging the lock.
    UniqueFd file(::open(pathJoin(dir, "config.json.lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.fd < 0) return fail(errorFromErrno(errno));
    // LOCK_EX waits until the holder lets go; a signal can interrupt the wait, which then simply
    // starts again.
    while (::flock(file.fd, LOCK_EX) != 0) {
        if (errno != EINTR) return fail(errorFromErrno(errno));
    }
    // This must follow the lock, or it could delete the temporary file of a save still under way.
    removeLeftoverTemporaryFiles(pathJoin(dir, "config.json"));
    return file;
}

// The caller must hold both locks; this function takes neither, so updateConfig can call it in the
// middle of its own locked section.
Status saveConfigLocked(const Environment& env, const Config& config) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    RIDAZ_TRY(makeDirectories(dir, 0700));
    std::string text;
    try {
        text = serializeConfig(config);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // A record the loader would refuse must never replace one it accepts.
    if (text.size() >= kConfigFileLimit) {
        wipe(text);
        return fail(Error::StreamTooLong);
    }
    // The status is kept until the text has been wiped, whether or not the file was replaced.
    Status saved = replaceFile(pathJoin(dir, "config.json"), text, 0600);
    wipe(text);
    return saved;
}

}  // namespace

Status saveConfig(const Environment& env, const Config& config) {
    std::lock_guard guard(configLock());
    // The variable is not read again but must live to the end of the function, since closing the
    // descriptor releases the lock. It is destroyed before the mutex guard, so the locks are
    // released in reverse order.
    UniqueFd fileLock = RIDAZ_TRY(lockConfigFile(env));
    return saveConfigLocked(env, config);
}

// The edit runs with both locks held and the mutex is not recursive, so it must not call
// saveConfig or updateConfig itself.
Status updateConfig(const Environment& env, const std::function<Status(Config&)>& edit) {
    std::lock_guard guard(configLock());
    UniqueFd fileLock = RIDAZ_TRY(lockConfigFile(env));
    // Loading must come after the locks, or a save made in between would be lost when this record
    // is written.
    std::optional<Config> loaded = RIDAZ_TRY(loadConfig(env));
    // The edit works on a copy, and the loaded record stays for the comparison below. Without a
    // file there is nothing to compare, so even an edit that changes nothing writes a record.
    Config config = loaded ? *loaded : Config{};
    RIDAZ_TRY(edit(config));
    // The sync head is taken over after every pass, mostly unchanged: a
    // record that reads as it did stays on disk untouched.
    if (loaded && config == *loaded) return {};
    return saveConfigLocked(env, config);
}

}  // namespace ridaz
