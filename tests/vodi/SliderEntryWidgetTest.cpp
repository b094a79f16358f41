// Slider entries driven frame by frame on the test backend: drags with and
// without bounds, the arrow keys, typed digits, the switch to the text field
// by ctrl-click, Enter and finger tap, and its commit by Enter and focus loss.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// Checks the format parser at compile time, then plays a user's input against one slider entry and
// compares the caller's value, the returned flag and what was drawn. The input helpers only queue
// events; nothing reacts until step() runs a frame, which calls draw() and keeps in `written`
// whether the entry wrote its value. Pointer positions come from the WidgetData the last draw
// filled in, so a frame must run before the pointer is placed. A switch between slider and text
// field shows one frame after the event that causes it, hence the additional step() before many
// checks.
static_assert(SliderEntryFormat("{d:.0}s").before.empty() && SliderEntryFormat("{d:.0}s").after == "s" &&
              SliderEntryFormat("{d:.0}s").digits == 0);
static_assert(SliderEntryFormat("rotation: {d:0.2}").before == "rotation: " &&
              SliderEntryFormat("rotation: {d:0.2}").digits == 2);
// Without a point there is no digit count at all, which differs from a count of 0: such a label
// shows 12.5 as 12.5, not rounded to a whole number.
static_assert(!SliderEntryFormat("Size: {d:0}").digits && !SliderEntryFormat("corner_radius: {d}").digits);
static_assert(SliderEntryFormat("Line height: {d:0.1}").digits == 1);

// An entry placed at (10, 10) whose content box is 120 by 20 units: the knob
// is 20 and the knob's centre travels 100 units from `left()`.
struct SliderEntries : WindowFixture {
    // SetUp hooks this into the window; textMode() and label() search it for the widgets the frame
    // drew.
    FrameProbe probe;
    float value = 0;
    SliderEntryInitOptions init;
    SliderEntryFormat format = "{d:0.2}";
    Options options;
    WidgetData wd;
    bool written = false;
    std::string field;  // the text field's text, in text mode

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
        init.value = &value;
        // 14 units of each dimension lie around the content, which leaves 120 by 20. With a travel
        // of 100, a pixel offset from left() is also a percentage of the range.
        options.rect = Rect{10, 10, 134, 34};
    }
    void draw() {
        // Works on a copy, so the options a test has set stay free of the output pointer.
        Options o = options;
        o.data_out = &wd;
        written = sliderEntry(std::source_location::current(), format, init, o);
        // Read back while the frame is still open. The slice is a whole buffer, so the text ends
        // at its first zero byte or, without one, at the buffer's end; with no slice kept the
        // field is empty.
        auto kept = dataGetSlice(wd.id, kEntrySliceKey);
        field = kept ? std::string(kept->data(), ::strnlen(kept->data(), kept->size())) : std::string();
    }
    bool step() {
        frame(kMs, [&] { draw(); });
        return written;
    }
    void focus() {
        focusDrawn([&] { draw(); }, wd);
        // One frame drawn with the focus, so that the events a test queues next meet an entry that
        // already has it.
        step();
    }
    bool textMode() { return probeFind(probe, "TextEntry") != nullptr; }
    const ProbeWidget* label() { return probeFind(probe, "Label"); }
    // Half the knob's width of 20: the knob's centre, not its edge, follows the pointer.
    float left() { return contentScaledRect(wd).r.x + 10; }
    float middleY() { return contentScaledRect(wd).r.y + 10; }
    void move(float x) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{x, middleY()}, MouseButton::none)); }
    void mouse(MouseAction a) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::left)); }
    // Finger presses take fractions of the 800 x 600 window, whereas fingerTo passes plain units.
    void finger(MouseAction a, Point p) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::touch0, Point{p.x / 800, p.y / 600}));
    }
    void fingerTo(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::touch0)); }
    void key(Key k, Mod mod = 0, KeyAction a = KeyAction::down) { ASSERT_TRUE(addEventKey(win, KeyEvent{mod, k, a})); }
    void type(std::string_view t) { ASSERT_TRUE(addEventText(win, t)); }
    // Press at x and release in the next frame; what the press wrote.
    bool click(float x) {
        move(x);
        mouse(MouseAction::press);
        // Kept before the release, whose own step() overwrites `written`.
        const bool w = step();
        mouse(MouseAction::release);
        step();
        return w;
    }
    // Enter while focused; the text field shows from the next frame on.
    void openTextField() {
        key(Key::enter);
        step();
        step();
    }
    // A ctrl-click: the modifiers arrive with the key event before it.
    void ctrlClick() {
        move(left() + 50);
        key(Key::left_control, mods::lcontrol);
        mouse(MouseAction::press);
        step();
        key(Key::left_control, 0, KeyAction::up);
        mouse(MouseAction::release);
        step();
    }
};

