// Path building: arcs on the grid of chord angles, rectangle outlines with
// every corner kind, and the report of a path that ran out of memory; the
// kept meshes that replay places rounded outlines from.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi {
namespace {

using test::near;
using test::positions;
constexpr float kPi = std::numbers::pi_v<float>;

// As y grows downwards, 3π/2 is the top of the circle and π its left side.
Point onCircle(Point c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

// The arc runs from the top to the left, with falling angles. Its inner points are multiples of
// the step counted from angle 0, not from the start: 3π/2 is 9.9 steps and π is 6.6, so 9, 8 and 7
// lie between them and the two ends complete the five.
TEST(PathArc, RadiusFourQuarterIsFivePointsOnWholeStepAngles) {
    PathBuilder b;
    pathAppendArc(b, {0, 0}, 4, 3 * kPi / 2, kPi, false);
    // The step follows from the radius as acos(r / (r + 0.5)), so larger circles get finer steps.
    float step = std::acos(4 / 4.5f);
    EXPECT_NEAR(step, 0.475882f, 1e-5f);
    std::vector<float> angles{3 * kPi / 2, 9 * step, 8 * step, 7 * step, kPi};
    ASSERT_EQ(b.points.size(), angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i)
        EXPECT_TRUE(near(b.points[i], onCircle({0, 0}, 4, angles[i]))) << i;
}

// For radius 4 the step is about 0.476, more than the span of 0.2. Twice the step, 0.952, does
// fall between the two angles, yet no inner point is added, because a span below one step takes
// its ends alone.
TEST(PathArc, ShortArcsAndZeroRadius) {
    struct Case {
        const char* name;
        float radius, start, end;
        bool skip_end;
        std::vector<Point> expected;
    } cases[] = {
        {"span below the step: start and end", 4, 1.0f, 0.8f, false, {onCircle({5, 5}, 4, 1.0f), onCircle({5, 5}, 4, 0.8f)}},
        {"span below the step, end skipped", 4, 1.0f, 0.8f, true, {onCircle({5, 5}, 4, 1.0f)}},
        {"radius 0: the center alone", 0, kPi, 0, false, {{5, 5}}},
    };
    for (const Case& c : cases) {
        PathBuilder b;
        pathAppendArc(b, {5, 5}, c.radius, c.start, c.end, c.skip_end);
        ASSERT_EQ(b.points.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(near(b.points[i], c.expected[i])) << c.name;
    }
}

// A y left at 0 takes the value of rx in the corner code: the chamfer of 5 in the table below cuts
// 5 off both edges.
Corners all(CornerKind kind, float rx, float y = 0) { return cornersAll(Corner{kind, rx, y}); }

TEST(PathRect, OutlinesByCornerKind) {
    // Only the top-left corner is a chamfer; the others stay at their default, which is square.
    Corners tl_chamfer_zero;
    tl_chamfer_zero.tl = Corner{CornerKind::chamfer, 0, 0};
    // Outlines start at the top-left corner and go down the left edge, then bottom-left,
    // bottom-right and top-right. A cut corner lists the point on the edge being left first, so
    // the top-left chamfer gives {5, 0} and then {0, 5}.
    struct Case {
        const char* name;
        RectPhysical rect;
        Corners corners;
        std::vector<Point> expected;
    } cases[] = {
        {"square corners", {10, 20, 100, 50}, all(CornerKind::square, 0), {{10, 20}, {10, 70}, {110, 70}, {110, 20}}},
        {"round radius 0 is the corner point", {10, 20, 100, 50}, all(CornerKind::round, 0),
         {{10, 20}, {10, 70}, {110, 70}, {110, 20}}},
        {"chamfer with rx 0 is one point", {0, 0, 10, 10}, tl_chamfer_zero, {{0, 0}, {0, 10}, {10, 10}, {10, 0}}},
        {"nudge moves the corner inwards", {0, 0, 100, 50}, all(CornerKind::nudge, 3, 2),
         {{3, 2}, {3, 48}, {97, 48}, {97, 2}}},
        {"chamfer cuts every corner", {0, 0, 40, 20}, all(CornerKind::chamfer, 5),
         {{5, 0}, {0, 5}, {0, 15}, {5, 20}, {35, 20}, {40, 15}, {40, 5}, {35, 0}}},
        // Vertical amounts clamp to 5: the left and right edges have no length,
        // so only the corners that start an edge add their second point.
        {"angular on a flat rectangle repeats no point", {0, 0, 100, 10}, all(CornerKind::angular, 4, 8),
         {{4, 0}, {0, 5}, {4, 10}, {96, 10}, {100, 5}, {96, 0}}},
    };
    // Points are compared by position, so the starting corner and the direction are fixed along
    // with the shape. The fatal size check keeps the loop inside both lists.
    for (const Case& c : cases) {
        PathBuilder b;
        pathAddRect(b, c.rect, c.corners);
        ASSERT_EQ(b.points.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(near(b.points[i], c.expected[i])) << c.name << " " << i;
    }
}

TEST(PathRect, RoundCornerKeepsItsEndBeforeALongEdge) {
    Corners c;
    // The y of 0 follows rx, so the corner is a quarter circle of radius 4.
    c.tl = Corner{CornerKind::round, 4, 0};
    PathBuilder b;
    pathAddRect(b, {0, 0, 100, 50}, c);
    // The arc of the radius-4 example around (4, 4), then the three sharp corners.
    ASSERT_EQ(b.points.size(), 8u);
    EXPECT_TRUE(near(b.points[0], {4, 0}));
    // The arc's end is kept because the left edge still has 46 units to go, down to {0, 50}. Five
    // arc points and three sharp corners make the eight.
    EXPECT_TRUE(near(b.points[4], {0, 4}));
    EXPECT_TRUE(near(b.points[5], {0, 50}));
    EXPECT_TRUE(near(b.points[7], {100, 0}));
}

// The radius of 30 is held to half the side, 10, so the four arcs share the centre (10, 10) and
// each one ends exactly where the next begins.
TEST(PathRect, OversizedRadiusMakesACircleWithoutDuplicateJoins) {
    PathBuilder b;
    pathAddRect(b, {0, 0, 20, 20}, all(CornerKind::round, 30));
    const auto& p = b.points;
    // Makes sure there are enough points for the loop to say something; four bare corners would
    // not be a circle.
    ASSERT_GT(p.size(), 16u);
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(std::hypot(p[i].x - 10, p[i].y - 10), 10, 1e-3f) << i;
        // Wraps round at the end, so the join between the last point and the first is checked too.
        const Point& q = p[(i + 1) % p.size()];
        // Chords next to a corner's start may be short, but an arc's end that
        // meets the next arc's start is left out.
        EXPECT_GE(std::hypot(p[i].x - q.x, p[i].y - q.y), 0.1f) << "duplicate at " << i;
    }
}

// The corner functions add to one builder in the order they are called, so a caller can start at
// the bottom left and leave a corner out. The outline here has no point for the bottom right, and
// the top-right chamfer begins on the right edge, at {40, 5}.
TEST(PathRect, TabCornersDrawOnlyTheCornersAsked) {
    PathBuilder b;
    const RectPhysical r{0, 0, 40, 20};
    pathAddCornerBottomLeft(b, CornerKind::square, r, 0, 0, 0);
    pathAddCornerTopLeft(b, CornerKind::chamfer, r, 5, 5, 0);
    pathAddCornerTopRight(b, CornerKind::chamfer, r, 5, 5, 5);
    std::vector<Point> expected{{0, 20}, {5, 0}, {0, 5}, {40, 5}, {35, 0}};
    ASSERT_EQ(b.points.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(near(b.points[i], expected[i])) << i;
}

TEST(PathBuild, AnIncompletePathIsReportedOnceAndStillReturned) {
    // Has to exist before the path is built, since it picks up what is logged from here on.
    ridaz::test::LogCapture log;
    PathBuilder b;
    pathAddRect(b, {0, 0, 10, 10}, all(CornerKind::square, 0));
    b.out_of_memory = true;  // as after an append that could not grow the list
    // The error flag leads to a log message and does not discard the points: the four corners
    // gathered so far still come back.
    Path p = pathBuild(b);
    EXPECT_EQ(p.points.size(), 4u);
    EXPECT_NE(log.lines.find("build got OutOfMemory: Path encountered error and is likely incomplete"),
              std::string::npos);
    PathBuilder fine;
    pathAppendPoint(fine, {1, 1});
    // The captured log is one string, so an unchanged length means that building the second path
    // wrote nothing.
    std::size_t before = log.lines.size();
    (void)pathBuild(fine);
    EXPECT_EQ(log.lines.size(), before);
}


// ---- Kept meshes --------------------------------------------------------------

// The rounded outline of `rect`; every corner kind but round is square.
std::vector<Point> roundedOutline(RectPhysical rect, float radius, bool tl = true, bool bl = true, bool br = true,
                                  bool tr = true) {
    // A corner that is not round gets amounts of 0, so that it adds a single point whatever radius
    // was asked for.
    const auto corner = [&](bool round) {
        return round ? Corner{CornerKind::round, radius, radius} : Corner{CornerKind::square, 0, 0};
    };
    Corners c;
    c.tl = corner(tl);
    c.bl = corner(bl);
    c.br = corner(br);
    c.tr = corner(tr);
    PathBuilder b;
    pathAddRect(b, rect, c);
    return b.points;
}

// The same mesh up to float rounding: a kept mesh was tessellated at another
// place and moved.
void expectSameMesh(const Triangles& kept, const Triangles& direct, const std::string& what, bool bounds = true) {
    // Guards the loop over both vertex lists. A failure leaves this helper only, and the calling
    // test goes on to its next check.
    ASSERT_EQ(kept.vertexes.size(), direct.vertexes.size()) << what;
    // Indices and colours must match exactly, as moving a mesh changes neither; positions and
    // bounds get a thousandth of a unit for rounding.
    EXPECT_EQ(kept.indices, direct.indices) << what;
    for (std::size_t i = 0; i < direct.vertexes.size(); ++i) {
        EXPECT_TRUE(near(kept.vertexes[i].pos, direct.vertexes[i].pos, 1e-3f)) << what << " vertex " << i;
        EXPECT_EQ(kept.vertexes[i].col, direct.vertexes[i].col) << what << " vertex " << i;
    }
    // Meshes rebuilt from the backend's draws have no bounds, so the replay test turns this part
    // off.
    if (bounds) {
        EXPECT_TRUE(near(kept.bounds, direct.bounds, 1e-3f)) << what;
    }
}

// Every test runs inside an open frame, begun here and closed in TearDown. A test that drives
// frames of its own has to end this one first and begin another before it returns.
struct KeptMeshes : test::RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        begin();
    }
    void TearDown() override { end(); }

    // Goes through the window's kept meshes, so it can add an entry. A failed build is reported
    // and yields an empty mesh, which the comparison can still read.
    Triangles keptFill(std::span<const Point> points, const FillConvexOptions& o) {
        auto t = keptConvexFillTriangles(win, points, o);
        EXPECT_TRUE(t);
        return t ? std::move(*t) : Triangles{};
    }
    Triangles keptStroke(std::span<const Point> points, const StrokeOptions& o) {
        auto t = keptStrokeTriangles(win, points, o);
        EXPECT_TRUE(t);
        return t ? std::move(*t) : Triangles{};
    }
    // Tessellates the outline where it stands, without the kept meshes, and so gives the mesh that
    // the kept ones are measured against.
    Triangles directFill(std::span<const Point> points, const FillConvexOptions& o) {
        auto t = pathBuildConvexFillTriangles(points, o);
        EXPECT_TRUE(t);
        return t ? std::move(*t) : Triangles{};
    }
    // Takes the window as the kept version does, but leaves the number of kept meshes as it was.
    Triangles directStroke(std::span<const Point> points, const StrokeOptions& o) {
        auto t = pathBuildStrokeTriangles(win, points, o);
        EXPECT_TRUE(t);
        return t ? std::move(*t) : Triangles{};
    }
    std::size_t keptCount() const { return win.kept_meshes.meshes.size(); }
};

// Anywhere, in any colour, with the shape new or kept from a draw elsewhere
// in another colour, the kept path gives the mesh the builders give.
TEST_F(KeptMeshes, FillsAndStrokesMatchTheDirectMeshAnywhereInAnyColour) {
    struct Shape {
        const char* name;
        RectPhysical rect;  // at the origin; moved to each place below
        float radius;
    } shapes[] = {
        {"checkbox circle", {0, 0, 17, 17}, 8},
        {"button", {0, 0, 120, 30}, 6},
        {"large radius", {0, 0, 300, 80}, 24},
    };
    // Whole, fractional, negative and far-off places, so that a kept mesh moved by a rounded or
    // wrong offset would show up.
    const Point places[] = {{0, 0}, {10.25f, 7.5f}, {333.7f, 91.13f}, {-4.6f, 1200.3f}, {0.5f, 0.5f}};
    const Color colors[] = {{30, 60, 200, 255}, {200, 100, 50, 128}};
    // Differs from both colours under test, so a kept mesh that held on to the colour of its first
    // draw would fail the comparison.
    const Color elsewhere_color{1, 2, 3, 255};
    struct Look {
        const char* name;
        bool stroke;
        float fade_or_thickness;
    } looks[] = {{"fill, soft edge", false, 1}, {"fill, hard edge", false, 0}, {"fill, wide fade", false, 2.5f},
                 {"stroke 1", true, 1}, {"stroke 2.5", true, 2.5f}};

    for (const Shape& shape : shapes)
        for (const Look& look : looks)
            for (bool already_kept : {false, true})
                for (const Point& at : places)
                    for (const Color& color : colors) {
                        const RectPhysical r{shape.rect.x + at.x, shape.rect.y + at.y, shape.rect.w, shape.rect.h};
                        const std::vector<Point> outline = roundedOutline(r, shape.radius);
                        // Below kKeptFrom points nothing is kept, and the comparison would set the
                        // direct path against itself.
                        ASSERT_GE(outline.size(), kKeptFrom) << shape.name;
                        // Empties the store for every combination, so that "fresh" really builds
                        // the mesh and the count at the end starts from zero.
                        win.kept_meshes = {};
                        const std::string what = std::string(shape.name) + ", " + look.name +
                                                 (already_kept ? ", kept" : ", fresh") + " at " +
                                                 std::to_string(at.x) + "," + std::to_string(at.y) + " alpha " +
                                                 std::to_string(color.a);
                        if (already_kept) {
                            // The same shape is drawn first at a place that is not in the list.
                            // The draw under test then has to find that entry, move it and
                            // recolour it.
                            const std::vector<Point> first = roundedOutline(
                                RectPhysical{57.3f, 21.9f, shape.rect.w, shape.rect.h}, shape.radius);
                            if (look.stroke)
                                keptStroke(first, StrokeOptions{false, look.fade_or_thickness, elsewhere_color, true});
                            else
                                keptFill(first, FillConvexOptions{elsewhere_color, look.fade_or_thickness, std::nullopt});
                            ASSERT_EQ(keptCount(), 1u) << what;
                        }
                        if (look.stroke) {
                            const StrokeOptions o{false, look.fade_or_thickness, color, true};
                            expectSameMesh(keptStroke(outline, o), directStroke(outline, o), what);
                        } else {
                            const FillConvexOptions o{color, look.fade_or_thickness, std::nullopt};
                            expectSameMesh(keptFill(outline, o), directFill(outline, o), what);
                        }
                        // Holds in both cases: a fresh draw adds the one entry, and a kept one
                        // finds it. Had the shape not been recognised at its new place, the count
                        // would be 2.
                        EXPECT_EQ(keptCount(), 1u) << what << ": the shape is kept once";
                    }
}

// One entry per shape and options: drawing it again or elsewhere keeps no
// more; another shape or other options keep their own; short outlines and
// strokes under a zero clip keep nothing.
TEST_F(KeptMeshes, EachShapeIsKeptOnceAndOnlyWhereItPays) {
    // The count is followed through the whole test, so the order of the draws matters: each
    // expected number includes what the earlier ones kept.
    const std::vector<Point> button = roundedOutline({10, 10, 120, 30}, 6);
    const FillConvexOptions soft{Color{0, 0, 0, 255}, 1, std::nullopt};
    (void)keptFill(button, soft);
    EXPECT_EQ(keptCount(), 1u);
    (void)keptFill(button, FillConvexOptions{Color{9, 9, 9, 100}, 1, std::nullopt});
    (void)keptFill(roundedOutline({410.5f, 77.25f, 120, 30}, 6), soft);
    EXPECT_EQ(keptCount(), 1u) << "the same shape again, in another colour, at another place";

    (void)keptFill(roundedOutline({10, 10, 121, 30}, 6), soft);
    EXPECT_EQ(keptCount(), 2u) << "a wider button";
    (void)keptFill(button, FillConvexOptions{Color{0, 0, 0, 255}, 0, std::nullopt});
    EXPECT_EQ(keptCount(), 3u) << "the same outline without its soft edge";
    (void)keptStroke(button, StrokeOptions{false, 1, Color{0, 0, 0, 255}, true});
    EXPECT_EQ(keptCount(), 4u) << "its border";
    (void)keptStroke(button, StrokeOptions{false, 2, Color{0, 0, 0, 255}, true});
    EXPECT_EQ(keptCount(), 5u) << "a thicker border";
    (void)keptStroke(button, StrokeOptions{false, 2, Color{0, 0, 0, 255}, false});
    EXPECT_EQ(keptCount(), 6u) << "the outline as an open line";

    // Short outlines are built every time, and built right.
    const std::vector<Point> square = roundedOutline({5, 5, 40, 20}, 0, false, false, false, false);
    const std::vector<Point> one_round = roundedOutline({5, 5, 40, 20}, 3, true, false, false, false);
    for (const std::vector<Point>* short_outline : {&square, &one_round}) {
        ASSERT_LT(short_outline->size(), kKeptFrom);
        expectSameMesh(keptFill(*short_outline, soft), directFill(*short_outline, soft), "short fill");
        const StrokeOptions o{false, 1, Color{0, 0, 0, 255}, true};
        expectSameMesh(keptStroke(*short_outline, o), directStroke(*short_outline, o), "short stroke");
    }
    EXPECT_EQ(keptCount(), 6u) << "short outlines are not kept";

    // Under a zero clip a stroke draws nothing and keeps nothing.
    const std::vector<Point> other = roundedOutline({0, 0, 50, 50}, 12);
    // The clip is changed on the window itself, so it must be put back, or the direct stroke
    // compared further down would be clipped away too.
    const RectPhysical saved = win.clip_rect;
    // No width and no height are tried separately, as either one alone leaves nothing to draw.
    for (const RectPhysical clip : {RectPhysical{0, 0, 0, 100}, RectPhysical{0, 0, 100, 0}}) {
        win.clip_rect = clip;
        const Triangles t = keptStroke(other, StrokeOptions{false, 1, Color{0, 0, 0, 255}, true});
        EXPECT_TRUE(t.vertexes.empty());
        EXPECT_TRUE(t.indices.empty());
    }
    win.clip_rect = saved;
    EXPECT_EQ(keptCount(), 6u) << "a stroke under a zero clip keeps nothing";
    // The same outline drawn with the clip restored. Had the empty mesh been kept under its shape,
    // it would come back here in place of the border.
    expectSameMesh(keptStroke(other, StrokeOptions{false, 1, Color{0, 0, 0, 255}, true}),
                   directStroke(other, StrokeOptions{false, 1, Color{0, 0, 0, 255}, true}), "after the clip");
    EXPECT_EQ(keptCount(), 7u);
}

// A fan from a centre keeps that centre relative to the outline: the same
// shape with its centre in the same place relative to it is one entry, and
// a centre elsewhere in it is another.
TEST_F(KeptMeshes, AFanCentreMovesWithItsOutline) {
    for (const Point at : {Point{0, 0}, Point{250.75f, 40.2f}, Point{17.5f, 900.1f}}) {
        const std::vector<Point> outline = roundedOutline({at.x, at.y, 60, 24}, 12);
        // The centre is the middle of the 60 by 24 outline and moves along with it, so it is {30,
        // 12} from the outline's corner at each of the three places.
        const FillConvexOptions o{Color{10, 200, 10, 128}, 1, Point{at.x + 30, at.y + 12}};
        expectSameMesh(keptFill(outline, o), directFill(outline, o),
                       "centre at " + std::to_string(at.x) + "," + std::to_string(at.y));
    }
    EXPECT_EQ(keptCount(), 1u);
    const std::vector<Point> outline = roundedOutline({100, 100, 60, 24}, 12);
    // This centre sits at {10, 4} from the corner. The outline is the same but the fan's triangles
    // differ, so it needs an entry of its own.
    const FillConvexOptions off_centre{Color{10, 200, 10, 128}, 1, Point{110, 104}};
    expectSameMesh(keptFill(outline, off_centre), directFill(outline, off_centre), "another centre");
    EXPECT_EQ(keptCount(), 2u);
    // Having no centre is a third case, kept apart from both of the centres.
    const FillConvexOptions no_centre{Color{10, 200, 10, 128}, 1, std::nullopt};
    expectSameMesh(keptFill(outline, no_centre), directFill(outline, no_centre), "no centre");
    EXPECT_EQ(keptCount(), 3u);
}

// A kept entry is used only for the outline it was built from, whatever key
// it stands under.
TEST_F(KeptMeshes, AnEntryOfAnotherOutlineIsNotUsed) {
    const FillConvexOptions fill{Color{200, 0, 0, 255}, 1, std::nullopt};
    const StrokeOptions stroke{false, 1, Color{200, 0, 0, 255}, true};
    // Two outlines of the same point count and size, drawn by turns.
    const std::vector<Point> a = roundedOutline({0, 0, 40, 40}, 10, true, false, true, false);
    const std::vector<Point> b = roundedOutline({0, 0, 40, 40}, 10, false, true, false, true);
    ASSERT_EQ(a.size(), b.size());
    ASSERT_GE(a.size(), kKeptFrom);
    // The first round builds the entries and the second draws from them, with a and b alternating
    // throughout.
    for (int round = 0; round < 2; ++round)
        for (const std::vector<Point>* o : {&a, &b}) {
            const std::string what = std::string(o == &a ? "a" : "b") + " round " + std::to_string(round);
            expectSameMesh(keptFill(*o, fill), directFill(*o, fill), what);
            expectSameMesh(keptStroke(*o, stroke), directStroke(*o, stroke), what);
        }

    // The entry of b put under the key a's draw looks up.
    for (bool as_stroke : {false, true}) {
        win.kept_meshes = {};
        if (as_stroke) (void)keptStroke(a, stroke);
        else (void)keptFill(a, fill);
        ASSERT_EQ(keptCount(), 1u);
        // With a single entry in the store, its key must be the one that a's draw looks up, so the
        // test need not know how keys are made.
        const std::uint64_t key_of_a = win.kept_meshes.meshes.begin()->first;
        win.kept_meshes = {};
        if (as_stroke) (void)keptStroke(b, stroke);
        else (void)keptFill(b, fill);
        ASSERT_EQ(keptCount(), 1u);
        // The mesh is moved out before the store is emptied in the next statement, which would
        // otherwise destroy it.
        KeptMesh of_b = std::move(win.kept_meshes.meshes.begin()->second);
        win.kept_meshes = {};
        meshCachePut(win.kept_meshes, key_of_a, std::move(of_b));
        const std::string what = as_stroke ? "stroke" : "fill";
        // The lookup now succeeds but finds b's outline. The draw has to compare the points,
        // reject the entry and build a's mesh.
        if (as_stroke) expectSameMesh(keptStroke(a, stroke), directStroke(a, stroke), what);
        else expectSameMesh(keptFill(a, fill), directFill(a, fill), what);
        // The rebuilt mesh takes the place of the wrong one under the same key and does not add a
        // second entry.
        ASSERT_EQ(keptCount(), 1u) << what;
        const KeptMesh& now = win.kept_meshes.meshes.at(key_of_a);
        ASSERT_EQ(now.outline.size(), a.size()) << what;
        // The outline is stored relative to its first point, which is what lets one entry serve at
        // any place.
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_TRUE(near(now.outline[i], Point{a[i].x - a[0].x, a[i].y - a[0].y})) << what << " " << i;
    }
}

// Recorded rounded fills and borders replay through the kept meshes and
// draw what was recorded.
TEST_F(KeptMeshes, ReplayDrawsRecordedOutlinesFromKeptMeshes) {
    // Closes the frame opened by SetUp, because this test begins and ends its own.
    end();
    const Corners round = cornersAll(Corner{CornerKind::round, 8, 8});
    const FillConvexOptions fill{Color{40, 80, 120, 128}, 1, std::nullopt};
    // Passed with closed as false, yet the border comes out closed: the expected mesh further down
    // sets the flag, so the rounded stroke must close the outline itself.
    const StrokeOptions border{false, 1, Color{0, 0, 0, 255}, false};
    for (int frame = 0; frame < 2; ++frame) {
        begin(false);
        // Drops the previous frame's draws, so that the three meshes counted below belong to this
        // one.
        backend.geometry.clear();
        rectFillRounded({20.5f, 30, 17, 17}, round, fill);
        rectStrokeRounded({20.5f, 60, 17, 17}, round, border);
        rectFillRounded({20.5f, 90, 17, 17}, round, fill);
        end();
        // The two fills differ only in their place and share an entry. In the second frame the
        // count is still 2, so the entries outlive the frame that made them.
        EXPECT_EQ(keptCount(), 2u) << "frame " << frame << ": one fill and one border, kept once";
        // The backend is handed vertices and indices; bounds stay behind.
        std::vector<Triangles> meshes;
        for (const BackendDraw& d : backend.geometry) meshes.push_back(Triangles{d.vertexes, d.indices, {}});
        ASSERT_EQ(meshes.size(), 3u) << "frame " << frame;
        StrokeOptions closed = border;
        closed.closed = true;
        expectSameMesh(meshes[0], directFill(roundedOutline({20.5f, 30, 17, 17}, 8), fill), "first fill", false);
        expectSameMesh(meshes[1], directStroke(roundedOutline({20.5f, 60, 17, 17}, 8), closed), "border", false);
        expectSameMesh(meshes[2], directFill(roundedOutline({20.5f, 90, 17, 17}, 8), fill), "second fill", false);
    }
    // Opens a frame again, so that the end() in TearDown has one to close.
    begin();
}

}  // namespace
}  // namespace ridaz::vodi
