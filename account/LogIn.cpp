/*
 * Signs a device into an existing account with two requests, then stores the result on disk. The
 * first reply supplies the account id and salt for the key derivation; the second request carries
 * the verifier from that derivation, and its reply brings the wrapped vault key and the session
 * tokens. loginWithSecret runs these steps in order and writes its files once the wrap has opened.
 * The request and parse helpers keep no state between calls, and several of them also serve
 * re-authentication and recovery.
 */
#include "account/LogIn.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "account/InputChecks.hpp"
#include "account/KeyFiles.hpp"
#include "account/KeyHierarchy.hpp"
#include "account/SessionRecords.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileSystem.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"

namespace ridaz {

std::string textHex(std::string_view text) { return hexEncode(bytesOf(text)); }

void jsonOptionalTextHex(JsonWriter& w, const std::optional<std::string>& text) {
    if (text)
        jsonString(w, textHex(*text));
    else
        jsonNull(w);
}

Result<bool> hasMasterKeyFile(const Environment& env) {
    std::string dir = RIDAZ_TRY(ridazDir(env));
    std::string path = pathJoin(dir, kMasterKeyFileName);
    struct stat st{};
    // lstat examines the name itself and does not follow a symbolic link, so a dangling link also
    // counts as present. ENOENT alone means absent: a permission failure, for example, is returned
    // as an error, so the caller cannot mistake a directory it may not search for a fresh one.
    if (::lstat(path.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    return fail(errorFromErrno(errno));
}

Result<HttpResponse> fetchAccountParams(ApiClient& client, std::string_view username) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "username");
    jsonString(w, textHex(username));
    jsonObjectEnd(w);
    // The final false leaves out the bearer line, since no session exists at this point.
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/account-params", w.out, false);
}

Result<AccountParams> parseAccountParams(std::string_view body) {
    JsonDocument doc = RIDAZ_TRY(jsonParse(body));
    JsonRef root = jsonRoot(doc);
    if (jsonKind(root) != JsonKind::object) return fail(Error::UnexpectedToken);
    AccountParams params;
    params.account_id = RIDAZ_TRY(jsonRequiredBytes(root, "account_id"));
    params.suite_version = RIDAZ_TRY(jsonRequiredInt(root, "suite_version"));
    params.key_epoch = RIDAZ_TRY(jsonRequiredInt(root, "key_epoch"));
    params.account_salt = RIDAZ_TRY(jsonRequiredBytes(root, "account_salt"));
    return params;
}

Result<HttpResponse> postLogin(ApiClient& client, std::string_view username, std::string_view verifierHex,
                               std::string_view deviceLabel, std::string_view pubkeySign,
                               std::string_view pubkeyEnc) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "username");
    jsonString(w, textHex(username));
    jsonKey(w, "verifier");
    jsonString(w, verifierHex);
    jsonKey(w, "device_label");
    jsonString(w, textHex(deviceLabel));
    jsonKey(w, "pubkey_sign");
    jsonString(w, pubkeySign);
    jsonKey(w, "pubkey_enc");
    jsonString(w, pubkeyEnc);
    jsonObjectEnd(w);
    return apiJsonRequest(client, HttpMethod::POST, "/v1/auth/login", w.out, false);
}

Result<SessionReply> parseLoginReply(std::string& body) {
    SessionReply reply;
    // A RIDAZ_TRY inside the lambda leaves just the lambda; the outer one passes the error on, so
    // a partly filled reply is not returned. The fields have to own their text because the body is
    // wiped afterwards.
    RIDAZ_TRY(readSecretReply(body, [&](JsonRef root) -> Status {
        SessionTokens tokens = RIDAZ_TRY(parseSessionTokens(root));
        reply.device_guid = RIDAZ_TRY(parseStoredId(root, "device_guid", kDeviceGuidMaxSize));
        reply.account_id = RIDAZ_TRY(jsonRequiredBytes(root, "account_id"));
        reply.wrapped_mek = RIDAZ_TRY(jsonRequiredBytes(root, "wrapped_mek"));
        reply.key_epoch = RIDAZ_TRY(jsonRequiredInt(root, "key_epoch"));
        reply.access_token = std::move(tokens.access_token);
        reply.access_expires_at = tokens.access_expires_at;
        reply.refresh_token = std::move(tokens.refresh_token);
        reply.refresh_expires_at = tokens.refresh_expires_at;
        return {};
    }));
    return reply;
}

namespace {

LoginOutcome serverError(const HttpResponse& response) {
    LoginOutcome outcome;
    outcome.kind = LoginOutcome::Kind::server_error;
    outcome.status = response.status;
    outcome.body = response.body;
    return outcome;
}

}  // namespace

