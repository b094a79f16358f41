// The inspector driven frame by frame through the test backend: picking a
// widget by id, by focus and under the pointer (the picking click and Escape
// reach no widget), the summary of the chosen widget, touch simulation,
// option overrides and their list, the Info page, the panic stop, the
// frame capture and the frame-time window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DecimalText.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/debug/Debug.hpp"
#include "vodi/debug/DebugText.hpp"
#include "vodi/debug/FrameTimes.hpp"
#include "vodi/debug/InfoPage.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"
#include "vodi/widgets/WidgetServices.hpp"

namespace ridaz::vodi::test {
namespace {

// Drives the program and the inspector together. Helpers such as move() and mouse() only queue
// events; step() runs the frame that handles them. Tests then compare three things: the
// inspector's state in debugState(), the widgets the probe saw in the last frame, and what the
// program's button registered in target.
struct Inspector : WindowFixture {
    FrameProbe probe;
    // Refilled through data_out each time the button registers, so in a frame that does not draw
    // the button it keeps the previous values.
    WidgetData target;   // the program's button, as it registered
    bool target_clicked = false;
    Options target_options;
    // Added after app() inside the frame, so that it falls between the frame's begin and end and
    // counts as frame time.
    std::int64_t app_ns = 0;  // how long the program's widgets take, on the test clock

    void SetUp() override {
        WindowFixture::SetUp();
        widgetServicesInstall(win);
        debugInstall(win);
        // The inspector's state is reached through a function and outlives the test's window, so
        // each test starts from a fresh one.
        debugState() = Debug{};
        win.probe = &probe;
        target_options.name = "Target";
    }
    void TearDown() override {
        debugState() = Debug{};
        // Reset here because SetUp leaves this flag alone; a test that stops halfway would
        // otherwise hand it on to the next.
        reduce_motion = false;
    }

    // The program: one button in the top-left corner, far from the debug
    // window, which centres itself.
    void app() {
        // Every frame reaches the button through this one call site, so target.id stays the same
        // and tests may compare it across frames.
        Options o = target_options;
        o.data_out = &target;
        target_clicked = button(std::source_location::current(), "Target", o);
    }
    void step() {
        frame(kMs, [&] {
            app();
            testAdvance(backend, app_ns);
        });
    }
    void open() {
        debugState().open = true;
        step();
        step();  // a floating window shows from its second frame
    }

    static Point centre(const RectPhysical& r) { return Point{r.x + r.w / 2, r.y + r.h / 2}; }
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p)); }
    // The event goes through the inspector as soon as it is queued. A test can therefore check a
    // mode change or a dropped event before the next step().
    void mouse(MouseAction a) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::left)); }
    // A press and a release over a widget of the last frame, one frame each,
    // then a frame that shows what the click changed.
    void clickOn(std::string_view kind, std::string_view text, bool settle = true) {
        // A missing widget ends this helper only, and the calling test runs on. The rectangle
        // belongs to the frame before the click, so it is read before any step.
        const ProbeWidget* w = probeFind(probe, kind, text);
        ASSERT_NE(w, nullptr) << kind << " " << text;
        move(centre(w->rect));
        mouse(MouseAction::press);
        step();
        mouse(MouseAction::release);
        step();
        // Tests pass false for settle when they check the frame of the release itself, or when one
        // more frame would already act on the click.
        if (settle) step();
    }
    void typeIdEntry(std::string_view text) {
        clickOn("TextEntry", "");
        // With everything selected the typed text replaces what the entry holds, so a test can
        // call this twice. The key is looked up from the binding, since it may differ between
        // platforms.
        ASSERT_TRUE(addEventKey(win, keyForBinding(win, "select_all")));
        ASSERT_TRUE(addEventText(win, text));
        step();
    }
    // The text layout whose text starts with `start`; null when none.
    const ProbeWidget* layoutStarting(std::string_view start) {
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "TextLayout" && w.text.starts_with(start)) return &w;
        return nullptr;
    }
    // Counts what waits for the next frame, so it belongs between queueing an event and step(). A
    // dropped event gives 0.
    std::size_t queued(MouseAction action) {
        std::size_t n = 0;
        for (const Event& e : win.events) n += e.mouse() && e.mouse()->action == action;
        return n;
    }
    std::size_t queuedKeys() {
        std::size_t n = 0;
        for (const Event& e : win.events) n += e.key() != nullptr;
        return n;
    }
};

// ---- Picking -------------------------------------------------------------------------------

