// Sliders driven frame by frame on the test backend: presses and drags by
// mouse, the arrow keys, typed text, the knob's place and colours, and the
// fraction check on entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/editors/SliderWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// A filled shape of the frame: its bounds and colour.
struct Fill {
    RectPhysical bounds;
    Color color;
};

// Walks only the first subwindow and keeps the convex fills in the order they were recorded, so a
// search from the front finds the earliest fill of a colour. Other commands and fills without
// points are skipped.
std::vector<Fill> frameFills(const Window& win) {
    std::vector<Fill> out;
    for (const RenderCommand& c : win.subwindows.front().render_cmds) {
        const auto* f = std::get_if<ConvexFillCommand>(&c.payload);
        if (!f || f->points.empty()) continue;
        // The box starts as the first point and only grows from there, which is why an empty point
        // list has to be skipped beforehand.
        float x0 = f->points[0].x, x1 = x0, y0 = f->points[0].y, y1 = y0;
        for (Point p : f->points) {
            x0 = std::min(x0, p.x);
            x1 = std::max(x1, p.x);
            y0 = std::min(y0, p.y);
            y1 = std::max(y1, p.y);
        }
        out.push_back(Fill{RectPhysical{x0, y0, x1 - x0, y1 - y0}, f->options.color});
    }
    return out;
}

// A slider placed at (10, 10) whose content box is 200 by 20 (horizontal) or
// 20 by 200 (vertical): its knob is 20 and its travel 180 units.
struct Sliders : WindowFixture {
    FrameProbe probe;
    // The slider reads and writes this through init.fraction, so a test sets the starting value by
    // plain assignment and reads the result here after a frame.
    float fraction = 0.5f;
    SliderInitOptions init;
    Options options;
    // Filled by draw() through data_out. content(), focus() and the capture checks read it, so a
    // frame must have run before they mean anything.
    WidgetData wd;
    bool changed = false;
    std::vector<Fill> fills;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
        init.fraction = &fraction;
    }
    void use(Direction dir) {
        init.dir = dir;
        // The outer rect is 4 units larger than the content box on both axes: 204 - 4 = 200 and 24
        // - 4 = 20.
        options.rect = dir == Direction::horizontal ? Rect{10, 10, 204, 24} : Rect{10, 10, 24, 204};
    }
    void draw() {
        // Works on a copy, so data_out never ends up in the options a test has set.
        Options o = options;
        o.data_out = &wd;
        changed = slider(std::source_location::current(), init, o);
        // Taken while the frame is still open, right after the slider, so the list holds what has
        // been recorded up to that point.
        fills = frameFills(win);
    }
    bool step() {
        frame(kMs, [&] { draw(); });
        return changed;
    }
    void focus() { focusDrawn([&] { draw(); }, wd); }
    RectPhysical content() { return contentScaledRect(wd).r; }
    RectPhysical knob() {
        const ProbeWidget* k = probeFind(probe, "Box");
        EXPECT_NE(k, nullptr);
        // EXPECT_NE reports a missing knob but does not leave the function, so the null case still
        // needs a value to return.
        return k ? k->rect : RectPhysical{};
    }
    // The track's left end plus `t` of its length, at the track's height.
    Point alongTrack(float t) {
        RectPhysical c = content();
        // The 10 is half the knob, because the pointer stands for the knob's centre. With t = 0.25
        // the point lies 10 + 45 = 55 units from the content box's left edge.
        return Point{c.x + 10 + 180 * t, c.y + 10};
    }
    // The input helpers only queue an event; the slider reacts in the next step(). Several events
    // queued before one step() are handled in that same frame.
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none)); }
    void mouse(MouseAction a) { ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::left)); }
    void key(Key k, KeyAction a = KeyAction::down) { ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, a})); }
};

