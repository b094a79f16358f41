/*
 * Seals byte strings with sealEnvelope and opens them again, checking the layout, the order in
 * which openEnvelope refuses bad input, and that a change to the bytes behind the header is
 * noticed. The same RandomSource type feeds both the envelopes and randomHexId, so the tests swap
 * in a failing or a predictable source to reach cases that the system's randomness cannot produce
 * on demand.
 */
#include <set>

#include <gtest/gtest.h>

#include "core/storage/SealedEnvelope.hpp"

namespace ridaz {
namespace {

// Equal fills give equal keys, so a test gets a wrong key simply by opening with another fill than
// it sealed with.
Key32 keyOf(std::uint8_t fill) {
    Key32 key;
    key.bytes.fill(fill);
    return key;
}

std::vector<std::uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

TEST(SealedEnvelope, LayoutIsMagicVersionNonceCiphertextTag) {
    auto plain = bytesOf("index json");
    auto sealed = sealEnvelope(systemRandom(), keyOf(7), kMagicIndex, plain).value();
    // The overhead is fixed at 45 bytes: four of magic, one of version, and 40 for nonce and tag
    // together. Ten bytes of plaintext therefore seal to 55.
    ASSERT_EQ(sealed.size(), plain.size() + 45);
    EXPECT_EQ(std::string(sealed.begin(), sealed.begin() + 4), "TVIX");
    EXPECT_EQ(sealed[4], 1);
    EXPECT_EQ(openEnvelope(kMagicIndex, keyOf(7), sealed).value(), plain);
}

TEST(SealedEnvelope, EmptyPlaintextSealsTo45BytesAndOpensEmpty) {
    auto sealed = sealEnvelope(systemRandom(), keyOf(1), kMagicBlob, {}).value();
    ASSERT_EQ(sealed.size(), 45u);
    auto opened = openEnvelope(kMagicBlob, keyOf(1), sealed);
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->empty());
}

TEST(SealedEnvelope, EverySealDrawsANewNonce) {
    auto plain = bytesOf("same");
    auto a = sealEnvelope(systemRandom(), keyOf(2), kMagicShare, plain).value();
    auto b = sealEnvelope(systemRandom(), keyOf(2), kMagicShare, plain).value();
    // Key, magic and plaintext are the same in both calls, so only the nonce can make the
    // envelopes differ.
    EXPECT_NE(a, b);
    EXPECT_EQ(openEnvelope(kMagicShare, keyOf(2), a).value(), plain);
    EXPECT_EQ(openEnvelope(kMagicShare, keyOf(2), b).value(), plain);
}

TEST(SealedEnvelope, FlippingAnyBitPastTheHeaderFailsAuthentication) {
    auto plain = bytesOf("a document worth protecting");
    auto sealed = sealEnvelope(systemRandom(), keyOf(3), kMagicBlob, plain).value();
    // Starts behind the magic and version, whose changes are reported as BadMagic and BadVersion
    // instead. The 27-byte plaintext seals to 72 bytes, so bytes 5 to 71 are tried, covering
    // nonce, ciphertext and tag.
    for (size_t i = 5; i < sealed.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            auto tampered = sealed;
            tampered[i] ^= static_cast<std::uint8_t>(1u << bit);
            auto opened = openEnvelope(kMagicBlob, keyOf(3), tampered);
            ASSERT_FALSE(opened) << "byte " << i << " bit " << bit;
            EXPECT_EQ(opened.error(), Error::AuthenticationFailed);
        }
    }
}

TEST(SealedEnvelope, OpeningChecksLengthMagicVersionThenTag) {
    auto sealed = sealEnvelope(systemRandom(), keyOf(4), kMagicIndex, bytesOf("x")).value();
    struct Row {
        const char* name;
        std::vector<std::uint8_t> envelope;
        EnvelopeMagic expectedMagic;
        std::uint8_t keyFill;
        Error expected;
    };
    auto withByte = [&](size_t at, std::uint8_t value) {
        auto copy = sealed;
        copy[at] = value;
        return copy;
    };
    // Carries the right magic and version, so its length, one byte under the minimum of 45, is the
    // only thing left to refuse.
    std::vector<std::uint8_t> shortOne(44, 0);
    std::copy(kMagicIndex.begin(), kMagicIndex.end(), shortOne.begin());
    shortOne[4] = 1;
    const Row rows[] = {
        {"44_bytes", shortOne, kMagicIndex, 4, Error::BadLength},
        {"empty", {}, kMagicIndex, 4, Error::BadLength},
        {"blob_given_to_index_opener", sealed, kMagicBlob, 4, Error::BadMagic},
        {"magic_byte_changed", withByte(0, 'X'), kMagicIndex, 4, Error::BadMagic},
        {"version_2", withByte(4, 2), kMagicIndex, 4, Error::BadVersion},
        {"version_0_with_wrong_magic", withByte(0, 'X'), kMagicIndex, 4, Error::BadMagic},
        {"wrong_key", sealed, kMagicIndex, 5, Error::AuthenticationFailed},
    };
    for (const Row& row : rows) {
        auto opened = openEnvelope(row.expectedMagic, keyOf(row.keyFill), row.envelope);
        ASSERT_FALSE(opened) << row.name;
        EXPECT_EQ(opened.error(), row.expected) << row.name;
    }
}

TEST(SealedEnvelope, TheRandomSourcesFailureIsPassedOn) {
    RandomSource broken{nullptr, [](void*, std::span<std::uint8_t>) -> Status { return fail(Error::EntropyUnavailable); }};
    EXPECT_EQ(sealEnvelope(broken, keyOf(1), kMagicBlob, bytesOf("x")).error(), Error::EntropyUnavailable);
    EXPECT_EQ(randomHexId(broken).error(), Error::EntropyUnavailable);
}

TEST(SealedEnvelopeDeathTest, AnOutputOfTheWrongLengthIsAProgrammingFault) {
    // Two bytes of plaintext need 47 bytes of output, so 46 is one too few. The call ends the
    // process instead of returning an Error, which is why it runs under EXPECT_DEATH.
    std::vector<std::uint8_t> out(46);
    auto plain = bytesOf("xx");
    EXPECT_DEATH((void)sealEnvelope(systemRandom(), out, keyOf(1), kMagicBlob, plain), "plaintext length \\+ 45");
}

TEST(RandomHexId, Is32LowercaseHexDigitsAndDiffersEachTime) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        std::string id = randomHexId(systemRandom()).value();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(RandomHexId, EncodesTheDrawnBytesHighNibbleFirst) {
    // Byte i is i * 17, so byte 10 is 170 or 0xaa and byte 15 is 255 or 0xff. Sixteen drawn bytes
    // give the 32 digits, in the order drawn.
    RandomSource counting{nullptr, [](void*, std::span<std::uint8_t> out) -> Status {
                              for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::uint8_t>(i * 17);
                              return {};
                          }};
    EXPECT_EQ(randomHexId(counting).value(), "00112233445566778899aabbccddeeff");
}

}  // namespace
}  // namespace ridaz
