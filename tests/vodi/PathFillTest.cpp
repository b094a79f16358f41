// The general fill, checked independently of how it cuts: every triangle
// lies inside the shape and the triangles' areas add up to the shape's.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderFixture.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {
namespace {

using Contours = std::vector<std::vector<Point>>;

// The corner (x, y) comes first and the left edge next. The nesting tests depend on that first
// point, since it is what decides whether one contour lies in another.
std::vector<Point> square(float x, float y, float side) {
    return {{x, y}, {x, y + side}, {x + side, y + side}, {x + side, y}};
}

// Winding the other way, as a hole is often drawn.
std::vector<Point> squareReversed(float x, float y, float side) {
    return {{x, y}, {x + side, y}, {x + side, y + side}, {x, y + side}};
}

// Here j trails i by one point and starts at the last, which closes the contour. For a square of
// side 10 at the origin the terms add up to -200, and the absolute half is 100, so the winding
// does not matter.
double shoelace(const std::vector<Point>& c) {
    double sum = 0;
    for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++) sum += double{c[j].x} * c[i].y - double{c[i].x} * c[j].y;
    return std::abs(sum) / 2;
}

// Even-odd over all contours: the nesting rule for contours that do not cross.
bool insideShape(const Contours& shape, double px, double py) {
    // Counts the edges crossed by a ray towards larger x. In a square of 30 with a hole from 10 to
    // 20, the point (15, 15) crosses the hole's right edge and the outline's, two flips, and ends
    // up outside. The first test skips level edges, so the division cannot be by zero, and it
    // counts a shared end point once.
    bool inside = false;
    for (const auto& c : shape)
        for (std::size_t i = 0, j = c.size() - 1; i < c.size(); j = i++)
            if ((c[i].y > py) != (c[j].y > py) &&
                px < (double{c[j].x} - c[i].x) * (py - c[i].y) / (double{c[j].y} - c[i].y) + c[i].x)
                inside = !inside;
    return inside;
}

// k is a position in the index list, the first of three entries, and not the number of the
// triangle.
double triangleArea(const Triangles& t, std::size_t k) {
    Point a = t.vertexes[t.indices[k]].pos, b = t.vertexes[t.indices[k + 1]].pos, c = t.vertexes[t.indices[k + 2]].pos;
    return std::abs((double{b.x} - a.x) * (double{c.y} - a.y) - (double{b.y} - a.y) * (double{c.x} - a.x)) / 2;
}

