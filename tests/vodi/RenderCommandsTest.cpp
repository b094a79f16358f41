/*
 * Checks how draw commands are recorded while a frame is built and replayed when it ends. Inside
 * the lambda passed to frame, addRenderCommand files each command under the current subwindow, its
 * last argument choosing between the normal list and the after list. The backend logs what the
 * replay draws, so checks on backend.draws follow the frame call, while checks on the lists
 * themselves sit inside the lambda. The later tests cover a failing draw and lists that are
 * swapped out for a while.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TestSupport.hpp"
#include "tests/vodi/WindowFixture.hpp"
#include "vodi/core/ToolkitLog.hpp"

namespace ridaz::vodi::test {
namespace {

using RecordedDrawing = WindowFixture;

// All points coincide at the origin, since the tests look only at a fill's colour, point count and
// place in the order.
ConvexFillCommand fill(Color c, std::size_t points = 3) {
    return ConvexFillCommand{std::vector<Point>(points, Point{}), FillConvexOptions{c, 1, {}}};
}
StrokeCommand stroke(Color c, bool after) {
    return StrokeCommand{{Point{0, 0}, Point{1, 1}}, StrokeOptions{after, 2, c, false, EndcapStyle::none}};
}

// A fill or stroke is logged twice, first as the operation and then as its mesh. Skipping the
// triangles entries leaves one colour per command.
std::vector<Color> fillColors(const std::vector<RecordedDraw>& draws) {
    std::vector<Color> out;
    for (const RecordedDraw& d : draws)
        if (d.kind != RenderCommandKind::triangles) out.push_back(d.color);
    return out;
}

// The commands are recorded in the order 4, 3, 2, 1 by red value and must be drawn as 1, 2, 3, 4,
// so recording order alone cannot make this pass.
TEST_F(RecordedDrawing, LayersAreDrawnBottomToTopEachWithItsAfterListLast) {
    const Color mainFill{1, 0, 0, 255}, mainRing{2, 0, 0, 255}, floatFill{3, 0, 0, 255}, floatRing{4, 0, 0, 255};
    frame(kMs, [&] {
        // The floating layer is drawn first in code order but sits on top.
        ASSERT_TRUE(subwindowAdd(win.subwindows, 50, Rect{}, RectPhysical{}, false, std::nullopt, true));
        win.current_subwindow = 50;
        addRenderCommand(win, stroke(floatRing, true), true);
        addRenderCommand(win, fill(floatFill), false);
        win.current_subwindow = win.id;
        addRenderCommand(win, stroke(mainRing, true), true);
        addRenderCommand(win, fill(mainFill), false);
        EXPECT_TRUE(backend.draws.empty());  // nothing is drawn while the frame is built
    });
    EXPECT_EQ(fillColors(backend.draws), (std::vector<Color>{mainFill, mainRing, floatFill, floatRing}));
    // Commands left behind here would be drawn again by the next frame.
    for (const Subwindow& s : win.subwindows) {
        EXPECT_TRUE(s.render_cmds.empty());
        EXPECT_TRUE(s.render_cmds_after.empty());
    }
}

TEST_F(RecordedDrawing, EachCommandIsDrawnWithTheStateItWasRecordedUnder) {
    frame(kMs, [&] {
        win.clip_rect = RectPhysical{10, 10, 5, 5};
        win.alpha = 0.5f;
        addRenderCommand(win, fill(Color{9, 9, 9, 255}), false);
        win.alpha = 1.5f;  // above 1 leaves colours as they are
        addRenderCommand(win, fill(Color{8, 8, 8, 200}), false);
        // Put back before the frame ends, so the checks below compare against the values the
        // replay started from.
        win.clip_rect = win.rect_pixels;
        win.alpha = 1;
    });
    ASSERT_EQ(backend.draws.size(), 4u);  // each fill, then its mesh
    EXPECT_EQ(backend.draws[0].clip, (RectPhysical{10, 10, 5, 5}));
    // 255 at alpha 0.5 is 127.5, cut down to 127.
    EXPECT_EQ(backend.draws[0].color.a, 127);
    EXPECT_EQ(backend.draws[1].alpha, 0.5f);
    EXPECT_EQ(backend.draws[2].color.a, 200);
    EXPECT_EQ(win.clip_rect, win.rect_pixels);  // the replay put the window's state back
    EXPECT_EQ(win.alpha, 1);
    EXPECT_FALSE(win.render_directly);
}

TEST_F(RecordedDrawing, EverySortOfCommandReachesItsOperation) {
    frame(kMs, [&] {
        // This string dies with the lambda, before the replay runs, so a command that only pointed
        // at it would read freed memory.
        std::string text = "temporary";
        TextCommand t;
        t.text = text;
        t.options.text = text;
        addRenderCommand(win, std::move(t), false);
        text.assign("overwritten");  // the command keeps its own copy
        // The handle is merely a non-null value with no object behind it, so it must not be
        // dereferenced.
        addRenderCommand(win, TextureCommand{Texture{reinterpret_cast<void*>(1), 2, 2}, {}, {}}, false);
        addRenderCommand(win, fill(Color{}, 4), false);
        addRenderCommand(win, PathFillCommand{{{Point{}, Point{}, Point{}}, {Point{}, Point{}, Point{}}}, Color{}, 1},
                         false);
        addRenderCommand(win, stroke(Color{}, false), false);
        addRenderCommand(win, TrianglesCommand{Triangles{{Vertex{}, Vertex{}, Vertex{}}, {0, 1, 2}, {}}, std::nullopt},
                         false);
    });
    std::vector<RenderCommandKind> kinds;
    for (const RecordedDraw& d : backend.draws) kinds.push_back(d.kind);
    using K = RenderCommandKind;
    // Six commands give nine entries: the convex fill, path fill and stroke each add a mesh, while
    // text, texture and ready-made triangles add one entry apiece.
    EXPECT_EQ(kinds, (std::vector<K>{K::text, K::texture, K::convex_fill, K::triangles, K::path_fill, K::triangles,
                                     K::stroke, K::triangles, K::triangles}));
    EXPECT_EQ(backend.draws[0].text, "temporary");
    EXPECT_EQ(backend.draws[2].points, 4u);
    // The path's two rings of three points are counted together.
    EXPECT_EQ(backend.draws[4].points, 6u);
    EXPECT_EQ(backend.draws.back().mesh.indices.size(), 3u);
}

TEST_F(RecordedDrawing, AFailedDrawDropsTheRestOfItsListOnly) {
    ridaz::test::LogCapture log;
    win.render_ops.drawTextureQuad = [](Window&, const Texture&, const ScaledRect&,
                                        const TextureQuadOptions&) -> Status { return fail(Error::BackendError); };
    frame(kMs, [&] {
        // Recorded first so that its failure comes before the fill in the same list; the stroke
        // survives because it waits in the after list.
        addRenderCommand(win, TextureCommand{}, false);
        addRenderCommand(win, fill(Color{1, 1, 1, 255}), false);  // dropped
        addRenderCommand(win, stroke(Color{2, 2, 2, 255}, true), true);
    });
    EXPECT_EQ(fillColors(backend.draws), (std::vector<Color>{Color{2, 2, 2, 255}}));
    EXPECT_NE(log.lines.find("endRendering got BackendError: Failed to render commands for subwindow " + hexId(win.id)),
              std::string::npos);
}

TEST_F(RecordedDrawing, ARedirectedTargetReceivesNormalDrawing) {
    frame(kMs, [&] {
        RenderCommandList target;
        win.render_cmds_target = &target;
        addRenderCommand(win, fill(Color{}), false);
        addRenderCommand(win, stroke(Color{}, true), true);
        // The target is local to the lambda, so the pointer must be cleared before the replay.
        win.render_cmds_target = nullptr;
        EXPECT_EQ(target.size(), 1u);
        EXPECT_TRUE(win.subwindows[0].render_cmds.empty());
        // The redirect covers normal commands only; the stroke still goes to the subwindow's own
        // after list.
        EXPECT_EQ(win.subwindows[0].render_cmds_after.size(), 1u);
    });
}

TEST_F(RecordedDrawing, AFrontToBackScopeRestoresTheTargetsAndLandsInTheAfterList) {
    frame(kMs, [&] {
        // A redirect and direct drawing are both switched on first, so that start has something to
        // set aside and end has something to restore.
        RenderCommandList outer;
        win.render_cmds_target = &outer;
        win.render_directly = true;
        RenderFrontToBack scope = renderFrontToBackStart(win);
        EXPECT_FALSE(win.render_directly);
        EXPECT_EQ(win.render_cmds_target, nullptr);
        scope.normal.push_back(RenderCommand{{}, 1, true, true, fill(Color{5, 5, 5, 255})});
        scope.after.push_back(RenderCommand{{}, 1, true, true, fill(Color{6, 6, 6, 255})});
        renderFrontToBackEnd(win, scope);
        EXPECT_EQ(win.render_cmds_target, &outer);
        EXPECT_TRUE(win.render_directly);
        // The scope has just restored these settings, and outer is about to go out of scope, so
        // both are reset by hand.
        win.render_directly = false;
        win.render_cmds_target = nullptr;
        ASSERT_EQ(win.subwindows[0].render_cmds_after.size(), 2u);
        EXPECT_TRUE(scope.normal.empty());
    });
    // The scope's after list is drawn ahead of its normal list, hence 6 before 5.
    EXPECT_EQ(fillColors(backend.draws), (std::vector<Color>{Color{6, 6, 6, 255}, Color{5, 5, 5, 255}}));
}

}  // namespace
}  // namespace ridaz::vodi::test
