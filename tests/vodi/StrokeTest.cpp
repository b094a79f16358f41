// The stroke: band, fringe, caps, miters and bevels, dots, and recording.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "RenderFixture.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi {
namespace {

using test::near;
using test::positions;

struct Stroke : test::RenderFixture {
    // Takes the points by value so that tests can pass brace lists. A failed build is reported and
    // yields an empty mesh instead of reading a missing result.
    Triangles build(std::vector<Point> p, StrokeOptions o) {
        auto t = pathBuildStrokeTriangles(win, p, o);
        EXPECT_TRUE(t);
        return t ? std::move(*t) : Triangles{};
    }
    void SetUp() override {
        RenderFixture::SetUp();
        // Every test body runs inside an open frame, which TearDown() closes. A test that calls
        // end() itself must call begin() again before it returns.
        begin();
    }
    void TearDown() override { end(); }
};

StrokeOptions opts(float thickness, bool closed = false, EndcapStyle cap = EndcapStyle::none) {
    return StrokeOptions{false, thickness, Color{0, 0, 255, 255}, closed, cap};
}

TEST_F(Stroke, OpenLineMatchesTheReferenceMesh) {
    Color col{0, 0, 255, 255};
    // With thickness 2 the solid edges lie 1 from the line and the transparent fringe 0.5 further
    // out, at 1.5. Each end adds two fringe vertices one unit beyond the point.
    Triangles t = build({{0, 0}, {10, 0}}, opts(2));
    struct Row {
        Point pos;
        bool solid;
    } expected[] = {
        {{-1, -1.5f}, false}, {{-1, 1.5f}, false},                                         // start cap fringe
        {{0, -1}, true},      {{0, -1.5f}, false}, {{0, 1}, true},  {{0, 1.5f}, false},   // first point
        {{10, -1}, true},     {{10, -1.5f}, false}, {{10, 1}, true}, {{10, 1.5f}, false},  // last point
        {{11, -1.5f}, false}, {{11, 1.5f}, false},                                         // end cap fringe
    };
    // 2 for the start cap, 4 for each of the two points and 2 for the end cap. It must stop on
    // failure because the loop indexes all twelve.
    ASSERT_EQ(t.vertexes.size(), 12u);
    for (std::size_t i = 0; i < 12; ++i) {
        EXPECT_TRUE(near(t.vertexes[i].pos, expected[i].pos)) << i;
        EXPECT_EQ(t.vertexes[i].col, expected[i].solid ? col : kTransparent) << i;
    }
    // Each cap takes 4 triangles. A segment takes 6: two for the solid band and two for the fringe
    // on either side, so 18 indices.
    EXPECT_EQ(t.indices, (std::vector<std::uint16_t>{0, 2, 3, 0, 1, 2, 1, 4, 2, 1, 5, 4,                     // start cap
                                                     2, 4, 6, 4, 8, 6, 2, 7, 3, 2, 6, 7, 4, 5, 9, 4, 9, 8,  // segment
                                                     6, 10, 7, 10, 6, 8, 10, 8, 11, 8, 9, 11}));           // end cap
    // Position and size: x runs from -1 to 11 and y from -1.5 to 1.5, caps and fringe included.
    EXPECT_TRUE(near(t.bounds, {-1, -1.5f, 12, 3}));
}

TEST_F(Stroke, SquareCapExtendsTheBandByTheThickness) {
    Triangles t = build({{0, 0}, {10, 0}}, opts(2, false, EndcapStyle::square));
    // The solid end moves out by the full thickness, from 0 to -2, and the fringe stays one unit
    // beyond it, at -3.
    EXPECT_TRUE(near(t.vertexes[2].pos, {-2, -1}));
    EXPECT_TRUE(near(t.vertexes[6].pos, {12, -1}));
    EXPECT_TRUE(near(t.vertexes[0].pos, {-3, -1.5f}));
    EXPECT_TRUE(near(t.vertexes[10].pos, {13, -1.5f}));
}

TEST_F(Stroke, ClosedSquareIsAllMiters) {
    Triangles t = build({{0, 0}, {0, 10}, {10, 10}, {10, 0}}, opts(2, true));
    // A closed path has no caps: 4 points with 4 vertices each make 16, and 4 segments with 18
    // indices each make 72.
    EXPECT_EQ(t.vertexes.size(), 16u);
    EXPECT_EQ(t.indices.size(), 72u);
    // Point (0, 0): inner solid corner, its fringe, outer solid corner t/2 from both sides, its fringe.
    EXPECT_TRUE(near(t.vertexes[0].pos, {1, 1}));
    EXPECT_TRUE(near(t.vertexes[1].pos, {1.5f, 1.5f}));
    EXPECT_TRUE(near(t.vertexes[2].pos, {-1, -1}));
    EXPECT_TRUE(near(t.vertexes[3].pos, {-1.5f, -1.5f}));
    // The closing segment runs from the last point back to point 0's vertices.
    const std::vector<std::uint16_t> closing(t.indices.end() - 18, t.indices.end());
    // The same pattern as the open line's segment, with 12 to 15 as the near vertices and 0 to 3
    // as the far ones.
    EXPECT_EQ(closing, (std::vector<std::uint16_t>{12, 14, 0, 14, 2, 0, 12, 1, 13, 12, 0, 1, 14, 15, 3, 14, 3, 2}));
}

TEST_F(Stroke, MiterUpTo150DegreesBevelBeyond) {
    struct Case {
        float turn_degrees;
        std::size_t vertexes;
    } cases[] = {{0, 16}, {90, 16}, {150, 16}, {152, 20}, {170, 20}, {180, 20}};
    // The two ends take 6 vertices each. A miter join adds 4, giving 16, and a bevel adds 8,
    // giving 20.
    for (const Case& c : cases) {
        float a = c.turn_degrees * std::numbers::pi_v<float> / 180;
        // The second segment is 50 long, the shorter of the two. At 180 degrees it folds back onto
        // the first, ending at (50, 0).
        Triangles t = build({{0, 0}, {100, 0}, {100 + 50 * std::cos(a), 50 * std::sin(a)}}, opts(2));
        EXPECT_EQ(t.vertexes.size(), c.vertexes) << c.turn_degrees;
        // A miter's length grows as one over the cosine of half the turn, about 3.9 at 150 degrees
        // and without bound towards 180, so the sharp turns are where infinities would appear.
        for (const Vertex& v : t.vertexes)
            ASSERT_TRUE(std::isfinite(v.pos.x) && std::isfinite(v.pos.y)) << c.turn_degrees;
        // The join's own vertices: the inner side of a bevel is held to the
        // shorter segment, the outer side to twice the band's half-width.
        for (const Vertex& v : std::span(t.vertexes).subspan(6, c.vertexes - 12))
            EXPECT_LE(std::hypot(v.pos.x - 100, v.pos.y), 50 + 1e-3f) << c.turn_degrees;
    }
}

TEST_F(Stroke, ThicknessZeroIsACentreLineFadingToHalfAPixel) {
    Triangles t = build({{0, 0}, {10, 0}}, opts(0));
    EXPECT_TRUE(near(t.vertexes[2].pos, {0, 0}));
    EXPECT_TRUE(near(t.vertexes[3].pos, {0, -0.5f}));
    EXPECT_TRUE(near(t.vertexes[5].pos, {0, 0.5f}));
}

TEST_F(Stroke, SinglePointIsADiscOfRadiusThickness) {
    // The radius is the whole thickness, 3, not half of it as for a line. Inner and fringe
    // vertices alternate, even indices being the inner ones.
    Triangles dot = build({{20, 20}}, opts(3));
    ASSERT_GT(dot.vertexes.size(), 8u);
    for (std::size_t i = 0; i < dot.vertexes.size(); ++i) {
        float d = std::hypot(dot.vertexes[i].pos.x - 20, dot.vertexes[i].pos.y - 20);
        if (i % 2 == 0)
            EXPECT_TRUE(d >= 2.5f && d <= 3) << d;  // inner: up to half a pixel in
        else
            EXPECT_TRUE(d >= 3 && d <= 3.6f) << d;  // fringe: half a pixel out along the miter
    }
    // With thickness 0 the radius is 0 and no mesh is built, unlike a line, which still gets its
    // fringe.
    EXPECT_TRUE(build({{20, 20}}, opts(0)).vertexes.empty());
}

TEST_F(Stroke, TwoPointsAreNeverClosed) {
    Triangles open = build({{0, 0}, {10, 0}}, opts(2));
    // Closing two points would only run back along the same segment, so the flag is ignored and
    // the mesh keeps its caps.
    Triangles closed = build({{0, 0}, {10, 0}}, opts(2, true));
    EXPECT_EQ(positions(open), positions(closed));
    EXPECT_EQ(open.indices, closed.indices);
}

TEST_F(Stroke, ZeroClipGivesTheEmptyMesh) {
    win.clip_rect.w = 0;
    EXPECT_TRUE(build({{0, 0}, {10, 0}}, opts(2)).vertexes.empty());
    // Restored before TearDown() ends the frame.
    win.clip_rect = win.rect_pixels;
}

TEST_F(Stroke, AfterIsRecordedEvenWhenDrawingNowAndDrawnLast) {
    std::vector<Point> line{{0, 0}, {10, 0}};
    StrokeOptions o = opts(2);
    o.after = true;
    pathStroke(Path{line}, o);
    // Issued after the stroke but drawn before it, because the stroke is held back until the frame
    // ends.
    rectFillRounded({0, 0, 5, 5}, Corners{}, {kBlack, 0, {}});
    EXPECT_EQ(recordedAfter().size(), 1u);
    ASSERT_EQ(backend.geometry.size(), 1u);  // the fill, at once
    // Ending the frame draws the held stroke; its 12 vertices are those of a two-point line with
    // caps.
    end();
    ASSERT_EQ(backend.geometry.size(), 2u);
    EXPECT_EQ(backend.geometry[1].vertexes.size(), 12u);
    begin();
}

TEST_F(Stroke, RoundedRectOutlineIsAlwaysClosed) {
    // The options ask for an open stroke. Four points left open would give 2 + 16 + 2 = 20
    // vertices, so the 16 below show that the outline was closed anyway.
    StrokeOptions o = opts(1);
    rectStrokeRounded({0, 0, 20, 10}, Corners{}, o);
    ASSERT_EQ(backend.geometry.size(), 1u);
    EXPECT_EQ(backend.geometry[0].vertexes.size(), 16u);
    EXPECT_EQ(backend.geometry[0].indices.size(), 72u);
}

}  // namespace
}  // namespace ridaz::vodi