TEST(PathFill, TrianglesCoverExactlyTheShape) {
    std::vector<Point> star;
    // Radii of 40 and 15 take turns over ten points, so every second corner points inwards.
    for (int k = 0; k < 10; ++k) {
        float a = std::numbers::pi_v<float> * static_cast<float>(k) / 5;
        float r = k % 2 ? 15.0f : 40.0f;
        star.push_back({50 + r * std::cos(a), 50 + r * std::sin(a)});
    }
    std::vector<Point> circle;  // over 80 points: the z-order hashed ear search
    for (int k = 0; k < 120; ++k) {
        float a = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / 120;
        circle.push_back({100 + 90 * std::cos(a), 100 + 90 * std::sin(a)});
    }
    struct Case {
        const char* name;
        Contours shape;
        double area;
    } cases[] = {
        {"square", {square(0, 0, 10)}, 100},
        {"L shape", {{{0, 0}, {0, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0}}}, 300},
        {"concave star", {star}, 0},
        {"square with a hole", {square(0, 0, 30), squareReversed(10, 10, 10)}, 800},
        {"hole wound like the outline", {square(0, 0, 30), square(10, 10, 10)}, 800},
        {"two holes", {square(0, 0, 50), square(5, 5, 10), square(30, 30, 10)}, 2300},
        {"island in a hole, hole in the island", {square(0, 0, 30), square(5, 5, 20), square(10, 10, 10), square(12, 12, 6)},
         900 - 400 + 100 - 36},
        {"collinear points along the edges", {{{0, 0}, {0, 5}, {0, 10}, {5, 10}, {10, 10}, {10, 5}, {10, 0}, {5, 0}}}, 100},
        {"self-touching at one point", {{{0, 0}, {0, 10}, {5, 5}, {10, 10}, {10, 0}, {5, 5}}}, 50},
        {"closing point repeated", {{{0, 0}, {0, 10}, {10, 10}, {10, 0}, {0, 0}}}, 100},
        {"circle of 120 points with a hole", {circle, square(80, 80, 40)}, 0},
    };
    // Taken by reference and not const, because a case without a hand-worked area gets it filled
    // in below.
    for (Case& c : cases) {
        // An area of 0 asks for it to be computed: the first contour counts as the outline and the
        // others as holes in it. That fits the star and the pierced circle, but would be wrong for
        // an island inside a hole, so that case states its own 900 - 400 + 100 - 36.
        if (c.area == 0) {
            c.area = shoelace(c.shape[0]);
            for (std::size_t h = 1; h < c.shape.size(); ++h) c.area -= shoelace(c.shape[h]);
        }
        // With a fade of 0 there is no fringe, so the triangles' area can be compared with the
        // shape's own.
        auto t = pathBuildFillTriangles(c.shape, kBlack, 0);
        ASSERT_TRUE(t) << c.name;
        ASSERT_FALSE(t->indices.empty()) << c.name;
        double sum = 0;
        for (std::size_t k = 0; k < t->indices.size(); k += 3) {
            sum += triangleArea(*t, k);
            // The mean of the three corners lies inside its triangle, so one that fills a hole or
            // a notch is caught here. The sum catches the rest: a gap makes it too small and an
            // overlap too large.
            Point a = t->vertexes[t->indices[k]].pos, b = t->vertexes[t->indices[k + 1]].pos,
                  d = t->vertexes[t->indices[k + 2]].pos;
            EXPECT_TRUE(insideShape(c.shape, (double{a.x} + b.x + d.x) / 3, (double{a.y} + b.y + d.y) / 3))
                << c.name << " triangle " << k / 3;
        }
        EXPECT_NEAR(sum, c.area, c.area * 1e-5) << c.name;
    }
}

// A plain contour of n points gives n - 2 triangles, and joining in a hole adds two: 4 + 4 points
// make 8 + 2 - 2 = 8. Shapes with no area are not errors; they succeed with an empty mesh.
TEST(PathFill, CountsOfTheReferenceShapes) {
    struct Case {
        const char* name;
        Contours shape;
        std::size_t vertexes, triangles;
    } cases[] = {
        {"square", {square(0, 0, 10)}, 4, 2},
        {"L shape", {{{0, 0}, {0, 20}, {20, 20}, {20, 10}, {10, 10}, {10, 0}}}, 6, 4},
        {"square with a square hole", {square(0, 0, 30), square(10, 10, 10)}, 8, 8},
        {"a contour of two points", {{{0, 0}, {5, 5}}}, 0, 0},
        {"nearly collinear sliver", {{{0, 0}, {1, 0}, {2, 1e-10f}}}, 0, 0},
        {"no contours", {}, 0, 0},
    };
    for (const Case& c : cases) {
        auto t = pathBuildFillTriangles(c.shape, kBlack, 0);
        ASSERT_TRUE(t) << c.name;
        EXPECT_EQ(t->vertexes.size(), c.vertexes) << c.name;
        EXPECT_EQ(t->indices.size(), c.triangles * 3) << c.name;
    }
}

