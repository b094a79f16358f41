// The plot widget driven frame by frame: tick labels and marks of named axes,
// bounds taken from the data (own axes one frame late, caller's axes filled
// in), hover through scripted pointer moves, and the clip of the series.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/PlotWidget.hpp"

namespace ridaz::vodi::test {
namespace {

constexpr Color kLine{1, 2, 3, 255};
constexpr Color kAxis{4, 5, 6, 255};

PlotAxis namedAxis(std::string_view name, double min, double max) {
    PlotAxis a;
    a.name = name;
    a.min = min;
    a.max = max;
    return a;
}

struct Plots : WindowFixture {
    FrameProbe probe;
    WidgetData plot_wd;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }

    // One frame with one chart; the backend's draws are those of this frame.
    void draw(PlotInitOptions init, const std::vector<double>& xs, const std::vector<double>& ys,
              Options options = {}) {
        backend.draws.clear();
        init.axis_color = init.axis_color.value_or(kAxis);
        options.data_out = &plot_wd;
        frame(kMs, [&] { linePlot(std::source_location::current(), init, xs, ys, 1, kLine, options); });
    }

    // The same once the chart's layout has settled: sizes are learnt a frame late.
    void drawSettled(const PlotInitOptions& init, const std::vector<double>& xs, const std::vector<double>& ys) {
        draw(init, xs, ys);
        draw(init, xs, ys);
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const RecordedDraw& d : backend.draws)
            if (d.kind == RenderCommandKind::text) out.push_back(d.text);
        return out;
    }
    std::size_t strokesOf(Color c, std::size_t points) const {
        return static_cast<std::size_t>(std::count_if(backend.draws.begin(), backend.draws.end(), [&](const RecordedDraw& d) {
            return d.kind == RenderCommandKind::stroke && d.color == c && d.points == points;
        }));
    }
    // The series as it reached the renderer: its stroke and the points of the
    // mesh made from it.
    const RecordedDraw& lineStroke() const {
        auto it = std::find_if(backend.draws.begin(), backend.draws.end(), [](const RecordedDraw& d) {
            return d.kind == RenderCommandKind::stroke && d.color == kLine;
        });
        EXPECT_NE(it, backend.draws.end());
        return *it;
    }
    std::vector<Point> linePoints() const {
        const RecordedDraw* stroke = &lineStroke();
        for (const RecordedDraw* d = stroke + 1; d < backend.draws.data() + backend.draws.size(); ++d)
            if (d->kind == RenderCommandKind::triangles) {
                std::vector<Point> out;
                for (const Vertex& v : d->mesh.vertexes) out.push_back(v.pos);
                return out;
            }
        ADD_FAILURE() << "the series' stroke made no mesh";
        return {};
    }
    void moveTo(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::none)); }
};

// The frame-time window's axis: 0 to 50 ms with the defaults. The maximum
// lies on a step but gets no tick; the marks sit on both edges.
TEST_F(Plots, AYAxisFrom0To50IsLabelled0To40) {
    PlotAxis y = namedAxis("ms", 0, 50);
    PlotInitOptions init;
    init.y_axis = &y;
    draw(init, {0, 1, 2}, {0, 16.667, 50});
    EXPECT_EQ(texts(), (std::vector<std::string>{"ms", "0.00", "10.00", "20.00", "30.00", "40.00"}));
    EXPECT_EQ(strokesOf(kAxis, 2), 10u) << "five ticks, on the left and the right edge";

    y.tick_lines = TickLines::left_bottom;
    y.grid_color = Color{7, 8, 9, 255};
    draw(init, {0, 1, 2}, {0, 16.667, 50});
    EXPECT_EQ(strokesOf(kAxis, 2), 5u);
    EXPECT_EQ(strokesOf(Color{7, 8, 9, 255}, 2), 5u) << "one grid line per major tick";
}

TEST_F(Plots, AnAxisWithoutANameShowsNoTicksButItsLastTickStillMakesRoom) {
    PlotAxis x = namedAxis("", 0, 1e9);
    x.name.reset();
    PlotAxis y = namedAxis("", 0, 1);
    y.name.reset();
    PlotInitOptions init;
    init.x_axis = &x;
    init.y_axis = &y;
    draw(init, {0, 1e9}, {0, 1});
    draw(init, {0, 1e9}, {0, 1});
    EXPECT_TRUE(texts().empty());
    EXPECT_EQ(strokesOf(kAxis, 2), 0u);
    const float wide = plot_wd.rect.w;

    // Without ticks nothing is reserved at the right of row two.
    x.ticks = TicksNone{};
    draw(init, {0, 1e9}, {0, 1});
    draw(init, {0, 1e9}, {0, 1});
    EXPECT_LT(plot_wd.rect.w, wide) << "half of 12 M's for \"800000000.00\" widened the chart";
}

