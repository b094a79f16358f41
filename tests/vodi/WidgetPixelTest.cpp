// Widgets as a renderer draws them: SDL's software renderer on the offscreen
// driver, read back pixel by pixel. Layout settles in the second frame, so
// each check draws its screen twice or more.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SdlPixelAdapter.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/editors/NumberEntryWidget.hpp"
#include "vodi/widgets/RadioWidget.hpp"
#include "vodi/editors/SliderWidget.hpp"
#include "vodi/widgets/TabsWidget.hpp"

namespace ridaz::vodi {
namespace {

struct WidgetPixels : test::PixelFixture {
    FrameProbe probe;

    void SetUp() override {
        PixelFixture::SetUp();
        win.render_ops = renderOpsWithText();
        win.probe = &probe;
    }
    template <class Draw>
    void settle(Draw&& draw) {
        for (int i = 0; i < 3; ++i) frame(draw);
    }
    RectPhysical rectOf(std::string_view kind) {
        const ProbeWidget* w = probeFind(probe, kind);
        EXPECT_NE(w, nullptr) << kind;
        return w ? w->rect : RectPhysical{};
    }
    Color at(float x, float y) { return pixel(static_cast<int>(x), static_cast<int>(y)); }
    Color themed(StyleKind style, ColorKind kind) { return themeStyleColor(win.theme, style, kind); }
};

::testing::AssertionResult close(Color got, Color want, int tolerance = 6) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << " want "
                                         << int(want.r) << "," << int(want.g) << "," << int(want.b);
}

// The tick's bottom point is in the highlight text colour; the far corner of
// the square keeps the highlight fill; unchecked, the square is the plain fill.
TEST_F(WidgetPixels, TheCheckboxTick) {
    bool value = true;
    auto draw = [&] { checkboxEx(std::source_location::current(), &value); };
    settle(draw);
    RectPhysical sq = rectOf("Spacer");
    ASSERT_GT(sq.w, 8);
    RectPhysical in{sq.x + 0.5f, sq.y + 0.5f, sq.w - 1, sq.h - 1};
    float w = in.w, q = std::max(w / 6, 1.0f), t = std::max(w / 5, 1.0f);
    float S = w - t * 0.5f - 2 * q, U = S / 3;
    float V = in.x + q + t * 0.25f + U, Y = in.y + q + t * 0.25f + S - U * 0.5f;
    const Color tick = themed(StyleKind::highlight, ColorKind::text);
    const Color hl_fill = themed(StyleKind::highlight, ColorKind::fill);
    ASSERT_FALSE(close(tick, hl_fill, 30));
    EXPECT_TRUE(close(at(V, Y - 1), tick, 40));
    EXPECT_TRUE(close(at(in.x + in.w - 2.5f, in.y + in.h - 2.5f), hl_fill));

    value = false;
    settle(draw);
    EXPECT_TRUE(close(at(sq.x + sq.w / 2, sq.y + sq.h / 2), themed(StyleKind::content, ColorKind::fill)));
    auto sum = [](Color c) { return c.r + c.g + c.b; };
    EXPECT_LT(sum(at(sq.x + 0.5f, sq.y + sq.h / 2)) + 20, sum(themed(StyleKind::content, ColorKind::fill)))
        << "the square's edge is darkened by the border colour";
}

TEST_F(WidgetPixels, TheRadioDot) {
    bool active = true;
    auto draw = [&] { radio(std::source_location::current(), active); };
    settle(draw);
    RectPhysical c = rectOf("Spacer");
    ASSERT_GT(c.w, 8);
    const float cx = c.x + c.w / 2, cy = c.y + c.h / 2;
    const Color dot = themed(StyleKind::highlight, ColorKind::text);
    EXPECT_TRUE(close(at(cx, cy), dot, 20));
    EXPECT_TRUE(close(at(cx + c.w / 2 - 3, cy), themed(StyleKind::highlight, ColorKind::fill)))
        << "inside the circle, off the dot";
    EXPECT_TRUE(close(at(c.x + 1, c.y + 1), Color{255, 255, 255, 255}, 20)) << "outside the circle at its corner";

    active = false;
    settle(draw);
    EXPECT_TRUE(close(at(cx, cy), themed(StyleKind::content, ColorKind::fill)));
}

// Pressed, the button is filled with the control style's press colour; idle
// with its plain fill.
TEST_F(WidgetPixels, TheButtonPressColour) {
    auto draw = [&] { button(std::source_location::current(), "", Options{}); };
    settle(draw);
    RectPhysical b = rectOf("Button");
    ASSERT_GT(b.w, 8);
    const Point inside{b.x + 6, b.y + b.h / 2};
    const Color idle = themed(StyleKind::control, ColorKind::fill);
    const Color press = themed(StyleKind::control, ColorKind::fill_press);
    ASSERT_FALSE(close(idle, press, 2));
    EXPECT_TRUE(close(at(inside.x, inside.y), idle));

    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, inside, MouseButton::none));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    frame(draw);
    EXPECT_TRUE(close(at(inside.x, inside.y), press));
}

// Focused, the button's border box is outlined in the theme's focus colour.
TEST_F(WidgetPixels, TheFocusOutline) {
    WidgetData wd;
    auto draw = [&] {
        Options o;
        o.data_out = &wd;
        button(std::source_location::current(), "", o);
    };
    settle(draw);
    RectPhysical b = rectOf("Button");  // the outer box; the border box is 4 in
    const Point edge{b.x + 4, b.y + b.h / 2};
    EXPECT_FALSE(close(at(edge.x, edge.y), win.theme.focus, 30));
    frame([&] {
        draw();
        setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
    });
    settle(draw);
    EXPECT_TRUE(close(at(edge.x, edge.y), win.theme.focus, 40));
    EXPECT_TRUE(close(at(b.x + b.w / 2, b.y + b.h / 2), themed(StyleKind::control, ColorKind::fill)))
        << "the outline leaves the middle alone";
}

