// Scroll area, container and bars driven frame by frame on the test backend
// with its settable clock: flings and their decay, over-scroll and its spring
// back, finger drags handed from a nested container to the page around it,
// the wheel and the keys, the thumb's size and drag, and when bars show.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// A 100 x 100 scroll area at the window's corner over a column of children,
// its scroll state owned by the test.
struct Scrolling : WindowFixture {
    ScrollInfo si;
    ScrollAreaInitOptions init;
    int children = 10;
    float child_h = 100;
    Rect area_rect{0, 0, 100, 100};
    std::optional<Rect> thumb;  // the vertical bar's thumb when one showed
    std::vector<WidgetData> kids;
    bool child_clicked = false;
    bool with_button = false;
    int inserted = 0;  // children of 40 put before the others
    std::function<void()> inside;  // runs in the area after the children

    void SetUp() override {
        WindowFixture::SetUp();
        init.scroll_info = &si;
    }
    void draw() {
        Options o;
        o.rect = area_rect;
        ScrollAreaWidget& a = newScrollArea(std::source_location::current(), init, o);
        thumb = a.vbar ? std::optional<Rect>(a.vbar->thumb) : std::nullopt;
        for (int i = 0; i < inserted; ++i) leaf(sized(50, 40, std::nullopt, 100 + static_cast<std::uint64_t>(i)));
        kids.assign(static_cast<std::size_t>(children), WidgetData{});
        for (int i = 0; i < children; ++i) {
            Options c = sized(50, child_h, std::nullopt, static_cast<std::uint64_t>(i));
            c.data_out = &kids[static_cast<std::size_t>(i)];
            if (with_button && i == 0)
                child_clicked = button(c) || child_clicked;
            else
                leaf(c);
        }
        if (inside) inside();
        scrollAreaDeinit(a);
    }
    void step(std::int64_t ns = 16 * kMs) {
        frame(ns, [&] { draw(); });
    }
    void settle() {
        for (int i = 0; i < 3; ++i) step();
    }
    float maxY() const { return scrollMax(si, true); }

    // A finger at a point of the 800 x 600 window.
    void finger(MouseAction a, Point p) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::touch0, Point{p.x / 800, p.y / 600}));
    }
    void fingerTo(Point p) { ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::touch0)); }
};

TEST_F(Scrolling, TheContentSizeIsMeasuredFromTheChildrenAndTheOffsetPlacesThem) {
    settle();
    EXPECT_EQ(si.content_size.h, 1000);
    EXPECT_EQ(maxY(), 900);
    si.view_rect.y = 250;
    step();
    EXPECT_FLOAT_EQ(kids[3].rect_scale->r.y, 300 - 250);
}

// At or above 50 units per fiftieth of a second the fling keeps 70 % of its
// speed per second, however the second is cut into frames; at 1 or less it stops.
TEST_F(Scrolling, AFlingKeepsSeventyPercentOfItsSpeedPerSecond) {
    children = 1000;  // room to fling
    settle();
    struct Row {
        const char* name;
        float v0;
        int frames;
        std::int64_t frame_ns;
        float want;
    };
    const Row rows[] = {
        {"at 50, one frame of a second", 50, 1, 1000 * kMs, 35},
        {"at 500, a second in 100 frames", 500, 100, 10 * kMs, 350},
        {"at 1 it stops", 1, 1, 16 * kMs, 0},
    };
    for (const Row& r : rows) {
        si.view_rect.y = 1000;
        si.fling_velocity = Point{0, r.v0};
        step();  // the frame that starts the fling counts its own interval
        si.fling_velocity = Point{0, r.v0};
        float y0 = si.view_rect.y;
        for (int i = 0; i < r.frames; ++i) step(r.frame_ns);
        EXPECT_NEAR(si.fling_velocity.y, r.want, r.want * 1e-3 + 1e-4) << r.name;
        if (r.want > 0) {
            EXPECT_GT(si.view_rect.y, y0) << r.name;
        }
        si.fling_velocity = Point{};
    }
}

