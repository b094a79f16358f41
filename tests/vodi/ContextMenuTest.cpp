// Context menu areas frame by frame: opening by a right press and by a
// finger held still, cancelling the hold, closing by a click elsewhere or by
// choosing an item, and two areas side by side.
#include <gtest/gtest.h>

#include <optional>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/ContextWidget.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"

namespace ridaz::vodi::test {
namespace {

constexpr RectPhysical kRow{100, 100, 300, 30};
constexpr RectPhysical kOtherRow{100, 140, 300, 30};

struct ContextMenus : WindowFixture {
    bool open[2] = {false, false};
    Point active;
    WidgetId popup = 0;
    RectPhysical popup_rect;
    bool chosen = false;

    // Two rows, each with its context menu of one item.
    void draw() {
        popup = 0;
        chosen = false;
        const RectPhysical rows[] = {kRow, kOtherRow};
        for (std::uint64_t i = 0; i < 2; ++i) {
            Options o;
            o.id_extra = i;
            ContextWidget& c = context(std::source_location::current(), ContextInitOptions{rows[i]}, o);
            open[i] = c.open;
            if (c.open) {
                active = c.activePoint;
                FloatingMenuWidget& p = newFloatingMenu(std::source_location::current(),
                                                        FloatingMenuInitOptions{Rect{active.x, active.y, 0, 0}, {}});
                popup = p.wd.id;
                popup_rect = borderScaledRect(p.wd).r;
                if (menuItemLabel(std::source_location::current(), "Rename…")) {
                    chosen = true;
                    contextClose(c);
                }
                floatingMenuDeinit(p);
            }
            contextDeinit(c);
        }
    }
    void step(std::int64_t ns = kMs) { frame(ns, [&] { draw(); }); }
    void settle() {
        for (int i = 0; i < 3; ++i) step();
    }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    void mouse(MouseAction a, MouseButton b) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, b)); }
    void touch(MouseAction a, Point p) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::touch0, Point{p.x / 800, p.y / 600}));
    }
};

// A right press opens the menu with its top-left corner one unit right of
// the pointer; a left click elsewhere closes it.
TEST_F(ContextMenus, RightPressOpensAtThePointerAndAClickElsewhereCloses) {
    settle();
    move(Point{150, 110});
    mouse(MouseAction::press, MouseButton::right);
    mouse(MouseAction::release, MouseButton::right);
    settle();
    ASSERT_TRUE(open[0]);
    EXPECT_EQ(active, (Point{151, 110}));
    EXPECT_EQ(popup_rect.x, 151);
    EXPECT_EQ(popup_rect.y, 110);
    move(Point{600, 400});
    mouse(MouseAction::press, MouseButton::left);
    mouse(MouseAction::release, MouseButton::left);
    settle();
    EXPECT_FALSE(open[0]);
    EXPECT_EQ(popup, 0u);
}

// Held 0.4 s the finger opens nothing; at 0.5 s the menu opens at the touch
// point. A finger moving 4 units during the hold cancels it.
TEST_F(ContextMenus, TouchHoldOpensAtHalfASecondAndMovingCancels) {
    settle();
    const Point at{200, 115};
    touch(MouseAction::press, at);
    step(0);
    for (int i = 0; i < 4; ++i) step(100 * kMs);
    EXPECT_FALSE(open[0]) << "0.4 s";
    step(100 * kMs);
    EXPECT_TRUE(open[0]) << "0.5 s";
    EXPECT_EQ(active, (Point{201, 115}));
    touch(MouseAction::release, at);
    settle();

    move(Point{600, 400});
    mouse(MouseAction::press, MouseButton::left);
    mouse(MouseAction::release, MouseButton::left);
    settle();
    ASSERT_FALSE(open[0]);
    touch(MouseAction::press, at);
    step(0);
    step(200 * kMs);
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{at.x + 4, at.y}, MouseButton::touch0));
    for (int i = 0; i < 5; ++i) step(100 * kMs);
    EXPECT_FALSE(open[0]) << "cancelled by the move";
}

// Mend: the hold counted the time since the previous frame in the frame of
// the press, so after a pause of half a second or more the menu opened at
// once. The pause went by before the finger came down.
TEST_F(ContextMenus, AHoldStartedAfterAPauseCountsFromThePress) {
    settle();
    const Point at{200, 115};
    touch(MouseAction::press, at);
    step(2000 * kMs);
    EXPECT_FALSE(open[0]) << "the frame of the press";
    for (int i = 0; i < 4; ++i) step(100 * kMs);
    EXPECT_FALSE(open[0]) << "0.4 s";
    step(100 * kMs);
    EXPECT_TRUE(open[0]) << "0.5 s";
}

// Choosing an item closes the menu and leaves the area's subwindow with no
// focused widget.
TEST_F(ContextMenus, ChoosingAnItemCloses) {
    settle();
    move(Point{150, 110});
    mouse(MouseAction::press, MouseButton::right);
    settle();
    ASSERT_TRUE(open[0]);
    move(Point{popup_rect.x + 10, popup_rect.y + 10});
    settle();
    mouse(MouseAction::press, MouseButton::left);
    mouse(MouseAction::release, MouseButton::left);
    step();
    EXPECT_TRUE(chosen);
    settle();
    EXPECT_FALSE(open[0]);
    EXPECT_EQ(popup, 0u);
    EXPECT_EQ(win.subwindows.front().focused_widget, std::nullopt);
}

// Opening one area and then right-clicking the other moves the focus,
// closing the first; a right click in the open area moves its menu.
TEST_F(ContextMenus, TheOtherAreaTakesOverAndASecondRightClickMoves) {
    settle();
    move(Point{150, 110});
    mouse(MouseAction::press, MouseButton::right);
    settle();
    ASSERT_TRUE(open[0]);
    move(Point{120, 112});  // left of the open popup
    mouse(MouseAction::press, MouseButton::right);
    settle();
    EXPECT_EQ(active, (Point{121, 112}));
    move(Point{110, 150});
    mouse(MouseAction::press, MouseButton::right);
    settle();
    EXPECT_FALSE(open[0]);
    EXPECT_TRUE(open[1]);
}

// A menu opened 10 units from the window's right edge is moved left to stay
// inside the window.
TEST_F(ContextMenus, APopupNearTheRightEdgeStaysInside) {
    auto draw = [&] {
        ContextWidget& c = context(std::source_location::current(), ContextInitOptions{RectPhysical{0, 0, 800, 600}});
        if (c.open) {
            FloatingMenuWidget& p = newFloatingMenu(std::source_location::current(),
                                                    FloatingMenuInitOptions{Rect{c.activePoint.x, c.activePoint.y, 0, 0}, {}});
            menuItemLabel(std::source_location::current(), "A long entry in the menu");
            popup_rect = borderScaledRect(p.wd).r;
            floatingMenuDeinit(p);
        }
        contextDeinit(c);
    };
    frame(kMs, draw);
    move(Point{789, 300});
    mouse(MouseAction::press, MouseButton::right);
    for (int i = 0; i < 3; ++i) frame(kMs, draw);
    EXPECT_GT(popup_rect.w, 50);
    EXPECT_NEAR(popup_rect.x + popup_rect.w, 800, 0.01f);
}

}  // namespace
}  // namespace ridaz::vodi::test