TEST_F(Inspector, PickingUntilClickTakesTheInnermostWidgetAndSwallowsTheClick) {
    open();
    clickOn("Label", "Debug Under Mouse (until click)");
    ASSERT_EQ(debugState().mode, DebugMode::until_click);
    EXPECT_NE(probeFind(probe, "Label", "Stop (Or Left Click)"), nullptr);

    // The label sits inside the button and registers after it, so the label is the innermost
    // widget here and the button its parent.
    move(centre(target.rect_scale->r));
    step();
    const ProbeWidget* label = probeFind(probe, "Label", "Target");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(debugState().widget_id, label->id) << "the last widget registered under the pointer";
    bool listed = false;
    for (const UnderMouseEntry& e : debugState().under_mouse) listed |= e.id == target.id && e.name == "Target";
    EXPECT_TRUE(listed) << "its parent button is listed too";

    // The press changes the mode from until_click to stopping as it is queued. The following frame
    // completes the stop, and the release that comes later finds no press on the button, so the
    // button does not click.
    mouse(MouseAction::press);
    EXPECT_EQ(queued(MouseAction::press), 0u) << "the picking press is dropped";
    EXPECT_EQ(debugState().mode, DebugMode::stopping);
    step();
    mouse(MouseAction::release);
    step();
    EXPECT_FALSE(target_clicked);
    EXPECT_EQ(debugState().mode, DebugMode::none);
    EXPECT_EQ(debugState().widget_id, label->id);
    EXPECT_FALSE(debugState().under_mouse.empty()) << "the list of the stopping frame stays";
    EXPECT_NE(probeFind(probe, "Label", "Debug Under Mouse (until click)"), nullptr);

    // A "find" button of the list chooses its widget.
    std::size_t row = 0;
    while (row < debugState().under_mouse.size() && debugState().under_mouse[row].id != target.id) ++row;
    ASSERT_LT(row, debugState().under_mouse.size());
    std::size_t seen = 0;
    for (const ProbeWidget& w : probeLastFrame(probe)) {
        // The order of the tests matters: seen counts up only for a widget that has passed the
        // first two, so other widgets do not shift the numbering.
        if (w.kind != "Icon" || w.text != "find" || seen++ != row) continue;
        move(centre(w.rect));
        break;
    }
    // Pressed by hand, since clickOn looks a widget up by kind and text and these icons share
    // both.
    mouse(MouseAction::press);
    step();
    mouse(MouseAction::release);
    step();
    EXPECT_EQ(debugState().widget_id, target.id);
    move(centre(target.rect_scale->r));

    // A later click is the program's again.
    mouse(MouseAction::press);
    step();
    mouse(MouseAction::release);
    step();
    EXPECT_TRUE(target_clicked);
}

// Hovering picks as in the click mode; what differs is the event that ends the pick and is kept
// from the program. Here that is Escape, and mouse presses pass through.
TEST_F(Inspector, PickingUntilEscapeStopsAtEscapeWhichReachesNoWidget) {
    open();
    clickOn("Label", "Debug Under Mouse (until esc)");
    ASSERT_EQ(debugState().mode, DebugMode::until_esc);
    move(centre(target.rect_scale->r));
    step();
    EXPECT_EQ(debugState().widget_id, probeFind(probe, "Label", "Target")->id);

    // Clicks go on reaching the program while the pick waits for Escape.
    mouse(MouseAction::press);
    EXPECT_EQ(queued(MouseAction::press), 1u);
    step();
    mouse(MouseAction::release);
    step();
    EXPECT_TRUE(target_clicked);

    // Like the picking click, Escape is taken when it is queued: no key event is left for the
    // frame, and the mode is already stopping.
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::escape, KeyAction::down}));
    EXPECT_EQ(queuedKeys(), 0u);
    EXPECT_EQ(debugState().mode, DebugMode::stopping);
    step();
    EXPECT_EQ(debugState().mode, DebugMode::none);

    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::escape, KeyAction::down}));
    EXPECT_EQ(queuedKeys(), 1u) << "Escape outside a pick is delivered";
}

TEST_F(Inspector, TheStopButtonEndsAPickWithoutStopping) {
    open();
    clickOn("Label", "Debug Under Mouse (until esc)");
    clickOn("Label", "Stop (Or Press Esc)");
    EXPECT_EQ(debugState().mode, DebugMode::none);
    // With no pick running, Escape is an ordinary key again and stays in the queue.
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::escape, KeyAction::down}));
    EXPECT_EQ(queuedKeys(), 1u);
}

TEST_F(Inspector, PointingAtTheDebugWindowDuringAPickRecordsNothingOfIt) {
    open();
    clickOn("Label", "Debug Under Mouse (until click)");
    // The label found here belongs to the debug window itself. The state began with an empty list
    // and id 0, so any debug window widget recorded during the pick would show in one of the
    // checks below.
    const ProbeWidget* own = probeFind(probe, "Label", "Stop (Or Left Click)");
    move(centre(own->rect));
    step();
    EXPECT_TRUE(debugState().under_mouse.empty()) << "the debug window covers the program's window there";
    EXPECT_EQ(debugState().widget_id, 0u);
}

