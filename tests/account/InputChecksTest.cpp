/*
 * Checks the rules for passphrases, phone numbers, e-mail addresses and device labels against
 * tables of inputs and expected results. A loop walks each table, calls the function under test
 * and adds the row name to a failure, so a broken rule is found by its row. Many rows sit in pairs
 * on the two sides of a limit, so shifting that limit makes one of them fail. The device label
 * test shares one buffer between its rows and clears it before each call.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "account/InputChecks.hpp"

namespace ridaz {
namespace {

TEST(PassphraseStrength, ScoresFollowTheEntropyEstimate) {
    struct Row {
        const char* name;
        std::string passphrase;
        int score;
    };
    // The estimate is the length in bytes times log2 of the summed sizes of the character classes
    // in use: 10 for digits, 26 for each letter case, 33 for other bytes. Eight digits give 8 *
    // 3.32 = 26.6 bits and score 0; eight bytes drawn from the full 95 give 8 * 6.57 = 52.6 bits
    // and score 2. Repetition costs nothing, as 28 equal letters still reach 4.
    const Row rows[] = {
        {"empty_is_weakest", "", 0},
        {"eight_digits_26_6_bits", "12345678", 0},
        {"ten_digits_33_2_bits", "1234567890", 1},
        {"eleven_digits_36_5_bits", "12345678901", 2},
        {"eight_lowercase_37_6_bits", "abcdefgh", 2},
        {"eight_of_all_classes_52_6_bits", "aB3!aB3!", 2},
        {"ten_of_all_classes_65_7_bits", "aB3!aB3!aB", 3},
        {"twenty_of_all_classes_131_4_bits", "aB3!aB3!aB3!aB3!aB3!", 4},
        {"27_lowercase_126_9_bits", std::string(27, 'q'), 3},
        {"28_lowercase_131_6_bits", std::string(28, 'q'), 4},
        {"eight_non_ascii_bytes_40_4_bits", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", 2},
        {"blank_counts_as_other", "        ", 2},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(passphraseStrength(row.passphrase), row.score) << row.name;
    }
}

TEST(CheckNewPassphrase, LengthComesBeforeStrength) {
    struct Row {
        const char* name;
        std::string passphrase;
        std::optional<Error> expected;
    };
    // A score of 2 is needed to pass: ten digits score 1 and are refused, eleven score 2. The
    // seven mixed bytes come to about 46 bits, enough for score 2, so only the length check can
    // refuse them.
    const Row rows[] = {
        {"seven_lowercase", "abcdefg", Error::PasswordTooShort},
        {"seven_strong_bytes", "aB3!xY9", Error::PasswordTooShort},
        {"eight_digits", "12345678", Error::PasswordTooWeak},
        {"ten_digits", "1234567890", Error::PasswordTooWeak},
        {"eleven_digits", "12345678901", std::nullopt},
        {"eight_lowercase", "abcdefgh", std::nullopt},
    };
    for (const Row& row : rows) {
        Status status = checkNewPassphrase(row.passphrase);
        if (row.expected) {
            // Leaves the test on an unexpected success, before error() is read from a status that
            // holds none.
            ASSERT_FALSE(status) << row.name;
            EXPECT_EQ(status.error(), *row.expected) << row.name;
        } else {
            EXPECT_TRUE(status) << row.name;
        }
    }
}

TEST(ValidatePhone, AcceptsInternationalNumbersOnly) {
    struct Row {
        const char* name;
        std::string phone;
        std::optional<Error> expected;
    };
    // Eight to fifteen digits are accepted, in at most 24 bytes with separators. The 25-byte row
    // has 13 digits, a valid count, so only its byte length refuses it. A 0 is refused at the
    // start of the country code and right after the first separator, even inside a parenthesis,
    // but passes after a later one.
    const Row rows[] = {
        {"empty", "", Error::PhoneEmpty},
        {"plus_only", "+", Error::PhoneInvalid},
        {"no_plus", "4930123456", Error::PhoneInvalid},
        {"eight_digits", "+12345678", std::nullopt},
        {"seven_digits", "+1234567", Error::PhoneInvalid},
        {"fifteen_digits", "+123456789012345", std::nullopt},
        {"sixteen_digits", "+1234567890123456", Error::PhoneInvalid},
        {"separators_and_parentheses", "+49 (30) 1234-5678", std::nullopt},
        {"24_bytes", "+1 2 3 4 5 6 7 8 9 1 2 3", std::nullopt},
        {"25_bytes_before_digits_count", "+1 2 3 4 5 6 7 8 9 1 2 34", Error::PhoneInvalid},
        {"letter", "+4930123a456", Error::PhoneInvalid},
        {"second_plus", "++4930123456", Error::PhoneInvalid},
        {"dot_separator", "+49.30.123456", Error::PhoneInvalid},
        {"country_code_starts_with_0", "+0049301234567", Error::PhoneInvalid},
        {"country_code_0_after_parenthesis", "+(0)49301234567", Error::PhoneInvalid},
        {"trunk_0_after_first_blank", "+49 030123456", Error::PhoneInvalid},
        {"trunk_0_after_first_hyphen", "+49-030123456", Error::PhoneInvalid},
        {"trunk_0_in_parentheses", "+49 (0)30123456", Error::PhoneInvalid},
        {"0_after_second_separator", "+49 30 0123456", std::nullopt},
        {"0_later_in_a_group", "+49 301023456", std::nullopt},
    };
    for (const Row& row : rows) {
        Status status = validatePhone(row.phone);
        if (row.expected) {
            ASSERT_FALSE(status) << row.name;
            EXPECT_EQ(status.error(), *row.expected) << row.name;
        } else {
            EXPECT_TRUE(status) << row.name;
        }
    }
}

TEST(ValidateEmail, AcceptsPlausibleAddressesOnly) {
    const std::string domain = "@example.org";
    struct Row {
        const char* name;
        std::string email;
        std::optional<Error> expected;
    };
    // The longest accepted address has 242 + 12 = 254 bytes; one more local byte makes 255 and is
    // refused. Double dots are refused in the domain only.
    const Row rows[] = {
        {"empty", "", Error::EmailEmpty},
        {"plain", "anna@example.org", std::nullopt},
        {"subdomain_and_symbols", "a.b+tag@mail.example.co.uk", std::nullopt},
        {"exactly_254_bytes", std::string(242, 'x') + domain, std::nullopt},
        {"254_bytes_still_checked", std::string(243, 'x') + "@example.o", Error::EmailInvalid},
        {"255_bytes", std::string(243, 'x') + domain, Error::EmailInvalid},
        {"one_letter_last_label", "anna@example.o", Error::EmailInvalid},
        {"digit_in_last_label", "anna@example.o2g", Error::EmailInvalid},
        {"blank", "an na@example.org", Error::EmailInvalid},
        {"control_byte", "anna\t@example.org", Error::EmailInvalid},
        {"non_ascii", "\xc3\xa4nna@example.org", Error::EmailInvalid},
        {"two_at_signs", "anna@b@example.org", Error::EmailInvalid},
        {"no_at_sign", "anna.example.org", Error::EmailInvalid},
        {"empty_local_part", "@example.org", Error::EmailInvalid},
        {"nothing_after_at", "anna@", Error::EmailInvalid},
        {"domain_starts_with_dot", "anna@.example.org", Error::EmailInvalid},
        {"ends_with_dot", "anna@example.org.", Error::EmailInvalid},
        {"double_dot_in_domain", "anna@example..org", Error::EmailInvalid},
        {"double_dot_in_local_part_allowed", "an..na@example.org", std::nullopt},
        {"domain_without_dot", "anna@localhost", Error::EmailInvalid},
    };
    for (const Row& row : rows) {
        Status status = validateEmail(row.email);
        if (row.expected) {
            ASSERT_FALSE(status) << row.name;
            EXPECT_EQ(status.error(), *row.expected) << row.name;
        } else {
            EXPECT_TRUE(status) << row.name;
        }
    }
}

TEST(DefaultDeviceLabel, UsesTheHostNameAsItIs) {
    std::array<char, kDeviceLabelBufferSize> buffer{};
    struct Row {
        const char* name;
        // Stands in for the system's host name call: 0 means success, and -1 makes the label fall
        // back.
        HostNameQuery query;
        std::string expected;
    };
    // A query that fills the whole buffer writes no terminator, so the label must end at the
    // buffer size instead of reading on to a zero byte.
    const Row rows[] = {
        {"dotted_name_kept_whole",
         [](char* name, std::size_t) {
             std::strcpy(name, "studio.example.org");
             return 0;
         },
         "studio.example.org"},
        {"72_bytes_without_terminator",
         [](char* name, std::size_t size) {
             std::memset(name, 'h', size);
             return 0;
         },
         std::string(72, 'h')},
        {"empty_name",
         [](char* name, std::size_t) {
             name[0] = '\0';
             return 0;
         },
         "this device"},
        {"query_fails", [](char*, std::size_t) { return -1; }, "this device"},
    };
    for (const Row& row : rows) {
        // Without this, bytes of the previous row would stay behind the shorter name of the next
        // one.
        buffer.fill('\0');
        EXPECT_EQ(defaultDeviceLabel(buffer, row.query), row.expected) << row.name;
    }
    // The real host name differs between machines, so only its bounds can be checked.
    std::string_view real = defaultDeviceLabel(buffer);
    EXPECT_FALSE(real.empty());
    EXPECT_LE(real.size(), kDeviceLabelBufferSize);
}

}  // namespace
}  // namespace ridaz
