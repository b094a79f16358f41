// Triangle meshes and the one place where a mesh leaves the toolkit.
//
// Everything the toolkit draws ends as a `Triangles` mesh (RenderTypes.hpp):
// fills and strokes of paths, textured quads, glyph runs and icons. This file
// builds meshes (`TrianglesBuilder`), copies and rotates them, and hands them
// to the backend or to the recorded drawing with `submitTriangles`.
//
// Sections: colours, the builder, copying and rotating, submission.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/foundation/Error.hpp"
#include "vodi/core/Color.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Window;

// ---- Colours ------------------------------------------------------------------

// Vertex colours and texture pixels are premultiplied: each of r, g, b
// becomes floor(c * a / 255); alpha 0 gives all zero, alpha 255 no change.
constexpr Color premultiply(Color c) {
    if (c.a == 0) return Color{0, 0, 0, 0};
    if (c.a == 255) return c;
    auto mul = [&](std::uint8_t v) { return static_cast<std::uint8_t>(v * c.a / 255); };
    return Color{mul(c.r), mul(c.g), mul(c.b), c.a};
}

// ---- The builder -----------------------------------------------------------------

// 16-bit indices address this many vertices; a mesh that would need more is
// refused with TooManyVertices rather than drawn with wrapped indices.
inline constexpr std::size_t kMaxMeshVertices = 65536;

// A mesh being built. A fixed builder is sized once with the exact or
// largest count its tessellator computed and never grows: overrunning it is
// a programming fault. A growing builder (the general fill) takes what comes.
struct TrianglesBuilder {
    std::vector<Vertex> vertexes;  // a fixed builder's are sized up front
    std::vector<std::uint16_t> indices;
    std::size_t vertex_count = 0;  // how many are filled in
    std::size_t index_count = 0;
    bool fixed = true;
    float min_x = std::numeric_limits<float>::max();
    float min_y = std::numeric_limits<float>::max();
    float max_x = -std::numeric_limits<float>::max();
    float max_y = -std::numeric_limits<float>::max();
};

// A fixed builder for at most this many vertices and indices. More than 2
// vertices and a multiple of 3 indices, else a programming fault.
// OutOfMemory, TooManyVertices.
Result<TrianglesBuilder> trianglesBuilderInit(std::size_t vertex_count, std::size_t index_count);

// A builder that grows as vertices and triangles come.
TrianglesBuilder trianglesBuilderGrowing();

// The growing builder's appends, out of line: they may allocate.
Status trianglesGrowVertex(TrianglesBuilder& b, Point pos, Color col, Point uv);
Status trianglesGrowTriangle(TrianglesBuilder& b, std::uint16_t i0, std::uint16_t i1, std::uint16_t i2);

// Appends a vertex and widens the running bounds. OutOfMemory and
// TooManyVertices only from a growing builder. Inline, as every tessellator
// calls it per vertex; a fixed builder only writes into its sized lists.
[[gnu::always_inline]] inline Status trianglesAppendVertex(TrianglesBuilder& b, Point pos, Color col,
                                                           Point uv = {}) {
    if (b.fixed) {
        require(b.vertex_count < b.vertexes.size(), "trianglesAppendVertex: more vertices than reserved");
        Vertex& v = b.vertexes[b.vertex_count++];
        v.pos = pos;
        v.col = col;
        v.uv = uv;
    } else if (Status st = trianglesGrowVertex(b, pos, col, uv); !st) {
        return st;
    }
    b.min_x = pos.x < b.min_x ? pos.x : b.min_x;
    b.min_y = pos.y < b.min_y ? pos.y : b.min_y;
    b.max_x = pos.x > b.max_x ? pos.x : b.max_x;
    b.max_y = pos.y > b.max_y ? pos.y : b.max_y;
    return {};
}

// The same for a vertex already made, as glyph quads are.
inline Status trianglesAppendVertex(TrianglesBuilder& b, const Vertex& v) {
    return trianglesAppendVertex(b, v.pos, v.col, v.uv);
}