TEST_F(Inspector, FollowFocusChoosesTheFocusedWidget) {
    open();
    clickOn("Label", "Follow Focus");
    ASSERT_EQ(debugState().mode, DebugMode::follow_focus);
    // Written out instead of step() because the focus has to change inside a frame, after the
    // button has registered.
    frame(kMs, [&] {
        app();
        setFocusedSubwindow(win, win.id, std::nullopt);  // the click left the debug window focused
        setFocusedWidget(win, target.id, std::nullopt, std::nullopt);
    });
    // The inspector picks up the new focus in this frame.
    step();
    EXPECT_EQ(debugState().widget_id, target.id);
    // The same button is a switch: a second click leaves the mode.
    clickOn("Label", "Follow Focus");
    EXPECT_EQ(debugState().mode, DebugMode::none);
}

// ---- Choosing by id and the summary -------------------------------------------------------------

TEST_F(Inspector, ATypedIdChoosesTheWidgetAndItsSummaryShows) {
    open();
    // hexId gives lowercase, so typing the id in capitals shows that the entry ignores case while
    // the summary still prints it in lowercase.
    std::string upper = hexId(target.id);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    typeIdEntry(upper);
    EXPECT_EQ(debugState().widget_id, target.id);
    step();
    EXPECT_NE(probeFind(probe, "TextLayout", hexId(target.id)), nullptr) << "shown in lowercase";

    const RectPhysical r = target.rect_scale->r;
    // The position, sizes and source line come from the button's own record, so moving app() in
    // this file does not break the test. Margin 4, padding 6, no border and scale 1 are written
    // out; a change of the button's defaults has to be carried over here.
    const std::string expected = "Target\nrole button\n" + std::string(target.src.file) + ":" +
                                 std::to_string(target.src.line) + "\nmin Size{ " + decimalShortest(target.min_size.w) +
                                 " " + decimalShortest(target.min_size.h) +
                                 " }\nexpand .none\ngravity x 0.00 y 0.00\nmargin Rect{ 4 4 4 4 }\nborder Rect{ 0 0 0 0 }"
                                 "\npadding Rect{ 6 6 6 6 }\nrs.s 1\nrs.r Rect.Physical{ " +
                                 decimalShortest(r.x) + " " + decimalShortest(r.y) + " " + decimalShortest(r.w) + " " +
                                 decimalShortest(r.h) + " }";
    EXPECT_NE(probeFind(probe, "TextLayout", expected), nullptr) << expected;

    // Text that is not an id sets the chosen widget to 0, so the earlier choice does not linger
    // behind an unreadable entry.
    typeIdEntry("xyz");
    EXPECT_EQ(debugState().widget_id, 0u);
    step();
    EXPECT_EQ(layoutStarting("Target\n"), nullptr) << "no widget, no summary";
}

TEST(InspectorIdEntry, TheTypedTextReadsAsAHexadecimalId) {
    struct Row {
        const char* name;
        std::string_view text;
        std::optional<std::uint64_t> id;
    };
    // One plus may lead, and a single underscore may stand between two digits: "1_f" reads as
    // 0x1f. The last row is 2 to the power of 64, one more than the largest id, and is refused
    // rather than wrapped round to 0.
    const Row rows[] = {
        {"upper case", "1F", 0x1f},
        {"leading plus", "+1f", 0x1f},
        {"underscore between digits", "1_f", 0x1f},
        {"largest", "ffffffffffffffff", ~std::uint64_t{0}},
        {"empty", "", std::nullopt},
        {"plus alone", "+", std::nullopt},
        {"two underscores", "1__f", std::nullopt},
        {"leading underscore", "_1", std::nullopt},
        {"trailing underscore", "1_", std::nullopt},
        {"not a digit", "xyz", std::nullopt},
        {"plus inside", "1+2", std::nullopt},
        {"seventeen digits", "10000000000000000", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(parseHexId(row.text), row.id) << row.name;
}

TEST_F(Inspector, WithoutAChosenWidgetEditAndPanicOpenTheDisabledDialog) {
    open();
    for (std::string_view name : {"Edit Options", "Panic"}) {
        // Counted afresh for each button, so that the check is on the dialog this click added.
        std::size_t before = listed(win.dialogs);
        clickOn("Label", name);
        EXPECT_EQ(listed(win.dialogs), before + 1) << name;
        step();
        EXPECT_NE(probeFind(probe, "Label", "Disabled"), nullptr);
        // Both dialogs have to go before the test can continue: while one is up, the next button
        // of the debug window cannot be clicked.
        clickOn("Label", "Ok");  // the dialog is modal
        EXPECT_EQ(listed(win.dialogs), before);
        step();  // its layer goes at the next frame's begin
    }
    // The clicks opened dialogs in place of doing their work, so neither request was recorded.
    EXPECT_FALSE(debugState().options_editor_open);
    EXPECT_FALSE(debugState().panic_requested);
}

TEST_F(Inspector, PanicStopsWhenTheChosenWidgetRegistersNext) {
    open();
    debugState().widget_id = target.id;
    step();
    // No settling frame here: the request is made after the button has registered in this frame,
    // and the next frame that draws the button stops the process.
    clickOn("Label", "Panic", false);
    ASSERT_TRUE(debugState().panic_requested);
    // The step runs in the death test's child process. In this process no frame has passed and the
    // request is still pending, which is what the lines below start from.
    EXPECT_DEATH(step(), "Debug Window Panic");

    frame(kMs, [] {});  // not drawn: the request lapses
    EXPECT_FALSE(debugState().panic_requested);
    // Drawing the button again is harmless once the request has lapsed; were it kept, this step
    // would end the test run.
    step();
}

// ---- Touch simulation and the toolkit-wide switches ----------------------------------------------

TEST_F(Inspector, SimulatedTouchTurnsTheLeftButtonIntoAFinger) {
    open();
    clickOn("Label", "Simulate Touch");
    ASSERT_TRUE(debugState().touch_simulate);
    step();

    move(centre(target.rect_scale->r));
    mouse(MouseAction::press);
    EXPECT_TRUE(debugState().touch_simulate_down);
    // Moves while the button is down, because only then does a motion carry the finger: the motion
    // before the press keeps MouseButton::none. One unit is little enough for the tap to count as
    // a click.
    move(Point{centre(target.rect_scale->r).x + 1, centre(target.rect_scale->r).y});
    mouse(MouseAction::release);
    EXPECT_FALSE(debugState().touch_simulate_down);
    std::vector<MouseButton> buttons;
    // Position events are left out, which leaves the five events named below in the order they
    // were queued.
    for (const Event& e : win.events)
        if (const MouseEvent* m = e.mouse(); m && m->action != MouseAction::position) buttons.push_back(m->button);
    EXPECT_EQ(buttons, (std::vector<MouseButton>{MouseButton::none, MouseButton::touch0, MouseButton::touch0,
                                                 MouseButton::touch0, MouseButton::touch0}))
        << "motion, focus, press, motion while down, release";
    step();
    EXPECT_TRUE(target_clicked) << "a finger tap clicks";

    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::right));
    EXPECT_EQ(win.events[win.events.size() - 2].mouse()->button, MouseButton::right) << "only the left button";
}

