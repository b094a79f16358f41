// The metadata editor's tag fields: tag lists joined for a field and a
// folder's tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/modals/TagFields.hpp"

namespace ridaz {
namespace {

// Checks how joinComma fills a fixed buffer and how folderTagsCopy looks up a folder's tags. The
// join cases go through this helper, which reads the buffer back as a C string, so its last byte
// must stay zero even when the text fills it.
std::string joined(std::vector<std::string> strings) {
    CommaBuffer out{};
    joinComma(out, strings);
    EXPECT_EQ(out.back(), '\0');
    return std::string(out.data());
}

TEST(JoinComma, JoinsAndCutsAt511Bytes) {
    const std::string a600(600, 'a');
    // 509 + 2 separator bytes = 511, so nothing of "x" fits.
    const std::string b509(509, 'b');
    // 510 + 2 would pass 511, so the separator is dropped whole, yet the one-byte "x" still lands.
    const std::string c510(510, 'c');
    struct Row {
        const char* name;
        std::vector<std::string> strings;
        std::string want;
    } rows[] = {
        {"none", {}, ""},
        {"one", {"tax"}, "tax"},
        {"two", {"a", "b"}, "a, b"},
        {"empty pieces keep their separators", {"a", "", "b"}, "a, , b"},
        {"a first string of 600 bytes fills the buffer alone", {a600, "x"}, std::string(511, 'a')},
        {"at 509 bytes the separator still fits, the next string does not", {b509, "x"}, b509 + ", "},
        {"at 510 bytes only one more byte fits", {c510, "x"}, c510 + "x"},
    };
    for (const Row& row : rows) EXPECT_EQ(joined(row.strings), row.want) << row.name;
}

TEST(FolderTagsCopy, CopiesTheFolderTagsOrNothing) {
    VaultIndex index;
    index.folders.insertNew("Taxes/2024", FolderEntry{{"tax", "2024"}, false});
    EXPECT_EQ(folderTagsCopy(index, "Taxes/2024"), (std::vector<std::string>{"tax", "2024"}));
    // "Taxes" is only the parent part of the stored key and has no entry itself.
    EXPECT_TRUE(folderTagsCopy(index, "Taxes").empty());
}

}  // namespace
}  // namespace ridaz
