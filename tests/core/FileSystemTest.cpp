/*
 * Exercises the file functions against a real temporary folder: bounded reads, folder creation,
 * replacing a file as a whole, renaming without overwriting, and clearing leftovers. The replace
 * tests carry the main rule, that a reader finds either the old content or one complete new one
 * and that no temporary file stays behind, whether replaces race between threads or processes, run
 * out of room or cannot rename. Many checks therefore compare the folder's full listing as well as
 * the file's bytes.
 */
#include <sys/stat.h>
#include <sys/wait.h>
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
    // The limit itself is already too much: 15 bytes fit under a limit of 16, but 16 bytes do not.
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
    // Nothing has the fifo open for writing, so a plain blocking open would wait here forever; an
    // empty result is expected instead.
    auto read = readFileLimited(path, 16);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 0u);
}

TEST(FileSystem, MakeDirectoriesCreatesParentsWithTheModeAndKeepsExistingOnes) {
    test::TempDir dir;
    std::string existing = dir.path + "/old";
    // mkdir's mode is cut by the umask, so the check for 0755 below holds only under a umask that
    // clears none of those bits, such as 022.
    ASSERT_EQ(::mkdir(existing.c_str(), 0755), 0);
    ASSERT_TRUE(makeDirectories(existing, 0700));
    EXPECT_EQ(test::fileMode(existing), 0755u);
    std::string deep = dir.path + "/a/b/c";
    ASSERT_TRUE(makeDirectories(deep, 0700));
    EXPECT_EQ(test::fileMode(dir.path + "/a"), 0700u);
    EXPECT_EQ(test::fileMode(deep), 0700u);
    test::writeFile(dir.path + "/file", "x");
    // An existing path counts as success only if it is a folder.
    EXPECT_EQ(makeDirectories(dir.path + "/file", 0700).error(), Error::NotDir);
}

TEST(FileSystem, ReplaceWritesThroughATemporaryFileOfItsOwn) {
    test::TempDir dir;
    std::string path = dir.path + "/secret.json";
    // A wide leftover under the name every replace once shared is neither
    // reused nor does its mode reach the new file.
    test::writeFile(path + ".tmp", "stale and readable by everyone");
    // Set by chmod because the umask could have narrowed the mode given at creation.
    ASSERT_EQ(::chmod((path + ".tmp").c_str(), 0666), 0);
    ASSERT_TRUE(replaceFile(path, "new", 0600));
    EXPECT_EQ(test::readFile(path), "new");
    EXPECT_EQ(test::fileMode(path), 0600u);
    EXPECT_EQ(test::readFile(path + ".tmp"), "stale and readable by everyone");
    ASSERT_TRUE(replaceFile(path, "public", 0644));
    // The mode comes from the argument, not from the file being replaced, which was 0600.
    EXPECT_EQ(test::fileMode(path), 0644u);
    EXPECT_EQ(test::folderEntries(dir.path), (std::vector<std::string>{"secret.json", "secret.json.tmp"}));
}

TEST(FileSystem, ReplaceDoesNotFollowASymlinkPlantedAsTheTemporaryFile) {
    test::TempDir dir;
    std::string path = dir.path + "/secret.json";
    std::string target = dir.path + "/elsewhere";
    test::writeFile(target, "untouched");
    // If the replace opened this name for writing, the bytes would go through the link and into
    // the target.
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
            // Each thread writes 10000 copies of its own letter, so a torn file shows up as a
            // wrong size and a mixed one as a second letter.
            std::string content(10000, static_cast<char>('a' + t));
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(replaceFile(path, content, 0600));
        });
    for (auto& thread : threads) thread.join();
    std::string result = test::readFile(path);
    ASSERT_EQ(result.size(), 10000u);
    // npos means that no character differs from the first, so the file is the work of a single
    // replace. Which thread came last does not matter.
    EXPECT_EQ(result.find_first_not_of(result[0]), std::string::npos);
}

