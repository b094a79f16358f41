// A drawing call recorded while a frame is built, replayed by Window end.
//
// Drawing is recorded rather than done at once so that each subwindow's
// drawing lands above the subwindows below it, whatever order the code drew
// in. Every command owns copies of what it needs: the caller's points, text
// and meshes may be gone by the time the frame ends.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vodi/core/Geometry.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

// Text: the options with their own copies of text and kerning gate. The
// replay points options.text and options.kern_in at the copies.
struct TextCommand {
    RenderTextOptions options;
    std::string text;
    std::optional<std::vector<std::uint32_t>> kern_in;
};

// A textured quad, as drawTextureQuad takes it.
struct TextureCommand {
    Texture texture;
    ScaledRect rs;
    TextureQuadOptions options;
};

// A convex outline filled with an anti-aliased fringe.
struct ConvexFillCommand {
    std::vector<Point> points;
    FillConvexOptions options;
};

// Closed contours filled by nesting (outlines, holes, islands).
struct PathFillCommand {
    std::vector<std::vector<Point>> contours;
    Color color;
    float fade = 0;
};

// A polyline or closed outline of some thickness.
struct StrokeCommand {
    std::vector<Point> points;
    StrokeOptions options;
};

// A finished mesh, optionally textured.
struct TrianglesCommand {
    Triangles mesh;
    std::optional<Texture> texture;
};

enum class RenderCommandKind : std::uint8_t { text, texture, convex_fill, path_fill, stroke, triangles };

using RenderCommandPayload =
    std::variant<TextCommand, TextureCommand, ConvexFillCommand, PathFillCommand, StrokeCommand, TrianglesCommand>;

// One recorded call, stamped with the window's drawing state at the time.
struct RenderCommand {
    RectPhysical clip;
    float alpha = 1;
    bool pixel_snap = true;
    bool text_kerning = true;
    RenderCommandPayload payload;
};

inline RenderCommandKind renderCommandKind(const RenderCommand& c) {
    return static_cast<RenderCommandKind>(c.payload.index());
}

using RenderCommandList = std::vector<RenderCommand>;

}  // namespace ridaz::vodi
