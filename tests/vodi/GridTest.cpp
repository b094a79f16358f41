// Grids frame by frame: sorting by heading clicks, a column resized past its
// limits, variable row heights, grid-kept widths, and the header following
// the body's horizontal scroll.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "tests/vodi/RenderFixture.hpp"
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
    std::optional<std::size_t> fill;  // the column that takes the room the others leave
    float grab = 0;  // how far a handle is caught on either side of its divider
    std::vector<float> heights{20, 40, 30};
    std::vector<RectPhysical> cells;  // column 0 of each row
    RectPhysical header_cell;
    Rect view;
    std::uint64_t grid_extra = 0;

    void SetUp() override {
        WindowFixture::SetUp();
        win.probe = &probe;
    }
    void draw() {
        cells.clear();
        Options go;
        go.rect = Rect{0, 0, 400, 300};
        go.id_extra = grid_extra;
        GridInitOptions init;
        init.col_widths = std::span<float>(widths);
        GridWidget& g = grid(std::source_location::current(), init, go);
        g.sort_col = sort_col;
        g.sort_direction = sort_direction;
        if (fill) {
            // As the browser does: the fill column's width set each frame,
            // in the grid's copy too.
            float others = 0;
            for (std::size_t c = 0; c < widths.size(); ++c)
                if (c != *fill) others += widths[c];
            widths[*fill] = std::max(120.0f, gridBodyView(g).w - others);
            g.frame_widths[*fill] = widths[*fill];
        }
        const char* names[] = {"Name", "Size", "Type"};
        for (std::size_t c = 0; c < 3; ++c) {
            Options ho;
            ho.id_extra = c;
            SortDirection d = sort_direction;
            if (gridSortHeading(std::source_location::current(), g, c, names[c], d,
                                GridResizeOptions{widths, grab, 60, 600, fill, 120, grab}, ho)) {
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

// Mend: in a table whose first column takes the room the others leave,
// dragging the Name | Size divider did nothing (the fill column took its
// width back) and dragging Size | Type moved Size's left edge instead. Each
// divider now follows the pointer alone, trading width with the column
// beyond it down to that column's minimum; the table's right edge has no
// handle.
TEST_F(Grids, InAFillTableTheDraggedDividerAloneFollowsThePointer) {
    fill = 0;
    settle();
    std::vector<float> edges;  // the handles' centres, left to right
    auto measure = [&] {
        edges.clear();
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "GridHeaderResize") edges.push_back(centreOf(w.rect).x);
    };
    measure();
    EXPECT_EQ(edges.size(), 2u) << "Name | Size and Size | Type; none at the table's edge";
    ASSERT_GE(edges.size(), 2u);
    const std::vector<float> start = edges;
    EXPECT_NEAR(widths[0], 400 - 5 - 200, 0.5f) << "Name fills the rest";

    struct Drag {
        std::size_t divider;
        float by;
        float moved;  // how far that divider follows
    } drags[] = {
        {0, 30, 30},   // Name wider, Size narrower
        {1, 20, 20},   // Size wider, Type narrower; Name | Size stays
        {0, 50, 30},     // Size stops at its minimum of 60
        {1, 100, 20},    // Type stops at its minimum of 60
        {0, -200, -135},  // Name stops at the fill column's minimum of 120
    };
    std::vector<float> want = start;
    for (const Drag& d : drags) {
        SCOPED_TRACE(testing::Message() << "divider " << d.divider << " by " << d.by);
        measure();
        const Point at{edges[d.divider], centreOf(probeFind(probe, "GridHeaderResize")->rect).y};
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, at));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        step();
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{at.x + d.by, at.y}));
        step();
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
        settle();
        want[d.divider] += d.moved;
        measure();
        ASSERT_GE(edges.size(), 2u);
        EXPECT_NEAR(edges[0], want[0], 0.5f);
        EXPECT_NEAR(edges[1], want[1], 0.5f);
    }
    EXPECT_NEAR(widths[0] + widths[1] + widths[2], 400 - 5, 0.5f) << "the table still fills its width";
}

