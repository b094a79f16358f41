// The opener: a document handed to the system's default application, and
// its logged failures.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/browser/OpenWithSystem.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

TEST(LoggedFailures, AFailedOpenerCarriesTheErrorNameWithoutScope) {
    test::LogCapture log;
    logOpenerFailed("FileNotFound");
    EXPECT_NE(log.lines.find("error: could not launch opener: FileNotFound"), std::string::npos) << log.lines;
}

// The opener runs the platform's command found on PATH; a stand-in records
// the arguments it was given, one per line in brackets.
std::string openerArguments(const std::string& path) {
    test::TempDir dir;
    const std::string record = dir.path + "/args";
    const std::string opener = dir.path + "/xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > " << record << ".part\nmv "
                          << record << ".part " << record << "\n";
    EXPECT_EQ(chmod(opener.c_str(), 0700), 0);
    std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path + ":" + before).c_str(), 1);
    openWithSystem(path);
    std::string got;
    // 3000 rounds of 10 ms: past 30 s, so only an opener that never ran ends the wait.
    for (int i = 0; i < 3000 && got.empty(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (access(record.c_str(), F_OK) == 0) got = test::readFile(record);
    }
    setenv("PATH", before.c_str(), 1);
    return got;
}

TEST(OpenWithSystem, APathWithBlanksIsOneArgument) {
    EXPECT_EQ(openerArguments("/vault/Tax Returns/return 2024.pdf"), "[/vault/Tax Returns/return 2024.pdf]\n");
}

// No shell stands between the program and the opener: quotes, a command
// substitution and a separator in a file name are the name's own bytes.
TEST(OpenWithSystem, ShellCharactersInAPathAreNotInterpreted) {
    test::TempDir dir;
    const std::string marker = dir.path + "/ran";
    const std::string path = "/vault/it's \"$(touch " + marker + ")\"; `touch " + marker + "` | a.pdf";
    EXPECT_EQ(openerArguments(path), "[" + path + "]\n");
    EXPECT_NE(access(marker.c_str(), F_OK), 0) << "a shell ran the name";
}

TEST(OpenWithSystem, AMissingOpenerIsLogged) {
    test::TempDir dir;
    test::LogCapture log;
    std::string before = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", dir.path.c_str(), 1);
    openWithSystem("/vault/a.pdf");
    // The opener's thread logs once its search of PATH failed: the old PATH
    // goes back only then.
    const std::string logged = log.waitFor("could not launch opener: ", test::kHangLimit);
    setenv("PATH", before.c_str(), 1);
    EXPECT_NE(logged.find("could not launch opener: "), std::string::npos) << logged;
}

}  // namespace
}  // namespace ridaz
