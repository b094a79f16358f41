// The editors as the software renderer draws them: the slider's value and
// rest colours along its track, and the number entry's error outline.
#include <gtest/gtest.h>

#include <cstdlib>

#include "SdlPixelAdapter.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/widgets/NumberEntryWidget.hpp"
#include "vodi/widgets/SliderWidget.hpp"

namespace ridaz::vodi {
namespace {

struct EditorPixels : test::PixelFixture {
    void SetUp() override {
        PixelFixture::SetUp();
        win.render_ops = renderOpsWithText();
    }
    template <class Draw>
    void settle(Draw&& draw) {
        for (int i = 0; i < 3; ++i) frame(draw);
    }
    Color themed(StyleKind style, ColorKind kind) { return themeStyleColor(win.theme, style, kind); }
};

::testing::AssertionResult close(Color got, Color want, int tolerance = 6) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << " want "
                                         << int(want.r) << "," << int(want.g) << "," << int(want.b);
}

// A slider from x 2 to 62: its content starts at 4, so the knob's 20 pixels
// cover 4..24 at fraction 0 and 40..60 at 1, and the track runs along y 30..34
// from x 14 to 50. Away from the knob, the track is all rest colour at 0 and
// all value colour at 1.
TEST_F(EditorPixels, TheSliderTrackInValueAndRestColour) {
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
TEST_F(EditorPixels, TheErrorOutlineIsThreeThickOnePixelOutside) {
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