TEST_F(Sliders, TheKnobSitsAtTheFractionAndTheValuePartSpansUpToIt) {
    struct Row {
        const char* name;
        Direction dir;
        float fraction;
        Point knob;  // offset from the content box's corner
    } rows[] = {
        {"horizontal 0: left end", Direction::horizontal, 0, {0, 0}},
        {"horizontal 1: right end", Direction::horizontal, 1, {180, 0}},
        {"horizontal 0.25", Direction::horizontal, 0.25f, {45, 0}},
        {"vertical 1: top", Direction::vertical, 1, {0, 0}},
        {"vertical 0: bottom", Direction::vertical, 0, {0, 180}},
    };
    const Color highlight = themeStyleColor(win.theme, StyleKind::highlight, ColorKind::fill);
    for (const Row& r : rows) {
        use(r.dir);
        fraction = r.fraction;
        step();
        step();
        const RectPhysical c = content(), k = knob();
        // The knob's corner moves by 180 times the fraction: 0.25 gives 45. Vertically the
        // direction is reversed, so fraction 1 gives 0 and fraction 0 gives 180.
        EXPECT_EQ(k.x - c.x, r.knob.x) << r.name;
        EXPECT_EQ(k.y - c.y, r.knob.y) << r.name;
        EXPECT_EQ(k.w, 20) << r.name;
        EXPECT_EQ(k.h, 20) << r.name;
        // The value part is the first fill in the highlight colour; it is
        // empty at 0, whole at 1.
        auto bar = std::find_if(fills.begin(), fills.end(), [&](const Fill& f) { return f.color == highlight; });
        const float along = 180 * r.fraction;
        // At 0 the slider may record no value part or one thinner than a unit; both count as
        // empty.
        if (r.fraction == 0) {
            EXPECT_TRUE(bar == fills.end() || (r.dir == Direction::horizontal ? bar->bounds.w : bar->bounds.h) < 1)
                << r.name;
        } else {
            // Must stop the test on failure, since the next check dereferences the iterator.
            ASSERT_NE(bar, fills.end()) << r.name;
            EXPECT_NEAR(r.dir == Direction::horizontal ? bar->bounds.w : bar->bounds.h, along, 1) << r.name;
        }
    }
}

TEST_F(Sliders, APressJumpsToThePointerAndTheDragClampsAndGoesOnOutside) {
    use(Direction::horizontal);
    step();
    move(alongTrack(0));
    mouse(MouseAction::press);
    // Motion and press arrive in one frame, and that frame already moves the fraction from 0.5 to
    // 0.
    EXPECT_TRUE(step());
    EXPECT_EQ(fraction, 0) << "exactly 0 at the left end";
    EXPECT_TRUE(captured(win, wd.id));

    move(alongTrack(0.75f));
    EXPECT_TRUE(step());
    EXPECT_FLOAT_EQ(fraction, 0.75f);
    // The slider ends near x = 214, so 700 lies past its right end and clamps to 1. The height
    // plays no part in a horizontal drag.
    move(Point{700, 500});
    EXPECT_TRUE(step()) << "far outside, the button still held";
    EXPECT_EQ(fraction, 1);
    move(Point{0, 500});
    step();
    EXPECT_EQ(fraction, 0);

    mouse(MouseAction::release);
    EXPECT_FALSE(step()) << "the release changes nothing";
    EXPECT_FALSE(captured(win, wd.id));
    // This point would give 0.5 if the drag were still going, so an unchanged 0 shows that the
    // release ended it.
    move(alongTrack(0.5f));
    EXPECT_FALSE(step()) << "motion without the button is only hover";
    EXPECT_EQ(fraction, 0);
}

TEST_F(Sliders, AVerticalSliderIsZeroAtTheBottom) {
    use(Direction::vertical);
    step();
    const RectPhysical c = content();
    // A quarter of the travel down from the top, 45 of 180 units, leaves three quarters below the
    // pointer, hence 0.75.
    move(Point{c.x + 10, c.y + 10 + 180 * 0.25f});
    mouse(MouseAction::press);
    EXPECT_TRUE(step());
    EXPECT_FLOAT_EQ(fraction, 0.75f);
    mouse(MouseAction::release);
    step();
}

