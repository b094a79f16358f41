// Text layouts and entries as the software renderer draws them: the
// selection's colour at three quarters of its alpha, the placeholder at 65 %
// of the text's alpha, and the entry's cursor bar.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <stb/stb_image_write.h>

#include "SdlPixelAdapter.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi {
namespace {

struct TextWidgetPixels : test::PixelFixture {
    void SetUp() override {
        PixelFixture::SetUp();
        win.render_ops = renderOpsWithText();
    }
    Color over(Color bg, Color c, float a) {
        auto ch = [&](std::uint8_t b, std::uint8_t f) {
            return static_cast<std::uint8_t>(std::lround(b * (1 - a) + f * a));
        };
        return Color{ch(bg.r, c.r), ch(bg.g, c.g), ch(bg.b, c.b), 255};
    }
    // The darkest pixel (by the sum of its channels) inside a rectangle.
    Color darkest(int x0, int y0, int x1, int y1) {
        Color best{255, 255, 255, 255};
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                Color c = pixel(x, y);
                if (c.r + c.g + c.b < best.r + best.g + best.b) best = c;
            }
        return best;
    }
};

::testing::AssertionResult close(Color got, Color want, int tolerance = 4) {
    if (std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
        std::abs(got.b - want.b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << int(got.r) << "," << int(got.g) << "," << int(got.b) << " want "
                                         << int(want.r) << "," << int(want.g) << "," << int(want.b);
}

TEST_F(TextWidgetPixels, TheSelectionIsMarkedAtThreeQuartersOfItsAlpha) {
    Selection sel{1, 1, 3, true};
    Rect start_rect;
    auto draw = [&] {
        TextLayoutWidget tl;
        TextLayoutInitOptions init;
        init.selection = &sel;
        Options o;
        o.rect = Rect{0, 0, 64, 40};
        textLayoutInit(tl, std::source_location::current(), init, o);
        textLayoutAddText(tl, "a  b");  // the two spaces are selected: no ink over them
        textLayoutAddTextDone(tl);
        start_rect = tl.sel_start_rect;
        textLayoutDeinit(tl);
    };
    for (int i = 0; i < 3; ++i) frame(draw);
    const Color bg = themeStyleColor(win.theme, StyleKind::content, ColorKind::fill);
    const Color sel_color = themeTextSelectColor(win.theme);
    const Color want = over(bg, sel_color, sel_color.a / 255.0f * 0.75f);
    ASSERT_FALSE(close(want, over(bg, sel_color, sel_color.a / 255.0f), 3)) << "the two alphas are told apart";
    const int x = static_cast<int>(6 + start_rect.x + 2), y = static_cast<int>(6 + start_rect.y + start_rect.h / 2);
    EXPECT_TRUE(close(pixel(x, y), want));
}

TEST_F(TextWidgetPixels, ThePlaceholderIsDrawnAtSixtyFivePercentOfTheTextAlpha) {
    Font big = win.theme.font_body;
    big.size = 30;  // strokes wide enough to hold pixels of full coverage
    const auto drawEntry = [&](bool placeholder) {
        char buffer[4] = "M";
        TextEntryInitOptions init;
        init.text = TextStorage::ofFixed(std::span<char>(buffer, placeholder ? 0 : 1));
        if (placeholder) init.placeholder = "M";
        Options o;
        o.rect = Rect{0, 0, 64, 64};
        o.font = big;
        TextEntryWidget& te = textEntry(std::source_location::current(), init, o);
        textEntryDeinit(te);
    };
    for (int i = 0; i < 3; ++i) frame([&] { drawEntry(false); });
    const Color full = darkest(0, 0, 64, 64);
    for (int i = 0; i < 3; ++i) frame([&] { drawEntry(true); });
    const Color dim = darkest(0, 0, 64, 64);
    const Color bg = themeStyleColor(win.theme, StyleKind::content, ColorKind::fill);
    const Color text = themeStyleColor(win.theme, StyleKind::content, ColorKind::text);
    ASSERT_TRUE(close(full, text, 6)) << "the text itself has pixels of full coverage";
    EXPECT_TRUE(close(dim, over(bg, text, std::trunc(text.a * 0.65f) / 255.0f), 6));
}

TEST_F(TextWidgetPixels, TheFocusedEntryDrawsATwoPixelCursorBarInTheFocusColour) {
    WidgetId id = 0;
    Rect cursor;
    ScaledRect content;
    const auto draw = [&] {
        char buffer[4] = {};
        TextEntryInitOptions init;
        init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
        Options o;
        o.rect = Rect{0, 0, 64, 40};
        TextEntryWidget& te = textEntry(std::source_location::current(), init, o);
        id = te.wd.id;
        cursor = te.layout.cursor_rect;
        content = contentScaledRect(te.layout.wd);
        textEntryDeinit(te);
    };
    frame(draw);
    frame([&] {
        draw();
        setFocusedWidget(win, id, std::nullopt, std::nullopt);
    });
    for (int i = 0; i < 3; ++i) frame(draw);
    const float x = content.r.x + cursor.x * content.s, y = content.r.y + (cursor.y + cursor.h / 2) * content.s;
    // The bar runs from one unit left of the cursor to one unit right of it.
    EXPECT_TRUE(close(pixel(static_cast<int>(std::floor(x - 0.5f)), static_cast<int>(y)), win.theme.focus, 8))
        << "the bar's middle";
    const Color bg = themeStyleColor(win.theme, StyleKind::content, ColorKind::fill);
    EXPECT_TRUE(close(pixel(static_cast<int>(std::floor(x + 2.5f)), static_cast<int>(y)), bg, 8)) << "two units wide";
    EXPECT_TRUE(close(pixel(static_cast<int>(std::floor(x - 3.5f)), static_cast<int>(y)), bg, 8));
}

}  // namespace
}  // namespace ridaz::vodi

