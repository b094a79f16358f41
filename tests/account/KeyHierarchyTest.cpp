/*
 * Checks the chain that turns a passphrase into usable keys. Passphrase, secret, account id and
 * salt give a credential, the credential and id give a verifier and a wrapping key, and the
 * wrapping key seals a MEK under associated data that binds account id, epoch and role. Known
 * answers pin the derivation at its real cost, while the other derivation tests pass kCheap on
 * both sides of a comparison. Randomness comes in through a RandomSource argument: systemRandom()
 * serves where bytes must be fresh, ScriptedRandom where the exact bytes, or running out of them,
 * decide the result. Device keys are drawn straight from that source, apart from the passphrase
 * chain.
 */
#include <gtest/gtest.h>

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/KeyHierarchy.hpp"
#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

// Argon2id cheap enough to run often; only the tests named after the real
// cost use kKeyDerivationCost.
constexpr Argon2Params kCheap{1, 256, 4};

// Throws instead of using a gtest assertion because kSecret calls this during static
// initialisation, before a test is running. A bad literal there ends the program at start-up.
AccountSecret secretOf(std::string_view hex) {
    AccountSecret secret;
    if (!hexDecodeInto(hex, secret.bytes)) throw std::invalid_argument("bad hex");
    return secret;
}

Key32 keyOf(std::uint8_t fill) {
    Key32 key;
    key.bytes.fill(fill);
    return key;
}

AccountSalt saltOf(std::uint8_t fill) {
    AccountSalt salt{};
    salt.fill(fill);
    return salt;
}

// Hands out the bytes it was given, in order, then fails.
struct ScriptedRandom {
    std::deque<std::uint8_t> bytes;
    // The returned source keeps a raw pointer to this object, so the ScriptedRandom must stay
    // alive and in place while the source is in use.
    RandomSource source() {
        // The lambda captures nothing; its state arrives through the context pointer, which is why
        // `this` is passed beside it.
        return RandomSource{this, [](void* context, std::span<std::uint8_t> out) -> Status {
                                auto& self = *static_cast<ScriptedRandom*>(context);
                                // Checked before any byte is taken, so a request is served whole
                                // or not at all. With 16 bytes left, a request for 24 fails and
                                // the 16 stay queued.
                                if (self.bytes.size() < out.size()) return fail(Error::EntropyUnavailable);
                                for (auto& b : out) {
                                    b = self.bytes.front();
                                    self.bytes.pop_front();
                                }
                                return {};
                            }};
    }
    void add(std::string_view hex) {
        std::vector<std::uint8_t> decoded = hexDecode(hex).value();
        bytes.insert(bytes.end(), decoded.begin(), decoded.end());
    }
};

// 64 characters long; the 110-byte size expected in MekWrapAad.LayoutAndSize depends on that
// length.
const std::string kAccountId = "3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e";
const AccountSecret kSecret = secretOf("009e604a6e419cd6a010ed980eea3d8a");

TEST(DeriveAccountKeys, RealCostGivesTheKnownKeys) {
    // Computed apart from this code: HMAC and HKDF by a script, Argon2id by
    // the argon2 command-line tool at 3 passes, 64 MiB, 4 lanes.
    AccountSalt salt{};
    std::string_view saltText = "ridaz-test-salt!";
    // std::copy does not check the target's size, so the text must not be longer than the salt. It
    // has 16 characters, and a shorter text would leave zeros at the end.
    std::copy(saltText.begin(), saltText.end(), salt.begin());
    // No cost argument here, so the default applies. The expected values below hold for that cost
    // alone, and changing it changes all three.
    auto credential = deriveCredential("correct horse battery staple", kSecret, kAccountId, salt);
    ASSERT_TRUE(credential);
    EXPECT_EQ(hexEncode(credential->bytes), "ea2ddedc6ec6d259cef9fcc29e862578ffc2e5d95c1510416be74d4767799618");
    // The second stage takes the credential and account id but neither passphrase nor salt, so a
    // wrong value here with a right credential above points at this stage.
    AccountKeys keys = accountKeysFromCredential(*credential, kAccountId);
    EXPECT_EQ(hexEncode(keys.verifier.bytes), "07382631bc86c6c9f3197e93d46ba4caa45ae62d5ce12b0b8c0871a64d4a1eea");
    EXPECT_EQ(hexEncode(keys.mek_wrap_key.bytes), "b5441c98df9ac23885c8b5fce533e872baae2a27476f69a9623bacd9ba7e792f");
}