TEST_F(Inspector, TheMaxFpsEntryCapsTheFrameRateBelowSixty) {
    open();
    const ProbeWidget* entry = probeFind(probe, "SliderEntry");
    ASSERT_NE(entry, nullptr);
    EXPECT_NE(probeFind(probe, "Label", "max fps: unlimited"), nullptr);
    // Looks the entry up again for each drag, then moves far past its end, so that the value stops
    // at the lowest or highest setting whatever the entry's width.
    auto drag = [&](float dx) {
        const Point from = centre(probeFind(probe, "SliderEntry")->rect);
        move(from);
        mouse(MouseAction::press);
        step();
        move(Point{from.x + dx, from.y});
        step();
        mouse(MouseAction::release);
        step();
        // The label takes the new value a frame after the slider has set it.
        step();
    };
    drag(-1000);
    EXPECT_EQ(win.max_fps, 1.0f);
    EXPECT_NE(probeFind(probe, "Label", "max fps: 1"), nullptr);

    // Enter turns the slider into a text entry. Two frames pass before the typing so that the text
    // field is there to receive it; the second Enter then applies the number.
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));  // the drag left it focused
    step();
    step();
    ASSERT_TRUE(addEventKey(win, keyForBinding(win, "select_all")));
    ASSERT_TRUE(addEventText(win, "30"));
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::enter, KeyAction::down}));
    step();
    step();
    EXPECT_EQ(win.max_fps, 30.0f);
    EXPECT_NE(probeFind(probe, "Label", "max fps: 30"), nullptr);

    // The top end means no limit: max_fps becomes empty instead of holding the highest number.
    drag(1000);
    EXPECT_FALSE(win.max_fps.has_value());
    EXPECT_NE(probeFind(probe, "Label", "max fps: unlimited"), nullptr);
}

// A mouse drag scrolls a list only as a finger.
TEST_F(Inspector, WithSimulatedTouchALeftButtonDragScrollsAsAFinger) {
    // Lives outside the frames, since the area reads and writes its scroll position here between
    // them.
    ScrollInfo info;
    auto draw = [&] {
        frame(kMs, [&] {
            Options ao;
            ao.rect = Rect{0, 0, 200, 200};
            ScrollAreaInitOptions ai;
            ai.scroll_info = &info;
            ScrollAreaWidget& area = newScrollArea(std::source_location::current(), ai, ao);
            Options tall;
            tall.min_size_content = Size{150, 1000};
            spacer(std::source_location::current(), tall);
            scrollAreaDeinit(area);
        });
    };
    for (bool simulate : {false, true}) {
        // Set before the press is queued, because the button is turned into a finger at that
        // moment. The round's release also comes under the same setting, so that the press it ends
        // is of the same kind.
        debugState().touch_simulate = simulate;
        info.view_rect.y = 0;
        for (int i = 0; i < 3; ++i) draw();
        move(Point{50, 100});
        mouse(MouseAction::press);
        draw();
        // The pointer goes from y = 100 to 60 in a frame after the press. As a finger it scrolls
        // by the full 40 units; content 1000 high in an area of 200 leaves ample room for that.
        move(Point{50, 60});
        draw();
        EXPECT_EQ(info.view_rect.y, simulate ? 40 : 0) << (simulate ? "finger" : "mouse");
        mouse(MouseAction::release);
        draw();
    }
}

