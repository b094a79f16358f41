// Box, flex box, overlay, spacer, scale and animate containers driven frame
// by frame on the test backend; children report where they were placed
// through `data_out`.
#include <gtest/gtest.h>

#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/widgets/AnimateWidget.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FlexBoxWidget.hpp"
#include "vodi/widgets/OverlayWidget.hpp"
#include "vodi/widgets/ScaleWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi::test {
namespace {

// A child of a given minimum size, expand and gravity whose placement is
// read back after the frame.
struct Child {
    Size min;
    Expand expand = Expand::none;
    Point gravity;
    WidgetData wd;

    Child(Size m, Expand e = Expand::none, Point g = {}) : min(m), expand(e), gravity(g) {}

    void draw(std::uint64_t extra) {
        Options o;
        o.min_size_content = min;
        o.expand = expand;
        o.gravity_x = gravity.x;
        o.gravity_y = gravity.y;
        o.id_extra = extra;
        o.data_out = &wd;
        spacer(std::source_location::current(), o);
    }
};

Options fixedSize(float w, float h) {
    Options o;
    o.min_size_content = Size{w, h};
    return o;
}

struct Containers : WindowFixture {
    std::vector<Child> children;
    WidgetId box_id = 0;

    void drawBox(BoxInitOptions init, Options options) {
        BoxWidget& b = box(std::source_location::current(), init, options);
        box_id = b.wd.id;
        for (std::size_t i = 0; i < children.size(); ++i) children[i].draw(i);
        boxDeinit(b);
    }
    Size recordedMin(WidgetId id) {
        const Size* s = trackingPeek(win.min_sizes, id);
        return s ? *s : Size{-1, -1};
    }
    std::vector<float> xs() {
        std::vector<float> out;
        for (const Child& c : children) out.push_back(c.wd.rect.x);
        return out;
    }
};

TEST_F(Containers, EqualSpaceGivesEachChildAThirdFromTheSecondFrame) {
    children.assign(3, Child{Size{10, 10}});
    auto draw = [&] { drawBox(BoxInitOptions{{}, Direction::horizontal, true}, fixedSize(300, 10)); };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(xs(), (std::vector<float>{0, 100, 200}));
    for (const Child& c : children) EXPECT_EQ(c.wd.rect.w, 10) << "the child keeps its size inside its slot";
}

// Frame 1 has no summary: the expanding children get their minimum and the
// box asks for another frame; in frame 2 they share what is left equally.
TEST_F(Containers, ExpandingChildrenShareTheRestFromTheSecondFrame) {
    children = {Child{Size{50, 10}}, Child{Size{50, 10}, Expand::horizontal}, Child{Size{50, 10}, Expand::horizontal}};
    auto draw = [&] { drawBox({}, fixedSize(300, 10)); };
    EXPECT_EQ(frame(kMs, draw), std::optional<std::uint32_t>(0)) << "space left over asks for a frame";
    EXPECT_EQ(xs(), (std::vector<float>{0, 50, 100}));
    frame(kMs, draw);
    EXPECT_EQ(xs(), (std::vector<float>{0, 50, 175}));
    EXPECT_EQ(children[1].wd.rect.w, 125);
    EXPECT_EQ(children[2].wd.rect.w, 125);
    EXPECT_EQ(children[0].wd.rect.h, 10);
}

TEST_F(Containers, ExpandedCountFromTheCallerReplacesLastFrames) {
    children = {Child{Size{50, 10}, Expand::horizontal}};
    auto draw = [&] { drawBox(BoxInitOptions{2, Direction::horizontal, false}, fixedSize(300, 10)); };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(children[0].wd.rect.w, 50 + 125) << "(300 - 50) / 2 extra";
}

// Gravity 1 packs against the end; children after it go between.
TEST_F(Containers, GravityOneChildSitsAtTheEndAndLaterChildrenPackBeforeIt) {
    children = {Child{Size{50, 10}}, Child{Size{50, 10}}, Child{Size{50, 10}, Expand::none, Point{1, 0}},
                Child{Size{50, 10}}};
    frame(kMs, [&] { drawBox({}, fixedSize(300, 10)); });
    EXPECT_EQ(xs(), (std::vector<float>{0, 50, 250, 100}));
}

// A child centred along the direction floats over the whole box: it is not
// packed and raises the box's minimum only to its own size.
TEST_F(Containers, CentredChildFloatsOverTheBoxAndIsNotPacked) {
    children = {Child{Size{50, 10}, Expand::none, Point{0.5f, 0}}, Child{Size{40, 10}}};
    auto draw = [&] { drawBox({}, fixedSize(300, 10)); };
    frame(kMs, draw);
    EXPECT_EQ(xs(), (std::vector<float>{125, 0}));
    EXPECT_EQ(recordedMin(box_id), (Size{300, 10}));

    children = {Child{Size{400, 10}, Expand::none, Point{0.5f, 0}}, Child{Size{40, 10}}};
    frame(kMs, draw);
    EXPECT_EQ(recordedMin(box_id).w, 400) << "its own width, not added to the packed 40";
}

// A drawing without a widget takes the place a child widget of its size
// and gravity would take, moves the children after it as that child would,
// and counts into the box's minimum as that child would: packed along a
// row or a column, against the end, or floating over the box.
TEST_F(Containers, ADrawingIsPlacedAndCountedAsAChildOfItsSize) {
    struct Case {
        const char* name;
        Direction dir;
        Point gravity;
    } cases[] = {
        {"in a row, at the start", Direction::horizontal, Point{0, 0}},
        {"in a row, at the bottom", Direction::horizontal, Point{0, 1}},
        {"in a row, against the end", Direction::horizontal, Point{1, 0.5f}},
        {"in a row, floating", Direction::horizontal, Point{0.5f, 0.25f}},
        {"in a column, at the right", Direction::vertical, Point{1, 0}},
        {"in a column, floating", Direction::vertical, Point{0.3f, 0.5f}},
    };
    const Size drawn{30, 20};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ScaledRect placed[2];  // a widget, then the drawing
        RectPhysical next[2];  // the child after it
        Size box_min[2];
        for (int drawing = 0; drawing < 2; ++drawing) {
            auto draw = [&] {
                Options bo;
                bo.rect = Rect{10, 10, 200, 120};
                bo.id_extra = static_cast<std::uint64_t>(drawing);
                BoxWidget& b = box(std::source_location::current(), BoxInitOptions{{}, k.dir, false}, bo);
                box_id = b.wd.id;
                Options first = fixedSize(12, 8);
                first.id_extra = 0;
                (void)spacer(std::source_location::current(), first);
                if (drawing) {
                    placed[1] = placeDrawing(drawn, k.gravity);
                } else {
                    Options o = fixedSize(drawn.w, drawn.h);
                    o.gravity_x = k.gravity.x;
                    o.gravity_y = k.gravity.y;
                    o.id_extra = 1;
                    placed[0] = outerScaledRect(spacer(std::source_location::current(), o));
                }
                Options last = fixedSize(15, 12);
                last.id_extra = 2;
                next[drawing] = outerScaledRect(spacer(std::source_location::current(), last)).r;
                boxDeinit(b);
            };
            for (int i = 0; i < 3; ++i) frame(kMs, draw);
            box_min[drawing] = recordedMin(box_id);
        }
        EXPECT_EQ(placed[1].r, placed[0].r);
        EXPECT_EQ(placed[1].s, placed[0].s);
        EXPECT_EQ(next[1], next[0]);
        EXPECT_EQ(box_min[1], box_min[0]);
        EXPECT_GE(box_min[1].w, drawn.w) << "the drawing counted";
    }
}