TEST(PathFill, NestingDecidesOutlinesAndHoles) {
    // Overlapping squares: neither contains the other's first point, so both
    // are outlines and both are filled.
    Contours overlapping{square(0, 0, 10), square(5, -5, 10)};
    auto t = pathBuildFillTriangles(overlapping, kBlack, 0);
    ASSERT_TRUE(t);
    double sum = 0;
    for (std::size_t k = 0; k < t->indices.size(); k += 3) sum += triangleArea(*t, k);
    // The squares share a region of 5 by 5, which is filled twice: 100 + 100, not the 175 that
    // their union covers.
    EXPECT_NEAR(sum, 200, 1e-3);

    // A two-point contour around a square's first point cannot be its parent.
    Contours degenerate{{{-1, -1}, {20, 20}}, square(0, 0, 10)};
    auto d = pathBuildFillTriangles(degenerate, kBlack, 0);
    ASSERT_TRUE(d);
    // Two triangles, so the square was filled as an outline and not cut out as a hole.
    EXPECT_EQ(d->indices.size(), 6u);
}

// Both contours are listed in the same direction and the fade of 1 adds fringe triangles, so body,
// hole edge and fringe all have to agree. The cross product may be 0, which lets triangles without
// area pass.
TEST(PathFill, EveryStoredTriangleHasOneWinding) {
    auto t = pathBuildFillTriangles(Contours{square(0, 0, 30), square(10, 10, 10)}, kBlack, 1);
    ASSERT_TRUE(t);
    for (std::size_t k = 0; k < t->indices.size(); k += 3) {
        Point a = t->vertexes[t->indices[k]].pos, b = t->vertexes[t->indices[k + 1]].pos,
              c = t->vertexes[t->indices[k + 2]].pos;
        EXPECT_LE((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x), 0) << k / 3;
    }
}

TEST(PathFill, FringeAroundASquare) {
    Color col{200, 100, 0, 255};
    auto t = pathBuildFillTriangles(Contours{square(0, 0, 10)}, col, 1);
    ASSERT_TRUE(t);
    // Four vertices belong to the body and eight to the fringe, two per corner. The fringe adds
    // two triangles on each of the four sides to the body's two. The check is fatal because the
    // loop below reads the first four.
    ASSERT_EQ(t->vertexes.size(), 4u + 8u);
    EXPECT_EQ(t->indices.size(), (2u + 8u) * 3);
    // The corner vertices moved inwards to where the fringe starts.
    std::vector<Point> corners{{0.25f, 0.25f}, {0.25f, 9.75f}, {9.75f, 9.75f}, {9.75f, 0.25f}};
    // The order of the body's vertices is left open: each wanted corner has to be found once among
    // the four.
    for (Point want : corners) {
        int found = 0;
        for (std::size_t i = 0; i < 4; ++i) found += test::near(t->vertexes[i].pos, want);
        EXPECT_EQ(found, 1) << want.x << "," << want.y;
    }
    int transparent = 0;
    for (const Vertex& v : t->vertexes) transparent += v.col == kTransparent;
    EXPECT_EQ(transparent, 4);
    // The fringe reaches half a unit beyond the square on every side, so the bounds start at -0.5
    // and measure 10 + 2 * 0.5 = 11.
    EXPECT_TRUE(test::near(t->bounds, {-0.5f, -0.5f, 11, 11}));
}

TEST(PathFill, MoreVerticesThanSixteenBitsAddressIsRefused) {
    std::vector<Point> big;
    // 16 bits reach 65536 vertices, fewer than the 70000 here. On a radius of 5000 neighbours are
    // about 0.45 apart, far enough to stay distinct points as floats.
    for (int k = 0; k < 70000; ++k) {
        double a = 2 * std::numbers::pi * k / 70000;
        big.push_back({static_cast<float>(5000 * std::cos(a)), static_cast<float>(5000 * std::sin(a))});
    }
    auto t = pathBuildFillTriangles(Contours{big}, kBlack, 0);
    ASSERT_FALSE(t);
    EXPECT_EQ(t.error(), Error::TooManyVertices);
}

}  // namespace
}  // namespace ridaz::vodi