TEST_F(Inspector, TheReduceMotionBoxSwitchesTheToolkitWideFlag) {
    open();
    clickOn("Label", "Reduce Motion");
    EXPECT_TRUE(reduce_motion);
    clickOn("Label", "Reduce Motion");
    EXPECT_FALSE(reduce_motion);
}

// ---- Option overrides ------------------------------------------------------------------------------

TEST_F(Inspector, AnOverrideReplacesTheWidgetsOptionsUntilItIsReset) {
    step();
    step();  // sizes are known from the second frame
    // The untouched geometry, compared with the overridden one and again after the reset.
    const RectPhysical own = borderScaledRect(target).r;
    {
        // Texts the override must keep once the caller's copy is gone.
        std::string name = "Moved";
        // The options are copied from an earlier call, so their data_out points at a record that
        // dies with this block, as name does. The override has to keep its own text, and the
        // button has to write to the data_out of its current call.
        WidgetData stale;
        Options o = target.options;
        o.name = name;
        // The button stands in the window's corner, so a left margin of 40 and a top one of 30 put
        // its border at (40, 30).
        o.margin = Rect{40, 30, 4, 4};
        o.data_out = &stale;
        optionsOverrideStore(debugState().options_overrides, target.id, o, target.src);
    }
    step();
    EXPECT_EQ(target.options.name, "Moved") << "this call's data_out still gets the record";
    step();  // the new minimum size is learnt
    EXPECT_EQ(borderScaledRect(target).r.x, 40);
    EXPECT_EQ(borderScaledRect(target).r.y, 30);
    // Only the place changes, not the width. This holds from the second frame on, once the minimum
    // size includes the wider margin.
    EXPECT_EQ(borderScaledRect(target).r.w, own.w);

    debugState().open = true;
    debugState().overrides_open = true;
    step();
    step();
    const std::string row = hexId(target.id) + " Moved (+0)";
    EXPECT_NE(probeFind(probe, "Label", row), nullptr);
    clickOn("Label", row);
    EXPECT_EQ(debugState().widget_id, target.id) << "a row chooses its widget";
    clickOn("Icon", "Copy Option Override");
    ASSERT_TRUE(backend.clipboard.has_value());
    // Only two fields of the copied text are looked at, so other options can change without
    // touching this test.
    EXPECT_NE(backend.clipboard->find(".name = \"Moved\", "), std::string::npos) << *backend.clipboard;
    EXPECT_NE(backend.clipboard->find(".margin = .{ .x = 40, .y = 30, .w = 4, .h = 4, }, "), std::string::npos)
        << *backend.clipboard;
    EXPECT_EQ(listed(win.toasts), 1u);

    const ProbeWidget* reset = probeFind(probe, "Icon", "Reset Option Override");
    ASSERT_NE(reset, nullptr);
    clickOn("Icon", "Reset Option Override");
    EXPECT_TRUE(debugState().options_overrides.empty());
    step();
    EXPECT_EQ(probeFind(probe, "Label", row), nullptr);
    // The button was drawn without the override in an earlier frame, but it needs another one to
    // learn its smaller minimum size before its rectangle matches again.
    step();
    EXPECT_EQ(borderScaledRect(target).r, own);
    EXPECT_EQ(target.options.name, "Target");
}

TEST_F(Inspector, TheEditorCopiesTheOverrideWhenThereIsOneAndClosesWhenItsWidgetIsGone) {
    open();
    debugState().widget_id = target.id;
    step();
    clickOn("Label", "Edit Options");
    ASSERT_TRUE(debugState().options_editor_open);
    step();
    EXPECT_NE(probeFind(probe, "Label", hexId(target.id) + " Target (+0)"), nullptr) << "the editor's header";
    EXPECT_NE(probeFind(probe, "Label", "Layout"), nullptr);
    EXPECT_NE(probeFind(probe, "Label", "Style"), nullptr);

    // The editor's copy is of the working options: the override's once there is one.
    Options moved = target.options;
    moved.name = "Moved";
    // Stored directly, past the editor, to show that the open editor takes up an override it did
    // not make itself.
    optionsOverrideStore(debugState().options_overrides, target.id, moved, target.src);
    step();
    clickOn("Icon", "Copy Options");
    ASSERT_TRUE(backend.clipboard.has_value());
    EXPECT_TRUE(backend.clipboard->starts_with(".{ .name = \"Moved\", .role = .button, ")) << *backend.clipboard;
    EXPECT_EQ(listed(win.toasts), 1u);

    // The button does not register in this frame, and the editor cannot go on without its widget.
    frame(kMs, [] {});  // the program draws nothing
    EXPECT_FALSE(debugState().options_editor_open);
}

