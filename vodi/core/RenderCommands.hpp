// Recording drawing calls while a frame is built, and replaying them at its end.
//
// The core does not tessellate or draw itself: it reaches the rendering layer
// through `RenderOps`, a table of operations the window holds. The rendering
// layer fills it with its own operations; tests fill it with recording ones.
#pragma once

#include <optional>
#include <span>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/RenderCommand.hpp"

namespace ridaz::vodi {

struct Window;

struct RenderOps {
    Status (*renderText)(Window& win, const RenderTextOptions& options) = nullptr;
    Status (*drawTextureQuad)(Window& win, const Texture& texture, const ScaledRect& rs,
                              const TextureQuadOptions& options) = nullptr;
    Result<Triangles> (*buildConvexFillTriangles)(Window& win, std::span<const Point> points,
                                                  const FillConvexOptions& options) = nullptr;
    Result<Triangles> (*buildFillTriangles)(Window& win, std::span<const std::vector<Point>> contours, Color color,
                                            float fade) = nullptr;
    Result<Triangles> (*buildStrokeTriangles)(Window& win, std::span<const Point> points,
                                              const StrokeOptions& options) = nullptr;
    Status (*submitTriangles)(Window& win, Triangles& mesh, std::optional<Texture> texture) = nullptr;
};

// Appends the command to the list that receives recorded drawing (the
// current subwindow's, or the redirected target), stamped with the window's
// clip, alpha, snap and kerning flags.
void addRenderCommand(Window& win, RenderCommandPayload payload, bool after);

// Draws the commands in order with the window rendering directly, each with
// the drawing state it was recorded under. A command whose mesh would need
// more vertices than 16-bit indices address is skipped and the rest drawn;
// any other error stops the list. The first error is returned. The window's
// drawing state is as before afterwards.
Status renderCommandsReplay(Window& win, RenderCommandList& list);

// A floating widget's drawing goes to its own subwindow's lists while this
// scope is open; at its end whatever the scope collected is moved into the
// after list so it lands above the subwindow's normal drawing.
struct RenderFrontToBack {
    RenderCommandList normal;
    RenderCommandList after;
    bool saved_render_directly = false;
    RenderCommandList* saved_target = nullptr;
    RenderCommandList* saved_after_target = nullptr;
};

RenderFrontToBack renderFrontToBackStart(Window& win);
void renderFrontToBackEnd(Window& win, RenderFrontToBack& scope);

}  // namespace ridaz::vodi
