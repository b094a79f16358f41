/*
 * Builds triangle meshes, copies and turns them, and sends them to the backend or to the recorded
 * commands. A builder starts sized or growing, takes vertices and indices, and gives up its lists
 * in `trianglesBuild`; for a sized one, `trianglesWriterBegin` and `trianglesWriterEnd` bracket
 * direct writes into those lists. Submission draws at once when `render_directly` is set,
 * otherwise it queues the mesh as a command.
 */
#include "vodi/render/Triangles.hpp"

#include <algorithm>
#include <cmath>
#include <new>

#include "vodi/core/RenderCommands.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {

Result<TrianglesBuilder> trianglesBuilderInit(std::size_t vertex_count, std::size_t index_count) {
    require(vertex_count > 2 && index_count % 3 == 0, "trianglesBuilderInit: a mesh needs 3 vertices and whole triangles");
    // Exactly 65536 vertices pass: the highest index is then 65535, the largest that 16 bits hold.
    if (vertex_count > kMaxMeshVertices) return fail(Error::TooManyVertices);
    TrianglesBuilder b;
    try {
        b.vertexes.resize(vertex_count);
        b.indices.resize(index_count);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return b;
}

TrianglesBuilder trianglesBuilderGrowing() {
    TrianglesBuilder b;
    b.fixed = false;
    return b;
}

Status trianglesGrowVertex(TrianglesBuilder& b, Point pos, Color col, Point uv) {
    if (b.vertexes.size() >= kMaxMeshVertices) return fail(Error::TooManyVertices);
    try {
        b.vertexes.push_back(Vertex{pos, col, uv});
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    b.vertex_count = b.vertexes.size();
    return {};
}

Status trianglesGrowTriangle(TrianglesBuilder& b, std::uint16_t i0, std::uint16_t i1, std::uint16_t i2) {
    try {
        // The count moves only once all three are in. If the second push fails, the first index
        // stays beyond `index_count` and `trianglesBuild` cuts it off, so no partial triangle
        // reaches the mesh.
        b.indices.push_back(i0);
        b.indices.push_back(i1);
        b.indices.push_back(i2);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    b.index_count = b.indices.size();
    return {};
}

Triangles trianglesBuild(TrianglesBuilder& b) {
    Triangles t;
    // Without vertices the running bounds still hold their inverted start values, whose difference
    // would overflow, so the default bounds stay.
    if (b.vertex_count != 0)
        t.bounds = RectPhysical{b.min_x, b.min_y, b.max_x - b.min_x, b.max_y - b.min_y};
    // Shrinking never allocates: the lists keep what was filled in.
    b.vertexes.resize(b.vertex_count);
    b.indices.resize(b.index_count);
    t.vertexes = std::move(b.vertexes);
    t.indices = std::move(b.indices);
    // Leaves a fixed builder with no room, even if it was a growing one before.
    b = TrianglesBuilder{};
    return t;
}

// The writer works on copies of the counts and bounds, so appends made through the builder before
// `trianglesWriterEnd` would be overwritten.
TrianglesWriter trianglesWriterBegin(TrianglesBuilder& b) {
    require(b.fixed, "trianglesWriterBegin: only a fixed builder is written straight");
    return TrianglesWriter{b.vertexes.data(), b.indices.data(), b.vertex_count, b.index_count,
                           b.min_x, b.min_y, b.max_x, b.max_y};
}

void trianglesWriterEnd(TrianglesBuilder& b, const TrianglesWriter& w) {
    require(w.vertex_count <= b.vertexes.size(), "trianglesWriterEnd: more vertices than reserved");
    require(w.index_count <= b.indices.size(), "trianglesWriterEnd: more indices than reserved");
    b.vertex_count = w.vertex_count;
    b.index_count = w.index_count;
    b.min_x = w.min_x;
    b.min_y = w.min_y;
    b.max_x = w.max_x;
    b.max_y = w.max_y;
}

Result<Triangles> trianglesDupe(const Triangles& t) {
    try {
        return Triangles{t.vertexes, t.indices, t.bounds};
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

void rotatePoints(Triangles& t, Point origin, float angle) {
    if (angle == 0) return;
    float s = std::sin(angle);
    float c = std::cos(angle);
    auto turn = [&](Point p) {
        float dx = p.x - origin.x;
        float dy = p.y - origin.y;
        return Point{origin.x + dx * c - dy * s, origin.y + dx * s + dy * c};
    };
    for (Vertex& v : t.vertexes) v.pos = turn(v.pos);
    // The box is turned, not measured again from the vertices, so it can be loose: a square of
    // side 10 turned by 45 degrees gets a box of side 14.1, and a second such turn gives 20.
    const RectPhysical& r = t.bounds;
    Point corners[4] = {turn({r.x, r.y}), turn({r.x + r.w, r.y}), turn({r.x, r.y + r.h}),
                        turn({r.x + r.w, r.y + r.h})};
    float x0 = corners[0].x, y0 = corners[0].y, x1 = x0, y1 = y0;
    for (Point p : corners) {
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    t.bounds = RectPhysical{x0, y0, x1 - x0, y1 - y0};
}

RectPhysical clipToWholePixels(const RectPhysical& clip) {
    float x0 = std::floor(clip.x);
    float y0 = std::floor(clip.y);
    // The size is measured from the floored corner, so the far edge is rounded up too. With x 3.7
    // and w 0.5 the edge is 4.2 and the width ceil(1.2) = 2, covering pixels 3 and 4; rounding w
    // alone would lose pixel 4. A negative size ends as 0.
    float w = std::max(std::ceil(clip.w + clip.x - x0), 0.0f);
    float h = std::max(std::ceil(clip.h + clip.y - y0), 0.0f);
    return RectPhysical{x0, y0, w, h};
}

namespace {

std::uint32_t addSaturating(std::uint32_t a, std::size_t b) {
    std::uint64_t sum = std::uint64_t{a} + b;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, 0xffffffffu));
}

}  // namespace

Status submitTrianglesTaking(Window& win, Triangles&& mesh, std::optional<Texture> texture) {
    if (win.render_directly) return submitTriangles(win, mesh, texture);
    if (mesh.vertexes.empty()) return {};
    if (win.clip_rect.w == 0 || win.clip_rect.h == 0) return {};
    addRenderCommand(win, TrianglesCommand{std::move(mesh), texture}, false);
    return {};
}

Status submitTriangles(Window& win, Triangles& mesh, std::optional<Texture> texture) {
    if (mesh.vertexes.empty()) return {};
    if (win.clip_rect.w == 0 || win.clip_rect.h == 0) return {};
    if (!win.render_directly) {
        Triangles copy = RIDAZ_TRY(trianglesDupe(mesh));
        addRenderCommand(win, TrianglesCommand{std::move(copy), texture}, false);
        return {};
    }
    RectPhysical clip = clipToWholePixels(win.clip_rect);
    const RectPhysical& b = mesh.bounds;
    // Compared before the offset is applied, because `mesh.bounds` is not moved along with the
    // vertices and the clip. Touching edges count as inside, and a mesh wholly inside is drawn
    // with no clip.
    bool needs_clip = b.x < clip.x || b.y < clip.y || b.x + b.w > clip.x + clip.w || b.y + b.h > clip.y + clip.h;
    Point offset = win.render_target_offset;
    if (offset.x != 0 || offset.y != 0) {
        for (Vertex& v : mesh.vertexes) {
            v.pos.x -= offset.x;
            v.pos.y -= offset.y;
        }
        clip.x -= offset.x;
        clip.y -= offset.y;
    }
    RenderStats& st = win.render_stats;
    // Counted before the backend is called, so a draw that fails is included.
    st.draw_calls = addSaturating(st.draw_calls, 1);
    st.vertices = addSaturating(st.vertices, mesh.vertexes.size());
    st.triangles = addSaturating(st.triangles, mesh.indices.size() / 3);
    if (texture) st.textured_draws = addSaturating(st.textured_draws, 1);
    return win.backend.drawClippedTriangles(win.backend.context, texture, mesh.vertexes, mesh.indices,
                                            needs_clip ? std::optional<RectPhysical>(clip) : std::nullopt);
}

}  // namespace ridaz::vodi