// A screen tall enough for the options editor with either page open.
struct InspectorPages : Inspector {
    void SetUp() override {
        // The backend's size is set before the window is made, because the base SetUp creates it
        // from the backend.
        backend.pixel_size = backend.window_size = Size{1400, 1600};
        Inspector::SetUp();
    }
    // Opens the options editor on the program's button, on the given tab.
    void editTarget(std::string_view tab) {
        open();
        // Chosen directly, which spares typing the id; the frame after it lets the inspector meet
        // the widget before the editor opens.
        debugState().widget_id = target.id;
        step();
        clickOn("Label", "Edit Options");
        step();
        clickOn("Label", tab);
        for (int i = 0; i < 3; ++i) step();  // floating windows settle their size
    }
    // Null means that the widget has no override. The pointer leads into the map and is good only
    // while that entry stays.
    const OptionsOverride* stored() const {
        auto it = debugState().options_overrides.find(target.id);
        return it == debugState().options_overrides.end() ? nullptr : &it->second;
    }
};

// Looking at a page stores nothing, so the widget goes on following its
// program; a click on one of its fields stores the override, which reaches
// the widget at the next frame.
TEST_F(InspectorPages, AnEditOnEachPageStoresAnOverrideAndViewingStoresNone) {
    struct Row {
        const char* tab;
        const char* field;  // the label of a switch that sets an unset field
        // Tells whether the field is set; the same test is run on the stored override and on what
        // the button registered.
        bool (*set)(const Options& o);
    } rows[] = {
        {"Layout", "max_size_content", [](const Options& o) { return o.max_size_content.has_value(); }},
        {"Style", "font not set", [](const Options& o) { return o.font.has_value(); }},
    };
    // Not one of the fields clicked below, so finding it unchanged shows that an override keeps
    // the whole record and not only the edited field.
    target_options.tab_index = 3;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tab);
        // Drops the override and the editor of the previous round, without which the second page
        // would not start from an unedited widget.
        debugState() = Debug{};
        editTarget(r.tab);
        ASSERT_TRUE(debugState().options_editor_open);
        ASSERT_NE(probeFind(probe, "Label", r.field), nullptr);
        EXPECT_EQ(stored(), nullptr) << "viewing the page";
        EXPECT_FALSE(r.set(target.options));

        // The release frame stores the override after the button was drawn. The frame that clickOn
        // adds then registers the button with it, so both records can be checked right away.
        clickOn("Label", r.field);
        ASSERT_NE(stored(), nullptr);
        EXPECT_TRUE(r.set(stored()->options));
        EXPECT_TRUE(r.set(target.options)) << "the widget registered with the override";
        EXPECT_EQ(target.options.name, "Target") << "the rest of its options kept";
        EXPECT_EQ(target.options.tab_index, std::optional<std::uint16_t>(3));
    }
}

// ---- The Info page -------------------------------------------------------------------------------------

TEST(InspectorInfoPage, LabelsAndRectsReadAsTheirFields) {
    struct Row {
        const char* name;
        std::optional<AccessibleLabel> label;
        std::string text;
    };
    // Ids print in hexadecimal without padding, so 0x2a reads "2a" and zero reads "0".
    const Row rows[] = {
        {"unset", std::nullopt, "null"},
        {"by id", LabelById{0x2a}, "by_id = 2a"},
        {"for id zero", LabelForId{0}, "for_id = 0"},
        {"next label widget", LabelSibling::next, "label_widget = next"},
        {"text", std::string_view("Name"), "text = \"Name\""},
    };
    for (const Row& row : rows) EXPECT_EQ(infoLabelText(row.label), row.text) << row.name;
    // Height comes before width in this text, and whole numbers carry no decimals.
    EXPECT_EQ(infoRectText(Rect{10, 20, 30.5f, 40}), "x = 10, y = 20, h = 40, w = 30.5");
    EXPECT_EQ(infoRectText(std::nullopt), "null");
}