// With snapping on, a strip whose content starts at y = 10.3 and is 20 high
// has its baseline centred on y = 29.5 (floor(10.3) - 0.5 + 20): pixel row
// 29 is the border colour, the row below it is not.
TEST_F(WidgetPixels, TheTabBaselineLiesOnAPixelRow) {
    auto draw = [&] {
        Options o;
        o.rect = Rect{0, 10.3f, 64, 20};
        TabsWidget& t = tabs(std::source_location::current(), {}, o);
        buttonDeinit(tabsAddTab(t, false));
        tabsDeinit(t);
    };
    settle(draw);
    const Color border = themed(StyleKind::window, ColorKind::border);
    const Color fill = themed(StyleKind::window, ColorKind::fill);
    ASSERT_FALSE(close(border, fill, 30));
    EXPECT_TRUE(close(pixel(60, 29), border, 8));
    EXPECT_TRUE(close(pixel(60, 27), fill));
    EXPECT_FALSE(close(pixel(60, 30), border, 30));
}

// The focused tab is outlined along its top and sides in the focus colour,
// open towards the content; with draw_focus off it has no outline at all.
TEST_F(WidgetPixels, TheTabFocusOutline) {
    for (bool draw_focus : {true, false}) {
        WidgetData wd;
        auto draw = [&] {
            Options o;
            o.rect = Rect{0, 4, 64, 40};
            TabsWidget& t = tabs(std::source_location::current(), TabsInitOptions{Direction::horizontal, draw_focus}, o);
            Options to;
            to.data_out = &wd;
            to.min_size_content = Size{20, 16};
            buttonDeinit(tabsAddTab(t, false, to));
            tabsDeinit(t);
        };
        settle(draw);
        frame([&] {
            draw();
            setFocusedWidget(win, wd.id, std::nullopt, std::nullopt);
        });
        settle(draw);
        const RectPhysical r = borderScaledRect(wd).r;
        const float mid = r.x + r.w / 2;
        EXPECT_EQ(close(at(mid, r.y), win.theme.focus, 40), draw_focus) << "top edge, draw_focus " << draw_focus;
        EXPECT_EQ(close(at(r.x, r.y + r.h / 2), win.theme.focus, 40), draw_focus) << "left side";
        EXPECT_FALSE(close(at(mid, r.y + r.h - 1), win.theme.focus, 40)) << "open towards the content";
    }
}

// A slider from x 2 to 62: its content starts at 4, so the knob's 20 pixels
// cover 4..24 at fraction 0 and 40..60 at 1, and the track runs along y 30..34
// from x 14 to 50. Away from the knob, the track is all rest colour at 0 and
// all value colour at 1.
TEST_F(WidgetPixels, TheSliderTrackInValueAndRestColour) {
    float fraction = 0;
    auto draw = [&] {
        SliderInitOptions init;
        init.fraction = &fraction;
        Options o;
        o.rect = Rect{2, 20, 60, 24};
        slider(std::source_location::current(), init, o);
    };
    const Color value = themed(StyleKind::highlight, ColorKind::fill);
    const Color rest = themed(StyleKind::control, ColorKind::fill);
    // The light theme's colours lie close together: the checks allow 2 where they differ by 12 or more.
    ASSERT_FALSE(close(value, rest, 12));
    ASSERT_FALSE(close(rest, px.clear, 12));

    settle(draw);
    EXPECT_TRUE(close(pixel(30, 32), rest, 2));
    EXPECT_TRUE(close(pixel(45, 32), rest, 2));
    EXPECT_TRUE(close(pixel(30, 27), px.clear, 2)) << "above the track";

    fraction = 1;
    settle(draw);
    EXPECT_TRUE(close(pixel(20, 32), value, 2));
    EXPECT_TRUE(close(pixel(30, 32), value, 2));
}

// An entry from x 8 to 56 with margin 4: its border box starts at x 12. The
// outline's path runs 1 pixel outside it, at x 11, 3 pixels thick: pixels 10
// and 11 are the error colour, 8 is untouched and 13 (inside the entry's own
// border) is not the error colour.
TEST_F(WidgetPixels, TheErrorOutlineIsThreeThickOnePixelOutside) {
    float value = 10;
    auto draw = [&] {
        NumberTextEntryOptions<float> init;
        init.value = &value;
        init.min = 4;
        init.text = "3";
        Options o;
        o.rect = Rect{8, 16, 48, 32};
        numberTextEntry<float>(std::source_location::current(), init, o);
    };
    std::optional<Color>& err_fill = win.theme.styles[static_cast<std::size_t>(StyleKind::err) - 1].fill;
    ASSERT_TRUE(err_fill);
    const Color theme_err = *err_fill;
    for (std::optional<Color> fill : {std::optional<Color>(), std::optional<Color>(theme_err)}) {
        err_fill = fill;
        const Color want = fill.value_or(Color{255, 0, 0, 255});
        settle(draw);
        const int y = 38;
        EXPECT_TRUE(close(pixel(10, y), want, 12));
        EXPECT_TRUE(close(pixel(11, y), want, 12));
        EXPECT_TRUE(close(pixel(8, y), px.clear, 12));
        EXPECT_FALSE(close(pixel(13, y), want, 40));
        EXPECT_TRUE(close(pixel(30, 18), want, 12)) << "along the top too";
    }
    EXPECT_EQ(value, 10) << "3 is below the lower limit";
}

}  // namespace
}  // namespace ridaz::vodi
