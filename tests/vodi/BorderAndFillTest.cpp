// A widget's shadow, border, fill and nine-patch, read from the recorded
// drawing of one frame.
#include <gtest/gtest.h>

#include "RenderFixture.hpp"
#include "vodi/core/WidgetData.hpp"
#include "vodi/render/BorderAndFill.hpp"

namespace ridaz::vodi {
namespace {

using test::near;

// Builds the expected points with pathAddRect, so that a test can name a rectangle and its
// corners, also rounded ones, instead of listing points.
std::vector<Point> outline(RectPhysical r, Corners c = {}) {
    PathBuilder b;
    pathAddRect(b, r, c);
    return b.points;
}

// Compares point by point in order: the same shape begun at another corner, or with another number
// of points along its curves, does not match.
bool sameOutline(const std::vector<Point>& got, const std::vector<Point>& want) {
    if (got.size() != want.size()) return false;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (!near(got[i], want[i])) return false;
    return true;
}

constexpr Color kFill{10, 20, 30, 255};
constexpr Color kBorder{200, 0, 0, 255};

struct Paint : test::RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        begin(false);
    }
    void TearDown() override { end(); }

    // Only the two colours are set. Background, border, shadow and nine-patch stay at their
    // defaults, and each test switches on what it is about.
    BorderAndFillLook look() {
        BorderAndFillLook l;
        l.fill_color = kFill;
        l.border_color = kBorder;
        return l;
    }
    // A missing index and a command of another kind both throw, which fails the test instead of
    // reading a wrong payload.
    const ConvexFillCommand& fillAt(std::size_t i) { return std::get<ConvexFillCommand>(recorded().at(i).payload); }
};

TEST_F(Paint, AWidgetOutsideTheClipDrawsNotEvenItsShadow) {
    BorderAndFillLook l = look();
    // Moved by 200, the shadow would cover 100 to 150 on both axes, although the box itself ends
    // at -50. The box alone therefore decides whether anything is drawn.
    l.box_shadow = BoxShadow{kBlack, {}, 0, Point{200, 200}, 4, 1};
    l.background = true;
    l.border = Rect{1, 1, 1, 1};
    ScaledRect box{{-100, -100, 50, 50}, 1};
    paintBorderAndFillBoxes(win, box, box, l);
    EXPECT_TRUE(recorded().empty());
}

TEST_F(Paint, EqualBordersAreOneStrokeAlongTheMiddleOfTheBand) {
    BorderAndFillLook l = look();
    l.border = Rect{1, 1, 1, 1};
    l.corners = cornersAll(Corner{CornerKind::round, 8, 0});
    // The first rectangle is the border box, the second the fill box. At scale 2 a border of 1 is
    // 2 pixels wide, so the fill box lies 2 pixels further in on each side.
    paintBorderAndFillBoxes(win, ScaledRect{{10, 10, 100, 40}, 2}, ScaledRect{{12, 12, 96, 36}, 2}, l);
    ASSERT_EQ(recorded().size(), 1u);  // no fill without background
    const auto& s = std::get<StrokeCommand>(recorded()[0].payload);
    EXPECT_EQ(s.options.thickness, 2);
    EXPECT_TRUE(s.options.closed);
    EXPECT_FALSE(s.options.after);
    EXPECT_EQ(s.options.color, kBorder);
    // The middle of a 2 pixel band is 1 pixel in from the border box: 10 + 1 = 11, 100 - 2 = 98
    // and 40 - 2 = 38. The corner radius is scaled too, 8 * 2 = 16.
    EXPECT_TRUE(sameOutline(s.points, outline({11, 11, 98, 38}, cornersAll(Corner{CornerKind::round, 16, 0}))));
}

