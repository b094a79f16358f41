// The link code as people type it, and its display form.
#include <gtest/gtest.h>

#include "account/LinkCode.hpp"
#include "account/WordList.hpp"

namespace ridaz {
namespace {

// Looks the words up by spelling, so the expected code does not depend on where they stand in the
// list.
LinkCode code42() {
    LinkCode code;
    code.channel = 42;
    code.words = {wordIndex("ocean").value(), wordIndex("table").value(), wordIndex("river").value()};
    return code;
}

TEST(LinkCode, EverySpellingOfOneCodeParsesAlike) {
    // Spaces, tabs, line ends and hyphens all separate, and a run of them counts as one, also at
    // either end. Letter case is ignored. The channel may carry one plus sign, leading zeros or an
    // underscore between digits: "4_2" and "0042" both read as 42.
    const char* spellings[] = {
        "42-ocean-table-river",
        "42 ocean table river",
        "42\tocean\ttable\triver",
        "42-OCEAN-Table-rIVER",
        "  42-ocean-table-river \t\r\n",
        "42--ocean---table-river--",
        "-42-ocean-table-river",
        "42\r\nocean \t- table\nriver",
        "+42-ocean-table-river",
        "4_2-ocean-table-river",
        "0042-ocean-table-river",
    };
    for (const char* typed : spellings) {
        auto code = parseLinkCode(typed);
        ASSERT_TRUE(code) << "'" << typed << "': " << errorName(code.error());
        EXPECT_EQ(*code, code42()) << "'" << typed << "'";
    }
}

TEST(LinkCode, RefusedCodesNameWhatIsWrong) {
    struct Row {
        const char* name;
        const char* typed;
        Error expected;
    };
    // The rows also fix the order of checks: channel first, then the words, then their number. So
    // "42-tabel" reports UnknownWord although two words are missing as well. Misspellings are not
    // corrected. The non-ASCII literal is split because the "a" after \xa9 would otherwise be read
    // as another hex digit.
    const Row rows[] = {
        {"empty", "", Error::BadFormat},
        {"only separators", " -\t\r\n--", Error::BadFormat},
        {"channel 10000", "10000-ocean-table-river", Error::BadChannel},
        {"channel beyond 32 bits", "4294967296-ocean-table-river", Error::BadChannel},
        {"channel not a number", "forty-ocean-table-river", Error::BadChannel},
        {"channel with a letter", "42a-ocean-table-river", Error::BadChannel},
        {"leading underscore", "_42-ocean-table-river", Error::BadChannel},
        {"trailing underscore", "42_-ocean-table-river", Error::BadChannel},
        {"plus alone", "+-ocean-table-river", Error::BadChannel},
        {"two plus signs", "++42-ocean-table-river", Error::BadChannel},
        {"words first", "ocean-table-river-42", Error::BadChannel},
        {"a number alone", "42", Error::WrongWordCount},
        {"one word", "42-ocean", Error::WrongWordCount},
        {"two words", "42-ocean-table", Error::WrongWordCount},
        {"four words", "42-ocean-table-river-ocean", Error::WrongWordCount},
        {"a word of nine letters", "42-abandoned-table-river", Error::UnknownWord},
        {"a word not listed", "42-ocean-tabel-river", Error::UnknownWord},
        {"a number as a word", "42-ocean-7-river", Error::UnknownWord},
        {"a non-ASCII letter", "42-oc\xc3\xa9" "an-table-river", Error::UnknownWord},
        {"an unknown word before too few words", "42-tabel", Error::UnknownWord},
    };
    for (const Row& row : rows) {
        auto code = parseLinkCode(row.typed);
        ASSERT_FALSE(code) << row.name;
        EXPECT_EQ(code.error(), row.expected) << row.name << ": got " << errorName(code.error());
    }
}

// Both ends of the range 0 to 9999; the table above refuses 10000. Zero is a real channel and must
// not be treated as absent.
TEST(LinkCode, ChannelZeroAndTheLastChannelAreValid) {
    auto zero = parseLinkCode("0-ocean-table-river");
    ASSERT_TRUE(zero);
    EXPECT_EQ(zero->channel, 0u);
    auto last = parseLinkCode("9999-ocean-table-river");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->channel, 9999u);
}

TEST(LinkCode, DisplayFormReadsBackAsTheSameCode) {
    EXPECT_EQ(formatLinkCode(code42()), "42-ocean-table-river");

    LinkCode edges;
    // Zero as channel and as word index must be written out and read back like any other value.
    edges.channel = 0;
    edges.words = {0, 2047, 1024};
    EXPECT_EQ(parseLinkCode(formatLinkCode(edges)).value(), edges);

    // The longest display form: four digits and three words of eight letters.
    LinkCode longest;
    longest.channel = 9999;
    std::size_t filled = 0;
    // Takes the first three words of the greatest length. The filled < 3 test also keeps the write
    // inside the three slots of words.
    for (std::size_t i = 0; i < kWordCount && filled < 3; ++i)
        if (kWordList[i].size() == kWordMaxSize) longest.words[filled++] = static_cast<std::uint16_t>(i);
    // With fewer than three such words the sizes checked below would not be the maximum.
    ASSERT_EQ(filled, 3u);
    std::string text = formatLinkCode(longest);
    // 4 digits + 3 hyphens + 3 words of 8 letters = 31 characters, which must fit within
    // kLinkCodeMaxSize.
    EXPECT_EQ(text.size(), 4u + 3u + 3u * kWordMaxSize);
    EXPECT_LE(text.size(), kLinkCodeMaxSize);
    EXPECT_EQ(parseLinkCode(text).value(), longest);
}

}  // namespace
}  // namespace ridaz
