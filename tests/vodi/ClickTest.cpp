#include <gtest/gtest.h>

#include <vector>

#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// One 100 x 20 button at the top left, driven frame by frame.
struct Clicks : WindowFixture {
    ClickOptions click;
    WidgetData wd;
    bool clicked = false;

    void draw() {
        Options o;
        o.data_out = &wd;
        clicked = button(o, click);
    }
    bool step() {
        frame(kMs, [&] { draw(); });
        return clicked;
    }
    void move(Point p, MouseButton b = MouseButton::none) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, b)); }
    void press(MouseButton b = MouseButton::left) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, b));
    }
    void release(MouseButton b = MouseButton::left) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, b));
    }
    // A finger at window pixels p (the backend sends 0-1 coordinates).
    void finger(MouseAction action, Point p) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, action, MouseButton::touch0, Point{p.x / 800, p.y / 600}));
    }
};

// The pointer is over a widget only where its own layer takes the pointer:
// not under a modal window anywhere, nor under a floating window that
// covers it; beside a floating window it still is. A drawing without a
// widget, asked about by its rectangle, is under the same rule.
TEST_F(Clicks, PointerOverHonoursTheLayersAbove) {
    struct Case {
        const char* name;
        std::optional<Rect> above;
        bool modal;
        bool over;
    } cases[] = {
        {"nothing above", std::nullopt, false, true},
        {"a window beside it", Rect{300, 300, 100, 100}, false, true},
        {"a window over it", Rect{20, 2, 200, 100}, false, false},
        {"a modal window elsewhere", Rect{300, 300, 100, 100}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rect placed = c.above.value_or(Rect{});
        bool over = false, over_rect = false, elsewhere = true;
        move(Point{50, 10});
        for (int i = 0; i < 3; ++i) {
            frame(kMs, [&] {
                draw();
                over = pointerOver(wd);
                over_rect = pointerOverRect(wd.id, borderScaledRect(wd).r);
                elsewhere = pointerOverRect(wd.id, RectPhysical{60, 0, 40, 20});
                if (!c.above) return;
                FloatingWindowInitOptions init;
                init.rect = &placed;
                init.modal = c.modal;
                Options o;
                o.id_extra = static_cast<std::uint64_t>(c.modal);
                FloatingWindowWidget& fw = newFloatingWindow(std::source_location::current(), init, o);
                floatingWindowDeinit(fw);
            });
        }
        EXPECT_EQ(over, c.over);
        EXPECT_EQ(over_rect, c.over);
        EXPECT_FALSE(elsewhere);
        for (int i = 0; i < 2; ++i) step();  // the window is gone before the next case
    }
}

// Asked by rectangle, the pointer is over exactly where it is over the
// widget of that rectangle, its edges included; a rectangle elsewhere has it
// only within its own edges.
TEST_F(Clicks, PointerOverARectangleIsPointerOverAWidgetThere) {
    const RectPhysical other{200, 100, 50, 30};
    struct Case {
        Point at;
        bool over_widget;
        bool over_other;
    } cases[] = {
        {{50, 10}, true, false},      {{0, 0}, true, false},        {{100, 20}, true, false},
        {{100.5f, 10}, false, false}, {{50, 20.5f}, false, false},  {{-0.5f, 10}, false, false},
        {{210, 110}, false, true},    {{250, 130}, false, true},    {{250.5f, 110}, false, false},
    };
    step();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.at.x << "," << c.at.y);
        move(c.at);
        bool over = false, over_rect = false, over_other = false;
        frame(kMs, [&] {
            draw();
            over = pointerOver(wd);
            over_rect = pointerOverRect(wd.id, borderScaledRect(wd).r);
            over_other = pointerOverRect(wd.id + 1, other);
        });
        EXPECT_EQ(over, c.over_widget);
        EXPECT_EQ(over_rect, over);
        EXPECT_EQ(over_other, c.over_other);
    }
}

TEST_F(Clicks, PressAndReleaseInsideClickAndFocus) {
    step();
    move({10, 10});
    press();
    EXPECT_FALSE(step());
    EXPECT_TRUE(captured(win, wd.id));
    EXPECT_EQ(subwindowFind(win.subwindows, win.id)->focused_widget, wd.id);
    EXPECT_EQ(win.drag.state, DragState::prestart);
    release();
    EXPECT_TRUE(step());
    EXPECT_FALSE(win.capture.has_value());
    EXPECT_EQ(win.drag.state, DragState::none);
    EXPECT_FALSE(step());
}

TEST_F(Clicks, PressAndReleaseInOneFrameClick) {
    step();
    move({10, 10});
    press();
    release();
    EXPECT_TRUE(step());
}

// The capture keeps the button seeing the motion and the release outside it.
TEST_F(Clicks, ReleasingOutsideCancelsTheClick) {
    step();
    move({10, 10});
    press();
    step();
    move({300, 300});
    EXPECT_FALSE(step());
    EXPECT_TRUE(captured(win, wd.id));
    release();
    EXPECT_FALSE(step());
    EXPECT_FALSE(win.capture.has_value());
}

TEST_F(Clicks, OtherButtonsClickOnlyWhenAsked) {
    for (bool any : {false, true}) {
        click.any_button = any;
        step();
        move({10, 10});
        press(MouseButton::right);
        release(MouseButton::right);
        EXPECT_EQ(step(), any) << any;
    }
}