// Borders of different widths cannot be one stroke. The whole box is filled in the border colour
// and the fill box painted over it, which leaves the border visible as the uncovered strip, here
// the lowest 2 pixels. The second fill is therefore needed even when no background was asked for.
TEST_F(Paint, UnequalBordersFillTheBoxThenTheBackgroundOverIt) {
    BorderAndFillLook l = look();
    l.border = Rect{0, 0, 0, 2};  // bottom only, background not asked for
    paintBorderAndFillBoxes(win, ScaledRect{{10, 10, 100, 40}, 1}, ScaledRect{{10, 10, 100, 38}, 1}, l);
    ASSERT_EQ(recorded().size(), 2u);
    // The sides without border are pulled in by half a pixel under the soft edge.
    EXPECT_EQ(fillAt(0).options.color, kBorder);
    EXPECT_EQ(fillAt(0).options.fade, 1);
    // Left, top and right move in by 0.5 and the bottom, which has a border, stays at 50: the
    // height is 50 - 10.5 = 39.5 and the width 109.5 - 10.5 = 99.
    EXPECT_TRUE(sameOutline(fillAt(0).points, outline({10.5f, 10.5f, 99, 39.5f})));
    EXPECT_EQ(fillAt(1).options.color, kFill);
    EXPECT_EQ(fillAt(1).options.fade, 1);
    EXPECT_TRUE(sameOutline(fillAt(1).points, outline({10, 10, 100, 38})));
}

TEST_F(Paint, HighDensityDrawsHardEdgesWithoutPullingIn) {
    // With a natural scale of 2 both fills have a fade of 0. Without a soft edge there is nothing
    // to hide under the background, so the border fill keeps the full box.
    win.natural_scale = 2;
    BorderAndFillLook l = look();
    l.border = Rect{0, 0, 0, 2};
    paintBorderAndFillBoxes(win, ScaledRect{{10, 10, 100, 40}, 2}, ScaledRect{{10, 10, 100, 36}, 2}, l);
    ASSERT_EQ(recorded().size(), 2u);
    EXPECT_EQ(fillAt(0).options.fade, 0);
    EXPECT_TRUE(sameOutline(fillAt(0).points, outline({10, 10, 100, 40})));
    EXPECT_EQ(fillAt(1).options.fade, 0);
}

// The shadow's alpha factor multiplies the alpha of its colour, 200 * 0.5 = 100, and a factor
// above 1 counts as 1, so that 2 still gives 200.
TEST_F(Paint, ShadowIsMovedShrunkAndFadedByTheScale) {
    struct Case {
        float alpha;
        std::uint8_t expected_alpha;
    } cases[] = {{0.5f, 100}, {2, 200}, {1, 200}};
    for (const Case& c : cases) {
        recorded().clear();
        BorderAndFillLook l = look();
        l.box_shadow = BoxShadow{Color{0, 0, 0, 200}, {}, 1, Point{2, 3}, 2, c.alpha};
        l.corners = cornersAll(Corner{CornerKind::round, 3, 0});
        paintBorderAndFillBoxes(win, ScaledRect{{10, 10, 100, 40}, 2}, ScaledRect{{10, 10, 100, 40}, 2}, l);
        ASSERT_EQ(recorded().size(), 1u);
        EXPECT_EQ(fillAt(0).options.color.a, c.expected_alpha) << c.alpha;
        EXPECT_EQ(fillAt(0).options.fade, 4);
        // All lengths are doubled by the scale: an offset of 2 and 3 becomes 4 and 6, a shrink of
        // 1 takes 2 off each side. So x = 10 + 4 + 2 = 16, y = 10 + 6 + 2 = 18, and the size is
        // 100 - 4 by 40 - 4.
        EXPECT_TRUE(sameOutline(fillAt(0).points, outline({16, 18, 96, 36}, cornersAll(Corner{CornerKind::round, 6, 0}))));
    }
}