// Each variant departs from the base in one input, except the last, which exchanges passphrase and
// account id to show that the two are not interchangeable. Both output keys must change each time.
TEST(DeriveAccountKeys, EveryInputSeparatesTheKeys) {
    struct Variant {
        const char* name;
        std::string passphrase;
        AccountSecret secret;
        std::string accountId;
        AccountSalt salt;
    };
    const Variant base{"base", "hunter2hunter2", kSecret, kAccountId, saltOf(7)};
    const Variant variants[] = {
        {"other_account_id", base.passphrase, base.secret, "another-account", base.salt},
        {"other_salt", base.passphrase, base.secret, base.accountId, saltOf(8)},
        {"other_secret", base.passphrase, secretOf("ff77cf5873f610ef3f90f1d8a9929fc3"), base.accountId, base.salt},
        {"trailing_blank_not_trimmed", base.passphrase + " ", base.secret, base.accountId, base.salt},
        {"fields_swapped", base.accountId, base.secret, base.passphrase, base.salt},
    };
    auto baseKeys = deriveAccountKeys(base.passphrase, base.secret, base.accountId, base.salt, kCheap).value();
    // The same inputs must give the same keys, otherwise the inequalities below would prove
    // nothing.
    auto again = deriveAccountKeys(base.passphrase, base.secret, base.accountId, base.salt, kCheap).value();
    EXPECT_EQ(again.verifier, baseKeys.verifier);
    EXPECT_EQ(again.mek_wrap_key, baseKeys.mek_wrap_key);
    // The wrapping key opens the MEK, so if the two were equal, whoever learns the verifier could
    // open it too.
    EXPECT_NE(baseKeys.verifier, baseKeys.mek_wrap_key);
    for (const Variant& v : variants) {
        auto keys = deriveAccountKeys(v.passphrase, v.secret, v.accountId, v.salt, kCheap).value();
        EXPECT_NE(keys.verifier, baseKeys.verifier) << v.name;
        EXPECT_NE(keys.mek_wrap_key, baseKeys.mek_wrap_key) << v.name;
    }
}

// The id goes in ahead of the passphrase. Without the lengths both calls would feed in "abcdef";
// with them, the first id is marked as 3 bytes and the second as 4.
TEST(DeriveCredential, LengthPrefixesKeepTheSplitOfIdAndPassphrase) {
    // "abc" + "def" and "abcd" + "ef" are the same bytes run together.
    auto a = deriveCredential("def", kSecret, "abc", saltOf(1), kCheap).value();
    auto b = deriveCredential("ef", kSecret, "abcd", saltOf(1), kCheap).value();
    EXPECT_NE(a, b);
}

TEST(MekWrapAad, LayoutAndSize) {
    std::array<std::uint8_t, kMekWrapAadBufferSize> buffer{};
    auto aad = mekWrapAad(buffer, "abc", 0x01020304, kAccountRoleWord);
    // The explicit lengths keep the zero bytes, at which a plain C string would stop. Integers are
    // little-endian: id length 3 is 03 00 00 00 and epoch 0x01020304 is 04 03 02 01. The single 01
    // stands between epoch and role length.
    std::string expected = std::string(kWrapAadLabel) + std::string("\x03\x00\x00\x00", 4) + "abc" +
                           std::string("\x04\x03\x02\x01", 4) + std::string("\x01", 1) +
                           std::string("\x0c\x00\x00\x00", 4) + "account-wrap";
    EXPECT_EQ(std::string(aad.begin(), aad.end()), expected);

    // 21 label + 4 length + 64 id + 4 epoch + 1 + 4 length + 12 role = 110.
    EXPECT_EQ(mekWrapAad(buffer, kAccountId, 0, kAccountRoleWord).size(), 110u);
    // The recovery role word is one byte longer, so 21 + 4 + 128 + 4 + 1 + 4 + 13 = 175.
    EXPECT_EQ(mekWrapAad(buffer, std::string(128, 'a'), 0, kRecoveryRoleWord).size(), 175u);
}