// However long a frame was, one frame's fling moves a bounded distance and
// never more than 20 units past the end.
TEST_F(Scrolling, AVeryLongFrameMovesOneBoundedJump) {
    children = 1000;
    settle();
    const float bound = 50 * 50 / (std::exp(1.0f) * std::log(1 / 0.7f)) + 1;  // v0 · 50 · max(t · 0.7^t)
    for (std::int64_t secs : {3, 1000, 4000}) {
        si.view_rect.y = 10000;
        si.fling_velocity = Point{0, 50};
        step(secs * 1000 * kMs);
        EXPECT_LE(si.view_rect.y - 10000, bound) << secs;
        EXPECT_GE(si.view_rect.y, 10000) << secs;
        float y = si.view_rect.y;
        step();
        EXPECT_LE(std::fabs(si.view_rect.y - y), 50 * 50 * 0.016f) << "no second jump after " << secs;
        si.fling_velocity = Point{};
    }
    si.view_rect.y = maxY() - 10;
    si.fling_velocity = Point{0, 500};
    step(3000 * kMs);
    EXPECT_LE(si.view_rect.y, maxY() + 20);
    EXPECT_GE(si.view_rect.y, maxY());
    EXPECT_EQ(si.fling_velocity.y, 0) << "zeroed at the edge";
}

// A finger pulling past the top over-scrolls by at most 20 units; after the
// finger lifts the content springs back at 250 units a second.
TEST_F(Scrolling, OverScrollIsAtMostTwentyAndSpringsBackAtTwoHundredFifty) {
    settle();
    finger(MouseAction::press, Point{50, 10});
    step();
    fingerTo(Point{50, 110});
    step();
    EXPECT_EQ(si.view_rect.y, -100) << "the drag itself is not clamped";
    step();
    EXPECT_EQ(si.view_rect.y, -20);
    finger(MouseAction::release, Point{50, 110});
    std::vector<float> ys;
    for (int i = 0; i < 6; ++i) {
        step(16 * kMs);
        ys.push_back(si.view_rect.y);
    }
    const std::vector<float> want{-16, -12, -8, -4, 0, 0};
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(ys[i], want[i], 1e-3) << i;
    EXPECT_EQ(si.fling_velocity.y, 0);
}

// A tap on a flinging list stops it, and the child under the finger sees no press.
TEST_F(Scrolling, ATapStopsAFlingAndTheChildSeesNoPress) {
    with_button = true;
    settle();
    si.view_rect.y = 0;
    si.fling_velocity = Point{0, 30};
    step();
    ASSERT_GT(si.view_rect.y, 0);
    si.view_rect.y = 0;
    step();
    finger(MouseAction::press, Point{20, 5});
    step();
    EXPECT_EQ(si.fling_velocity, (Point{0, 0}));
    finger(MouseAction::release, Point{20, 5});
    step();
    EXPECT_FALSE(child_clicked);
    float y = si.view_rect.y;
    step();
    EXPECT_EQ(si.view_rect.y, y) << "stopped";
}

// A 200 x 200 page holding, from its content's top, a 150 x 100 inner scroll
// area between two leaves; both scroll states owned by the test. `before` is
// the height of the leaf above the inner area, `after` of the one below it.
struct Nesting : WindowFixture {
    ScrollInfo page, inner;
    float before = 100;
    float after = 300;
    std::function<void()> inner_content;
    ScrollBarShow inner_bars = ScrollBarShow::when_needed;

    void draw() {
        frame(16 * kMs, [&] {
            Options po;
            po.rect = Rect{0, 0, 200, 200};
            ScrollAreaInitOptions pi;
            pi.scroll_info = &page;
            ScrollAreaWidget& outer = newScrollArea(std::source_location::current(), pi, po);
            leaf(sized(150, before));
            Options io;
            io.min_size_content = Size{150, 100};
            io.max_size_content = Size{150, 100};
            ScrollAreaInitOptions ii;
            ii.scroll_info = &inner;
            ii.horizontal_bar = inner_bars;
            ScrollAreaWidget& in = newScrollArea(std::source_location::current(), ii, io);
            inner_content();
            scrollAreaDeinit(in);
            leaf(sized(150, after));
            scrollAreaDeinit(outer);
        });
    }
    void touch(MouseAction a, Point p) {
        ASSERT_TRUE(addEventMouseButton(win, std::nullopt, a, MouseButton::touch0, Point{p.x / 800, p.y / 600}));
    }
    void fingerTo(Point p) {
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, p, MouseButton::touch0));
        draw();
    }
};

// A list nested in a page: dragging down at the list's top moves the page;
// dragging up moves the list.
TEST_F(Nesting, ADragTheInnerListCannotTakeGoesToThePage) {
    inner_content = [] {
        for (std::uint64_t i = 0; i < 10; ++i) leaf(sized(100, 100, std::nullopt, i));
    };
    for (int i = 0; i < 4; ++i) draw();
    ASSERT_EQ(page.content_size.h, 500);
    ASSERT_EQ(inner.content_size.h, 1000);
    page.view_rect.y = 50;
    draw();
    // The list shows at page y 100 - 50 = 50 .. 150.
    touch(MouseAction::press, Point{50, 60});
    draw();
    fingerTo(Point{50, 80});
    EXPECT_EQ(inner.view_rect.y, 0);
    EXPECT_EQ(page.view_rect.y, 30) << "handed to the page";
    fingerTo(Point{50, 50});
    EXPECT_EQ(inner.view_rect.y, 30) << "the list can move up: it takes the drag";
    EXPECT_EQ(page.view_rect.y, 30);
    touch(MouseAction::release, Point{50, 50});
    draw();
}

