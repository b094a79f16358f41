// The stroke: a solid band of the line's thickness with a half-pixel fringe
// on both sides. Joins are miters unless the miter would reach more than
// twice the half-thickness, then bevels; open ends get an anti-aliased cap.
#include <cmath>
#include <new>
#include <numbers>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/RenderFormat.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {

namespace {

Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
Point operator*(Point a, float s) { return {a.x * s, a.y * s}; }
float length(Point a) { return std::sqrt(a.x * a.x + a.y * a.y); }
float dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }

// (a - b) / |a - b|, or (1, 0) for coincident points.
Point unitOf(Point a, Point b) {
    Point d = a - b;
    float len2 = dot(d, d);
    return len2 == 0 ? Point{1, 0} : d * (1 / std::sqrt(len2));
}

// Half the unit normal of a direction: the offset of a straight line's band.
Point halfNormal(Point dir) { return Point{0.5f * dir.y, -0.5f * dir.x}; }

std::string strokeOptionsText(const StrokeOptions& o) {
    return std::string(".{ .after = ") + (o.after ? "true" : "false") + ", .thickness = " + floatShortest(o.thickness) +
           ", .color = " + colorLiteral(o.color) + ", .closed = " + (o.closed ? "true" : "false") +
           ", .endcap_style = " + (o.endcap_style == EndcapStyle::square ? ".square" : ".none") + " }";
}

// Which of a point's vertices the segment before it ends at and the segment
// after it starts at; each solid vertex's fringe partner is the next index.
struct Pair {
    std::uint16_t minus = 0;
    std::uint16_t plus = 0;
};

Result<Triangles> dotTriangles(Point center, const StrokeOptions& o) {
    // A dot has the thickness as radius, where a line reaches only half of it
    // to each side.
    PathBuilder circle;
    if (o.thickness == 0)
        pathAppendPoint(circle, center);
    else
        pathAppendArc(circle, center, o.thickness, 2 * std::numbers::pi_v<float>, 0, true);
    Path path = pathBuild(circle);
    return pathBuildConvexFillTriangles(path.points, FillConvexOptions{o.color, 1, std::nullopt});
}

}  // namespace

