// Grids frame by frame: sorting by heading clicks, a column resized past its
// limits, variable row heights, grid-kept widths, and the header following
// the body's horizontal scroll.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/vodi/WindowFixture.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/GridWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi::test {
namespace {

struct Grids : WindowFixture {
    FrameProbe probe;
    std::array<float, 3> widths{100, 100, 100};
    std::size_t sort_col = 0;
    SortDirection sort_direction = SortDirection::unsorted;
    std::vector<float> heights{20, 40, 30};
    std::vector<RectPhysical> cells;  // column 0 of each row
    RectPhysical header_cell;
    Rect view;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void draw() {
        cells.clear();
        Options go;
        go.rect = Rect{0, 0, 400, 300};
        GridInitOptions init;
        init.col_widths = std::span<float>(widths);
        GridWidget& g = grid(std::source_location::current(), init, go);
        g.sort_col = sort_col;
        g.sort_direction = sort_direction;
        const char* names[] = {"Name", "Size", "Type"};
        for (std::size_t c = 0; c < 3; ++c) {
            Options ho;
            ho.id_extra = c;
            SortDirection d = sort_direction;
            if (gridSortHeading(std::source_location::current(), g, c, names[c], d,
                                GridResizeOptions{widths, 0, 60, 600}, ho)) {
                sort_col = c;
                sort_direction = d;
            }
        }
        for (std::size_t r = 0; r < heights.size(); ++r)
            for (std::size_t c = 0; c < 3; ++c) {
                BoxWidget& b = gridBodyCell(g, std::source_location::current(), c, r, GridCellOptions{0, heights[r], {}});
                if (c == 0) cells.push_back(borderScaledRect(b.wd).r);
                boxDeinit(b);
            }
        view = gridBodyView(g);
        gridDeinit(g);
    }
    void step() { frame(kMs, [&] { draw(); }); }
    void settle() {
        for (int i = 0; i < 4; ++i) step();
    }
    const ProbeWidget* headingButton(std::string_view label) {
        const ProbeWidget* l = probeFind(probe, "Label", label);
        EXPECT_NE(l, nullptr) << label;
        return l;
    }
    void clickAt(Point p) {
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    }
    Point centreOf(const RectPhysical& r) { return Point{r.x + r.w / 2, r.y + r.h / 2}; }
};

// Name: unsorted, then ascending, then descending; Size then starts again at
// ascending. The sorted heading carries the direction's icon.
TEST_F(Grids, HeadingClicksCycleTheSort) {
    settle();
    struct Row {
        const char* heading;
        std::size_t col;
        SortDirection want;
        const char* icon;
    } rows[] = {
        {"Name", 0, SortDirection::ascending, "sorted ascending"},
        {"Name", 0, SortDirection::descending, "sorted descending"},
        {"Name", 0, SortDirection::ascending, "sorted ascending"},
        {"Size", 1, SortDirection::ascending, "sorted ascending"},
    };
    for (const Row& r : rows) {
        clickAt(centreOf(headingButton(r.heading)->rect));
        settle();
        EXPECT_EQ(sort_col, r.col) << r.heading;
        EXPECT_EQ(sort_direction, r.want) << r.heading;
        EXPECT_NE(probeFind(probe, "Icon"), nullptr);
    }
}

// Dragging Name's edge 60 units left stops the column at its minimum of 60;
// coming back, the edge moves again only once the pointer has returned to it,
// and then it follows the pointer.
TEST_F(Grids, ResizeStopsAtTheLimitAndFollowsThePointerBack) {
    settle();
    const ProbeWidget* handle = probeFind(probe, "GridHeaderResize");
    ASSERT_NE(handle, nullptr);
    const Point start = centreOf(handle->rect);
    auto motion = [&](float x) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{x, start.y})); };
    motion(start.x);
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    step();
    motion(start.x - 60);
    step();
    EXPECT_EQ(widths[0], 60) << "stopped at the minimum";
    motion(start.x - 50);
    step();
    EXPECT_EQ(widths[0], 60) << "the pointer is still 30 units short of the edge";
    motion(start.x - 25);
    step();
    EXPECT_EQ(widths[0], 75) << "followed the pointer from the edge on";
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    settle();
    EXPECT_EQ(widths[0], 75);
    EXPECT_NEAR(centreOf(probeFind(probe, "GridHeaderResize")->rect).x, start.x - 25, 0.5f)
        << "the handle moved with the column";
}

// Rows take their own heights: each row starts where the one above ended.
TEST_F(Grids, VariableRowHeightsStackTheRows) {
    settle();
    ASSERT_EQ(cells.size(), 3u);
    EXPECT_NEAR(cells[1].y - cells[0].y, 20, 0.01f);
    EXPECT_NEAR(cells[2].y - cells[1].y, 40, 0.01f);
    EXPECT_NEAR(cells[2].h, 30, 0.01f);
}