TEST_F(SliderEntries, PressesBetweenAndBeyondTheBounds) {
    // Inside the travel the value is snapped, beyond it the bound is taken as it is. So at 100 the
    // value 1.25 is 2.5 intervals of 0.5 and rounds to 3, giving 1.5, while 101 gives 1.25. With
    // one bound the distance from it grows as step · (e^(d/50) - 1): 50 units give 10 + 1.718 with
    // a step of 1, and about 82.8 below a max of 100 with a step near 10, which an interval of 5
    // snaps to 85.
    struct Row {
        const char* name;
        std::optional<float> min, max, interval;
        float at;  // pixels right of the travel's left end
        float want;
    } rows[] = {
        {"37 % of 10..300 is 117.3, snapped to 120", 10, 300, 10, 37, 120},
        {"right of the travel: exactly max", 10, 300, 10, 101, 300},
        {"left of the travel: min", 10, 300, 10, -5, 10},
        {"the right end snaps past max", 0, 1.25f, 0.5f, 100, 1.5f},
        {"one pixel further: exactly max", 0, 1.25f, 0.5f, 101, 1.25f},
        {"min only: left of the travel", 10, {}, {}, -5, 10},
        {"min only: 50 units grow by e - 1 steps", 10, {}, {}, 50, 10 + (std::exp(1.0f) - 1)},
        {"max only: right of the travel", {}, 100, {}, 101, 100},
        {"max only: 50 units below", {}, 100, {}, 50, 100 - 9.999996f * (std::exp(1.0f) - 1)},
        {"max only, interval 5", {}, 100, 5, 50, 85},
    };
    for (const Row& r : rows) {
        init.min = r.min;
        init.max = r.max;
        init.interval = r.interval;
        value = 50;
        // Draws with the row's bounds before left() is read and the press is placed.
        step();
        EXPECT_TRUE(click(left() + r.at)) << r.name;
        EXPECT_NEAR(value, r.want, 1e-4) << r.name;
    }
}

TEST_F(SliderEntries, ADragWithoutBoundsGrowsFromWhereItStarted) {
    // The step is a tenth of the power of ten at or below the magnitude: 250 gives 100 and so 10,
    // -0.5 gives 0.1 and so 0.01. Zero has no such power and gets 0.1.
    EXPECT_FLOAT_EQ(sliderEntryStep(250), 9.999996f);
    EXPECT_FLOAT_EQ(sliderEntryStep(-0.5f), 0.01f);
    EXPECT_EQ(sliderEntryStep(0), 0.1f);
    value = 250;
    step();
    move(left() + 20);
    mouse(MouseAction::press);
    EXPECT_TRUE(step()) << "a press without movement writes the value again";
    EXPECT_EQ(value, 250);
    move(left() + 70);
    EXPECT_TRUE(step());
    // 50 units right of the press: 250 + 10 · (e - 1) = 267.18.
    EXPECT_NEAR(value, 267.18f, 0.01f);
    move(left() - 30);
    step();
    // The offset counts from the press, not from the previous motion: 50 units left of it gives
    // 250 - 17.18, whatever the drag did in between.
    EXPECT_NEAR(value, 232.82f, 0.01f);
    move(700);
    step();
    EXPECT_GT(value, 1000) << "the drag goes on outside the entry";
    mouse(MouseAction::release);
    EXPECT_FALSE(step());
    frame(kMs, [&] {
        draw();
        EXPECT_FALSE(dataGet<float>(wd.id, kSliderEntryStartXKey)) << "the release forgets the start";
    });
}

