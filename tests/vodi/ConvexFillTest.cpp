// The convex fill: fan, fringe, center, colours, and drawing now or later.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {
namespace {

using test::near;
using test::positions;

// With zero radii the path has four points, counter-clockwise on screen from the top-left: (0, 0),
// (0, h), (w, h), (w, 0).
std::vector<Point> outline(RectPhysical r) {
    PathBuilder b;
    pathAddRect(b, r, Corners{});
    return b.points;
}

// A fade of 0 builds no fringe, which leaves one vertex per input point, in input order, and the
// fan alone.
TEST(ConvexFill, TriangleWithoutFringe) {
    std::vector<Point> tri{{0, 0}, {0, 10}, {10, 10}};
    auto t = pathBuildConvexFillTriangles(tri, {Color{255, 0, 0, 255}, 0, {}});
    ASSERT_TRUE(t);
    EXPECT_EQ(positions(*t), tri);
    EXPECT_EQ(t->indices, (std::vector<std::uint16_t>{0, 1, 2}));
    // Two points enclose no area; the result still holds a mesh, only an empty one.
    EXPECT_EQ(pathBuildConvexFillTriangles(std::vector<Point>{{0, 0}, {1, 1}}, {})->vertexes.size(), 0u);
}

TEST(ConvexFill, RectangleWithFadeOneMatchesTheReferenceMesh) {
    Color col{10, 20, 30, 255};
    auto t = pathBuildConvexFillTriangles(outline({0, 0, 100, 50}), {col, 1, {}});
    ASSERT_TRUE(t);
    // Inner vertices a quarter pixel in, outer ones half a pixel out along the miter.
    struct Row {
        Point pos;
        Color col;
    } expected[] = {
        {{0.25f, 0.25f}, col},   {{-0.5f, -0.5f}, kTransparent}, {{0.25f, 49.75f}, col},  {{-0.5f, 50.5f}, kTransparent},
        {{99.75f, 49.75f}, col}, {{100.5f, 50.5f}, kTransparent}, {{99.75f, 0.25f}, col}, {{100.5f, -0.5f}, kTransparent},
    };
    // Each point yields an inner vertex at an even index and its outer one right after it, so four
    // corners make eight.
    ASSERT_EQ(t->vertexes.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
        EXPECT_TRUE(near(t->vertexes[i].pos, expected[i].pos)) << i;
        EXPECT_EQ(t->vertexes[i].col, expected[i].col) << i;
    }
    // Six indices per edge join inner to outer vertices, starting with the edge from the last
    // corner to the first. The fan, 0 2 4 and 0 4 6, uses inner vertices only: 4 * 6 + 2 * 3 = 30
    // indices.
    EXPECT_EQ(t->indices, (std::vector<std::uint16_t>{6, 7, 0, 7, 1, 0, 0, 1, 2, 1, 3, 2, 0, 2, 4, 2, 3, 4,
                                                      3, 5, 4, 0, 4, 6, 4, 5, 6, 5, 7, 6}));
    EXPECT_TRUE(near(t->bounds, {-0.5f, -0.5f, 101, 51}));
}

TEST(ConvexFill, WideFadeKeepsTheInsetAtHalfAPixel) {
    // A point in the middle of the straight bottom edge.
    std::vector<Point> p{{0, 0}, {0, 50}, {50, 50}, {100, 50}, {100, 0}};
    // Point 2 owns vertices 4 and 5. Of the 3 pixels of fade, 0.5 lie inside the edge at y = 50
    // and 2.5 outside.
    auto t = pathBuildConvexFillTriangles(p, {kBlack, 3, {}});
    ASSERT_TRUE(t);
    EXPECT_TRUE(near(t->vertexes[4].pos, {50, 49.5f}));
    EXPECT_TRUE(near(t->vertexes[5].pos, {50, 52.5f}));
}

TEST(ConvexFill, SharpCornersAndCoincidentPointsStayBounded) {
    // Half the angle at (400, 5) is about 5 / 400, so an unlimited miter for half a pixel would
    // reach 0.5 / 0.0125 = 40 pixels out.
    std::vector<Point> sharp{{0, 0}, {0, 10}, {400, 5}};
    auto t = pathBuildConvexFillTriangles(sharp, {kBlack, 1, {}});
    ASSERT_TRUE(t);
    Point tip = t->vertexes[5].pos;  // the outer vertex of the sharp corner
    EXPECT_LE(std::hypot(tip.x - 400, tip.y - 5), 2 * 0.5f + 1e-4f);

    // The doubled point makes an edge of length zero, and dividing by that length would give
    // infinities or NaN.
    std::vector<Point> repeated{{0, 0}, {0, 0}, {0, 10}, {10, 10}};
    auto r = pathBuildConvexFillTriangles(repeated, {kBlack, 1, {}});
    ASSERT_TRUE(r);
    for (const Vertex& v : r->vertexes) EXPECT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y));
}

