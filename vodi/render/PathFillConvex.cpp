// The convex fill: a fan over the outline, with a fringe of vertices pushed
// outwards whose colour fades to transparent for anti-aliased edges.
#include <cmath>
#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/RenderFormat.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {

namespace {

// The unit vector from `to` towards `from`; (1, 0) for coincident points so a
// zero-length edge cannot produce NaN positions.
Point unitFrom(Point from, Point to) {
    float dx = from.x - to.x;
    float dy = from.y - to.y;
    float len2 = dx * dx + dy * dy;
    if (len2 == 0) return Point{1, 0};
    float inv = 1 / std::sqrt(len2);
    return Point{dx * inv, dy * inv};
}

std::string fillOptionsText(const FillConvexOptions& o) {
    std::string s = ".{ .color = " + colorLiteral(o.color) + ", .fade = " + floatShortest(o.fade) + ", .center = ";
    s += o.center ? ".{ .x = " + floatShortest(o.center->x) + ", .y = " + floatShortest(o.center->y) + " }"
                  : std::string("null");
    return s + " }";
}

}  // namespace

Result<Triangles> pathBuildConvexFillTriangles(std::span<const Point> p, const FillConvexOptions& o) {
    const std::size_t n = p.size();
    if (n < 3) return Triangles{};
    const bool fringe = o.fade > 0;
    const bool with_center = o.center.has_value();
    std::size_t vertex_count = n + (fringe ? n : 0) + (with_center ? 1 : 0);
    std::size_t index_count = 3 * (n - 2) + (fringe ? 6 * n : 0) + (with_center ? 6 : 0);
    TrianglesBuilder b = RIDAZ_TRY(trianglesBuilderInit(vertex_count, index_count));

    const Color col = premultiply(o.color);
    const float inset = std::min(o.fade * 0.5f, 0.5f);
    const float outset = o.fade > 1 ? o.fade - 0.5f : o.fade * 0.5f;
    const std::uint16_t stride = fringe ? 2 : 1;
    const auto center_index = static_cast<std::uint16_t>(vertex_count - 1);

    // The counts above are exact, so the loop writes straight into the lists.
    TrianglesWriter w = trianglesWriterBegin(b);
    // Each edge's direction is needed at both of its ends: dB of one point
    // is dA of the next.
    Point dB = unitFrom(p[n - 1], p[0]);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t a = k == 0 ? n - 1 : k - 1;
        const Point C = p[k];
        const Point dA = dB;
        dB = unitFrom(C, p[k + 1 == n ? 0 : k + 1]);
        // The mean of the two edges' outward normals: its length is the cosine
        // of half the turn, so the inner vertex moves less at sharp corners.
        const Point N{0.5f * (dA.y + dB.y), -0.5f * (dA.x + dB.x)};
        const auto ia = static_cast<std::uint16_t>(a * stride);
        const auto ik = static_cast<std::uint16_t>(k * stride);
        writerVertex(w, {C.x - N.x * inset, C.y - N.y * inset}, col);
        if (with_center)
            writerTriangle(w, center_index, ia, ik);
        else if (k >= 2)
            writerTriangle(w, 0, ia, ik);
        if (fringe) {
            // The miter vector: one over that cosine, held to length 2 so a
            // very sharp corner cannot throw its fringe far away.
            float n2 = N.x * N.x + N.y * N.y;
            Point M = n2 > 0.000001f ? Point{N.x / n2, N.y / n2} : N;
            float m2 = M.x * M.x + M.y * M.y;
            if (m2 > 4) {
                float scale = 2 / std::sqrt(m2);
                M = Point{M.x * scale, M.y * scale};
            }
            writerVertex(w, {C.x + M.x * outset, C.y + M.y * outset}, kTransparent);
            writerTriangle(w, ia, static_cast<std::uint16_t>(ia + 1), ik);
            writerTriangle(w, static_cast<std::uint16_t>(ia + 1), static_cast<std::uint16_t>(ik + 1), ik);
        }
    }
    if (with_center) writerVertex(w, *o.center, col);
    trianglesWriterEnd(b, w);
    return trianglesBuild(b);
}

namespace {

// `owned`, when given, holds the path's points and is given up to the
// recorded command instead of copied into it.
void fillConvex(const Path& path, const FillConvexOptions& options, std::vector<Point>* owned) {
    if (path.points.size() <= 2) return;
    Window& win = currentWindow();
    if (win.clip_rect.w == 0 || win.clip_rect.h == 0) return;
    if (!win.render_directly) {
        if (std::optional<std::vector<Point>> points = pathPointsForCommand(path, owned, "fillConvex"))
            addRenderCommand(win, ConvexFillCommand{std::move(*points), options}, false);
        return;
    }
    FillConvexOptions o = options;
    o.color = colorWithWindowAlpha(o.color, win.alpha);
    Result<Triangles> mesh = pathBuildConvexFillTriangles(path.points, o);
    if (!mesh) {
        logCallSiteError("fillConvex", mesh.error(), "Could not get triangles for path");
        return;
    }
    if (Status st = submitTriangles(win, *mesh, std::nullopt); !st)
        logCallSiteError("fillConvex", st.error(), "Could not draw path, opts: " + fillOptionsText(o));
}

}  // namespace

void pathFillConvex(const Path& path, const FillConvexOptions& options) { fillConvex(path, options, nullptr); }

void rectFillRounded(const RectPhysical& rect, const Corners& corners, const FillConvexOptions& options) {
    PathBuilder b;
    pathAddRect(b, rect, corners);
    // Every widget's fill comes this way: the outline built for it is
    // recorded as it is.
    fillConvex(pathBuild(b), options, &b.points);
}

}  // namespace ridaz::vodi