// Width 200, child minimum 100 x 50 with expand ratio: it asks for height
// 100 and adds 100, not 50, to the box's minimum height.
TEST_F(Containers, RatioChildWidensToTheBoxAndAddsItsWidenedHeight) {
    children = {Child{Size{100, 50}, Expand::ratio}};
    auto draw = [&] { drawBox(BoxInitOptions{{}, Direction::vertical, false}, fixedSize(200, 0)); };
    frame(kMs, draw);
    EXPECT_EQ(recordedMin(box_id), (Size{200, 100}));
    frame(kMs, draw);
    EXPECT_EQ(children[0].wd.rect, (Rect{0, 0, 200, 100}));
}

TEST_F(Containers, ChildrenOfAVerticalBoxStackWithTheirSizesAdded) {
    children = {Child{Size{30, 10}}, Child{Size{60, 20}}};
    Options pads = fixedSize(0, 0);
    pads.padding = Rect{1, 2, 3, 4};
    auto draw = [&] { drawBox(BoxInitOptions{{}, Direction::vertical, false}, pads); };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(children[1].wd.rect, (Rect{0, 10, 60, 20}));
    EXPECT_EQ(recordedMin(box_id), (Size{60 + 4, 30 + 6}));
}

TEST_F(Containers, SpacerThatExpandsPushesTheNextChildToTheEnd) {
    children = {Child{Size{50, 10}}, Child{Size{0, 0}, Expand::horizontal}, Child{Size{50, 10}}};
    auto draw = [&] { drawBox({}, fixedSize(300, 10)); };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(xs(), (std::vector<float>{0, 50, 250}));
}