// Mend: narrowing the sorted Size column to the handle's minimum cut its
// heading to dots. A column now stops where its heading, name and arrow,
// still fits.
TEST_F(Grids, ASortedHeadingKeepsItsNameAndArrowWhole) {
    sort_col = 1;
    sort_direction = SortDirection::ascending;
    settle();
    const ProbeWidget* icon = probeFind(probe, "Icon");
    ASSERT_NE(icon, nullptr);
    const RectPhysical arrow = icon->rect;
    std::vector<const ProbeWidget*> handles;
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == "GridHeaderResize") handles.push_back(&w);
    ASSERT_EQ(handles.size(), 3u);
    const Point at = centreOf(handles[1]->rect);
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, at));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    step();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{at.x - 90, at.y}));
    step();
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    settle();
    backend.draws.clear();
    step();
    EXPECT_LT(widths[1], 100) << "the column did narrow";
    bool whole = false, dots = false;
    for (const RecordedDraw& d : backend.draws) {
        if (d.kind != RenderCommandKind::text) continue;
        whole = whole || d.text == "Size";
        dots = dots || d.text.find("..") != std::string::npos;
    }
    EXPECT_TRUE(whole) << "the heading's name, width " << widths[1];
    EXPECT_FALSE(dots);
    ASSERT_NE(probeFind(probe, "Icon"), nullptr);
    EXPECT_NEAR(probeFind(probe, "Icon")->rect.w, arrow.w, 0.01f) << "the arrow keeps its size";
}

// Mend: a handle reached only into its own column, so a press a few pixels
// right of the divider went to the next heading and sorted. Caught on
// either side, a press 9 units off the divider, left or right, drags it;
// one 13 units right is the next heading's click.
TEST_F(Grids, AHandleIsCaughtOnEitherSideOfItsDivider) {
    grab = 10;
    struct Case {
        float off;
        bool drags;
    } cases[] = {{-9, true}, {9, true}, {13, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "press " << k.off << " off the divider");
        widths = {100, 100, 100};
        sort_direction = SortDirection::unsorted;
        settle();
        const ProbeWidget* handle = probeFind(probe, "GridHeaderResize");
        ASSERT_NE(handle, nullptr);
        const Point at{handle->rect.x + k.off, centreOf(handle->rect).y};
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, at));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        step();
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{at.x + 20, at.y}));
        step();
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
        settle();
        EXPECT_EQ(widths[0], k.drags ? 120 : 100);
        EXPECT_EQ(sort_direction, k.drags ? SortDirection::unsorted : SortDirection::ascending);
    }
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

// Mend: the body's view was taken as tall as the whole grid, heading row
// included, so the scroll bar's travel ended a heading's height short of
// the last rows and dragging its thumb to the end left the last row hidden;
// the wheel went on to it. The end of the thumb's travel now shows the last
// row whole, exactly where the wheel ends, with rows of one height and of
// their own heights, and with a horizontal bar under the rows.
TEST_F(Grids, TheThumbDraggedToTheEndShowsTheLastRowWhole) {
    struct Case {
        const char* name;
        std::vector<float> heights;
        std::array<float, 3> widths;
    } cases[] = {
        {"rows of one height", std::vector<float>(60, 30), {100, 100, 100}},
        {"rows of their own heights", [] {
             std::vector<float> h;
             for (int r = 0; r < 90; ++r) h.push_back(18 + static_cast<float>(r * 7 % 5) * 11);
             return h;
         }(),
         {100, 100, 100}},
        {"with a sideways bar", std::vector<float>(60, 30), {300, 300, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++grid_extra;  // a grid of its own, scrolled to the top
        heights = c.heights;
        widths = c.widths;
        settle();
        const ProbeWidget* bar = nullptr;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "ScrollBar" && w.rect.h > w.rect.w) bar = &w;
        ASSERT_NE(bar, nullptr);
        const RectPhysical track = bar->rect;
        // The body's lower edge: the grid's, or the sideways bar's top.
        float body_bottom = 300;
        for (const ProbeWidget& w : probeLastFrame(probe))
            if (w.kind == "ScrollBar" && w.rect.w > w.rect.h) body_bottom = w.rect.y;

        // Press on the thumb at the top of its track, drag it past the end.
        const Point held{track.x + track.w / 2, track.y + 4};
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, held));
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
        step();
        for (float y = held.y + 20; y < track.y + track.h + 40; y += 20) {
            ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{held.x, y}));
            step();
        }
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
        settle();
        const RectPhysical dragged = cells.back();
        EXPECT_NEAR(dragged.y + dragged.h, body_bottom, 0.5f) << "the last row ends where the body does";

        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, centreOf(cells.front())));
        ASSERT_TRUE(addEventMouseWheel(win, 1, WheelPrecision::precise, false, -100000));
        settle();
        EXPECT_NEAR(cells.back().y, dragged.y, 0.5f) << "where the wheel ends";
    }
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