TEST_F(SliderEntries, TheArrowKeysStepAndClamp) {
    struct Row {
        const char* name;
        float from;
        std::optional<float> min, max, interval;
        Key key;
        float want;
    } rows[] = {
        {"interval up, clamped to max", 295, 10, 300, 10, Key::right, 300},
        {"interval down", 100, 10, 300, 10, Key::left, 90},
        {"5 % of the magnitude without interval", 100, {}, {}, {}, Key::right, 105},
        {"5 % of a negative value", -100, {}, {}, {}, Key::left, -105},
        {"0 without interval does not move", 0, {}, {}, {}, Key::right, 0},
        {"no snapping", 13, {}, {}, 10, Key::right, 23},
    };
    // Once is enough for all the rows, since the arrow keys leave the focus where it is.
    focus();
    for (const Row& r : rows) {
        value = r.from;
        init.min = r.min;
        init.max = r.max;
        init.interval = r.interval;
        key(r.key);
        // A key press reports a write even where the number stays the same, as with 5 % of 0.
        EXPECT_TRUE(step()) << r.name;
        EXPECT_FLOAT_EQ(value, r.want) << r.name;
    }
    key(Key::right, 0, KeyAction::up);
    EXPECT_FALSE(step()) << "a release does nothing";
}

TEST_F(SliderEntries, TypedCharactersReplaceTheValueAtOnce) {
    init.min = 10;
    init.max = 300;
    focus();
    type("7");
    EXPECT_TRUE(step());
    EXPECT_EQ(value, 10) << "7, clamped to min";
    // Each text event stands for the whole value, so 250 follows the 7 without becoming 7250.
    type("250");
    step();
    EXPECT_EQ(value, 250);
    type("x");
    step();
    EXPECT_EQ(value, 10) << "no number: min";
    // Only min goes; max still stands, so the fallback to 0 comes from the missing min.
    init.min.reset();
    type("x");
    step();
    EXPECT_EQ(value, 0) << "no number and no min: 0";
    // Typing in slider mode writes directly and never switches to the field.
    EXPECT_FALSE(textMode());
}

TEST_F(SliderEntries, CtrlClickOpensTheTextFieldAndEnterCommitsTheRoundedValue) {
    value = 0.12345f;
    focus();
    ctrlClick();
    EXPECT_EQ(value, 0.12345f) << "the ctrl-press changes nothing";
    EXPECT_FALSE(captured(win, wd.id));
    step();
    ASSERT_TRUE(textMode());
    // The field is filled with three decimals although the label's format asks for two. Enter
    // commits that text even when it was not edited, so 0.12345 becomes 0.123.
    EXPECT_EQ(field, "0.123");
    EXPECT_FALSE(label()) << "no label in text mode";
    key(Key::enter);
    EXPECT_TRUE(step());
    EXPECT_FLOAT_EQ(value, 0.123f);
    step();
    EXPECT_FALSE(textMode());
}

TEST_F(SliderEntries, TextModeCommitsClampedAndCancelsOnEscapeOrNoNumber) {
    // A `want` of 100 is the starting value, untouched. 1e3 parses as 1000 and is then clamped to
    // 300.
    struct Row {
        const char* name;
        const char* typed;
        Key end;
        float want;
        bool written;
    } rows[] = {
        {"1e3 above max", "1e3", Key::enter, 300, true},
        {"within the bounds", "42.5", Key::enter, 42.5f, true},
        {"letters", "abc", Key::enter, 100, false},
        {"escape", "42", Key::escape, 100, false},
    };
    init.min = 10;
    init.max = 300;
    for (const Row& r : rows) {
        value = 100;
        focus();
        openTextField();
        ASSERT_TRUE(textMode()) << r.name;
        type(r.typed);
        step();
        EXPECT_EQ(field, r.typed) << r.name << ": the first typing replaces the whole text";
        key(r.end);
        // The frame that handles the closing key still belongs to the text field; the slider is
        // back in the following one, which the next step() draws.
        EXPECT_EQ(step(), r.written) << r.name;
        EXPECT_FLOAT_EQ(value, r.want) << r.name;
        step();
        EXPECT_FALSE(textMode()) << r.name;
    }
}

TEST_F(SliderEntries, LosingTheFocusCommitsTheText) {
    value = 5;
    focus();
    openTextField();
    type("42");
    step();
    frame(kMs, [&] {
        // Cleared inside the frame and before the draw, so the entry finds its focus gone and must
        // commit in this very draw.
        setFocusedWidget(win, std::nullopt, std::nullopt, std::nullopt);
        draw();
        EXPECT_TRUE(written);
    });
    EXPECT_EQ(value, 42);
    step();
    EXPECT_FALSE(textMode());
}

