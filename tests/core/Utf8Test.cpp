/*
 * Checks utf8Valid against a table of byte strings, where a failure prints the name of its row.
 */
#include <gtest/gtest.h>

#include "core/foundation/Utf8.hpp"

namespace ridaz {
namespace {

TEST(Utf8, AcceptsExactlyTheWellFormedSequences) {
    struct Row {
        const char* name;
        std::string bytes;
        bool valid;
    };
    // Several rows sit on either side of a limit: C2 80 is U+0080, the lowest two-byte character,
    // while C1 BF would spell U+007F in too many bytes. F4 8F BF BF is U+10FFFF, and F4 90 80 80
    // is one past it.
    const Row rows[] = {
        {"empty", "", true},
        {"ascii_with_nul", std::string("a\0b", 3), true},
        {"two_byte", "\xc2\x80", true},
        {"three_byte", "\xe2\x82\xac", true},
        {"four_byte_max", "\xf4\x8f\xbf\xbf", true},
        {"lone_continuation", "\x80", false},
        {"overlong_two_byte", "\xc1\xbf", false},
        {"overlong_three_byte", "\xe0\x9f\xbf", false},
        {"overlong_four_byte", "\xf0\x8f\xbf\xbf", false},
        {"surrogate", "\xed\xa0\x80", false},
        {"above_max", "\xf4\x90\x80\x80", false},
        {"f5_lead", "\xf5\x80\x80\x80", false},
        {"truncated_at_end", "ab\xe2\x82", false},
        {"bad_second_continuation", "\xe2\x82\x41", false},
    };
    for (const Row& row : rows) EXPECT_EQ(utf8Valid(row.bytes), row.valid) << row.name;
}

}  // namespace
}  // namespace ridaz