TEST_F(Sliders, ArrowKeysStepByATwentiethWhileFocused) {
    use(Direction::horizontal);
    struct Row {
        const char* name;
        float from;
        Key key;
        KeyAction action;
        float want;
        bool changed;
    } rows[] = {
        {"right at 0.98 stops at 1", 0.98f, Key::right, KeyAction::down, 1, true},
        {"left at 0.02 stops at 0", 0.02f, Key::left, KeyAction::down, 0, true},
        {"up steps up", 0.5f, Key::up, KeyAction::down, 0.55f, true},
        {"down steps down", 0.5f, Key::down, KeyAction::down, 0.45f, true},
        {"a held key repeats", 0.5f, Key::right, KeyAction::repeat, 0.55f, true},
        {"a release does nothing", 0.5f, Key::right, KeyAction::up, 0.5f, false},
    };
    // Focus is taken once and has to last through all rows; each row resets only the fraction.
    focus();
    for (const Row& r : rows) {
        fraction = r.from;
        key(r.key, r.action);
        // A step is 0.05 and the result is clamped: 0.98 + 0.05 = 1.03 becomes 1, and 0.02 - 0.05
        // = -0.03 becomes 0. A step that is cut short still reports a change.
        EXPECT_EQ(step(), r.changed) << r.name;
        EXPECT_FLOAT_EQ(fraction, r.want) << r.name;
    }
}

TEST_F(Sliders, TabAndEnterReachLaterWidgetsUnhandled) {
    use(Direction::horizontal);
    focus();
    key(Key::tab);
    key(Key::enter);
    frame(kMs, [&] {
        draw();
        int unhandled = 0;
        // Counted after the slider has run but within the same frame, which is the view a widget
        // drawn later would get.
        for (const Event& e : win.events)
            if (const KeyEvent* k = e.key(); k && !e.handled) unhandled += 1;
        EXPECT_EQ(unhandled, 2);
    });
    EXPECT_EQ(fraction, 0.5f);
}

TEST_F(Sliders, TypedTextSetsTheFractionQuietly) {
    use(Direction::horizontal);
    struct Row {
        const char* text;
        float want;
    } rows[] = {
        {"0.25", 0.25f}, {"7", 1}, {"-3", 0}, {"nan", 1}, {"-inf", 0}, {"abc", 0.5f}, {"", 0.5f},
    };
    focus();
    for (const Row& r : rows) {
        // Starting each row from 0.5 makes text that is no number visible: "abc" must leave
        // exactly this value.
        fraction = 0.5f;
        ASSERT_TRUE(addEventText(win, r.text));
        bool consumed = false;
        frame(kMs, [&] {
            draw();
            for (const Event& e : win.events)
                if (e.kind() == EventKind::text) consumed = e.handled;
        });
        // The slider returns false even when the text altered the fraction, so a caller cannot
        // learn of typed input from the return value. The event is consumed even when it does not
        // parse.
        EXPECT_FALSE(changed) << r.text;
        EXPECT_TRUE(consumed) << r.text;
        EXPECT_FLOAT_EQ(fraction, r.want) << r.text;
    }
}

TEST_F(Sliders, ASquareSliderShowsOnlyTheKnobAndIgnoresThePointer) {
    // The content box is 20 by 20, so the knob takes the whole length and the travel is 20 - 20 =
    // 0. No pointer position can then be turned into a fraction.
    options.rect = Rect{10, 10, 24, 24};
    step();
    step();
    const RectPhysical c = content(), k = knob();
    EXPECT_EQ(k.x, c.x);
    EXPECT_EQ(k.w, 20);
    move(Point{c.x + 15, c.y + 10});
    mouse(MouseAction::press);
    EXPECT_FALSE(step());
    EXPECT_TRUE(captured(win, wd.id)) << "the press still captures";
    EXPECT_EQ(fraction, 0.5f);
    move(Point{c.x + 2, c.y + 10});
    EXPECT_FALSE(step());
    EXPECT_EQ(fraction, 0.5f);
}

