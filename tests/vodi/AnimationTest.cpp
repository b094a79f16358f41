/*
 * Checks the easing curves, the value of an animation over time, and how timers and stored
 * animations live from frame to frame. Each fixture test runs frames on a test clock: the first
 * argument moves it on in nanoseconds, the body starts or looks up animations by widget id and
 * key, and the result is the wait in microseconds until the next frame is due, or nothing when no
 * frame is needed.
 */
#include <gtest/gtest.h>

#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

using Animations = WindowFixture;

TEST(Easing, LateStepWaitsForTheLastFifth) {
    struct Row {
        float t, want;
    };
    // Zero up to 0.8, then the rise takes the last 0.2: at 0.9 half of it is done, (0.9 - 0.8) /
    // 0.2 = 0.5.
    for (Row r : {Row{0, 0}, Row{0.5f, 0}, Row{0.8f, 0}, Row{0.9f, 0.5f}, Row{1, 1}})
        EXPECT_NEAR(easingLateStep(r.t), r.want, 1e-5) << r.t;
    EXPECT_EQ(easingLinear(0.25f), 0.25f);
}

TEST(AnimationValue, BeforeDuringAndAfter) {
    struct Row {
        std::int32_t start, end;
        float want;
    };
    // Times count from now, so a negative start lies in the past. From 10 to 30 with -50 to 150,
    // 50 of 200 have passed: 10 + 20 * 0.25 = 15. An end of 0 already counts as over.
    const Row rows[] = {{100, 200, 10}, {0, 200, 10}, {-50, 150, 15}, {-300, 0, 30}, {-300, -1, 30}};
    for (const Row& r : rows)
        EXPECT_FLOAT_EQ(animationValue(Animation{easingLinear, 10, 30, r.start, r.end}), r.want) << r.start;
}

TEST_F(Animations, ATimerWakesTheLoopWhenDueFiresAndIsGoneTheFrameAfter) {
    const WidgetId id = 31;
    EXPECT_EQ(frame(kMs, [&] { ASSERT_TRUE(timerStart(win, id, 2'000'000)); }), 2'000'000u);
    for (std::uint32_t left : {1'500'000u, 1'000'000u, 500'000u}) {
        auto end = frame(500 * kMs, [&] { EXPECT_FALSE(timerDone(win, id)); });
        EXPECT_EQ(end, left);
    }
    // The fourth half second uses up the 2'000'000 microseconds.
    frame(500 * kMs, [&] { EXPECT_TRUE(timerDone(win, id)); });
    frame(16 * kMs, [&] {
        EXPECT_FALSE(findAnimation(id, kTimerKey));  // may start a new one
        ASSERT_TRUE(timerStart(win, id, 2'000'000));
    });
}

TEST_F(Animations, ARunningAnimationAsksForTheNextFrameAtOnce) {
    EXPECT_EQ(frame(kMs, [] { animation(3, "_start", Animation{easingLinear, 0, 1, 0, 100'000}); }), 0u);
    // A start still ahead delays the frame until then, here 5'000 microseconds.
    EXPECT_EQ(frame(kMs, [] { animation(3, "_start", Animation{easingLinear, 0, 1, 5'000, 100'000}); }), 5'000u);
}

TEST_F(Animations, OneNobodyAsksForIsGoneAfterOneUntouchedFrame) {
    frame(kMs, [] { animation(4, "_start", Animation{easingLinear, 0, 1, 0, 10'000'000}); });
    // Untouched: still stored, but no longer keeping frames coming.
    EXPECT_EQ(frame(kMs, [&] { EXPECT_EQ(win.animations.entries.size(), 1u); }), std::nullopt);
    frame(kMs, [] { EXPECT_FALSE(findAnimation(4, "_start")); });
}

TEST_F(Animations, ReduceMotionEndsAnimationsAfterOneFrame) {
    reduce_motion = true;
    frame(kMs, [] { animation(5, "_start", Animation{easingLinear, 0, 1, 0, 500'000}); });
    reduce_motion = false;
    frame(kMs, [] {
        auto a = findAnimation(5, "_start");
        ASSERT_TRUE(a);
        EXPECT_TRUE(animationDone(*a));
        EXPECT_EQ(animationValue(*a), 1);
    });
}

TEST_F(Animations, StoringAgainReplacesTimesAndAll) {
    frame(kMs, [&] {
        animation(6, "_end", Animation{easingLinear, 0, 1, 0, 100});
        animation(6, "_end", Animation{easingLateStep, 5, 6, 70, 90});
        auto a = findAnimation(6, "_end");
        ASSERT_TRUE(a);
        EXPECT_EQ(a->easing, easingLateStep);
        EXPECT_EQ(a->start_val, 5);
        EXPECT_EQ(a->start_time, 70);
        EXPECT_EQ(a->end_time, 90);
        EXPECT_FALSE(findAnimation(6, "_start"));
    });
}

}  // namespace
}  // namespace ridaz::vodi::test
