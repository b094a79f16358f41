/*
 * Drives keyboard focus through whole frames and checks where it lands. Tests queue key or mouse
 * events, run a frame that draws a few widgets, then read the focus from the window's subwindow
 * entry. Widget ids are known only once a frame has drawn the widgets, so a drawing frame comes
 * before the checks that use them. The later tests skip drawing and call the focus functions with
 * made-up ids, to look at event targets, floating layers and the fallback to the main window.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

struct Focus : WindowFixture {
    // Reads the main window's own entry, so focus held in a floating layer does not show here.
    std::optional<WidgetId> focused() { return subwindowFind(win.subwindows, win.id)->focused_widget; }
    // Only queues a key down; the focus moves when the next frame runs. No key up follows.
    void press(Key k, Mod mod = 0) { ASSERT_TRUE(addEventKey(win, KeyEvent{mod, k, KeyAction::down})); }
};

// Draws one button per tab index, in this order, and notes each button's id.
void drawStops(std::span<const std::optional<std::uint16_t>> indexes, std::vector<WidgetId>& ids) {
    ids.resize(indexes.size());
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        Options o;
        // The buttons all come from one call in a loop, so the extra is what keeps their ids
        // apart.
        o.id_extra = i;
        o.tab_index = indexes[i];
        WidgetData wd;
        o.data_out = &wd;
        button(o);
        ids[i] = wd.id;
    }
}

// Stops registered with tab indexes 2, 1, none, 1: tab visits 1, 1, 2, the
// stop without an index, nothing, then 1 again.
TEST_F(Focus, TabWalksTheStopsInTabIndexOrderThroughNoFocus) {
    std::vector<std::optional<std::uint16_t>> indexes{2, 1, std::nullopt, 1};
    std::vector<WidgetId> ids(4);
    auto draw = [&] { drawStops(indexes, ids); };
    frame(kMs, draw);
    // Copies the ids, so it has to come after the frame that filled them.
    std::optional<WidgetId> expected[] = {ids[1], ids[3], ids[0], ids[2], std::nullopt, ids[1]};
    for (std::size_t step = 0; step < std::size(expected); ++step) {
        press(Key::tab);
        frame(kMs, draw);
        EXPECT_EQ(focused(), expected[step]) << "tab " << step + 1;
    }
}

// From the last stop (index 2) focus goes to the other 2, then to the later and the earlier 1,
// then to nothing. From nothing, shift+tab enters at the largest index, 3.
TEST_F(Focus, ShiftTabGoesToTheNearestEqualStopBeforeThenTheLargestSmaller) {
    // Tab indexes 1, 3, 1, 2, 2 in this order.
    std::vector<std::optional<std::uint16_t>> indexes{1, 3, 1, 2, 2};
    std::vector<WidgetId> ids(5);
    auto draw = [&] { drawStops(indexes, ids); };
    frame(kMs, draw);
    // Draws first so that ids[4] is current, then starts the walk from that stop.
    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, ids[4], std::nullopt, std::nullopt);
    });
    std::optional<WidgetId> expected[] = {ids[3], ids[2], ids[0], std::nullopt, ids[1]};
    for (std::size_t step = 0; step < std::size(expected); ++step) {
        press(Key::tab, mods::lshift);
        frame(kMs, draw);
        EXPECT_EQ(focused(), expected[step]) << "shift+tab " << step + 1;
    }
}

TEST_F(Focus, ATabIndexOfZeroIsNeverReachedButAClickStillFocuses) {
    WidgetData zero;
    WidgetData other;
    auto draw = [&] {
        Options a;
        a.tab_index = 0;
        a.data_out = &zero;
        button(a);
        Options b;
        b.id_extra = 1;
        b.data_out = &other;
        button(b);
    };
    frame(kMs, draw);
    // Three tabs are enough to go past the other button and through no focus, the only places
    // left.
    for (int i = 0; i < 3; ++i) {
        press(Key::tab);
        frame(kMs, draw);
        EXPECT_NE(focused(), zero.id);
    }
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{10, 10}));
    // The press alone moves the focus; no release is queued.
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    frame(kMs, draw);
    EXPECT_EQ(focused(), zero.id);
}

// Clicking a widget without a stop that lies right of and below a button
// makes the button the candidate: tab goes there, not to the stop after it.
TEST_F(Focus, TabAfterClickingAWidgetWithoutAStopGoesToTheCandidate) {
    WidgetData first, second, plain;
    auto draw = [&] {
        Options a;
        a.rect = Rect{0, 0, 100, 20};
        a.data_out = &first;
        button(a);
        Options b;
        b.rect = Rect{0, 300, 100, 20};
        b.id_extra = 1;
        b.data_out = &second;
        button(b);
        // A clickable widget that registers no tab stop.
        Options c = sized(50, 20);
        c.rect = Rect{200, 100, 50, 20};
        c.name = "Plain";
        // Built by hand from the widget calls: it is registered and handles clicks, but nothing
        // here registers a tab stop for it.
        WidgetData wd = widgetDataInit(std::source_location::current(), false, c);
        widgetDataRegister(wd);
        (void)clickedEx(wd);
        minSizeSetAndRefresh(wd);
        plain = wd;
    };
    frame(kMs, draw);
    // Inside the plain widget, which covers 200..250 x 100..120. The first button lies above and
    // left of it, the second starts at y 300, below it.
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{210, 110}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    frame(kMs, draw);
    ASSERT_EQ(focused(), plain.id);
    EXPECT_EQ(subwindowFind(win.subwindows, win.id)->focus_candidate, first.id);
    press(Key::tab);
    frame(kMs, draw);
    EXPECT_EQ(focused(), first.id);
    // The candidate serves one tab and is then cleared.
    EXPECT_FALSE(subwindowFind(win.subwindows, win.id)->focus_candidate.has_value());
}

TEST_F(Focus, FocusingTheFocusedWidgetAgainChangesNothing) {
    frame(kMs, [&] { setFocusedWidget(win, 5, std::nullopt, std::nullopt); });
    // An empty result here, where the frame that loses a floating layer in a later test gives 0.
    EXPECT_EQ(frame(kMs, [&] { setFocusedWidget(win, 5, std::nullopt, std::nullopt); }), std::nullopt);
}

// A focus change in the middle of a frame retargets the key events after it.
TEST_F(Focus, FocusingWithAnEventNumberRetargetsTheLaterKeys) {
    frame();
    for (Key k : {Key::a, Key::b, Key::c}) press(k);
    ASSERT_TRUE(addEventText(win, "x"));
    frame(kMs, [&] {
        // With event number 1 the first key keeps its empty target, while the two later keys and
        // the text go to 77.
        setFocusedWidget(win, 77, std::nullopt, std::uint16_t{1});
        EXPECT_FALSE(win.events[0].target_widget.has_value());
        for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(win.events[i].target_widget, WidgetId{77}) << i;
    });
}

// When a floating layer stops being drawn, the keyboard goes back to the
// layer beneath with what was focused there.
TEST_F(Focus, ClosingAFloatingLayerHandsTheFocusBack) {
    constexpr WidgetId kFloating = 0xf1;
    frame(kMs, [&] { setFocusedWidget(win, 11, std::nullopt, std::nullopt); });
    frame(kMs, [&] {
        // The layer has to be in the list before it can take the subwindow focus and a focused
        // widget of its own.
        ASSERT_TRUE(subwindowAdd(win.subwindows, kFloating, Rect{0, 0, 10, 10}, RectPhysical{0, 0, 10, 10}, false,
                                 std::nullopt, true));
        setFocusedSubwindow(win, kFloating, std::nullopt);
        setFocusedWidget(win, 22, kFloating, std::nullopt);
    });
    EXPECT_EQ(win.focused_subwindow, kFloating);
    press(Key::a);
    // The target is already set when the key is queued, before a frame runs.
    EXPECT_EQ(win.events.front().target_widget, WidgetId{22});
    EXPECT_EQ(frame(), std::optional<std::uint32_t>(0));  // the layer was not drawn
    EXPECT_EQ(win.focused_subwindow, win.id);
    press(Key::b);
    EXPECT_EQ(win.events.front().target_widget, WidgetId{11});
}

TEST_F(Focus, TheFocusedWidgetOfAnUnknownCurrentSubwindowFallsBackToTheMainWindow) {
    ridaz::test::LogCapture log;
    frame(kMs, [&] {
        setFocusedWidget(win, 9, std::nullopt, std::nullopt);
        win.current_subwindow = 12345;
        EXPECT_EQ(focusedWidgetIdInCurrentSubwindow(), WidgetId{9});
        // Put back within the frame body, so the frame ends with a subwindow that exists.
        win.current_subwindow = win.id;
    });
    EXPECT_NE(log.lines.find("failed to find the focused subwindow, using base window"), std::string::npos);
}

}  // namespace
}  // namespace ridaz::vodi::test
