/*
 * Covers log output from three sides: the exact text of a formatted line, the choice whether to
 * use colour, and what reaches the log when many threads write at once. Formatting and the colour
 * choice are tested as plain functions of their arguments. The last two tests call the logging
 * functions themselves and read the result from a LogCapture.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/foundation/Log.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz {
namespace {

TEST(Log, LinesHaveLevelScopeColonAndMessage) {
    struct Row {
        const char* name;
        LogLevel level;
        const char* scope;
        bool color;
        const char* expected;
    };
    // With a scope, the dim part takes in the parentheses and the colon and is reset just before
    // the message. Without one, the reset follows the level word and the colon stays plain.
    const Row rows[] = {
        {"error_with_scope", LogLevel::error, "vodi", false, "error(vodi): no font\n"},
        {"warning_without_scope", LogLevel::warning, "", false, "warning: no font\n"},
        {"info_with_scope", LogLevel::info, "SDL_VIDEO", false, "info(SDL_VIDEO): no font\n"},
        {"colored_error_with_scope", LogLevel::error, "vodi", true,
         "\x1b[31m\x1b[1merror\x1b[0m\x1b[2m\x1b[1m(vodi): \x1b[0mno font\n"},
        {"colored_warning_without_scope", LogLevel::warning, "", true, "\x1b[33m\x1b[1mwarning\x1b[0m: no font\n"},
        {"colored_info", LogLevel::info, "x", true, "\x1b[32m\x1b[1minfo\x1b[0m\x1b[2m\x1b[1m(x): \x1b[0mno font\n"},
    };
    for (const Row& row : rows)
        EXPECT_EQ(formatLogLine(row.level, row.scope, "no font", row.color), row.expected) << row.name;
}

TEST(Log, NoColorBeatsForceWhichBeatsTheTerminalTest) {
    struct Row {
        const char* name;
        test::FakeEnvironment env;
        bool terminal;
        bool expected;
    };
    // Being set is what counts, not the value: an empty NO_COLOR still turns colour off and an
    // empty CLICOLOR_FORCE still turns it on.
    const Row rows[] = {
        {"terminal_alone", {}, true, true},
        {"pipe_alone", {}, false, false},
        {"no_color_on_terminal", {{"NO_COLOR", ""}}, true, false},
        {"force_on_pipe", {{"CLICOLOR_FORCE", "1"}}, false, true},
        {"force_set_empty_counts", {{"CLICOLOR_FORCE", ""}}, false, true},
        {"no_color_beats_force", {{"NO_COLOR", "1"}, {"CLICOLOR_FORCE", "1"}}, false, false},
    };
    for (const Row& row : rows) EXPECT_EQ(logColorWanted(row.env.env(), row.terminal), row.expected) << row.name;
}

TEST(Log, LinesFromManyThreadsNeverInterleave) {
    test::LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t] {
            // Each thread repeats a letter of its own 200 times, so a line mixed from two threads
            // would hold two different letters.
            std::string message(200, static_cast<char>('a' + t));
            for (int i = 0; i < 200; ++i) logError(message);
        });
    for (auto& thread : threads) thread.join();
    size_t lines = 0;
    // The header counts lines, while start moves past each newline at the end of the body.
    for (size_t start = 0; start < capture.lines.size(); ++lines) {
        size_t end = capture.lines.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        std::string_view line(capture.lines.data() + start, end - start);
        ASSERT_TRUE(line.starts_with("error: ")) << line.substr(0, 20);
        // Skips the 7 characters of "error: ".
        std::string_view body = line.substr(7);
        ASSERT_EQ(body.size(), 200u);
        EXPECT_EQ(body.find_first_not_of(body[0]), std::string_view::npos);
        start = end + 1;
    }
    // 8 threads times 200 messages; a lost line would show here.
    EXPECT_EQ(lines, 1600u);
}

TEST(Log, RawLinesCarryNoLevelWord) {
    test::LogCapture capture;
    // The newline is still added, though nothing is put before the text.
    logRaw("GET /v1/index failed");
    EXPECT_EQ(capture.lines, "GET /v1/index failed\n");
}

}  // namespace
}  // namespace ridaz
