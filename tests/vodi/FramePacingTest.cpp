/*
 * Checks how the event loop decides how long to wait between frames and how it corrects its own
 * wake-ups. windowIdleWaitMicros turns the delay a frame returns into a wait and may leave a
 * deadline in win.wait_target_ns; windowPacedFrameTime later compares the clock with that
 * deadline, adjusts wake_slop_us and gives the next frame's time. The later tests set the deadline
 * by hand, so they exercise the second half alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

using FramePacing = WindowFixture;

TEST_F(FramePacing, NothingPendingBlocksUntilAnEvent) {
    auto end = frame(kMs);
    EXPECT_EQ(end, std::nullopt);
    EXPECT_EQ(windowIdleWaitMicros(win, end), kWaitForEvent);
    EXPECT_FALSE(win.wait_target_ns);
    EXPECT_TRUE(backend.sleeps.empty());
    EXPECT_EQ(windowIdleWaitMicros(win, 0u), 0u);  // a running animation or a refresh
}

// The wait is 2,000,000 µs less the 5,000 the frame took and the initial slop of 1,000. The target
// keeps the full two seconds from the frame's start, without the slop.
TEST_F(FramePacing, ATimerTwoSecondsAfterAFiveMsFrameWaits1994000) {
    auto end = frame(kMs, [&] {
        ASSERT_TRUE(timerStart(win, 99, 2'000'000));
        testAdvance(backend, 5 * kMs);  // the frame took 5 ms
    });
    ASSERT_EQ(end, 2'000'000u);
    EXPECT_EQ(windowIdleWaitMicros(win, end), 1'994'000u);
    ASSERT_TRUE(win.wait_target_ns);
    EXPECT_EQ(*win.wait_target_ns, win.frame_time_ns + 2'000'000'000);
    EXPECT_TRUE(win.wait_interruptible);
}

TEST_F(FramePacing, AFrameRateCapSleepsOutTheRestOfTheFrame) {
    win.max_fps = 60;
    frame(kMs);
    EXPECT_EQ(windowIdleWaitMicros(win, std::nullopt), kWaitForEvent);
    ASSERT_EQ(backend.sleeps.size(), 1u);
    EXPECT_EQ(backend.sleeps[0], 15'666'000);  // 16666 µs less the initial slop of 1000
    EXPECT_FALSE(win.wait_target_ns);
}

TEST_F(FramePacing, TheSlopLearnsHowLateTheLoopWakes) {
    frame(kMs);
    auto wakeAt = [&](std::int64_t offset_ns) {
        win.wait_target_ns = windowClockNow(win) - offset_ns;
        win.wait_interruptible = false;
        windowPacedFrameTime(win);
    };
    struct Row {
        std::int64_t late_ns;
        std::int32_t step, slop;
    };
    // Repeated samples in one direction lengthen the step, and a change of direction restarts it
    // at one: 1000 + 1 + 2 = 1003, then 1003 - 1 - 2 = 1000. A negative offset puts the target
    // ahead of the clock, an early wake.
    const Row rows[] = {{3 * kMs, 1, 1001}, {3 * kMs, 2, 1003}, {-3 * kMs, -1, 1002}, {-3 * kMs, -2, 1000}};
    for (const Row& r : rows) {
        wakeAt(r.late_ns);
        EXPECT_EQ(win.wake_slop_step_us, r.step);
        EXPECT_EQ(win.wake_slop_us, r.slop);
    }
}

TEST_F(FramePacing, WakingJustBeforeTheTargetYieldsUntilIt) {
    frame(kMs);
    std::int64_t target = windowClockNow(win) + 400'000;
    win.wait_target_ns = target;
    win.wait_interruptible = true;
    std::int64_t t = windowPacedFrameTime(win);
    EXPECT_GE(t, target);
    EXPECT_EQ(win.wake_slop_step_us, -1);
    ASSERT_FALSE(backend.sleeps.empty());
    for (auto s : backend.sleeps) EXPECT_EQ(s, 0);
}

TEST_F(FramePacing, AnInputEventEndingTheWaitIsNoLatenessSample) {
    frame(kMs);
    win.wait_target_ns = windowClockNow(win) + 400'000;
    win.wait_interruptible = true;
    // Without this flag the same 400 µs early wake would count as a sample and set the step to -1,
    // as in the test above.
    backend.event_arrived = true;
    windowPacedFrameTime(win);
    EXPECT_EQ(win.wake_slop_us, 1000);
    EXPECT_EQ(win.wake_slop_step_us, 0);
    EXPECT_TRUE(backend.sleeps.empty());
}

// A worker's refresh ends the wait early. That is not the loop waking early
// for its target: the slop stays, and the frame starts at once rather than
// yielding until the target.
TEST_F(FramePacing, ARefreshEndingTheWaitIsNoLatenessSample) {
    frame(kMs);
    win.wait_target_ns = windowClockNow(win) + 400'000;
    win.wait_interruptible = true;
    std::thread worker([&] { refresh(&win); });
    worker.join();
    std::int64_t before = windowClockNow(win);
    EXPECT_EQ(windowPacedFrameTime(win), before);
    EXPECT_EQ(win.wake_slop_us, 1000);
    EXPECT_EQ(win.wake_slop_step_us, 0);
    EXPECT_TRUE(backend.sleeps.empty());
}

}  // namespace
}  // namespace ridaz::vodi::test
