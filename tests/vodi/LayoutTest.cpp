/*
 * Checks how widgets are given their rectangles. The first three tests call the placement
 * functions on plain numbers, without a window: stacking children, sizing one child in the room
 * available, and keeping a popup on screen. The fixture tests then draw whole frames, to see what
 * happens to a child that comes too late for any space and how rows agree on a common start over
 * several frames.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

TEST(StackLayoutPlacement, ChildrenOneAfterAnother) {
    StackLayout state;
    Rect content{0, 0, 100, 300};
    // Each call moves the stack on, so the order matters. Gravity 0.5 centres the first child at
    // (100 - 40) / 2 = 30, and its height of 20 is where the second one starts. The total is then
    // 20 + 10 = 30.
    EXPECT_EQ(layoutRectFor(state, content, 1, Expand::none, Size{40, 20}, Point{0.5f, 0}), (Rect{30, 0, 40, 20}));
    EXPECT_EQ(layoutRectFor(state, content, 2, Expand::horizontal, Size{10, 10}, Point{}), (Rect{0, 20, 100, 10}));
    EXPECT_EQ(state.total, 30);

    StackLayout row;
    row.vertical = false;
    EXPECT_EQ(layoutRectFor(row, content, 1, Expand::vertical, Size{40, 20}, Point{}), (Rect{0, 0, 40, 300}));
    // The first child used 40 of the width, so this one starts at x = 40. Gravity 1 puts it at the
    // bottom, 300 - 10 = 290.
    EXPECT_EQ(layoutRectFor(row, content, 2, Expand::none, Size{10, 10}, Point{0, 1}), (Rect{40, 290, 10, 10}));
    EXPECT_FALSE(row.seen_expanded);  // vertical expansion does not use up a row
}

TEST(StackLayoutPlacement, SizesByExpand) {
    struct Row {
        const char* name;
        Expand expand;
        Size min;
        Rect avail;
        Size expected;
    } rows[] = {
        {"none fits", Expand::none, {40, 20}, {0, 0, 100, 100}, {40, 20}},
        {"none capped", Expand::none, {400, 20}, {0, 0, 100, 100}, {100, 20}},
        {"both", Expand::both, {1, 1}, {0, 0, 100, 50}, {100, 50}},
        {"ratio with room", Expand::ratio, {100, 50}, {0, 0, 300, 300}, {300, 150}},
        {"ratio too big", Expand::ratio, {400, 100}, {0, 0, 200, 200}, {200, 50}},
        {"ratio wide room", Expand::ratio, {10, 10}, {0, 0, 300, 100}, {100, 100}},
        {"ratio exact fit", Expand::ratio, {100, 50}, {0, 0, 100, 50}, {100, 50}},
        {"ratio no height", Expand::ratio, {100, 0}, {0, 0, 300, 300}, {100, 0}},
    };
    for (const Row& r : rows) {
        // Ratio scales the minimum by one factor until the tighter side fits: 400 by 100 in 200 by
        // 200 is halved to 200 by 50. A minimum without height has no ratio to keep and stays as
        // it is.
        Rect got = layoutPlaceIn(r.avail, r.expand, r.min, Point{});
        EXPECT_EQ((Size{got.w, got.h}), r.expected) << r.name;
    }
}

TEST(KeepOnScreen, ReferenceCases) {
    Rect screen{0, 0, 800, 600};
    struct Row {
        const char* name;
        Rect spawner;
        Avoid avoid;
        Rect r;
        Rect expected;
    } rows[] = {
        {"beside a spawner at the right edge goes left of it", {700, 100, 100, 30}, Avoid::horizontal,
         {700, 100, 200, 300}, {500, 100, 200, 300}},
        {"a menu too tall for below goes above", {100, 400, 80, 20}, Avoid::vertical, {100, 400, 150, 300},
         {100, 100, 150, 300}},
        {"above but trimmed to the space above", {100, 400, 80, 20}, Avoid::vertical, {100, 400, 150, 500},
         {100, 0, 150, 400}},
        {"below, trimmed, when below has more room", {100, 100, 80, 20}, Avoid::vertical, {100, 100, 150, 600},
         {100, 120, 150, 480}},
        {"pushed back from the right edge", {}, Avoid::none, {750, 10, 100, 10}, {700, 10, 100, 10}},
        {"wider than the screen is trimmed", {}, Avoid::none, {-5, 10, 900, 10}, {0, 10, 800, 10}},
        {"trimming at the edge keeps 24", {}, Avoid::horizontal, {790, 10, 30, 10}, {790, 10, 24, 10}},
        {"a small rectangle that fits keeps its size", {}, Avoid::none, {10, 10, 5, 5}, {10, 10, 5, 5}},
    };
    // For the menu 300 tall, below the spawner there is 600 - 420 = 180 and above it 400, so it
    // goes above at y = 400 - 300 = 100. When neither side is enough, the larger one is taken and
    // the height trimmed to it. Trimming stops at a width of 24, even if the rectangle then passes
    // the edge, as 790 + 24 does.
    for (const Row& r : rows) EXPECT_EQ(keepRectOnScreen(screen, r.spawner, r.avoid, r.r), r.expected) << r.name;
}

struct Layouts : WindowFixture {
    ridaz::test::LogCapture log;
};

// A child after one that took the remaining height is logged, its parents
// outlined, and it is still placed with no height left.
TEST_F(Layouts, AChildAfterAnExpandedChildIsReportedAndPlaced) {
    // Drawing done before this frame is left out of the stroke count below.
    std::size_t draws_before = backend.draws.size();
    frame(kMs, [&] {
        TestBox box;
        boxBegin(box, sized(0, 0, Expand::both));
        WidgetData tall = leaf(sized(10, 10, Expand::vertical));
        // The box fills the window and this child takes all 600 of its height, which leaves 0 for
        // the next.
        EXPECT_EQ(tall.rect.h, 600);
        WidgetData late = leaf(sized(10, 10));
        EXPECT_EQ(late.rect.h, 0);
        EXPECT_NE(log.lines.find(" rectFor() got child " + hexId(late.id) + " after expanded child"), std::string::npos);
        boxEnd(box);
    });
    int red = 0;
    for (std::size_t i = draws_before; i < backend.draws.size(); ++i)
        red += backend.draws[i].kind == RenderCommandKind::stroke;
    EXPECT_EQ(red, 2);  // the box and the window
}

// Rows whose aligned part would start at 30 and 50 line up at 50 within a
// few frames; once nothing moves, nothing asks for more frames.
TEST_F(Layouts, AnAlignScopeLinesRowsUpAndSettles) {
    float starts[2] = {0, 0};
    auto draw = [&] {
        AlignScope scope = alignScopeInit();
        for (std::uint64_t row = 0; row < 2; ++row) {
            TestBox box;
            boxBegin(box, sized(0, 0, std::nullopt, row), false);
            leaf(sized(row == 0 ? 30.0f : 50.0f, 10));
            // Called after the leading leaf and before the aligned one, whose start it has to
            // move. The record that follows gives the scope the position this row reached.
            alignScopeMargin(scope);
            WidgetData aligned = leaf(sized(20, 10));
            alignScopeRecord(scope, aligned.id, aligned);
            starts[row] = outerScaledRect(aligned).r.x;
            boxEnd(box);
        }
        alignScopeDeinit(scope);
    };
    // Starts with a value so the loop is entered. An empty result from frame() means that no
    // further frame is asked for, and the cap of 10 ends the loop if the rows never settle.
    std::optional<std::uint32_t> end = 0;
    int frames = 0;
    while (end && frames < 10) {
        end = frame(kMs, draw);
        ++frames;
    }
    EXPECT_EQ(end, std::nullopt);
    // The first row is pushed 20 to the right to meet the second, which already starts at 50.
    EXPECT_EQ(starts[0], 50);
    EXPECT_EQ(starts[1], 50);
    EXPECT_LE(frames, 6);
}

}  // namespace
}  // namespace ridaz::vodi::test
