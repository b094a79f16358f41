// The saved window placement: the file's exact text, what the reader accepts
// and refuses, the path, and the write through an atomic replace.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "backend/SdlBackend.hpp"
#include "backend/WindowGeometry.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::vodi {
namespace {

using State = WindowGeometry::State;

// Fixes the text to the byte: the order x, y, w, h, state, a four-space indent, a comma after the
// last field and nothing after the closing brace. The second case adds negative coordinates.
TEST(WindowGeometryFile, TextIsSevenLinesWithNoFinalLineFeed) {
    EXPECT_EQ(windowGeometryText({120, 80, 980, 660, State::normal}),
              ".{\n    .x = 120,\n    .y = 80,\n    .w = 980,\n    .h = 660,\n    .state = .normal,\n}");
    EXPECT_EQ(windowGeometryText({-1920, -5, 1, 2, State::fullscreen}),
              ".{\n    .x = -1920,\n    .y = -5,\n    .w = 1,\n    .h = 2,\n    .state = .fullscreen,\n}");
}

TEST(WindowGeometryFile, WrittenTextReadsBack) {
    // The last case holds the ends of the 32-bit range. The lowest value is written as -2147483647
    // - 1 because 2147483648 by itself does not fit a 32-bit int.
    for (WindowGeometry g : {WindowGeometry{120, 80, 980, 660, State::normal},
                             WindowGeometry{-1920, -1080, 800, 600, State::maximized},
                             WindowGeometry{2147483647, -2147483647 - 1, 2147483647, 1, State::fullscreen}}) {
        auto back = windowGeometryParse(windowGeometryText(g));
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, g);
    }
}

TEST(WindowGeometryFile, AcceptedTexts) {
    struct Case {
        std::string_view text;
        WindowGeometry want;
    };
    // A missing state reads as normal, and unknown fields are skipped whatever their kind. Numbers
    // count by value, not spelling: 0x10 is 16, 0o17 is 15, 0b101 is 5, 3e2 is 300, 2.0 is 2 and
    // 'A' is 65. A leading byte order mark and line comments around the record do no harm.
    const Case cases[] = {
        {".{.x=1,.y=2,.w=3,.h=4}", {1, 2, 3, 4, State::normal}},
        {".{ .x = 1, .y = 2, .w = 3, .h = 4, .z = 99 }", {1, 2, 3, 4, State::normal}},
        {"\xEF\xBB\xBF.{.x=1,.y=2,.w=3,.h=4,.state=.maximized}\n", {1, 2, 3, 4, State::maximized}},
        {"// saved\n.{\n  .x = 1, // left\n  .y = 2,\n  .w = 3,\n  .h = 4,\n}\n// end\n", {1, 2, 3, 4, State::normal}},
        {".{.x=0x10,.y=0o17,.w=0b101,.h=1_000}", {16, 15, 5, 1000, State::normal}},
        {".{.x=-0x10,.y=2.0,.w=3e2,.h='A'}", {-16, 2, 300, 65, State::normal}},
        {".{.x=1,.y=2,.w=3,.h=4,.other=.{.a=\"s\\n\",.b=.{1,2.5,'\\u{e9}'},.c=true,.d=null,.e=-inf}}",
         {1, 2, 3, 4, State::normal}},
        {".{.@\"x\"=1,.y=2,.w=3,.h=4,.state=.fullscreen}", {1, 2, 3, 4, State::fullscreen}},
    };
    for (const Case& c : cases) {
        auto g = windowGeometryParse(c.text);
        ASSERT_TRUE(g) << c.text;
        EXPECT_EQ(*g, c.want) << c.text;
    }
}

