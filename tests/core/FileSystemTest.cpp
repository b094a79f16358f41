#include <sys/stat.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/storage/FileSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

TEST(FileSystem, PathJoinUsesExactlyOneSlash) {
    EXPECT_EQ(pathJoin("/home/a", ".ridaz"), "/home/a/.ridaz");
    EXPECT_EQ(pathJoin("/home/a/", ".ridaz"), "/home/a/.ridaz");
    EXPECT_EQ(pathJoin("/home/a//", "/x"), "/home/a/x");
    EXPECT_EQ(pathJoin("/", "x"), "/x");
}

TEST(FileSystem, ReadingStopsAtTheLimit) {
    test::TempDir dir;
    std::string path = dir.path + "/f";
    struct Row {
        size_t size;
        size_t limit;
        bool fits;
    };
    const Row rows[] = {{0, 16, true}, {15, 16, true}, {16, 16, false}, {17, 16, false}, {200000, 200001, true}};
    for (const Row& row : rows) {
        test::writeFile(path, std::string(row.size, 'x'));
        auto read = readFileLimited(path, row.limit);
        if (row.fits) {
            ASSERT_TRUE(read) << row.size;
            EXPECT_EQ(read->size(), row.size);
        } else {
            EXPECT_EQ(read.error(), Error::StreamTooLong) << row.size;
        }
    }
    EXPECT_EQ(readFileLimited(dir.path + "/missing", 16).error(), Error::FileNotFound);
    EXPECT_EQ(readFileLimited(dir.path, 16).error(), Error::IsDir);
}

TEST(FileSystem, ReadingAFifoDoesNotBlock) {
    test::TempDir dir;
    std::string path = dir.path + "/fifo";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto read = readFileLimited(path, 16);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 0u);
}

TEST(FileSystem, MakeDirectoriesCreatesParentsWithTheModeAndKeepsExistingOnes) {
    test::TempDir dir;
    std::string existing = dir.path + "/old";
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ASSERT_TRUE(makeDirectories(existing, 0700));
    EXPECT_EQ(test::fileMode(existing), 0755u);
    std::string deep = dir.path + "/a/b/c";
    ASSERT_TRUE(makeDirectories(deep, 0700));
    EXPECT_EQ(test::fileMode(dir.path + "/a"), 0700u);
    EXPECT_EQ(test::fileMode(deep), 0700u);
    test::writeFile(dir.path + "/file", "x");
    EXPECT_EQ(makeDirectories(dir.path + "/file", 0700).error(), Error::NotDir);
}

TEST(FileSystem, ReplaceNeverKeepsTheModeOfAStaleTemporaryFile) {
    test::TempDir dir;
    std::string path = dir.path + "/secret.json";
    test::writeFile(path + ".tmp", "stale and readable by everyone");
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0666), 0);
    ASSERT_TRUE(replaceFile(path, "new", 0600));
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(test::fileMode(path), 0600u);
    EXPECT_NE(::access((path + ".tmp").c_str(), F_OK), 0);
}

TEST(FileSystem, ReplaceDoesNotFollowASymlinkPlantedAsTheTemporaryFile) {
    test::TempDir dir;
    std::string path = dir.path + "/secret.json";
    std::string target = dir.path + "/elsewhere";
    test::writeFile(target, "untouched");
    ASSERT_EQ(::symlink(target.c_str(), (path + ".tmp").c_str()), 0);
    ASSERT_TRUE(replaceFile(path, "new", 0600));
    EXPECT_EQ(test::readFile(target), "untouched");
    EXPECT_EQ(test::readFile(path), "new");
}

TEST(FileSystem, ConcurrentReplacementsEachLeaveAWholeFile) {
    test::TempDir dir;
    std::string path = dir.path + "/f";
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            std::string content(10000, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(replaceFile(path, content, 0600));
        });
    for (auto& thread : threads) thread.join();
    std::string result = test::readFile(path);
    ASSERT_EQ(result.size(), 10000u);
    EXPECT_EQ(result.find_first_not_of(result[0]), std::string::npos);
}

TEST(FileSystem, AFailedReplaceLeavesTheOldFile) {
    test::TempDir dir;
    std::string path = dir.path + "/f";
    test::writeFile(path, "old");
    // A folder in the temporary file's place cannot be removed or opened for writing.
    ASSERT_EQ(::mkdir((path + ".tmp").c_str(), 0700), 0);
    test::writeFile(path + ".tmp/keep", "x");
    EXPECT_FALSE(replaceFile(path, "new", 0600));
    EXPECT_EQ(test::readFile(path), "old");
}

TEST(FileSystem, AReplaceThatCannotRenameLeavesNoTemporaryFile) {
    test::TempDir dir;
    std::string path = dir.path + "/config.json";
    // A folder in the file's place: the temporary file is written, the rename fails.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    test::writeFile(path + "/keep", "x");
    EXPECT_FALSE(replaceFile(path, "secret token", 0600));
    EXPECT_NE(::access((path + ".tmp").c_str(), F_OK), 0);
    EXPECT_EQ(test::readFile(path + "/keep"), "x");
}

}  // namespace
}  // namespace ridaz
