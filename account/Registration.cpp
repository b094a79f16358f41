/*
 * Creates an account on the server and stores its records on this device. registerAccount makes
 * the device keys, Account Secret, account id and key wrap once, then posts them under newly drawn
 * usernames until the server accepts one. The local files are written next, and the client gets
 * the session token before followUp uploads the recovery keys and the first index. The username
 * generator takes one 64-bit seed from the caller's random source and serves only to pick words;
 * keys and secrets do not pass through it.
 */
#include "account/Registration.hpp"

#include <chrono>
#include <vector>

#include "account/InputChecks.hpp"
#include "account/KeyFiles.hpp"
#include "account/KeyHierarchy.hpp"
#include "account/LogIn.hpp"
#include "account/ShareKeys.hpp"
#include "account/UsernameWords.hpp"
#include "core/foundation/Hex.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

// Each call moves the seed on by an odd constant, modulo 2^64, and mixes a copy of it. Every
// mixing step can be undone, so different seeds give different outputs. The caller's variable
// changes, which is how repeated calls yield a sequence.
std::uint64_t splitMix64(std::uint64_t& seed) {
    seed += 0x9e3779b97f4a7c15u;
    std::uint64_t z = seed;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9u;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebu;
    return z ^ (z >> 31);
}

// The four words come from four different seed values, so at most one of them can be zero. That
// matters because xoshiro never leaves an all-zero state. Equal seeds give equal sequences of
// names.
UsernameGenerator usernameGenerator(std::uint64_t seed) {
    UsernameGenerator generator;
    for (std::uint64_t& word : generator.state) word = splitMix64(seed);
    return generator;
}

