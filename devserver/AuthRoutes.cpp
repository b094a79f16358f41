// Accounts: registration, log-in, recovery records and recovery log-in,
// re-authentication, session refresh and account changes.
//
// The server checks what it can without any secret of the account: the
// verifier against the stored verifier hash and a recovery proof against its
// record's hash (both in constant time), device signatures against the
// device's public key, and label clashes; everything else it stores as sent.
#include <sodium.h>

#include <array>
#include <limits>
#include <mutex>

#include "account/Crypto.hpp"
#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Json.hpp"
#include "devserver/AuthStore.hpp"
#include "devserver/Routes.hpp"

namespace ridaz::devserver {

namespace {

// The limits on hex members count digits, two for each byte, so a username may have 96 bytes and a
// label 256. The other limits count the bytes of the text as sent.
constexpr std::size_t kUsernameHexMax = 2 * 96;
constexpr std::size_t kLabelHexMax = 2 * 256;
constexpr std::size_t kEmailHexMax = 2 * 254;
constexpr std::size_t kPhoneHexMax = 2 * 24;
constexpr std::size_t kAccountIdMax = 128;
constexpr std::size_t kInviteMax = 256;
constexpr std::size_t kRecoveryRecordsMax = 8;
// Epochs are held in 64 bits but must fit an unsigned 32-bit number; readers refuse a larger one
// instead of cutting it down.
constexpr std::int64_t kEpochMax = std::numeric_limits<std::uint32_t>::max();

// Equal lengths and equal bytes, in time that depends only on the length.
bool sameSecret(std::string_view a, std::string_view b) {
    // The lengths must be compared first, because sodium_memcmp reads the same number of bytes
    // from both sides.
    return a.size() == b.size() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// SHA-256 of the bytes behind a hex proof, as lowercase hex.
std::string hashOfHex(std::string_view hex) {
    auto bytes = hexDecode(hex);
    // A proof that does not decode yields an empty text, which differs in length from a 64-digit
    // stored hash and so fails in sameSecret.
    if (!bytes) return {};
    return hexEncode(sha256(std::span<const std::uint8_t>(*bytes)));
}

// Reads the members of a request object; the first bad one is remembered and
// every later read is skipped, so a handler checks once at the end.
struct BodyReader {
    // Owns the parsed text that root() refers to. For an object inside another document it stays
    // unused and element is set instead; the reader that owns that other document must then
    // outlive this one.
    JsonDocument doc;
    std::optional<JsonRef> element;  // an object inside another document; else the root of `doc`
    std::string bad;                 // the first member that was missing or out of shape

    // Computed on use: the reader moves, and a stored root would point into
    // the document it was moved from.
    JsonRef root() const { return element ? *element : jsonRoot(doc); }

    bool ok() const { return bad.empty(); }

    // Returns an empty text both for a bad member and for one that is validly empty, so only ok()
    // tells them apart. The limit is checked here before the hex readers look at the digits.
    std::string text(std::string_view key, std::size_t max) {
        if (!ok()) return {};
        auto value = jsonRequiredBytes(root(), key);
        if (!value || value->size() > max) return mark(key);
        return *value;
    }
    std::string hex(std::string_view key, std::size_t length) {
        // The length serves as the upper limit here, and the next check demands exactly that many
        // lowercase digits. ok() is tested again so that a member text() has already refused is
        // not examined further.
        std::string value = text(key, length);
        if (ok() && !isLowerHex(value, length)) return mark(key);
        return value;
    }
    std::string hexUpTo(std::string_view key, std::size_t max) {
        std::string value = text(key, max);
        if (ok() && !isLowerHexUpTo(value, max)) return mark(key);
        return value;
    }
    // A member that is present and either null or hex.
    std::optional<std::string> nullableHex(std::string_view key, std::size_t max) {
        // No value can mean null or a failed read, so the caller must test ok() before taking it
        // as "none given". A member that is absent altogether is an error, not a null.
        if (!ok()) return std::nullopt;
        auto value = jsonRequired(root(), key);
        if (!value) {
            mark(key);
            return std::nullopt;
        }
        if (jsonIsNull(*value)) return std::nullopt;
        return hexUpTo(key, max);
    }
    // Both ends of the range are allowed. The 0 returned on failure may lie outside the range, as
    // it does for suite_version, and must not be used before refuseBad has passed.
    std::int64_t integer(std::string_view key, std::int64_t min, std::int64_t max) {
        if (!ok()) return 0;
        auto value = jsonRequiredInt(root(), key);
        if (!value || *value < min || *value > max) {
            mark(key);
            return 0;
        }
        return *value;
    }
    // Keeps the first name and ignores later ones. It returns an empty text so that a reader can
    // record the failure and leave in one statement.
    std::string mark(std::string_view key) {
        if (bad.empty()) bad = std::string(key);
        return {};
    }
};

// Text that does not parse and valid JSON of another kind, such as an array, get the same 400.
// When no reader comes back the reply is already written, so the handler must just return.
std::optional<BodyReader> readBody(const httplib::Request& req, httplib::Response& res) {
    auto doc = jsonParse(req.body);
    if (!doc || jsonKind(jsonRoot(*doc)) != JsonKind::object) {
        answer(res, 400, "a JSON object is wanted\n");
        return std::nullopt;
    }
    BodyReader reader;
    reader.doc = std::move(*doc);
    return reader;
}

// Answers 400 naming the first bad member; false when the body was fine.
bool refuseBad(const BodyReader& body, httplib::Response& res) {
    if (body.ok()) return false;
    answer(res, 400, "bad " + body.bad + "\n");
    return true;
}

// The account id names the account's blob folder, so it may hold no path
// separator and no dot: letters, digits, '-' and '_' only.
bool isAccountId(std::string_view id) {
    if (id.empty() || id.size() > kAccountIdMax) return false;
    for (char c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_'))
            return false;
    return true;
}

// Begins the reply that hands a device its tokens; the endpoint adds its own
// members after them.
JsonWriter tokenReply(const IssuedSession& session) {
    // The object is left open: the caller adds its members and must then call jsonObjectEnd before
    // sending w.out.
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "access_token");
    jsonString(w, session.access_token);
    jsonKey(w, "access_expires_at");
    jsonInt(w, session.access_expires_at);
    jsonKey(w, "refresh_token");
    jsonString(w, session.refresh_token);
    jsonKey(w, "refresh_expires_at");
    jsonInt(w, session.refresh_expires_at);
    return w;
}

NewDevice readNewDevice(BodyReader& body) {
    NewDevice device;
    device.label_hex = body.hexUpTo("device_label", kLabelHexMax);
    // 64 digits are the 32 bytes of a public key, the size signedByDevice later decodes the
    // signing key into.
    device.pubkey_sign = body.hex("pubkey_sign", 64);
    device.pubkey_enc = body.hex("pubkey_enc", 64);
    return device;
}

// The account keys as registration, a recovery reset and a passphrase change
// all send them.
AccountKeysUpdate readKeysUpdate(BodyReader& body) {
    AccountKeysUpdate keys;
    // The lengths are in hex digits: 16 bytes of salt, 32 of verifier hash and 72 of wrapped key.
    // Reading stops at the first bad member, so this order decides which name the 400 shows.
    keys.account_salt = body.hex("account_salt", 32);
    keys.verifier_hash = body.hex("verifier_hash", 64);
    keys.wrapped_mek = body.hex("wrapped_mek", 144);
    keys.key_epoch = body.integer("key_epoch", 0, kEpochMax);
    // With 1 as both ends of the range, only suite 1 is accepted; a new suite needs this range
    // widened.
    keys.suite_version = body.integer("suite_version", 1, 1);
    return keys;
}

// What a client needs to unwrap the account's keys.
void writeAccountKeys(JsonWriter& w, std::string_view accountId, std::string_view wrappedMek,
                      std::int64_t keyEpoch) {
    jsonKey(w, "account_id");
    jsonString(w, accountId);
    jsonKey(w, "wrapped_mek");
    jsonString(w, wrappedMek);
    jsonKey(w, "key_epoch");
    jsonInt(w, keyEpoch);
}

// The registration record of the caller's account; none has answered 403
// (test-mode accounts have none) or 500.
std::optional<AuthAccount> registeredAccount(DevServerState& state, std::string_view accountId,
                                             httplib::Response& res) {
    // The caller must hold state.lock. The result has two layers: the outer one fails when the
    // store does, the inner one is empty when the account has no registration record.
    auto account = findAccountById(state.store, accountId);
    if (!account) {
        answer(res, 500, "store error\n");
        return std::nullopt;
    }
    if (!*account) {
        answer(res, 403, "not a registered account\n");
        return std::nullopt;
    }
    return std::move(**account);
}

// Answers the failure of a new device's sign-in; false when it got tokens.
bool refuseNoSession(const Result<std::optional<IssuedSession>>& session, httplib::Response& res) {
    // The outer layer must be tested before the inner one is looked at. After false, callers may
    // dereference the session twice without another check.
    if (!session) {
        answer(res, 500, "store error\n");
        return true;
    }
    if (!*session) {
        answer(res, 409, "the account has a device with this label\n");
        return true;
    }
    return false;
}

void postAccountParams(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    // Needs no token, since a client asks for these values before it can log in. The reply carries
    // the salt and the epoch but leaves out wrapped_mek, which postLogin sends after the verifier
    // has matched.
    std::string username = body->hexUpTo("username", kUsernameHexMax);
    if (refuseBad(*body, res)) return;
    // The body is read and checked before the lock is taken, so a malformed request never holds up
    // others. The lock then stays until the handler returns, covering the lookup and the reply
    // built from it.
    std::lock_guard guard(state.lock);
    auto account = findAccountByUsername(state.store, username);
    if (!account) return answer(res, 500, "store error\n");
    if (!*account) return answer(res, 404, "no such user\n");
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "account_id");
    jsonString(w, (*account)->account_id);
    jsonKey(w, "suite_version");
    jsonInt(w, (*account)->suite_version);
    jsonKey(w, "key_epoch");
    jsonInt(w, (*account)->key_epoch);
    jsonKey(w, "account_salt");
    jsonString(w, (*account)->account_salt);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void postLogin(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    std::string username = body->hexUpTo("username", kUsernameHexMax);
    std::string verifier = body->hex("verifier", 64);
    NewDevice device = readNewDevice(*body);
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    auto account = findAccountByUsername(state.store, username);
    if (!account) return answer(res, 500, "store error\n");
    // An unknown name and a wrong verifier look the same from outside.
    if (!*account || !sameSecret(hashOfHex(verifier), (*account)->verifier_hash))
        return answer(res, 401, "wrong username or verifier\n");
    // Each log-in files a new device and does not look for an earlier one. A label clash can
    // therefore answer 409, but only to a caller whose verifier has already matched.
    auto session = addAuthDevice(state.store, (*account)->account_id, device, nowSeconds());
    if (refuseNoSession(session, res)) return;
    JsonWriter w = tokenReply(**session);
    jsonKey(w, "device_guid");
    jsonString(w, (*session)->device_id);
    writeAccountKeys(w, (*account)->account_id, (*account)->wrapped_mek, (*account)->key_epoch);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void postUser(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    AuthAccount account;
    account.username_hex = body->hexUpTo("username", kUsernameHexMax);
    account.email_hex = body->nullableHex("email", kEmailHexMax);
    account.phone_hex = body->nullableHex("phone", kPhoneHexMax);
    std::string invite = body->text("invite_code", kInviteMax);
    NewDevice device = readNewDevice(*body);
    account.account_id = body->text("account_id", kAccountIdMax);
    // The id is checked here because text() tests only presence and length. Marking it before
    // readKeysUpdate makes those reads skip, and refuseBad then answers with "bad account_id".
    if (body->ok() && !isAccountId(account.account_id)) body->mark("account_id");
    AccountKeysUpdate keys = readKeysUpdate(*body);
    account.account_salt = std::move(keys.account_salt);
    account.verifier_hash = std::move(keys.verifier_hash);
    account.wrapped_mek = std::move(keys.wrapped_mek);
    account.key_epoch = keys.key_epoch;
    account.suite_version = keys.suite_version;
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    // Filled in by registerAuthAccount and used only after the ok status; the refusals below leave
    // before it is read.
    IssuedSession session;
    auto filed = registerAuthAccount(state.store, account, invite, device, nowSeconds(), session);
    if (!filed) return answer(res, 500, "store error\n");
    // A store failure has already been answered, so these cases are refusals of the request
    // itself. ok breaks out to the reply, which is sent as 201 because an account was created.
    switch (*filed) {
        case RegisterStatus::invite_refused: return answer(res, 403, "invite code invalid or used\n");
        case RegisterStatus::username_taken: return answer(res, 409, "username taken\n");
        case RegisterStatus::account_exists: return answer(res, 400, "account id in use\n");
        case RegisterStatus::ok: break;
    }
    JsonWriter w = tokenReply(session);
    jsonKey(w, "user_guid");
    jsonString(w, account.account_id);
    jsonKey(w, "device_guid");
    jsonString(w, session.device_id);
    jsonObjectEnd(w);
    answerJson(res, 201, std::move(w.out));
}

void postRecovery(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto body = readBody(req, res);
    if (!body) return;
    auto list = jsonRequired(body->root(), "records");
    // A missing "records" member is turned into the same kind of failure as one that is no list,
    // so one test below covers both.
    auto items = list ? jsonItems(*list) : Result<JsonChildren>(fail(Error::MissingField));
    if (!items) return answer(res, 400, "bad records\n");
    std::vector<StoredRecoveryRecord> records;
    for (JsonMember item : *items) {
        if (jsonKind(item.value) != JsonKind::object) return answer(res, 400, "bad records\n");
        BodyReader element;
        // Points into the document that body owns, so body has to live through the loop. Each
        // element gets its own reader, and a bad member in one ends the request before anything is
        // stored.
        element.element = item.value;
        StoredRecoveryRecord record;
        record.recovery_id = element.hex("recovery_id", 32);
        record.verifier_hash = element.hex("verifier_hash", 64);
        record.wrapped_mek = element.hex("wrapped_mek", 144);
        record.key_epoch = element.integer("key_epoch", 0, kEpochMax);
        if (refuseBad(element, res)) return;
        // Repeats within one request are caught here with 400, before the store is touched. A
        // clash that the store itself reports becomes 409 further down.
        for (const StoredRecoveryRecord& earlier : records)
            if (earlier.recovery_id == record.recovery_id) return answer(res, 400, "recovery_id given twice\n");
        records.push_back(std::move(record));
    }
    // The count is tested after the elements, so a list that is too long and also holds a bad
    // element is answered for the element. An empty list is refused and so cannot be used to clear
    // the records.
    if (records.empty() || records.size() > kRecoveryRecordsMax) return answer(res, 400, "1 to 8 records\n");
    std::lock_guard guard(state.lock);
    auto account = registeredAccount(state, owner->accountId, res);
    if (!account) return;
    Status stored = replaceRecoveryRecords(state.store, owner->accountId, records);
    // This error must be picked out before the general test below, which would otherwise report it
    // as a 500.
    if (!stored && stored.error() == Error::AlreadyExists) return answer(res, 409, "recovery_id in use\n");
    if (!stored) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
}

// The record that an id and proof open; none has answered 401 (or 500).
std::optional<StoredRecoveryRecord> provenRecord(DevServerState& state, std::string_view recoveryId,
                                                 std::string_view proof, httplib::Response& res) {
    // The caller must hold state.lock. This only checks the proof and does not mark the record
    // used, so the same proof can open postRecoveryLogin first and postRecoveryReset after it.
    auto record = findRecoveryRecord(state.store, recoveryId);
    if (!record) {
        answer(res, 500, "store error\n");
        return std::nullopt;
    }
    // An unknown id, a used record and a wrong proof get one answer, so the reply does not tell
    // which it was. The order matters: the record may be read only once it is known to exist.
    if (!*record || (*record)->used || !sameSecret(hashOfHex(proof), (*record)->verifier_hash)) {
        answer(res, 401, "recovery key wrong, used or revoked\n");
        return std::nullopt;
    }
    return **record;
}

void postRecoveryLogin(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    std::string recoveryId = body->hex("recovery_id", 32);
    std::string proof = body->hex("recovery_auth", 64);
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    auto record = provenRecord(state, recoveryId, proof, res);
    if (!record) return;
    // The epoch the record was wrapped at: the client binds the unwrap to it.
    JsonWriter w;
    jsonObjectBegin(w);
    // Sends the wrap kept in the recovery record, not the one in the account. No tokens are issued
    // here; a device gets its session from postRecoveryReset.
    writeAccountKeys(w, record->account_id, record->wrapped_mek, record->key_epoch);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void postRecoveryReset(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    std::string recoveryId = body->hex("recovery_id", 32);
    std::string proof = body->hex("recovery_auth", 64);
    AccountKeysUpdate keys = readKeysUpdate(*body);
    NewDevice device = readNewDevice(*body);
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    // The proof is checked again because nothing is remembered from an earlier recovery log-in.
    // This lookup and the reset happen under one lock, so the record cannot change between them.
    auto record = provenRecord(state, recoveryId, proof, res);
    if (!record) return;
    auto session = resetWithRecovery(state.store, *record, keys, device, nowSeconds());
    if (refuseNoSession(session, res)) return;
    JsonWriter w = tokenReply(**session);
    jsonKey(w, "device_guid");
    jsonString(w, (*session)->device_id);
    jsonKey(w, "user_guid");
    jsonString(w, record->account_id);
    jsonKey(w, "wrapped_mek");
    // The wrap and epoch come from this request's new keys; those in the record belong to the
    // state before the reset.
    jsonString(w, keys.wrapped_mek);
    jsonKey(w, "key_epoch");
    jsonInt(w, keys.key_epoch);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

// True when `signatureHex` is the device's signature over label and payload.
bool signedByDevice(const AuthDevice& device, std::string_view label, std::span<const std::uint8_t> payload,
                    std::string_view signatureHex) {
    std::array<std::uint8_t, 32> publicKey{};
    std::array<std::uint8_t, 64> signature{};
    // The decoded sizes are fixed at 32 bytes for the key and 64 for the signature. Text that does
    // not fit them counts as not signed, the same result as a signature that fails to verify.
    if (!hexDecodeInto(device.pubkey_sign, publicKey) || !hexDecodeInto(signatureHex, signature)) return false;
    // The label goes in front of the payload with no separator, and the client must sign exactly
    // these bytes. It ties a signature to its purpose: postReauth passes one label and
    // postSessionRefresh another.
    std::vector<std::uint8_t> message(label.begin(), label.end());
    message.insert(message.end(), payload.begin(), payload.end());
    return ed25519Verify(publicKey, message, signature);
}

void postReauth(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    std::string username = body->hexUpTo("username", kUsernameHexMax);
    std::string verifier = body->hex("verifier", 64);
    std::string deviceId = body->text("device_guid", kAccountIdMax);
    std::string signature = body->hex("signature", 128);
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    auto account = findAccountByUsername(state.store, username);
    // Both lookups run before either result is judged, so an unknown user does not cut the request
    // short with a different answer.
    auto device = findAuthDevice(state.store, deviceId);
    if (!account || !device) return answer(res, 500, "store error\n");
    std::array<std::uint8_t, 32> verifierBytes{};
    // The result needs no test, because body->hex has already demanded 64 lowercase digits, which
    // fill the 32 bytes exactly. The signature covers these raw bytes, not their hex text.
    hexDecodeInto(verifier, verifierBytes);
    // Every failure reads the same: the device must be the account's, its
    // signature must cover this verifier, and the verifier must be current.
    bool proven = *account && *device && (*device)->account_id == (*account)->account_id &&
                  signedByDevice(**device, kReauthLabel, verifierBytes, signature) &&
                  sameSecret(hashOfHex(verifier), (*account)->verifier_hash);
    if (!proven) return answer(res, 401, "not proven\n");
    // The device is already on file, so its session is rotated and none is added. The reply leaves
    // out device_guid, which the caller sent itself.
    auto session = rotateSession(state.store, (*account)->account_id, deviceId, nowSeconds());
    if (!session) return answer(res, 500, "store error\n");
    JsonWriter w = tokenReply(*session);
    writeAccountKeys(w, (*account)->account_id, (*account)->wrapped_mek, (*account)->key_epoch);
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void postSessionRefresh(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto body = readBody(req, res);
    if (!body) return;
    std::string deviceId = body->text("device_guid", kAccountIdMax);
    std::string token = body->text("refresh_token", 128);
    std::string signature = body->hex("signature", 128);
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    // Taken once so that the token's expiry and the new session's times are judged from the same
    // second.
    const std::int64_t now = nowSeconds();
    auto holder = refreshTokenDevice(state.store, token, now);
    auto device = findAuthDevice(state.store, deviceId);
    if (!holder || !device) return answer(res, 500, "store error\n");
    // The token must belong to the very device that is named, and that device must have signed the
    // token's text as sent. The tests run left to right, so neither optional is read while empty.
    bool proven = *holder && **holder == deviceId && *device &&
                  signedByDevice(**device, kSessionRefreshLabel, bytesOf(token), signature);
    if (!proven) return answer(res, 401, "not proven\n");
    // The request names no account, so the id comes from the device record, which has been proven
    // by now.
    auto session = rotateSession(state.store, (*device)->account_id, deviceId, now);
    if (!session) return answer(res, 500, "store error\n");
    JsonWriter w = tokenReply(*session);
    // Closed straight after the tokens: a refresh sends no account keys, unlike postReauth.
    jsonObjectEnd(w);
    answerJson(res, 200, std::move(w.out));
}

void putAccount(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto body = readBody(req, res);
    if (!body) return;
    AccountKeysUpdate keys = readKeysUpdate(*body);
    if (refuseBad(*body, res)) return;
    // One lock covers both the epoch comparison and the update. With epoch 5 stored and two
    // requests offering 6, the first stores 6 and the second then finds 6 not newer and gets 409.
    std::lock_guard guard(state.lock);
    auto account = registeredAccount(state, owner->accountId, res);
    if (!account) return;
    // Other devices notice a change by a higher epoch: one that does not rise
    // would leave them on the old wrap.
    if (keys.key_epoch <= account->key_epoch) return answer(res, 409, "key_epoch must be newer\n");
    if (!updateAccountKeys(state.store, owner->accountId, keys)) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
}

void putUser(DevServerState& state, const httplib::Request& req, httplib::Response& res) {
    auto owner = authenticate(state, req, res);
    if (!owner) return;
    auto body = readBody(req, res);
    if (!body) return;
    // Both members must be present, and null is passed on to updateContact as no value. A client
    // that changes only one of them must still send the other.
    std::optional<std::string> email = body->nullableHex("email", kEmailHexMax);
    std::optional<std::string> phone = body->nullableHex("phone", kPhoneHexMax);
    if (refuseBad(*body, res)) return;
    std::lock_guard guard(state.lock);
    auto account = registeredAccount(state, owner->accountId, res);
    if (!account) return;
    if (!updateContact(state.store, owner->accountId, email, phone)) return answer(res, 500, "store error\n");
    answerJson(res, 200, "{}");
}

// Test mode: a fresh invite code, so scenarios can register.
void addTestInviteRoute(Router& router) {
    // The handler captures this reference and not the router, so the state has to live as long as
    // the server can call it.
    DevServerState& state = router.state;
    router.server.Post("/test/invite", [&state](const httplib::Request&, httplib::Response& res) {
        std::lock_guard guard(state.lock);
        auto code = createInvite(state.store);
        if (!code) return answer(res, 500, "store error\n");
        JsonWriter w;
        jsonObjectBegin(w);
        jsonKey(w, "invite_code");
        jsonString(w, *code);
        jsonObjectEnd(w);
        answerJson(res, 200, std::move(w.out));
    });
}

}  // namespace

void addAuthRoutes(Router& router) {
    // The path is given alone and again after its method. /v1/auth/user is added twice, once for
    // POST to register and once for PUT to change the contact data.
    addRoute(router, "/v1/auth/account-params", "POST /v1/auth/account-params", postAccountParams);
    addRoute(router, "/v1/auth/login", "POST /v1/auth/login", postLogin);
    addRoute(router, "/v1/auth/user", "POST /v1/auth/user", postUser);
    addRoute(router, "/v1/auth/recovery", "POST /v1/auth/recovery", postRecovery);
    addRoute(router, "/v1/auth/recovery-login", "POST /v1/auth/recovery-login", postRecoveryLogin);
    addRoute(router, "/v1/auth/recovery-reset", "POST /v1/auth/recovery-reset", postRecoveryReset);
    addRoute(router, "/v1/auth/reauth", "POST /v1/auth/reauth", postReauth);
    addRoute(router, "/v1/auth/session/refresh", "POST /v1/auth/session/refresh", postSessionRefresh);
    addRoute(router, "/v1/auth/account", "PUT /v1/auth/account", putAccount);
    addRoute(router, "/v1/auth/user", "PUT /v1/auth/user", putUser);
    // Test mode is looked at once, while the routes are added; without it the invite path is not
    // registered here at all.
    if (router.state.testMode) addTestInviteRoute(router);
}

}  // namespace ridaz::devserver
