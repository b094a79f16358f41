/*
 * Checks hex text in both directions: encoding gives lowercase, and decoding takes either case but
 * refuses anything other than whole digit pairs.
 */
#include <gtest/gtest.h>

#include "core/foundation/Hex.hpp"

namespace ridaz {
namespace {

TEST(Hex, EncodesLowercaseHighNibbleFirst) {
    // 0xa5 would come out as "5a" if the nibbles were swapped, and 0x0f shows that a leading zero
    // is kept.
    const std::uint8_t bytes[] = {0x00, 0x0f, 0xa5, 0xff, 0x10};
    EXPECT_EQ(hexEncode(bytes), "000fa5ff10");
    EXPECT_EQ(hexEncode({}), "");
}

TEST(Hex, DecodesOnlyWholeDigitPairs) {
    struct Row {
        const char* text;
        std::optional<std::vector<std::uint8_t>> expected;
    };
    const Row rows[] = {
        {"", std::vector<std::uint8_t>{}},
        {"00ff7f", std::vector<std::uint8_t>{0x00, 0xff, 0x7f}},
        {"ABcd", std::vector<std::uint8_t>{0xab, 0xcd}},
        {"abc", std::nullopt},   // odd length
        {"0g", std::nullopt},    // not a digit
        {" 0f", std::nullopt},   // no blanks
        {"0x0f", std::nullopt},  // no prefix
        {"-1", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(hexDecode(row.text), row.expected) << row.text;
}

TEST(Hex, DecodeIntoNeedsExactlyTheBufferLength) {
    std::uint8_t out[2];
    EXPECT_TRUE(hexDecodeInto("beef", out));
    EXPECT_EQ(out[0], 0xbe);
    EXPECT_EQ(out[1], 0xef);
    // Too little text is refused like too much: the buffer holds 2 bytes, so only 4 digits fit.
    EXPECT_FALSE(hexDecodeInto("be", out));
    EXPECT_FALSE(hexDecodeInto("beef00", out));
}

}  // namespace
}  // namespace ridaz
