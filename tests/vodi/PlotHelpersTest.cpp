// The plot's helpers: nice-number ticks on linear and log axes, the axes no
// ticks can be made for, tick texts, the data-to-screen mapping and the tick
// marks and grid lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/PlotWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// Checks the plot's helper functions against small tables and hand-worked numbers. axisOf builds
// the axes and majorOf runs plotTicks on one and copies out its major values, so the tick tests
// compare plain lists. The text, label and mapping tests call their helpers directly, without a
// window. Only the tick-line test opens a frame, because plotTickLine puts its strokes among the
// window's render commands, from where strokes reads them back.
PlotAxis axisOf(double min, double max, std::uint32_t count = 5, PlotScaleKind kind = PlotScaleKind::linear,
                double base = 10) {
    PlotAxis a;
    a.min = min;
    a.max = max;
    a.scale = PlotScale{kind, base};
    // The first number is the suggested tick count, the second the maximum. 20 lies above the
    // length of each list expected below, so the cap plays no part unless a test replaces it.
    a.ticks = TicksAuto{count, 20};
    return a;
}

std::vector<double> majorOf(const PlotAxis& a) {
    auto t = plotTicks(a);
    // An ASSERT macro needs a function returning void, so a failure is recorded here and the empty
    // list below keeps the test from reading a missing result.
    EXPECT_TRUE(t);
    return t ? std::vector<double>(t->major.begin(), t->major.end()) : std::vector<double>{};
}

TEST(PlotTicks, NiceNumbersOnLinearAndLogAxes) {
    const PlotScaleKind lin = PlotScaleKind::linear, log = PlotScaleKind::log;
    struct Row {
        const char* name;
        PlotAxis axis;
        std::vector<double> want;
    } rows[] = {
        {"0 to 10 in steps of 2, 10 itself gets none", axisOf(0, 10), {0, 2, 4, 6, 8}},
        {"0.3 to 1.7 in steps of 0.2 from 0.4", axisOf(0.3, 1.7), {0.4, 0.6, 0.8, 1.0, 1.2, 1.4, 1.6}},
        {"0 to 50 in steps of 10", axisOf(0, 50), {0, 10, 20, 30, 40}},
        {"log 10 on 1 to 1000", axisOf(1, 1000, 5, log), {1, 10, 100, 1000}},
        {"log 10 on 1 to 1e6 with 3: every second power, on past the range",
         axisOf(1, 1e6, 3, log),
         {1, 1e2, 1e4, 1e6, 1e8, 1e10, 1e12}},
        {"log 2 on 3 to 40", axisOf(3, 40, 5, log, 2), {4, 8, 16, 32}},
        {"a step wider than the range leaves none", axisOf(0.1, 0.9, 1, lin), {}},
    };
    for (const Row& r : rows) {
        std::vector<double> got = majorOf(r.axis);
        // The sizes must agree before the loop indexes both lists. A mismatch ends the whole test,
        // so the rows after it are not tried.
        ASSERT_EQ(got.size(), r.want.size()) << r.name;
        // The tolerance is 1e-9 for values up to 1 and grows with the value above that: the tick
        // at 1e12 may be off by 1000, which absorbs rounding in large powers.
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], r.want[i], 1e-9 * std::max(1.0, r.want[i])) << r.name;
    }
}

TEST(PlotTicks, AtMostTheMaximumCount) {
    PlotAxis a = axisOf(0, 100, 50);
    a.ticks = TicksAuto{50, 7};
    // Fifty suggested ticks on 0 to 100 would far exceed the cap of 7. Just the number of ticks is
    // checked, not which values remain.
    EXPECT_EQ(majorOf(a).size(), 7u);
}