// A horizontal strip inside a vertical page: a vertical drag over the strip,
// which cannot scroll that way at all, goes to the page; a sideways drag
// moves the strip.
TEST_F(Nesting, ADragAlongAnAxisTheStripDoesNotScrollGoesToThePage) {
    inner.vertical_mode = ScrollMode::off;
    inner.horizontal_mode = ScrollMode::from_children;
    inner_bars = ScrollBarShow::never;
    before = 0;
    after = 400;
    inner_content = [] { leaf(sized(1000, 90)); };
    for (int i = 0; i < 4; ++i) draw();
    ASSERT_EQ(page.content_size.h, 500);
    ASSERT_EQ(inner.content_size.w, 1000);
    page.view_rect.y = 50;
    draw();
    touch(MouseAction::press, Point{50, 10});
    draw();
    fingerTo(Point{50, 30});
    EXPECT_EQ(page.view_rect.y, 30) << "a vertical drag over the strip scrolls the page";
    EXPECT_EQ(inner.view_rect.x, 0);
    fingerTo(Point{10, 30});
    EXPECT_EQ(inner.view_rect.x, 40) << "a sideways drag moves the strip";
    EXPECT_EQ(page.view_rect.y, 30);
    touch(MouseAction::release, Point{10, 30});
    draw();
}

TEST_F(Scrolling, TheWheelScrollsOnlyWhereTheContentCanMoveAndAddsTheRealChange) {
    Point scrolled;
    init.scrolled_by = &scrolled;
    settle();
    auto wheel = [&](float amount) {
        ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{50, 50}));
        ASSERT_TRUE(addEventMouseWheel(win, 1, WheelPrecision::discrete, false, amount));
        step();
    };
    wheel(-30);
    EXPECT_EQ(si.view_rect.y, 30);
    EXPECT_EQ(scrolled.y, 30);
    wheel(100);
    EXPECT_EQ(si.view_rect.y, 0);
    EXPECT_EQ(scrolled.y, -30) << "the offset moved by 30, not by the wheel's 100";
    // At the top a wheel toward the start is left for whatever encloses the area.
    bool left_unhandled = false;
    ASSERT_TRUE(addEventMouseWheel(win, 1, WheelPrecision::discrete, false, 40));
    frame(16 * kMs, [&] {
        draw();
        for (const Event& e : win.events)
            if (const MouseEvent* m = e.mouse(); m && m->action == MouseAction::wheel_y) left_unhandled = !e.handled;
    });
    EXPECT_TRUE(left_unhandled);
}

TEST_F(Scrolling, KeysScrollTheFocusedContainerAndPageDownReachesTheEnd) {
    settle();
    // A click on the content focuses the container.
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{50, 50}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
    struct Row {
        Key key;
        float want;
    };
    const Row rows[] = {{Key::down, 10}, {Key::down, 20}, {Key::up, 10}, {Key::page_down, 10 + 900.0f / 9},
                        {Key::page_up, 10}, {Key::up, 0}, {Key::up, 0}};
    for (const Row& r : rows) {
        ASSERT_TRUE(addEventKey(win, KeyEvent{0, r.key, KeyAction::down}));
        step();
        EXPECT_NEAR(si.view_rect.y, r.want, 1e-3) << static_cast<int>(r.key);
    }
}

// A key the focused child leaves unhandled reaches its container.
TEST_F(Scrolling, KeysAFocusedChildLeavesReachTheContainer) {
    with_button = true;
    settle();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{20, 20}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
    ASSERT_TRUE(child_clicked);
    ASSERT_EQ(subwindowFind(win.subwindows, win.id)->focused_widget, kids[0].id) << "the child has the focus";
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::down, KeyAction::down}));
    step();
    EXPECT_EQ(si.view_rect.y, 10);
}

