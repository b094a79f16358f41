/*
 * Turns the bytes of a TinyVG drawing into one triangle mesh and places copies of it on screen.
 * buildIconMesh reads commands one at a time and hands each to Tessellator, which resolves its
 * paint, flattens its curves to points in pixels and appends fills and strokes to one growing
 * builder. renderIcon keeps that finished mesh in the window's cache under iconMeshKey, adds lists
 * of tinted colours to it on demand, and returns a copy scaled and moved to the target rectangle.
 * A drawing that fails partway yields an error, not a partial mesh.
 */
#include "vodi/render/RenderTvg.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {
namespace {

constexpr float kTwoPi = 2 * std::numbers::pi_v<float>;

Point apply(const TvgTransform& t, TvgPoint p) {
    return Point{t.offset.x + p.x * t.scale.x, t.offset.y + p.y * t.scale.y};
}

float dist2(Point a, Point b) { return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y); }

// Does not limit t itself; the gradient code clamps it to 0..1 first. Fractions are cut off, so
// halfway from 0 to 255 gives 127.
Color lerpColor(Color a, Color b, float t) {
    const auto ch = [&](std::uint8_t x, std::uint8_t y) {
        float v = static_cast<float>(x) + t * (static_cast<float>(y) - static_cast<float>(x));
        return static_cast<std::uint8_t>(std::trunc(std::clamp(v, 0.0f, 255.0f)));
    };
    return Color{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// The whole drawing's mesh as it grows, with its running bounds.
struct IconBuilder {
    std::vector<Vertex> vertexes;
    std::vector<std::uint16_t> indices;
    // The bounds start inverted, so the first vertex replaces both ends. Without a vertex they
    // stay inverted, and buildIconMesh then does not use them.
    float min_x = std::numeric_limits<float>::max(), min_y = std::numeric_limits<float>::max();
    float max_x = -std::numeric_limits<float>::max(), max_y = -std::numeric_limits<float>::max();
};

// Appends one shape's mesh. Indices are 16-bit: a drawing whose shapes together need
// more vertices is refused rather than drawn with wrapped indices.
Status appendMesh(IconBuilder& b, const Triangles& mesh) {
    // Vertices without triangles would use up 16-bit index range and widen the bounds for nothing
    // visible.
    if (mesh.vertexes.empty() || mesh.indices.empty()) return {};
    const std::size_t base = b.vertexes.size();
    // Checked before anything is appended, so a refused shape leaves the builder as it was.
    if (base + mesh.vertexes.size() > kMaxMeshVertices) return fail(Error::TooManyVertices);
    try {
        b.vertexes.insert(b.vertexes.end(), mesh.vertexes.begin(), mesh.vertexes.end());
        // Grown as push_back grows it: a reserve of the exact new size for
        // every shape would copy the whole list each time, quadratic in the
        // shapes of a large drawing.
        for (std::uint16_t i : mesh.indices) b.indices.push_back(static_cast<std::uint16_t>(i + base));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // Only meshes that were really appended reach this point, so the bounds cover exactly the
    // vertices in the builder.
    for (const Vertex& v : mesh.vertexes) {
        b.min_x = std::min(b.min_x, v.pos.x);
        b.min_y = std::min(b.min_y, v.pos.y);
        b.max_x = std::max(b.max_x, v.pos.x);
        b.max_y = std::max(b.max_y, v.pos.y);
    }
    return {};
}

// Compacts the list in place. Each point is compared with the last one kept, not with its direct
// neighbour, so a run of tiny steps collapses until it has moved 0.001 away (the limit is a
// squared distance). The last point may still equal the first; callers that need a ring strip that
// themselves.
void removeDuplicatePoints(std::vector<Point>& pts) {
    if (pts.empty()) return;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < pts.size(); ++i)
        if (dist2(pts[i], pts[kept - 1]) >= 0.000001f) pts[kept++] = pts[i];
    pts.resize(kept);
}

// Halves the curve until each piece is nearly straight, using a stack instead of recursion. The
// points are transformed first, so the flatness limit is in output pixels. Only end points of
// pieces are appended: the caller must already have put the curve's start in the list.
void flattenCubic(std::vector<Point>& out, const TvgTransform& t, TvgPoint a, TvgPoint b, TvgPoint c, TvgPoint d) {
    struct Bezier {
        Point p0, c0, c1, p3;
        int depth;
    };
    // A split pops one piece and pushes two, so the stack grows by one per level: 24 levels need
    // at most 25 entries. Raising the depth means checking this size too.
    Bezier stack[32];
    int top = 0;
    stack[top++] = Bezier{apply(t, a), apply(t, b), apply(t, c), apply(t, d), 24};
    while (top > 0) {
        Bezier p = stack[--top];
        const float dx = p.p3.x - p.p0.x, dy = p.p3.y - p.p0.y;
        const float dd = dx * dx + dy * dy;
        float m0 = 0, m1 = 0;
        // With the ends practically on one point there is no chord to measure from, and dividing
        // by dd would blow up. Distances to the start are used instead, so a loop that returns to
        // its start is still split.
        if (dd < 0.000000000001f) {
            m0 = dist2(p.c0, p.p0);
            m1 = dist2(p.c1, p.p0);
        } else {
            // The cross product squared over the chord length squared is the squared distance from
            // the chord's line. For a chord (0,0) to (10,0) and a control point (3,2), the product
            // is -20, and 400 / 100 = 4 means 2 pixels off.
            const float cr0 = (p.c0.x - p.p0.x) * dy - (p.c0.y - p.p0.y) * dx;
            const float cr1 = (p.c1.x - p.p0.x) * dy - (p.c1.y - p.p0.y) * dx;
            m0 = cr0 * cr0 / dd;
            m1 = cr1 * cr1 / dd;
        }
        // The limit 0.25 is half a pixel squared. A piece that runs out of depth or stack is taken
        // as straight, so the loop ends even for coordinates that never pass the flatness test.
        if (p.depth == 0 || std::max(m0, m1) <= 0.25f || top + 2 > 32) {
            out.push_back(p.p3);
            continue;
        }
        const auto mid = [](Point u, Point v) { return Point{(u.x + v.x) / 2, (u.y + v.y) / 2}; };
        // Repeated midpoints (de Casteljau): m lies on the curve at its middle, and the other
        // midpoints are the control points of the two halves.
        Point ab = mid(p.p0, p.c0), bc = mid(p.c0, p.c1), cd = mid(p.c1, p.p3);
        Point abc = mid(ab, bc), bcd = mid(bc, cd), m = mid(abc, bcd);
        // The second half goes in first and so comes out last, which keeps the points in order
        // along the curve.
        stack[top++] = Bezier{m, bcd, cd, p.p3, p.depth - 1};
        stack[top++] = Bezier{p.p0, ab, abc, m, p.depth - 1};  // the first half on top
    }
}

// The arc from `start` to `end` by the published endpoint-to-centre
// conversion; a set TinyVG sweep bit is the other direction from SVG's.
void flattenArc(std::vector<Point>& out, const TvgTransform& t, float k, TvgPoint start, float rx, float ry,
                float degrees, bool large_arc, bool sweep, TvgPoint end) {
    // A zero radius would be divided by below; such an arc becomes a straight line to its end.
    if (rx == 0 || ry == 0) {
        out.push_back(apply(t, end));
        return;
    }
    const bool fa = large_arc, fs = !sweep;
    const float phi = degrees * std::numbers::pi_v<float> / 180;
    const float cp = std::cos(phi), sp = std::sin(phi);
    // Half the chord, turned into the ellipse's own axes. With the chord's midpoint as origin, the
    // start is (x1, y1) and the end is (-x1, -y1).
    const float hx = (start.x - end.x) / 2, hy = (start.y - end.y) / 2;
    const float x1 = cp * hx + sp * hy, y1 = -sp * hx + cp * hy;
    rx = std::abs(rx);
    ry = std::abs(ry);
    // Above 1 the radii are too short to reach both ends, and both grow by the root of lambda
    // until they just do. For a chord of 10 and a radius of 2, lambda is 25 / 4 = 6.25, so the
    // radius becomes 2 * 2.5 = 5.
    const float lambda = x1 * x1 / (rx * rx) + y1 * y1 / (ry * ry);
    if (lambda > 1) {
        rx *= std::sqrt(lambda);
        ry *= std::sqrt(lambda);
    }
    const float den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    if (den == 0) {
        // Start and end coincide: there is no arc between them.
        out.push_back(apply(t, end));
        return;
    }
    const float num = rx * rx * ry * ry - den;
    // After the radii have been enlarged, num should be zero but can round to slightly below it;
    // the max keeps the square root from giving NaN.
    float coef = std::sqrt(std::max(0.0f, num) / den);
    // Two ellipses of this size pass through both ends, with centres on opposite sides of the
    // chord; the sign chooses between them by the two flags.
    if (fa == fs) coef = -coef;
    const float cxp = coef * rx * y1 / ry, cyp = -coef * ry * x1 / rx;
    const float cx = cp * cxp - sp * cyp + (start.x + end.x) / 2;
    const float cy = sp * cxp + cp * cyp + (start.y + end.y) / 2;
    // Signed angle from the first vector to the second, between minus and plus half a turn.
    const auto angle = [](float ux, float uy, float vx, float vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    // The start and end as seen from the centre, with the radii divided out so both lie on a unit
    // circle.
    const float ux = (x1 - cxp) / rx, uy = (y1 - cyp) / ry;
    const float vx = (-x1 - cxp) / rx, vy = (-y1 - cyp) / ry;
    const float theta1 = angle(1, 0, ux, uy);
    float delta = angle(ux, uy, vx, vy);
    // The angle found may run against the wanted direction; a full turn added or removed goes
    // round the other way. With fs set, -90 degrees becomes 270.
    if (!fs && delta > 0) delta -= kTwoPi;
    if (fs && delta < 0) delta += kTwoPi;

    // The step shrinks as the radius in output pixels grows. At r = 10 it is acos(10 / 10.5),
    // about 0.31 radians, so a quarter turn takes 6 pieces. The lower bound on the step avoids a
    // division by zero for huge radii, and the clamp holds the count between 4 and 512.
    const float r = std::max(rx, ry) * k;
    const float a = std::max(std::acos(std::clamp(r / (r + 0.5f), -1.0f, 1.0f)), 0.0001f);
    const auto n = static_cast<int>(std::clamp(std::ceil(std::abs(delta) / a), 4.0f, 512.0f));
    for (int i = 1; i < n; ++i) {
        const float th = theta1 + delta * static_cast<float>(i) / static_cast<float>(n);
        const float ex = rx * std::cos(th), ey = ry * std::sin(th);
        out.push_back(apply(t, TvgPoint{cx + cp * ex - sp * ey, cy + sp * ex + cp * ey}));
    }
    // The given end is appended instead of a computed one, so rounding in the sines cannot open a
    // gap to the next node.
    out.push_back(apply(t, end));
}

// Draws commands into `out`. The window, parser and options are references and must outlive it;
// the colour table is read through the parser that buildIconMesh keeps advancing. xf maps drawing
// points to pixels, and k is the same scale for plain lengths such as line widths and radii.
struct Tessellator {
    Window& win;
    const TvgParser& parser;
    const TvgDrawOptions& options;
    TvgTransform xf;
    float k = 1;
    IconBuilder out;

    // An override replaces the whole style, gradients included, by one flat colour. Flat colours
    // are stored premultiplied and gradient ends are not; tvgPaintColorAt evens this out, so read
    // paints through it.
    TvgPaint paint(const TvgStyle& style, bool line) const {
        TvgPaint p;
        const std::optional<Color>& override = line ? options.stroke_override : options.fill_override;
        if (override) {
            p.flat = premultiply(*override);
            return p;
        }
        if (style.kind == TvgStyleKind::flat) {
            p.flat = premultiply(tvgColorToBytes(parser.colors[style.color_index]));
            return p;
        }
        p.kind = style.kind;
        p.p0 = apply(xf, style.p0);
        p.p1 = apply(xf, style.p1);
        p.c0 = tvgColorToBytes(parser.colors[style.color_index]);
        p.c1 = tvgColorToBytes(parser.colors[style.color_index_1]);
        return p;
    }

    Status fillPolygons(std::span<const std::vector<Point>> rings, const TvgPaint& p, float fade) {
        if (p.kind == TvgStyleKind::flat)
            return appendMesh(out, RIDAZ_TRY(pathBuildFillTriangles(rings, tvgPaintColorAt(p, {}), fade)));
        // Gradients are sampled at the vertices and blended across triangles.
        Triangles mesh = RIDAZ_TRY(pathBuildFillTriangles(rings, kWhite, 0));
        // Every vertex colour is replaced, so a faded edge in this mesh would lose its fade; it is
        // therefore built with a fade of 0.
        for (Vertex& v : mesh.vertexes) v.col = premultiply(tvgPaintColorAt(p, v.pos));
        return appendMesh(out, mesh);
    }

    // Fewer than three points enclose no area and are skipped without an error.
    Status fillPolygon(std::span<const TvgPoint> points, const TvgStyle& style) {
        if (points.size() < 3) return {};
        const TvgPaint p = paint(style, false);
        std::vector<std::vector<Point>> ring(1);
        for (TvgPoint q : points) ring[0].push_back(apply(xf, q));
        return fillPolygons(ring, p, options.fringe);
    }

    // Takes a resolved paint, so a list of rectangles can share one. The fade is 1 here, not
    // options.fringe.
    Status fillRect(const TvgRect& r, const TvgPaint& p) {
        std::vector<std::vector<Point>> ring{{apply(xf, {r.x, r.y}), apply(xf, {r.x + r.w, r.y}),
                                              apply(xf, {r.x + r.w, r.y + r.h}), apply(xf, {r.x, r.y + r.h})}};
        return fillPolygons(ring, p, 1);
    }

    // All rings go into a single fill call; filled one by one, a ring inside another could not cut
    // a hole in it.
    Status fillPathSegments(std::span<const TvgSegment> segments, const TvgStyle& style) {
        const TvgPaint p = paint(style, false);
        std::vector<std::vector<Point>> rings;
        for (const TvgSegment& s : segments) {
            // A closed segment ends on its start point again. The fill closes the ring itself, so
            // the repeats at the end are removed.
            std::vector<Point> ring = tvgFlattenSegment(s, xf);
            while (ring.size() > 1 && dist2(ring.back(), ring.front()) < 0.000001f) ring.pop_back();
            removeDuplicatePoints(ring);
            if (ring.size() >= 3) rings.push_back(std::move(ring));
        }
        if (rings.empty()) return {};
        return fillPolygons(rings, p, options.fringe);
    }

    // Draws each edge as a separate band with plain ends, then a disc at every point, which rounds
    // the joins and the open ends. The negated test also turns away a width that is not a number.
    Status strokePolyline(std::span<const Point> pts, bool closed, float width, const TvgPaint& p) {
        if (pts.size() < 2 || !(width / 2 > 0)) return {};
        // Four points give four edges when closed and three when open; the modulo below wraps only
        // for the closing edge.
        const std::size_t n = closed ? pts.size() : pts.size() - 1;
        for (std::size_t i = 0; i < n; ++i) {
            const Point a = pts[i], b = pts[(i + 1) % pts.size()];
            if (std::sqrt(dist2(a, b)) < 0.000001f) continue;
            // A band has one colour, so a gradient is sampled at the middle of the edge. The
            // colour goes in unpremultiplied, because pathBuildStrokeTriangles premultiplies it.
            const Color c = tvgPaintColorAt(p, Point{(a.x + b.x) / 2, (a.y + b.y) / 2});
            const Point seg[2] = {a, b};
            StrokeOptions so;
            so.thickness = width;
            so.color = c;
            so.closed = false;
            so.endcap_style = EndcapStyle::none;
            RIDAZ_TRY(appendMesh(out, RIDAZ_TRY(pathBuildStrokeTriangles(win, seg, so))));
        }
        for (Point q : pts) {
            // The band reaches half the width to each side, so a disc of that radius meets its
            // edges.
            std::vector<Point> disc = tvgDiscOutline(q, width / 2);
            RIDAZ_TRY(appendMesh(
                out, RIDAZ_TRY(pathBuildConvexFillTriangles(disc, FillConvexOptions{tvgPaintColorAt(p, q), 1, {}}))));
        }
        return {};
    }

    Status strokePoints(std::span<const TvgPoint> points, bool closed, float width, const TvgPaint& p) {
        std::vector<Point> pts;
        for (TvgPoint q : points) pts.push_back(apply(xf, q));
        // xf has been applied to the points only; the width needs its scale separately.
        return strokePolyline(pts, closed, width * k, p);
    }

    Status strokePathSegments(std::span<const TvgSegment> segments, float width, const TvgPaint& p) {
        for (const TvgSegment& s : segments) {
            std::vector<Point> pts = tvgFlattenSegment(s, xf);
            if (pts.size() < 2) continue;
            // Judged by where the points meet, not by a close node, so a path drawn back to its
            // start by hand is joined as well. The repeated points then go, and strokePolyline
            // adds the closing edge.
            const bool closed = dist2(pts.front(), pts.back()) < 0.000001f;
            if (closed)
                while (pts.size() > 1 && dist2(pts.back(), pts.front()) < 0.000001f) pts.pop_back();
            removeDuplicatePoints(pts);
            if (pts.size() >= 2) RIDAZ_TRY(strokePolyline(pts, closed, width * k, p));
        }
        return {};
    }

    Status draw(const TvgCommand& c) {
        // The override is in the drawing's units like the stored width, since both are multiplied
        // by k later.
        const float w = options.width_override.value_or(c.line_width);
        const bool fills = !options.skip_fills;
        switch (c.kind) {
            case TvgCommandKind::end_of_document: return {};
            case TvgCommandKind::fill_polygon: return fills ? fillPolygon(c.points, c.fill_style) : Status{};
            case TvgCommandKind::fill_rectangles: {
                if (!fills) return {};
                const TvgPaint p = paint(c.fill_style, false);
                for (const TvgRect& r : c.rectangles) RIDAZ_TRY(fillRect(r, p));
                return {};
            }
            case TvgCommandKind::fill_path: return fills ? fillPathSegments(c.segments, c.fill_style) : Status{};
            case TvgCommandKind::draw_lines: {
                const TvgPaint p = paint(c.line_style, true);
                for (const TvgLine& l : c.lines) {
                    const Point pts[2] = {apply(xf, l.p0), apply(xf, l.p1)};
                    RIDAZ_TRY(strokePolyline(pts, false, w * k, p));
                }
                return {};
            }
            case TvgCommandKind::draw_line_loop: return strokePoints(c.points, true, w, paint(c.line_style, true));
            case TvgCommandKind::draw_line_strip: return strokePoints(c.points, false, w, paint(c.line_style, true));
            case TvgCommandKind::draw_line_path: return strokePathSegments(c.segments, w, paint(c.line_style, true));
            case TvgCommandKind::outline_fill_polygon:
                // The fill is appended before the outline so that the line lies on top.
                if (fills) RIDAZ_TRY(fillPolygon(c.points, c.fill_style));
                return strokePoints(c.points, true, w, paint(c.line_style, true));
            case TvgCommandKind::outline_fill_rectangles: {
                const TvgPaint line = paint(c.line_style, true);
                // Fill and outline alternate per rectangle, so a later rectangle covers the
                // outline of an earlier one where they overlap.
                for (const TvgRect& r : c.rectangles) {
                    if (fills) RIDAZ_TRY(fillRect(r, paint(c.fill_style, false)));
                    const Point ring[4] = {apply(xf, {r.x, r.y}), apply(xf, {r.x + r.w, r.y}),
                                           apply(xf, {r.x + r.w, r.y + r.h}), apply(xf, {r.x, r.y + r.h})};
                    RIDAZ_TRY(strokePolyline(ring, true, w * k, line));
                }
                return {};
            }
            case TvgCommandKind::outline_fill_path:
                if (fills) RIDAZ_TRY(fillPathSegments(c.segments, c.fill_style));
                return strokePathSegments(c.segments, w, paint(c.line_style, true));
        }
        return {};
    }
};

}  // namespace

Color tvgColorToBytes(const TvgColor& c) {
    // A stored float colour may be anything; a channel that is not a number is 0.
    const auto ch = [](float v) {
        // The NaN test comes first because clamp would pass NaN through, and converting it to an
        // integer is undefined. Infinities clamp to 0 or 255, and 0.5 becomes 127.
        return std::isnan(v) ? std::uint8_t{0} : static_cast<std::uint8_t>(std::trunc(std::clamp(v * 255, 0.0f, 255.0f)));
    };
    return Color{ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

// Returns a colour that is not premultiplied, whatever the kind of paint; callers premultiply it
// or hand it to a builder that does.
Color tvgPaintColorAt(const TvgPaint& p, Point q) {
    switch (p.kind) {
        case TvgStyleKind::flat: {
            Color c = p.flat;
            // Alpha 255 needs no change, and alpha 0 would divide by zero. Otherwise a channel of
            // 64 at alpha 128 becomes 64 * 255 / 128 = 127.
            if (c.a == 0 || c.a == 255) return c;
            const auto un = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255, v * 255 / c.a)); };
            return Color{un(c.r), un(c.g), un(c.b), c.a};
        }
        case TvgStyleKind::linear: {
            const float dx = p.p1.x - p.p0.x, dy = p.p1.y - p.p0.y;
            // The squared length, which the projection of q onto the line is divided by. From
            // (0,0) to (10,0), a point (5,7) gives 50 / 100 = 0.5. Points beyond either end take
            // that end's colour, and coinciding ends give the first colour.
            const float L = dx * dx + dy * dy;
            if (L < 0.000000001f) return p.c0;
            const float t = std::clamp(((q.x - p.p0.x) * dx + (q.y - p.p0.y) * dy) / L, 0.0f, 1.0f);
            return lerpColor(p.c0, p.c1, t);
        }
        case TvgStyleKind::radial: {
            // p0 is the centre and p1 a point on the circle where the second colour is reached.
            // Unlike the linear case, L is the plain length.
            const float L = std::sqrt(dist2(p.p1, p.p0));
            if (L < 0.000000001f) return p.c0;
            return lerpColor(p.c0, p.c1, std::clamp(std::sqrt(dist2(q, p.p0)) / L, 0.0f, 1.0f));
        }
    }
    return p.c0;
}

// Follows the nodes with `cur` in drawing units and transforms only what it appends; mixing the
// two would apply the scale twice. The result holds at least the start point, even without nodes.
std::vector<Point> tvgFlattenSegment(const TvgSegment& s, const TvgTransform& t) {
    std::vector<Point> out{apply(t, s.start)};
    // Used only to choose how finely arcs are divided, so an average of the two scales is enough.
    const float k = (std::abs(t.scale.x) + std::abs(t.scale.y)) / 2;
    TvgPoint cur = s.start;
    for (const TvgNode& n : s.nodes) {
        switch (n.kind) {
            case TvgNodeKind::line: cur = n.end; out.push_back(apply(t, cur)); break;
            case TvgNodeKind::horizontal_line: cur.x = n.coordinate; out.push_back(apply(t, cur)); break;
            case TvgNodeKind::vertical_line: cur.y = n.coordinate; out.push_back(apply(t, cur)); break;
            case TvgNodeKind::cubic_bezier:
                flattenCubic(out, t, cur, n.control0, n.control1, n.end);
                cur = n.end;
                break;
            case TvgNodeKind::quadratic_bezier: {
                // A quadratic curve is the same as a cubic whose controls lie two thirds of the
                // way from each end to its single control. On one axis, 0, 3, 6 gives controls 2
                // and 4.
                const float f = 0.6666667f;
                TvgPoint c0{cur.x + (n.control0.x - cur.x) * f, cur.y + (n.control0.y - cur.y) * f};
                TvgPoint c1{n.end.x + (n.control0.x - n.end.x) * f, n.end.y + (n.control0.y - n.end.y) * f};
                flattenCubic(out, t, cur, c0, c1, n.end);
                cur = n.end;
                break;
            }
            case TvgNodeKind::arc_circle:
                flattenArc(out, t, k, cur, n.radius_x, n.radius_x, 0, n.large_arc, n.sweep, n.end);
                cur = n.end;
                break;
            case TvgNodeKind::arc_ellipse:
                flattenArc(out, t, k, cur, n.radius_x, n.radius_y, n.rotation, n.large_arc, n.sweep, n.end);
                cur = n.end;
                break;
            // Appends the start point again; the stroke code recognises a closed path by it, and
            // the fill code strips it.
            case TvgNodeKind::close: cur = s.start; out.push_back(apply(t, cur)); break;
        }
    }
    return out;
}

// Walks backwards from a full turn through the multiples of step. For r = 10, step is about 0.31,
// so the multiples 20 down to 1 follow the first point, 21 points in all. Taking off 0.001 before
// the floor makes an angle already on a multiple move down to the next; otherwise the loop could
// stand still.
std::vector<Point> tvgDiscOutline(Point p, float r) {
    const float step = std::acos(r / (r + 0.5f));
    std::vector<Point> out{Point{p.x + r, p.y + r * 0.00000017484555f}};
    float a = kTwoPi;
    while (step < a) {
        a = step * std::floor((a - 0.001f) / step);
        out.push_back(Point{p.x + r * std::cos(a), p.y + r * std::sin(a)});
    }
    return out;
}

Result<Triangles> buildIconMesh(Window& win, std::span<const std::uint8_t> bytes, float side,
                                const TvgDrawOptions& options) {
    TvgParser parser = RIDAZ_TRY(tvgParserInit(bytes));
    const float W = static_cast<float>(parser.width), H = static_cast<float>(parser.height);
    // One scale for both axes keeps the proportions, and the offsets centre the drawing in a
    // square. A 48 by 24 drawing at side 24 gets scale 0.5 and is moved down by 6.
    const float s = std::min(side / W, side / H);
    Tessellator t{win, parser, options, TvgTransform{{(side - W * s) / 2, (side - H * s) / 2}, {s, s}}, s, {}};
    while (!parser.at_end) {
        TvgCommand c = RIDAZ_TRY(tvgParserNextCommand(parser));
        RIDAZ_TRY(t.draw(c));
    }
    Triangles mesh;
    mesh.vertexes = std::move(t.out.vertexes);
    mesh.indices = std::move(t.out.indices);
    // An empty drawing keeps the default bounds, since the builder's are still inverted and would
    // give a negative size.
    if (!mesh.vertexes.empty())
        mesh.bounds = RectPhysical{t.out.min_x, t.out.min_y, t.out.max_x - t.out.min_x, t.out.max_y - t.out.min_y};
    return mesh;
}

// ---- The window's icons ------------------------------------------------------------

std::uint64_t iconMeshKey(std::span<const std::uint8_t> bytes, float side, const IconRenderOptions& o) {
    // An FNV-1a hash, fed byte by byte from the low end. The tint is left out, because one cached
    // mesh serves all tints.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto feed = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i) {
            h ^= static_cast<std::uint8_t>(v >> (8 * i));
            h *= 0x100000001b3ull;
        }
    };
    // The address stands for the drawing, not its contents: the bytes must stay in place and
    // unchanged while their mesh is cached.
    feed(reinterpret_cast<std::uintptr_t>(bytes.data()), 8);
    feed(std::bit_cast<std::uint32_t>(side), 4);
    feed(std::bit_cast<std::uint32_t>(o.width_override.value_or(0)), 4);
    // Tells an override of zero from none at all; the colours below get the same flag.
    feed(o.width_override.has_value(), 1);
    for (const std::optional<Color>& c : {o.fill_override, o.stroke_override}) {
        const Color v = c.value_or(Color{});
        feed(v.r, 1);
        feed(v.g, 1);
        feed(v.b, 1);
        feed(v.a, 1);
        feed(c.has_value(), 1);
    }
    return h;
}

