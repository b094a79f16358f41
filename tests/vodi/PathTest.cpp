// Path building: arcs on the grid of chord angles, rectangle outlines with
// every corner kind, and the report of a path that ran out of memory.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi {
namespace {

using test::near;
using test::positions;
constexpr float kPi = std::numbers::pi_v<float>;

Point onCircle(Point c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

TEST(PathArc, RadiusFourQuarterIsFivePointsOnWholeStepAngles) {
    PathBuilder b;
    pathAppendArc(b, {0, 0}, 4, 3 * kPi / 2, kPi, false);
    float step = std::acos(4 / 4.5f);
    EXPECT_NEAR(step, 0.475882f, 1e-5f);
    std::vector<float> angles{3 * kPi / 2, 9 * step, 8 * step, 7 * step, kPi};
    ASSERT_EQ(b.points.size(), angles.size());
    for (std::size_t i = 0; i < angles.size(); ++i)
        EXPECT_TRUE(near(b.points[i], onCircle({0, 0}, 4, angles[i]))) << i;
}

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

Corners all(CornerKind kind, float rx, float y = 0) { return cornersAll(Corner{kind, rx, y}); }

TEST(PathRect, OutlinesByCornerKind) {
    Corners tl_chamfer_zero;
    tl_chamfer_zero.tl = Corner{CornerKind::chamfer, 0, 0};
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
    for (const Case& c : cases) {
        PathBuilder b;
        pathAddRect(b, c.rect, c.corners);
        ASSERT_EQ(b.points.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) EXPECT_TRUE(near(b.points[i], c.expected[i])) << c.name << " " << i;
    }
}

TEST(PathRect, RoundCornerKeepsItsEndBeforeALongEdge) {
    Corners c;
    c.tl = Corner{CornerKind::round, 4, 0};
    PathBuilder b;
    pathAddRect(b, {0, 0, 100, 50}, c);
    // The arc of the radius-4 example around (4, 4), then the three sharp corners.
    ASSERT_EQ(b.points.size(), 8u);
    EXPECT_TRUE(near(b.points[0], {4, 0}));
    EXPECT_TRUE(near(b.points[4], {0, 4}));
    EXPECT_TRUE(near(b.points[5], {0, 50}));
    EXPECT_TRUE(near(b.points[7], {100, 0}));
}

TEST(PathRect, OversizedRadiusMakesACircleWithoutDuplicateJoins) {
    PathBuilder b;
    pathAddRect(b, {0, 0, 20, 20}, all(CornerKind::round, 30));
    const auto& p = b.points;
    ASSERT_GT(p.size(), 16u);
    for (std::size_t i = 0; i < p.size(); ++i) {
        EXPECT_NEAR(std::hypot(p[i].x - 10, p[i].y - 10), 10, 1e-3f) << i;
        const Point& q = p[(i + 1) % p.size()];
        // Chords next to a corner's start may be short, but an arc's end that
        // meets the next arc's start is left out.
        EXPECT_GE(std::hypot(p[i].x - q.x, p[i].y - q.y), 0.1f) << "duplicate at " << i;
    }
}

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
    ridaz::test::LogCapture log;
    PathBuilder b;
    pathAddRect(b, {0, 0, 10, 10}, all(CornerKind::square, 0));
    b.out_of_memory = true;  // as after an append that could not grow the list
    Path p = pathBuild(b);
    EXPECT_EQ(p.points.size(), 4u);
    EXPECT_NE(log.lines.find("build got OutOfMemory: Path encountered error and is likely incomplete"),
              std::string::npos);
    PathBuilder fine;
    pathAppendPoint(fine, {1, 1});
    std::size_t before = log.lines.size();
    (void)pathBuild(fine);
    EXPECT_EQ(log.lines.size(), before);
}

}  // namespace
}  // namespace ridaz::vodi