TEST_F(Inspector, TheInfoPageShowsTheRegisteredFieldsInOneColumnAndStoresNothing) {
    // Clears the name that SetUp gave, so that the row shows "Button". id_extra is set to 0
    // explicitly, since a zero that is set reads "0" and an unset one "null".
    target_options = Options{};
    target_options.id_extra = 0;
    target_options.label = LabelById{0x2a};
    open();
    debugState().widget_id = target.id;
    step();
    clickOn("Label", "Edit Options");
    step();
    clickOn("Label", "Info");
    step();
    step();  // the values line up from the frame after the widest caption is known

    const std::pair<const char*, const char*> rows[] = {
        {"name: ", "Button"},  {"role: ", "button"},   {"tag: ", "null"},
        {"id_extra: ", "0"},   {"label: ", "by_id = 2a"}, {"rect: ", "null"},
    };
    std::optional<float> column;
    for (const auto& [caption, value] : rows) {
        const ProbeWidget* cap = probeFind(probe, "Label", caption);
        ASSERT_NE(cap, nullptr) << caption;
        const ProbeWidget* shown = nullptr;
        // "null" is the value of two rows, so the text alone does not identify a value; it also
        // has to stand at the height of its caption.
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "TextLayout" && w.text == value && w.rect.y == cap->rect.y) shown = &w;
        ASSERT_NE(shown, nullptr) << caption << value;
        // The first row fixes the column, and the values after it must start at the same x
        // although their captions differ in width.
        if (!column) column = shown->rect.x;
        EXPECT_EQ(shown->rect.x, *column) << caption;
    }
    EXPECT_TRUE(debugState().options_overrides.empty());

    // Draws the page alone on an empty record, outside the editor, so each of the six values has
    // to read "null".
    frame(kMs, [] { debugInfoPage(WidgetData{}); });
    std::size_t nulls = 0;
    for (const ProbeWidget& w : probeLastFrame(probe)) nulls += w.kind == "TextLayout" && w.text == "null";
    EXPECT_EQ(nulls, 6u) << "a widget that sets none of the six fields";
}

// ---- Frame capture ------------------------------------------------------------------------------------

TEST_F(Inspector, FrameCaptureKeepsTheNewestFramesUpToItsMaximum) {
    // Three frames are left to capture and two are kept. Of the four steps the first three are
    // captured as 1, 2 and 3; frame 1 is dropped when 3 arrives, and the fourth step captures
    // nothing.
    debugState().frame_capture_left = 3;
    debugState().frame_capture_max = 2;
    for (int i = 0; i < 4; ++i) step();
    const auto& captures = debugState().frame_captures;
    ASSERT_EQ(captures.size(), 2u);
    EXPECT_EQ(captures[0].sequence, 2u);
    EXPECT_EQ(captures[1].sequence, 3u);
    EXPECT_EQ(debugState().frame_capture_left, 0u);
    EXPECT_FALSE(debugState().frame_capturing);
    bool seen = false;
    for (const WidgetCapture& c : captures[1].widgets) {
        if (c.id != target.id) continue;
        seen = true;
        EXPECT_EQ(c.name, "Target");
        EXPECT_EQ(c.border_rect, borderScaledRect(target).r);
        // The button is drawn straight into the window, so the window's id is its parent.
        EXPECT_EQ(c.parent_id, win.id);
    }
    EXPECT_TRUE(seen);
}

// ---- Frame times -----------------------------------------------------------------------------------------