TEST_F(Paint, BackgroundUnderANinepatchHasNoSoftEdge) {
    std::vector<std::uint8_t> image{0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 32, 0x28, 1, 2, 3, 255};
    Ninepatch np{ImageFile{image, "dot"}, Rect{0, 0, 0, 0}};
    BorderAndFillLook l = look();
    l.background = true;
    l.ninepatch = &np;
    paintBorderAndFillBoxes(win, ScaledRect{{10, 10, 100, 40}, 1}, ScaledRect{{10, 10, 100, 40}, 1}, l);
    // The fill must come first so that the image lies over it. How many commands the nine-patch
    // takes is left open; only the first one after the fill is checked.
    ASSERT_GE(recorded().size(), 2u);
    EXPECT_EQ(fillAt(0).options.fade, 0);
    EXPECT_EQ(renderCommandKind(recorded()[1]), RenderCommandKind::texture);
    EXPECT_EQ(backend.created_textures.size(), 1u);
}

TEST(BorderAndFillLook, OverridesThenOptionsThenTheme) {
    Theme theme = themeBuiltIn();
    // Only the addresses of these three are compared, so they need no image content.
    Ninepatch theme_np{ImageFile{}, Rect{}};
    Ninepatch own_np{ImageFile{}, Rect{}};
    Ninepatch pressed_np{ImageFile{}, Rect{}};
    theme.ninepatches[static_cast<std::size_t>(StyleKind::control)].fill = &theme_np;

    Options o;
    o.style = StyleKind::control;
    BorderAndFillLook plain = borderAndFillLook(o, theme);
    EXPECT_EQ(plain.fill_color, themeStyleColor(theme, StyleKind::control, ColorKind::fill));
    EXPECT_EQ(plain.border_color, themeStyleColor(theme, StyleKind::control, ColorKind::border));
    EXPECT_EQ(plain.ninepatch, &theme_np);
    EXPECT_FALSE(plain.background);

    o.color_fill = Color{1, 2, 3, 255};
    o.ninepatch_fill = NinepatchRef::of(own_np);
    EXPECT_EQ(borderAndFillLook(o, theme).fill_color, (Color{1, 2, 3, 255}));
    EXPECT_EQ(borderAndFillLook(o, theme).ninepatch, &own_np);

    // What is passed as the third argument wins over the caller's options, which in turn win over
    // the theme.
    BorderAndFillLook pressed = borderAndFillLook(o, theme, {&pressed_np, Color{9, 9, 9, 255}});
    EXPECT_EQ(pressed.fill_color, (Color{9, 9, 9, 255}));
    EXPECT_EQ(pressed.ninepatch, &pressed_np);

    // An explicit none differs from an unset option: unset falls back to the theme's nine-patch,
    // none gives no nine-patch at all.
    o.ninepatch_fill = NinepatchRef::none();
    EXPECT_EQ(borderAndFillLook(o, theme).ninepatch, nullptr);
}

// A widget's own call reads its options and boxes: the stroke runs along the
// middle of the border band, the fill covers the fill box.
TEST_F(Paint, AWidgetPaintsItsOwnLookBehindItsBoxes) {
    Options o;
    o.rect = Rect{10, 10, 100, 40};
    o.margin = Rect{2, 2, 2, 2};
    o.border = Rect{1, 1, 1, 1};
    o.background = true;
    o.color_fill = kFill;
    o.color_border = kBorder;
    WidgetData wd = widgetDataInit(std::source_location::current(), false, o);
    widgetDataRegister(wd);
    paintBorderAndFill(wd);
    minSizeSetAndRefresh(wd);
    ASSERT_EQ(recorded().size(), 2u);
    const auto& s = std::get<StrokeCommand>(recorded()[0].payload);
    EXPECT_EQ(s.options.color, kBorder);
    EXPECT_EQ(fillAt(1).options.color, kFill);
    // The margin of 2 puts the border box at 12, 12 with 96 by 36, and the border of 1 puts the
    // fill box at 13, 13 with 94 by 34. The stroke runs half a border in from the border box, at
    // 12.5.
    EXPECT_TRUE(sameOutline(fillAt(1).points, outline({13, 13, 94, 34})));
    EXPECT_TRUE(sameOutline(s.points, outline({12.5f, 12.5f, 95, 35})));
}

}  // namespace
}  // namespace ridaz::vodi
