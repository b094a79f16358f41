// Buttons driven frame by frame: clicks by mouse, finger and key, the hover
// fade on the test clock, the state colours, and the probe's view.
#include <gtest/gtest.h>

#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ButtonWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// Each frame draws one button and leaves its outcome in `clicked` and its geometry in `wd`. Events
// are queued between frames and take effect in the next one, so a test first draws a frame to
// learn where the button is, then queues events, then draws again.
struct Buttons : WindowFixture {
    FrameProbe probe;
    bool clicked = false;
    WidgetData wd;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    // Runs also when an assertion ends a test early, so a test may set the flag and leave it set.
    void TearDown() override { reduce_motion = false; }

    // The source location is this line for every caller, so the button is the same widget from
    // frame to frame and keeps its state. The options are a copy because `data_out` is set on
    // them.
    void drawButton(Options o = {}) {
        o.data_out = &wd;
        clicked = button(std::source_location::current(), "OK", o);
    }
    // Draws one frame and tells whether the button was clicked in that very frame.
    bool step(std::int64_t ns = kMs) {
        frame(ns, [&] { drawButton(); });
        return clicked;
    }
    // A failed ASSERT in a helper leaves only the helper; the test itself goes on.
    void move(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none)); }
    void mouse(MouseAction a, MouseButton b = MouseButton::left) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, b));
    }
    // Needs an earlier frame: before it `rect_scale` holds no rectangle of the button.
    Point inside() { return Point{wd.rect_scale->r.x + 10, wd.rect_scale->r.y + 10}; }
};

TEST_F(Buttons, PressAndReleaseInsideClickInTheReleaseFrame) {
    step();
    move(inside());
    mouse(MouseAction::press);
    EXPECT_FALSE(step());
    mouse(MouseAction::release);
    EXPECT_TRUE(step());
    EXPECT_FALSE(step()) << "once";
}

TEST_F(Buttons, ReleaseOutsideDoesNotClick) {
    step();
    move(inside());
    mouse(MouseAction::press);
    step();
    // The pointer leaves before the release, so the press that began on the button must not end as
    // a click.
    move(Point{700, 500});
    mouse(MouseAction::release);
    EXPECT_FALSE(step());
}

TEST_F(Buttons, AFingerTapClicks) {
    step();
    Point p = inside();
    // A touch position is a fraction of the window, here 800 by 600, and comes with the event
    // itself, so no motion event goes before it.
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::touch0,
                                    Point{p.x / 800, p.y / 600}));
    EXPECT_FALSE(step());
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::touch0,
                                    Point{p.x / 800, p.y / 600}));
    EXPECT_TRUE(step());
}

TEST_F(Buttons, TheActivateKeysClickWhileFocused) {
    for (Key k : {Key::enter, Key::space}) {
        step();
        // The focus is set after drawing, when the id is known, so the key queued next reaches the
        // button in the following frame.
        frame(kMs, [&] {
            drawButton();
            setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
        });
        // Only the key going down is sent, so that alone must click. The step after it checks that
        // one key press does not click again.
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, k, KeyAction::down}));
        EXPECT_TRUE(step()) << static_cast<int>(k);
        EXPECT_FALSE(step());
    }
}

TEST_F(Buttons, TheProbeShowsTheButtonAndItsCentredLabel) {
    // The first frame measures the label and the button, the second places them by those sizes.
    step();
    step();
    const ProbeWidget* b = probeFind(probe, "Button");
    const ProbeWidget* l = probeFind(probe, "Label", "OK");
    ASSERT_TRUE(b && l);
    EXPECT_NEAR(l->rect.x + l->rect.w / 2, b->rect.x + b->rect.w / 2, 0.5f);
    EXPECT_NEAR(l->rect.y + l->rect.h / 2, b->rect.y + b->rect.h / 2, 0.5f);
}

// A full fade takes 0.12 s: at 30 ms a frame it steps a quarter each frame,
// also though the state colours are asked for twice a frame (background and
// label), then back when the pointer leaves.
TEST_F(Buttons, HoverFadesInOverTwelveHundredthsOfASecondAndBack) {
    step();
    move(inside());
    std::vector<float> seen;
    auto fadeStep = [&] {
        frame(30 * kMs, [&] {
            drawButton();
            // A fade that was never stored shows up as -1 and so fails the comparison instead of
            // passing for 0.
            seen.push_back(dataGet<float>(wd.id, kHoverFadeKey).value_or(-1));
        });
    };
    for (int i = 0; i < 5; ++i) fadeStep();
    ASSERT_EQ(seen.size(), 5u);
    // 30 ms of 120 ms is 0.25 a frame. The pointer was moved before the first of these frames, so
    // that one already shows a step, and the fifth stays at 1.
    const float in[] = {0.25f, 0.5f, 0.75f, 1, 1};
    for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(seen[i], in[i], 1e-4) << "frame " << i;
    move(Point{700, 500});
    seen.clear();
    // The way back has the same speed and starts from the value reached: 1 - 0.25 = 0.75, then
    // 0.5.
    fadeStep();
    fadeStep();
    EXPECT_NEAR(seen[0], 0.75f, 1e-4);
    EXPECT_NEAR(seen[1], 0.5f, 1e-4);
}

