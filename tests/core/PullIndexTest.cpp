/*
 * Drives three string functions with fixed tables: checkPathSegment judges one path component,
 * normaliseDocFolder judges and tidies a whole folder path, and pathForLog renders a path for a
 * log line. An empty optional means acceptance in the first table and refusal in the second. The
 * rows share no state, so their order is free.
 */
#include <gtest/gtest.h>

#include "core/sync/PullIndex.hpp"

namespace ridaz {
namespace {

TEST(PullIndex, PathSegmentRules) {
    struct Row {
        std::string segment;
        std::optional<Error> error;
    };
    // The limit counts bytes: 255 pass, 256 fail. Device names are refused in either case, but
    // only as the entire segment, so con.txt and com10 pass. The NUL row passes its length, 8,
    // because a string built from the bare literal would end at the NUL.
    const Row rows[] = {
        {"", Error::Empty},
        {std::string(255, 'a'), std::nullopt},
        {std::string(256, 'a'), Error::SegmentTooLong},
        {std::string(256, '.'), Error::SegmentTooLong},  // length is checked before the dot rule
        {".", Error::DotSegment},
        {"..", Error::DotSegment},
        {"...", std::nullopt},
        {".hidden", std::nullopt},
        {"a:b", Error::InvalidCharacter},
        {"why?", Error::InvalidCharacter},
        {"tab\there", Error::InvalidCharacter},
        {std::string("nul\0byte", 8), Error::InvalidCharacter},
        {"del\x7f", Error::InvalidCharacter},
        {"a/b", Error::InvalidCharacter},
        {"a\\b", Error::InvalidCharacter},
        {"\"q\"", Error::InvalidCharacter},
        {"a*b", Error::InvalidCharacter},
        {"a<b>", Error::InvalidCharacter},
        {"a|b", Error::InvalidCharacter},
        {"CON", Error::ReservedName},
        {"Lpt9", Error::ReservedName},
        {"aux", Error::ReservedName},
        {"com1", Error::ReservedName},
        {"con.txt", std::nullopt},
        {"com10", std::nullopt},
        {"nul1", std::nullopt},
        {"lpt0", std::nullopt},
        {"Gr\xc3\xbc\xc3\x9f" "e.pdf", std::nullopt},  // bytes from 0x80 pass
        {"\xff\xfe", std::nullopt},
    };
    for (const Row& row : rows) {
        Status checked = checkPathSegment(row.segment);
        if (row.error) {
            ASSERT_FALSE(checked) << row.segment;
            EXPECT_EQ(checked.error(), *row.error) << row.segment;
        } else {
            EXPECT_TRUE(checked) << row.segment;
        }
    }
}

TEST(PullIndex, DocumentFoldersAreNormalisedOrRefused) {
    struct Row {
        std::string folder;
        std::optional<std::string> normalised;  // none: CorruptIndex
    };
    // Repeated and trailing slashes are dropped, but a leading one is refused, even alone. The
    // 255-byte limit holds per segment and not for the sum: 255 x's plus /y make 257 bytes and
    // pass.
    const Row rows[] = {
        {"", ""},
        {"Taxes", "Taxes"},
        {"a//b/", "a/b"},
        {"a///b//c//", "a/b/c"},
        {"/a", std::nullopt},
        {"/", std::nullopt},
        {"a/../b", std::nullopt},
        {"a/./b", std::nullopt},
        {"..", std::nullopt},
        {"a/con", std::nullopt},
        {"a/b:c", std::nullopt},
        {std::string(255, 'x') + "/y", std::string(255, 'x') + "/y"},
        {std::string(256, 'x'), std::nullopt},
    };
    for (const Row& row : rows) {
        auto normalised = normaliseDocFolder(row.folder);
        if (row.normalised) {
            ASSERT_TRUE(normalised) << row.folder;
            EXPECT_EQ(*normalised, *row.normalised) << row.folder;
        } else {
            ASSERT_FALSE(normalised) << row.folder;
            EXPECT_EQ(normalised.error(), Error::CorruptIndex) << row.folder;
        }
    }
}

// A name from the index or the disk is shown on one log line that no name
// can split or forge.
TEST(PullIndex, PathsForLogLinesEscapeControlBytesAndBackslashes) {
    struct Row {
        std::string path;
        std::string shown;
    };
    // The backslash is escaped too, so a name that literally contains \x0a cannot look like one
    // with a newline. The last literal is split before e because the hex escape would otherwise
    // take that letter as a digit.
    const Row rows[] = {
        {"Taxes/2024.pdf", "Taxes/2024.pdf"},
        {"new\nline", "new\\x0aline"},
        {"tab\t", "tab\\x09"},
        {"back\\slash", "back\\x5cslash"},
        {std::string("nul\0", 4), "nul\\x00"},
        {"del\x7f", "del\\x7f"},
        {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},
    };
    for (const Row& row : rows) EXPECT_EQ(pathForLog(row.path), row.shown) << row.shown;
}

}  // namespace
}  // namespace ridaz
