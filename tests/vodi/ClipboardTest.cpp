/*
 * Copies and pastes inside a frame through the fixture's backend, whose clipboard the tests read,
 * change or make refuse, and checks that asking outside a frame ends the process.
 */
#include <gtest/gtest.h>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

using Clipboard = WindowFixture;

TEST_F(Clipboard, CopyAndPasteThroughTheBackend) {
    ridaz::test::LogCapture log;
    frame(kMs, [&] {
        EXPECT_EQ(clipboardText(), "");  // nothing on it: empty, no line
        clipboardTextSet("");             // does nothing
        EXPECT_FALSE(backend.clipboard);
        clipboardTextSet("abc");
        EXPECT_EQ(backend.clipboard, "abc");
        std::string_view pasted = clipboardText();
        // Changed after the paste, to show that the view does not point into the backend's text.
        backend.clipboard = "changed";
        EXPECT_EQ(pasted, "abc");  // the frame's own copy
    });
    EXPECT_TRUE(log.lines.empty());
    // The copies go when the frame ends, so a pasted view must not outlive it.
    EXPECT_TRUE(win.frame_texts.empty());
}

TEST_F(Clipboard, ARefusedCopyIsLoggedWithTheText) {
    ridaz::test::LogCapture log;
    backend.clipboard_refuses = true;
    frame(kMs, [] { clipboardTextSet("abc"); });
    EXPECT_NE(log.lines.find("clipboardTextSet got BackendError: Could not set clipboard text 'abc'"),
              std::string::npos);
}

// Without the fixture no frame has begun here.
TEST(ClipboardOutsideAFrame, StopsTheProcess) {
    EXPECT_DEATH(clipboardText(), "current_window was null, most vodi functions must be between Window.begin/end");
}

}  // namespace
}  // namespace ridaz::vodi::test
