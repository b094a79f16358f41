/*
 * Checks the conversion between a 16-byte account secret and its twelve-word phrase, and the word
 * list both directions rest on. The helpers build a secret from hex and copy a phrase out of a
 * fixed buffer, so the tests can compare plain strings. Fixed pairs, random secrets and a phrase
 * of the greatest length go from secret to words and back. The remaining tests give wordsToSecret
 * loose spelling, broken phrases and swapped words, and check which error comes back.
 */
#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>

#include "account/AccountSecret.hpp"
#include "account/Crypto.hpp"
#include "account/WordList.hpp"
#include "core/foundation/Hex.hpp"
#include "core/foundation/Random.hpp"

namespace ridaz {
namespace {

// Throws on bad hex so that a mistyped row stops the test, instead of leaving a half-filled secret
// to be compared.
AccountSecret secretOf(std::string_view hex) {
    AccountSecret secret;
    if (!hexDecodeInto(hex, secret.bytes)) throw std::invalid_argument("bad hex");
    return secret;
}

// The phrase is copied into a string before the local buffer goes out of scope.
std::string words(const AccountSecret& secret) {
    std::array<char, kPhraseMaxSize> buffer{};
    return std::string(secretToWords(secret, buffer));
}

// Twelve words of 11 bits make 132 bits: 128 of secret and 4 of checksum. The last word therefore
// holds 7 secret bits and the checksum. "access" has index 10, which is 7 zero bits followed by
// 1010.
const std::string kZeroPhrase =
    "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon access";

TEST(WordList, IsThePublishedListOf2048SortedWords) {
    ASSERT_EQ(kWordList.size(), 2048u);
    EXPECT_EQ(kWordList.front(), "abandon");
    EXPECT_EQ(kWordList.back(), "zoo");
    std::string joined;
    for (std::size_t i = 0; i < kWordList.size(); ++i) {
        std::string_view word = kWordList[i];
        EXPECT_GE(word.size(), 3u) << word;
        EXPECT_LE(word.size(), 8u) << word;
        for (char c : word) EXPECT_TRUE(c >= 'a' && c <= 'z') << word;
        if (i > 0) {
            // A strict order also rules out duplicates, which would give one word two indexes.
            EXPECT_LT(kWordList[i - 1], word) << "order at " << i;
        }
        joined.append(word).push_back('\n');
    }
    // The digest covers every word followed by a newline, the last one included, so a single
    // changed letter anywhere in the list shows up here.
    EXPECT_EQ(hexEncode(sha256(bytesOf(joined))), "2f5eed53a4727b4bf8880d8f3f199efc90e58503646d9ff8eff3a2ed3b24dbda");
}

// No prefix matching and no folding of capitals happens at this level: "aban" and "Zoo" are both
// unknown. Capitals are accepted by wordsToSecret, as a later test shows.
TEST(WordList, IndexFindsExactWordsOnly) {
    EXPECT_EQ(wordIndex("abandon"), 0);
    EXPECT_EQ(wordIndex("access"), 10);
    EXPECT_EQ(wordIndex("zoo"), 2047);
    EXPECT_EQ(wordIndex("Zoo"), std::nullopt);
    EXPECT_EQ(wordIndex("aban"), std::nullopt);
    EXPECT_EQ(wordIndex(""), std::nullopt);
}

TEST(SecretToWords, KnownSecretsGiveTheirPhrases) {
    struct Row {
        const char* name;
        const char* secret;
        std::string phrase;
    };
    const Row rows[] = {
        // The last word carries our own 4 checksum bits ("about" would be the
        // plain 12-word checksum of the same bytes).
        {"all_zero", "00000000000000000000000000000000", kZeroPhrase},
        {"counting", "009e604a6e419cd6a010ed980eea3d8a",
         "abandon amount liar amount expire adjust cage candy arch gather drum bunker"},
        {"all_ones", "ffffffffffffffffffffffffffffffff", "zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zoo zero"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(words(secretOf(row.secret)), row.phrase) << row.name;
        auto back = wordsToSecret(row.phrase);
        ASSERT_TRUE(back) << row.name;
        EXPECT_EQ(hexEncode(back->bytes), row.secret) << row.name;
    }
}

// Random secrets reach words of many lengths. The checks on the first and last character catch a
// separator written before the first word or after the last.
TEST(SecretToWords, RandomSecretsRoundTripWithinTheBuffer) {
    for (int i = 0; i < 500; ++i) {
        AccountSecret secret;
        ASSERT_TRUE(randomFill(systemRandom(), secret.bytes));
        std::string phrase = words(secret);
        EXPECT_LE(phrase.size(), kPhraseMaxSize);
        EXPECT_NE(phrase.front(), ' ');
        EXPECT_NE(phrase.back(), ' ');
        auto back = wordsToSecret(phrase);
        ASSERT_TRUE(back) << phrase;
        EXPECT_EQ(back->bytes, secret.bytes) << phrase;
    }
}

TEST(SecretToWords, LongestPhraseFillsTheWholeBuffer) {
    // Eleven 8-letter words, and a twelfth 8-letter word whose checksum bits
    // happen to fit: 107 bytes, the size of the caller's buffer.
    std::string prefix;
    // Each round adds 8 letters and a space, so the prefix is 11 * 9 = 99 bytes, and the last word
    // brings it to 107.
    for (int i = 0; i < 11; ++i) prefix += "abstract ";
    bool found = false;
    for (std::string_view last : kWordList) {
        if (last.size() != 8) continue;
        auto secret = wordsToSecret(prefix + std::string(last));
        // With the prefix fixed, only one in 16 last words carries the right checksum, so a
        // failure here just means trying the next candidate.
        if (!secret) continue;
        std::array<char, kPhraseMaxSize> buffer{};
        EXPECT_EQ(secretToWords(*secret, buffer), prefix + std::string(last));
        EXPECT_EQ(secretToWords(*secret, buffer).size(), 107u);
        found = true;
        break;
    }
    // Without this the test would pass without having checked anything if no 8-letter word fitted.
    EXPECT_TRUE(found);
}

TEST(WordsToSecret, SeparatorsAndCapitalsAreForgiven) {
    const char* spellings[] = {
        "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon access",
        "  abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon access \n",
        "abandon\nabandon\nabandon\nabandon\nabandon\nabandon\nabandon\nabandon\nabandon\nabandon\nabandon\naccess",
        "abandon\tabandon  abandon\r\nabandon abandon abandon abandon abandon abandon abandon abandon access",
        "ABANDON Abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon ACCESS",
        "aBaNdOn abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon Access",
    };
    for (const char* text : spellings) {
        auto secret = wordsToSecret(text);
        ASSERT_TRUE(secret) << text;
        EXPECT_EQ(secret->bytes, AccountSecret().bytes) << text;
    }
}

// Words are judged from left to right, so a bad word early in the text is reported before a wrong
// count, and a thirteenth token ends the reading before its spelling matters.
TEST(WordsToSecret, FailuresNameTheFirstProblemInTextOrder) {
    std::string eleven = "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon";
    struct Row {
        const char* name;
        std::string text;
        Error expected;
    };
    // substr(7) drops the first "abandon" and substr(15) the first two with the space between
    // them, so the replacement text takes their place. The hyphen row is left with only eleven
    // tokens, yet its unknown first word is what gets reported.
    const Row rows[] = {
        {"empty", "", Error::WrongWordCount},
        {"only_separators", " \t\r\n  ", Error::WrongWordCount},
        {"eleven_words", eleven, Error::WrongWordCount},
        {"thirteen_tokens", kZeroPhrase + " abandon", Error::WrongWordCount},
        {"thirteenth_not_examined", kZeroPhrase + " notaword!", Error::WrongWordCount},
        {"nine_letters", "abandonab" + kZeroPhrase.substr(7), Error::UnknownWord},
        {"two_letters", "ab" + kZeroPhrase.substr(7), Error::UnknownWord},
        {"hyphen_joined", "abandon-abandon" + kZeroPhrase.substr(15), Error::UnknownWord},
        {"misspelt_third_of_eleven", "abandon abandon abandn abandon abandon abandon abandon abandon abandon abandon abandon",
         Error::UnknownWord},
        {"non_ascii_letter_not_folded", "\xc3\x80" "bandon" + kZeroPhrase.substr(7), Error::UnknownWord},
        {"plain_checksum_phrase",
         "abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about",
         Error::BadChecksum},
    };
    for (const Row& row : rows) {
        auto result = wordsToSecret(row.text);
        ASSERT_FALSE(result) << row.name;
        EXPECT_EQ(result.error(), row.expected) << row.name;
    }
}

TEST(WordsToSecret, SwappedWordsFailOrGiveAnotherSecret) {
    AccountSecret secret = secretOf("009e604a6e419cd6a010ed980eea3d8a");
    std::string phrase = words(secret);
    std::vector<std::string> list;
    // next is set in the body before the step at = next + 1 reads it. After the last word next
    // equals the phrase's size, so at becomes one more than that and the loop ends.
    for (std::size_t at = 0, next; at <= phrase.size(); at = next + 1) {
        next = phrase.find(' ', at);
        if (next == std::string::npos) next = phrase.size();
        list.push_back(phrase.substr(at, next - at));
    }
    ASSERT_EQ(list.size(), 12u);
    int failed = 0;
    for (std::size_t i = 0; i + 1 < list.size(); ++i) {
        // Swapping two equal neighbours gives the same text, which would decode to the same
        // secret.
        if (list[i] == list[i + 1]) continue;
        auto swapped = list;
        std::swap(swapped[i], swapped[i + 1]);
        std::string text;
        for (const auto& w : swapped) text += (text.empty() ? "" : " ") + w;
        auto result = wordsToSecret(text);
        // Four checksum bits let about one wrong phrase in 16 through. Such a phrase still holds
        // its words in another order, so it must decode to different bytes.
        if (result) {
            EXPECT_NE(result->bytes, secret.bytes) << text;
        } else {
            EXPECT_EQ(result.error(), Error::BadChecksum) << text;
            ++failed;
        }
    }
    EXPECT_GT(failed, 0) << "a 4-bit checksum catches most swaps";
}

}  // namespace
}  // namespace ridaz
