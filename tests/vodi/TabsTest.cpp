// Tab strips frame by frame: where selected and unselected tabs stand against
// the baseline, the selected tab's font, scrolling when the tabs do not fit,
// and arrow keys inside the strip's one tab stop.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/TabsWidget.hpp"

namespace ridaz::vodi::test {
namespace {

struct Tabs : WindowFixture {
    FrameProbe probe;
    std::vector<WidgetData> tab_wd;
    WidgetData strip_wd;
    ScrollInfo strip_scroll;
    std::vector<bool> clicked;
    std::vector<Font> fonts;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }

    // Three tabs, the second selected; `tab_font` set on the second.
    void draw(TabsInitOptions init = {}, std::optional<Rect> rect = {}, std::optional<Font> tab_font = {}) {
        tab_wd.assign(3, WidgetData{});
        clicked.clear();
        fonts.clear();
        Options so;
        so.rect = rect;
        so.data_out = &strip_wd;
        TabsWidget& t = tabs(std::source_location::current(), init, so);
        for (std::size_t i = 0; i < 3; ++i) {
            Options o;
            o.data_out = &tab_wd[i];
            if (i == 1) o.font = tab_font;
            ButtonWidget& b = tabsAddTab(t, i == 1, o);
            fonts.push_back(b.wd.options.font.value_or(Font{}));
            clicked.push_back(b.clicked);
            buttonDeinit(b);
        }
        strip_scroll = *t.scroll.si;
        tabsDeinit(t);
    }
    void settle(TabsInitOptions init = {}, std::optional<Rect> rect = {}) {
        for (int i = 0; i < 4; ++i) frame(kMs, [&] { draw(init, rect); });
    }
};

// An unselected tab's border box stops 1 unit above the strip's content
// bottom, where the baseline runs; the selected tab's reaches it. In a
// vertical strip the same holds at the right edge.
TEST_F(Tabs, SelectedTabReachesTheBaselineOthersStandOff) {
    settle();
    float bottom = contentScaledRect(strip_wd).r.y + contentScaledRect(strip_wd).r.h;
    auto borderBottom = [&](std::size_t i) {
        RectPhysical r = borderScaledRect(tab_wd[i]).r;
        return r.y + r.h;
    };
    EXPECT_NEAR(borderBottom(0), bottom - 1, 0.01f);
    EXPECT_NEAR(borderBottom(1), bottom, 0.01f);
    EXPECT_NEAR(borderBottom(2), bottom - 1, 0.01f);
    EXPECT_LT(borderScaledRect(tab_wd[0]).r.x, borderScaledRect(tab_wd[1]).r.x) << "laid out in a row";

    settle(TabsInitOptions{Direction::vertical, true}, Rect{0, 0, 120, 200});
    float right = contentScaledRect(strip_wd).r.x + contentScaledRect(strip_wd).r.w;
    auto borderRight = [&](std::size_t i) {
        RectPhysical r = borderScaledRect(tab_wd[i]).r;
        return r.x + r.w;
    };
    EXPECT_NEAR(borderRight(0), right - 1, 0.01f);
    EXPECT_NEAR(borderRight(1), right, 0.01f);
    EXPECT_LT(borderScaledRect(tab_wd[0]).r.y, borderScaledRect(tab_wd[1]).r.y) << "laid out in a column";
}

TEST_F(Tabs, TheSelectedTabIsBoldUnlessItsOptionsSetAFont) {
    settle();
    EXPECT_EQ(fonts[1].weight, FontWeight::bold);
    EXPECT_EQ(fonts[0].weight, FontWeight::normal);
    const Font own = fontNamed("Vera Sans", 11);
    frame(kMs, [&] { draw({}, {}, own); });
    EXPECT_EQ(fonts[1], own);
}

// Tabs wider than the strip scroll along it, and no bar is shown for it.
TEST_F(Tabs, TabsWiderThanTheStripScrollWithoutABar) {
    settle({}, Rect{0, 0, 40, 0});
    EXPECT_GT(strip_scroll.content_size.w, strip_scroll.view_rect.w + 1);
    EXPECT_EQ(strip_scroll.horizontal_mode, ScrollMode::from_children);
    EXPECT_EQ(probeCount(probe, "ScrollBar"), 0u);
}

// Tab reaches the strip as one stop and focuses its first tab; the arrow key
// along the strip moves on, and stops at the last tab.
TEST_F(Tabs, TabThenArrowsMoveThroughTheTabs) {
    settle();
    auto focused = [&] { return win.subwindows.front().focused_widget; };
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::tab, KeyAction::down}));
    settle();
    ASSERT_EQ(focused(), tab_wd[0].id);
    for (std::size_t want : {1, 2, 2}) {
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::right, KeyAction::down}));
        settle();
        EXPECT_EQ(focused(), tab_wd[want].id) << want;
    }
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::down, KeyAction::down}));
    settle();
    EXPECT_EQ(focused(), tab_wd[2].id) << "the other axis's arrows do not move";
}

TEST_F(Tabs, AClickReportsItsTab) {
    settle();
    RectPhysical r = borderScaledRect(tab_wd[2]).r;
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{r.x + r.w / 2, r.y + r.h / 2}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    frame(kMs, [&] { draw(); });
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    frame(kMs, [&] { draw(); });
    EXPECT_EQ(clicked, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace ridaz::vodi::test
