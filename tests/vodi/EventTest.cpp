/*
 * Input is queued on a window between frames, and the list the following frame works from is then
 * checked for order, numbering, targets and contents. Queued events stand ahead of a closing
 * position event, which is present even when nothing was queued, and numbering starts afresh with
 * the next frame. Tests therefore either copy the list from inside the frame callback or read the
 * window directly before the next frame runs. Pointer position, modifiers, focus and capture live
 * on the window and carry over between calls, so the order of the calls is part of what each test
 * states.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

struct Events : WindowFixture {
    ridaz::test::LogCapture log;

    // The events as the next frame will see them.
    std::vector<Event> seen;
    // The copy is taken inside the callback because the frame starts a new list afterwards;
    // reading the window once the frame has returned would show only what belongs to the next one.
    void frameSeeing() {
        frame(kMs, [&] { seen = win.events; });
    }
    static KeyEvent key(Key code, Mod mod = 0, KeyAction action = KeyAction::down) { return KeyEvent{mod, code, action}; }
};

TEST_F(Events, AnEmptyFrameHasOnlyThePositionEventNumberedOne) {
    frameSeeing();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].num, 1);
    ASSERT_NE(seen[0].mouse(), nullptr);
    EXPECT_EQ(seen[0].mouse()->action, MouseAction::position);
}

TEST_F(Events, EventsAreNumberedInArrivalOrderWithThePositionEventLast) {
    frame();
    for (Key k : {Key::a, Key::b, Key::c}) ASSERT_TRUE(addEventKey(win, key(k)));
    frameSeeing();
    ASSERT_EQ(seen.size(), 4u);
    for (std::uint16_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i].num, i + 1);
    EXPECT_EQ(seen[3].mouse()->action, MouseAction::position);
    frameSeeing();  // the list starts again at 1
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].num, 1);
}

TEST_F(Events, KeyAndTextEventsGoToTheFocusedWidgetOfTheFocusedSubwindow) {
    // No subwindow is named here, and the main window has the focus, so the untargeted key and
    // text below end up at window win.id, widget 42.
    frame(kMs, [&] { setFocusedWidget(win, 42, std::nullopt, std::nullopt); });
    ASSERT_TRUE(addEventKey(win, key(Key::x, mods::lcontrol)));
    ASSERT_TRUE(addEventText(win, "hé", std::nullopt, false));
    // An explicit widget id wins over the focus: this text goes to 7 although 42 is still focused.
    ASSERT_TRUE(addEventText(win, "z", WidgetId{7}, true));
    EXPECT_EQ(win.mod, mods::lcontrol);
    frameSeeing();
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[0].target_window, win.id);
    EXPECT_EQ(seen[0].target_widget, WidgetId{42});
    EXPECT_EQ(std::get<TextEvent>(seen[1].evt).text, "hé");
    EXPECT_EQ(seen[1].target_widget, WidgetId{42});
    EXPECT_EQ(seen[2].target_widget, WidgetId{7});
    EXPECT_TRUE(std::get<TextEvent>(seen[2].evt).selected);
}

// A press over a floating window: its focus event comes first, both carry the
// floating window as the hit subwindow, and the main window does not take
// the keyboard.
TEST_F(Events, APressOverAFloatingWindowIsPrecededByAFocusEvent) {
    constexpr WidgetId kFloating = 0xf1;
    // Both frames below call this, so the floating window is registered in each of them. A failed
    // ASSERT inside a lambda leaves only the lambda, and the test itself runs on.
    auto layer = [&] {
        ASSERT_TRUE(subwindowAdd(win.subwindows, kFloating, Rect{100, 100, 200, 100}, RectPhysical{100, 100, 200, 100},
                                 false, std::nullopt, true));
    };
    frame(kMs, [&] {
        layer();
        setFocusedSubwindow(win, kFloating, std::nullopt);
    });
    // The point (150, 150) lies inside the floating window, which spans 100 to 300 across and 100
    // to 200 down. The press that follows carries no point of its own and uses this one.
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{150, 150}));
    auto concerns_floating = addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left);
    // Two separate questions: the first check asks whether the call succeeded, the second reads
    // the answer it wraps, whether the press concerned a floating window.
    ASSERT_TRUE(concerns_floating);
    EXPECT_TRUE(*concerns_floating);
    EXPECT_EQ(win.focused_subwindow, kFloating);
    frame(kMs, [&] {
        layer();
        seen = win.events;
    });
    // The four are motion, focus, press and position, so the focus event is at index 1 and the
    // press at index 2.
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_EQ(seen[1].mouse()->action, MouseAction::focus);
    EXPECT_EQ(seen[2].mouse()->action, MouseAction::press);
    EXPECT_EQ(seen[1].mouse()->hit_subwindow, kFloating);
    EXPECT_EQ(seen[2].mouse()->hit_subwindow, kFloating);

    // Over the main window the press makes it the focused subwindow.
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{10, 10}));
    // Only success is checked here. The wrapped answer is not read, so the focus check below is
    // what shows that the main window was hit.
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    EXPECT_EQ(win.focused_subwindow, win.id);
}

TEST_F(Events, AFingerPositionIsConvertedOnceFromWindowCoordinates) {
    backend.pixel_size = Size{1600, 1200};
    frame();
    // A finger's point is given as fractions of the window's pixel size: 0.25 * 1600 = 400 and 0.5
    // * 1200 = 600. Scaling a second time would land far outside these values.
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::touch0, Point{0.25f, 0.5f}));
    EXPECT_EQ(win.mouse_pt, (Point{400, 600}));
    frameSeeing();
    EXPECT_EQ(seen[1].mouse()->point, (Point{400, 600}));
    EXPECT_EQ(seen[1].mouse()->button, MouseButton::touch0);
}

TEST_F(Events, ShiftAloneTurnsAVerticalWheelSideways) {
    struct Row {
        Mod mod;
        int axis;
        MouseAction expected;
    } rows[] = {
        {0, 1, MouseAction::wheel_y},
        {mods::lshift, 1, MouseAction::wheel_x},
        {mods::shift, 1, MouseAction::wheel_x},
        {mods::lshift | mods::lcontrol, 1, MouseAction::wheel_y},
        {0, 0, MouseAction::wheel_x},
    };
    frame();
    for (const Row& r : rows) {
        // The wheel call takes no modifiers and goes by those the last key event left on the
        // window. This key event exists only to set them, which a release does as well as a press.
        ASSERT_TRUE(addEventKey(win, key(Key::left_shift, r.mod, KeyAction::up)));
        ASSERT_TRUE(addEventMouseWheel(win, r.axis, WheelPrecision::discrete, true, 2.5f));
        // The position event is last, so the event just added is the one before it. No frame runs
        // inside the loop, and the list keeps growing from row to row.
        const Event& e = win.events[win.events.size() - 2];
        EXPECT_EQ(e.mouse()->action, r.expected) << r.mod;
        EXPECT_EQ(e.mouse()->wheel, 2.5f);
        EXPECT_FALSE(e.target_widget.has_value());
    }
    EXPECT_EQ(win.wheel.last, WheelPrecision::discrete);
}

TEST_F(Events, WheelStepsOfExactlyOneAreANotchedWheel) {
    frame();
    // The rows share the window's wheel history and depend on their order. The step of 3 counts as
    // notched only because a step of 1 came 10 ms earlier, and the final 1 only because two
    // seconds separate it from the 0.25 and 0.5.
    struct Row {
        std::int64_t after_ns;
        int axis;
        float step;
        WheelPrecision expected;
    } rows[] = {
        {0, 1, 1.0f, WheelPrecision::discrete},
        {10 * kMs, 1, 3.0f, WheelPrecision::discrete},   // the smallest recent step is still 1
        {10 * kMs, 0, 0.25f, WheelPrecision::precise},
        {10 * kMs, 1, 0.5f, WheelPrecision::precise},
        {2000 * kMs, 1, 1.0f, WheelPrecision::discrete},  // a pause forgets the small steps
    };
    for (const Row& r : rows) {
        testAdvance(backend, r.after_ns);
        EXPECT_EQ(wheelStepPrecision(win, r.axis, r.step), r.expected) << r.step;
    }
}

TEST_F(Events, TargetingOfACapturedMouse) {
    frame(kMs, [&] {
        constexpr WidgetId a = 1, b = 2;
        win.capture = MouseCapture{a, win.id, RectPhysical{0, 0, 100, 100}};
        win.clip_rect = RectPhysical{0, 0, 50, 50};
        auto mouse = [&](MouseAction action, Point p) {
            Event e;
            // Each event is already addressed to the capturing widget, so where the other widget
            // accepts one, it does so in spite of the target.
            e.target_widget = a;
            MouseEvent m;
            m.action = action;
            m.point = p;
            m.hit_subwindow = win.id;
            e.evt = m;
            return e;
        };
        EventTargetOptions at_a{a, std::nullopt, std::nullopt, RectPhysical{0, 0, 100, 100}, false};
        // This rectangle shares the corner from 90 to 100 with the captured one, while the next
        // shares nothing with it. Both contain the point (250, 250), so the overlap alone explains
        // their different answers.
        EventTargetOptions overlapping_b{b, std::nullopt, std::nullopt, RectPhysical{90, 90, 300, 300}, false};
        EventTargetOptions apart_b{b, std::nullopt, std::nullopt, RectPhysical{200, 200, 100, 100}, false};
        // Outside A and outside the clip, A still gets it.
        EXPECT_TRUE(eventTargetsWidget(win, mouse(MouseAction::motion, {500, 500}), at_a));
        // The clip is widened to the whole window so that it cannot decide the remaining cases;
        // (250, 250) lay outside the old one. An overlapping widget then gets the position event
        // but not the motion.
        win.clip_rect = win.rect_pixels;
        EXPECT_TRUE(eventTargetsWidget(win, mouse(MouseAction::position, {250, 250}), overlapping_b));
        EXPECT_FALSE(eventTargetsWidget(win, mouse(MouseAction::motion, {250, 250}), overlapping_b));
        EXPECT_FALSE(eventTargetsWidget(win, mouse(MouseAction::position, {250, 250}), apart_b));
        // The point is inside the capturing widget and the event is addressed to it, so the
        // handled mark is the only ground for refusing it.
        Event handled = mouse(MouseAction::motion, {5, 5});
        eventMarkHandled(handled);
        EXPECT_FALSE(eventTargetsWidget(win, handled, at_a));
        win.capture.reset();
    });
}

TEST_F(Events, CaptureRetargetsTheLaterMouseEventsButNotTheWheel) {
    frame();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{5, 5}));
    // The wheel event also keeps the two motions apart. Without it they would merge into one event
    // and the indices below would shift.
    ASSERT_TRUE(addEventMouseWheel(win, 1, WheelPrecision::precise, false, 1));
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{6, 6}));
    frame(kMs, [&] {
        WidgetData wd = leaf(sized(10, 10));
        // The last argument is an event number, and retargeting starts after it. The first motion
        // has number 1 and stays untargeted, while the later motion and the position event,
        // numbers 3 and 4, get the widget.
        mouseCaptureSet(win, &wd, 1);
        EXPECT_FALSE(win.events[0].target_widget.has_value());
        EXPECT_FALSE(win.events[1].target_widget.has_value());  // the wheel
        EXPECT_EQ(win.events[2].target_widget, wd.id);
        EXPECT_EQ(win.events[3].target_widget, wd.id);  // the position event
        // Releasing the capture takes the target off again, so events later in this same frame's
        // list are open to other widgets.
        mouseCaptureSet(win, nullptr, 0);
        EXPECT_FALSE(win.events[2].target_widget.has_value());
    });
}

// Mend: a run of pointer motion is one event, so the frame's numbered list
// does not fill up with movement.
TEST_F(Events, ConsecutiveUntargetedMotionIsOneEvent) {
    frame();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{10, 10}));
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{15, 12}));
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{20, 20}));
    // A key between two motions ends the run: the motion after it becomes a new event, with its
    // movement counted from (20, 20).
    ASSERT_TRUE(addEventKey(win, key(Key::a)));
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{21, 20}));
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{22, 20}, MouseButton::touch0));
    frameSeeing();
    ASSERT_EQ(seen.size(), 5u);
    const MouseEvent& run = *seen[0].mouse();
    EXPECT_EQ(run.point, (Point{20, 20}));
    // The merged event keeps the last point and the sum of the movements: 11 + 5 + 5 across and 11
    // + 2 + 8 down, both 21.
    EXPECT_EQ(run.motion, (Point{21, 21}));  // from (-1, -1)
    EXPECT_EQ(seen[2].mouse()->motion, (Point{1, 0}));
    EXPECT_EQ(seen[3].mouse()->button, MouseButton::touch0);  // a finger is not merged with the mouse
    for (std::uint16_t i = 0; i < 5; ++i) EXPECT_EQ(seen[i].num, i + 1);
}

// Mend: the 16-bit counter never wraps. Past the last number a frame can
// hold, events are dropped with one warning, and the next frame starts at 1.
TEST_F(Events, TheEventCounterNeverWraps) {
    frame();
    // Number 65535 is kept for the position event, which leaves 65534 for keys, and the last 466
    // of the 66000 are dropped. A dropped event still reports success to its caller.
    for (int i = 0; i < 66000; ++i) ASSERT_TRUE(addEventKey(win, key(Key::a)));
    EXPECT_EQ(win.event_number, 65534);
    ASSERT_EQ(win.events.size(), 65535u);
    EXPECT_EQ(win.events[65533].num, 65534);
    EXPECT_EQ(win.events.back().num, 65535);
    EXPECT_EQ(win.events.back().mouse()->action, MouseAction::position);
    std::size_t first = log.lines.find("event list full");
    ASSERT_NE(first, std::string::npos);
    EXPECT_EQ(log.lines.find("event list full", first + 1), std::string::npos);
    frame();
    ASSERT_TRUE(addEventKey(win, key(Key::b)));
    EXPECT_EQ(win.events.front().num, 1);
    EXPECT_EQ(win.events.size(), 2u);
}

TEST_F(Events, ALostPositionEventIsReported) {
    frame();
    // Adding an event first takes the position event off the end of the list. With that event
    // gone, the next add finds something else there and logs it.
    win.events.pop_back();
    ASSERT_TRUE(addEventKey(win, key(Key::a)));
    EXPECT_NE(log.lines.find("positionMouseEventRemove removed a non-mouse or non-position event"), std::string::npos);
}

TEST_F(Events, CloseAndQuitClearTheOpenFlagOrWarn) {
    ASSERT_TRUE(backend.running);
    frame();
    ASSERT_TRUE(addEventWindow(win, WindowAction::close));
    // The flag is cleared while the frame processes the event, not when it is queued. The result 0
    // asks for another frame at once.
    EXPECT_EQ(frame(), std::optional<std::uint32_t>(0));
    EXPECT_FALSE(backend.running);

    // With no flag to clear, a quit can only be logged.
    win.open_flag = nullptr;
    ASSERT_TRUE(addEventApp(win, AppAction::quit));
    frame();
    EXPECT_NE(log.lines.find(" vodi.Window processed closing window event but it has no open_flag"), std::string::npos);
}

TEST_F(Events, LeavingTheWindowForgetsThePointer) {
    frame();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{30, 40}));
    ASSERT_TRUE(addEventWindow(win, WindowAction::mouse_leave));
    frame();
    // The point (-1, -1) stands for no pointer, and it is also where the next movement is measured
    // from.
    EXPECT_EQ(win.mouse_pt, (Point{-1, -1}));
    // No widget is hovered in the next frame.
    bool hovered = false;
    ClickOptions click;
    click.hovered = &hovered;
    frame(kMs, [&] { button(Options{}, click); });
    EXPECT_FALSE(hovered);
}

TEST_F(Events, DroppedTextIsCopiedAndAddressedToTheWindow) {
    frame();
    {
        // The string is destroyed before the frame reads the event, so the check below holds only
        // if the event keeps its own copy of the bytes.
        std::string bytes = "/home/me/invoice.pdf";
        ASSERT_TRUE(addEventDrop(win, DropAction::data, bytes, false, Point{3, 4}));
    }
    frameSeeing();
    const auto& drop = std::get<DropEvent>(seen[0].evt);
    EXPECT_EQ(drop.bytes, "/home/me/invoice.pdf");
    EXPECT_EQ(seen[0].target_window, win.id);
}

TEST_F(Events, ARequestedMotionEventStartsTheNextFrame) {
    frame();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{30, 40}));
    // This frame uses up the real motion, and the flag set during it produces one for the next.
    // The zero movement tells them apart, since the real one moved by (31, 41) from (-1, -1).
    frame(kMs, [&] { win.add_motion_event = true; });
    frameSeeing();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].mouse()->action, MouseAction::motion);
    EXPECT_EQ(seen[0].mouse()->motion, (Point{0, 0}));
    EXPECT_EQ(seen[0].mouse()->point, (Point{30, 40}));
}

}  // namespace
}  // namespace ridaz::vodi::test