TEST(InspectorFrameTimes, AFrameIsMeasuredInWholeMicroseconds) {
    // Well above zero, so that the row with the earlier clock still has a positive reading.
    constexpr std::int64_t kStart = 5'000'000'000;
    constexpr std::int64_t kMost = std::numeric_limits<std::uint32_t>::max();
    struct Row {
        const char* name;
        std::int64_t elapsed_ns;
        std::uint32_t micros;
    } rows[] = {
        {"nothing", 0, 0},
        {"below a microsecond", 999, 0},
        {"a 60 Hz frame", 16'667'000, 16'667},
        {"the part below a microsecond is dropped, not rounded", 16'667'999, 16'667},
        {"a clock that reads before the start", -5'000, 0},
        {"the most 32 bits hold", kMost * 1000, std::numeric_limits<std::uint32_t>::max()},
        {"beyond it: the most, not wrapped round", (kMost + 2) * 1000, std::numeric_limits<std::uint32_t>::max()},
    };
    for (const Row& r : rows) EXPECT_EQ(frameTimeMicros(kStart, kStart + r.elapsed_ns), r.micros) << r.name;
}

struct FrameTimes : Inspector {
    // The values the last frame's chart shows, read back from its line: the
    // y axis runs from 0 at the bottom of the plotting area (the line's clip)
    // to 50 ms at its top.
    std::vector<double> shownMs() const {
        // Searched from the end for the newest stroke with one point per kept frame, which tells
        // the chart's line from other strokes.
        auto line = std::find_if(backend.draws.rbegin(), backend.draws.rend(), [](const RecordedDraw& d) {
            return d.kind == RenderCommandKind::stroke && d.points == kFrameTimesKept;
        });
        if (line == backend.draws.rend()) {
            // ASSERT cannot be used in a function that returns a value. The empty result makes the
            // caller's check of the size stop the test.
            ADD_FAILURE() << "no chart of the frame times was drawn";
            return {};
        }
        // base() of a reverse iterator is the element after the one found, so this search begins
        // just past the line. Its mesh has one vertex per frame, oldest first.
        auto mesh = std::find_if(line.base(), backend.draws.end(),
                                 [](const RecordedDraw& d) { return d.kind == RenderCommandKind::triangles; });
        if (mesh == backend.draws.end()) return {};
        const RectPhysical area = line->clip;
        std::vector<double> ms;
        // Screen y grows downward, so the height is measured from the bottom of the area: in an
        // area 100 high, a vertex 60 above the bottom reads 30 ms.
        for (const Vertex& v : mesh->mesh.vertexes) ms.push_back((area.y + area.h - v.pos.y) / area.h * 50.0);
        return ms;
    }
    // The labels "Frame Times" of the last frame: the debug window's button
    // and the frame-time window's header.
    std::size_t frameTimesLabels() const {
        std::size_t n = 0;
        for (const ProbeWidget& w : probeLastFrame(probe)) n += w.kind == "Label" && w.text == "Frame Times";
        return n;
    }
    bool frameTimesShown() const { return frameTimesLabels() > 0; }
};

// The window shows without the debug window; each frame adds the time from
// its start to the chart, newest at the right, after 400 zeros.
TEST_F(FrameTimes, EachFrameAddsItsTimeInMillisecondsAfterZeros) {
    debugState().frame_times_open = true;
    // Chosen around the whole microsecond: 16'667'999 ns loses its last 999 and shows as 16.667
    // ms, and 500 ns shows as 0.
    const std::int64_t works[] = {16'667'999, 500, 30 * kMs, 16'667'000};
    for (std::int64_t ns : works) {
        // Only the draws of the last frame remain for shownMs and for the axis texts.
        backend.draws.clear();
        app_ns = ns;
        step();
    }
    EXPECT_FALSE(debugState().open);
    EXPECT_TRUE(frameTimesShown());
    EXPECT_NE(layoutStarting("Shows time (ms) between Window.begin/end for last 400 frames."), nullptr);

    const std::vector<double> ms = shownMs();
    ASSERT_EQ(ms.size(), kFrameTimesKept);
    const double want[] = {16.667, 0, 30, 16.667};
    // The tolerance is a fifth of a microsecond, so a time rounded up to 16.668 would fail.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(ms[kFrameTimesKept - 4 + i], want[i], 2e-4) << i;
    for (std::size_t i = 0; i + 4 < kFrameTimesKept; ++i) ASSERT_NEAR(ms[i], 0, 2e-4) << i;

    std::vector<std::string> texts;
    for (const RecordedDraw& d : backend.draws)
        if (d.kind == RenderCommandKind::text && (d.text == "ms" || d.text.ends_with(".00"))) texts.push_back(d.text);
    // The axis runs to 50 ms, but the top value gets no label.
    EXPECT_EQ(texts, (std::vector<std::string>{"ms", "0.00", "10.00", "20.00", "30.00", "40.00"}));
}

// The debug window's button and the window's own close button take effect
// from the next frame; a frame without the window forgets the history.
TEST_F(FrameTimes, TheButtonOpensItAtTheNextFrameAndClosingForgetsTheHistory) {
    open();
    app_ns = 10 * kMs;
    // Stops at the frame of the click, where the debug window has just set the flag and the
    // frame-time window has already missed its turn.
    clickOn("Label", "Frame Times", false);
    ASSERT_TRUE(debugState().frame_times_open);
    EXPECT_EQ(frameTimesLabels(), 1u) << "the button only: the window is drawn ahead of it";
    step();
    EXPECT_EQ(frameTimesLabels(), 2u) << "the button and the window's header";

    // With the debug window gone, the close icon found below is the frame-time window's own.
    debugState().open = false;
    step();
    step();
    clickOn("Icon", "close", false);
    EXPECT_FALSE(debugState().frame_times_open);
    EXPECT_TRUE(frameTimesShown()) << "the frame of the click still draws";
    // The first frame without the window, and the one that drops the history of 10 ms frames.
    step();
    EXPECT_FALSE(frameTimesShown());

    debugState().frame_times_open = true;
    app_ns = 20 * kMs;
    for (int i = 0; i < 2; ++i) {
        backend.draws.clear();
        step();
    }
    const std::vector<double> ms = shownMs();
    ASSERT_EQ(ms.size(), kFrameTimesKept);
    // Both frames since reopening took 20 ms. Had the earlier 10 ms frames been kept, they would
    // count here as well.
    EXPECT_EQ(std::count_if(ms.begin(), ms.end(), [](double v) { return v > 1; }), 2)
        << "only the frames since reopening";
}

// Drawn ahead of the debug window's reset of the mode, the window's own
// widgets are found under the pointer like the program's.
TEST_F(FrameTimes, ItsWidgetsCanBePickedUnlikeTheDebugWindows) {
    debugState().frame_times_open = true;
    open();
    // Set directly, so that no click is needed; until_esc also keeps the pick running through the
    // step.
    debugState().mode = DebugMode::until_esc;
    const ProbeWidget* about = layoutStarting("Shows time (ms)");
    ASSERT_NE(about, nullptr);
    // Two units inside the corner is enough to be over the text.
    move(Point{about->rect.x + 2, about->rect.y + 2});
    step();
    // Looked up again, since the earlier record described the previous frame.
    EXPECT_EQ(debugState().widget_id, layoutStarting("Shows time (ms)")->id);
}

}  // namespace
}  // namespace ridaz::vodi::test