namespace {

// The mesh's colours under `tint`, from its kept tints or tinted now and
// kept in front of the others (the last used one goes when all are taken).
// None when memory for them cannot be had.
const std::vector<Color>* tintedColors(IconMesh& mesh, Color tint) {
    std::vector<IconTint>& kept = mesh.tints;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (kept[i].tint != tint) continue;
        // Moves the match to the front and shifts those before it down by one, keeping the order
        // of last use: with the third of A B C D, the list becomes C A B D.
        std::rotate(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(i),
                    kept.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        return &kept.front().colors;
    }
    try {
        // With room left, a new entry is added at the end; otherwise the least recently used one
        // is there. Either way it is rotated to the front and its colour buffer reused.
        if (kept.size() < kIconTintsKept) kept.emplace_back();
        std::rotate(kept.begin(), kept.end() - 1, kept.end());
        kept.front().colors.resize(mesh.vertexes.size());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    IconTint& t = kept.front();
    t.tint = tint;
    const Color p = premultiply(tint);
    // A white channel takes the tint's value and zero stays zero, so transparent fringe vertices
    // stay transparent. The product is computed as int, so it does not overflow a byte.
    const auto scale = [](std::uint8_t c, std::uint8_t by) { return static_cast<std::uint8_t>(c * by / 255); };
    for (std::size_t i = 0; i < mesh.vertexes.size(); ++i) {
        const Color c = mesh.vertexes[i].col;
        t.colors[i] = Color{scale(c.r, p.r), scale(c.g, p.g), scale(c.b, p.b), scale(c.a, p.a)};
    }
    return &t.colors;
}

}  // namespace

std::optional<Triangles> renderIcon(Window& win, std::string_view name, std::span<const std::uint8_t> bytes,
                                    const RectPhysical& rect, const IconRenderOptions& options) {
    return renderIcon(win, name, bytes, rect, options, kWhite);
}

std::optional<Triangles> renderIcon(Window& win, std::string_view name, std::span<const std::uint8_t> bytes,
                                    const RectPhysical& rect, const IconRenderOptions& options, Color tint) {
    // Rounding up lets close heights share a mesh: 23.4 and 24 both use side 24, and the first is
    // then scaled by 0.975 below. The rectangle's width plays no part.
    const float side = std::ceil(rect.h);
    const std::uint64_t key = iconMeshKey(bytes, side, options);
    IconMesh* mesh = meshCacheGet(win.icon_meshes, key);
    if (!mesh) {
        TvgDrawOptions d;
        d.width_override = options.width_override;
        d.fill_override = options.fill_override;
        d.stroke_override = options.stroke_override;
        d.fringe = 1;
        // A fully transparent fill override leaves the fills out altogether, so only lines enter
        // the mesh.
        d.skip_fills = options.fill_override && options.fill_override->a == 0;
        auto built = buildIconMesh(win, bytes, side, d);
        if (!built) {
            logCallSiteError("renderIcon", built.error(),
                             "Could not build mesh from tvg file \"" + std::string(name) + "\"");
            // Nothing is cached on failure, so the next call tries to build the icon again.
            return std::nullopt;
        }
        try {
            mesh = &meshCachePut(win.icon_meshes, key,
                                IconMesh{std::move(built->vertexes), std::move(built->indices), built->bounds, {}});
        } catch (const std::bad_alloc&) {
            logCallSiteError("renderIcon", Error::OutOfMemory,
                             "Could not cache mesh for icon \"" + std::string(name) + "\"");
            return std::nullopt;
        }
    }
    // An icon that draws nothing stays cached, so it is not parsed again, and is not reported as
    // an error.
    if (mesh->indices.empty()) return std::nullopt;
    // Opaque white leaves the white mesh as it is.
    const std::vector<Color>* colors = nullptr;
    // The result points into the cached mesh's list of tints and is used before another tint can
    // reorder or overwrite it.
    if (tint != kWhite && !(colors = tintedColors(*mesh, tint))) {
        logCallSiteError("renderIcon", Error::OutOfMemory, "Could not dupe mesh for icon \"" + std::string(name) + "\"");
        return std::nullopt;
    }
    // A straight copy, then positions and colours each in a pass of their own:
    // loops the compiler can keep in registers.
    Triangles copy;
    try {
        // The cached mesh stays in its own square at the origin; only the copy is scaled, moved
        // and tinted.
        copy.vertexes = mesh->vertexes;
        copy.indices = mesh->indices;
    } catch (const std::bad_alloc&) {
        logCallSiteError("renderIcon", Error::OutOfMemory, "Could not dupe mesh for icon \"" + std::string(name) + "\"");
        return std::nullopt;
    }
    const float f = rect.h / side;
    Vertex* to = copy.vertexes.data();
    const std::size_t n = copy.vertexes.size();
    for (std::size_t i = 0; i < n; ++i) to[i].pos = Point{rect.x + to[i].pos.x * f, rect.y + to[i].pos.y * f};
    if (colors) {
        const Color* c = colors->data();
        for (std::size_t i = 0; i < n; ++i) to[i].col = c[i];
    }
    copy.bounds = RectPhysical{rect.x + mesh->bounds.x * f, rect.y + mesh->bounds.y * f, mesh->bounds.w * f,
                               mesh->bounds.h * f};
    return copy;
}

// Needs only the size that tvgParserInit reads, so no commands are parsed: a 48 by 24 drawing at
// height 16 is 32 wide. A height of 0 returns before the bytes are looked at, so broken ones go
// unreported then.
Result<float> iconWidth(std::string_view name, std::span<const std::uint8_t> bytes, float height) {
    if (height == 0) return 0.0f;
    auto parser = tvgParserInit(bytes);
    if (!parser) {
        logVodi(LogLevel::warning, "iconWidth Tinyvg error error." + std::string(errorName(parser.error())) +
                                       " parsing icon " + std::string(name));
        // The parser's own error appears only in the log; callers get this general one.
        return fail(Error::TvgError);
    }
    return height * static_cast<float>(parser->width) / static_cast<float>(parser->height);
}

}  // namespace ridaz::vodi