namespace {

// Where the stroke's vertices and triangles go: straight into a builder
// sized for the worst case, or, for a path too long for that, into one that
// grows and refuses past the 16-bit limit. The body below is one for both.
struct FixedStrokeSink {
    TrianglesWriter w;
    Color col;
    Status vertex(Point pos, bool solid) {
        writerVertex(w, pos, solid ? col : kTransparent);
        return {};
    }
    Status tri(int i0, int i1, int i2) {
        writerTriangle(w, static_cast<std::uint16_t>(i0), static_cast<std::uint16_t>(i1),
                       static_cast<std::uint16_t>(i2));
        return {};
    }
    std::size_t count() const { return w.vertex_count; }
};

struct GrowingStrokeSink {
    TrianglesBuilder& b;
    Color col;
    Status vertex(Point pos, bool solid) { return trianglesAppendVertex(b, pos, solid ? col : kTransparent); }
    Status tri(int i0, int i1, int i2) {
        return trianglesAppendTriangle(b, static_cast<std::uint16_t>(i0), static_cast<std::uint16_t>(i1),
                                       static_cast<std::uint16_t>(i2));
    }
    std::size_t count() const { return b.vertex_count; }
};

template <class Sink>
Status strokeInto(Sink& sink, std::span<const Point> p, const StrokeOptions& o, bool closed) {
    const std::size_t n = p.size();
    const float t = o.thickness;
    const float t1 = t + 1;
    const bool square = o.endcap_style == EndcapStyle::square;


    Pair prev_start;   // where the segment from the previous point starts
    // Each edge's direction serves both its ends: dB at one point is dA at
    // the next, so it is carried from visit to visit.
    Point carried = closed ? unitOf(p[n - 1], p[0]) : Point{};
    Point first_dB;
    Pair first_end{};  // point 0's end pair, for the closing segment
    const std::size_t visits = closed ? n + 1 : n;
    for (std::size_t i = 0; i < visits; ++i) {
        const bool closing = i == n;
        // The neighbours around the ring, i running to n once when closed.
        const std::size_t at = closing ? 0 : i;
        const Point A = p[at == 0 ? n - 1 : at - 1], B = p[at + 1 == n ? 0 : at + 1];
        Point C = p[at];
        auto b0 = static_cast<int>(closing ? 0 : sink.count());
        Point Dm, Dp;
        Pair end_pair{static_cast<std::uint16_t>(b0), static_cast<std::uint16_t>(b0 + 2)};
        Pair start_pair = end_pair;
        bool bevel = false;
        bool minus_outer = false;
        Point P;
        Point dA;

        if (!closed && i == 0) {
            Point dir = unitOf(C, B);
            carried = dir;
            P = halfNormal(dir);
            if (square) C = C + dir * t;
            RIDAZ_TRY(sink.vertex(C - P * t1 + dir, false));
            RIDAZ_TRY(sink.vertex(C + P * t1 + dir, false));
            b0 = 2;
            end_pair = start_pair = Pair{2, 4};
            Dm = Dp = P;
        } else if (!closed && i == n - 1) {
            dA = carried;
            P = halfNormal(dA);
            if (square) C = C - dA * t;
            Dm = Dp = P;
        } else {
            dA = carried;
            Point dB = closing ? first_dB : unitOf(C, B);
            if (i == 0) first_dB = dB;
            carried = dB;
            Point N{0.5f * (dA.y + dB.y), -0.5f * (dA.x + dB.x)};
            float n2 = dot(N, N);
            // A path that turns straight back has no mean normal: the miter
            // would point along the line, beyond the tip, infinitely far, so
            // take that direction with a length that makes it a bevel.
            Point M = n2 > 0.000001f ? N * (0.5f / n2) : (Point{0, 0} - dA) * 1e6f;
            float m = length(M);
            if (m <= 2) {
                Dm = Dp = M;
            } else {
                bevel = true;
                float L = t1 * m;
                float lim = std::min({L, length(A - C), length(C - B)});
                Point inner = lim < L ? M * (lim / L) : M;
                Point outer = M * (2 / m);
                P = halfNormal(dA);
                minus_outer = dot(dA, inner) > 0;
                Dm = minus_outer ? outer : inner;
                Dp = minus_outer ? inner : outer;
                auto u = static_cast<std::uint16_t>(b0);
                if (minus_outer) {
                    end_pair = Pair{static_cast<std::uint16_t>(u + 4), static_cast<std::uint16_t>(u + 2)};
                    start_pair = Pair{static_cast<std::uint16_t>(u + 6), static_cast<std::uint16_t>(u + 2)};
                } else {
                    end_pair = Pair{u, static_cast<std::uint16_t>(u + 4)};
                    start_pair = Pair{u, static_cast<std::uint16_t>(u + 6)};
                }
            }
        }

        if (!closing) {
            RIDAZ_TRY(sink.vertex(C - Dm * t, true));
            RIDAZ_TRY(sink.vertex(C - Dm * t1, false));
            RIDAZ_TRY(sink.vertex(C + Dp * t, true));
            RIDAZ_TRY(sink.vertex(C + Dp * t1, false));
            if (bevel) {
                // The cut corner: the band's outer edge of each segment, joined
                // on the outer side, with its own fringe.
                Point s = minus_outer ? Point{0, 0} - P : P;
                RIDAZ_TRY(sink.vertex(C + s * t, true));
                RIDAZ_TRY(sink.vertex(C + s * t1, false));
                RIDAZ_TRY(sink.vertex(C - s * t, true));
                RIDAZ_TRY(sink.vertex(C - s * t1, false));
                const int v = b0;
                RIDAZ_TRY(sink.tri(v + 4, v + 2, v));
                RIDAZ_TRY(sink.tri(v, v + 2, v + 6));
                if (minus_outer) {
                    RIDAZ_TRY(sink.tri(v + 4, v, v + 5));
                    RIDAZ_TRY(sink.tri(v, v + 1, v + 5));
                    RIDAZ_TRY(sink.tri(v, v + 6, v + 7));
                    RIDAZ_TRY(sink.tri(v, v + 7, v + 1));
                } else {
                    RIDAZ_TRY(sink.tri(v + 4, v + 5, v + 2));
                    RIDAZ_TRY(sink.tri(v + 5, v + 3, v + 2));
                    RIDAZ_TRY(sink.tri(v + 2, v + 3, v + 6));
                    RIDAZ_TRY(sink.tri(v + 3, v + 7, v + 6));
                }
            }
        } else {
            end_pair = first_end;
        }
        if (i == 0) first_end = end_pair;

        if (!closed && i == 0) {
            // The start cap: fringe from the band's end out to e0, e1.
            RIDAZ_TRY(sink.tri(0, 2, 3));
            RIDAZ_TRY(sink.tri(0, 1, 2));
            RIDAZ_TRY(sink.tri(1, 4, 2));
            RIDAZ_TRY(sink.tri(1, 5, 4));
        }
        if (i > 0) {
            const int pm = prev_start.minus, pp = prev_start.plus, cm = end_pair.minus, cp = end_pair.plus;
            RIDAZ_TRY(sink.tri(pm, pp, cm));
            RIDAZ_TRY(sink.tri(pp, cp, cm));
            RIDAZ_TRY(sink.tri(pm, cm + 1, pm + 1));
            RIDAZ_TRY(sink.tri(pm, cm, cm + 1));
            RIDAZ_TRY(sink.tri(pp, pp + 1, cp + 1));
            RIDAZ_TRY(sink.tri(pp, cp + 1, cp));
        }
        if (!closed && i == n - 1) {
            const int e0 = static_cast<int>(sink.count());
            const int e1 = e0 + 1;
            RIDAZ_TRY(sink.vertex(C - P * t1 - dA, false));
            RIDAZ_TRY(sink.vertex(C + P * t1 - dA, false));
            const int cm = end_pair.minus, cp = end_pair.plus;
            RIDAZ_TRY(sink.tri(cm, e0, cm + 1));
            RIDAZ_TRY(sink.tri(e0, cm, cp));
            RIDAZ_TRY(sink.tri(e0, cp, e1));
            RIDAZ_TRY(sink.tri(cp, cp + 1, e1));
        }
        prev_start = start_pair;
    }
    return {};
}

}  // namespace

