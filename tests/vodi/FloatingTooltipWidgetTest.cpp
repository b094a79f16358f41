// Tooltips driven frame by frame: shown while the pointer is over the
// trigger, once more after it leaves, placed beside the trigger on the side
// with room, and faded in late.
#include <gtest/gtest.h>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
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

// Mend: a tooltip with room on neither side of a wide trigger was squeezed
// into a narrow column of short lines against the window's edge. It keeps
// its size and goes under the trigger, or over it near the bottom, moved
// inward to stay in the window.
TEST_F(Tooltips, WithNoRoomBesideAWideTriggerItGoesUnderOrOverWhole) {
    pointer(Point{120, 110});
    for (int i = 0; i < 3; ++i) step();
    const RectPhysical roomy = tooltipRect();
    ASSERT_GT(roomy.w, 100);
    struct Case {
        const char* name;
        RectPhysical trigger;
        bool under;
    } cases[] = {
        {"as wide as the window", {10, 100, 780, 30}, true},
        {"wide, left of the middle", {0, 200, 700, 30}, true},
        {"wide, at the bottom", {30, 560, 760, 30}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pointer(Point{500, 500});
        init.active_rect = RectPhysical{100, 100, 80, 30};
        step();
        step();
        init.active_rect = c.trigger;
        pointer(Point{c.trigger.x + 40, c.trigger.y + 10});
        for (int i = 0; i < 3; ++i) step();
        const RectPhysical r = tooltipRect();
        EXPECT_NEAR(r.w, roomy.w, 0.5f) << "not squeezed";
        EXPECT_NEAR(r.h, roomy.h, 0.5f);
        EXPECT_GE(r.x, 0);
        EXPECT_LE(r.x + r.w, 800);
        if (c.under)
            EXPECT_GE(r.y, c.trigger.y + c.trigger.h - 0.5f);
        else
            EXPECT_LE(r.y + r.h, c.trigger.y + 0.5f);
    }
}

// A tooltip that only tells takes no pointer: the press of a click on the
// widget it lies over, made as the pointer arrives there, is that widget's.
TEST_F(Tooltips, ATooltipLyingOverAWidgetLeavesItsClickToIt) {
    bool clicked = false;
    auto drawBoth = [&] {
        draw();
        Options o;
        o.rect = Rect{190, 100, 80, 30};
        clicked = button(std::source_location::current(), "under", o);
    };
    pointer(Point{120, 110});
    for (int i = 0; i < 3; ++i) frame(16 * kMs, drawBoth);
    const RectPhysical tip = tooltipRect();
    const Point on{215, 115};
    ASSERT_TRUE(rectContains(tip, on)) << "the tooltip lies over the button";
    pointer(on);
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    frame(16 * kMs, drawBoth);
    EXPECT_TRUE(clicked);
}

// Mend: a tooltip stayed on screen over the window a shortcut opened while
// the pointer rested on its trigger. A key pressed ends it until the
// pointer leaves the trigger; an entry's hint, which is not ended by a
// press, stays while typing.
TEST_F(Tooltips, AKeyEndsItUntilThePointerLeaves) {
    for (bool press_ends : {true, false}) {
        SCOPED_TRACE(press_ends);
        init.press_ends = press_ends;
        pointer(Point{500, 500});
        step();
        step();
        pointer(Point{120, 110});
        step();
        ASSERT_TRUE(shown);
        ASSERT_TRUE(addEventKey(win, KeyEvent{mods::lcontrol, Key::comma, KeyAction::down}));
        step();
        EXPECT_EQ(shown, !press_ends) << "the key";
        pointer(Point{121, 111});
        step();
        step();
        EXPECT_EQ(shown, !press_ends) << "resting on the trigger";
        pointer(Point{500, 500});
        step();
        step();
        pointer(Point{125, 112});
        step();
        EXPECT_TRUE(shown) << "back on the trigger";
    }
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
