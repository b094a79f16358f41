#include "vodi/render/Path.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <new>
#include <numbers>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Texture.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {

void pathAppendPointGrowing(PathBuilder& b, Point p) {
    try {
        b.points.push_back(p);
    } catch (const std::bad_alloc&) {
        b.out_of_memory = true;
    }
}

namespace {

// The trigonometry one outline's arcs share. Corners of one radius share
// their chord angle and its turn, and neighbouring corners meet at the same
// angle, so each of those is worked out once per outline; the values are
// the ones each arc would have computed for itself.
struct ArcTrig {
    struct Angle {
        std::uint32_t bits;  // the angle's own bits: sin(-0) is not sin(0)
        Point unit;          // cosine, sine
    };
    std::array<Angle, 8> angles{};
    std::size_t angle_count = 0;
    std::uint32_t radius_bits = 0;
    bool have_step = false;
    float step = 0, cs = 0, sn = 0;  // chord angle, its cosine and sine
};

Point unitAt(ArcTrig& t, float a) {
    const auto bits = std::bit_cast<std::uint32_t>(a);
    for (std::size_t i = 0; i < t.angle_count; ++i)
        if (t.angles[i].bits == bits) return t.angles[i].unit;
    const Point unit{std::cos(a), std::sin(a)};
    if (t.angle_count < t.angles.size()) t.angles[t.angle_count++] = ArcTrig::Angle{bits, unit};
    return unit;
}

void appendArc(PathBuilder& b, ArcTrig& t, Point center, float radius, float start, float end, bool skip_end) {
    if (radius == 0) {
        pathAppendPoint(b, center);
        return;
    }
    auto at = [&](float a) {
        const Point u = unitAt(t, a);
        return Point{center.x + radius * u.x, center.y + radius * u.y};
    };
    if (!t.have_step || t.radius_bits != std::bit_cast<std::uint32_t>(radius)) {
        t.step = std::acos(radius / (radius + 0.5f));
        t.cs = std::cos(t.step);
        t.sn = std::sin(t.step);
        t.radius_bits = std::bit_cast<std::uint32_t>(radius);
        t.have_step = true;
    }
    const float step = t.step;
    pathAppendPoint(b, at(start));
    float a = start;
    // Snapping to whole multiples of the step keeps the chords of adjacent
    // arcs of one outline on the same grid of angles. Consecutive multiples
    // are one turn by the step apart, so their cosine and sine follow from
    // the previous pair without calling the trigonometric functions again.
    const float cs = t.cs, sn = t.sn;
    float k_prev = 0, c = 0, si = 0;
    bool have = false;
    while (a - end > step) {
        float k = std::floor((a - 0.001f) / step);
        a = step * k;
        if (have && k == k_prev - 1) {
            float c2 = c * cs + si * sn;
            si = si * cs - c * sn;
            c = c2;
        } else {
            c = std::cos(a);
            si = std::sin(a);
            have = true;
        }
        k_prev = k;
        pathAppendPoint(b, Point{center.x + radius * c, center.y + radius * si});
    }
    if (!skip_end) pathAppendPoint(b, at(end));
}

}  // namespace

void pathAppendArc(PathBuilder& b, Point center, float radius, float start, float end, bool skip_end) {
    ArcTrig t;
    appendArc(b, t, center, radius, start, end, skip_end);
}

namespace {

enum class Which : std::uint8_t { top_left, bottom_left, bottom_right, top_right };

constexpr float kPi = std::numbers::pi_v<float>;

// Where one corner's outgoing edge reaches the next corner. `kept` says
// whether the point this corner would add last still lies before that
// (strictly, for the cut kinds; half a pixel apart, for an arc's end).
struct CornerGeometry {
    Point corner;      // the rectangle's own corner
    Point inward;      // corner moved inwards by (rx, ry)
    Point first_cut;   // on the incoming edge
    Point second_cut;  // on the outgoing edge
    float start, end;  // arc angles
    float along;       // the outgoing edge's coordinate of the cut's second point
    float next_start;  // the same coordinate of the next corner's first point
    bool increasing;   // the outgoing edge runs towards larger coordinates
};

CornerGeometry cornerGeometry(Which which, const RectPhysical& r, float rx, float ry, float next) {
    float x = r.x, y = r.y, w = r.w, h = r.h;
    switch (which) {
        case Which::top_left:
            return {{x, y}, {x + rx, y + ry}, {x + rx, y}, {x, y + ry}, 3 * kPi / 2, kPi, y + ry, y + h - next, true};
        case Which::bottom_left:
            return {{x, y + h}, {x + rx, y + h - ry}, {x, y + h - ry}, {x + rx, y + h}, kPi, kPi / 2, x + rx,
                    x + w - next, true};
        case Which::bottom_right:
            return {{x + w, y + h}, {x + w - rx, y + h - ry}, {x + w - rx, y + h}, {x + w, y + h - ry}, kPi / 2, 0,
                    y + h - ry, y + next, false};
        case Which::top_right:
            return {{x + w, y}, {x + w - rx, y + ry}, {x + w, y + ry}, {x + w - rx, y}, 2 * kPi, 3 * kPi / 2,
                    x + w - rx, x + next, false};
    }
    fatal("pathAddCorner: unknown corner");
}

void addCorner(PathBuilder& b, ArcTrig& t, Which which, CornerKind kind, const RectPhysical& r, float rx, float ry,
               float next) {
    CornerGeometry g = cornerGeometry(which, r, rx, ry, next);
    switch (kind) {
        case CornerKind::square:
        case CornerKind::theme:
            pathAppendPoint(b, g.corner);
            return;
        case CornerKind::round:
            appendArc(b, t, g.inward, rx, g.start, g.end, std::abs(g.along - g.next_start) < 0.5f);
            return;
        case CornerKind::chamfer:
        case CornerKind::angular: {
            pathAppendPoint(b, g.first_cut);
            bool room = g.increasing ? g.along < g.next_start : g.along > g.next_start;
            if (room && !(rx == 0 && ry == 0)) pathAppendPoint(b, g.second_cut);
            return;
        }
        case CornerKind::nudge:
            pathAppendPoint(b, g.inward);
            return;
    }
    fatal("pathAddRect: corner kind above 5");
}

}  // namespace