// An id of 211 bytes needs 21 + 13 + 211 + 13 = 258. Calling mekWrapAad directly with it ends the
// process, whereas wrapMek reports InvalidData for an oversized id. EXPECT_DEATH runs the call in
// a child process and looks for "256" in its error output.
TEST(MekWrapAadDeathTest, MoreThan256BytesIsAProgrammingFault) {
    std::array<std::uint8_t, kMekWrapAadBufferSize> buffer{};
    EXPECT_DEATH(mekWrapAad(buffer, std::string(211, 'a'), 0, kRecoveryRoleWord), "256");
}

TEST(WrapMek, AnIdWithoutRoomInTheAssociatedDataIsRefused) {
    // 21 + 13 + 209 + 13 = 256 bytes still fit; one more does not.
    struct Row {
        const char* name;
        std::size_t idSize;
        bool fits;
    };
    const Row rows[] = {
        {"longest that fits", 209, true},
        {"one byte over", 210, false},
        {"far over", 4096, false},
    };
    for (const Row& row : rows) {
        // The row sizes belong to the 13-byte recovery role word. With the 12-byte account role
        // word the same sum reaches 256 at an id of 210, so changing the role here means changing
        // the rows.
        auto wrapped = wrapMek(systemRandom(), keyOf(1), keyOf(2), std::string(row.idSize, 'a'), 0, kRecoveryRoleWord);
        ASSERT_EQ(wrapped.has_value(), row.fits) << row.name;
        if (!row.fits) {
            EXPECT_EQ(wrapped.error(), Error::InvalidData) << row.name;
        }
    }
}

TEST(WrapMek, OpensOnlyForTheSameKeyAccountEpochAndRole) {
    Key32 mek = keyOf(0x42);
    Key32 wrapKey = keyOf(0x11);
    auto wrapped = wrapMek(systemRandom(), wrapKey, mek, kAccountId, 3, kAccountRoleWord).value();
    auto opened = unwrapMek(wrapped, wrapKey, kAccountId, 3);
    ASSERT_TRUE(opened);
    EXPECT_EQ(*opened, mek);

    // Same key, MEK, account and epoch as above, so the role is what makes the recovery_role row
    // fail.
    auto recoveryWrapped = wrapMek(systemRandom(), wrapKey, mek, kAccountId, 3, kRecoveryRoleWord).value();
    struct Row {
        const char* name;
        const WrappedMek* wrapped;
        Key32 key;
        std::string accountId;
        std::uint32_t epoch;
    };
    // unwrapMek has no role parameter: it opens account-role wraps and refuses the recovery one.
    // The overlong id yields AuthenticationFailed, not the InvalidData that wrapMek gives, so a
    // caller sees one error for each of these mismatches.
    const Row rows[] = {
        {"epoch_4", &wrapped, wrapKey, kAccountId, 4},
        {"recovery_role", &recoveryWrapped, wrapKey, kAccountId, 3},
        {"other_account", &wrapped, wrapKey, kAccountId + "0", 3},
        {"other_key", &wrapped, keyOf(0x12), kAccountId, 3},
        {"account_id_too_long_for_any_wrap", &wrapped, wrapKey, std::string(300, 'a'), 3},
    };
    for (const Row& row : rows) {
        auto result = unwrapMek(*row.wrapped, row.key, row.accountId, row.epoch);
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error(), Error::AuthenticationFailed) << row.name;
    }
}

TEST(WrapMek, FlippingAnyByteFailsTheOpening) {
    Key32 mek = keyOf(0x42);
    Key32 wrapKey = keyOf(0x11);
    auto wrapped = wrapMek(systemRandom(), wrapKey, mek, kAccountId, 0, kAccountRoleWord).value();
    // Walks the entire stored form, so no byte of it may go unauthenticated. XOR with 0x01 is sure
    // to change the byte, and the fresh copy keeps it to one changed byte per round.
    for (std::size_t i = 0; i < wrapped.bytes.size(); ++i) {
        WrappedMek tampered = wrapped;
        tampered.bytes[i] ^= 0x01;
        auto result = unwrapMek(tampered, wrapKey, kAccountId, 0);
        ASSERT_FALSE(result) << "byte " << i;
        EXPECT_EQ(result.error(), Error::AuthenticationFailed);
    }
}

