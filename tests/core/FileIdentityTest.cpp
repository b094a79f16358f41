#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/sync/FileIdentity.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

// Nodes decide where both are known on one file system; an inode freed and
// taken by a new file is told apart by its birth where the file system
// keeps one.
TEST(FileIdentity, NodesDecideWhereTheyCanAndLeaveTheRestToTheBytes) {
    struct Case {
        const char* name;
        FileNode recorded;
        FileNode found;
        Sameness expected;
    };
    const std::vector<Case> cases = {
        {"one file", {8, 100, 5}, {8, 100, 5}, Sameness::same},
        {"no births kept", {8, 100, 0}, {8, 100, 0}, Sameness::same},
        {"another inode", {8, 100, 5}, {8, 101, 5}, Sameness::other},
        {"an inode taken over by a new file", {8, 100, 5}, {8, 100, 6}, Sameness::other},
        {"one birth unknown", {8, 100, 0}, {8, 100, 6}, Sameness::same},
        {"another file system", {8, 100, 5}, {9, 100, 5}, Sameness::unknown},
        {"a record from before nodes were kept", {}, {8, 100, 5}, Sameness::unknown},
        {"a file not looked at", {8, 100, 5}, {}, Sameness::unknown},
    };
    for (const Case& c : cases) EXPECT_EQ(sameness(c.recorded, c.found), c.expected) << c.name;
}

// On the file system: a rename keeps the node, a copy or a file written
// anew after a delete does not, even when it takes over the freed inode.
TEST(FileIdentity, ARenameKeepsTheFileAndACopyOrANewFileDoesNot) {
    test::TempDir dir;
    const std::string a = dir.path + "/a.txt";
    test::writeFile(a, "bytes");
    const FileNode first = fileNodeAt(a);
    ASSERT_TRUE(first.known());
    std::filesystem::rename(a, dir.path + "/b.txt");
    EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/b.txt")), Sameness::same);
    test::writeFile(dir.path + "/b.txt", "edited in place");
    EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/b.txt")), Sameness::same);

    std::filesystem::copy_file(dir.path + "/b.txt", dir.path + "/c.txt");
    EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/c.txt")), Sameness::other);

    std::filesystem::remove(dir.path + "/b.txt");
    test::writeFile(dir.path + "/d.txt", "bytes");
    EXPECT_EQ(sameness(first, fileNodeAt(dir.path + "/d.txt")), Sameness::other);
    EXPECT_FALSE(fileNodeAt(dir.path + "/gone.txt").known());
}

}  // namespace
}  // namespace ridaz