// Appends three indices. OutOfMemory only from a growing builder.
[[gnu::always_inline]] inline Status trianglesAppendTriangle(TrianglesBuilder& b, std::uint16_t i0, std::uint16_t i1,
                                                             std::uint16_t i2) {
    if (!b.fixed) return trianglesGrowTriangle(b, i0, i1, i2);
    require(b.index_count + 3 <= b.indices.size(), "trianglesAppendTriangle: more indices than reserved");
    std::uint16_t* at = b.indices.data() + b.index_count;
    at[0] = i0;
    at[1] = i1;
    at[2] = i2;
    b.index_count += 3;
    return {};
}

// The mesh over what was appended, bounds (min, max - min); the builder is
// left empty.
Triangles trianglesBuild(TrianglesBuilder& b);

// ---- Writing a fixed builder straight ------------------------------------------------

// Plain pointers into a fixed builder's sized lists, with the running bounds
// held here: a tessellator that computed its counts before writing appends
// with no check of room or failure per vertex, and the compiler keeps the
// bounds in registers. `trianglesWriterEnd` hands counts and bounds back.
struct TrianglesWriter {
    Vertex* vertexes = nullptr;
    std::uint16_t* indices = nullptr;
    std::size_t vertex_count = 0;
    std::size_t index_count = 0;
    float min_x = std::numeric_limits<float>::max();
    float min_y = std::numeric_limits<float>::max();
    float max_x = -std::numeric_limits<float>::max();
    float max_y = -std::numeric_limits<float>::max();
};

// A writer over a fixed builder, continuing after what it already holds.
TrianglesWriter trianglesWriterBegin(TrianglesBuilder& b);

// Writing past the builder's sized lists is a programming fault, caught
// here after the fact (and as it happens under the address sanitizer).
void trianglesWriterEnd(TrianglesBuilder& b, const TrianglesWriter& w);

// The same vertex and bounds as `trianglesAppendVertex` on a fixed builder.
[[gnu::always_inline]] inline void writerVertex(TrianglesWriter& w, Point pos, Color col, Point uv = {}) {
    Vertex& v = w.vertexes[w.vertex_count++];
    v.pos = pos;
    v.col = col;
    v.uv = uv;
    w.min_x = pos.x < w.min_x ? pos.x : w.min_x;
    w.min_y = pos.y < w.min_y ? pos.y : w.min_y;
    w.max_x = pos.x > w.max_x ? pos.x : w.max_x;
    w.max_y = pos.y > w.max_y ? pos.y : w.max_y;
}

[[gnu::always_inline]] inline void writerTriangle(TrianglesWriter& w, std::uint16_t i0, std::uint16_t i1,
                                                  std::uint16_t i2) {
    std::uint16_t* at = w.indices + w.index_count;
    at[0] = i0;
    at[1] = i1;
    at[2] = i2;
    w.index_count += 3;
}

// ---- Copying and rotating ------------------------------------------------------------

// A copy of vertexes, indices and bounds. OutOfMemory.
Result<Triangles> trianglesDupe(const Triangles& t);

// Turns every vertex around `origin` by `angle` radians (clockwise on screen,
// y growing down); the bounds become the box of the old bounds' four turned
// corners. An angle of exactly 0 changes nothing.
void rotatePoints(Triangles& t, Point origin, float angle);

// ---- Submission --------------------------------------------------------------------

// The clip rectangle widened outwards to whole pixels: (10.5, 0, 20.2, 30)
// becomes (10, 0, 21, 30).
RectPhysical clipToWholePixels(const RectPhysical& clip);

// Draws the mesh now, or while drawing is deferred records a copy of it.
// The caller keeps and frees its mesh; with a render-target offset the
// caller's vertex positions are moved by it. OutOfMemory, BackendError; the
// caller logs the error in its own words.
Status submitTriangles(Window& win, Triangles& mesh, std::optional<Texture> texture);

// The same for a mesh the caller gives up: recorded as it is, without a copy.
Status submitTrianglesTaking(Window& win, Triangles&& mesh, std::optional<Texture> texture);

}  // namespace ridaz::vodi
