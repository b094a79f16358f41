// Meshes and their submission: premultiplied colours, the 16-bit vertex
// limit, rotation, whole-pixel clips, recorded copies and the counters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "RenderFixture.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {
namespace {

using test::near;
using test::positions;

// Alpha comes through unchanged and each colour channel becomes c * a / 255 with the fraction
// dropped. The last row tells this from rounding to nearest: 100 * 254 / 255 is 99.6 and must give
// 99.
TEST(Premultiply, ScalesByAlphaRoundingDown) {
    struct Case {
        Color in, out;
    } cases[] = {
        {{255, 128, 0, 128}, {128, 64, 0, 128}},
        {{10, 20, 30, 0}, {0, 0, 0, 0}},
        {{10, 20, 30, 255}, {10, 20, 30, 255}},
        {{255, 255, 255, 1}, {1, 1, 1, 1}},
        {{200, 100, 50, 254}, {199, 99, 49, 254}},
    };
    for (const Case& c : cases) EXPECT_EQ(premultiply(c.in), c.out);
}

// A mesh of a triangle with the given bounds, for submission tests.
Triangles meshWithin(RectPhysical r) {
    // The three corners are top left, bottom left and bottom right, so the triangle touches all
    // four sides of r and r can be given as its exact bounds. Vertex 0 is the origin of r and
    // vertex 2 the far corner, which later tests rely on.
    Color c{255, 0, 0, 255};
    return Triangles{{Vertex{{r.x, r.y}, c, {}}, Vertex{{r.x, r.y + r.h}, c, {}}, Vertex{{r.x + r.w, r.y + r.h}, c, {}}},
                     {0, 1, 2},
                     r};
}

TEST(TrianglesBuilder, RefusesMoreVerticesThanSixteenBitIndicesAddress) {
    // A builder with a stated capacity is refused at init, before any vertex exists; exactly the
    // limit still passes.
    EXPECT_TRUE(trianglesBuilderInit(kMaxMeshVertices, 3));
    auto over = trianglesBuilderInit(kMaxMeshVertices + 1, 3);
    ASSERT_FALSE(over);
    EXPECT_EQ(over.error(), Error::TooManyVertices);

    // A growing builder states no capacity, so its limit has to be enforced by the append itself.
    // The loop fills it to the brim and only the next vertex fails.
    TrianglesBuilder growing = trianglesBuilderGrowing();
    for (std::size_t i = 0; i < kMaxMeshVertices; ++i) ASSERT_TRUE(trianglesAppendVertex(growing, {}, {}));
    auto one_more = trianglesAppendVertex(growing, {}, {});
    ASSERT_FALSE(one_more);
    EXPECT_EQ(one_more.error(), Error::TooManyVertices);
}

TEST(TrianglesBuilder, BoundsCoverEveryVertex) {
    auto b = trianglesBuilderInit(3, 3);
    ASSERT_TRUE(b);
    // x runs from -3 to 5 and y from -1 to 4, hence a width of 8 and a height of 5. The points are
    // ordered so that no single one holds both minima.
    for (Point p : {Point{2, -1}, Point{-3, 4}, Point{5, 0}}) ASSERT_TRUE(trianglesAppendVertex(*b, p, {}));
    Triangles t = trianglesBuild(*b);
    EXPECT_EQ(t.bounds, (RectPhysical{-3, -1, 8, 5}));
    // Building hands the contents over and leaves the builder empty, so a second build must not
    // repeat the old bounds.
    EXPECT_EQ(trianglesBuild(*b).bounds, RectPhysical{});  // the empty mesh
}

TEST(RotatePoints, TurnsTheBoundsBoxClockwise) {
    // With no vertices the bounds must still turn. A quarter turn takes (x, y) to (-y, x), so the
    // far corner (10, 20) lands on (-20, 10) and the box spans -20 to 0 by 0 to 10.
    Triangles empty;
    empty.bounds = {0, 0, 10, 20};
    rotatePoints(empty, {0, 0}, std::numbers::pi_v<float> / 2);
    EXPECT_TRUE(near(empty.bounds, {-20, 0, 20, 10}));

    Triangles t = meshWithin({0, 0, 10, 10});
    Triangles same = t;
    // A zero angle must leave the positions exactly equal, even about a pivot away from the
    // origin; the quarter turns are compared with near because the cosine of a float pi / 2 is not
    // exactly 0.
    rotatePoints(same, {3, 3}, 0);
    EXPECT_EQ(positions(same), positions(t));
    rotatePoints(t, {0, 0}, std::numbers::pi_v<float> / 2);
    EXPECT_TRUE(near(t.vertexes[2].pos, {-10, 10}));  // (10, 10) turned a quarter clockwise on screen
}

TEST(ClipToWholePixels, WidensOutwards) {
    // The edges are rounded, not the size: the right edge is 10.5 + 20.2 = 30.7, which goes up to
    // 31, so the width is 31 - 10 = 21.
    EXPECT_EQ(clipToWholePixels({10.5f, 0, 20.2f, 30}), (RectPhysical{10, 0, 21, 30}));
    // The left edge needs a floor, since cutting -0.5 towards zero would give 0 and lose half a
    // pixel. The right edge 0.5 goes up to 1, and y spans 2.25 to 3.25, widened to 2 to 4.
    EXPECT_EQ(clipToWholePixels({-0.5f, 2.25f, 1, 1}), (RectPhysical{-1, 2, 2, 2}));
}

using Submit = test::RenderFixture;

TEST_F(Submit, TheClipIsPassedOnlyWhenTheMeshReachesOutsideIt) {
    begin();
    // Widened to whole pixels this clip is {10, 0, 21, 30}. The first mesh fills exactly that and
    // needs no clip, though it passes the unrounded edge 10.5; the second starts at 9.9 and does.
    win.clip_rect = {10.5f, 0, 20.2f, 30};
    Triangles inside = meshWithin({10, 0, 21, 30});
    Triangles outside = meshWithin({9.9f, 0, 5, 5});
    ASSERT_TRUE(submitTriangles(win, inside, std::nullopt));
    ASSERT_TRUE(submitTriangles(win, outside, std::nullopt));
    ASSERT_EQ(backend.geometry.size(), 2u);
    EXPECT_EQ(backend.geometry[0].clip, std::nullopt);
    EXPECT_EQ(backend.geometry[1].clip, (RectPhysical{10, 0, 21, 30}));
    end();
}

TEST_F(Submit, EmptyMeshesAndZeroClipsDrawAndRecordNothing) {
    // Both paths are tried, drawing at once and recording, because the early exits must come
    // before the two part.
    for (bool directly : {true, false}) {
        begin(directly);
        Triangles empty;
        ASSERT_TRUE(submitTriangles(win, empty, std::nullopt));
        EXPECT_EQ(win.render_stats.draw_calls, 0u);
        win.clip_rect.w = 0;
        Triangles t = meshWithin({0, 0, 5, 5});
        ASSERT_TRUE(submitTriangles(win, t, std::nullopt));
        EXPECT_TRUE(recorded().empty());
        // The full clip is put back before the frame is closed.
        win.clip_rect = win.rect_pixels;
        win.render_directly = true;  // nothing left to replay either way
        end();
    }
    EXPECT_TRUE(backend.geometry.empty());
}

TEST_F(Submit, DeferredMeshIsACopyDrawnWithTheClipOfItsTime) {
    begin(false);
    // The clip is smaller than the 10 by 10 mesh, so it has to be passed on and can be recognised
    // at replay.
    win.clip_rect = {0, 0, 4, 4};
    Triangles t = meshWithin({0, 0, 10, 10});
    Texture tex;
    // A width of 7 sets this texture apart from a default one in the comparison below.
    tex.width = 7;
    ASSERT_TRUE(submitTriangles(win, t, tex));
    t = Triangles{};  // the caller frees its mesh at once
    // The clip is widened before the replay; a record that read the window's clip only at the end
    // would lose the 4 by 4 one.
    win.clip_rect = win.rect_pixels;
    ASSERT_EQ(recorded().size(), 1u);
    EXPECT_TRUE(backend.geometry.empty());
    end();
    ASSERT_EQ(backend.geometry.size(), 1u);
    EXPECT_EQ(backend.geometry[0].clip, (RectPhysical{0, 0, 4, 4}));
    EXPECT_EQ(backend.geometry[0].vertexes.size(), 3u);
    EXPECT_EQ(backend.geometry[0].texture, tex);
    // After end() the counts of the finished frame are read from render_stats_prev.
    EXPECT_EQ(win.render_stats_prev.textured_draws, 1u);
}

TEST_F(Submit, RenderTargetOffsetMovesVerticesAndClip) {
    begin();
    win.clip_rect = {0, 0, 8, 8};
    // The offset is subtracted from the vertices and from the clip's origin alike, so (0, 0)
    // becomes (-5, -2) while the clip keeps its size of 8 by 8.
    win.render_target_offset = {5, 2};
    Triangles t = meshWithin({0, 0, 10, 10});
    ASSERT_TRUE(submitTriangles(win, t, std::nullopt));
    ASSERT_EQ(backend.geometry.size(), 1u);
    EXPECT_EQ(backend.geometry[0].vertexes[0].pos, (Point{-5, -2}));
    EXPECT_EQ(backend.geometry[0].clip, (RectPhysical{-5, -2, 8, 8}));
    // The move is done in place, so submitting the same mesh again under an offset would start
    // from positions already moved.
    EXPECT_EQ(t.vertexes[0].pos, (Point{-5, -2}));  // the caller's mesh is moved
    win.render_target_offset = {};
    end();
}

TEST_F(Submit, CountersCountAndSaturate) {
    begin();
    Triangles t = meshWithin({0, 0, 5, 5});
    ASSERT_TRUE(submitTriangles(win, t, std::nullopt));
    EXPECT_EQ(win.render_stats.draw_calls, 1u);
    EXPECT_EQ(win.render_stats.vertices, 3u);
    EXPECT_EQ(win.render_stats.triangles, 1u);
    EXPECT_EQ(win.render_stats.textured_draws, 0u);
    // Adding 3 vertices to 0xfffffffe would wrap to 1 in 32 bits, and one more triangle on
    // 0xffffffff would wrap to 0. Both counters must stop at the maximum instead.
    win.render_stats.vertices = 0xfffffffeu;
    win.render_stats.triangles = 0xffffffffu;
    ASSERT_TRUE(submitTriangles(win, t, std::nullopt));
    EXPECT_EQ(win.render_stats.vertices, 0xffffffffu);
    EXPECT_EQ(win.render_stats.triangles, 0xffffffffu);
    end();
}

TEST_F(Submit, BackendFailureIsReturnedAsIs) {
    begin();
    backend.geometry_error = Error::BackendError;
    Triangles t = meshWithin({0, 0, 5, 5});
    auto st = submitTriangles(win, t, std::nullopt);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error(), Error::BackendError);
    // The injected error is cleared first so that closing the frame does not run into it.
    backend.geometry_error.reset();
    end();
}

}  // namespace
}  // namespace ridaz::vodi