TEST(WindowGeometryFile, RefusedTexts) {
    // Unknown fields are ignored but still held to the grammar: one that is malformed or named
    // twice refuses the whole text. The range rows stand one step outside 32 bits, 2147483648
    // above and -2147483649 below.
    const std::string_view cases[] = {
        "",
        ".{}",
        ".{.x=1,.y=2,.w=3}",                       // h missing
        ".{.x=1,.x=1,.y=2,.w=3,.h=4}",             // a name twice
        ".{.x=1,.y=2,.w=3,.h=4,.z=1,.z=2}",        // an unknown name twice
        ".{.x=1,.y=2,.w=0,.h=4}",                  // no width
        ".{.x=1,.y=2,.w=3,.h=-4}",
        ".{.x=2147483648,.y=2,.w=3,.h=4}",         // beyond 32 bits
        ".{.x=-2147483649,.y=2,.w=3,.h=4}",
        ".{.x=99999999999999999999999999999999999999999,.y=2,.w=3,.h=4}",
        ".{.x=1.5,.y=2,.w=3,.h=4}",                // not whole
        ".{.x=\"1\",.y=2,.w=3,.h=4}",              // wrong kind
        ".{.x=1,.y=2,.w=3,.h=4,.state=.minimized}",
        ".{.x=1,.y=2,.w=3,.h=4,.state=\"normal\"}",
        ".{.x=1,.y=2,.w=3,.h=4} x",                // text after the record
        ".{1,2,3,4}",                              // a list
        ".{.X=1,.y=2,.w=3,.h=4}",                  // names are matched exactly
        ".{.x=1,.y=2,.w=3,.h=4",                   // unclosed
        ".{.x=1 .y=2,.w=3,.h=4}",                  // a comma missing
        ".{.x=01,.y=2,.w=3,.h=4}",                 // leading zero
        ".{.x=1,.y=2,.w=3,.h=4,.z=.{.a=}}",        // a malformed unknown field
        ".{.x=1,.y=2,.w=3,.h=4,.z=bogus}",
    };
    for (std::string_view text : cases) EXPECT_FALSE(windowGeometryParse(text)) << text;
}

TEST(WindowGeometryFile, ReadAcceptsUpTo4096BytesAndNoMore) {
    test::TempDir dir;
    std::string path = dir.path + "/window_geometry.zon";
    std::string body = ".{.x=1,.y=2,.w=3,.h=4}";
    // The filler is a line comment, so the text stays valid at full length and only its size can
    // decide. The body has 22 bytes, the line feed and slashes 3, which leaves 4071 for the
    // filler.
    std::string text = body + "\n//" + std::string(4096 - body.size() - 3, 'c');
    ASSERT_EQ(text.size(), 4096u);
    test::writeFile(path, text);
    EXPECT_TRUE(windowGeometryRead(path));
    // One more byte only lengthens the comment, so the refusal comes from the size and not from
    // the grammar.
    test::writeFile(path, text + "c");
    EXPECT_FALSE(windowGeometryRead(path));
    EXPECT_FALSE(windowGeometryRead(dir.path + "/missing.zon"));
}

TEST(WindowGeometryFile, PathInTheGivenFolder) {
    InitOptions o;
    o.geometry_directory = "/some/dir";
    EXPECT_EQ(windowGeometryPath(o), "/some/dir/window_geometry.zon");
    o.geometry_directory = "/some/dir/";
    EXPECT_EQ(windowGeometryPath(o), "/some/dir/window_geometry.zon");
    // An empty folder name still gets its separator, which makes the path absolute and not
    // relative to the working directory.
    o.geometry_directory = "";
    EXPECT_EQ(windowGeometryPath(o), "/window_geometry.zon");
    // The path and its terminator must fit 1024 bytes.
    o.geometry_directory = "/" + std::string(1023 - 1 - 1 - kGeometryFileName.size(), 'd');
    // The folder's leading slash and the separator are the two ones subtracted above; with them
    // and the file name the path has 1023 bytes, and its terminator makes 1024. ASSERT stops here
    // before the next line builds on it.
    ASSERT_EQ(windowGeometryPath(o)->size(), 1023u);
    o.geometry_directory = *o.geometry_directory + "d";
    EXPECT_FALSE(windowGeometryPath(o));
}

TEST(WindowGeometryFile, WriteReplacesTheFileAndMakesItsFolder) {
    test::TempDir dir;
    std::string path = dir.path + "/prefs/window_geometry.zon";
    WindowGeometry g{-300, 40, 900, 700, State::maximized};
    windowGeometryWrite(path, g);
    EXPECT_EQ(test::readFile(path), windowGeometryText(g));
    // The first write had to make the prefs folder; this one meets an existing file and must leave
    // nothing of its longer text.
    windowGeometryWrite(path, WindowGeometry{1, 2, 3, 4, State::normal});
    EXPECT_EQ(windowGeometryRead(path), (WindowGeometry{1, 2, 3, 4, State::normal}));
}

