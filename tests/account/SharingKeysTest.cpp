// The account's sharing keys as the index worker finds, makes and binds them.
#include <gtest/gtest.h>

#include "account/Labels.hpp"
#include "account/ShareKeys.hpp"
#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

// The parts add up to 23 label bytes, 4 length bytes, 36 id characters and 32 key bytes, 95 in
// all; a label of another length would move the offsets checked below.
TEST(SharingKeys, BindingMessageLaysOutLabelLengthIdAndShareKey) {
    const std::string accountId = "0f8e2b8c-5d0a-4f4e-9a57-2c1d3e4f5a6b";
    ASSERT_EQ(accountId.size(), 36u);
    PublicKey32 share{};
    // Bytes 0xA0 to 0xBF all differ, so a reversed or shifted copy of the key could not pass the
    // comparison further down.
    for (std::size_t i = 0; i < share.size(); ++i) share[i] = static_cast<std::uint8_t>(0xA0 + i);
    std::array<std::uint8_t, kShareKeyBindMessageMax> buffer{};
    auto message = shareKeyBindMessage(buffer, accountId, share);
    ASSERT_EQ(message.size(), 95u);
    EXPECT_EQ(std::string(message.begin(), message.begin() + 23), kShareKeyBindLabel);
    // The length goes low byte first: 36 is written as 36, 0, 0, 0.
    EXPECT_EQ(std::vector<std::uint8_t>(message.begin() + 23, message.begin() + 27),
              (std::vector<std::uint8_t>{36, 0, 0, 0}));
    EXPECT_EQ(std::string(message.begin() + 27, message.begin() + 63), accountId);
    EXPECT_TRUE(std::equal(share.begin(), share.end(), message.begin() + 63));

    // A 128-character id fills the maximum exactly: 23 + 4 + 128 + 32 = 187 bytes.
    const std::string longest(128, 'x');
    EXPECT_EQ(shareKeyBindMessage(buffer, longest, share).size(), kShareKeyBindMessageMax);
}

TEST(SharingKeys, KeysAreReadFromTheIndexOnlyWhenBothSeedsAreWhole) {
    const std::string good(64, '1');
    struct Row {
        const char* name;
        std::string shareSecret, identitySeed;
        std::optional<Error> error;  // none: read
        bool present;
    };
    // A whole seed is 64 hex digits, 32 bytes. In the failing rows one seed is whole and the other
    // spoilt, so neither may be taken alone; the row with the letter g has the right length, so a
    // length check would not catch it.
    const Row rows[] = {
        {"both empty: no keys yet", "", "", std::nullopt, false},
        {"both whole", good, std::string(64, '2'), std::nullopt, true},
        {"63 digits", std::string(63, '1'), good, Error::InvalidShareKey, false},
        {"65 digits", good, std::string(65, '1'), Error::InvalidShareKey, false},
        {"not hex", std::string(63, '1') + "g", good, Error::InvalidShareKey, false},
        {"only one of the two", good, "", Error::InvalidShareKey, false},
    };
    for (const Row& row : rows) {
        VaultIndex index;
        index.share_secret_key = SecretString(row.shareSecret);
        index.identity_seed = SecretString(row.identitySeed);
        auto keys = shareKeysFromIndex(index);
        if (row.error) {
            EXPECT_EQ(keys, std::unexpected(*row.error)) << row.name;
            continue;
        }
        ASSERT_TRUE(keys) << row.name;
        ASSERT_EQ(keys->has_value(), row.present) << row.name;
        if (!row.present) continue;
        const ShareKeys& found = **keys;
        EXPECT_EQ(hexEncode(found.share_secret.bytes), row.shareSecret);
        EXPECT_EQ(hexEncode(found.identity_seed.bytes), row.identitySeed);
        // The index supplied just the two secrets, so the public halves must be derived from them
        // on reading.
        EXPECT_EQ(found.share_public, x25519PublicKey(found.share_secret).value());
        EXPECT_EQ(found.identity_public, ed25519PublicKey(found.identity_seed));
    }
}

// Counts up from 1, so the order of the two draws shows in the keys.
RandomSource countingRandom(std::uint8_t& next) {
    // The counter lives with the caller and is reached through the context pointer, so it must
    // outlive the source, and it goes on counting from one draw to the next.
    return RandomSource{&next, [](void* context, std::span<std::uint8_t> out) -> Status {
                            auto& counter = *static_cast<std::uint8_t*>(context);
                            for (std::uint8_t& byte : out) byte = counter++;
                            return {};
                        }};
}

TEST(SharingKeys, NewKeysDrawTheShareSecretFirstThenTheIdentitySeed) {
    std::uint8_t next = 1;
    ShareKeys keys = generateShareKeys(countingRandom(next)).value();
    EXPECT_EQ(keys.share_secret.bytes[0], 1);
    // The 32 bytes of the share secret use up 1 to 32, so the next draw starts at 33; swapping the
    // draws would swap these two values.
    EXPECT_EQ(keys.identity_seed.bytes[0], 33);
    EXPECT_EQ(keys.share_public, x25519PublicKey(keys.share_secret).value());
    EXPECT_EQ(keys.identity_public, ed25519PublicKey(keys.identity_seed));

    RandomSource broken{nullptr, [](void*, std::span<std::uint8_t>) -> Status { return fail(Error::EntropyUnavailable); }};
    EXPECT_EQ(generateShareKeys(broken).error(), Error::EntropyUnavailable);
}

}  // namespace
}  // namespace ridaz
