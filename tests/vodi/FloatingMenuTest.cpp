// Popup menus opened from a menu bar, frame by frame: where they lie, when
// they take the focus, escape closing the whole chain, and the rule that a
// pointer heading for an open submenu crosses other items freely.
#include <gtest/gtest.h>

#include <optional>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// File opens a popup with New, Recent and Other; Recent opens One and Two,
// One opens Deep; Other opens X.
struct MenuChain : WindowFixture {
    WidgetData file, recent, other, one;
    WidgetId popup[3] = {0, 0, 0};
    RectPhysical popup_rect[3];
    bool other_open = false;
    bool bar_submenu = false;

    Options wide(WidgetData* out = nullptr) {
        Options o;
        o.expand = Expand::horizontal;
        o.data_out = out;
        return o;
    }
    void shown(int level, FloatingMenuWidget& p) {
        popup[level] = p.wd.id;
        popup_rect[level] = borderScaledRect(p.wd).r;
    }
    void draw() {
        popup[0] = popup[1] = popup[2] = 0;
        other_open = false;
        MenuWidget bar;
        menuInit(bar, std::source_location::current(), MenuInitOptions{});
        Options fo;
        fo.data_out = &file;
        if (auto r = menuItemLabel(std::source_location::current(), "File", {true}, fo)) {
            FloatingMenuWidget& p1 = newFloatingMenu(std::source_location::current(), {*r, {}});
            shown(0, p1);
            menuItemLabel(std::source_location::current(), "New", {}, wide());
            if (auto r2 = menuItemLabel(std::source_location::current(), "Recent", {true}, wide(&recent))) {
                FloatingMenuWidget& p2 = newFloatingMenu(std::source_location::current(), {*r2, {}});
                shown(1, p2);
                if (auto r3 = menuItemLabel(std::source_location::current(), "One", {true}, wide(&one))) {
                    FloatingMenuWidget& p3 = newFloatingMenu(std::source_location::current(), {*r3, {}});
                    shown(2, p3);
                    menuItemLabel(std::source_location::current(), "Deep", {}, wide());
                    floatingMenuDeinit(p3);
                }
                menuItemLabel(std::source_location::current(), "Two", {}, wide());
                floatingMenuDeinit(p2);
            }
            if (auto r2 = menuItemLabel(std::source_location::current(), "Other", {true}, wide(&other))) {
                FloatingMenuWidget& p2 = newFloatingMenu(std::source_location::current(), {*r2, {}});
                other_open = true;
                menuItemLabel(std::source_location::current(), "X", {}, wide());
                floatingMenuDeinit(p2);
            }
            floatingMenuDeinit(p1);
        }
        menuItemLabel(std::source_location::current(), "Edit", {true});
        bar_submenu = bar.submenu_active;
        menuDeinit(bar);
    }
    void step() { frame(kMs, [&] { draw(); }); }
    void settle() {
        for (int i = 0; i < 4; ++i) step();
    }
    void key(Key k) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, KeyAction::down})); }
    void focus(const WidgetData& wd) {
        frame(kMs, [&] {
            draw();
            setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
        });
    }
    static Point centre(const WidgetData& wd) {
        RectPhysical r = borderScaledRect(wd).r;
        return Point{r.x + r.w / 2, r.y + r.h / 2};
    }
    // By keys: File opened, down to Recent, right into Recent's popup.
    void openRecentsPopupByKeys() {
        settle();
        focus(file);
        key(Key::down);
        settle();
        key(Key::down);
        settle();
        ASSERT_EQ(win.subwindows.back().focused_widget, recent.id);
        key(Key::right);
        settle();
        ASSERT_NE(popup[1], 0u);
    }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    void click() {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    }
};

// Opened by keyboard: the first frame leaves the focus alone, the second
// gives it to the popup, which lies below the bar entry.
TEST_F(MenuChain, KeyboardOpenedPopupTakesTheFocusInItsSecondFrame) {
    settle();
    focus(file);
    key(Key::down);
    step();
    ASSERT_NE(popup[0], 0u);
    EXPECT_NE(win.focused_subwindow, popup[0]) << "first frame";
    step();
    EXPECT_EQ(win.focused_subwindow, popup[0]) << "second frame";
    settle();
    const RectPhysical entry = fillScaledRect(file).r;
    EXPECT_NEAR(popup_rect[0].y, entry.y + entry.h, 0.01f) << "below the entry";
    EXPECT_NEAR(popup_rect[0].x, entry.x, 0.01f);
}

// Opened by a click with the pointer outside the popup, the focus stays.
TEST_F(MenuChain, MouseOpenedPopupLeavesTheFocusWhileThePointerIsOutside) {
    settle();
    move(centre(file));
    click();
    settle();
    ASSERT_NE(popup[0], 0u);
    EXPECT_EQ(win.focused_subwindow, win.id);
}

// Down to Recent, right into its popup, right into One's: an escape in the
// third popup closes all three and the bar.
TEST_F(MenuChain, EscapeClosesTheWholeChain) {
    openRecentsPopupByKeys();
    key(Key::right);
    settle();
    ASSERT_NE(popup[2], 0u);
    ASSERT_EQ(win.focused_subwindow, popup[2]);
    key(Key::escape);
    settle();
    EXPECT_EQ(popup[0], 0u);
    EXPECT_EQ(popup[1], 0u);
    EXPECT_EQ(popup[2], 0u);
    EXPECT_FALSE(bar_submenu);
    EXPECT_EQ(win.focused_subwindow, win.id);
}

// Left in a submenu closes that level only.
TEST_F(MenuChain, LeftClosesOneLevel) {
    openRecentsPopupByKeys();
    key(Key::left);
    settle();
    EXPECT_EQ(popup[1], 0u);
    EXPECT_NE(popup[0], 0u);
}

// With Recent's submenu open, a move from Recent onto Other that heads for
// the submenu (within 60 degrees of its centre) leaves Recent's submenu
// open; a move straight down onto Other switches to Other's.
TEST_F(MenuChain, PointerHeadingForTheSubmenuCrossesItemsFreely) {
    auto openRecent = [&] {
        move(centre(recent));
        settle();
        ASSERT_NE(popup[1], 0u) << "hover opens a submenu inside a popup";
        ASSERT_FALSE(other_open);
    };
    settle();
    move(centre(file));
    click();
    settle();
    openRecent();
    const RectPhysical o = borderScaledRect(other).r;
    move(Point{o.x + o.w - 2, o.y + o.h / 2});
    step();
    EXPECT_NE(popup[1], 0u) << "diagonal towards the submenu";
    EXPECT_FALSE(other_open);
    EXPECT_EQ(win.subwindows[1].focused_widget, recent.id);
    move(Point{popup_rect[1].x + popup_rect[1].w / 2, popup_rect[1].y + popup_rect[1].h / 2});
    settle();
    EXPECT_NE(popup[1], 0u) << "arrived in the submenu";
    EXPECT_FALSE(other_open);

    openRecent();
    move(Point{centre(recent).x, o.y + o.h / 2});
    settle();
    EXPECT_EQ(popup[1], 0u) << "straight down";
    EXPECT_TRUE(other_open);
}

}  // namespace
}  // namespace ridaz::vodi::test