TEST_F(Clicks, EnterClicksTheFocusedButtonOnceAndRepeatsDoNot) {
    step();
    frame(kMs, [&] {
        draw();
        setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
    });
    struct Row {
        Key key;
        KeyAction action;
        bool clicks;
    } rows[] = {
        {Key::enter, KeyAction::down, true},
        {Key::enter, KeyAction::repeat, false},
        {Key::enter, KeyAction::up, false},
        {Key::space, KeyAction::down, true},
        {Key::a, KeyAction::down, false},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, r.key, r.action}));
        EXPECT_EQ(step(), r.clicks) << static_cast<int>(r.key) << " " << static_cast<int>(r.action);
    }
}

// A finger that moves 3 units or less still clicks; more, in either axis,
// gives the touch up before the release arrives.
TEST_F(Clicks, AFingerThatMovesMoreThanThreeUnitsDoesNotClick) {
    struct Row {
        Point to;
        bool clicks;
    } rows[] = {{{13, 10}, true}, {{10, 13}, true}, {{14, 10}, false}, {{10, 6}, false}};
    for (const Row& r : rows) {
        step();
        finger(MouseAction::press, {10, 10});
        step();
        ASSERT_TRUE(captured(win, wd.id));
        move(r.to, MouseButton::touch0);
        step();
        EXPECT_EQ(captured(win, wd.id), r.clicks) << r.to.x << "," << r.to.y;
        finger(MouseAction::release, r.to);
        EXPECT_EQ(step(), r.clicks) << r.to.x << "," << r.to.y;
    }
}

// Mend: touch motion keeps its finger, so a drag started by a finger cancels
// the click even when press, movement and release come in one frame.
TEST_F(Clicks, TouchMotionCarriesItsFinger) {
    step();
    finger(MouseAction::press, {10, 10});
    move({30, 10}, MouseButton::touch0);
    finger(MouseAction::release, {12, 10});
    EXPECT_FALSE(step());
    // The same movement of a mouse keeps the click.
    move({10, 10});
    press();
    move({30, 10});
    move({12, 10});
    release();
    EXPECT_TRUE(step());
}

TEST_F(Clicks, AFingerDragKeptWhenAsked) {
    click.keep_on_touch_drag = true;
    step();
    finger(MouseAction::press, {10, 10});
    move({50, 10}, MouseButton::touch0);
    finger(MouseAction::release, {12, 10});
    EXPECT_TRUE(step());
}

// A capture is kept while its widget renews it each frame and dropped at the
// next begin after a frame without it.
TEST_F(Clicks, ACaptureNotRenewedIsDropped) {
    step();
    move({10, 10});
    press();
    step();
    step();
    EXPECT_TRUE(captured(win, wd.id));
    frame();  // the button is not drawn
    EXPECT_TRUE(captured(win, wd.id));
    frame();
    EXPECT_FALSE(win.capture.has_value());
}

TEST_F(Clicks, TheFirstWidgetDrawnDecidesTheHoverCursor) {
    frame();  // the main layer exists from the first frame on
    move({10, 10});
    frame(kMs, [&] {
        ClickOptions hand;
        hand.hover_cursor = Cursor::hand;
        ClickOptions beam;
        beam.hover_cursor = Cursor::ibeam;
        Options a;
        a.rect = Rect{0, 0, 100, 20};
        button(a, hand);
        Options b = a;
        b.id_extra = 1;
        button(b, beam);
    });
    EXPECT_EQ(win.cursor, Cursor::hand);
}

TEST_F(Clicks, ADragStartsBeyondThreeNaturalUnits) {
    backend.pixel_size = Size{1600, 1200};  // natural scale 2
    frame(kMs, [&] {
        dragPrepare(Point{100, 100}, MouseButton::left, "rows", Cursor::arrow_all, Point{4, 5});
        struct Row {
            Point p;
            std::optional<Point> moved;
        } rows[] = {
            {{106, 100}, std::nullopt},   // 3 units: not yet
            {{100, 93}, {Point{0, -7}}},  // 3.5 units up: the whole movement since the press
            {{102, 90}, {Point{2, -3}}},  // dragging: since the last report
        };
        for (const Row& r : rows) EXPECT_EQ(dragging(r.p), r.moved) << r.p.x << "," << r.p.y;
        EXPECT_EQ(win.drag.state, DragState::dragging);
        EXPECT_EQ(win.drag.offset, (Point{4, 5}));
    });
    // An unhandled release of the drag's button ends it at the frame's end.
    release(MouseButton::right);
    frame();
    EXPECT_EQ(win.drag.state, DragState::dragging);
    release(MouseButton::left);
    EXPECT_EQ(frame(), std::optional<std::uint32_t>(0));
    EXPECT_EQ(win.drag.state, DragState::none);
    EXPECT_FALSE(win.drag.name.has_value());
}

// While a named drag runs, only widgets taking part in it see the mouse.
TEST_F(Clicks, ANamedDragHidesTheMouseFromOtherWidgets) {
    frame(kMs, [&] {
        win.drag.state = DragState::dragging;
        win.drag.name = "rows";
        Event e;
        MouseEvent m;
        m.action = MouseAction::motion;
        m.point = Point{5, 5};
        m.hit_subwindow = win.id;
        e.evt = m;
        EventTargetOptions other{1, std::nullopt, std::nullopt, RectPhysical{0, 0, 10, 10}, false};
        EventTargetOptions taking_part = other;
        taking_part.drag_name = "rows";
        EXPECT_FALSE(eventTargetsWidget(win, e, other));
        EXPECT_TRUE(eventTargetsWidget(win, e, taking_part));
        dragStop();
    });
}

}  // namespace
}  // namespace ridaz::vodi::test