// Short of room, the expanding child gives it up and the children after it
// keep their minimum: a tall list above a row of buttons scrolls instead of
// pushing the buttons out of the box.
TEST_F(Containers, AnExpandingChildShrinksFirstWhenTheBoxIsShortOfRoom) {
    children = {Child{Size{50, 30}}, Child{Size{50, 150}, Expand::vertical}, Child{Size{50, 30}}};
    Options o;
    o.rect = Rect{0, 0, 50, 100};
    auto draw = [&] { drawBox(BoxInitOptions{{}, Direction::vertical, false}, o); };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(children[1].wd.rect, (Rect{0, 30, 50, 40})) << "150 less the 110 missing";
    EXPECT_EQ(children[2].wd.rect, (Rect{0, 70, 50, 30})) << "the last child whole, inside the box";
    EXPECT_EQ(frame(kMs, draw), std::nullopt) << "the packing settles";
}

// A list of many thousand rows is far taller than the box. Its share is then
// a large negative number, and in floats the room it takes misses the room
// left by a few thousandths; packing again with the same figures misses it
// the same way, so the box must not ask for a frame for it.
TEST_F(Containers, ATallListInAShortBoxSettlesDespiteFloatRounding) {
    children = {Child{Size{50, 30}}, Child{Size{50, 96000}, Expand::vertical}};
    Options o;
    o.rect = Rect{0, 0, 50, 500.3f};
    auto draw = [&] { drawBox(BoxInitOptions{{}, Direction::vertical, false}, o); };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_NEAR(children[1].wd.rect.h, 470.3f, 0.01f);
    EXPECT_EQ(frame(kMs, draw), std::nullopt) << "the packing settles";
    EXPECT_EQ(frame(kMs, draw), std::nullopt);
}

// A child placed by its `rect` option takes no room from the packing and does
// not count in the box's minimum size.
TEST_F(Containers, AChildPlacedByRectIsNeitherPackedNorCounted) {
    WidgetData placed;
    auto draw = [&] {
        BoxWidget& b = box(std::source_location::current(), {}, fixedSize(0, 0));
        box_id = b.wd.id;
        Options o;
        o.rect = Rect{5, 6, 70, 8};
        o.data_out = &placed;
        spacer(std::source_location::current(), o);
        Child c{Size{40, 10}};
        c.draw(1);
        children = {c};
        boxDeinit(b);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(placed.rect, (Rect{5, 6, 70, 8}));
    EXPECT_EQ(children[0].wd.rect.x, 0);
    EXPECT_EQ(recordedMin(box_id), (Size{40, 10}));
}

// A box ended while a child box is still open is reported, ends normally and
// gives its own parent back.
TEST_F(Containers, ABoxEndedOverAnOpenChildIsReportedAndTheFrameGoesOn) {
    ridaz::test::LogCapture log;
    frame(kMs, [&] {
        BoxWidget& outer = box(std::source_location::current(), {});
        box(std::source_location::current(), {});
        boxDeinit(outer);
        EXPECT_EQ(win.current_parent.data().id, win.id);
    });
    EXPECT_NE(log.lines.find("widget is not closed within its parent"), std::string::npos) << log.lines;
    EXPECT_EQ(win.widget_arena.stack.size(), 0u) << "emptied at the frame's end";
}

// Box records come from the widget arena; a box that ends as the newest
// allocation gives its bytes back, so sequential boxes reuse them.
TEST_F(Containers, SequentialBoxesReuseArenaSpaceAndTheStackEmpties) {
    frame(kMs, [&] {
        BoxWidget& a = box(std::source_location::current(), {});
        EXPECT_EQ(win.widget_arena.stack.size(), 1u);
        boxDeinit(a);
        EXPECT_TRUE(win.widget_arena.stack.empty());
        BoxWidget& b = box(std::source_location::current(), {});
        EXPECT_EQ(&a, &b);
        boxDeinit(b);
    });
}

TEST(WidgetArenaTest, AWidgetEndingBelowALaterOneStaysUntilTheFrameEnds) {
    WidgetArena arena;
    void* a = widgetArenaAlloc(arena, 64, 8);
    widgetStackPush(arena, a);
    void* b = widgetArenaAlloc(arena, 64, 8);
    widgetStackPush(arena, b);
    widgetStackPop(arena, a);
    widgetArenaFree(arena, a);
    EXPECT_EQ(arena.stack.size(), 2u) << "not the top entry";
    EXPECT_EQ(arena.marks.size(), 2u) << "not the newest allocation";
    widgetStackPop(arena, b);
    widgetArenaFree(arena, b);
    EXPECT_EQ(arena.stack, (std::vector<void*>{a}));
    void* c = widgetArenaAlloc(arena, 64, 8);
    EXPECT_EQ(c, b);
    widgetArenaReset(arena);
    EXPECT_TRUE(arena.stack.empty());
    EXPECT_EQ(widgetArenaAlloc(arena, 64, 8), a);
}

TEST(WidgetArenaTest, AllocationsAreAlignedAndFillFurtherBlocks) {
    WidgetArena arena;
    void* first = widgetArenaAlloc(arena, 3, 1);
    void* aligned = widgetArenaAlloc(arena, 8, 16);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(aligned) % 16, 0u);
    EXPECT_NE(first, aligned);
    for (int i = 0; i < 100; ++i) widgetArenaAlloc(arena, 1024, 8);
    EXPECT_GE(arena.blocks.size(), 2u);
}