CornerAmounts pathCornerAmounts(const Corner& c, const RectPhysical& r) {
    switch (c.kind) {
        case CornerKind::theme:
        case CornerKind::round:
        case CornerKind::chamfer: {
            float v = std::min({c.rx, r.w / 2, r.h / 2});
            return {v, v};
        }
        case CornerKind::nudge:
        case CornerKind::angular:
            return {std::min(c.rx, r.w / 2), std::min(c.y, r.h / 2)};
        case CornerKind::square:
            return {};
    }
    fatal("pathAddRect: corner kind above 5");
}

void pathAddCornerTopLeft(PathBuilder& b, CornerKind kind, const RectPhysical& rect, float rx, float ry, float next) {
    ArcTrig t;
    addCorner(b, t, Which::top_left, kind, rect, rx, ry, next);
}

void pathAddCornerBottomLeft(PathBuilder& b, CornerKind kind, const RectPhysical& rect, float rx, float ry,
                             float next) {
    ArcTrig t;
    addCorner(b, t, Which::bottom_left, kind, rect, rx, ry, next);
}

void pathAddCornerTopRight(PathBuilder& b, CornerKind kind, const RectPhysical& rect, float rx, float ry, float next) {
    ArcTrig t;
    addCorner(b, t, Which::top_right, kind, rect, rx, ry, next);
}

void pathAddRect(PathBuilder& b, const RectPhysical& rect, const Corners& corners) {
    CornerAmounts tl = pathCornerAmounts(corners.tl, rect);
    CornerAmounts bl = pathCornerAmounts(corners.bl, rect);
    CornerAmounts br = pathCornerAmounts(corners.br, rect);
    CornerAmounts tr = pathCornerAmounts(corners.tr, rect);
    // One allocation for the whole outline: a quarter arc has at most a
    // quarter turn's worth of chords plus its two ends, and the chord angle
    // acos(r / (r + 0.5)) is at least 1 / sqrt(r + 0.5).
    std::size_t room = 0;
    for (auto [corner, amounts] : {std::pair{&corners.tl, tl}, {&corners.bl, bl}, {&corners.br, br}, {&corners.tr, tr}}) {
        float r = amounts.rx;
        if (corner->kind == CornerKind::round && r > 0)
            room += static_cast<std::size_t>(kPi / 2 * std::sqrt(r + 0.5f)) + 3;
        else
            room += 2;
    }
    try {
        b.points.reserve(b.points.size() + room);
    } catch (const std::bad_alloc&) {
        // The appends will find out and mark the builder.
    }
    // Each corner is told where the next one starts along their shared edge.
    ArcTrig t;
    addCorner(b, t, Which::top_left, corners.tl.kind, rect, tl.rx, tl.ry, bl.ry);
    addCorner(b, t, Which::bottom_left, corners.bl.kind, rect, bl.rx, bl.ry, br.rx);
    addCorner(b, t, Which::bottom_right, corners.br.kind, rect, br.rx, br.ry, tr.ry);
    addCorner(b, t, Which::top_right, corners.tr.kind, rect, tr.rx, tr.ry, tl.rx);
}

Path pathBuild(const PathBuilder& b, std::source_location where) {
    if (b.out_of_memory)
        logCallSiteError("build", Error::OutOfMemory, "Path encountered error and is likely incomplete", where);
    return Path{b.points};
}

std::optional<std::vector<Point>> pathPointsForCommand(const Path& path, std::vector<Point>* owned,
                                                       std::string_view function) {
    if (owned) return std::move(*owned);
    try {
        return std::vector<Point>(path.points.begin(), path.points.end());
    } catch (const std::bad_alloc&) {
        logCallSiteError(function, Error::OutOfMemory, "Could not reallocate path for render command");
        return std::nullopt;
    }
}

// ---- Replay ---------------------------------------------------------------------

