/*
 * Stands in for the platform and the renderer in tests. `testBackendOps` fills a table of
 * functions that answer from the fields of a `TestBackend`, note what was asked and fail when told
 * to; `recordingRenderOps` replaces text, tessellation and submission with functions that store a
 * `RecordedDraw`. Both sets reach the same object through the backend's context pointer, so a
 * window using the recording functions must have its backend from `testBackendOps`.
 */
#include "vodi/testing/TestBackend.hpp"

#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

TestBackend& self(void* context) { return *static_cast<TestBackend*>(context); }

// Clip and alpha are taken from the window at the moment of the draw, as later changes to it must
// not alter the record. The entry in `calls` keeps the draw's place among the other logged calls.
void record(Window& win, RecordedDraw draw) {
    draw.clip = win.clip_rect;
    draw.alpha = win.alpha;
    testBackendOf(win).calls.push_back("draw");
    testBackendOf(win).draws.push_back(std::move(draw));
}

// A fan over the points: enough of a mesh for tests to see what was drawn.
Triangles fanOf(std::span<const Point> points, Color color) {
    // Every triangle shares point 0: four points give indices 0 1 2, 0 2 3. Fewer than three
    // points give vertices without indices, and the bounds are left at their default.
    Triangles t;
    for (Point p : points) t.vertexes.push_back(Vertex{p, color, {}});
    for (std::size_t i = 2; i < points.size(); ++i)
        t.indices.insert(t.indices.end(), {0, static_cast<std::uint16_t>(i - 1), static_cast<std::uint16_t>(i)});
    return t;
}

// A fill or stroke handed to the tessellator: recorded, answered with a fan.
Triangles recordPath(Window& win, RenderCommandKind kind, std::span<const Point> pts, std::size_t points,
                     Color color) {
    RecordedDraw d;
    d.kind = kind;
    d.points = points;
    d.outline.assign(pts.begin(), pts.end());
    d.color = color;
    record(win, std::move(d));
    return fanOf(pts, color);
}

}  // namespace

Backend testBackendOps(TestBackend& backend) {
    Backend ops;
    // The table keeps plain pointers to the backend and its `running` flag, so the backend must
    // outlive the table and stay at its address.
    ops.context = &backend;
    ops.nowNs = [](void* c) { return self(c).now_ns; };
    ops.sleepNs = [](void* c, std::int64_t ns) {
        self(c).calls.push_back("sleep");
        self(c).sleeps.push_back(ns);
        // Time passes without waiting. From 1000, a sleep of 200 gives 1200; a sleep of 0 adds
        // `yield_ns` instead, so a loop that only yields can still move the clock. `sleeps` keeps
        // the 0 that was asked for.
        self(c).now_ns += ns == 0 ? self(c).yield_ns : ns;
    };
    ops.begin = [](void* c) -> Status {
        // Logged and counted ahead of the error check, so a failed begin shows up as well. The
        // error stays set and fails later begins too.
        self(c).calls.push_back("begin");
        ++self(c).begins;
        if (self(c).begin_error) return fail(*self(c).begin_error);
        return {};
    };
    ops.pixelSize = [](void* c) { return self(c).pixel_size; };
    ops.windowSize = [](void* c) { return self(c).window_size; };
    ops.contentScale = [](void* c) { return self(c).content_scale; };
    ops.setCursor = [](void* c, Cursor cursor) {
        self(c).calls.push_back("setCursor");
        self(c).cursor = cursor;
    };
    ops.textInputRect = [](void* c, std::optional<Rect> r) {
        self(c).calls.push_back("textInputRect");
        self(c).text_input_rect = r;
    };
    ops.renderPresent = [](void* c) {
        self(c).calls.push_back("renderPresent");
        ++self(c).presents;
    };
    ops.eventArrived = [](void* c) { return self(c).event_arrived; };
    // Touches only the atomic counter: adding to `calls` here could race with the main thread if
    // another thread does the waking.
    ops.wake = [](void* c) { self(c).wakeups.fetch_add(1); };
    ops.clipboardHasText = [](void* c) { return self(c).clipboard.has_value(); };
    ops.clipboardText = [](void* c) { return self(c).clipboard.value_or(std::string()); };
    ops.clipboardTextSet = [](void* c, const std::string& text) -> Status {
        // A refusal leaves the earlier clipboard text in place.
        if (self(c).clipboard_refuses) return fail(Error::BackendError);
        self(c).clipboard = text;
        return {};
    };
    ops.drawClippedTriangles = [](void* c, std::optional<Texture> texture, std::span<const Vertex> vertexes,
                                  std::span<const std::uint16_t> indices, std::optional<RectPhysical> clip) -> Status {
        if (self(c).geometry_error) return fail(*self(c).geometry_error);
        // The spans only borrow the caller's lists, so the contents are copied to be there for
        // checks after the call.
        self(c).geometry.push_back(BackendDraw{texture, std::vector<Vertex>(vertexes.begin(), vertexes.end()),
                                               std::vector<std::uint16_t>(indices.begin(), indices.end()), clip});
        return {};
    };
    ops.textureCreate = [](void* c, std::span<const PixelRgba> pixels,
                           const TextureDescription& d) -> Result<Texture> {
        if (self(c).create_error) return fail(*self(c).create_error);
        if (d.format != 0) return fail(Error::NotImplemented);
        auto& made = self(c).created_textures;
        Texture t;
        // The handle is a running number, not an address, and must not be dereferenced. The first
        // is 1, so none is null; destroying a texture leaves `created_textures` as it is, so its
        // number is not given out again.
        t.handle = reinterpret_cast<void*>(static_cast<std::uintptr_t>(made.size() + 1));
        t.width = d.width;
        t.height = d.height;
        t.format = d.format;
        t.interpolation = d.interpolation;
        t.wrap_horizontal = d.wrap_horizontal;
        t.wrap_vertical = d.wrap_vertical;
        made.push_back(BackendTexture{t, std::vector<PixelRgba>(pixels.begin(), pixels.end())});
        return t;
    };
    ops.textureUpdate = [](void* c, const Texture& t, std::span<const PixelRgba> pixels, std::uint32_t pitch) {
        if (self(c).update_refuses) return false;
        self(c).texture_updates.push_back(
            BackendTextureUpdate{t, std::vector<PixelRgba>(pixels.begin(), pixels.end()), pitch});
        return true;
    };
    ops.textureDestroy = [](void* c, Texture t) { self(c).destroyed_textures.push_back(t); };
    ops.running = &backend.running;
    return ops;
}