// ---- Flex box ----------------------------------------------------------------

struct Flex : Containers {
    void drawFlex(Options options) {
        FlexBoxWidget& f = widgetArenaCreate<FlexBoxWidget>();
        flexBoxInit(f, std::source_location::current(), options);
        box_id = f.wd.id;
        for (std::size_t i = 0; i < children.size(); ++i) children[i].draw(i);
        flexBoxDeinit(f);
    }
};

TEST_F(Flex, ChildrenWrapWhenTheNextDoesNotFit) {
    children.assign(3, Child{Size{100, 20}});
    Options o;
    o.rect = Rect{0, 0, 250, 0};
    frame(kMs, [&] { drawFlex(o); });
    EXPECT_EQ(children[1].wd.rect, (Rect{100, 0, 100, 20}));
    EXPECT_EQ(children[2].wd.rect, (Rect{0, 20, 100, 20}));
    EXPECT_EQ(recordedMin(box_id), (Size{300, 40})) << "one row's width, the rows' height";
}

TEST_F(Flex, WithoutAWidthYetItWrapsAt500) {
    children.assign(3, Child{Size{200, 20}});
    Options o;
    o.rect = Rect{0, 0, 0, 0};
    frame(kMs, [&] { drawFlex(o); });
    EXPECT_EQ(children[2].wd.rect, (Rect{0, 20, 200, 20}));
}

TEST_F(Flex, ChildrenAreClippedToTheContentAndTheClipRestored) {
    RectPhysical inside;
    Options o;
    o.rect = Rect{10, 10, 100, 50};
    frame(kMs, [&] {
        FlexBoxWidget& f = widgetArenaCreate<FlexBoxWidget>();
        flexBoxInit(f, std::source_location::current(), o);
        inside = win.clip_rect;
        flexBoxDeinit(f);
        EXPECT_EQ(win.clip_rect, win.rect_pixels);
    });
    EXPECT_EQ(inside, (RectPhysical{10, 10, 100, 50}));
}

// ---- Overlay -------------------------------------------------------------------

TEST_F(Containers, OverlayChildrenShareTheContentByGravity) {
    children = {Child{Size{20, 10}}, Child{Size{20, 10}, Expand::none, Point{1, 1}},
                Child{Size{20, 10}, Expand::both}};
    Options o;
    o.rect = Rect{0, 0, 200, 100};
    frame(kMs, [&] {
        OverlayWidget& ov = overlay(std::source_location::current(), o);
        for (std::size_t i = 0; i < children.size(); ++i) children[i].draw(i);
        overlayDeinit(ov);
    });
    EXPECT_EQ(children[0].wd.rect, (Rect{0, 0, 20, 10}));
    EXPECT_EQ(children[1].wd.rect, (Rect{180, 90, 20, 10}));
    EXPECT_EQ(children[2].wd.rect, (Rect{0, 0, 200, 100}));
}

// ---- Scale ------------------------------------------------------------------------