namespace ridaz::vodi {
namespace {

using OversizedPaths = test::RenderFixture;

// A circle of 40,000 points: its convex fill needs 80,000 vertices.
std::vector<Point> circleOf40000() {
    std::vector<Point> many;
    for (int k = 0; k < 40000; ++k) {
        // The angle is negated below. As y points down, the points run anticlockwise on screen,
        // from (500, 300) upwards first.
        float a = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / 40000;
        many.push_back({300 + 200 * std::cos(-a), 300 + 200 * std::sin(-a)});
    }
    return many;
}

// More vertices than 16-bit indices address: the shape is left out with a
// logged error, never drawn with indices that wrapped around.
TEST_F(OversizedPaths, AreRefusedWithALoggedErrorAndNothingDrawn) {
    ridaz::test::LogCapture log;
    const std::vector<Point> many = circleOf40000();
    begin();
    pathFillConvex(Path{many}, {kBlack, 1, {}});                                  // 80,000 vertices
    pathStroke(Path{std::span(many).first(16400)}, {false, 1, kBlack, false});  // 65,604 vertices
    // The calls give no status back to the test, so a refusal shows only as missing geometry and a
    // logged line.
    EXPECT_TRUE(backend.geometry.empty());
    EXPECT_NE(log.lines.find("fillConvex got TooManyVertices: Could not get triangles for path"), std::string::npos)
        << log.lines;
    EXPECT_NE(log.lines.find("stroke got TooManyVertices: Could not get triangles for path"), std::string::npos);
    // A stroke whose worst case (a bevel at every point) would pass the
    // limit but whose actual miters do not is drawn.
    pathStroke(Path{std::span(many).first(8200)}, {false, 1, kBlack, false});
    ASSERT_EQ(backend.geometry.size(), 1u);
    // That is 32,804 vertices. The count of one draw above also shows that neither refused shape
    // left a partial mesh behind.
    EXPECT_EQ(backend.geometry[0].vertexes.size(), 4u * 8200 + 4);
    end();
}

// Recorded drawing: the oversized fill is skipped at the frame's end with
// one logged line, and what was drawn after it still reaches the backend.
TEST_F(OversizedPaths, RecordedAreSkippedAndTheRestOfTheListIsDrawn) {
    ridaz::test::LogCapture log;
    const std::vector<Point> many = circleOf40000();
    const std::vector<Point> small{{10, 10}, {30, 10}, {30, 30}};
    // Two different colours show which fills arrived and in what order.
    const Color first{255, 0, 0, 255}, last{0, 0, 255, 255};
    begin(false);
    pathFillConvex(Path{small}, {first, 1, {}});
    pathFillConvex(Path{many}, {kBlack, 1, {}});
    // A second oversized fill makes the check for a single logged line meaningful.
    pathFillConvex(Path{many}, {kBlack, 1, {}});
    pathFillConvex(Path{small}, {last, 1, {}});
    // Recording accepts all four paths; the vertex limit is met only when end() turns them into
    // triangles.
    ASSERT_EQ(recorded().size(), 4u);
    end();
    ASSERT_EQ(backend.geometry.size(), 2u);
    auto coloured = [](const BackendDraw& d, Color c) {
        // One vertex of the exact colour is enough; the others need not match.
        return std::any_of(d.vertexes.begin(), d.vertexes.end(), [&](const Vertex& v) { return v.col == c; });
    };
    EXPECT_TRUE(coloured(backend.geometry[0], first));
    EXPECT_TRUE(coloured(backend.geometry[1], last));
    const std::string line = "endRendering got TooManyVertices: Failed to render commands for subwindow " + hexId(win.id);
    const std::size_t at = log.lines.find(line);
    EXPECT_NE(at, std::string::npos) << log.lines;
    // The search resumes one character past the first hit. If there was no hit, at + 1 wraps to 0
    // and the search again finds nothing.
    EXPECT_EQ(log.lines.find(line, at + 1), std::string::npos) << "logged once for the list";
}

}  // namespace
}  // namespace ridaz::vodi