TestBackend& testBackendOf(Window& win) { return self(win.backend.context); }

RenderOps recordingRenderOps() {
    RenderOps ops;
    ops.renderText = [](Window& win, const RenderTextOptions& o) -> Status {
        RecordedDraw d;
        d.kind = RenderCommandKind::text;
        d.text = std::string(o.text);
        d.rect = o.rs.r;
        // The window's alpha is already worked into this colour, and `record` stores the alpha
        // separately as well. Fills and strokes keep the colour they were handed.
        d.color = colorWithWindowAlpha(o.color, win.alpha);
        record(win, std::move(d));
        return {};
    };
    // The target rectangle is ignored, so the record's `rect` keeps its default.
    ops.drawTextureQuad = [](Window& win, const Texture& t, const ScaledRect&, const TextureQuadOptions& o) -> Status {
        RecordedDraw d;
        d.kind = RenderCommandKind::texture;
        d.texture = t;
        d.color = colorWithWindowAlpha(o.color, win.alpha);
        record(win, std::move(d));
        return {};
    };
    ops.buildConvexFillTriangles = [](Window& win, std::span<const Point> pts,
                                      const FillConvexOptions& o) -> Result<Triangles> {
        return recordPath(win, RenderCommandKind::convex_fill, pts, pts.size(), o.color);
    };
    ops.buildFillTriangles = [](Window& win, std::span<const std::vector<Point>> contours, Color color,
                                float) -> Result<Triangles> {
        // The count covers all contours but the outline only the first: contours of 4 and 3 points
        // are recorded as 7 points with an outline of 4.
        std::size_t points = 0;
        for (const auto& c : contours) points += c.size();
        std::span<const Point> first = contours.empty() ? std::span<const Point>() : contours.front();
        return recordPath(win, RenderCommandKind::path_fill, first, points, color);
    };
    ops.buildStrokeTriangles = [](Window& win, std::span<const Point> pts,
                                  const StrokeOptions& o) -> Result<Triangles> {
        return recordPath(win, RenderCommandKind::stroke, pts, pts.size(), o.color);
    };
    ops.submitTriangles = [](Window& win, Triangles& mesh, std::optional<Texture> texture) -> Status {
        RecordedDraw d;
        d.kind = RenderCommandKind::triangles;
        // Copied, as the caller keeps its mesh. Nothing is passed on to `drawClippedTriangles`, so
        // this adds to `draws` and not to `geometry`.
        d.mesh = mesh;
        d.texture = texture;
        record(win, std::move(d));
        return {};
    };
    return ops;
}

}  // namespace ridaz::vodi