TEST_F(Buttons, ReduceMotionMakesTheHoverImmediate) {
    reduce_motion = true;
    step();
    move(inside());
    // The widget is driven by its single steps because `hoverFade` has to be read between
    // buttonClick, which takes in the pointer, and buttonDeinit. One frame of 1 ms would otherwise
    // give a fade of about 0.008.
    frame(kMs, [&] {
        ButtonWidget b;
        buttonInit(b, std::source_location::current(), {});
        buttonClick(b);
        EXPECT_EQ(hoverFade(b), 1);
        buttonDeinit(b);
    });
}

// One state of a button and the colours its caller sets; an unset colour comes from the theme.
struct StyleCase {
    const char* name;
    bool pressed;
    float fade;
    std::optional<Color> text;
    std::optional<Color> text_hover;
    std::optional<Color> fill;
};

// The state colours: press wins over hover; hover blends from the base; a
// caller's text colour stays while hovered when no hover text is set.
TEST_F(Buttons, StateColours) {
    const Color red{200, 0, 0, 255}, blue{0, 0, 200, 255}, green{0, 200, 0, 255};
    frame(kMs, [&] {
        const Theme& t = win.theme;
        auto themed = [&](ColorKind k) { return themeStyleColor(t, StyleKind::control, k); };
        struct Row {
            StyleCase c;
            Color want_fill;
            Color want_text;
        } rows[] = {
            {{"idle keeps its own", false, 0, red, {}, green}, green, red},
            {{"hover without hover text keeps the text", false, 1, red, {}, {}}, themed(ColorKind::fill_hover), red},
            {{"hover text wins when set", false, 1, red, blue, {}}, themed(ColorKind::fill_hover), blue},
            {{"half way blends", false, 0.5f, {}, {}, {}},
             colorLerp(themed(ColorKind::fill), themed(ColorKind::fill_hover), 0.5f),
             colorLerp(themed(ColorKind::text), themed(ColorKind::text_hover), 0.5f)},
            {{"pressed ignores the hover", true, 1, {}, blue, {}}, themed(ColorKind::fill_press),
             themed(ColorKind::text_press)},
        };
        for (const Row& r : rows) {
            Options o;
            o.color_text = r.c.text;
            o.color_text_hover = r.c.text_hover;
            o.color_fill = r.c.fill;
            // All rows are made at the same source line within one frame, so the row number is
            // what keeps their ids apart.
            o.id_extra = static_cast<std::uint64_t>(&r - rows);
            ButtonWidget b;
            buttonInit(b, std::source_location::current(), {}, o);
            // Set by hand, so that a half finished hover needs neither a pointer nor frames on the
            // clock.
            b.fade = r.c.fade;
            // A button counts as pressed while it holds the mouse capture.
            if (r.c.pressed) mouseCaptureSet(win, &b.wd, 0);
            Options s = buttonStyle(b);
            EXPECT_EQ(s.color_fill, r.want_fill) << r.c.name;
            EXPECT_EQ(s.color_text, r.want_text) << r.c.name;
            // Given back before the widget ends, so that the capture does not outlast its row.
            if (r.c.pressed) mouseCaptureSet(win, nullptr, 0);
            buttonDeinit(b);
        }
    });
}

