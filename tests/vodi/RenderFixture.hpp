// A window on the scripted test backend that draws through the real
// rendering layer, so the backend receives the meshes the tessellators built.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/testing/TestBackend.hpp"

namespace ridaz::vodi::test {

struct RenderFixture : ::testing::Test {
    TestBackend backend;
    Window win;

    void SetUp() override { ASSERT_TRUE(windowInit(win, WindowInit{testBackendOps(backend), renderOps()})); }

    // Opens a frame; `directly` draws at once instead of recording.
    void begin(bool directly = true) {
        testAdvance(backend, 16'000'000);
        ASSERT_TRUE(windowBegin(win, windowClockNow(win)));
        win.render_directly = directly;
    }
    void end() { ASSERT_TRUE(windowEnd(win, WindowEndOptions{false, false})); }

    // The recorded drawing of the main subwindow this frame.
    RenderCommandList& recorded() { return win.subwindows.front().render_cmds; }
    RenderCommandList& recordedAfter() { return win.subwindows.front().render_cmds_after; }
};

inline bool near(Point a, Point b, float eps = 1e-4f) { return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps; }

inline bool near(const RectPhysical& a, const RectPhysical& b, float eps = 1e-4f) {
    return std::abs(a.x - b.x) <= eps && std::abs(a.y - b.y) <= eps && std::abs(a.w - b.w) <= eps &&
           std::abs(a.h - b.h) <= eps;
}

inline std::vector<Point> positions(const Triangles& t) {
    std::vector<Point> out;
    for (const Vertex& v : t.vertexes) out.push_back(v.pos);
    return out;
}

inline std::vector<Point> positions(const std::vector<Vertex>& vs) {
    std::vector<Point> out;
    for (const Vertex& v : vs) out.push_back(v.pos);
    return out;
}

}  // namespace ridaz::vodi::test
