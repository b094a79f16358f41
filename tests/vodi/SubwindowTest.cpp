#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

std::vector<WidgetId> order(const SubwindowList& list) {
    std::vector<WidgetId> ids;
    for (const Subwindow& s : list) ids.push_back(s.id);
    return ids;
}

Status add(SubwindowList& list, WidgetId id, std::optional<WidgetId> above = {}, bool modal = false,
           bool mouse = true, RectPhysical px = {0, 0, 100, 100}) {
    return subwindowAdd(list, id, Rect{}, px, modal, above, mouse);
}

TEST(SubwindowOrder, StayAboveGoesOverItsParentAndItsParentsOtherChildren) {
    SubwindowList list;
    ASSERT_TRUE(add(list, 1));
    ASSERT_TRUE(add(list, 2));     // a floating window on top
    ASSERT_TRUE(add(list, 10, 1)); // a tooltip of the main window
    ASSERT_TRUE(add(list, 11, 1)); // a second one goes above the first
    ASSERT_TRUE(add(list, 20, 99)); // its parent is gone: on top
    EXPECT_EQ(order(list), (std::vector<WidgetId>{1, 10, 11, 2, 20}));
}

TEST(SubwindowOrder, AddingAgainUpdatesInPlaceAndDropsWhatWasRecorded) {
    ridaz::test::LogCapture log;
    SubwindowList list;
    ASSERT_TRUE(add(list, 1));
    ASSERT_TRUE(add(list, 2));
    list[0].focused_widget = 77;
    list[0].render_cmds.push_back(RenderCommand{});
    ASSERT_TRUE(add(list, 1, std::nullopt, true, true, {5, 5, 5, 5}));
    EXPECT_EQ(order(list), (std::vector<WidgetId>{1, 2}));
    EXPECT_TRUE(list[0].render_cmds.empty());
    EXPECT_TRUE(list[0].modal);
    EXPECT_EQ(list[0].rect_pixels, (RectPhysical{5, 5, 5, 5}));
    EXPECT_EQ(list[0].focused_widget, 77u);  // focus data is kept
    EXPECT_NE(log.lines.find("subwindowAdd 1 is clearing some drawing commands"), std::string::npos);
}

TEST(SubwindowHitTest, TopmostModalOrContainingLayerTakesThePointer) {
    SubwindowList list;
    ASSERT_TRUE(add(list, 1, {}, false, true, {0, 0, 800, 600}));
    ASSERT_TRUE(add(list, 2, {}, false, true, {100, 100, 50, 50}));
    ASSERT_TRUE(add(list, 3, {}, false, false, {0, 0, 800, 600}));  // never hit
    struct Row {
        Point p;
        std::optional<WidgetId> want;
    };
    const Row rows[] = {{{120, 120}, 2}, {{150, 150}, 2}, {{151, 150}, 1}, {{900, 10}, std::nullopt}};
    for (const Row& r : rows) EXPECT_EQ(subwindowHitTest(list, r.p), r.want) << r.p.x;
    ASSERT_TRUE(add(list, 4, {}, true, true, {0, 0, 1, 1}));
    EXPECT_EQ(subwindowHitTest(list, Point{700, 500}), 4u);
}

using Subwindows = WindowFixture;

TEST_F(Subwindows, ALayerNotAddedForAFrameGoesAtTheNextBeginAndComesBackOnTop) {
    frame(kMs, [&] {
        ASSERT_TRUE(add(win.subwindows, 5));
        ASSERT_TRUE(add(win.subwindows, 6));
    });
    frame(kMs, [&] { ASSERT_TRUE(add(win.subwindows, 6)); });
    EXPECT_EQ(order(win.subwindows), (std::vector<WidgetId>{win.id, 5, 6}));  // still there, not used
    frame(kMs, [&] {
        EXPECT_EQ(order(win.subwindows), (std::vector<WidgetId>{win.id, 6}));
        ASSERT_TRUE(add(win.subwindows, 6));
        ASSERT_TRUE(add(win.subwindows, 5));
    });
    EXPECT_EQ(order(win.subwindows), (std::vector<WidgetId>{win.id, 6, 5}));
}

// A modal window that its frame no longer drew (closed by the click that
// ended that frame) stays listed until the next begin; a click queued in
// between goes where the pointer is, not to the window that has gone.
TEST_F(Subwindows, AModalLayerNotDrawnInTheLastFrameTakesOnlyThePointerOverIt) {
    frame(kMs, [&] { ASSERT_TRUE(add(win.subwindows, 5, {}, true, true, {100, 100, 50, 50})); });
    EXPECT_EQ(subwindowHitTest(win.subwindows, Point{700, 500}), 5u) << "drawn: it takes every click";
    frame(kMs);
    ASSERT_EQ(order(win.subwindows), (std::vector<WidgetId>{win.id, 5}));
    EXPECT_EQ(subwindowHitTest(win.subwindows, Point{700, 500}), win.id);
    EXPECT_EQ(subwindowHitTest(win.subwindows, Point{120, 120}), 5u);
}

TEST_F(Subwindows, FocusMovesToTheTopmostDrawnLayerWhenTheFocusedOneIsGone) {
    frame(kMs, [&] {
        ASSERT_TRUE(add(win.subwindows, 5));
        ASSERT_TRUE(add(win.subwindows, 6, 5));  // stays above 5: never takes the focus this way
        win.focused_subwindow = 5;
    });
    auto end = frame(kMs, [&] { ASSERT_TRUE(add(win.subwindows, 6, win.id)); });
    EXPECT_EQ(win.focused_subwindow, win.id);
    EXPECT_EQ(end, 0u);  // another frame to show the change
}

}  // namespace
}  // namespace ridaz::vodi::test
