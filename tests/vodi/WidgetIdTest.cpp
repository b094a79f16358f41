/*
 * Checks how widget ids are hashed from a seed, a call site and an extra number, and how named
 * keys are hashed on from an id. Two tests rebuild the expected hash byte by byte; the others
 * mostly compare ids for being equal or different. siteAt fills a call site with chosen values,
 * while here records the position of the code that calls it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {
namespace {

CallSite siteAt(const char* file, std::uint32_t line, std::uint32_t column) {
    CallSite s;
    s.file = file;
    s.line = line;
    s.column = column;
    return s;
}

// The call site of whoever calls this, as toolkit entry points take it.
CallSite here(CallSite site = std::source_location::current()) { return site; }

TEST(WidgetId, HashesTheThirtyTwoKeyBytesLittleEndianAfterTheSeed) {
    CallSite s = siteAt("a/b.cpp", 0x01020304, 0x0a0b0c0d);
    std::uint64_t module = nameIdentity(std::string_view("ridaz"));
    std::uint64_t file = nameIdentity(std::string_view("a/b.cpp"));
    std::uint64_t extra = 0x1122334455667788ull;
    unsigned char bytes[32];
    // Bytes 0 to 7 hold the module name's hash, 8 to 15 the file name's, 16 to 23 line and column,
    // 24 to 31 the extra. Shifting puts the low byte first on any machine.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(module >> (8 * i));
    for (int i = 0; i < 8; ++i) bytes[8 + i] = static_cast<unsigned char>(file >> (8 * i));
    const unsigned char lineColumn[8] = {0x04, 0x03, 0x02, 0x01, 0x0d, 0x0c, 0x0b, 0x0a};
    std::memcpy(bytes + 16, lineColumn, 8);
    for (int i = 0; i < 8; ++i) bytes[24 + i] = static_cast<unsigned char>(extra >> (8 * i));
    std::uint64_t seed = 0x5eed;
    std::uint64_t expected = seed;
    for (unsigned char b : bytes) expected = (expected ^ b) * 0x100000001b3ull;
    EXPECT_EQ(widgetIdHash(seed, s, extra), expected);

    // Without a seed the hash starts from the standard 64-bit FNV-1a offset basis.
    std::uint64_t unseeded = 0xcbf29ce484222325ull;
    for (unsigned char b : bytes) unseeded = (unseeded ^ b) * 0x100000001b3ull;
    EXPECT_EQ(widgetIdHash(std::nullopt, s, extra), unseeded);
}

// The default argument of here is evaluated where here is called, so all five passes give one line
// and column. Only the extra, 0 to 4, separates the ids.
TEST(WidgetId, OneCallSiteInALoopNeedsTheIndexAsExtra) {
    std::vector<WidgetId> same;
    std::set<WidgetId> indexed;
    for (std::uint64_t i = 0; i < 5; ++i) {
        CallSite s = here();  // one call site, five times
        same.push_back(widgetIdHash(7, s, 0));
        indexed.insert(widgetIdHash(7, s, i));
    }
    EXPECT_EQ(std::set<WidgetId>(same.begin(), same.end()).size(), 1u);
    EXPECT_EQ(indexed.size(), 5u);
}

TEST(WidgetId, ParentsFilesAndPositionsEachTellWidgetsApart) {
    CallSite a = siteAt("one.cpp", 10, 5);
    CallSite b = siteAt("two.cpp", 10, 5);
    EXPECT_NE(widgetIdHash(1, a, 0), widgetIdHash(1, b, 0));
    EXPECT_NE(widgetIdHash(1, a, 0), widgetIdHash(2, a, 0));
    EXPECT_NE(widgetIdHash(1, a, 0), widgetIdHash(1, siteAt("one.cpp", 10, 6), 0));
    EXPECT_NE(widgetIdHash(1, a, 0), widgetIdHash(std::nullopt, a, 0));
}

TEST(WidgetId, EqualFileNamesAtDifferentAddressesAreOneFile) {
    // Two arrays have distinct addresses, whereas equal string literals may be merged into one.
    char first[] = "views/Browser.cpp";
    char second[] = "views/Browser.cpp";
    ASSERT_NE(static_cast<void*>(first), static_cast<void*>(second));
    EXPECT_EQ(widgetIdHash(3, siteAt(first, 8, 1), 0), widgetIdHash(3, siteAt(second, 8, 1), 0));
}

// Two call sites on the same line and column of two different files.
CallSite siteInOtherFile() {
#line 500 "OtherFile.cpp"
    return here();
}
CallSite siteInThisFile() {
#line 500 "WidgetIdTest.cpp"
    return here();
}

TEST(WidgetId, SameLineAndColumnInTwoFilesGiveTwoIds) {
    CallSite a = siteInOtherFile();
    CallSite b = siteInThisFile();
    ASSERT_EQ(a.line, b.line);
    ASSERT_EQ(a.column, b.column);
    EXPECT_NE(widgetIdHash(9, a, 0), widgetIdHash(9, b, 0));
}

TEST(WidgetId, KeysContinueTheIdAndDifferByTextAndWidget) {
    WidgetId id = 0x1234;
    EXPECT_EQ(widgetKey(id, "_timer"), fnv1aContinue(id, "_timer"));
    EXPECT_NE(widgetKey(id, "_timer"), id);
    EXPECT_NE(widgetKey(id, "_timer"), widgetKey(id, "_start"));
    EXPECT_NE(widgetKey(id, "_timer"), widgetKey(id + 1, "_timer"));
    // The id itself is the starting state of the key's hash, with no seed or separator mixed in.
    std::uint64_t h = id;
    for (char c : std::string_view("_x")) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    EXPECT_EQ(widgetKey(id, "_x"), h);
}

}  // namespace
}  // namespace ridaz::vodi
