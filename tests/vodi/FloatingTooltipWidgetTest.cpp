// Tooltips driven frame by frame: shown while the pointer is over the
// trigger, once more after it leaves, placed beside the trigger on the side
// with room, and faded in late.
#include <gtest/gtest.h>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"

namespace ridaz::vodi::test {
namespace {

struct Tooltips : WindowFixture {
    FrameProbe probe;
    FloatingTooltipInitOptions init;
    bool shown = false;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
        init.active_rect = RectPhysical{100, 100, 80, 30};
    }
    void draw() { tooltip(std::source_location::current(), init, "Press Enter to set value"); }
    void step(std::int64_t ns = 16 * kMs) {
        backend.draws.clear();
        frame(ns, [&] { draw(); });
        shown = probeFind(probe, "FloatingTooltip") != nullptr;
    }
    void pointer(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    RectPhysical tooltipRect() {
        const ProbeWidget* w = probeFind(probe, "FloatingTooltip");
        return w ? w->rect : RectPhysical{};
    }
    // The largest alpha the tooltip's text was drawn with this frame; -1 when not drawn.
    float textAlpha() {
        float a = -1;
        for (const RecordedDraw& d : backend.draws)
            if (d.kind == RenderCommandKind::text && d.text == "Press Enter to set value") a = std::max(a, d.alpha);
        return a;
    }
};

TEST_F(Tooltips, ShownWhileHoveredAndOneFrameMoreAfterLeaving) {
    step();
    EXPECT_FALSE(shown);
    pointer(Point{120, 110});
    step();
    EXPECT_TRUE(shown) << "in the same frame the pointer enters";
    step();
    EXPECT_TRUE(shown);
    pointer(Point{500, 500});
    auto wake = frame(16 * kMs, [&] { draw(); });
    EXPECT_TRUE(probeFind(probe, "FloatingTooltip")) << "the last frame";
    EXPECT_EQ(wake, std::optional<std::uint32_t>(0)) << "and the next is asked for";
    step();
    EXPECT_FALSE(shown);
}

// A click on the trigger ends the tooltip in the frame of the press; it
// stays away while the pointer rests there and comes back once the pointer
// has left the trigger and returned.
TEST_F(Tooltips, AClickOnTheTriggerEndsItUntilThePointerLeaves) {
    pointer(Point{120, 110});
    step();
    step();
    ASSERT_TRUE(shown);
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    step();
    EXPECT_FALSE(shown) << "the press";
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
    EXPECT_FALSE(shown) << "the release";
    for (int i = 0; i < 3; ++i) {
        step(500 * kMs);
        EXPECT_FALSE(shown) << "resting on the trigger, step " << i;
    }
    pointer(Point{500, 500});
    step();
    step();
    pointer(Point{125, 112});
    step();
    EXPECT_TRUE(shown) << "back on the trigger";
}

TEST_F(Tooltips, BesideATriggerAtTheRightEdgeItOpensOnTheLeft) {
    init.active_rect = RectPhysical{740, 100, 60, 30};
    pointer(Point{760, 110});
    for (int i = 0; i < 3; ++i) step();
    const RectPhysical r = tooltipRect();
    ASSERT_GT(r.w, 0);
    EXPECT_LE(r.x + r.w, 740.5f);

    init.active_rect = RectPhysical{100, 100, 60, 30};
    pointer(Point{110, 110});
    for (int i = 0; i < 3; ++i) step();
    EXPECT_GE(tooltipRect().x, 159.5f) << "with room, on the right";
}

TEST_F(Tooltips, AnInteractiveTooltipStaysWhileThePointerIsOnIt) {
    for (bool interactive : {false, true}) {
        SCOPED_TRACE(interactive);
        init.interactive = interactive;
        pointer(Point{120, 110});
        for (int i = 0; i < 3; ++i) step();
        const RectPhysical r = tooltipRect();
        pointer(Point{r.x + r.w / 2, r.y + r.h / 2});
        step();
        step();
        EXPECT_EQ(shown, interactive);
        pointer(Point{500, 500});
        step();
        step();
    }
}

// Mend: the tooltip painted its box once itself and once more through its
// scale container, which made its border heavier than any other. One
// border stroke and one fill now, at the tooltip's own rectangle.
TEST_F(Tooltips, TheBoxIsPaintedOnce) {
    pointer(Point{120, 110});
    for (int i = 0; i < 3; ++i) step();
    ASSERT_TRUE(shown);
    std::size_t strokes = 0, fills = 0;
    for (const RecordedDraw& d : backend.draws) {
        if (d.kind == RenderCommandKind::stroke) ++strokes;
        if (d.kind == RenderCommandKind::convex_fill) ++fills;
    }
    EXPECT_EQ(strokes, 1u) << "the border";
    EXPECT_EQ(fills, 1u) << "the background";
}

// A fade of 0.5 s: nothing shows for the first 80 %, then the text fades in.
TEST_F(Tooltips, AHalfSecondFadeIsInvisibleUntilFourTenths) {
    init.fade_in = 500'000;
    step();
    pointer(Point{120, 110});
    step();
    ASSERT_TRUE(shown);
    EXPECT_LE(textAlpha(), 0.0f);
    step(300 * kMs);
    EXPECT_LE(textAlpha(), 0.0f) << "0.3 s";
    step(90 * kMs);
    EXPECT_LE(textAlpha(), 0.0f) << "0.39 s";
    step(60 * kMs);
    EXPECT_GT(textAlpha(), 0.1f) << "0.45 s";
    EXPECT_LT(textAlpha(), 0.9f);
    step(60 * kMs);
    EXPECT_FLOAT_EQ(textAlpha(), 1.0f) << "0.51 s";
}

}  // namespace
}  // namespace ridaz::vodi::test