namespace {

// A word at a time: outlines are hashed on every replay of them.
std::uint64_t feed(std::uint64_t h, std::uint32_t v) { return (h ^ v) * 0x9e3779b97f4a7c15ull; }

std::uint64_t feed(std::uint64_t h, float v) { return feed(h, std::bit_cast<std::uint32_t>(v)); }

// An outline relative to its first point still carries the rounding of the
// place it was built at: one shape at two places differs in the last bits
// of its points. Points this close are the same, and the hash takes whole
// pixels only, with the steps between them off the halves and quarters
// that the sizes of scaled shapes fall on.
constexpr float kKeptSlack = 1e-3f;

float wholePixel(float v) { return std::floor(v + 0.5858f); }

// The kept mesh of `points` under `options_key`, placed at the first point
// in `color`; `build(outline, white)` tessellates the outline relative to
// its first point when no mesh is kept for it. The outline is compared
// point by point, so a key that two shapes share gives neither the other's.
template <class Build>
Result<Triangles> placeKept(Window& win, std::span<const Point> points, std::uint64_t options_key, Color color,
                            Build&& build) {
    const Point at = points.front();
    std::uint64_t key = feed(options_key, static_cast<std::uint32_t>(points.size()));
    for (const Point& p : points) key = feed(feed(key, wholePixel(p.x - at.x)), wholePixel(p.y - at.y));
    key ^= key >> 29;  // the high bits, which every word reached, into the low ones
    const auto same = [&](const KeptMesh& k) {
        if (k.outline.size() != points.size()) return false;
        for (std::size_t i = 0; i < points.size(); ++i)
            if (!(std::abs(k.outline[i].x - (points[i].x - at.x)) <= kKeptSlack &&
                  std::abs(k.outline[i].y - (points[i].y - at.y)) <= kKeptSlack))
                return false;
        return true;
    };
    KeptMesh* kept = meshCacheGet(win.kept_meshes, key);
    if (!kept || !same(*kept)) {
        KeptMesh made;
        try {
            made.outline.reserve(points.size());
            for (const Point& p : points) made.outline.push_back(Point{p.x - at.x, p.y - at.y});
            made.mesh = RIDAZ_TRY(build(std::span<const Point>(made.outline), kWhite));
            kept = &meshCachePut(win.kept_meshes, key, std::move(made));
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
    }
    Triangles placed;
    try {
        placed.vertexes = kept->mesh.vertexes;
        placed.indices = kept->mesh.indices;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // The builders colour a vertex either solid or transparent.
    const Color solid = premultiply(color);
    for (Vertex& v : placed.vertexes) {
        v.pos = Point{v.pos.x + at.x, v.pos.y + at.y};
        v.col = v.col.a != 0 ? solid : kTransparent;
    }
    const RectPhysical& b = kept->mesh.bounds;
    placed.bounds = RectPhysical{b.x + at.x, b.y + at.y, b.w, b.h};
    return placed;
}

}  // namespace

Result<Triangles> keptConvexFillTriangles(Window& win, std::span<const Point> points, const FillConvexOptions& options) {
    if (points.size() < kKeptFrom) return pathBuildConvexFillTriangles(points, options);
    const Point at = points.front();
    std::uint64_t key = feed(0xcbf29ce484222325ull, options.fade);
    if (options.center) key = feed(feed(key, options.center->x - at.x), options.center->y - at.y);
    return placeKept(win, points, key, options.color, [&](std::span<const Point> outline, Color white) {
        FillConvexOptions o = options;
        o.color = white;
        if (o.center) o.center = Point{o.center->x - at.x, o.center->y - at.y};
        return pathBuildConvexFillTriangles(outline, o);
    });
}

Result<Triangles> keptStrokeTriangles(Window& win, std::span<const Point> points, const StrokeOptions& options) {
    // A zero clip draws nothing, and keeps nothing either.
    if (points.size() < kKeptFrom || win.clip_rect.w == 0 || win.clip_rect.h == 0)
        return pathBuildStrokeTriangles(win, points, options);
    std::uint64_t key = feed(0x84222325cbf29ce4ull, options.thickness);
    key = feed(key, static_cast<std::uint32_t>(options.closed) | static_cast<std::uint32_t>(options.endcap_style) << 1);
    return placeKept(win, points, key, options.color, [&](std::span<const Point> outline, Color white) {
        StrokeOptions o = options;
        o.color = white;
        return pathBuildStrokeTriangles(win, outline, o);
    });
}

RenderOps renderOps() {
    RenderOps ops;
    ops.drawTextureQuad = drawTextureQuad;
    ops.buildConvexFillTriangles = keptConvexFillTriangles;
    ops.buildFillTriangles = [](Window&, std::span<const std::vector<Point>> contours, Color color,
                                float fade) -> Result<Triangles> {
        return pathBuildFillTriangles(contours, color, fade);
    };
    ops.buildStrokeTriangles = keptStrokeTriangles;
    ops.submitTriangles = submitTriangles;
    return ops;
}

}  // namespace ridaz::vodi