TEST(WindowGeometryFile, FailedWriteIsLogged) {
    test::TempDir dir;
    // Nothing can be renamed over a folder that holds a file.
    std::string path = dir.path + "/window_geometry.zon";
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
    test::writeFile(path + "/inside", "x");
    // Started after the set-up, so that the captured text holds only what the failing write logs.
    test::LogCapture log;
    windowGeometryWrite(path, WindowGeometry{1, 2, 3, 4, State::normal});
    EXPECT_EQ(log.lines, "error(SDLBackend): failed to write window_geometry.zon\n");
    EXPECT_EQ(test::readFile(path + "/inside"), "x");
}

TEST(WindowGeometryFile, SavedSizeIsClampedToTheDisplayAndTheMinimum) {
    SDL_Rect bounds{0, 0, 1920, 1050};
    // Each side is brought into range by itself: 100000 x 90000 becomes 1920 x 1050, and 50 x 40
    // becomes 600 x 420. Position and state pass through unchanged.
    WindowGeometry huge{10, 10, 100000, 90000, State::normal};
    EXPECT_EQ(geometryClamped(huge, bounds, Size{600, 420}), (WindowGeometry{10, 10, 1920, 1050, State::normal}));
    WindowGeometry tiny{10, 10, 50, 40, State::maximized};
    EXPECT_EQ(geometryClamped(tiny, bounds, Size{600, 420}), (WindowGeometry{10, 10, 600, 420, State::maximized}));
    // Unknown bounds: only the minimum applies.
    EXPECT_EQ(geometryClamped(huge, std::nullopt, Size{600, 420}), huge);
}

// A 1280 x 800 place brought to an 800 x 500 display: the size was cut to
// the display's, and the window comes in from the right and the bottom.
TEST(WindowGeometryFile, AWindowCutToASmallerDisplayStandsWithinIt) {
    const SDL_Rect usable{0, 0, 800, 500};
    const FrameBorders frame{20, 1, 1, 1};
    struct Case {
        const char* what;
        SDL_Point at, size;
        bool shrunk;
        SDL_Point expected;
    };
    // The frame takes 20 above and 1 on the other sides. In the first row the right edge allows x
    // up to 800 - 1 - 798 = 1 and the bottom allows y up to 500 - 1 - 475 = 24. In the fourth, 800
    // - 1 - 900 is negative, so the left limit of 1 wins. Without the shrunk flag only the top is
    // corrected in these rows, from 0 to 20.
    const Case cases[] = {
        {"cut to the display, saved at 151,80", {151, 80}, {798, 475}, true, {1, 24}},
        {"cut in width only, saved right of the middle", {600, 30}, {700, 300}, true, {99, 30}},
        {"cut, saved above the top", {10, -50}, {798, 300}, true, {1, 20}},
        {"wider than the area even so: the left edge stays in", {300, 40}, {900, 300}, true, {1, 40}},
        {"fits: kept where it was left, partly past the right edge", {400, 30}, {600, 300}, false, {400, 30}},
        {"fits, left at the top: the title bar comes back", {100, 0}, {600, 300}, false, {100, 20}},
    };
    for (const Case& c : cases) {
        const SDL_Point at = placeOnDisplay(c.at, c.size, usable, frame, c.shrunk);
        EXPECT_EQ(at.x, c.expected.x) << c.what;
        EXPECT_EQ(at.y, c.expected.y) << c.what;
    }
    // A display whose area does not start at the origin.
    const SDL_Point second = placeOnDisplay({2500, 900}, {798, 475}, SDL_Rect{1280, 600, 800, 500}, frame, true);
    // The area's own origin counts in both limits, giving 1281 and 624.
    EXPECT_EQ(second.x, 1280 + 800 - 1 - 798);
    EXPECT_EQ(second.y, 600 + 500 - 1 - 475);
}

}  // namespace
}  // namespace ridaz::vodi