TEST_F(Buttons, ALabelWiderThanTheButtonIsCutWithAnEllipsis) {
    std::vector<std::string> texts;
    auto draw = [&] {
        Options o;
        o.rect = Rect{0, 0, 70, 0};
        button(std::source_location::current(), "A caption far too long for it", o);
        // Cleared each frame, so only the texts of the last one are checked. The first frame may
        // still have worked without the final width.
        texts.clear();
        for (const RenderCommand& c : win.subwindows.front().render_cmds)
            if (const auto* t = std::get_if<TextCommand>(&c.payload)) texts.push_back(t->text);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    // The cut caption and the dots are two separate text commands: first a beginning of the
    // caption, then the ellipsis.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[1], "...");
    EXPECT_EQ(std::string_view("A caption far too long for it").substr(0, texts[0].size()), texts[0]);
    EXPECT_LT(texts[0].size(), 10u);
}

// The application may restyle every button at once through the kind's
// defaults: the next frame's button is drawn and measured by them (its
// rectangle follows a frame later, once its parent has the new minimum);
// the caller's own options still win over them.
TEST_F(Buttons, ChangedDefaultsShapeTheNextFramesButtons) {
    // The defaults are shared by all buttons of the program. The destructor puts them back also
    // when an assertion leaves the test early, or later tests would measure changed buttons.
    struct Restore {
        Options saved = defaults::button;
        ~Restore() { defaults::button = saved; }
    } restore;
    const Color teal{0, 128, 128, 255};
    std::size_t teal_fills = 0;
    auto draw = [&](Options o = {}) {
        frame(kMs, [&] {
            drawButton(o);
            // Counts the fills of the current frame only, and inside it, while its commands can
            // still be read.
            teal_fills = 0;
            for (const RenderCommand& c : win.subwindows.front().render_cmds)
                if (const auto* f = std::get_if<ConvexFillCommand>(&c.payload)) teal_fills += f->options.color == teal;
        });
    };
    draw();
    draw();
    const Size plain_min = wd.min_size;
    const RectPhysical plain = wd.rect_scale->r;
    EXPECT_EQ(teal_fills, 0u);

    defaults::button.padding = Rect{20, 20, 20, 20};
    defaults::button.color_fill = teal;
    draw();
    EXPECT_EQ(teal_fills, 1u);
    // The default padding is 6, so 20 adds 14 on each side and 28 on each axis.
    EXPECT_EQ(wd.min_size, (Size{plain_min.w + 28, plain_min.h + 28}));
    draw();
    EXPECT_NEAR(wd.rect_scale->r.w, plain.w + 28, 1e-3);
    EXPECT_NEAR(wd.rect_scale->r.h, plain.h + 28, 1e-3);

    Options own;
    own.padding = Rect{6, 6, 6, 6};
    // Drawn twice, as the rectangle follows the new minimum one frame later. A padding of 6 brings
    // back the width from before the defaults changed.
    draw(own);
    draw(own);
    EXPECT_NEAR(wd.rect_scale->r.w, plain.w, 1e-3);
}

TEST(ColorLerpTest, EndsAndMiddle) {
    const Color a{0, 100, 255, 255}, b{255, 200, 0, 0};
    EXPECT_EQ(colorLerp(a, b, -1), a);
    EXPECT_EQ(colorLerp(a, b, 0), a);
    EXPECT_EQ(colorLerp(a, b, 1), b);
    EXPECT_EQ(colorLerp(a, b, 2), b);
    // Each channel, alpha included, is cut down to a whole number: halfway from 0 to 255 is 127.5
    // and gives 127. Outside 0 to 1 the nearer end is returned.
    EXPECT_EQ(colorLerp(a, b, 0.5f), (Color{127, 150, 127, 127}));
}

TEST_F(Buttons, DimTextIsTheMeanOfTextAndFill) {
    Options o;
    o.color_text = Color{0, 0, 0, 255};
    o.color_fill = Color{201, 100, 50, 255};
    frame(kMs, [&] {
        ButtonWidget b;
        buttonInit(b, std::source_location::current(), ButtonInitOptions{false, true, 0}, o);
        // The text colour is already changed once buttonInit returns. The mean is cut down to
        // whole numbers: (0 + 201) / 2 = 100.5 gives 100.
        EXPECT_EQ(b.wd.options.color_text, (Color{100, 50, 25, 255}));
        buttonDeinit(b);
    });
}

TEST_F(Buttons, LabelAndIconWithoutANameNamesTheIconByTheLabel) {
    bool got = false;
    auto draw = [&] {
        // No name is given for the icon, so the probe must find it under the label's text;
        // otherwise the icon could not be told from others.
        ButtonLabelAndIconArgs args;
        args.label = "Close";
        args.tvg = kIconClose;
        got = buttonLabelAndIcon(std::source_location::current(), args);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_NE(probeFind(probe, "Icon", "Close"), nullptr);
    EXPECT_NE(probeFind(probe, "Label", "Close"), nullptr);
    EXPECT_FALSE(got);
}

TEST_F(Buttons, AnIconButtonClicksOnRelease) {
    WidgetData iwd;
    bool got = false;
    auto draw = [&] {
        Options o;
        o.data_out = &iwd;
        got = buttonIcon(std::source_location::current(), "close", kIconClose, o);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    ASSERT_NE(probeFind(probe, "Icon", "close"), nullptr);
    // The motion and the press are queued for the same frame. They are taken in order, so the
    // pointer is over the button before it goes down.
    move(Point{iwd.rect_scale->r.x + 8, iwd.rect_scale->r.y + 8});
    mouse(MouseAction::press);
    frame(kMs, draw);
    EXPECT_FALSE(got);
    mouse(MouseAction::release);
    frame(kMs, draw);
    EXPECT_TRUE(got);
}

}  // namespace
}  // namespace ridaz::vodi::test