// A table on the caller's scroll state, so that a test puts the body's view
// where it wants it before each frame.
struct GridRows : WindowFixture {
    std::array<float, 3> widths{150, 150, 150};
    ScrollInfo si;

    void SetUp() override {
        WindowFixture::SetUp();
        si.horizontal_mode = ScrollMode::from_children;
    }
    GridWidget& open(std::uint64_t id_extra, bool resize_rows = false) {
        Options go;
        go.rect = Rect{0, 0, 400, 300};
        go.id_extra = id_extra;
        GridInitOptions init;
        init.col_widths = std::span<float>(widths);
        init.resize_rows = resize_rows;
        ScrollAreaInitOptions area;
        area.scroll_info = &si;
        area.vertical_mode = si.vertical_mode;
        area.horizontal_mode = si.horizontal_mode;
        init.scroll_opts = area;
        return grid(std::source_location::current(), init, go);
    }
    // Where this frame's drawing is being recorded.
    RenderCommandList& recording() {
        return win.render_cmds_target ? *win.render_cmds_target : win.subwindows.front().render_cmds;
    }
    // Frames with the view put at `view` before each.
    template <class Draw>
    void frames(Point view, Draw&& draw, int count = 4) {
        for (int i = 0; i < count; ++i) {
            si.view_rect.x = view.x;
            si.view_rect.y = view.y;
            frame(kMs, draw);
        }
    }
};

RectPhysical boundsOf(const std::vector<Point>& points) {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    for (const Point& p : points) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    return RectPhysical{x0, y0, x1 - x0, y1 - y0};
}