namespace ridaz::vodi {
namespace {

// An entry on a coloured ground in a wider window, so that what the entry
// paints outside its rounded box shows.
struct EntryBorderPixels : TextWidgetPixels {
    static constexpr Color kGround{90, 140, 110, 255};
    void SetUp() override {
        px.size = 120;
        px.clear = kGround;
        TextWidgetPixels::SetUp();
    }
    // Draws an unfocused entry at (10, 10), 100 by 36, with those corners,
    // and keeps the picture in the build's artefacts.
    void drawEntry(const Corners& corners, const char* picture) {
        char buffer[8] = "ab";
        auto draw = [&] {
            TextEntryInitOptions init;
            init.text = TextStorage::ofFixed(std::span<char>(buffer, sizeof buffer));
            Options o;
            o.rect = Rect{10, 10, 100, 36};
            o.margin = Rect{};
            o.corners = corners;
            TextEntryWidget& te = textEntry(std::source_location::current(), init, o);
            textEntryDeinit(te);
        };
        for (int i = 0; i < 3; ++i) frame(draw);
        std::vector<std::uint8_t> rgb;
        for (const Color& c : frame_pixels) rgb.insert(rgb.end(), {c.r, c.g, c.b});
        const std::string path = std::string(RIDAZ_TEST_ARTEFACTS) + "/" + picture;
        stbi_write_png(path.c_str(), px.size, px.size, 3, rgb.data(), px.size * 3);
    }
    // How far a pixel is from the ground colour.
    int offGround(int x, int y) {
        const Color c = pixel(x, y);
        return std::abs(c.r - kGround.r) + std::abs(c.g - kGround.g) + std::abs(c.b - kGround.b);
    }
};

// Mend: the entry's inner scroll container painted a square fill over the
// whole inside of the border, so an unfocused entry's rounded corners were
// covered (a pill-shaped search box showed square ends beside its round
// border). Outside the rounded border the ground shows; the border runs
// whole round each corner.
TEST_F(EntryBorderPixels, AnUnfocusedEntrysRoundedBorderIsWholeAndNothingLiesOutsideIt) {
    struct Case {
        const char* picture;
        float radius;
    } cases[] = {{"entry-corners.png", 8}, {"entry-pill.png", 1000}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.picture);
        drawEntry(cornersAll(Corner{CornerKind::round, k.radius, k.radius}), k.picture);
        const float r = std::min(k.radius, 18.0f);
        // Just inside the box's corner pixel, outside the arc: the ground.
        for (auto [x, y] : {std::pair{11, 11}, {108, 11}, {11, 44}, {108, 44}})
            EXPECT_LE(offGround(x, y), 12) << "at " << x << "," << y;
        // On the arc at 45 degrees, a pixel in from the box: the border's colour, not the ground.
        const float d = r - r * std::sqrt(0.5f) + 0.5f;
        const Color fill = themeStyleColor(win.theme, StyleKind::content, ColorKind::fill);
        for (auto [x, y] : {std::pair{10 + d, 10 + d}, {110 - d, 10 + d}, {10 + d, 46 - d}, {110 - d, 46 - d}}) {
            const Color c = pixel(static_cast<int>(x), static_cast<int>(y));
            EXPECT_LT(c.r + c.g + c.b, fill.r + fill.g + fill.b - 20) << "the border at " << x << "," << y;
        }
    }
}

}  // namespace
}  // namespace ridaz::vodi