// Bounds that no tick count can be worked out from give no ticks rather than
// an infinite or undefined count.
TEST(PlotTicks, AxesWithoutUsableBoundsHaveNoTicks) {
    const PlotScaleKind log = PlotScaleKind::log;
    PlotAxis no_max = axisOf(0, 1);
    no_max.max.reset();
    PlotAxis none = axisOf(0, 10);
    none.ticks = TicksNone{};
    PlotAxis zero_max = axisOf(0, 10);
    zero_max.ticks = TicksAuto{5, 0};
    struct Row {
        const char* name;
        PlotAxis axis;
    } rows[] = {
        {"min equal to max", axisOf(3, 3)},
        {"inverted bounds", axisOf(10, 0)},
        {"log min at 0", axisOf(0, 100, 5, log)},
        {"log min below 0", axisOf(-5, 100, 5, log)},
        {"log base 1", axisOf(1, 100, 5, log, 1)},
        {"infinite max", axisOf(0, INFINITY)},
        {"NaN min", axisOf(NAN, 1)},
        {"no max", no_max},
        {"ticks none", none},
        {"suggested count 0", axisOf(0, 10, 0)},
        {"maximum count 0", zero_max},
    };
    for (const Row& r : rows) {
        auto t = plotTicks(r.axis);
        // An unusable axis is a success with empty lists, not an error, so callers need no special
        // case for it.
        ASSERT_TRUE(t) << r.name;
        EXPECT_TRUE(t->major.empty()) << r.name;
        EXPECT_TRUE(t->minor.empty()) << r.name;
    }
}

TEST(PlotTicks, CustomValuesAreTheCallersOwn) {
    const double values[] = {1, 7, 3};
    PlotAxis a;
    // The axis has no bounds and the values are unsorted: custom ticks need neither bounds nor
    // order.
    a.ticks = TicksCustom{values};
    auto t = plotTicks(a);
    ASSERT_TRUE(t);
    // Equal addresses mean the result points into the caller's array instead of holding a copy, so
    // the array must outlive the result.
    EXPECT_EQ(t->major.data(), values);
    EXPECT_EQ(t->major.size(), 3u);
}

TEST(PlotTicks, MinorTicks) {
    PlotAxis lin = axisOf(0, 10);
    lin.subticks = true;
    auto t = plotTicks(lin);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->minor.size(), 18u) << "three before the first major tick and after each of the five";
    // The major ticks 0, 2, 4, 6 and 8 are split into quarters of 0.5. The first group is -1.5,
    // -1, -0.5, below the axis minimum, so minor values can lie outside the bounds.
    EXPECT_NEAR(t->minor[0], -1.5, 1e-12);
    EXPECT_NEAR(t->minor[3], 0.5, 1e-12);
    EXPECT_NEAR(t->minor[17], 9.5, 1e-12);

    PlotAxis log = axisOf(1, 100, 5, PlotScaleKind::log);
    log.subticks = true;
    t = plotTicks(log);
    ASSERT_TRUE(t);
    // Each group has eight values, 2 to 9 and then from 20 on. 24 makes three groups, one more
    // than the two decades between 1 and 100.
    ASSERT_EQ(t->minor.size(), 24u);
    EXPECT_EQ(t->minor[0], 2);
    EXPECT_EQ(t->minor[7], 9);
    EXPECT_EQ(t->minor[8], 20);
}

TEST(PlotTickText, DefaultsByScaleAndTheAxisFormat) {
    PlotAxis a = axisOf(0, 50);
    std::vector<std::string> texts;
    for (double v : majorOf(a)) texts.push_back(plotTickText(a, v).value());
    EXPECT_EQ(texts, (std::vector<std::string>{"0.00", "10.00", "20.00", "30.00", "40.00"}));

    PlotAxis log = axisOf(1, 1000, 5, PlotScaleKind::log);
    EXPECT_EQ(plotTickText(log, 100).value(), "1.0000e+02");
    // A format set on the axis replaces the default of its scale, here the exponent form.
    log.tick_format = TickDecimal{0};
    EXPECT_EQ(plotTickText(log, 100).value(), "100");

    // The formatter captures nothing; its state comes through the context pointer, here the text
    // "ms ". An error it returns reaches the caller of plotTickText unchanged.
    a.tick_format = TickCustom{[](const void* ctx, double v) -> Result<std::string> {
                                   if (v < 0) return fail(Error::OutOfMemory);
                                   return std::string(static_cast<const char*>(ctx)) + std::to_string(int(v));
                               },
                               "ms "};
    EXPECT_EQ(plotTickText(a, 5).value(), "ms 5");
    EXPECT_EQ(plotTickText(a, -1).error(), Error::OutOfMemory);
}