TEST(ConvexFill, CenterFansFromAnExtraLastVertex) {
    std::vector<Point> star;
    for (int k = 0; k < 5; ++k) {
        float a = -std::numbers::pi_v<float> * 2 * static_cast<float>(k) / 5;
        float r = k % 2 ? 4.0f : 10.0f;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    Color col{255, 128, 0, 128};
    auto t = pathBuildConvexFillTriangles(star, {col, 1, Point{0, 0}});
    ASSERT_TRUE(t);
    // Ten vertices for the five points, then the center as number 10. Each edge takes nine
    // indices, one fan triangle and two of fringe, so index k * 9 opens the fan triangle of edge
    // k.
    EXPECT_EQ(t->vertexes.size(), 11u);
    EXPECT_EQ(t->indices.size(), 5u * 3 + 5u * 6);
    EXPECT_EQ(t->vertexes.back().pos, (Point{0, 0}));
    // Vertex colours are premultiplied: 128 * 128 / 255 = 64.25 is cut to 64.
    EXPECT_EQ(t->vertexes.back().col, (Color{128, 64, 0, 128}));
    for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(t->indices[k * 9], 10u) << "fan triangle " << k;
}

TEST(ConvexFill, TransparentColourGivesTransparentVertices) {
    auto t = pathBuildConvexFillTriangles(outline({0, 0, 10, 10}), {Color{200, 100, 50, 0}, 1, {}});
    ASSERT_TRUE(t);
    for (const Vertex& v : t->vertexes) EXPECT_EQ(v.col, kTransparent);
}

using FillConvex = test::RenderFixture;

TEST_F(FillConvex, WindowAlphaScalesTheColourNow) {
    begin();
    win.alpha = 0.5f;
    std::vector<Point> p = outline({0, 0, 10, 10});
    pathFillConvex(Path{p}, {Color{255, 255, 255, 255}, 0, {}});
    win.alpha = 1;
    ASSERT_EQ(backend.geometry.size(), 1u);
    // 255 * 0.5 = 127.5 is cut to 127, and white takes that value in each channel.
    EXPECT_EQ(backend.geometry[0].vertexes[0].col, (Color{127, 127, 127, 127}));
    end();
}

TEST_F(FillConvex, DeferredFillUsesTheClipAndAlphaOfItsTime) {
    begin(false);
    win.clip_rect = {0, 0, 50, 50};
    win.alpha = 0.5f;
    rectFillRounded({0, 0, 100, 100}, Corners{}, {Color{0, 0, 255, 255}, 1, {}});
    // Clip and alpha return to full before end() draws, so a fill that read them late would show
    // up in the checks below.
    win.clip_rect = win.rect_pixels;
    win.alpha = 1;
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_EQ(renderCommandKind(recorded()[0]), RenderCommandKind::convex_fill);
    end();
    ASSERT_EQ(backend.geometry.size(), 1u);
    EXPECT_EQ(backend.geometry[0].clip, (RectPhysical{0, 0, 50, 50}));
    EXPECT_EQ(backend.geometry[0].vertexes[0].col, (Color{0, 0, 127, 127}));
}

TEST_F(FillConvex, NothingForShortPathsOrAZeroClip) {
    begin(false);
    std::vector<Point> two{{0, 0}, {5, 5}};
    pathFillConvex(Path{two}, {kBlack, 1, {}});
    win.clip_rect.h = 0;
    rectFillRounded({0, 0, 10, 10}, Corners{}, {kBlack, 1, {}});
    EXPECT_TRUE(recorded().empty());
    win.clip_rect = win.rect_pixels;
    end();
}

TEST_F(FillConvex, FailedDrawIsReportedWithTheOptions) {
    ridaz::test::LogCapture log;
    begin();
    backend.geometry_error = Error::BackendError;
    win.alpha = 0.5f;
    rectFillRounded({0, 0, 10, 10}, Corners{}, {Color{1, 2, 3, 255}, 1.5f, Point{2, 3}});
    win.alpha = 1;
    backend.geometry_error.reset();
    // The reported alpha is the scaled one, 127 for 255 at half alpha; fade and center appear as
    // given.
    EXPECT_NE(log.lines.find("fillConvex got BackendError: Could not draw path, opts: .{ .color = .{ .r = 1, .g = 2, "
                             ".b = 3, .a = 127 }, .fade = 1.5, .center = .{ .x = 2, .y = 3 } }"),
              std::string::npos)
        << log.lines;
    end();
}

}  // namespace
}  // namespace ridaz::vodi
