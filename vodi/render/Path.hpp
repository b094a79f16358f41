// Paths and what the toolkit does with them: build, fill and stroke.
//
// A `Path` is a run of points in physical pixels. `PathBuilder` collects them
// one drawing call at a time (points, arcs, rectangles with shaped corners);
// the fills read the points as a closed polygon, the stroke as an open or
// closed polyline. Every rounded background, border and focus outline of the
// widgets goes through `rectFillRounded` and `rectStrokeRounded`.
//
// Sections: building (Path.cpp), convex fill (PathFillConvex.cpp), stroke
// (PathStroke.cpp), general fill of contours with holes (PathFill.cpp), and
// the table of operations the window replays recorded drawing through.
#pragma once

#include <optional>
#include <source_location>
#include <span>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/RenderCommands.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Window;

// ---- Building ----------------------------------------------------------------

// Points in physical pixels; a view of the builder's (or a command's) points.
struct Path {
    std::span<const Point> points;
};

// Collects the points of one path. An append that cannot grow the list drops
// its point and sets `out_of_memory`, which is never cleared; `pathBuild`
// reports it once.
struct PathBuilder {
    std::vector<Point> points;
    bool out_of_memory = false;
};

// The append that may allocate, out of line.
void pathAppendPointGrowing(PathBuilder& b, Point p);

// Inline, as arcs append point after point into room reserved for them.
inline void pathAppendPoint(PathBuilder& b, Point p) {
    if (b.points.size() < b.points.capacity()) b.points.push_back(p);
    else pathAppendPointGrowing(b, p);
}

// The arc around `center` from `start` down to `end` radians (start > end;
// decreasing angles run counter-clockwise on screen), in chords whose angle
// keeps them within half a pixel of the circle. Intermediate angles are whole
// multiples of that chord angle. A radius of 0 appends the center alone.
void pathAppendArc(PathBuilder& b, Point center, float radius, float start, float end, bool skip_end);

// The closed outline of `rect`, from the top-left corner down the left side:
// top-left, bottom-left, bottom-right, top-right, each corner shaped by its
// kind with amounts clamped to half the rectangle. Radii in physical pixels.
void pathAddRect(PathBuilder& b, const RectPhysical& rect, const Corners& corners);

// A corner's horizontal and vertical amounts, clamped to half the rectangle.
struct CornerAmounts {
    float rx = 0;
    float ry = 0;
};
CornerAmounts pathCornerAmounts(const Corner& corner, const RectPhysical& rect);

// One corner of the outline of `rect` with already clamped amounts; `next`
// is the clamped amount of the following corner along the path, whose first
// point ends this corner's outgoing edge. Tab outlines draw open outlines of
// some corners with these.
void pathAddCornerTopLeft(PathBuilder& b, CornerKind kind, const RectPhysical& rect, float rx, float ry, float next);
void pathAddCornerBottomLeft(PathBuilder& b, CornerKind kind, const RectPhysical& rect, float rx, float ry,
                             float next);
void pathAddCornerTopRight(PathBuilder& b, CornerKind kind, const RectPhysical& rect, float rx, float ry, float next);

// The path over the builder's points (which stay the builder's). A builder
// that ran out of memory is reported here and its partial path returned.
Path pathBuild(const PathBuilder& b, std::source_location where = std::source_location::current());

// The points a recorded command keeps of `path`: `owned` given up when the
// caller hands over the list the path views, else a copy. None when the copy
// cannot be had (logged as `function`'s).
std::optional<std::vector<Point>> pathPointsForCommand(const Path& path, std::vector<Point>* owned,
                                                       std::string_view function);

// ---- Convex fill ---------------------------------------------------------------

// A fan over the closed polygon with an anti-aliased fringe pushed outwards
// of a counter-clockwise outline. Draws now, or records while deferred;
// failures are logged, not returned.
void pathFillConvex(const Path& path, const FillConvexOptions& options);

// The fill's mesh with the options' colour as given. Fewer than 3 points:
// the empty mesh. OutOfMemory, TooManyVertices.
Result<Triangles> pathBuildConvexFillTriangles(std::span<const Point> points, const FillConvexOptions& options);

// Fills the outline of `rect` with `corners` (physical pixels, resolved).
void rectFillRounded(const RectPhysical& rect, const Corners& corners, const FillConvexOptions& options);

// ---- Stroke -------------------------------------------------------------------------

// The line along the path: a solid band of the thickness with a half-pixel
// fringe on both sides, miters at joins and bevels at very sharp ones, caps
// at the ends of open lines. With `after` or while deferred it is recorded;
// failures are logged, not returned.
void pathStroke(const Path& path, const StrokeOptions& options);

// The stroke's mesh with the options' colour as given. A zero clip gives the
// empty mesh; a single point is a disc of radius thickness. OutOfMemory,
// TooManyVertices.
Result<Triangles> pathBuildStrokeTriangles(Window& win, std::span<const Point> points, const StrokeOptions& options);

// Strokes the closed outline of `rect` with `corners`, centred on its edges.
void rectStrokeRounded(const RectPhysical& rect, const Corners& corners, const StrokeOptions& options);

// ---- General fill -----------------------------------------------------------------------

// Fills closed contours by nesting: a contour inside another is a hole, one
// inside a hole filled again, with the convex fill's fringe around every
// boundary. OutOfMemory, TooManyVertices.
Result<Triangles> pathBuildFillTriangles(std::span<const std::vector<Point>> contours, Color color, float fade);

// ---- Replay ---------------------------------------------------------------------------

// The window's table of drawing operations over this layer, for the replay
// of recorded drawing. Text is the text layer's to add. Convex fills and
// strokes of outlines of `kKeptFrom` points or more (rounded rectangles,
// circles) come from the window's kept meshes: the same shape is drawn again
// and again (a table's checkboxes, a form's buttons), and tessellating its
// arcs with their soft edges costs far more than placing a kept copy.
RenderOps renderOps();

// Fewer points than this tessellate faster than a kept mesh is found.
inline constexpr std::size_t kKeptFrom = 12;

// The fill's or stroke's mesh as pathBuildConvexFillTriangles or
// pathBuildStrokeTriangles gives it, placed from the mesh kept in `win` for
// the same outline relative to its first point and the same options, which
// is built and kept when there is none. Outlines of fewer than `kKeptFrom`
// points are built every time.
Result<Triangles> keptConvexFillTriangles(Window& win, std::span<const Point> points, const FillConvexOptions& options);
Result<Triangles> keptStrokeTriangles(Window& win, std::span<const Point> points, const StrokeOptions& options);

}  // namespace ridaz::vodi
