/*
 * Drawing calls are appended to a command list with a snapshot of the window's drawing state, and
 * later handed in order to the operations in win.render_ops. Text, quads and finished meshes go
 * straight to one operation, while fills and strokes are built into a mesh first and then
 * submitted. The window carries the shared state: its target pointers choose the receiving list,
 * and replay overwrites its drawing state for each command. A front-to-back scope swaps the same
 * target pointers, so start and end must be paired, inner scopes closing before outer ones.
 */
#include "vodi/core/RenderCommands.hpp"

#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// Falls back to the bottom layer when current_subwindow names no layer in the list. The reference
// points into a vector, so it must not be kept across adding or removing layers.
Subwindow& currentSubwindow(Window& win) {
    require(!win.subwindows.empty(), "render command recorded with no subwindow");
    if (Subwindow* sw = subwindowFind(win.subwindows, win.current_subwindow)) return *sw;
    return win.subwindows.front();
}

// Table entries start out null and are checked only when a command needs them, so a partly filled
// table works until a command reaches an empty entry, which is fatal.
template <class F>
F& requireOp(F* op, const char* name) {
    if (!op) fatal(std::string("render operation missing from the window's table: ") + name);
    return *op;
}

Status replayOne(Window& win, RenderCommand& cmd) {
    const RenderOps& ops = win.render_ops;
    return std::visit(
        [&](auto& c) -> Status {
            using T = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<T, TextCommand>) {
                // Works on a copy so the recorded command stays unchanged. The views are set here
                // and not at recording time because a short string's characters change address
                // when the command is moved, for instance as its list grows.
                RenderTextOptions options = c.options;
                options.text = c.text;
                if (c.kern_in) options.kern_in = std::span<const std::uint32_t>(*c.kern_in);
                return requireOp(ops.renderText, "renderText")(win, options);
            } else if constexpr (std::is_same_v<T, TextureCommand>) {
                return requireOp(ops.drawTextureQuad, "drawTextureQuad")(win, c.texture, c.rs, c.options);
            } else if constexpr (std::is_same_v<T, TrianglesCommand>) {
                return requireOp(ops.submitTriangles, "submitTriangles")(win, c.mesh, c.texture);
            } else {
                // Result needs some starting value; each of the three branches below overwrites
                // this error.
                Result<Triangles> mesh = fail(Error::Unexpected);
                if constexpr (std::is_same_v<T, ConvexFillCommand>) {
                    FillConvexOptions o = c.options;
                    // win.alpha holds the command's recorded alpha at this point, set by
                    // renderCommandsReplay. It goes into the colour before the mesh is built, as
                    // the fill and stroke builders are given the final colour.
                    o.color = colorWithWindowAlpha(o.color, win.alpha);
                    mesh = requireOp(ops.buildConvexFillTriangles, "buildConvexFillTriangles")(win, c.points, o);
                } else if constexpr (std::is_same_v<T, PathFillCommand>) {
                    mesh = requireOp(ops.buildFillTriangles, "buildFillTriangles")(
                        win, c.contours, colorWithWindowAlpha(c.color, win.alpha), c.fade);
                } else {
                    StrokeOptions o = c.options;
                    o.color = colorWithWindowAlpha(o.color, win.alpha);
                    mesh = requireOp(ops.buildStrokeTriangles, "buildStrokeTriangles")(win, c.points, o);
                }
                if (!mesh) return fail(mesh.error());
                return requireOp(ops.submitTriangles, "submitTriangles")(win, *mesh, std::nullopt);
            }
        },
        cmd.payload);
}

}  // namespace