TEST_F(SliderEntries, EnterInSliderModeIsLeftForOthersAndAsksForTheNextFrame) {
    focus();
    step();
    step();
    // A frame returns how long the window may wait; 0 asks for the next frame at once, which an
    // idle entry must not do.
    EXPECT_NE(frame(kMs, [&] { draw(); }), std::optional<std::uint32_t>(0)) << "a quiet frame asks for none";
    key(Key::enter);
    // Starts as true so that the check below also fails when no key event is found.
    bool handled = true;
    auto end = frame(kMs, [&] {
        draw();
        for (const Event& e : win.events)
            if (e.key()) handled = e.handled;
    });
    EXPECT_FALSE(handled);
    EXPECT_EQ(end, std::optional<std::uint32_t>(0)) << "the text field shows in the next frame at once";
    step();
    EXPECT_TRUE(textMode());
}

TEST_F(SliderEntries, TheKeypadEnterNeitherOpensNorCommits) {
    value = 3;
    focus();
    key(Key::kp_enter);
    step();
    step();
    EXPECT_FALSE(textMode());
    openTextField();
    ASSERT_TRUE(textMode());
    type("9");
    // The typed 9 stays in the field uncommitted, so the value must still be 3 after two more
    // frames.
    key(Key::kp_enter);
    step();
    step();
    EXPECT_TRUE(textMode());
    EXPECT_EQ(value, 3);
}

TEST_F(SliderEntries, AFingerTapOpensTheTextFieldAndAFingerDragMovesTheValue) {
    init.min = 0;
    init.max = 100;
    value = 50;
    step();
    // 20 units into a travel of 100 over 0..100: a press that counted at once would set 20, so the
    // value staying at 50 shows that the finger waits.
    const Point p{left() + 20, middleY()};
    finger(MouseAction::press, p);
    EXPECT_FALSE(step()) << "a finger waits for its drag";
    fingerTo(Point{p.x + 2, p.y});
    step();
    EXPECT_EQ(value, 50) << "within the tap slop";
    fingerTo(Point{p.x + 40, p.y});
    EXPECT_TRUE(step());
    // The pointer is now at 60 of 100. The value jumps there instead of moving 40 on from 50.
    EXPECT_NEAR(value, 60, 1e-4) << "the drag started: the pointer's place counts";
    finger(MouseAction::release, Point{p.x + 40, p.y});
    step();
    // A field opened by mistake would show only in this second frame.
    step();
    EXPECT_FALSE(textMode()) << "a drag is no tap";
    // Compared at the end to show that the tap opens the field without writing a value.
    const float dragged = value;

    finger(MouseAction::press, p);
    step();
    finger(MouseAction::release, p);
    EXPECT_FALSE(step());
    step();
    EXPECT_TRUE(textMode());
    EXPECT_EQ(value, dragged);
}

TEST_F(SliderEntries, TheLabelShowsTheFormattedValueOrTheCallersText) {
    // Without a digit count the number is written in its shortest form and without an exponent, so
    // 1e-6 shows as 0.000001. A count of 0 rounds, so 59.6 shows as 60.
    struct Row {
        SliderEntryFormat format;
        float value;
        const char* shown;
    } rows[] = {
        {"{d:.0}s", 120, "120s"},
        {"{d:0.2}", 128, "128.00"},
        {"{d}", 0.1f, "0.1"},
        {"corner_radius: {d}", 1e-6f, "corner_radius: 0.000001"},
        {"Size: {d:0}", 12.5f, "Size: 12.5"},
        {"Line height: {d:0.1}", 1.3f, "Line height: 1.3"},
        {"max fps: {d:0.0}", 59.6f, "max fps: 60"},
    };
    for (const Row& r : rows) {
        format = r.format;
        value = r.value;
        step();
        ASSERT_TRUE(label()) << r.shown;
        EXPECT_EQ(label()->text, r.shown);
    }
    // The caller's text replaces the whole label, prefix and number alike.
    init.label = "Interval";
    step();
    EXPECT_EQ(label()->text, "Interval");
}