TEST(PlotLabels, PointAndRangeTexts) {
    EXPECT_EQ(allocPrintPointLabel(3, 7.5).value(), "3, 7.5");
    EXPECT_EQ(allocPrintRangeLabel(0, 1.25, -2, 4).value(), "0 to 1.25, -2 to 4");
    // Shortest decimal digits, never an exponent however large or small.
    EXPECT_EQ(allocPrintPointLabel(1e21, 1e-7).value(), "1000000000000000000000, 0.0000001");
    EXPECT_EQ(allocPrintPointLabel(16667 / 1000.0, -0.5).value(), "16.667, -0.5");
}

TEST(PlotDataToScreen, BoundsMapToTheEdges) {
    const RectPhysical area{10, 20, 200, 100};
    PlotAxis x = axisOf(0, 10), y = axisOf(-5, 5);
    EXPECT_EQ(plotDataToScreen(x, y, area, 0, 5), (Point{10, 20})) << "y max is the top edge";
    // Screen y grows downwards, so the smallest data value gets the largest y: 20 + 100 = 120.
    EXPECT_EQ(plotDataToScreen(x, y, area, 10, -5), (Point{210, 120})) << "y min is the bottom edge";
    EXPECT_EQ(plotDataToScreen(x, y, area, 5, 0), (Point{110, 70}));
    PlotAxis lx = axisOf(1, 1000, 5, PlotScaleKind::log);
    // 10 is one of the three decades from 1 to 1000, so it lies a third of the width in, at about
    // 76.67.
    EXPECT_NEAR(plotDataToScreen(lx, y, area, 10, 0).x, 10 + 200.0f / 3, 1e-3);
    PlotAxis open;
    EXPECT_EQ(plotDataToScreen(open, open, area, 4, 4), (Point{10, 120})) << "no bounds: the origin corner";
}

struct PlotTickLines : WindowFixture {
    std::vector<StrokeCommand> strokes() {
        std::vector<StrokeCommand> out;
        for (const RenderCommand& c : win.subwindows.front().render_cmds)
            if (const auto* s = std::get_if<StrokeCommand>(&c.payload)) out.push_back(*s);
        return out;
    }
};

TEST_F(PlotTickLines, GridLineFirstThenMarksInsideTheArea) {
    const RectPhysical area{10, 20, 200, 100};
    const Color mark{1, 2, 3, 255}, grid{9, 9, 9, 255};
    frame(kMs, [&] {
        plotTickLine(area, TickLineArgs{true, Point{10, 70}, 5, mark, TickLines::both, grid});
        // The list holds the strokes made so far in this frame, so the counts below add up: 3,
        // then 4, then still 4.
        auto s = strokes();
        ASSERT_EQ(s.size(), 3u);
        EXPECT_EQ(s[0].options.color, grid);
        EXPECT_EQ(s[0].points, (std::vector<Point>{{10, 70}, {210, 70}}));
        // Marks run inwards from the edge by their length: 10 to 15 on the left, 210 back to 205
        // on the right.
        EXPECT_EQ(s[1].points, (std::vector<Point>{{10, 70}, {15, 70}})) << "left edge";
        EXPECT_EQ(s[2].points, (std::vector<Point>{{205, 70}, {210, 70}})) << "right edge";
        EXPECT_EQ(s[1].options.thickness, 1);

        plotTickLine(area, TickLineArgs{false, Point{110, 120}, 3, mark, TickLines::left_bottom, {}});
        s = strokes();
        ASSERT_EQ(s.size(), 4u) << "bottom edge only, no grid";
        EXPECT_EQ(s[3].points, (std::vector<Point>{{110, 120}, {110, 117}}));

        // 211 is one unit past the right edge at 210, and 19 in the next call is one above the top
        // at 20. Neither the marks nor the grid line are drawn then.
        plotTickLine(area, TickLineArgs{false, Point{211, 120}, 3, mark, TickLines::both, grid});
        plotTickLine(area, TickLineArgs{true, Point{10, 19}, 3, mark, TickLines::both, grid});
        EXPECT_EQ(strokes().size(), 4u) << "outside the area: nothing";
    });
}

}  // namespace
}  // namespace ridaz::vodi::test
