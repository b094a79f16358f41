/*
 * Checks how a widget's record gets its rectangles and sizes, when it asks for another frame, and
 * what is logged and outlined when ids or tags repeat or a widget stays open. The first tests use
 * bare WidgetData values under a fake parent with a fixed answer, so they need no frame. The later
 * ones draw through frame(), whose result is 0 when another frame is wanted at once and empty when
 * none is. Minimum sizes and known ids carry over from one frame() call to the next, so the number
 * and order of those calls matter.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/TestWidgets.hpp"
#include "tests/vodi/WindowFixture.hpp"

namespace ridaz::vodi::test {
namespace {

// A parent that maps every child rectangle to one fixed place on screen and
// counts how often it was asked.
struct FixedParent {
    WidgetData wd;
    ScaledRect answer;
    int asked = 0;
};
WidgetData& fixedData(void* self) { return static_cast<FixedParent*>(self)->wd; }
Rect fixedRectFor(void*, WidgetId, Size, Expand, Point) { return {}; }
ScaledRect fixedScaledRectFor(void* self, Rect) {
    auto& p = *static_cast<FixedParent*>(self);
    // The count lets a test tell a stored screen rectangle from one fetched again.
    ++p.asked;
    return p.answer;
}
void fixedMinSize(void*, Size) {}
// The initialisers are positional, so their order must follow the fields of WidgetOps. The table
// has static lifetime, as each Widget keeps only a pointer to it.
constexpr WidgetOps kFixedOps{fixedData, fixedRectFor, fixedScaledRectFor, fixedMinSize};

Rect all(float v) { return Rect{v, v, v, v}; }

TEST(WidgetRectangles, BoxesOfAWidgetMappedToScreen) {
    FixedParent parent{{}, ScaledRect{{10, 20, 200, 80}, 2}};
    WidgetData wd;
    wd.parent = Widget{&parent, &kFixedOps};
    wd.rect = Rect{0, 0, 100, 40};
    wd.options.margin = all(2);
    wd.options.border = all(1);
    wd.options.padding = all(4);
    // Each box is the one before it, shrunk on every side by a layer times the scale of 2. The
    // margin takes 4 pixels (200 - 8 = 192), the border 2 (192 - 4 = 188) and the padding 8 (188 -
    // 16 = 172).
    struct Row {
        const char* name;
        ScaledRect (*box)(const WidgetData&);
        RectPhysical expected;
    } rows[] = {
        {"whole", outerScaledRect, {10, 20, 200, 80}},
        {"border", borderScaledRect, {14, 24, 192, 72}},
        {"fill", fillScaledRect, {16, 26, 188, 68}},
        {"content", contentScaledRect, {24, 34, 172, 52}},
    };
    for (const Row& row : rows) {
        ScaledRect got = row.box(wd);
        EXPECT_EQ(got.r, row.expected) << row.name;
        EXPECT_EQ(got.s, 2) << row.name;
    }
}

TEST(WidgetRectangles, LayersWiderThanTheWidgetStopWidthsAtZeroButMovePositions) {
    FixedParent parent{{}, ScaledRect{{0, 0, 5, 10}, 1}};
    WidgetData wd;
    wd.parent = Widget{&parent, &kFixedOps};
    wd.rect = Rect{0, 0, 5, 10};
    // The side margins alone take 8 of a width of 5, so every inner box must report a width of 0
    // rather than a negative one.
    wd.options.margin = Rect{4, 0, 4, 0};
    wd.options.border = all(1);
    wd.options.padding = all(2);
    for (auto box : {borderScaledRect, fillScaledRect, contentScaledRect}) EXPECT_EQ(box(wd).r.w, 0);
    EXPECT_EQ(contentScaledRect(wd).r.x, 7);  // 4 + 1 + 2
    // Each axis is handled by itself: the width stops at 0, while the height is 10 less the border
    // and padding of both sides, 10 - 2 * (1 + 2) = 4.
    EXPECT_EQ(contentRect(wd), (Rect{7, 3, 0, 4}));
}

TEST(WidgetOptions, MinSizeOfAConstantOptionsRecord) {
    Options o;
    o.min_size_content = Size{10, 10};
    // In a record of side widths, x and y are the left and top, w and h the right and bottom.
    // Across, that makes 10 + 1 + 3 + 1 + 1 = 16, and down, 10 + 2 + 4 + 1 + 1 = 18.
    o.padding = Rect{1, 2, 3, 4};
    o.border = all(1);
    EXPECT_EQ(optionsOuterMinSize(o), (Size{16, 18}));
    // The pads are the same sums without the content: 4 + 2 across and 6 + 2 down.
    EXPECT_EQ(optionsPads(o), (Size{6, 8}));
}

struct WidgetRecord : WindowFixture {
    // The log is a fixture member, so it captures every frame of a test and can be searched after
    // the frame has ended.
    ridaz::test::LogCapture log;
    // Gives the backend two pixels for each window unit, 1600 / 800. Call it before frame(), so
    // that the frame starts with this scale.
    void scale2() {
        backend.pixel_size = Size{1600, 1200};
        backend.window_size = Size{800, 600};
    }
};

TEST_F(WidgetRecord, TheWindowMapsNaturalUnitsByItsScale) {
    scale2();
    frame(kMs, [&] {
        EXPECT_EQ(win.natural_scale, 2);
        Widget root = windowWidget(win);
        ScaledRect r = root.ops->scaledRectFor(root.self, Rect{10, 10, 100, 50});
        EXPECT_EQ(r.r, (RectPhysical{20, 20, 200, 100}));
        EXPECT_EQ(r.s, 2);
        // The window is the end of every parent chain.
        EXPECT_EQ(&root.data(), &win.wd);
        // The window's own parent leads back to the window, so code walking up the chain has to
        // stop on reaching it and cannot wait for a missing parent.
        EXPECT_EQ(win.wd.parent.data().id, win.id);
    });
}

TEST_F(WidgetRecord, AFloatingWidgetIsPlacedInWindowCoordinatesAndRegisteredOnce) {
    scale2();
    frame(kMs, [&] {
        FixedParent parent{{}, ScaledRect{{1, 1, 1, 1}, 1}};
        WidgetData wd;
        wd.parent = Widget{&parent, &kFixedOps};
        wd.floating = true;
        wd.rect = Rect{50, 60, 300, 200};
        // A floating widget's rectangle is only multiplied by the window's scale of 2. The
        // parent's {1, 1, 1, 1} must not show in the result.
        EXPECT_EQ(outerScaledRect(wd).r, (RectPhysical{100, 120, 600, 400}));
        EXPECT_EQ(parent.asked, 0);

        // Not floating: the parent is asked until the widget registers.
        wd.floating = false;
        (void)outerScaledRect(wd);
        EXPECT_EQ(parent.asked, 1);
        widgetDataRegister(wd);
        // The count is taken after registering, so the test does not depend on whether registering
        // asks the parent itself. From here on the boxes must come from the rectangle kept in the
        // record.
        int after_register = parent.asked;
        (void)borderScaledRect(wd);
        (void)contentScaledRect(wd);
        EXPECT_EQ(parent.asked, after_register);
    });
}

TEST_F(WidgetRecord, TopLevelWidgetsStackVerticallyAndTheStackStartsEmptyEachFrame) {
    // The second pass repeats the first. If the stack kept its height of 30 from the frame before,
    // the first widget would land at y = 30.
    for (int f = 0; f < 2; ++f) {
        frame(kMs, [&] {
            Options a;
            a.min_size_content = Size{40, 20};
            Options b;
            b.min_size_content = Size{30, 10};
            WidgetData first = leaf(a);
            WidgetData second = leaf(b);
            EXPECT_EQ(first.rect, (Rect{0, 0, 40, 20})) << f;
            EXPECT_EQ(second.rect, (Rect{0, 20, 30, 10})) << f;
        });
    }
}

TEST_F(WidgetRecord, AnExplicitRectPlacesTheWidgetWithoutAskingTheParent) {
    frame(kMs, [&] {
        Options o;
        // A zero width or height in an explicit rect means "not given" and is filled in from the
        // minimum size, here 30 by 5.
        o.rect = Rect{10, 20, 0, 0};
        o.min_size_content = Size{30, 5};
        WidgetData wd = leaf(o);
        EXPECT_EQ(wd.rect, (Rect{10, 20, 30, 5}));
        EXPECT_EQ(win.layout.total, 0);  // the window's layout never saw it

        // Now the height is given and wins over the minimum of 5, while the zero width is filled
        // by the expansion to 800.
        o.rect = Rect{10, 20, 0, 7};
        o.expand = Expand::horizontal;
        // Keeps this leaf's id apart from that of the leaf above.
        o.id_extra = 1;
        EXPECT_EQ(leaf(o).rect, (Rect{10, 20, 800, 7}));
    });
}

TEST_F(WidgetRecord, MinimumContentIsCappedByMaximumContent) {
    frame(kMs, [&] {
        Options o;
        o.min_size_content = Size{500, 500};
        o.max_size_content = Size{100, 100};
        o.padding = all(2);
        // The cap applies to the content before the padding is added: 500 is cut to 100, then 2 +
        // 2 makes 104. Capping the outer size would give 100.
        EXPECT_EQ(leaf(o).min_size, (Size{104, 104}));
    });
}

// A new widget asks for exactly one more frame; unchanged, it asks for none.
TEST_F(WidgetRecord, ANewWidgetRequestsOneRefresh) {
    auto draw = [&] {
        Options o;
        o.min_size_content = Size{10, 10};
        leaf(o);
    };
    // Both frames use the same lambda, so the widget has the same id in each and the second frame
    // recognises it.
    EXPECT_EQ(frame(kMs, draw), std::optional<std::uint32_t>(0));
    EXPECT_EQ(frame(kMs, draw), std::nullopt);
}

// The box is laid out at last frame's minimum, learns the new one at its
// end, asks for another frame and gets the new size in it.
TEST_F(WidgetRecord, AGrowingChildReachesItsBoxOneFrameLate) {
    float child_w = 50;
    Rect box_rect;
    auto draw = [&] {
        TestBox box;
        boxBegin(box);
        // Read straight after boxBegin, before the child has run, so it shows the size the box got
        // from what was known earlier.
        box_rect = box.wd.rect;
        Options o;
        o.min_size_content = Size{child_w, 10};
        leaf(o);
        boxEnd(box);
    };
    // Two frames let the new widgets settle; the third shows that the layout is stable at 50
    // before the child grows.
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(frame(kMs, draw), std::nullopt);
    EXPECT_EQ(box_rect.w, 50);

    child_w = 80;
    // In the first frame after the change the box is still 50 wide and asks for another frame at
    // once. In the second it is 80 and asks for nothing.
    struct Step {
        float box_w;
        std::optional<std::uint32_t> end;
    } steps[] = {{50, 0}, {80, std::nullopt}};
    for (const Step& s : steps) {
        auto end = frame(kMs, draw);
        EXPECT_EQ(box_rect.w, s.box_w);
        EXPECT_EQ(end, s.end) << s.box_w;
    }
}

TEST_F(WidgetRecord, AnExpandedWidgetWhoseMinimumChangesRequestsNoRefresh) {
    float min_w = 50;
    auto draw = [&] {
        Options o;
        o.min_size_content = Size{min_w, 10};
        o.expand = Expand::horizontal;
        EXPECT_EQ(leaf(o).rect.w, 800);
    };
    // The first frame's result is not checked, because a new widget asks for a refresh anyway.
    frame(kMs, draw);
    EXPECT_EQ(frame(kMs, draw), std::nullopt);
    // The minimum goes from 50 to 60 but the widget still fills 800, so nothing on screen would
    // change and another frame would be wasted.
    min_w = 60;
    EXPECT_EQ(frame(kMs, draw), std::nullopt);
}

// Two widgets from one call site in a loop share an id: the second one is
// reported, once, with the call site, and outlined; a widget that merely
// existed last frame is not a duplicate.
TEST_F(WidgetRecord, ADuplicateIdIsReportedOnceWithItsCallSite) {
    auto draw = [&](int n) {
        for (int i = 0; i < n; ++i) {
            Options o;
            o.name = "Label";
            leaf(o);
        }
    };
    frame(kMs, [&] { draw(1); });
    frame(kMs, [&] { draw(1); });
    EXPECT_EQ(log.lines.find("duplicate widget id"), std::string::npos) << log.lines;

    // Remembers how many draws exist so far, so that only those of the frame with the duplicate
    // are counted below.
    std::size_t draws_before = backend.draws.size();
    frame(kMs, [&] { draw(2); });
    std::size_t at = log.lines.find("duplicate widget id");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(log.lines.find("duplicate widget id", at + 1), std::string::npos);
    EXPECT_NE(log.lines.find("WidgetDataTest.cpp:"), std::string::npos);
    EXPECT_NE(log.lines.find("(widget \"Label\" highlighted in red); you may need to pass "
                             ".{.id_extra=<loop index>} as widget options"),
              std::string::npos);
    // Each comparison adds 0 or 1, so the sum is the number of pure red strokes.
    int red = 0;
    for (std::size_t i = draws_before; i < backend.draws.size(); ++i)
        red += backend.draws[i].kind == RenderCommandKind::stroke && backend.draws[i].color == Color{255, 0, 0, 255};
    EXPECT_EQ(red, 1);
}

TEST_F(WidgetRecord, ATagUsedTwiceIsReportedAndKeepsTheSecondWidget) {
    frame(kMs, [&] {
        Options a;
        a.tag = "target";
        a.min_size_content = Size{10, 10};
        leaf(a);
        Options b = a;
        // The copy keeps the tag, and the changed id_extra gives a different id, so the clash is
        // in the tag alone.
        b.id_extra = 1;
        b.min_size_content = Size{30, 30};
        WidgetData second = leaf(b);
        const TagEntry* t = trackingPeek(win.tags, std::string("target"));
        // Inside a lambda a failed ASSERT returns from the lambda only; the log check after the
        // frame would still run.
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->id, second.id);
        // The second leaf is stacked under the first, which is 10 high, so y = 10 proves that the
        // entry holds the later widget.
        EXPECT_EQ(t->rect, (RectPhysical{0, 10, 30, 30}));
        EXPECT_TRUE(t->visible);
    });
    EXPECT_NE(log.lines.find("duplicate tag name \"target\" id "), std::string::npos);
}

TEST_F(WidgetRecord, AWidgetLeftOpenIsReportedWithTheWholeChainAndOutlined) {
    std::size_t draws_before = backend.draws.size();
    frame(kMs, [&] {
        static TestBox box;  // left open: its record must outlive the frame
        Options o;
        o.name = std::nullopt;
        boxBegin(box, o);
        box.wd.options.name.reset();
    });
    EXPECT_NE(log.lines.find("widget is not closed within its parent. did you forget to call `.deinit()`?"),
              std::string::npos);
    EXPECT_NE(log.lines.find("WidgetDataTest.cpp:"), std::string::npos);
    EXPECT_NE(log.lines.find(" ??? "), std::string::npos);
    EXPECT_NE(log.lines.find(" Window " + hexId(win.id)), std::string::npos);
    int red = 0;
    for (std::size_t i = draws_before; i < backend.draws.size(); ++i)
        red += backend.draws[i].kind == RenderCommandKind::stroke;
    EXPECT_EQ(red, 2);
    // With no boxEnd to restore it, the current parent must still be the window again after the
    // frame, or later widgets would go to the abandoned box.
    EXPECT_EQ(win.current_parent.self, &win);
}

TEST_F(WidgetRecord, AHighlightOutsideTheClipIsStillAtLeastOnePixel) {
    frame(kMs, [&] {
        // Snapping is off so that the recorded points can be compared exactly; it is turned on
        // again before the frame closes.
        win.pixel_snap = false;
        debugHighlightRect(win, ScaledRect{{900, 10, 50, 20}, 1});
        const auto& after = subwindowFind(win.subwindows, win.id)->render_cmds_after;
        ASSERT_EQ(after.size(), 1u);
        const auto& stroke = std::get<StrokeCommand>(after[0].payload);
        EXPECT_EQ(stroke.points[0], (Point{900, 10}));
        // The rectangle starts at x = 900, to the right of the window, where clipping leaves no
        // width. It is given 1 pixel, up to 901, while the height stays 20, from 10 to 30.
        EXPECT_EQ(stroke.points[2], (Point{901, 30}));
        EXPECT_EQ(after[0].clip, win.rect_pixels);
        win.pixel_snap = true;
    });
}

TEST_F(WidgetRecord, TheCaptureIsReleasedWhenAModalLayerCoversItsWidget) {
    auto draw = [&] { return leaf(sized(10, 10)); };
    WidgetId id = 0;
    frame(kMs, [&] {
        WidgetData wd = draw();
        id = wd.id;
        mouseCaptureSet(win, &wd, 0);
    });
    frame(kMs, [&] {
        ASSERT_TRUE(captured(win, id));  // renewed at the press, kept at this begin
        draw();
        EXPECT_TRUE(captured(win, id));
        ASSERT_TRUE(subwindowAdd(win.subwindows, 99, Rect{0, 0, 10, 10}, RectPhysical{0, 0, 10, 10}, true,
                                 std::nullopt, true));
        // The draw before the layer existed left the capture alone. Drawing the widget again with
        // the modal layer in place is what has let go of it by the check below.
        draw();
        EXPECT_FALSE(win.capture.has_value());
    });
}

// The debug window sees every widget registered and may replace a widget's
// options whole.
TEST_F(WidgetRecord, TheDebugWindowHooksSeeEveryWidget) {
    // The hooks are lambdas without captures, so what they touch must be static. It is set again
    // below because statics outlive a single run of the test.
    static int registered = 0;
    static Options replacement;
    registered = 0;
    replacement = sized(70, 7);
    win.debug_hooks.optionsOverride = [](Window&, WidgetId) -> const Options* { return &replacement; };
    win.debug_hooks.widgetRegistered = [](Window&, WidgetData&) { ++registered; };
    frame(kMs, [&] {
        WidgetData wd = leaf(sized(10, 10));
        EXPECT_EQ(wd.min_size, (Size{70, 7}));
        EXPECT_FALSE(wd.options.name.has_value());  // replaced whole, not merged
    });
    EXPECT_EQ(registered, 2);  // the window itself and the leaf
    // Switching debugging off disconnects both hooks though they stay assigned: the leaf gets its
    // own 10 by 10 back and the count stays at 2.
    win.debug_enabled = false;
    frame(kMs, [&] { EXPECT_EQ(leaf(sized(10, 10)).min_size, (Size{10, 10})); });
    EXPECT_EQ(registered, 2);
}

}  // namespace
}  // namespace ridaz::vodi::test