TEST_F(Plots, ANamedXAxisIsLabelledUnderTheAreaAndTheOutlineUsesTheAxisColour) {
    PlotAxis x = namedAxis("s", 0, 10);
    PlotAxis y = namedAxis("", 0, 1);
    y.ticks = TicksNone{};
    PlotInitOptions init;
    init.title = "Speed";
    init.x_axis = &x;
    init.y_axis = &y;
    init.border_thick = 1;
    drawSettled(init, {0, 10}, {0, 1});
    EXPECT_EQ(texts(), (std::vector<std::string>{"Speed", "s", "0.00", "2.00", "4.00", "6.00", "8.00"}));
    EXPECT_EQ(strokesOf(kAxis, 2), 10u);
    // The closed outline of the area: a rectangle's outline has more than two points.
    EXPECT_EQ(std::count_if(backend.draws.begin(), backend.draws.end(),
                            [](const RecordedDraw& d) {
                                return d.kind == RenderCommandKind::stroke && d.color == kAxis && d.points > 2;
                            }),
              1);
    ASSERT_NE(probeFind(probe, "Label", "Speed"), nullptr);

    init.border_thick = 0;
    draw(init, {0, 10}, {0, 1});
    EXPECT_EQ(strokesOf(kAxis, 2), 10u);
    EXPECT_EQ(std::count_if(backend.draws.begin(), backend.draws.end(),
                            [](const RecordedDraw& d) {
                                return d.kind == RenderCommandKind::stroke && d.color == kAxis && d.points > 2;
                            }),
              0);
}

// Custom ticks outside the range get no mark; ticks on the edges do.
TEST_F(Plots, TickMarksOutsideTheAreaAreLeftOut) {
    const double values[] = {-10, 0, 25, 50, 60};
    PlotAxis y = namedAxis("v", 0, 50);
    y.ticks = TicksCustom{values};
    y.tick_lines = TickLines::left_bottom;
    PlotInitOptions init;
    init.y_axis = &y;
    drawSettled(init, {0, 1}, {0, 50});
    EXPECT_EQ(strokesOf(kAxis, 2), 3u);
}

// The series is clipped to the plotting area: points beyond an axis' range
// are mapped outside it and cut off there.
TEST_F(Plots, TheSeriesIsClippedToThePlottingArea) {
    PlotAxis x = namedAxis("", 0, 10);
    PlotAxis y = namedAxis("", 0, 10);
    x.name.reset();
    y.name.reset();
    PlotInitOptions init;
    init.x_axis = &x;
    init.y_axis = &y;
    for (int settle = 0; settle < 2; ++settle) {
        backend.draws.clear();
        frame(kMs, [&] {
            const RectPhysical before = win.clip_rect;
            linePlot(std::source_location::current(), init, std::vector<double>{0, 10, 20},
                     std::vector<double>{0, 10, 30}, 1, kLine);
            EXPECT_EQ(win.clip_rect, before) << "the clip is given back";
        });
    }
    const std::vector<Point> pts = linePoints();
    ASSERT_EQ(pts.size(), 3u);
    const RectPhysical area{pts[0].x, pts[1].y, pts[1].x - pts[0].x, pts[0].y - pts[1].y};
    ASSERT_GT(area.w, 0);
    ASSERT_GT(area.h, 0);
    const RectPhysical clip = lineStroke().clip;
    EXPECT_NEAR(clip.x, area.x, 1e-3);
    EXPECT_NEAR(clip.y, area.y, 1e-3);
    EXPECT_NEAR(clip.w, area.w, 1e-3);
    EXPECT_NEAR(clip.h, area.h, 1e-3);
    EXPECT_GT(pts[2].x, area.x + area.w);
    EXPECT_LT(pts[2].y, area.y);
}