Result<LoginOutcome> loginWithSecret(const Environment& env, const RandomSource& random, ApiClient& client,
                                     std::string_view username, std::string_view passphrase,
                                     const AccountSecret& secret, std::string_view deviceLabel,
                                     const Argon2Params& cost) {
    if (RIDAZ_TRY(hasMasterKeyFile(env))) return fail(Error::AlreadyInitialized);
    // master.enc is sealed under this passphrase after the server has already
    // accepted the device; a passphrase it would refuse is refused here, while
    // nothing has been sent.
    RIDAZ_TRY(checkNewPassphrase(passphrase));

    HttpResponse paramsResponse = RIDAZ_TRY(fetchAccountParams(client, username));
    if (paramsResponse.status != 200) return serverError(paramsResponse);
    AccountParams params = RIDAZ_TRY(parseAccountParams(paramsResponse.body));
    if (params.suite_version != kSuiteVersion) return fail(Error::SuiteMismatch);
    // The id comes from the server and feeds the key derivation and the unwrapping below, so its
    // length is held to 1 to 128 bytes first.
    if (params.account_id.empty() || params.account_id.size() > kAccountIdMaxSize) return fail(Error::InvalidResponse);
    AccountSalt salt{};
    if (!hexDecodeInto(params.account_salt, salt)) return fail(Error::InvalidResponse);

    // One derivation gives both keys needed here: the verifier goes to the server, while
    // mek_wrap_key stays local to open the wrap in the reply. A different passphrase, secret,
    // account id or salt gives a different verifier.
    AccountKeys keys = RIDAZ_TRY(deriveAccountKeys(passphrase, secret, params.account_id, salt, cost));
    // The new device keys stay in memory until saveAccountRecords, so a refused log-in leaves none
    // on disk.
    DeviceKeys device = RIDAZ_TRY(generateDeviceKeys(random));
    std::string pubkeySign = RIDAZ_TRY(signPublicKeyHex(device));
    std::string pubkeyEnc = RIDAZ_TRY(encPublicKeyHex(device));
    SecretString verifierHex(hexEncode(keys.verifier.bytes));

    HttpResponse loginResponse =
        RIDAZ_TRY(postLogin(client, username, verifierHex.view(), deviceLabel, pubkeySign, pubkeyEnc));
    // 401 and 409 are expected answers and come back as outcomes without a body; other statuses
    // except 200 keep their body through serverError.
    if (loginResponse.status == 401) return LoginOutcome{LoginOutcome::Kind::rejected, 401, {}, {}};
    if (loginResponse.status == 409) return LoginOutcome{LoginOutcome::Kind::conflict, 409, {}, {}};
    if (loginResponse.status != 200) return serverError(loginResponse);
    SessionReply reply = RIDAZ_TRY(parseLoginReply(loginResponse.body));
    WrappedMek wrapped;
    if (!hexDecodeInto(reply.wrapped_mek, wrapped.bytes)) return fail(Error::InvalidResponse);
    // The range is checked before narrowing to 32 bits: 4294967295 passes, while 4294967296 would
    // turn into 0 and pass for a real epoch.
    if (reply.key_epoch < 0 || static_cast<std::uint64_t>(reply.key_epoch) > kKeyEpochMax)
        return fail(Error::InvalidResponse);
    const auto epoch = static_cast<std::uint32_t>(reply.key_epoch);

    // The account id must be the one the keys were derived with. Whatever the reason for a failed
    // unwrap, the caller sees AuthenticationFailed, and no file has been written yet.
    Result<Key32> mek = unwrapMek(wrapped, keys.mek_wrap_key, params.account_id, epoch);
    if (!mek) return fail(Error::AuthenticationFailed);
    // First of three writes. Once master.enc exists, another call stops at the hasMasterKeyFile
    // check.
    RIDAZ_TRY(writeMasterKeyFile(env, random, passphrase, *mek, cost));

    // This empties the token strings in reply; device_guid is still intact for the call below.
    SessionTokens tokens{std::move(reply.access_token), reply.access_expires_at, std::move(reply.refresh_token),
                         reply.refresh_expires_at};
    RIDAZ_TRY(saveAccountRecords(env, params.account_id, username, std::nullopt, std::nullopt, secret,
                                 reply.device_guid, deviceLabel, device, tokens));
    // Salt, epoch and wrap belong together: the wrap opens only with keys derived from this salt,
    // and keyEpochAdvanced later compares this epoch with the server's.
    AccountMekFile mekFile;
    mekFile.key_epoch = epoch;
    mekFile.account_salt = salt;
    mekFile.wrapped_mek = wrapped;
    RIDAZ_TRY(writeAccountMek(env, mekFile));
    LoginOutcome ok;
    ok.vaultKey = *mek;
    return ok;
}

}  // namespace ridaz
