/*
 * Drives windows through whole frames on a scripted backend and checks what begin and end do to
 * timing, step order, the current window, textures and refresh requests. The fixture's frame
 * helper moves the clock, begins, runs a body and ends without managing the backend; tests that
 * need exact stamps, failures or presenting call windowBegin and windowEnd themselves. Much of the
 * state is checked one or two frames after it was set, so the number and order of frames matter in
 * those tests.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::vodi::test {
namespace {

using WindowFrames = WindowFixture;

// A stamp 16 ms after the stored one gives 16000 microseconds. The stamp of 5 ms lies before the
// stored 16 ms and 1 ns, so the length falls back to 10000 and the stored stamp does not move
// back.
TEST_F(WindowFrames, FrameLengthIsTenMsUnlessTimeMovesForward) {
    ASSERT_TRUE(windowBegin(win, 1));  // the start-up frame passes the initial stamp
    EXPECT_EQ(win.micros_since_last, 10000u);
    ASSERT_TRUE(windowEnd(win));
    ASSERT_TRUE(windowBegin(win, 1 + 16 * kMs));
    EXPECT_EQ(win.micros_since_last, 16000u);
    EXPECT_FLOAT_EQ(win.secs_since_last, 0.016f);
    ASSERT_TRUE(windowEnd(win));
    ASSERT_TRUE(windowBegin(win, 5 * kMs));  // earlier than the stored stamp
    EXPECT_EQ(win.micros_since_last, 10000u);
    EXPECT_EQ(win.frame_time_ns, 1 + 16 * kMs);
    ASSERT_TRUE(windowEnd(win));
}

// The backend's clock starts at an hour (as a clock counting from boot does).
// Frame stamps count from the window's start, so the first paced frame after
// start-up is 16 ms long, and a 500 ms animation started at start-up is
// still running.
TEST_F(WindowFrames, FrameClockCountsFromTheWindowStartNotTheMachineBoot) {
    ASSERT_GE(backend.now_ns, 3'600'000'000'000);
    ASSERT_TRUE(windowBegin(win, win.frame_time_ns));
    animation(42, "_start", Animation{easingLinear, 0, 1, 0, 500'000});
    ASSERT_TRUE(windowEnd(win));
    testAdvance(backend, 16 * kMs);
    ASSERT_TRUE(windowBegin(win, windowPacedFrameTime(win)));
    EXPECT_NEAR(win.micros_since_last, 16000u, 1);  // the first stamp is 1 ns
    auto a = findAnimation(42, "_start");
    ASSERT_TRUE(a);
    EXPECT_FALSE(animationDone(*a));
    // After one 16 ms frame, 16000 of 500000 microseconds have passed, and the linear easing gives
    // 0.032.
    EXPECT_NEAR(animationValue(*a), 0.032f, 1e-4);
    ASSERT_TRUE(windowEnd(win));
}

// The frame's steps in the order the backend and the debug window rely on:
// the debug capture before the backend's begin; the value store and the
// layers swept before the frame's widgets run; at the end the debug capture
// closes before toasts and dialogs show, then the debug window, then every
// layer's drawing, then cursor, text input and present.
TEST_F(WindowFrames, BeginAndEndRunTheirStepsInOrder) {
    // The hooks write into the backend's own call list, so one comparison shows their order
    // relative to the backend's calls.
    win.debug_hooks.frameBegin = [](Window& w) { testBackendOf(w).calls.push_back("debug.capture"); };
    win.debug_hooks.frameEnd = [](Window& w) { testBackendOf(w).calls.push_back("debug.end"); };
    win.debug_hooks.show = [](Window& w) { testBackendOf(w).calls.push_back("debug.show"); };
    const WidgetId floating = 0xf1;
    // The value and the floating layer are made in this frame and left alone in the next, so the
    // begin after that has to drop both.
    frame(kMs, [&] {
        dataSet<int>(1, "_gone", 1);
        ASSERT_TRUE(subwindowAdd(win.subwindows, floating, {}, {}, false, std::nullopt, true));
    });
    frame(kMs);  // neither touched
    backend.calls.clear();

    ASSERT_TRUE(windowBegin(win, windowClockNow(win) + kMs));
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"debug.capture", "begin"}));
    EXPECT_FALSE(dataGet<int>(1, "_gone"));
    ASSERT_EQ(win.subwindows.size(), 1u);  // the floating layer went before the main one was added
    EXPECT_EQ(win.subwindows[0].id, win.id);
    // Queues one command so that the end has something to draw; the last frame of this test queues
    // none and records no "draw".
    addRenderCommand(win, TrianglesCommand{}, false);
    backend.calls.push_back("app");
    auto end = windowEnd(win, WindowEndOptions{true, true});
    ASSERT_TRUE(end);
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"debug.capture", "begin", "app", "debug.end", "debug.show", "draw",
                                                       "setCursor", "textInputRect", "renderPresent"}));
    EXPECT_EQ(currentWindowOrNull(), nullptr);

    // With debugging off none of the hooks run, and the fixture's frame ends without managing the
    // backend, which leaves "begin" alone in the list.
    win.debug_enabled = false;
    backend.calls.clear();
    frame(kMs);
    EXPECT_EQ(backend.calls, (std::vector<std::string>{"begin"}));
}

TEST_F(WindowFrames, DeinitLetsTheDebugWindowFreeWhatItHolds) {
    // The hook's lambda captures nothing, so it can only count in a static. The counter is set to
    // 0 by hand because a static keeps its value when the test is repeated in one process.
    static int freed = 0;
    freed = 0;
    win.debug_hooks.deinit = [](Window& w) {
        // No frame is open here, so deinit has to make the window current itself before it calls
        // the hook.
        EXPECT_EQ(currentWindowOrNull(), &w);
        ++freed;
    };
    frame(kMs);
    windowDeinit(win);
    EXPECT_EQ(freed, 1);
    windowDeinit(win);  // a second deinit finds nothing to do
    EXPECT_EQ(freed, 1);
}

TEST_F(WindowFrames, CurrentWindowIsSetOnlyWhileAFrameIsOpen) {
    EXPECT_EQ(currentWindowOrNull(), nullptr);
    ASSERT_TRUE(windowBegin(win, 1));
    EXPECT_EQ(currentWindowOrNull(), &win);
    ASSERT_TRUE(windowEnd(win));
    EXPECT_EQ(currentWindowOrNull(), nullptr);
    // currentWindowOrNull gives null outside a frame, but currentWindow ends the process with this
    // message. The death test runs the call in a child process, so the test itself goes on.
    EXPECT_DEATH(currentWindow(), "current_window was null, most vodi functions must be between Window.begin/end");
}

// A child OS window's frame runs inside the main window's: each end puts
// back the window that was current at its begin, also when the child's
// begin fails.
TEST_F(WindowFrames, ANestedFrameGivesTheOuterWindowBack) {
    TestBackend child_backend;
    Window child;
    ASSERT_TRUE(windowInit(child, WindowInit{testBackendOps(child_backend), recordingRenderOps()}));
    ASSERT_TRUE(windowBegin(win, 1));
    ASSERT_TRUE(windowBegin(child, 1));
    EXPECT_EQ(currentWindowOrNull(), &child);
    ASSERT_TRUE(windowEnd(child));
    EXPECT_EQ(currentWindowOrNull(), &win);
    // No end follows a failed begin, so the begin itself must put the outer window back.
    child_backend.begin_error = Error::BackendError;
    EXPECT_FALSE(windowBegin(child, 2));
    EXPECT_EQ(currentWindowOrNull(), &win);
    ASSERT_TRUE(windowEnd(win));
    EXPECT_EQ(currentWindowOrNull(), nullptr);
}

// The backend's error comes back from windowBegin unchanged. The failed begin is not paired with
// an end: once the error is cleared, the next begin works straight away.
TEST_F(WindowFrames, AFailedBeginLeavesNoCurrentWindow) {
    backend.begin_error = Error::BackendError;
    auto st = windowBegin(win, 1);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), Error::BackendError);
    EXPECT_EQ(currentWindowOrNull(), nullptr);
    backend.begin_error.reset();
    ASSERT_TRUE(windowBegin(win, 2));
    ASSERT_TRUE(windowEnd(win));
}

// Here deinit comes in the middle of a frame, with no end before it, and must still clear the
// current window.
TEST_F(WindowFrames, DeinitLeavesNoCurrentWindow) {
    ASSERT_TRUE(windowBegin(win, 1));
    windowDeinit(win);
    EXPECT_EQ(currentWindowOrNull(), nullptr);
    EXPECT_FALSE(win.initialised);
}

TEST_F(WindowFrames, BeginTwiceWithoutEndIsReported) {
    // The second begin succeeds, so the captured log is the only place where the mistake shows.
    ridaz::test::LogCapture log;
    ASSERT_TRUE(windowBegin(win, 1));
    ASSERT_TRUE(windowBegin(win, 2));
    EXPECT_NE(log.lines.find("Window.begin() window is already the current_window"), std::string::npos);
    ASSERT_TRUE(windowEnd(win));
    // The second begin saved this window as the previous one.
    EXPECT_EQ(currentWindowOrNull(), &win);
    ASSERT_TRUE(windowEnd(win));
}

TEST_F(WindowFrames, NaturalSizeAndScaleFromTheBackend) {
    struct Row {
        Size pixels, points;
        float display, content;
        Rect rect;
        float scale;
    };
    // The scale is pixels per point times display scale times content scale, and the natural size
    // is the points divided by those two scales. In the second row 1600 / 800 * 2 * 1 gives 4, and
    // 800 / 2 gives 400. A window of zero points gets scale 1 and an empty rectangle instead of a
    // division by zero.
    const Row rows[] = {
        {{800, 600}, {800, 600}, 1, 1, {0, 0, 800, 600}, 1},
        {{1600, 1200}, {800, 600}, 2, 1, {0, 0, 400, 300}, 4},
        {{1600, 1200}, {800, 600}, 0, 1, {0, 0, 800, 600}, 2},  // unknown display scale counts as 1
        {{1000, 1000}, {1000, 1000}, 1, 3, {0, 0, 333.33f, 333.33f}, 3},
        {{100, 100}, {0, 0}, 1, 1, {0, 0, 0, 0}, 1},
    };
    for (const Row& r : rows) {
        backend.pixel_size = r.pixels;
        backend.window_size = r.points;
        backend.content_scale = r.display;
        win.content_scale = r.content;
        // The checks run inside the frame because begin is what takes in the new sizes and sets up
        // the single main layer.
        frame(kMs, [&] {
            EXPECT_EQ(win.rect, r.rect);
            EXPECT_FLOAT_EQ(win.natural_scale, r.scale);
            EXPECT_EQ(win.rect_pixels, (RectPhysical{0, 0, r.pixels.w, r.pixels.h}));
            EXPECT_EQ(win.clip_rect, win.rect_pixels);
            ASSERT_EQ(win.subwindows.size(), 1u);
            EXPECT_EQ(win.subwindows[0].id, win.id);
            EXPECT_EQ(win.current_subwindow, win.id);
        });
    }
}

// The hand set in the first frame never reaches the backend, as that end does not manage it. It
// does not carry over either: the second frame sets no cursor and sends the arrow.
TEST_F(WindowFrames, EndManagesTheBackendOnlyWhenAsked) {
    ASSERT_TRUE(windowBegin(win, 1));
    win.cursor = Cursor::hand;
    ASSERT_TRUE(windowEnd(win, WindowEndOptions{false, true}));
    EXPECT_EQ(backend.presents, 0);
    EXPECT_FALSE(backend.cursor);
    ASSERT_TRUE(windowBegin(win, 2));
    win.text_input_rect = Rect{1, 2, 3, 4};
    ASSERT_TRUE(windowEnd(win, WindowEndOptions{true, true}));
    EXPECT_EQ(backend.presents, 1);
    EXPECT_EQ(backend.cursor, Cursor::arrow);  // nobody asked: the arrow
    EXPECT_EQ(backend.text_input_rect, (Rect{1, 2, 3, 4}));
}

TEST_F(WindowFrames, ProbeKeepsOneListPerFrame) {
    FrameProbe probe;
    win.probe = &probe;
    frame(kMs, [&] { probeWidget(win, ProbeWidget{"Button", 7, "OK", {1, 2, 3, 4}, true, {}, 0}); });
    frame(kMs, [&] { probeWidget(win, ProbeWidget{"Label", 8, "Hi", {}, false, {}, 0}); });
    ASSERT_EQ(probe.frames.size(), 2u);
    // The older frame's list stays readable by index, although probeFind and probeCount look at
    // the newest one.
    ASSERT_EQ(probe.frames[0].size(), 1u);
    EXPECT_EQ(probe.frames[0][0].text, "OK");
    EXPECT_EQ(probeFind(probe, "Button"), nullptr);  // only the last frame counts
    const ProbeWidget* label = probeFind(probe, "Label", "Hi");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->id, 8u);
    EXPECT_FALSE(label->enabled);
    EXPECT_EQ(probeCount(probe, "Label"), 1u);
}

TEST_F(WindowFrames, DeinitDestroysEveryCachedTexture) {
    // One texture sits in the cache and one already waits in the trash; deinit has to destroy
    // both, which makes two.
    frame(kMs, [&] {
        trackingPut(win.texture_cache, std::uint64_t{1}, Texture{reinterpret_cast<void*>(0x10), 1, 1});
        win.texture_trash.push_back(Texture{reinterpret_cast<void*>(0x20), 1, 1});
    });
    windowDeinit(win);
    ASSERT_EQ(backend.destroyed_textures.size(), 2u);
}

// The second frame looks up only the first texture, so the third begin finds the other one unused.
// It destroys that one first and the trashed one after it.
TEST_F(WindowFrames, UnusedTexturesAreDestroyedAtTheNextBegin) {
    Texture kept{reinterpret_cast<void*>(0x1), 4, 4};
    Texture dropped{reinterpret_cast<void*>(0x2), 4, 4};
    Texture trashed{reinterpret_cast<void*>(0x3), 4, 4};
    frame(kMs, [&] {
        trackingPut(win.texture_cache, std::uint64_t{1}, kept);
        trackingPut(win.texture_cache, std::uint64_t{2}, dropped);
    });
    frame(kMs, [&] {
        ASSERT_TRUE(trackingGet(win.texture_cache, std::uint64_t{1}));
        win.texture_trash.push_back(trashed);
    });
    // The second begin destroys nothing, since both cache entries were put in during the first
    // frame and count as used.
    EXPECT_TRUE(backend.destroyed_textures.empty());
    frame(kMs);
    ASSERT_EQ(backend.destroyed_textures.size(), 2u);
    EXPECT_EQ(backend.destroyed_textures[0], dropped);
    EXPECT_EQ(backend.destroyed_textures[1], trashed);
}

TEST_F(WindowFrames, EmbeddedFontsAreRegisteredOncePerFile) {
    static const std::uint8_t regular[] = {1, 2, 3};
    static const std::uint8_t bold[] = {4, 5, 6};
    // Both files share the name and size and differ in weight, so each needs its own entry, while
    // registering the same pair again adds nothing.
    const EmbeddedFontFile files[] = {{regular, fontNamed("Face", 10)}, {bold, fontNamed("Face", 10, FontWeight::bold)}};
    std::size_t before = win.font_database.size();
    windowAddEmbeddedFonts(win, files);
    windowAddEmbeddedFonts(win, files);  // a widget naming the same theme again
    ASSERT_EQ(win.font_database.size(), before + 2);
    EXPECT_EQ(win.font_database.back().font.weight, FontWeight::bold);
}

TEST(IconMeshCache, KeepsEntriesAcrossFramesUpToItsCap) {
    IconMeshCache cache;
    cache.cap = 2;
    meshCachePut(cache, 1, IconMesh{});
    meshCachePut(cache, 2, IconMesh{});
    meshCachePut(cache, 1, IconMesh{{Vertex{}}, {}, {}, {}});  // replacing is not growing
    EXPECT_EQ(meshCacheGet(cache, 1)->vertexes.size(), 1u);
    // Key 1 was both replaced and looked up after key 2 went in, yet it is the one dropped: age
    // counts from the first insertion, not from the last use.
    meshCachePut(cache, 3, IconMesh{});
    EXPECT_EQ(meshCacheGet(cache, 1), nullptr);  // the oldest went
    EXPECT_NE(meshCacheGet(cache, 2), nullptr);
    EXPECT_NE(meshCacheGet(cache, 3), nullptr);
}

// ---- Refresh -----------------------------------------------------------------

using Refresh = WindowFixture;

// Four threads with 25 calls each must give exactly 100 wakeups. Given a window, refresh leaves
// refresh_frames alone, so the following frame asks for no other.
TEST_F(Refresh, FromOtherThreadsEachCallWakesTheLoopAndAsksNoFrameItself) {
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < 25; ++i) refresh(&win);
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(backend.wakeups.load(), 100);
    EXPECT_EQ(win.refresh_frames, 0);
    EXPECT_EQ(frame(kMs), std::nullopt);
}

TEST_F(Refresh, WithoutWindowDuringAFrameTheFrameAsksForTheNext) {
    // The 0 means the next frame is wanted without any wait, while an empty result means none is
    // asked for.
    EXPECT_EQ(frame(kMs, [] { refresh(nullptr); }), 0u);
    EXPECT_EQ(win.refresh_frames, 1);
    EXPECT_EQ(frame(kMs), std::nullopt);  // begin counted the request down
    EXPECT_EQ(win.refresh_frames, 0);
}

TEST_F(Refresh, WithoutWindowOutsideAFrameIsLoggedAndChangesNothing) {
    ridaz::test::LogCapture log;
    refresh(nullptr);
    // The log line names the file that called refresh, so this check depends on this file's name.
    EXPECT_NE(log.lines.find("WindowTest.cpp:"), std::string::npos);
    EXPECT_NE(log.lines.find(" refresh current_window was null, pass a *Window as first parameter"),
              std::string::npos);
    EXPECT_EQ(win.refresh_frames, 0);
}

}  // namespace
}  // namespace ridaz::vodi::test