namespace {

// k must be 1 to 63: with 0 the right shift would be by 64, which C++ leaves undefined. The calls
// here pass 23 and 45.
std::uint64_t rotateLeft(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

}  // namespace

// The result is taken from the old state, and t saves s[1] before it is overwritten. Each XOR
// reads words that the lines above have already changed, so reordering them gives another
// sequence.
std::uint64_t usernameGeneratorNext(UsernameGenerator& generator) {
    std::uint64_t* s = generator.state;
    const std::uint64_t result = rotateLeft(s[0] + s[3], 23) + s[0];
    const std::uint64_t t = s[1] << 17;
    s[2] ^= s[0];
    s[3] ^= s[1];
    s[1] ^= s[2];
    s[0] ^= s[3];
    s[2] ^= t;
    s[3] = rotateLeft(s[3], 45);
    return result;
}

// The second adjective is redrawn until its text differs from the first, so the table must hold at
// least two different words or the loop would not end. Redraws use up generator output, so the
// number of draws per name varies.
std::string nextUsername(UsernameGenerator& generator) {
    auto next = [&generator] { return usernameGeneratorNext(generator); };
    std::string_view first = kUsernameAdjectives[uniformIndex(next, kAdjectiveCount)];
    std::string_view second = kUsernameAdjectives[uniformIndex(next, kAdjectiveCount)];
    while (second == first) second = kUsernameAdjectives[uniformIndex(next, kAdjectiveCount)];
    std::string_view animal = kUsernameAnimals[uniformIndex(next, kAnimalCount)];
    std::string name;
    name.reserve(first.size() + second.size() + animal.size() + 2);
    name.append(first).append(" ").append(second).append(" ").append(animal);
    return name;
}

Result<RegistrationReply> parseRegistrationReply(std::string& body) {
    RegistrationReply reply;
    // The lambda stops at the first field that fails to parse and RIDAZ_TRY passes that error on,
    // so a partly filled reply never reaches the caller.
    RIDAZ_TRY(readSecretReply(body, [&](JsonRef root) -> Status {
        reply.tokens = RIDAZ_TRY(parseSessionTokens(root));
        reply.user_guid = RIDAZ_TRY(parseStoredId(root, "user_guid", kAccountIdMaxSize));
        reply.device_guid = RIDAZ_TRY(parseStoredId(root, "device_guid", kDeviceGuidMaxSize));
        return {};
    }));
    return reply;
}

// Wall time, not a steady clock, because the value is stored in the index and must keep its
// meaning after a restart. It can go backwards when the system time is set.
std::int64_t wallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

namespace {

// Everything of the registration request but the username, which changes
// with every attempt.
struct NewAccount {
    std::optional<std::string> email;
    std::optional<std::string> phone;
    std::string invite_code;
    std::string device_label;
    std::string pubkey_sign;
    std::string pubkey_enc;
    std::string account_id;
    // Made once, before the first attempt, so the slow passphrase derivation is not repeated for
    // each username. It fits only the account_id beside it.
    AccountWrap wrap;
};

// Username, contact details and device label are sent as the hex of their text, while the invite
// code goes out as given. Only the username differs between attempts.
std::string registrationBody(const NewAccount& account, std::string_view username) {
    JsonWriter w;
    jsonObjectBegin(w);
    jsonKey(w, "username");
    jsonString(w, textHex(username));
    jsonKey(w, "email");
    jsonOptionalTextHex(w, account.email);
    jsonKey(w, "phone");
    jsonOptionalTextHex(w, account.phone);
    jsonKey(w, "invite_code");
    jsonString(w, account.invite_code);
    jsonKey(w, "device_label");
    jsonString(w, textHex(account.device_label));
    jsonKey(w, "pubkey_sign");
    jsonString(w, account.pubkey_sign);
    jsonKey(w, "pubkey_enc");
    jsonString(w, account.pubkey_enc);
    jsonKey(w, "account_id");
    jsonString(w, account.account_id);
    jsonKey(w, "account_salt");
    jsonString(w, hexEncode(account.wrap.account_salt));
    jsonKey(w, "verifier_hash");
    jsonString(w, hexEncode(account.wrap.verifier_hash));
    jsonKey(w, "wrapped_mek");
    jsonString(w, hexEncode(account.wrap.wrapped_mek.bytes));
    jsonKey(w, "key_epoch");
    // The same epoch 0 is given to makeAccountWrap and written to account.mek; the three must
    // agree, or the wrap would be filed under an epoch it was not made for.
    jsonUint(w, 0);
    jsonKey(w, "suite_version");
    jsonUint(w, kSuiteVersion);
    jsonObjectEnd(w);
    // w.out is a member of a local, so without std::move the return would copy it.
    return std::move(w.out);
}

// What follows a registration: recovery keys, the first index, the sharing
// keys. Any failure ends these steps quietly; the keys the server took are
// returned either way.
RecoveryKeySet followUp(const RandomSource& random, ApiClient& client, const Key32& mek,
                        std::string_view accountId, ClockMs clock) {
    // Stays empty until the server confirms the records with 200, so the person is not shown keys
    // that were not confirmed. A failed upload does not end the steps: the index is then built
    // without recovery keys.
    RecoveryKeySet kept;
    Result<RecoveryKeySet> made = makeRecoveryKeys(random, mek, accountId);
    if (!made) return kept;
    std::vector<RecoveryRecord> records = recoveryRecordsOf(*made);
    Result<HttpResponse> uploaded = uploadRecoveryRecords(client, records);
    if (uploaded && uploaded->status == 200) kept = std::move(*made);

    Result<ShareKeys> shareKeys = generateShareKeys(random);
    if (!shareKeys) return kept;
    Result<VaultIndex> index = newVaultIndex(random);
    if (!index) return kept;
    // One reading serves the index and all its recovery entries, so their times are equal.
    const std::int64_t now = clock();
    index->updated_at = now;
    for (const RecoveryKey& key : kept.keys)
        index->recovery_keys.push_back(RecoveryKeyEntry{std::string(key.phrase.view()), key.recovery_id, now});
    index->share_secret_key = secretFrom(hexEncode(shareKeys->share_secret.bytes));
    index->identity_seed = secretFrom(hexEncode(shareKeys->identity_seed.bytes));
    Result<std::vector<std::uint8_t>> sealed = sealIndex(random, *index, {}, mek);
    // The entries hold plain copies of the phrases. They are wiped as soon as sealing has run,
    // before its result is checked, so that a failure clears them too.
    for (RecoveryKeyEntry& entry : index->recovery_keys) wipe(entry.phrase);
    if (!sealed) return kept;
    Result<HttpResponse> stored =
        putIndex(client, *sealed, sha256Hex(std::span<const std::uint8_t>(*sealed)), std::nullopt);
    // Keys published without the index holding their secrets could never
    // open a share sealed to them, and the next index load would publish
    // other keys over them.
    if (!stored || (stored->status != 200 && stored->status != 204)) return kept;
    (void)publishShareKey(client, accountId, *shareKeys);
    return kept;
}

}  // namespace

Result<RegistrationOutcome> registerAccount(const Environment& env, const RandomSource& random, ApiClient& client,
                                            std::string_view passphrase, const Key32& mek,
                                            const std::optional<std::string>& email,
                                            const std::optional<std::string>& phone, std::string_view inviteCode,
                                            std::string_view deviceLabel, const Argon2Params& cost,
                                            ClockMs clock) {
    if (email) RIDAZ_TRY(validateEmail(*email));
    if (phone) RIDAZ_TRY(validatePhone(*phone));

    DeviceKeys device = RIDAZ_TRY(generateDeviceKeys(random));
    NewAccount account;
    account.email = email;
    account.phone = phone;
    account.invite_code = std::string(inviteCode);
    account.device_label = std::string(deviceLabel);
    account.pubkey_sign = RIDAZ_TRY(signPublicKeyHex(device));
    account.pubkey_enc = RIDAZ_TRY(encPublicKeyHex(device));
    AccountSecret secret;
    RIDAZ_TRY(randomFill(random, secret.bytes));
    std::array<std::uint8_t, 32> idBytes{};
    RIDAZ_TRY(randomFill(random, idBytes));
    account.account_id = hexEncode(idBytes);
    account.wrap = RIDAZ_TRY(makeAccountWrap(random, passphrase, secret, account.account_id, mek, 0, cost));

    std::array<std::uint8_t, 8> seedBytes{};
    RIDAZ_TRY(randomFill(random, seedBytes));
    std::uint64_t seed = 0;
    // The first byte becomes the lowest: bytes 01 02 followed by zeros give 0x0201. The widening
    // to 64 bits must come before the shift, which reaches 56.
    for (std::size_t i = 0; i < seedBytes.size(); ++i) seed |= std::uint64_t{seedBytes[i]} << (8 * i);
    UsernameGenerator generator = usernameGenerator(seed);

    std::string username;
    HttpResponse response;
    // Attempts 0 to 4 each send a request; when the fifth name is also taken, attempt reaches 5
    // and the loop fails before drawing a sixth.
    for (int attempt = 0;; ++attempt) {
        if (attempt == kUsernameAttempts) return fail(Error::UsernameUnavailable);
        username = nextUsername(generator);
        response = RIDAZ_TRY(
            apiJsonRequest(client, HttpMethod::POST, "/v1/auth/user", registrationBody(account, username), false));
        if (response.status == 409) continue;
        if (response.status == 201) break;
        RegistrationOutcome rejected;
        rejected.kind = RegistrationOutcome::Kind::rejected;
        rejected.status = response.status;
        rejected.body = std::move(response.body);
        return rejected;
    }
    RegistrationReply reply = RIDAZ_TRY(parseRegistrationReply(response.body));
    // Unlock derives the keys with the stored user id as account id: an
    // account filed under any other id than the one the wrap was made for
    // could never be opened from account.mek.
    if (reply.user_guid != account.account_id) return fail(Error::InvalidResponse);

    RIDAZ_TRY(saveAccountRecords(env, reply.user_guid, username, email, phone, secret, reply.device_guid,
                                 deviceLabel, device, reply.tokens));
    // Salt, wrap and epoch are those the server has just accepted, so this device and the server
    // hold the same wrap.
    AccountMekFile mekFile;
    mekFile.key_epoch = 0;
    mekFile.account_salt = account.wrap.account_salt;
    mekFile.wrapped_mek = account.wrap.wrapped_mek;
    RIDAZ_TRY(writeAccountMek(env, mekFile));
    // Must come before followUp, whose upload of the recovery records needs the bearer line.
    apiClientSetToken(client, reply.tokens.access_token.view());

    RegistrationOutcome outcome;
    outcome.username = std::move(username);
    outcome.account_secret = secret;
    outcome.recovery_keys = followUp(random, client, mek, account.account_id, clock);
    return outcome;
}

}  // namespace ridaz