Result<Triangles> pathBuildStrokeTriangles(Window& win, std::span<const Point> p, const StrokeOptions& o) {
    if (win.clip_rect.w == 0 || win.clip_rect.h == 0) return Triangles{};
    const std::size_t n = p.size();
    if (n == 0) return Triangles{};
    if (n == 1) return dotTriangles(p[0], o);

    const bool closed = o.closed && n > 2;
    const std::size_t vertex_count = closed ? 8 * n : 8 * n + 4;
    const std::size_t index_count = 18 * (n - 1) + 18 * (n - 2) + (closed ? 54 : 24);
    const Color col = premultiply(o.color);
    // The counts are for a bevel at every point; a long path whose worst
    // case passes the 16-bit limit is built growing, and refused only if its
    // actual joins do pass it.
    if (vertex_count <= kMaxMeshVertices) {
        TrianglesBuilder b = RIDAZ_TRY(trianglesBuilderInit(vertex_count, index_count));
        FixedStrokeSink sink{trianglesWriterBegin(b), col};
        RIDAZ_TRY(strokeInto(sink, p, o, closed));
        trianglesWriterEnd(b, sink.w);
        return trianglesBuild(b);
    }
    TrianglesBuilder b = trianglesBuilderGrowing();
    GrowingStrokeSink sink{b, col};
    RIDAZ_TRY(strokeInto(sink, p, o, closed));
    return trianglesBuild(b);
}

namespace {

// `owned`, when given, holds the path's points and is given up to the
// recorded command instead of copied into it.
void stroke(const Path& path, const StrokeOptions& options, std::vector<Point>* owned) {
    if (path.points.empty()) return;
    Window& win = currentWindow();
    if (options.after || !win.render_directly) {
        if (std::optional<std::vector<Point>> points = pathPointsForCommand(path, owned, "stroke"))
            addRenderCommand(win, StrokeCommand{std::move(*points), options}, options.after);
        return;
    }
    StrokeOptions o = options;
    o.color = colorWithWindowAlpha(o.color, win.alpha);
    Result<Triangles> mesh = pathBuildStrokeTriangles(win, path.points, o);
    if (!mesh) {
        logCallSiteError("stroke", mesh.error(), "Could not get triangles for path");
        return;
    }
    if (Status st = submitTriangles(win, *mesh, std::nullopt); !st)
        logCallSiteError("stroke", st.error(), "Could not draw path, opts: " + strokeOptionsText(options));
}

}  // namespace

void pathStroke(const Path& path, const StrokeOptions& options) { stroke(path, options, nullptr); }

void rectStrokeRounded(const RectPhysical& rect, const Corners& corners, const StrokeOptions& options) {
    PathBuilder b;
    pathAddRect(b, rect, corners);
    StrokeOptions o = options;
    o.closed = true;
    stroke(pathBuild(b), o, &b.points);
}

}  // namespace ridaz::vodi