TEST_F(Plots, ACallersAxisGetsOnlyMissingBoundsFromTheData) {
    struct Row {
        const char* name;
        std::vector<double> xs, ys;
        std::optional<double> x_min;
        double want_x_min, want_x_max, want_y_min, want_y_max;
    } rows[] = {
        {"two points", {0, 4}, {1, -2}, {}, 0, 4, -2, 1},
        {"a single point widens both ranges by 1", {2}, {5}, {}, 1, 3, 4, 6},
        {"no points: 0 to 10", {}, {}, {}, 0, 10, 0, 10},
        {"a set minimum is kept", {0, 4}, {1, -2}, -100, -100, 4, -2, 1},
    };
    for (const Row& r : rows) {
        PlotAxis x, y;
        x.min = r.x_min;
        PlotInitOptions init;
        init.x_axis = &x;
        init.y_axis = &y;
        draw(init, r.xs, r.ys);
        EXPECT_EQ(x.min, r.want_x_min) << r.name;
        EXPECT_EQ(x.max, r.want_x_max) << r.name;
        EXPECT_EQ(y.min, r.want_y_min) << r.name;
        EXPECT_EQ(y.max, r.want_y_max) << r.name;
    }
}

// The own axes have no bounds in the first frame, span the last frame's data
// from the second, and start again after a frame without the plot.
TEST_F(Plots, OwnAxesSpanTheLastFramesData) {
    const std::vector<double> xs{0, 5, 10}, ys{3, 1, 2};
    auto spread = [&] {
        std::vector<Point> p = linePoints();
        return p.size() == 3 && p[2].x > p[0].x;
    };
    draw({}, xs, ys);
    std::vector<Point> first = linePoints();
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0], first[2]) << "every point on the bottom left corner";
    draw({}, xs, ys);
    EXPECT_TRUE(spread());
    const std::vector<Point> second = linePoints();
    EXPECT_NEAR(second[1].y, second[0].y + (second[2].y - second[0].y) * 2, 1e-3) << "y 1 at the bottom, 3 at the top";

    frame(kMs);
    draw({}, xs, ys);
    EXPECT_FALSE(spread()) << "the kept axes went with the frame that did not draw the plot";
}

struct PlotHover : Plots {
    PlotAxis x = namedAxis("", 0, 10);
    PlotAxis y = namedAxis("", 0, 20);
    PlotInitOptions init;
    std::vector<double> xs{0, 5, 10}, ys{0, 16.667, 20};

    void SetUp() override {
        Plots::SetUp();
        x.name.reset();
        y.name.reset();
        init.x_axis = &x;
        init.y_axis = &y;
        init.mouse_hover = true;
    }
    // Moves the pointer, then draws the frame that sees it.
    const ProbeWidget* hoverAt(Point p) {
        moveTo(p);
        draw(init, xs, ys);
        return probeFind(probe, "Label");
    }
};

// A measured 16,667 µs is 16.667 ms; the label shows it as such.
TEST_F(PlotHover, APointerWithin3UnitsLabelsThePoint) {
    drawSettled(init, xs, ys);
    const Point p = linePoints().at(1);
    // Exactly 3 units away counts.
    const Point pointer{p.x + 3, p.y};
    const ProbeWidget* label = hoverAt(pointer);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "5, 16.667");
    // Its text starts half the text's width left of the pointer (the label
    // is 12 units of padding and 2 of border wider), and its lower edge is 6
    // units above the pointer.
    EXPECT_NEAR(label->rect.x, pointer.x - (label->rect.w - 14) / 2, 0.01);
    EXPECT_NEAR(label->rect.y + label->rect.h, pointer.y - 6, 0.01);

    EXPECT_EQ(hoverAt(Point{p.x + 3.25f, p.y}), nullptr) << "just beyond 3 units";
}

TEST_F(PlotHover, TheLastOfSeveralPointsNearThePointerWins) {
    xs = {5, 5.01, 9};
    ys = {10, 10, 0};
    drawSettled(init, xs, ys);
    const Point p = linePoints().at(0);
    const ProbeWidget* label = hoverAt(p);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text, "5.01, 10");
}

TEST_F(PlotHover, WithoutMouseHoverThePointerIsNotTracked) {
    init.mouse_hover = false;
    drawSettled(init, xs, ys);
    const Point p = linePoints().at(1);
    EXPECT_EQ(hoverAt(p), nullptr);
}

TEST_F(Plots, SeriesOfDifferentLengthsAreAProgrammingFault) {
    EXPECT_DEATH(draw({}, {1, 2}, {1}), "xs and ys differ in length");
}

}  // namespace
}  // namespace ridaz::vodi::test