TEST_F(Sliders, TheDefaultSizeIsTwentyFourSquareAndTheKnobFillsTheShorterSide) {
    // No rect is given here, so the size is the slider's own: a knob of 20 plus the 4 units around
    // the content.
    step();
    step();
    EXPECT_EQ(wd.min_size, (Size{24, 24}));
    const RectPhysical c = content();
    EXPECT_EQ(knob().w, std::min(c.w, c.h));
    EXPECT_EQ(knob().h, std::min(c.w, c.h));
}

// The knob takes the press colour while dragged, even with the pointer far
// away; hovered it takes the hover colour; idle the plain fill.
TEST_F(Sliders, TheKnobColourFollowsHoverAndDrag) {
    use(Direction::horizontal);
    Options look;
    look.color_fill = Color{10, 20, 30, 255};
    look.color_fill_hover = Color{40, 50, 60, 255};
    look.color_fill_press = Color{70, 80, 90, 255};
    options.color_fill = look.color_fill;
    options.color_fill_hover = look.color_fill_hover;
    options.color_fill_press = look.color_fill_press;
    // At 0 the knob's centre is where alongTrack(0) points, so the moves below hit the knob and
    // the press there does not shift it.
    fraction = 0;
    // Colour alone is not enough: the fill must also lie within the knob's left and right edges,
    // give or take one unit, which rules out a fill as long as the track.
    auto knobFilled = [&](Color c) {
        const RectPhysical k = knob();
        return std::any_of(fills.begin(), fills.end(), [&](const Fill& f) {
            return f.color == c && f.bounds.x >= k.x - 1 && f.bounds.x + f.bounds.w <= k.x + k.w + 1;
        });
    };
    step();
    step();
    EXPECT_TRUE(knobFilled(*look.color_fill));
    move(alongTrack(0));
    step();
    EXPECT_TRUE(knobFilled(*look.color_fill_hover));
    mouse(MouseAction::press);
    step();
    move(Point{700, 500});
    step();
    EXPECT_TRUE(knobFilled(*look.color_fill_press));
}

TEST_F(Sliders, AClippedSliderDrawsNoTrackButStillItsKnob) {
    use(Direction::horizontal);
    const Color bar{1, 2, 3, 255};
    init.color_bar = bar;
    step();
    frame(kMs, [&] {
        // The slider covers roughly 10 to 214 across and 10 to 34 down, so this clip does not
        // touch it.
        win.clip_rect = RectPhysical{600, 500, 10, 10};
        draw();
        EXPECT_EQ(probeCount(probe, "Box"), 1u);
    });
    EXPECT_TRUE(std::none_of(fills.begin(), fills.end(), [&](const Fill& f) { return f.color == bar; }));
}

TEST(SliderFraction, OutsideTheUnitRangeOrNotANumberEndsTheProcess) {
    // NaN compares false with both bounds, so a check for "below 0 or above 1" would let it pass;
    // it needs a row of its own.
    for (float bad : {-0.01f, 1.01f, std::numeric_limits<float>::quiet_NaN()}) {
        // The block runs in a child process that is expected to die, so it sets up its own window
        // and opens a frame before calling the slider. The message is a regular expression, hence
        // the escaped brackets.
        EXPECT_DEATH(
            {
                TestBackend backend;
                Window win;
                (void)windowInit(win, WindowInit{testBackendOps(backend), recordingRenderOps()});
                (void)windowBegin(win, windowClockNow(win));
                float f = bad;
                SliderInitOptions init;
                init.fraction = &f;
                slider(std::source_location::current(), init);
            },
            "lies outside \\[0, 1\\]");
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