TEST_F(Containers, ScaleTwoDoublesTheChildrensDrawingAndTheMinimumSize) {
    float factor = 2;
    children = {Child{Size{10, 10}}, Child{Size{30, 5}}};
    WidgetId id = 0;
    auto draw = [&] {
        ScaleWidget s;
        scaleInit(s, std::source_location::current(), ScaleInitOptions{&factor});
        id = s.wd.id;
        for (std::size_t i = 0; i < children.size(); ++i) children[i].draw(i);
        scaleDeinit(s);
    };
    frame(kMs, draw);
    frame(kMs, draw);
    EXPECT_EQ(children[0].wd.rect_scale->r.w, 20);
    EXPECT_EQ(children[0].wd.rect_scale->s, 2);
    EXPECT_EQ(children[1].wd.rect_scale->r.y, 20);
    EXPECT_EQ(recordedMin(id), (Size{60, 30}));
}

TEST_F(Containers, ScaleZeroGivesTheChildrenAllButUnlimitedRoom) {
    float factor = 0;
    children = {Child{Size{10, 10}, Expand::horizontal}};
    Options o;
    o.rect = Rect{0, 0, 100, 100};
    frame(kMs, [&] {
        ScaleWidget s;
        scaleInit(s, std::source_location::current(), ScaleInitOptions{&factor}, o);
        children[0].draw(0);
        scaleDeinit(s);
    });
    EXPECT_EQ(children[0].wd.rect.w, 100 * 1'000'000.0f);
}

TEST_F(Containers, ScaleWithoutAFactorKeepsItsOwnStartingAtOne) {
    children = {Child{Size{10, 10}}};
    float seen = 0;
    auto draw = [&] {
        ScaleWidget s;
        scaleInit(s, std::source_location::current(), {});
        seen = *s.scale;
        *s.scale = 3;
        children[0].draw(0);
        scaleDeinit(s);
    };
    frame(kMs, draw);
    EXPECT_EQ(seen, 1);
    frame(kMs, draw);
    EXPECT_EQ(seen, 3);
}

// ---- Animate ---------------------------------------------------------------------

struct Animate : Containers {
    float content_alpha = -1;
    WidgetId last_id = 0;
    bool last_applied = false;
    void draw(AnimateKind kind, std::int32_t duration = 200'000) {
        AnimateWidget a;
        animateInit(a, std::source_location::current(), AnimateInitOptions{nullptr, duration, kind}, fixedSize(40, 20));
        content_alpha = win.alpha;
        Child{Size{40, 20}}.draw(0);
        animateDeinit(a);
        last_id = a.wd.id;
        last_applied = a.applied;
        EXPECT_EQ(win.alpha, 1) << "the window's alpha is given back";
    }
};

TEST_F(Animate, AlphaFadesInOverTheDurationFromItsFirstFrame) {
    frame(kMs, [&] { draw(AnimateKind::alpha); });
    EXPECT_EQ(content_alpha, 0);
    frame(100 * kMs, [&] { draw(AnimateKind::alpha); });
    EXPECT_NEAR(content_alpha, 0.5f, 1e-3);
    frame(100 * kMs, [&] { draw(AnimateKind::alpha); });
    EXPECT_EQ(content_alpha, 1);
    frame(100 * kMs, [&] { draw(AnimateKind::alpha); });
    EXPECT_EQ(content_alpha, 1) << "an existing widget does not start again";
}

TEST_F(Animate, TheEndAnimationTakesOverWhenACallerStartsIt) {
    frame(kMs, [&] { draw(AnimateKind::alpha); });
    frame(300 * kMs, [&] {
        draw(AnimateKind::alpha);
        animation(last_id, kAnimateEndKey, Animation{easingLinear, 1, 0, 0, 100'000});
    });
    frame(50 * kMs, [&] { draw(AnimateKind::alpha); });
    EXPECT_NEAR(content_alpha, 0.5f, 1e-3);
}

TEST_F(Animate, VerticalShrinksTheReportedHeightByTheValue) {
    frame(kMs, [&] { draw(AnimateKind::vertical); });
    EXPECT_EQ(recordedMin(last_id).h, 0) << "value 0 in the first frame";
    frame(100 * kMs, [&] { draw(AnimateKind::vertical); });
    EXPECT_NEAR(recordedMin(last_id).h, 10, 1e-3);
    EXPECT_EQ(recordedMin(last_id).w, 40);
}

TEST_F(Animate, KindNoneAppliesNothing) {
    frame(kMs, [&] { draw(AnimateKind::none); });
    EXPECT_EQ(content_alpha, 1);
    EXPECT_FALSE(last_applied);
    EXPECT_EQ(recordedMin(last_id), (Size{40, 20}));
}

}  // namespace
}  // namespace ridaz::vodi::test