// The thumb is filled with half the fill colour's alpha, fainter (0.3) while
// the pointer is over the bar.
TEST_F(Scrolling, TheThumbIsHalfAlphaAndFainterWhileHovered) {
    settle();
    // The bar takes the area's window style.
    const std::uint8_t fill_alpha = themeStyleColor(win.theme, StyleKind::window, ColorKind::fill).a;
    auto thumbAlphas = [&] {
        std::vector<int> alphas;
        for (const RecordedDraw& d : backend.draws)
            if (d.kind == RenderCommandKind::convex_fill && d.color.a < fill_alpha) alphas.push_back(d.color.a);
        return alphas;
    };
    backend.draws.clear();
    step();
    EXPECT_EQ(thumbAlphas(), std::vector<int>{static_cast<int>(0.5f * fill_alpha)});
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{95, 50}));
    backend.draws.clear();
    step();
    EXPECT_EQ(thumbAlphas(), std::vector<int>{static_cast<int>(0.3f * fill_alpha)});
}

// The bar is decided from last frame's content size: 0.002 units more than
// the view shows it, 0.001 does not.
TEST_F(Scrolling, ABarShowsWhenTheContentExceedsTheViewByMoreThanAThousandth) {
    si.vertical_mode = ScrollMode::set_by_caller;
    children = 1;
    struct Row {
        float extra;
        bool bar;
    };
    for (Row r : {Row{0.001f, false}, Row{0.002f, true}, Row{0, false}, Row{1, true}}) {
        si.content_size.h = 100 + r.extra;
        step();
        EXPECT_EQ(thumb.has_value(), r.bar) << r.extra;
    }
}

TEST_F(Scrolling, TheThumbIsNeverShorterThanTwentyAndFillsTheTrackWhenAllShows) {
    settle();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->h, 20) << "content ten times the view on a 100-unit track";
    EXPECT_EQ(thumb->y, 0);
    si.vertical_mode = ScrollMode::set_by_caller;
    init.vertical_bar = ScrollBarShow::always;
    si.content_size.h = 50;
    step();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->h, 100);
    // Over-scrolled by 20 at the top the thumb shrinks and sits at the top.
    si.content_size.h = 150;
    si.view_rect.y = 0;
    step();
    ASSERT_TRUE(thumb);
    EXPECT_NEAR(thumb->h, 100 * 100 / 150.0f, 1e-3);
    si.view_rect.y = -20;
    step();
    EXPECT_EQ(thumb->y, 0);
    EXPECT_NEAR(thumb->h, 100 * 100 / 170.0f, 1e-3);
}

// A press on the thumb and 2 units of motion do not scroll; past 3 units the
// thumb follows the pointer, keeping where it was grabbed.
TEST_F(Scrolling, TheThumbMovesOnlyAfterThreeUnits) {
    settle();
    ASSERT_TRUE(thumb);
    const float bar_x = 95;
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{bar_x, 15}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    step();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{bar_x, 17}));
    step();
    EXPECT_EQ(si.view_rect.y, 0);
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{bar_x, 25}));
    step();
    // Grabbed 5 below the thumb's centre; the centre travels 10 .. 90.
    EXPECT_FLOAT_EQ(si.view_rect.y, (25 - 5 - 10) / 80.0f * 900);
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
    EXPECT_FALSE(win.capture.has_value());
}

TEST_F(Scrolling, ClickingTheBarFocusesTheContainerSoArrowsScrollIt) {
    settle();
    ASSERT_TRUE(addEventMouseMotion(win, std::nullopt, Point{95, 80}));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::left));
    step();
    const float paged = si.view_rect.y;
    EXPECT_GT(paged, 0) << "a press below the thumb pages down";
    ASSERT_TRUE(addEventKey(win, KeyEvent{0, Key::down, KeyAction::down}));
    step();
    EXPECT_EQ(si.view_rect.y, paged + 10);
}

TEST_F(Scrolling, WithBothAxesTheHorizontalBarsRoomCanMakeTheVerticalOneNeeded) {
    si.vertical_mode = ScrollMode::set_by_caller;
    si.horizontal_mode = ScrollMode::set_by_caller;
    init.horizontal_mode = ScrollMode::set_by_caller;
    children = 0;
    si.content_size = Size{200, 95};
    step();
    step();
    ASSERT_TRUE(thumb) << "95 fits in 100, not in the 90 the horizontal bar leaves";
    EXPECT_EQ(si.view_rect.w, 90);
    EXPECT_EQ(si.view_rect.h, 90);
}

TEST_F(Scrolling, AFloatingBarLeavesTheContentItsWidth) {
    init.vertical_bar = ScrollBarShow::floating_when_needed;
    settle();
    ASSERT_TRUE(thumb);
    EXPECT_EQ(si.view_rect.w, 100);
    EXPECT_EQ(kids[0].rect.w, 50);
}