TEST_F(SliderEntries, ATallEntryIgnoresThePointerButDrawsItsKnob) {
    // The usual rectangle with its sides swapped; being taller than wide is what makes the entry
    // leave the press alone.
    options.rect = Rect{10, 10, 34, 134};
    // A colour nothing else here is given, so fills in it can be counted as knobs.
    options.color_fill_press = Color{9, 8, 7, 255};
    init.min = 0;
    init.max = 10;
    value = 5;
    step();
    const RectPhysical c = contentScaledRect(wd).r;
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{c.x + 5, c.y + 50}, MouseButton::none));
    mouse(MouseAction::press);
    int knobs = 0;
    frame(kMs, [&] {
        draw();
        // The recorded commands are counted before the frame closes; each match adds 1.
        for (const RenderCommand& rc : win.subwindows.front().render_cmds)
            if (const auto* f = std::get_if<ConvexFillCommand>(&rc.payload))
                knobs += f->options.color == *options.color_fill_press;
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(knobs, 1);
    // Ends the press, so no button is left down when the window is torn down.
    mouse(MouseAction::release);
    step();
}

// At rest, untouched, the field shows its outline in the border colour: its
// fill may be the fill around it, and the knob alone would read as an
// empty square beside the value.
TEST_F(SliderEntries, AtRestTheFieldShowsItsOutline) {
    // An unusual colour again, so that a stroke in it can only be the border.
    const Color edge{3, 2, 1, 255};
    options.color_border = edge;
    init.min = 10;
    init.max = 300;
    value = 10;
    step();
    int outlines = 0;
    frame(kMs, [&] {
        draw();
        for (const RenderCommand& rc : win.subwindows.front().render_cmds)
            if (const auto* st = std::get_if<StrokeCommand>(&rc.payload)) outlines += st->options.color == edge;
    });
    EXPECT_EQ(outlines, 1);
}

TEST_F(SliderEntries, TheKnobShowsOnlyWithBothBounds) {
    const Color press{9, 8, 7, 255};
    options.color_fill_press = press;
    // Runs a whole frame and returns the knobs drawn in it, so each call sees the bounds set just
    // before.
    auto knobs = [&] {
        int n = 0;
        frame(kMs, [&] {
            draw();
            for (const RenderCommand& c : win.subwindows.front().render_cmds)
                if (const auto* f = std::get_if<ConvexFillCommand>(&c.payload)) n += f->options.color == press;
        });
        return n;
    };
    // With min alone a value has no fraction of a range, and so no place for a knob.
    init.min = 0;
    EXPECT_EQ(knobs(), 0);
    init.max = 10;
    EXPECT_EQ(knobs(), 1);
}

TEST_F(SliderEntries, AByteWithoutLimitsStaysWithinZeroTo255) {
    std::uint8_t byte = 100;
    SliderEntryByteOptions byte_init;
    byte_init.value = &byte;
    // The fixture's draw() calls the float version, so this test brings its own draw and step for
    // the byte version.
    auto drawByte = [&] {
        Options o = options;
        o.data_out = &wd;
        written = sliderEntryByte(std::source_location::current(), "{d:0.2}", byte_init, o);
    };
    auto byteStep = [&] { frame(kMs, drawByte); };
    focusDrawn(drawByte, wd);
    // Out of range numbers clamp to 0 or 255, a fraction is cut off rather than rounded, and nan,
    // which compares with neither limit, ends as 0.
    struct Row {
        const char* typed;
        std::uint8_t want;
    } rows[] = {{"300", 255}, {"-5", 0}, {"12.9", 12}, {"nan", 0}};
    for (const Row& r : rows) {
        type(r.typed);
        byteStep();
        EXPECT_TRUE(written) << r.typed;
        EXPECT_EQ(byte, r.want) << r.typed;
    }
    move(left() + 50);
    // No limits are set, yet the pointer maps over 0..255 as if both were: the middle of the
    // travel is 127.5.
    mouse(MouseAction::press);
    byteStep();
    EXPECT_EQ(byte, 127) << "half of 255, cut toward zero";
    move(left() + 500);
    byteStep();
    EXPECT_EQ(byte, 255) << "dragged past the right end";
    mouse(MouseAction::release);
    byteStep();
}

TEST(SliderEntryFormatTest, AFormatWithoutAPlaceholderEndsTheProcess) {
    // In turn: no placeholder, no number after the colon, a point without a digit, no closing
    // brace, and two precision digits where one is allowed. The strings go through a run-time loop
    // because a constant expression would fail to compile instead of ending the process; each
    // death runs in a child process, so the loop goes on.
    for (std::string bad : {"no placeholder", "{d:x}", "{d:0.}", "{d", "{d:0.21}"}) {
        EXPECT_DEATH((void)SliderEntryFormat(std::string_view(bad)), "has no \\{d\\}") << bad;
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