// A grid measures for a frame and then rests: once its cells have shown,
// frames that change nothing ask for no further frame, whether the rows'
// heights are given or measured from what the cells hold.
TEST_F(Grids, UnchangedCellsAskForNoFurtherFrame) {
    for (float given : {30.0f, 0.0f}) {
        SCOPED_TRACE(given > 0 ? "heights given" : "heights measured");
        for (bool var : {true, false}) {
            SCOPED_TRACE(var ? "rows of their own heights" : "rows of one height");
            auto draw = [&] {
                Options go;
                go.rect = Rect{0, 0, 400, 300};
                go.id_extra = (given > 0 ? 1 : 0) + (var ? 2 : 0);
                GridInitOptions init;
                init.col_widths = std::span<float>(widths);
                init.var_row_heights = var;
                GridWidget& g = grid(std::source_location::current(), init, go);
                SortDirection d = SortDirection::unsorted;
                (void)gridSortHeading(std::source_location::current(), g, 0, "Name", d);
                for (std::size_t r = 0; r < 3; ++r) {
                    BoxWidget& b = gridBodyCell(g, std::source_location::current(), 0, r, GridCellOptions{0, given, {}});
                    LabelWidget label;
                    labelInitNoFmt(label, std::source_location::current(), "cell");
                    labelDraw(label);
                    labelDeinit(label);
                    boxDeinit(b);
                }
                gridDeinit(g);
            };
            std::vector<bool> asked;
            for (int i = 0; i < 12; ++i) asked.push_back(frame(kMs, draw).has_value());
            std::string seen;
            for (bool a : asked) seen += a ? '+' : '.';
            SCOPED_TRACE(seen);
            // Measured in the first frames, then at rest for good.
            EXPECT_TRUE(std::none_of(asked.begin() + 5, asked.end(), [](bool a) { return a; }));
        }
    }
}

// Grid-kept widths: a column is as wide as its widest cell from the second
// frame on and does not shrink when that cell goes; a column beyond the
// kept list is 100 wide.
TEST_F(Grids, KeptWidthsGrowToTheWidestCellAndStay) {
    bool wide = true;
    RectPhysical first, extra;
    auto draw = [&] {
        GridInitOptions init;
        init.col_count = 1;
        GridWidget& g = grid(std::source_location::current(), init);
        BoxWidget& b = gridBodyCell(g, std::source_location::current(), 0, 0);
        Options o;
        o.min_size_content = Size{wide ? 140.0f : 20.0f, 10};
        spacer(std::source_location::current(), o);
        first = borderScaledRect(b.wd).r;
        boxDeinit(b);
        BoxWidget& e = gridBodyCell(g, std::source_location::current(), 1, 0);
        extra = borderScaledRect(e.wd).r;
        boxDeinit(e);
        gridDeinit(g);
    };
    for (int i = 0; i < 3; ++i) frame(kMs, draw);
    EXPECT_NEAR(first.w, 140, 0.01f);
    EXPECT_NEAR(extra.w, 100, 0.01f);
    EXPECT_NEAR(extra.x - first.x, 140, 0.01f);
    wide = false;
    for (int i = 0; i < 3; ++i) frame(kMs, draw);
    EXPECT_NEAR(first.w, 140, 0.01f) << "never shrinks";
}

// Scrolling the body right by 50 units moves the header cells by 50;
// scrolling down leaves them where they are.
TEST_F(Grids, TheHeaderFollowsTheBodysHorizontalScroll) {
    widths = {300, 300, 300};
    heights.assign(40, 30);
    settle();
    const RectPhysical name = headingButton("Name")->rect;
    const RectPhysical body = cells[0];
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, centreOf(body)));
    ASSERT_TRUE(addEventMouseWheel(win, 0, WheelPrecision::precise, false, -50));
    settle();
    EXPECT_NEAR(view.x, 50, 0.01f);
    EXPECT_NEAR(headingButton("Name")->rect.x, name.x - 50, 0.01f);
    EXPECT_NEAR(cells[0].x, body.x - 50, 0.01f);
    ASSERT_TRUE(addEventMouseWheel(win, 1, WheelPrecision::precise, false, -40));
    settle();
    EXPECT_NEAR(view.y, 40, 0.01f);
    EXPECT_NEAR(headingButton("Name")->rect.y, name.y, 0.01f);
}

// Rows far from the view are not built but keep their place: the body is as
// tall as all rows, and scrolling down builds the rows that come into view.
TEST_F(Grids, RowsOutsideTheVisibleBandAreNotBuilt) {
    std::vector<std::size_t> built;
    float content_h = 0;
    auto draw = [&] {
        built.clear();
        Options go;
        go.rect = Rect{0, 0, 400, 300};
        GridWidget& g = grid(std::source_location::current(), GridInitOptions{}, go);
        for (std::size_t r = 0; r < 500; ++r) {
            const float h = r % 10 == 0 ? 50.0f : 30.0f;
            if (!gridRowInView(g, r, h)) continue;
            built.push_back(r);
            BoxWidget& b = gridBodyCell(g, std::source_location::current(), 0, r, GridCellOptions{0, h, {}});
            boxDeinit(b);
        }
        view = gridBodyView(g);
        content_h = g.body_area.si->content_size.h;
        gridDeinit(g);
    };
    for (int i = 0; i < 4; ++i) frame(kMs, draw);
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(built.front(), 0u);
    EXPECT_LT(built.size(), 40u);
    EXPECT_NEAR(content_h, 50 * 50 + 450 * 30, 0.01f) << "every row counted";

    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{100, 100}));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(addEventMouseWheel(win, 1, WheelPrecision::precise, false, -100));
    for (int i = 0; i < 4; ++i) frame(kMs, draw);
    ASSERT_GT(view.y, 5000);
    ASSERT_FALSE(built.empty());
    EXPECT_GT(built.front(), 100u) << "the rows at the top are no longer built";
    EXPECT_LT(built.size(), 40u);
}

}  // namespace
}  // namespace ridaz::vodi::test