void addRenderCommand(Window& win, RenderCommandPayload payload, bool after) {
    Subwindow& sw = currentSubwindow(win);
    RenderCommand cmd{win.clip_rect, win.alpha, win.pixel_snap, win.text_kerning, std::move(payload)};
    // The two targets redirect independently: with only render_cmds_target set, a command with
    // after == true still goes to the subwindow's own after list. A subwindow must exist even when
    // both are redirected, since it is looked up first.
    RenderCommandList* list = after ? (win.render_cmds_after_target ? win.render_cmds_after_target : &sw.render_cmds_after)
                                    : (win.render_cmds_target ? win.render_cmds_target : &sw.render_cmds);
    try {
        list->push_back(std::move(cmd));
    } catch (const std::bad_alloc&) {
        // The caller gets no error back: the command is logged as lost and the frame goes on
        // without it.
        logCallSiteError("addRenderCommand", Error::OutOfMemory,
                         after ? "Could not append to render_cmds_after" : "Could not append to render_cmds");
    }
}

Status renderCommandsReplay(Window& win, RenderCommandList& list) {
    RectPhysical clip = win.clip_rect;
    float alpha = win.alpha;
    bool snap = win.pixel_snap;
    bool kerning = win.text_kerning;
    bool directly = win.render_directly;
    // Marks the window as drawing directly, since a call that recorded instead could append to the
    // very list being walked and invalidate the loop.
    win.render_directly = true;
    Status result;
    for (RenderCommand& cmd : list) {
        win.clip_rect = cmd.clip;
        win.alpha = cmd.alpha;
        win.pixel_snap = cmd.pixel_snap;
        win.text_kerning = cmd.text_kerning;
        Status st = replayOne(win, cmd);
        if (st) continue;
        // A shape too big for 16-bit indices loses only itself: what was
        // drawn after it does not depend on it. The first such error is the
        // one reported for the list.
        if (st.error() == Error::TooManyVertices) {
            if (result) result = st;
            continue;
        }
        result = st;
        break;
    }
    // Both ways out of the loop, its end and the break, pass through here, so a failed command
    // does not leave its clip or alpha on the window.
    win.clip_rect = clip;
    win.alpha = alpha;
    win.pixel_snap = snap;
    win.text_kerning = kerning;
    win.render_directly = directly;
    return result;
}

RenderFrontToBack renderFrontToBackStart(Window& win) {
    RenderFrontToBack scope;
    scope.saved_render_directly = win.render_directly;
    scope.saved_target = win.render_cmds_target;
    scope.saved_after_target = win.render_cmds_after_target;
    win.render_directly = false;
    // With both targets null, addRenderCommand falls through to the lists of whichever subwindow
    // is current, even if an outer caller had redirected recording.
    win.render_cmds_target = nullptr;
    win.render_cmds_after_target = nullptr;
    return scope;
}

void renderFrontToBackEnd(Window& win, RenderFrontToBack& scope) {
    win.render_directly = scope.saved_render_directly;
    win.render_cmds_target = scope.saved_target;
    win.render_cmds_after_target = scope.saved_after_target;
    // Chosen after the targets are restored, so a nested scope delivers into the list its outer
    // caller had set. Without one, the subwindow current at this moment receives the commands.
    RenderCommandList& into = win.render_cmds_after_target ? *win.render_cmds_after_target
                                                           : currentSubwindow(win).render_cmds_after;
    auto append = [&](RenderCommandList& from, const char* message) {
        try {
            // Reserving first makes each list all or nothing: if memory runs out, no command has
            // been moved yet, and the pushes below need no further growth. A list that fails here
            // is logged and then dropped by the clear at the end.
            into.reserve(into.size() + from.size());
        } catch (const std::bad_alloc&) {
            logCallSiteError("deinit", Error::OutOfMemory, message);
            return;
        }
        for (RenderCommand& c : from) into.push_back(std::move(c));
    };
    append(scope.after, "RenderFrontToBack could not insert after to render_cmds_after");
    append(scope.normal, "RenderFrontToBack could not insert normal to render_cmds_after");
    scope.after.clear();
    scope.normal.clear();
}

}  // namespace ridaz::vodi