// A row's look is one fill behind the whole row, exactly over the cells the
// row then gets, whether the row's height is given or measured from what its
// cells hold, also in tables that measure their rows anew every frame; the
// cells, without a look of their own, paint nothing.
TEST_F(GridRows, ARowsLookIsOneFillOverAllItsCells) {
    const char* texts[] = {"one", "two\nlines", "three\nlines\nhere"};
    const float given[] = {20, 45, 30};
    struct Case {
        const char* name;
        bool heights_given;
        bool resize_rows;
    } cases[] = {
        {"heights given", true, false},
        {"heights measured", false, false},
        {"heights measured every frame", false, true},
        {"heights given, measured every frame", true, true},
    };
    Options look;
    look.background = true;
    look.color_fill = Color{10, 20, 30, 255};
    std::uint64_t extra = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++extra;
        std::vector<std::vector<RenderCommand>> painted(3);  // by gridRowLook, per row
        std::vector<std::size_t> cell_paints(3);              // fills and strokes while the row's cells were built
        std::vector<std::array<RectPhysical, 3>> cells(3);
        auto draw = [&] {
            GridWidget& g = open(extra, k.resize_rows);
            for (std::size_t r = 0; r < 3; ++r) {
                const float h = k.heights_given ? given[r] : 0;
                const std::size_t before = recording().size();
                gridRowLook(g, r, h, look);
                painted[r].assign(recording().begin() + static_cast<std::ptrdiff_t>(before), recording().end());
                const std::size_t look_end = recording().size();
                for (std::size_t c = 0; c < 3; ++c) {
                    BoxWidget& b = gridBodyCell(g, std::source_location::current(), c, r, GridCellOptions{0, h, {}});
                    LabelWidget label;
                    labelInitNoFmt(label, std::source_location::current(), texts[r]);
                    labelDraw(label);
                    labelDeinit(label);
                    cells[r][c] = borderScaledRect(b.wd).r;
                    boxDeinit(b);
                }
                cell_paints[r] = 0;
                for (std::size_t i = look_end; i < recording().size(); ++i) {
                    const auto& payload = recording()[i].payload;
                    cell_paints[r] += std::holds_alternative<ConvexFillCommand>(payload) ||
                                      std::holds_alternative<StrokeCommand>(payload) ||
                                      std::holds_alternative<PathFillCommand>(payload);
                }
            }
            gridDeinit(g);
        };
        frames(Point{}, draw, 5);
        for (std::size_t r = 0; r < 3; ++r) {
            SCOPED_TRACE(testing::Message() << "row " << r);
            ASSERT_EQ(painted[r].size(), 1u);
            const auto* fill = std::get_if<ConvexFillCommand>(&painted[r][0].payload);
            ASSERT_NE(fill, nullptr);
            EXPECT_EQ(fill->options.color, *look.color_fill);
            const RectPhysical& first = cells[r][0];
            const RectPhysical& last = cells[r][2];
            EXPECT_GT(first.h, 0);
            EXPECT_EQ(first.y, last.y);
            EXPECT_EQ(first.h, last.h);
            const RectPhysical filled = boundsOf(fill->points);
            EXPECT_TRUE(near(filled, RectPhysical{first.x, first.y, last.x + last.w - first.x, first.h}))
                << "filled " << filled.x << "," << filled.y << " " << filled.w << "x" << filled.h;
            EXPECT_NEAR(last.x + last.w - first.x, 450, 1e-3) << "the sum of the widths";
            EXPECT_EQ(cell_paints[r], 0u);
        }
        // Measured once, rows take the tallest row's height; measured every
        // frame, each its own.
        if (k.heights_given) {
            for (std::size_t r = 0; r < 3; ++r) EXPECT_NEAR(cells[r][0].h, given[r], 1e-3) << r;
        } else if (k.resize_rows) {
            EXPECT_GT(cells[2][0].h, cells[0][0].h) << "each row measured on its own";
        }
    }
}

// A cell drawn without a widget goes where the cell widget of that column
// and row would, scrolled along with the body, for given heights and
// measured ones alike.
TEST_F(GridRows, ACellsRectangleIsTheCellWidgetsBorderBox) {
    struct Case {
        const char* name;
        float height;
        Point view;
    } cases[] = {
        {"at the top", 25, Point{}},
        {"scrolled both ways", 25, Point{37, 260}},
        {"heights measured", 0, Point{}},
        {"heights measured, scrolled", 0, Point{50, 133}},
    };
    std::uint64_t extra = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ++extra;
        std::vector<std::pair<ScaledRect, ScaledRect>> pairs;  // without a widget, then the widget's
        auto draw = [&] {
            pairs.clear();
            GridWidget& g = open(extra);
            for (std::size_t r = 0; r < 40; ++r)
                for (std::size_t c = 0; c < 3; ++c) {
                    const float h = k.height > 0 ? k.height + static_cast<float>(r % 3) * 10 : 0;
                    const ScaledRect drawn = gridCellScaledRect(g, c, r, h);
                    BoxWidget& b = gridBodyCell(g, std::source_location::current(), c, r, GridCellOptions{0, h, {}});
                    Options o;
                    o.min_size_content = Size{20, 12 + static_cast<float>(r % 4) * 5};
                    spacer(std::source_location::current(), o);
                    pairs.emplace_back(drawn, borderScaledRect(b.wd));
                    boxDeinit(b);
                }
            gridDeinit(g);
        };
        frames(k.view, draw);
        EXPECT_NEAR(si.view_rect.x, k.view.x, 1e-3);
        EXPECT_NEAR(si.view_rect.y, k.view.y, 1e-3);
        ASSERT_EQ(pairs.size(), 120u);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            EXPECT_TRUE(near(pairs[i].first.r, pairs[i].second.r)) << "row " << i / 3 << " column " << i % 3;
            EXPECT_EQ(pairs[i].first.s, pairs[i].second.s);
        }
        if (k.view.y > 0) {
            EXPECT_LT(pairs[0].second.r.y, 0) << "the first row lies above the view";
        }
    }
}

