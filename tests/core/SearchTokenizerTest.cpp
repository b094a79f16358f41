/*
 * Checks the path from raw text to search trigrams in the order the steps build on each other: the
 * Unicode tables, canonical decomposition and composition, the caseless normal form, and the
 * packing of its bytes into numbers. The table checks come first because the lookups rely on
 * sorted keys and on ranges that stay inside the target lists. Small helpers turn hex lists into
 * code points and back, so that the normalisation rows can be compared as readable text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>

#include "core/search/SearchTokenizer.hpp"
#include "core/search/UnicodeTables.hpp"

namespace ridaz {
namespace {

// Reads hex words parted by spaces until the stream runs out, so an empty list gives an empty
// string. A word that does not start with a hex number makes `std::stoul` throw, which fails the
// test.
std::u32string codePoints(std::string_view hexList) {
    std::u32string out;
    std::istringstream in{std::string(hexList)};
    std::string word;
    while (in >> word) out.push_back(static_cast<char32_t>(std::stoul(word, nullptr, 16)));
    return out;
}

// Code points as upper-case hex words, so failures print readably.
std::string hexList(std::u32string_view codes) {
    std::string out;
    char word[16];
    for (char32_t c : codes) {
        // The first word goes without a leading space. The longest possible one, a space, eight
        // digits and the final NUL, fits in the 16 bytes.
        std::snprintf(word, sizeof word, out.empty() ? "%04X" : " %04X", static_cast<unsigned>(c));
        out += word;
    }
    return out;
}

// An error is recorded and gives an empty string. Invalid UTF-8 is not such an error, as the rows
// for it show.
std::string normalized(std::string_view text) {
    auto result = normalizeText(text);
    EXPECT_TRUE(result);
    return result ? *result : std::string();
}

// Starts from an empty list, because `textTrigrams` keeps what it is given and adds to it.
std::vector<std::uint32_t> trigrams(std::string_view text) {
    std::vector<std::uint32_t> out;
    EXPECT_TRUE(textTrigrams(text, out));
    return out;
}

TEST(UnicodeTables, HoldTheEntryCountsOfUnicode17) {
    EXPECT_EQ(canonicalDecompositions.rows.size(), 2081u);
    EXPECT_EQ(canonicalDecompositions.targets.size(), 3450u);
    EXPECT_EQ(caseFoldings.rows.size(), 1585u);
    EXPECT_EQ(caseFoldings.targets.size(), 1705u);
    // Indexed by length, so slot 0 stays unused. The assertion on each row must come before the
    // count, since a length above 3 would write past the array.
    std::size_t byLength[4] = {0, 0, 0, 0};
    for (const UnicodeMapping& row : caseFoldings.rows) {
        ASSERT_TRUE(row.length >= 1 && row.length <= 3) << std::hex << static_cast<unsigned>(row.key);
        ++byLength[row.length];
    }
    // These counts tie in with the totals above: 1481 + 88 + 16 = 1585 rows, and 1481 + 2 * 88 + 3
    // * 16 = 1705, exactly the targets stored.
    EXPECT_EQ(byLength[1], 1481u);
    EXPECT_EQ(byLength[2], 88u);
    EXPECT_EQ(byLength[3], 16u);
    EXPECT_EQ(combiningClasses.size(), 968u);
    EXPECT_EQ(primaryComposites.size(), 961u);
}

TEST(UnicodeTables, AreSortedSoBinarySearchFindsEveryKey) {
    auto byKey = [](const auto& a, const auto& b) { return a.key < b.key; };
    EXPECT_TRUE(std::is_sorted(canonicalDecompositions.rows.begin(), canonicalDecompositions.rows.end(), byKey));
    EXPECT_TRUE(std::is_sorted(caseFoldings.rows.begin(), caseFoldings.rows.end(), byKey));
    EXPECT_TRUE(std::is_sorted(combiningClasses.begin(), combiningClasses.end(), byKey));
    // Binary search silently misses keys in a table that is out of order. Composites are ordered
    // by first and then second code point, because only the two together name a composite.
    EXPECT_TRUE(std::is_sorted(primaryComposites.begin(), primaryComposites.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second < b.second;
    }));
    // A row holds just a start and a length into the shared targets, so one reaching past the end
    // would make a reader leave the list.
    for (const UnicodeMapping& row : canonicalDecompositions.rows)
        ASSERT_LE(row.start + row.length, canonicalDecompositions.targets.size());
}

// Rows of NormalizationTest.txt 17.0.0 (source;NFC;NFD), a sample across its
// sections: specific cases, single characters, canonical order with the marks
// new in 17.0, composition blocking, and Hangul.
const char* const kNormalizationRows[] = {
    "1E0A;1E0A;0044 0307",
    "1E0C 0307;1E0C 0307;0044 0323 0307",
    "1E0A 031B;1E0A 031B;0044 031B 0307",
    "1E0C 031B 0307;1E0C 031B 0307;0044 031B 0323 0307",
    "00C8;00C8;0045 0300",
    "0045 0304;0112;0045 0304",
    "1E14 0304;1E14 0304;0045 0304 0300 0304",
    "05B8 05B9 05B1 0591 05C3 05B0 05AC 059F;05B1 05B8 05B9 0591 05C3 05B0 05AC 059F;05B1 05B8 05B9 0591 05C3 05B0 05AC 059F",
    "1100 AC00 11A8 11A8;1100 AC01 11A8;1100 1100 1161 11A8 11A8",
    "01C6 0323;01C6 0323;01C6 0323",
    "3307 0334;3307 0334;3307 0334",
    "3321 0334;3321 0334;3321 0334",
    "3340 0334;3340 0334;3340 0334",
    "FEF5 0656;FEF5 0656;FEF5 0656",
    "FEF8 0656;FEF8 0656;FEF8 0656",
    "1E6D;1E6D;0074 0323",
    "ADC2;ADC2;1100 1171 11A9",
    "B07E;B07E;1101 1175 11A9",
    "B33A;B33A;1103 1164 11A9",
    "B5F6;B5F6;1104 1168 11A9",
    "B8B2;B8B2;1105 116C 11A9",
    "BB6E;BB6E;1106 1170 11A9",
    "BE2A;BE2A;1107 1174 11A9",
    "C0E6;C0E6;1109 1163 11A9",
    "C3A2;C3A2;110A 1167 11A9",
    "C65E;C65E;110B 116B 11A9",
    "C91A;C91A;110C 116F 11A9",
    "CBD6;CBD6;110D 1173 11A9",
    "CE92;CE92;110F 1162 11A9",
    "D14E;D14E;1110 1166 11A9",
    "D40A;D40A;1111 116A 11A9",
    "D6C6;D6C6;1112 116E 11A9",
    "2F900;6D3E;6D3E",
    "0061 0315 0300 05AE 0300 0062;00E0 05AE 0300 0315 0062;0061 05AE 0300 0300 0315 0062",
    "0061 0315 0300 05AE 0351 0062;00E0 05AE 0351 0315 0062;0061 05AE 0300 0351 0315 0062",
    "0061 05BF 05BD 05BC 05BD 0062;0061 05BC 05BD 05BD 05BF 0062;0061 05BC 05BD 05BD 05BF 0062",
    "0061 059A 0316 1DFA 0744 0062;0061 1DFA 0316 0744 059A 0062;0061 1DFA 0316 0744 059A 0062",
    "0061 059A 0316 1DFA 08E9 0062;0061 1DFA 0316 08E9 059A 0062;0061 1DFA 0316 08E9 059A 0062",
    "0061 0315 0300 05AE 0F87 0062;00E0 05AE 0F87 0315 0062;0061 05AE 0300 0F87 0315 0062",
    "0061 0315 0300 05AE 1ACF 0062;00E0 05AE 1ACF 0315 0062;0061 05AE 0300 1ACF 0315 0062",
    "0061 0315 0300 05AE 1AD1 0062;00E0 05AE 1AD1 0315 0062;0061 05AE 0300 1AD1 0315 0062",
    "0061 0315 0300 05AE 1AD3 0062;00E0 05AE 1AD3 0315 0062;0061 05AE 0300 1AD3 0315 0062",
    "0061 0315 0300 05AE 1AD5 0062;00E0 05AE 1AD5 0315 0062;0061 05AE 0300 1AD5 0315 0062",
    "0061 0315 0300 05AE 1AD7 0062;00E0 05AE 1AD7 0315 0062;0061 05AE 0300 1AD7 0315 0062",
    "0061 0315 0300 05AE 1AD9 0062;00E0 05AE 1AD9 0315 0062;0061 05AE 0300 1AD9 0315 0062",
    "0061 0315 0300 05AE 1ADB 0062;00E0 05AE 1ADB 0315 0062;0061 05AE 0300 1ADB 0315 0062",
    "0061 059A 0316 1DFA 1ADD 0062;0061 1DFA 0316 1ADD 059A 0062;0061 1DFA 0316 1ADD 059A 0062",
    "0061 0315 0300 05AE 1AE1 0062;00E0 05AE 1AE1 0315 0062;0061 05AE 0300 1AE1 0315 0062",
    "0061 0315 0300 05AE 1AE3 0062;00E0 05AE 1AE3 0315 0062;0061 05AE 0300 1AE3 0315 0062",
    "0061 0315 0300 05AE 1AE5 0062;00E0 05AE 1AE5 0315 0062;0061 05AE 0300 1AE5 0315 0062",
    "0061 0315 0300 05AE 1AE7 0062;00E0 05AE 1AE7 0315 0062;0061 05AE 0300 1AE7 0315 0062",
    "0061 0315 0300 05AE 1AE9 0062;00E0 05AE 1AE9 0315 0062;0061 05AE 0300 1AE9 0315 0062",
    "0061 0345 035D 035C 1AEB 0062;0061 035C 035D 1AEB 0345 0062;0061 035C 035D 1AEB 0345 0062",
    "0061 0315 0300 05AE 1DDD 0062;00E0 05AE 1DDD 0315 0062;0061 05AE 0300 1DDD 0315 0062",
    "0061 0315 0300 05AE 2DEF 0062;00E0 05AE 2DEF 0315 0062;0061 05AE 0300 2DEF 0315 0062",
    "0061 0315 0300 05AE FE21 0062;00E0 05AE FE21 0315 0062;0061 05AE 0300 FE21 0315 0062",
    "0061 059A 0316 1DFA 10EFB 0062;0061 1DFA 0316 10EFB 059A 0062;0061 1DFA 0316 10EFB 059A 0062",
    "0061 05B0 094D 3099 1134D 0062;0061 3099 094D 1134D 05B0 0062;0061 3099 094D 1134D 05B0 0062",
    "0061 0315 0300 05AE 1D187 0062;00E0 05AE 1D187 0315 0062;0061 05AE 0300 1D187 0315 0062",
    "0061 0315 0300 05AE 1E6E6 0062;00E0 05AE 1E6E6 0315 0062;0061 05AE 0300 1E6E6 0315 0062",
    "0061 0315 0300 05AE 1E6EF 0062;00E0 05AE 1E6EF 0315 0062;0061 05AE 0300 1E6EF 0315 0062",
    "0061 059A 0316 1DFA 1E8D6 0062;0061 1DFA 0316 1E8D6 059A 0062;0061 1DFA 0316 1E8D6 059A 0062",
    "09C7 0334 09BE;09C7 0334 09BE;09C7 0334 09BE",
    "0F90 0334 0FB5;0F90 0334 0FB5;0F90 0334 0FB5",
    "110B 0334 1164;110B 0334 1164;110B 0334 1164",
    "ACA8 0334 11B5;ACA8 0334 11B5;1100 1167 0334 11B5",
    "B85C 0334 11BC;B85C 0334 11BC;1105 1169 0334 11BC",
    "C480 0334 11AE;C480 0334 11AE;110A 116F 0334 11AE",
    "D034 0334 11B5;D034 0334 11B5;110F 1171 0334 11B5",
    "113C2 0334 113C2;113C2 0334 113C2;113C2 0334 113C2",
    "00DC 0304;01D5;0055 0308 0304",
    "0102 0340;1EB0;0041 0306 0300",
    "1F18 0340;1F1A;0395 0313 0300",
    "1F01 0345 0340;1F83;03B1 0314 0300 0345",
    "1F20 0345 0301;1F94;03B7 0313 0301 0345",
    "1FA1 0341;1FA5;03C9 0314 0301 0345",
    "1611E 16124;16127;1611E 16129 1611F",
    "1138B 113C7;1138E 113B8;1138B 113C2 113B8",
    "0344;0308 0301;0308 0301",
    "0958;0915 093C;0915 093C",
    "0CCA;0CCA;0CC6 0CC2",
    "2126;03A9;03A9",
    "212B;00C5;0041 030A",
    "00C5 0301;01FA;0041 030A 0301",
};

TEST(SearchTokenizer, DecomposesAndComposesLikeTheUnicodeNormalizationTests) {
    for (const char* line : kNormalizationRows) {
        std::string_view row = line;
        std::size_t a = row.find(';');
        std::size_t b = row.find(';', a + 1);
        std::u32string source = codePoints(row.substr(0, a));
        std::string nfc = hexList(codePoints(row.substr(a + 1, b - a - 1)));
        std::string nfd = hexList(codePoints(row.substr(b + 1)));
        std::u32string nfcCodes = codePoints(row.substr(a + 1, b - a - 1));
        std::u32string nfdCodes = codePoints(row.substr(b + 1));
        // The three columns are canonically equivalent, so each must decompose to the NFD column
        // and compose to the NFC one. For 212B;00C5;0041 030A all three inputs give 0041 030A and
        // then 00C5.
        for (const std::u32string* input : {&source, &nfcCodes, &nfdCodes}) {
            auto decomposed = decomposeCanonical(*input);
            ASSERT_TRUE(decomposed) << line;
            EXPECT_EQ(hexList(*decomposed), nfd) << line;
            // Composing works in place, on text already decomposed and reordered. For 0061 0315
            // 0300 05AE 0300 0062 the marks are first sorted to 05AE 0300 0300 0315. Then 0061
            // joins the first 0300 to 00E0 across 05AE, whose class is lower, and the second 0300
            // stays.
            std::u32string composed = *decomposed;
            composeCanonical(composed);
            EXPECT_EQ(hexList(composed), nfc) << line;
        }
    }
}

TEST(SearchTokenizer, NormalizesToOneCaselessComposedForm) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Some literals are split because a hex escape runs on over any hex digits that follow, such
    // as the e after sharp s. Composition comes after folding: capital sharp s with an acute
    // becomes ss plus the mark, and the second s takes the mark. One bad byte limits the whole
    // text to ASCII lowering, so in the row that keeps other bytes the valid capital C3 89 stays
    // as it is.
    const Row rows[] = {
        {"sharp_s_folds_to_ss", "Stra\xc3\x9f" "e", "strasse"},
        {"precomposed_capitals", "\xc3\x89T\xc3\x89", "\xc3\xa9t\xc3\xa9"},
        {"angstrom_sign_composes", "\xe2\x84\xab" "NGSTR\xc3\x96M", "\xc3\xa5ngstr\xc3\xb6m"},
        {"dotted_capital_i_has_no_composite", "\xc4\xb0", "i\xcc\x87"},
        {"capital_sigma", "\xce\xa3", "\xcf\x83"},
        {"final_sigma", "\xcf\x82", "\xcf\x83"},
        {"fi_ligature_expands", "\xef\xac\x81", "fi"},
        {"kelvin_sign", "\xe2\x84\xaa", "k"},
        {"hangul_round_trip", "\xed\x95\x9c", "\xed\x95\x9c"},
        {"invalid_utf8_lowers_ascii_only", "\xff" "AB", "\xff" "ab"},
        {"invalid_utf8_keeps_other_bytes", "\xc3\x89\xc3", "\xc3\x89\xc3"},
        {"empty", "", ""},
        {"decomposed_input_composes", "e\xcc\x81t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},
        {"folding_output_composes_again", "\xe1\xba\x9e\xcc\x81", "s\xc5\x9b"},
        {"compatibility_variant_stays", "\xe2\x91\xa0", "\xe2\x91\xa0"},
    };
    for (const Row& row : rows) EXPECT_EQ(normalized(row.text), row.expected) << row.name;
}

TEST(SearchTokenizer, TrigramsAreDistinctSortedAndByteWise) {
    struct Row {
        const char* name;
        std::string text;
        std::vector<std::uint32_t> expected;
    };
    // Three successive bytes are packed with the first one highest, so abc gives 0x616263. Windows
    // run over the normalised bytes and may start inside a character: C3 A9 74 C3 A9 gives C3A974,
    // A974C3 and 74C3A9, listed in ascending order. Capital sharp s is three bytes as typed but
    // folds to the two of ss, too few for a trigram.
    const Row rows[] = {
        {"two_bytes", "Ab", {}},
        {"four_bytes", "abcd", {0x616263, 0x626364}},
        {"repeats_once", "aaaa", {0x616161}},
        {"case_folded", "ABCD", {0x616263, 0x626364}},
        {"capital_sharp_s_too_short_after_folding", "\xe1\xba\x9e", {}},
        {"sharp_s_then_a", "\xc3\x9f" "a", {0x737361}},
        {"across_multibyte", "\xc3\x89T\xc3\x89", {0x74c3a9, 0xa974c3, 0xc3a974}},
        {"across_space", "a b", {0x612062}},
    };
    for (const Row& row : rows) EXPECT_EQ(trigrams(row.text), row.expected) << row.name;
}

TEST(SearchTokenizer, RawTrigramsKeepTextOrderAndRepeats) {
    std::vector<std::uint32_t> out;
    // The text is folded to cbacba first and its four windows come out as read, so cba is both
    // first and last.
    ASSERT_TRUE(appendTrigrams("CBAcba", out));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0x636261, 0x626163, 0x616362, 0x636261}));
    out.clear();
    ASSERT_TRUE(appendTrigrams("\xc3\x89T", out));  // 3 bytes of text, 3 normalised
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0xc3a974}));
}

TEST(SearchTokenizer, TrigramsAppendWithoutMergingEarlierValues) {
    // Sorting and dropping repeats touch only what one call adds. The trigrams abc, bca and cab go
    // after the earlier zzz although zzz is higher, and a later zzz is added although it is there
    // already, making five values. Code that collects several fields in one list must expect such
    // repeats.
    std::vector<std::uint32_t> out = {0x7a7a7a};
    ASSERT_TRUE(textTrigrams("abcabc", out));
    EXPECT_EQ(out, (std::vector<std::uint32_t>{0x7a7a7a, 0x616263, 0x626361, 0x636162}));
    ASSERT_TRUE(textTrigrams("zzz", out));
    EXPECT_EQ(out.back(), 0x7a7a7au);
    EXPECT_EQ(out.size(), 5u);
}

}  // namespace
}  // namespace ridaz