TEST_F(Scrolling, ScrollIntoViewBringsARectangleInAndLeavesOneThatShows) {
    settle();
    inside = [&] {
        scrollIntoView(RectPhysical{0, 250, 10, 30}, false);  // below the view
        EXPECT_EQ(si.view_rect.y, 180);
        scrollIntoView(RectPhysical{0, 20, 10, 30}, false);  // shows already
        EXPECT_EQ(si.view_rect.y, 180);
        scrollIntoView(RectPhysical{0, -500, 10, 1200}, false);  // larger than the view on both sides
        EXPECT_EQ(si.view_rect.y, 180);
    };
    step();
    inside = nullptr;
    frame(16 * kMs, [&] { scrollIntoView(RectPhysical{0, 250, 10, 30}, false); });
    EXPECT_EQ(si.view_rect.y, 180) << "outside any container nothing scrolls";
}

// Two drag auto-scroll calls in one frame: 200 units a second times the
// frame interval, then exactly 5.
TEST_F(Scrolling, DragAutoScrollMovesTwoHundredASecondThenFive) {
    settle();
    si.view_rect.y = 100;
    inside = [&] {
        const float y0 = si.view_rect.y;
        // Dragged past the bottom edge.
        processScrollDrag(ScrollDragOptions{Point{50, 150}, RectPhysical{40, 140, 10, 20}});
        EXPECT_NEAR(si.view_rect.y - y0, 200 * 0.05f, 1e-3);
        processScrollDrag(ScrollDragOptions{Point{50, 150}, RectPhysical{40, 140, 10, 20}});
        EXPECT_NEAR(si.view_rect.y - y0, 200 * 0.05f + 5, 1e-3);
        // Inside the view: no step, though the call still counts.
        processScrollDrag(ScrollDragOptions{Point{50, 50}, RectPhysical{40, 40, 10, 20}});
        EXPECT_NEAR(si.view_rect.y - y0, 200 * 0.05f + 5, 1e-3);
    };
    step(50 * kMs);
    bool motion_next = false;
    for (const Event& e : win.events)
        if (const MouseEvent* m = e.mouse(); m && m->action == MouseAction::motion) motion_next = true;
    EXPECT_TRUE(motion_next) << "a motion next frame keeps a resting drag scrolling";
}

TEST_F(Scrolling, KeepFirstVisibleHoldsAChildInPlaceWhenContentIsInsertedAbove) {
    init.keep_first_visible = true;
    settle();
    si.view_rect.y = 230;  // child 2 (200..300) is the first visible, 30 into it
    step();
    step();
    const WidgetId id2 = kids[2].id;
    const float screen_y = kids[2].rect_scale->r.y;
    // Three new children of 40 above: the old child 2 is now the 5th.
    inserted = 3;
    step();
    EXPECT_EQ(kids[2].id, id2);
    EXPECT_FLOAT_EQ(kids[2].rect_scale->r.y, screen_y);
    EXPECT_EQ(si.view_rect.y, 230 + 120);
}

TEST_F(Scrolling, AChildAfterAVerticallyExpandingChildIsLoggedAndStackedBelow) {
    ridaz::test::LogCapture log;
    frame(16 * kMs, [&] {
        Options o;
        o.rect = area_rect;
        ScrollAreaWidget& a = newScrollArea(std::source_location::current(), init, o);
        leaf(sized(50, 30, Expand::vertical));
        WidgetData after;
        Options c = sized(50, 10);
        c.data_out = &after;
        leaf(c);
        scrollAreaDeinit(a);
        EXPECT_GE(after.rect.y, 30);
    });
    EXPECT_NE(log.lines.find("rectFor() got child "), std::string::npos);
    EXPECT_NE(log.lines.find(" after expanded child"), std::string::npos);
}

// An area made by newScrollArea gives its arena record back at its end; one
// a widget holds inside its own arena record leaves that record alone.
TEST_F(Scrolling, AnAreaReleasesOnlyAnArenaRecordOfItsOwn) {
    struct Holder {
        ScrollAreaWidget area;
        int after = 7;
    };
    frame(16 * kMs, [&] {
        const std::size_t marks = win.widget_arena.marks.size();
        ScrollAreaWidget& own = newScrollArea(std::source_location::current());
        scrollAreaDeinit(own);
        EXPECT_EQ(win.widget_arena.marks.size(), marks);
        Holder& h = widgetArenaCreate<Holder>();
        scrollAreaInit(h.area, std::source_location::current(), ScrollAreaInitOptions{});
        scrollAreaDeinit(h.area);
        EXPECT_EQ(win.widget_arena.marks.size(), marks + 1) << "the holder's record stays";
        EXPECT_EQ(h.after, 7);
        widgetArenaRelease(h);
    });
}

}  // namespace
}  // namespace ridaz::vodi::test
