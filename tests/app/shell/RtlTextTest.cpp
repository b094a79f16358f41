// The helpers the screens share: tag lists joined for a field, right-to-left
// text in visual order, the opener, a folder's tags and the logged failures.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell/RtlText.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

std::string joined(std::vector<std::string> strings) {
    CommaBuffer out{};
    joinComma(out, strings);
    EXPECT_EQ(out.back(), '\0');
    return std::string(out.data());
}

TEST(JoinComma, JoinsAndCutsAt511Bytes) {
    const std::string a600(600, 'a');
    const std::string b509(509, 'b');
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

TEST(RtlDisplayText, ReordersRightToLeftLinesOnly) {
    // Hebrew "shalom" (shin lamed vav mem-final) and Arabic "salam" (sin lam alef mim).
    const std::string shalom = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D";
    const std::string shalomVisual = "\xD7\x9D\xD7\x95\xD7\x9C\xD7\xA9";
    const std::string salam = "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85";
    // Shown right to left in its joined forms: final mim, the lam-alef
    // ligature with the filler that takes the alef's place, initial sin.
    const std::string salamVisual = "\xEF\xBB\xA1\xEF\xBB\xBC\xEF\xBB\xBF\xEF\xBA\xB3";
    struct Row {
        const char* name;
        std::string text;
        std::string want;
    } rows[] = {
        {"plain text", "Invoices 2024", "Invoices 2024"},
        {"accented Latin", "R\xC3\xA9sum\xC3\xA9", "R\xC3\xA9sum\xC3\xA9"},
        {"Hebrew word", shalom, shalomVisual},
        // Left-to-right first: the Latin word stays in front.
        {"mixed line led by Latin", "doc " + shalom, "doc " + shalomVisual},
        // Right-to-left first: the line runs from the right, the Latin word ends up left.
        {"mixed line led by Hebrew", shalom + " doc", "doc " + shalomVisual},
        {"three lines, one Arabic, empty lines kept", "one\n\n" + salam + "\nthree", "one\n\n" + salamVisual + "\nthree"},
        {"not UTF-8", "\xD7\xA9\xFF", "\xD7\xA9\xFF"},
    };
    for (const Row& row : rows) {
        const std::optional<std::string> shown = rtlDisplayText(row.text);
        EXPECT_EQ(shown.value_or(row.text), row.want) << row.name;
        // Nothing to reorder: no copy, the text shows as it is.
        EXPECT_EQ(shown.has_value(), row.want != row.text) << row.name;
    }
}

TEST(FolderTagsCopy, CopiesTheFolderTagsOrNothing) {
    VaultIndex index;
    index.folders.insertNew("Taxes/2024", FolderEntry{{"tax", "2024"}, false});
    EXPECT_EQ(folderTagsCopy(index, "Taxes/2024"), (std::vector<std::string>{"tax", "2024"}));
    EXPECT_TRUE(folderTagsCopy(index, "Taxes").empty());
}

TEST(LoggedFailures, CarryTheErrorNameWithoutScope) {
    test::LogCapture log;
    logScanFailed("AccessDenied");
    logOpenerFailed("FileNotFound");
    EXPECT_NE(log.lines.find("error: scan failed: AccessDenied"), std::string::npos) << log.lines;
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
    for (int i = 0; i < 3000 && log.lines.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    setenv("PATH", before.c_str(), 1);
    EXPECT_NE(log.lines.find("could not launch opener: "), std::string::npos) << log.lines;
}

}  // namespace
}  // namespace ridaz