// With equal inputs, the drawn nonce is what can set the two results apart.
TEST(WrapMek, EveryWrapDrawsANewNonce) {
    auto a = wrapMek(systemRandom(), keyOf(1), keyOf(2), kAccountId, 0, kAccountRoleWord).value();
    auto b = wrapMek(systemRandom(), keyOf(1), keyOf(2), kAccountId, 0, kAccountRoleWord).value();
    EXPECT_NE(a, b);
}

// Repeats what a log-in does: take the salt kept in the wrap, derive the keys again, then open the
// MEK. Cost and epoch must match those used for making it, here kCheap and 7.
TEST(MakeAccountWrap, LogInDerivationReproducesIt) {
    Key32 mek = keyOf(0x5a);
    auto wrap = makeAccountWrap(systemRandom(), "hunter2hunter2", kSecret, kAccountId, mek, 7, kCheap);
    ASSERT_TRUE(wrap);
    EXPECT_EQ(wrap->verifier_hash, sha256(wrap->verifier.bytes));

    auto keys = deriveAccountKeys("hunter2hunter2", kSecret, kAccountId, wrap->account_salt, kCheap).value();
    EXPECT_EQ(keys.verifier, wrap->verifier);
    EXPECT_EQ(unwrapMek(wrap->wrapped_mek, keys.mek_wrap_key, kAccountId, 7).value(), mek);

    // A second wrap for the same passphrase has its own salt and keys.
    auto second = makeAccountWrap(systemRandom(), "hunter2hunter2", kSecret, kAccountId, mek, 7, kCheap).value();
    EXPECT_NE(second.account_salt, wrap->account_salt);
    EXPECT_NE(second.verifier, wrap->verifier);
}

TEST(MakeAccountWrap, RandomSourceFailureIsPassedUp) {
    // The salt draw uses up the 16 scripted bytes, so the next draw finds the queue empty. This
    // shows that an error after a successful first draw still reaches the caller.
    ScriptedRandom random;
    random.add("00112233445566778899aabbccddeeff");  // the salt, then nothing for the nonce
    auto wrap = makeAccountWrap(random.source(), "hunter2hunter2", kSecret, kAccountId, keyOf(1), 0, kCheap);
    ASSERT_FALSE(wrap);
    EXPECT_EQ(wrap.error(), Error::EntropyUnavailable);
}

TEST(GenerateDeviceKeys, PublicKeysComeFromTheDrawnSecrets) {
    // Known secrets whose public keys are published: the first signing
    // example and the first key-agreement example.
    ScriptedRandom random;
    // Order matters: the first 32 bytes become the signing seed and the next 32 the key-agreement
    // secret. Swapping the two lines would break both expectations.
    random.add("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
    random.add("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    auto keys = generateDeviceKeys(random.source());
    ASSERT_TRUE(keys);
    EXPECT_EQ(signPublicKeyHex(*keys).value(), "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a");
    EXPECT_EQ(encPublicKeyHex(*keys).value(), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
}

TEST(GenerateDeviceKeys, FreshKeysEveryTime) {
    auto a = generateDeviceKeys(systemRandom()).value();
    auto b = generateDeviceKeys(systemRandom()).value();
    EXPECT_NE(a.sign_seed, b.sign_seed);
    EXPECT_NE(a.enc_secret, b.enc_secret);
    // Catches one draw being used for both secrets.
    EXPECT_NE(a.sign_seed, a.enc_secret);
    std::string signHex = signPublicKeyHex(a).value();
    auto publicKey = hexDecode(signHex).value();
    // Must stop the test on a mismatch, because the fixed-size span below trusts the pointer to
    // have 32 bytes behind it.
    ASSERT_EQ(publicKey.size(), 32u);
    Signature64 signature = ed25519Sign(a.sign_seed, bytesOf("device"));
    // Verifying with the key read back from hex ties the published text form to the seed that
    // signs.
    EXPECT_TRUE(ed25519Verify(std::span<const std::uint8_t, 32>(publicKey.data(), 32), bytesOf("device"), signature));
}

}  // namespace
}  // namespace ridaz