TEST(FileSystem, ConcurrentReplacementsFromSeveralProcessesAllSucceed) {
    test::TempDir dir;
    std::string path = dir.path + "/f";
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child must end in _exit, or it would carry on with the parent's part of the test. It
        // counts its failures and reports them by exit status, since an assertion failing in the
        // child would not reach the parent's results.
        if (pid == 0) {
            std::string content(10000, static_cast<char>('a' + p));
            int failures = 0;
            for (int i = 0; i < 150; ++i) failures += replaceFile(path, content, 0600) ? 0 : 1;
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        // A child that hangs (a lock never let go) fails the test, not the run.
        const std::optional<int> status = test::waitChild(pid, 4 * test::kHangLimit);
        ASSERT_TRUE(status) << "process " << pid << " did not end";
        // A child killed by a signal has no exit status, so WIFEXITED is asked first.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "a replace failed in process " << pid;
    }
    std::string result = test::readFile(path);
    ASSERT_EQ(result.size(), 10000u);
    EXPECT_EQ(result.find_first_not_of(result[0]), std::string::npos);
    EXPECT_EQ(test::folderEntries(dir.path), std::vector<std::string>{"f"});
}

TEST(FileSystem, AFailedReplaceLeavesTheOldFileAndNoTemporaryFile) {
    test::TempDir dir;
    std::string path = dir.path + "/f";
    test::writeFile(path, "old");
    {
        // The limit lives in its own block so that it is gone before the checks below. The new
        // content is 27 bytes, well past 4, so the write fails partway and the old file must
        // survive.
        test::FileSizeLimit full(4);
        EXPECT_EQ(replaceFile(path, "secret bytes past the limit", 0600).error(), Error::NoSpaceLeft);
    }
    EXPECT_EQ(test::readFile(path), "old");
    EXPECT_EQ(test::folderEntries(dir.path), std::vector<std::string>{"f"});
}

TEST(FileSystem, AReplaceThatCannotRenameLeavesNoTemporaryFile) {
    test::TempDir dir;
    std::string path = dir.path + "/config.json";
    // A folder in the file's place: the temporary file is written, the rename fails.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    // Something inside the folder shows that the failed replace neither emptied nor removed it.
    test::writeFile(path + "/keep", "x");
    EXPECT_FALSE(replaceFile(path, "secret token", 0600));
    EXPECT_EQ(test::folderEntries(dir.path), std::vector<std::string>{"config.json"});
    EXPECT_EQ(test::readFile(path + "/keep"), "x");
}

TEST(FileSystem, RenameNeverReplacesWhatStandsAtTheNewName) {
    test::TempDir dir;
    const std::string from = dir.path + "/from";
    test::writeFile(from, "moving");
    test::writeFile(dir.path + "/file", "kept");
    // A dangling link looks absent to a check that follows links, yet the name is taken and must
    // be refused like a file.
    ASSERT_EQ(::symlink((dir.path + "/nowhere").c_str(), (dir.path + "/dangling").c_str()), 0);
    for (const char* occupied : {"/file", "/dangling"}) {
        auto renamed = renameNoReplace(from, dir.path + occupied);
        ASSERT_FALSE(renamed) << occupied;
        EXPECT_EQ(renamed.error(), Error::AlreadyExists) << occupied;
    }
    EXPECT_EQ(test::readFile(dir.path + "/file"), "kept");
    struct stat st {};
    // lstat looks at the link itself; stat would follow it to the missing target and fail.
    EXPECT_EQ(::lstat((dir.path + "/dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // This also shows that the two refusals left the source in place.
    ASSERT_TRUE(renameNoReplace(from, dir.path + "/free"));
    EXPECT_EQ(test::readFile(dir.path + "/free"), "moving");
    EXPECT_NE(::access(from.c_str(), F_OK), 0);
}

TEST(FileSystem, LeftoverTemporaryFilesOfTheFileAloneAreRemoved) {
    test::TempDir dir;
    // Only "f.tmp" and "f.tmp." with exactly six characters after it are removed. "f.tmp.1234567"
    // has seven and "f.tmp." none, so both stay, as do the names built on "g" and "ff".
    for (const char* name : {"f", "f.tmp", "f.tmp.a1B2c3", "f.tmp.XXXXXX", "f.tmp.1234567", "f.tmp.", "f.tmpx",
                             "g.tmp.abcdef", "ff.tmp.abcdef"})
        test::writeFile(dir.path + "/" + name, "x");
    removeLeftoverTemporaryFiles(dir.path + "/f");
    EXPECT_EQ(test::folderEntries(dir.path),
              (std::vector<std::string>{"f", "f.tmp.", "f.tmp.1234567", "f.tmpx", "ff.tmp.abcdef", "g.tmp.abcdef"}));
}

}  // namespace
}  // namespace ridaz
