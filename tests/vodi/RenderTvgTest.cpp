// Icon tessellation and the icon mesh cache: fitting, fills, strokes with
// their discs, arcs and curves, overrides and gradients, cache keys.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/RenderFixture.hpp"
#include "vodi/render/RenderTvg.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi::test {
namespace {

using ridaz::test::LogCapture;
using Bytes = std::vector<std::uint8_t>;

// Scale 0, reduced range (one byte a coordinate), one colour: opaque red.
Bytes drawing(std::uint8_t w, std::uint8_t h, std::initializer_list<std::uint8_t> commands,
              std::initializer_list<std::uint8_t> colours = {255, 0, 0, 255}) {
    Bytes b = {0x72, 0x56, 0x01, 0x40, w, h, static_cast<std::uint8_t>(colours.size() / 4)};
    b.insert(b.end(), colours.begin(), colours.end());
    b.insert(b.end(), commands.begin(), commands.end());
    b.push_back(0x00);
    return b;
}

struct RenderTvgTest : RenderFixture {
    void SetUp() override {
        RenderFixture::SetUp();
        begin();
    }
    void TearDown() override { end(); }

    Triangles build(const Bytes& b, float side, TvgDrawOptions o = {}) {
        auto mesh = buildIconMesh(win, b, side, o);
        EXPECT_TRUE(mesh) << (mesh ? "" : errorName(mesh.error()));
        if (!mesh) return {};
        for (std::uint16_t i : mesh->indices) EXPECT_LT(i, mesh->vertexes.size());
        return *mesh;
    }
    std::size_t segmentVertices(float width) {
        const Point pts[2] = {{0, 0}, {10, 0}};
        StrokeOptions so;
        so.thickness = width;
        return pathBuildStrokeTriangles(win, pts, so)->vertexes.size();
    }
    std::size_t discVertices(float width) {
        return pathBuildConvexFillTriangles(tvgDiscOutline({5, 5}, width / 2), FillConvexOptions{kWhite, 1, {}})
            ->vertexes.size();
    }
};

TEST_F(RenderTvgTest, TheDrawingIsFittedAndCentredInTheBox) {
    // A rectangle over the whole drawing shows where the drawing lands; its
    // fringe reaches half a pixel beyond.
    const Bytes square = drawing(20, 20, {0x02, 0x00, 0x00, 0, 0, 20, 20});
    RectPhysical b = build(square, 40).bounds;
    EXPECT_TRUE(near(b, RectPhysical{-0.5f, -0.5f, 41, 41}, 1e-3f)) << rectFormat(b);
    // 30 by 20 in 40: scale 4/3, moved down by (40 − 20 × 4/3) / 2.
    const Bytes wide = drawing(30, 20, {0x02, 0x00, 0x00, 0, 0, 30, 20});
    b = build(wide, 40).bounds;
    EXPECT_TRUE(near(b, RectPhysical{-0.5f, 20.0f / 3 - 0.5f, 41, 80.0f / 3 + 1}, 1e-3f)) << rectFormat(b);
}

TEST_F(RenderTvgTest, StrokesAreSegmentsWithADiscAtEveryPoint) {
    const std::size_t seg = segmentVertices(2), disc = discVertices(2);
    // A triangle path that ends on its start is stroked closed: three
    // segments, three discs (no doubled point, no gap).
    const Bytes closed = drawing(20, 20, {0x07, 0x00, 0x00, 2, 0x02, 2, 2, 0x00, 18, 2, 0x00, 10, 18, 0x06});
    EXPECT_EQ(build(closed, 20).vertexes.size(), 3 * seg + 3 * disc);
    // A line of zero length: no segment, still its two discs.
    const Bytes dot = drawing(20, 20, {0x04, 0x00, 0x00, 2, 5, 5, 5, 5});
    EXPECT_EQ(build(dot, 20).vertexes.size(), 2 * disc);
    // Width 0: lines draw nothing; an outline fill only its fill.
    const Bytes thin = drawing(20, 20, {0x06, 0x01, 0x00, 0, 2, 2, 18, 18});
    EXPECT_TRUE(build(thin, 20).vertexes.empty());
    const Bytes outlined = drawing(20, 20, {0x08, 0x02, 0x00, 0x00, 0, 2, 2, 18, 2, 10, 18});
    const Bytes filled = drawing(20, 20, {0x01, 0x02, 0x00, 2, 2, 18, 2, 10, 18});
    EXPECT_EQ(build(outlined, 20).vertexes, build(filled, 20).vertexes);
    // A disc of width 2 has 8 outline points: 2π, then 7 down to 1 steps.
    std::vector<Point> d = tvgDiscOutline({0, 0}, 1);
    ASSERT_EQ(d.size(), 8u);
    const float step = std::acos(1 / 1.5f);
    EXPECT_NEAR(d[1].x, std::cos(7 * step), 1e-5);
    EXPECT_NEAR(d[7].y, std::sin(step), 1e-5);
}

TEST_F(RenderTvgTest, FillsAndTheirOverrides) {
    // Two points make no polygon.
    const Bytes two = drawing(20, 20, {0x01, 0x01, 0x00, 2, 2, 18, 18});
    EXPECT_TRUE(build(two, 20).vertexes.empty());
    // A path ring whose last point repeats the first fills the same ring.
    const Bytes ring = drawing(20, 20, {0x03, 0x00, 0x00, 0x01, 2, 2, 0x00, 18, 2, 0x00, 10, 18});
    const Bytes repeated = drawing(20, 20, {0x03, 0x00, 0x00, 0x02, 2, 2, 0x00, 18, 2, 0x00, 10, 18, 0x00, 2, 2});
    EXPECT_EQ(build(ring, 20).vertexes, build(repeated, 20).vertexes);
    // The drawing's red, or the override's colour in its place.
    Triangles own = build(ring, 20);
    ASSERT_FALSE(own.vertexes.empty());
    EXPECT_EQ(own.vertexes[0].col, (Color{255, 0, 0, 255}));
    TvgDrawOptions white;
    white.fill_override = kWhite;
    EXPECT_EQ(build(ring, 20, white).vertexes[0].col, kWhite);
    // A transparent fill override leaves only the outlines of outline fills.
    const Bytes outlined = drawing(20, 20, {0x08, 0x02, 0x00, 0x00, 4, 2, 2, 18, 2, 10, 18});
    const Bytes outline_only = drawing(20, 20, {0x05, 0x02, 0x00, 4, 2, 2, 18, 2, 10, 18});
    TvgDrawOptions skip;
    skip.fill_override = Color{0, 0, 0, 0};
    skip.skip_fills = true;
    EXPECT_EQ(build(outlined, 20, skip).vertexes, build(outline_only, 20).vertexes);
}

TEST_F(RenderTvgTest, Gradients) {
    TvgPaint same{TvgStyleKind::linear, {}, {5, 5}, {5, 5}, {10, 20, 30, 255}, {200, 200, 200, 255}};
    EXPECT_EQ(tvgPaintColorAt(same, {0, 0}), (Color{10, 20, 30, 255}));
    EXPECT_EQ(tvgPaintColorAt(same, {50, 9}), (Color{10, 20, 30, 255}));
    TvgPaint linear{TvgStyleKind::linear, {}, {0, 0}, {10, 0}, {0, 0, 0, 255}, {200, 100, 0, 255}};
    EXPECT_EQ(tvgPaintColorAt(linear, {5, 7}), (Color{100, 50, 0, 255}));
    EXPECT_EQ(tvgPaintColorAt(linear, {20, 0}), (Color{200, 100, 0, 255}));
    TvgPaint radial{TvgStyleKind::radial, {}, {0, 0}, {0, 10}, {0, 0, 0, 255}, {200, 100, 0, 255}};
    EXPECT_EQ(tvgPaintColorAt(radial, {6, 8}), (Color{200, 100, 0, 255}));
    // A gradient fill gets its colours at its vertices.
    const Bytes grad = drawing(20, 20, {0x41, 0x02, 0, 0, 20, 0, 0x00, 0x01, 0, 0, 20, 0, 20, 20},
                               {0, 0, 0, 255, 255, 255, 255, 255});
    Triangles mesh = build(grad, 20);
    ASSERT_FALSE(mesh.vertexes.empty());
    for (const Vertex& v : mesh.vertexes) {
        const float t = std::clamp(v.pos.x / 20, 0.0f, 1.0f);
        EXPECT_NEAR(v.col.r, 255 * t, 1.01) << v.pos.x;
    }
    EXPECT_EQ(tvgColorToBytes(TvgColor{1.5f, -1, 0.5f, 1}), (Color{255, 0, 127, 255}));
    EXPECT_EQ(tvgColorToBytes(TvgColor{std::nanf(""), 1, 1, 1}), (Color{0, 255, 255, 255}));
}

TEST_F(RenderTvgTest, ArcsAndCurvesFlatten) {
    const TvgTransform identity;
    // A quarter circle of radius 10 pixels: 6 steps, 5 points and the end.
    TvgNode arc;
    arc.kind = TvgNodeKind::arc_circle;
    arc.radius_x = arc.radius_y = 10;
    arc.end = {0, 10};
    TvgSegment quarter{{10, 0}, std::span<const TvgNode>(&arc, 1)};
    std::vector<Point> pts = tvgFlattenSegment(quarter, identity);
    ASSERT_EQ(pts.size(), 7u);
    for (std::size_t i = 1; i + 1 < pts.size(); ++i)
        EXPECT_NEAR(std::hypot(pts[i].x, pts[i].y), 10, 1e-3) << i;  // centred on the origin
    EXPECT_EQ(pts.back(), (Point{0, 10}));
    // Radius 0: a straight line to the end.
    arc.radius_x = arc.radius_y = 0;
    EXPECT_EQ(tvgFlattenSegment(quarter, identity), (std::vector<Point>{{10, 0}, {0, 10}}));
    // An arc ending where it starts has no centre: the end point only, never NaN.
    arc.radius_x = arc.radius_y = 5;
    arc.end = {10, 0};
    EXPECT_EQ(tvgFlattenSegment(quarter, identity), (std::vector<Point>{{10, 0}, {10, 0}}));
    // A cubic is cut until each stretch lies within half a pixel of its chord.
    TvgNode cubic;
    cubic.kind = TvgNodeKind::cubic_bezier;
    cubic.control0 = {0, 20};
    cubic.control1 = {20, 20};
    cubic.end = {20, 0};
    TvgSegment curve{{0, 0}, std::span<const TvgNode>(&cubic, 1)};
    pts = tvgFlattenSegment(curve, identity);
    EXPECT_GT(pts.size(), 8u);
    EXPECT_EQ(pts.back(), (Point{20, 0}));
    for (const Point& p : pts) EXPECT_LE(p.y, 15.0f + 1e-3);  // the curve's peak is 15
}

TEST_F(RenderTvgTest, EveryToolkitIconTessellatesInsideItsBox) {
    for (std::span<const std::uint8_t> icon :
         {std::span<const std::uint8_t>(kIconDropdownTriangle), std::span<const std::uint8_t>(kIconSortedAscending),
          std::span<const std::uint8_t>(kIconDownArrow), std::span<const std::uint8_t>(kIconRightArrow),
          std::span<const std::uint8_t>(kIconClose), std::span<const std::uint8_t>(kIconPaste),
          std::span<const std::uint8_t>(kIconSelectAll), std::span<const std::uint8_t>(kIconCut),
          std::span<const std::uint8_t>(kIconCopy), std::span<const std::uint8_t>(kIconFind),
          std::span<const std::uint8_t>(kIconReset)}) {
        auto mesh = buildIconMesh(win, icon, 24, TvgDrawOptions{{}, 1, kWhite, kWhite, false});
        ASSERT_TRUE(mesh);
        EXPECT_GT(mesh->indices.size(), 0u);
        EXPECT_GE(mesh->bounds.x, -1);
        EXPECT_GE(mesh->bounds.y, -1);
        EXPECT_LE(mesh->bounds.x + mesh->bounds.w, 25);
        EXPECT_LE(mesh->bounds.y + mesh->bounds.h, 25);
    }
}

TEST_F(RenderTvgTest, TheCacheKeepsOneMeshPerBytesSideAndOptions) {
    const RectPhysical r175{10, 10, 17.5f, 17.5f};
    auto a = renderIcon(win, "close", kIconClose, r175, {});
    ASSERT_TRUE(a);
    EXPECT_EQ(win.icon_meshes.meshes.size(), 1u);
    // Built for side 18, drawn at 17.5 / 18 of it, from the rectangle's corner.
    const IconMesh* cached = meshCacheGet(win.icon_meshes, iconMeshKey(kIconClose, 18, {}));
    ASSERT_NE(cached, nullptr);
    ASSERT_EQ(a->vertexes.size(), cached->vertexes.size());
    EXPECT_TRUE(near(a->vertexes[3].pos, Point{10 + cached->vertexes[3].pos.x * 17.5f / 18,
                                               10 + cached->vertexes[3].pos.y * 17.5f / 18}));
    EXPECT_TRUE(renderIcon(win, "close", kIconClose, {0, 0, 17.2f, 17.2f}, {}));
    EXPECT_EQ(win.icon_meshes.meshes.size(), 1u);
    EXPECT_TRUE(renderIcon(win, "close", kIconClose, {0, 0, 19, 19}, {}));
    EXPECT_EQ(win.icon_meshes.meshes.size(), 2u);
    // Equal bytes at another address are another icon.
    static const Bytes copy(std::begin(kIconClose), std::end(kIconClose));
    EXPECT_TRUE(renderIcon(win, "close", copy, {0, 0, 19, 19}, {}));
    EXPECT_EQ(win.icon_meshes.meshes.size(), 3u);
    IconRenderOptions red;
    red.stroke_override = Color{255, 0, 0, 255};
    EXPECT_NE(iconMeshKey(kIconClose, 18, red), iconMeshKey(kIconClose, 18, {}));
}

// The colours under each tint are kept with the mesh; more tints than are
// kept, in turn and back again, must each still come out as tinting the
// white mesh gives, never another tint's colours.
TEST_F(RenderTvgTest, TintedCopiesMatchTintingTheWhiteMeshWhateverCameBefore) {
    const RectPhysical r{4, 6, 20, 20};
    const auto white = renderIcon(win, "close", kIconClose, r, {});
    ASSERT_TRUE(white);
    const auto scale = [](std::uint8_t c, std::uint8_t by) { return static_cast<std::uint8_t>(c * by / 255); };
    std::vector<Color> tints;
    for (std::uint8_t k = 0; k < kIconTintsKept + 2; ++k)
        tints.push_back(Color{static_cast<std::uint8_t>(40 * k), 200, static_cast<std::uint8_t>(255 - 30 * k),
                              static_cast<std::uint8_t>(255 - 20 * k)});
    std::vector<Color> order = tints;
    order.insert(order.end(), tints.rbegin(), tints.rend());
    order.push_back(tints[0]);
    order.push_back(kWhite);
    order.push_back(tints[1]);
    for (const Color t : order) {
        const auto tinted = renderIcon(win, "close", kIconClose, r, {}, t);
        ASSERT_TRUE(tinted);
        ASSERT_EQ(tinted->vertexes.size(), white->vertexes.size());
        EXPECT_EQ(tinted->indices, white->indices);
        const Color p = premultiply(t);
        for (std::size_t i = 0; i < white->vertexes.size(); ++i) {
            const Vertex& w = white->vertexes[i];
            const Color want{scale(w.col.r, p.r), scale(w.col.g, p.g), scale(w.col.b, p.b), scale(w.col.a, p.a)};
            ASSERT_EQ(tinted->vertexes[i].col, want) << "tint " << int(t.r) << " vertex " << i;
            ASSERT_EQ(tinted->vertexes[i].pos, w.pos) << i;
        }
    }
    const IconMesh* cached = meshCacheGet(win.icon_meshes, iconMeshKey(kIconClose, 20, {}));
    ASSERT_NE(cached, nullptr);
    EXPECT_LE(cached->tints.size(), kIconTintsKept);
    // The kept mesh itself stays white.
    for (std::size_t i = 0; i < cached->vertexes.size(); ++i) EXPECT_EQ(cached->vertexes[i].col, white->vertexes[i].col);
}

TEST_F(RenderTvgTest, BrokenIconsAreReportedAndNotCached) {
    static const Bytes bad = {0x00, 0x56, 0x01, 0x0A, 20, 0, 20, 0, 0, 0};
    LogCapture log;
    EXPECT_FALSE(renderIcon(win, "broken", bad, {0, 0, 20, 20}, {}));
    EXPECT_TRUE(win.icon_meshes.meshes.empty());
    EXPECT_NE(log.lines.find("renderIcon got InvalidData: Could not build mesh from tvg file \"broken\""),
              std::string::npos)
        << log.lines;
    auto w = iconWidth("broken", bad, 20);
    ASSERT_FALSE(w);
    EXPECT_EQ(w.error(), Error::TvgError);
    EXPECT_NE(log.lines.find("iconWidth Tinyvg error error.InvalidData parsing icon broken"), std::string::npos);
    // Height 0 answers 0 without reading the bytes.
    EXPECT_EQ(iconWidth("broken", bad, 0), 0.0f);
    const Bytes wide = drawing(30, 20, {});
    EXPECT_EQ(iconWidth("wide", wide, 20), 30.0f);
}

}  // namespace
}  // namespace ridaz::vodi::test