// The rows found by their tops are the rows that asking row by row builds,
// at the same places, and the body is as tall either way: at the top, in
// the middle, at the bottom and past either end, near or far, and for
// tables of no rows and of one.
TEST_F(GridRows, RowsFoundByTheirTopsAreTheRowsInView) {
    std::vector<float> heights;
    for (std::size_t r = 0; r < 300; ++r) heights.push_back(18 + static_cast<float>(r * 7 % 5) * 11);
    float total = 0;
    for (float h : heights) total += h;
    struct Case {
        const char* name;
        std::size_t rows;
        float offset;
        std::optional<float> reach;
    } cases[] = {
        {"top", 300, 0, std::nullopt},
        {"top, built in view only", 300, 0, 0.0f},
        {"middle", 300, 4000, std::nullopt},
        {"middle, built in view only", 300, 4000, 0.0f},
        {"middle, a little around", 300, 4001.5f, 37.0f},
        {"bottom", 300, total - 280, std::nullopt},
        {"bottom, built in view only", 300, total - 280, 0.0f},
        {"past the bottom", 300, total + 500, std::nullopt},
        {"past the bottom, built in view only", 300, total + 500, 0.0f},
        {"above the top", 300, -60, 0.0f},
        {"one row", 1, 0, std::nullopt},
        {"one row, built in view only", 1, 0, 0.0f},
        {"no rows", 0, 0, std::nullopt},
    };
    struct Seen {
        std::vector<std::size_t> built;
        std::vector<RectPhysical> rects;
        float content_h = 0;
        Rect view;
    };
    std::uint64_t extra = 0;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<float> tops{0};
        for (std::size_t r = 0; r < k.rows; ++r) tops.push_back(tops.back() + heights[r]);
        Seen seen[2];  // row by row, then by the tops
        for (int by_tops = 0; by_tops < 2; ++by_tops) {
            Seen& s = seen[by_tops];
            si = ScrollInfo{};
            ++extra;
            auto build = [&](GridWidget& g, std::size_t r) {
                s.built.push_back(r);
                for (std::size_t c = 0; c < 3; ++c) {
                    BoxWidget& b =
                        gridBodyCell(g, std::source_location::current(), c, r, GridCellOptions{0, heights[r], {}});
                    s.rects.push_back(borderScaledRect(b.wd).r);
                    boxDeinit(b);
                }
            };
            auto draw = [&] {
                s.built.clear();
                s.rects.clear();
                GridWidget& g = open(extra);
                s.view = gridBodyView(g);
                if (by_tops) {
                    const GridRowRange range = gridRowsNear(g, tops, k.reach);
                    for (std::size_t r = range.first; r < range.end; ++r) build(g, r);
                    gridRowsEnd(g, tops);
                } else {
                    for (std::size_t r = 0; r < k.rows; ++r)
                        if (gridRowInView(g, r, heights[r], k.reach)) build(g, r);
                }
                gridDeinit(g);
            };
            frames(Point{0, k.offset}, draw);
            s.content_h = si.content_size.h;
        }
        EXPECT_EQ(seen[1].view, seen[0].view);
        EXPECT_EQ(seen[1].built, seen[0].built);
        ASSERT_EQ(seen[1].rects.size(), seen[0].rects.size());
        for (std::size_t i = 0; i < seen[0].rects.size(); ++i)
            EXPECT_TRUE(near(seen[1].rects[i], seen[0].rects[i])) << "row " << seen[0].built[i / 3] << " column " << i % 3;
        EXPECT_NEAR(seen[1].content_h, seen[0].content_h, 1e-3);
        EXPECT_NEAR(seen[1].content_h, tops.back(), 1e-3) << "every row counted";
        if (k.rows > 1) {
            if (k.offset < total) {
                EXPECT_FALSE(seen[0].built.empty()) << "some row is in view";
            }
            EXPECT_LT(seen[0].built.size(), 60u) << "not every row is built";
        }
    }
}

}  // namespace
}  // namespace ridaz::vodi::test
