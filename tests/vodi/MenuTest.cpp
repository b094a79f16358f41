// Menus driven frame by frame: a menu bar's entries opened and closed by
// press and release, keys, the hover highlight and its fade, and touch.
#include <gtest/gtest.h>

#include <optional>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"

namespace ridaz::vodi::test {
namespace {

struct MenuBar : WindowFixture {
    FrameProbe probe;
    std::optional<Rect> file, edit, quit;
    WidgetData file_wd, quit_wd;
    bool submenu_active = false;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void TearDown() override { reduce_motion = false; }

    void draw() {
        MenuWidget m;
        menuInit(m, std::source_location::current(), MenuInitOptions{});
        Options o;
        o.data_out = &file_wd;
        file = menuItemLabel(std::source_location::current(), "File", MenuItemInitOptions{true, false, false}, o);
        edit = menuItemLabel(std::source_location::current(), "Edit", MenuItemInitOptions{true, false, false});
        o.data_out = &quit_wd;
        quit = menuItemLabel(std::source_location::current(), "Quit", {}, o);
        submenu_active = m.submenu_active;
        menuDeinit(m);
    }
    void step() { frame(kMs, [&] { draw(); }); }
    // Sizes are learnt one frame late: the bar is in place from the third frame.
    void settle() {
        for (int i = 0; i < 3; ++i) step();
    }
    Point centreOf(std::string_view text) {
        const ProbeWidget* l = probeFind(probe, "Label", text);
        EXPECT_NE(l, nullptr) << text;
        return l ? Point{l->rect.x + l->rect.w / 2, l->rect.y + l->rect.h / 2} : Point{};
    }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none)); }
    void mouse(MouseAction a, MouseButton b = MouseButton::left) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, b));
    }
    void key(Key k) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, KeyAction::down})); }
};

// A press opens the entry, its release keeps it open; a second press and
// release on the open entry close it.
TEST_F(MenuBar, PressAndReleaseOnAnEntryOpenThenClose) {
    settle();
    move(centreOf("File"));
    mouse(MouseAction::press);
    step();
    EXPECT_TRUE(file) << "the press opens";
    ASSERT_TRUE(submenu_active);
    mouse(MouseAction::release);
    step();
    EXPECT_TRUE(file) << "the release of the opening press keeps it open";
    step();
    EXPECT_TRUE(file);

    mouse(MouseAction::press);
    step();
    EXPECT_TRUE(file) << "still open while the second click is held";
    mouse(MouseAction::release);
    step();
    EXPECT_FALSE(file) << "the second click closes";
    EXPECT_FALSE(submenu_active);
}

// While an entry is open, moving the pointer onto another entry opens that
// one instead.
TEST_F(MenuBar, HoveringAnotherEntryWhileOpenSwitchesToIt) {
    settle();
    move(centreOf("File"));
    mouse(MouseAction::press);
    mouse(MouseAction::release);
    step();
    ASSERT_TRUE(file);
    move(centreOf("Edit"));
    step();
    EXPECT_FALSE(file);
    EXPECT_TRUE(edit);
}

TEST_F(MenuBar, APlainEntryIsActivatedByItsReleaseOnce) {
    settle();
    move(centreOf("Quit"));
    mouse(MouseAction::press);
    step();
    EXPECT_FALSE(quit);
    mouse(MouseAction::release);
    step();
    EXPECT_TRUE(quit);
    step();
    EXPECT_FALSE(quit);
}

// By keyboard: "activate" on a focused plain entry activates it; down on a
// bar entry opens its submenu; escape closes it again.
TEST_F(MenuBar, KeysActivateOpenAndClose) {
    settle();
    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, quit_wd.id, std::nullopt, std::nullopt);
    });
    key(Key::enter);
    step();
    EXPECT_TRUE(quit);

    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, file_wd.id, std::nullopt, std::nullopt);
    });
    key(Key::down);
    step();
    EXPECT_TRUE(file);
    key(Key::escape);
    step();  // the menu handles the key at its end, after the entries
    step();
    EXPECT_FALSE(file);
    EXPECT_FALSE(submenu_active);
}

// With the mouse the entry under the pointer fades in over 0.12 s; with
// reduce motion it is highlighted at once and no frames are asked for.
TEST_F(MenuBar, HoverFadeAndReduceMotion) {
    settle();
    move(centreOf("Quit"));
    mouse(MouseAction::press, MouseButton::right);  // any mouse activity starts mouse mode
    step();
    std::vector<float> seen;
    for (int i = 0; i < 3; ++i) {
        frame(30 * kMs, [&] {
            draw();
            seen.push_back(dataGet<float>(quit_wd.id, kHoverFadeKey).value_or(-1));
        });
    }
    EXPECT_NEAR(seen[1], seen[0] + 0.25f, 1e-4);
    EXPECT_NEAR(seen[2], std::min(seen[1] + 0.25f, 1.0f), 1e-4);

    reduce_motion = true;
    move(centreOf("File"));
    step();
    step();
    EXPECT_FALSE(frame(kMs, [&] { draw(); }).value_or(1) == 0) << "no frame asked for";
}

// An entry opened and closed with the mouse keeps the focus, but once the
// pointer has left the bar it is drawn as it was before: not lit.
TEST_F(MenuBar, AClosedEntryIsNotLitOnceThePointerLeft) {
    settle();
    auto drawsAtRest = [&] {
        move(Point{700, 500});
        for (int i = 0; i < 10; ++i) frame(30 * kMs, [&] { draw(); });
        backend.draws.clear();
        step();
        return backend.draws.size();
    };
    const std::size_t untouched = drawsAtRest();
    const Point at = centreOf("File");
    move(at);
    mouse(MouseAction::press);
    mouse(MouseAction::release);
    step();
    ASSERT_TRUE(file);
    mouse(MouseAction::press);
    mouse(MouseAction::release);
    step();
    ASSERT_FALSE(file);
    EXPECT_EQ(drawsAtRest(), untouched);
}

// A finger pressed on an entry keeps the capture while it moves 3 units and
// gives it up at 4, so a scroll area can take the finger.
TEST_F(MenuBar, AFingerMovingFourUnitsReleasesTheCapture) {
    for (float dist : {3.0f, 4.0f}) {
        settle();
        Point p = centreOf("Quit");
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::touch0,
                                        Point{p.x / 800, p.y / 600}));
        step();
        ASSERT_TRUE(captured(win, quit_wd.id));
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{p.x + dist, p.y}, MouseButton::touch0));
        step();
        EXPECT_EQ(captured(win, quit_wd.id), dist < 3.5f) << dist;
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::touch0,
                                        Point{(p.x + dist) / 800, p.y / 600}));
        step();
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
