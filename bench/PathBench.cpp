// Tessellation throughput of the shapes every frame is made of: a rounded
// rectangle fill (radius 8, fade 1), the closed stroke of its outline, and a
// general fill of an outline with a hole. Each measures building the outline
// and its mesh, in shapes and vertices per second.
//
// Side by side, when it is installed: Dear ImGui's draw list on the same
// shapes (anti-aliased fill and stroke). Its draw list has no fill for
// shapes with holes, so the hole fill is set beside its convex fill of the
// outer outline alone: a lower bound, not an equal.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <numbers>
#include <vector>

#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/testing/TestBackend.hpp"

#ifdef RIDAZ_BENCH_IMGUI
#include <imgui.h>
#endif

namespace {

using namespace ridaz::vodi;

constexpr RectPhysical kRect{10, 10, 200, 40};
constexpr float kRadius = 8;

void countShape(benchmark::State& state, std::size_t vertices) {
    state.SetItemsProcessed(state.iterations());
    state.counters["vertices"] =
        benchmark::Counter(static_cast<double>(vertices) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["mesh_vertices"] = static_cast<double>(vertices);
}

void vodiRoundedRectFill(benchmark::State& state) {
    std::size_t vertices = 0;
    for (auto _ : state) {
        PathBuilder b;
        pathAddRect(b, kRect, cornersAll(Corner{CornerKind::round, kRadius, 0}));
        auto mesh = pathBuildConvexFillTriangles(b.points, FillConvexOptions{Color{200, 100, 50, 255}, 1, {}});
        if (!mesh) std::abort();
        vertices = mesh->vertexes.size();
        benchmark::DoNotOptimize(mesh->indices.data());
    }
    countShape(state, vertices);
}
BENCHMARK(vodiRoundedRectFill);

// The two halves of the fill above: building the outline, and the mesh of
// an outline built once.
void vodiRoundedRectOutlineOnly(benchmark::State& state) {
    for (auto _ : state) {
        PathBuilder b;
        pathAddRect(b, kRect, cornersAll(Corner{CornerKind::round, kRadius, 0}));
        benchmark::DoNotOptimize(b.points.data());
    }
}
BENCHMARK(vodiRoundedRectOutlineOnly);
void vodiRoundedRectMeshOnly(benchmark::State& state) {
    PathBuilder b;
    pathAddRect(b, kRect, cornersAll(Corner{CornerKind::round, kRadius, 0}));
    for (auto _ : state) {
        auto mesh = pathBuildConvexFillTriangles(b.points, FillConvexOptions{Color{200, 100, 50, 255}, 1, {}});
        benchmark::DoNotOptimize(mesh->indices.data());
    }
}
BENCHMARK(vodiRoundedRectMeshOnly);

void vodiRoundedRectStroke(benchmark::State& state) {
    TestBackend backend;
    Window win;
    if (!windowInit(win, WindowInit{testBackendOps(backend), renderOps()})) std::abort();
    std::size_t vertices = 0;
    for (auto _ : state) {
        PathBuilder b;
        pathAddRect(b, kRect, cornersAll(Corner{CornerKind::round, kRadius, 0}));
        auto mesh = pathBuildStrokeTriangles(win, b.points, StrokeOptions{false, 2, Color{0, 0, 0, 255}, true});
        if (!mesh) std::abort();
        vertices = mesh->vertexes.size();
        benchmark::DoNotOptimize(mesh->indices.data());
    }
    countShape(state, vertices);
}
BENCHMARK(vodiRoundedRectStroke);

// The rounded rectangle with a circle of radius 12 cut out of its middle.
std::vector<Point> holeCircle() {
    std::vector<Point> hole;
    for (int k = 0; k < 24; ++k) {
        float a = 2 * std::numbers::pi_v<float> * static_cast<float>(k) / 24;
        hole.push_back({110 + 12 * std::cos(a), 30 + 12 * std::sin(a)});
    }
    return hole;
}

void vodiFillWithHole(benchmark::State& state) {
    std::vector<Point> hole = holeCircle();
    std::size_t vertices = 0;
    for (auto _ : state) {
        PathBuilder b;
        pathAddRect(b, kRect, cornersAll(Corner{CornerKind::round, kRadius, 0}));
        std::vector<std::vector<Point>> contours{std::move(b.points), hole};
        auto mesh = pathBuildFillTriangles(contours, Color{200, 100, 50, 255}, 1);
        if (!mesh) std::abort();
        vertices = mesh->vertexes.size();
        benchmark::DoNotOptimize(mesh->indices.data());
    }
    countShape(state, vertices);
}
BENCHMARK(vodiFillWithHole);

#ifdef RIDAZ_BENCH_IMGUI
// A draw list with the shared data of a live context, reset before every
// shape as a new frame would.
struct ImGuiDrawing {
    ImGuiDrawing() {
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(800, 600);
        io.IniFilename = nullptr;
        unsigned char* pixels;
        int w, h;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
        ImGui::NewFrame();
        list = std::make_unique<ImDrawList>(ImGui::GetDrawListSharedData());
        list->Flags = ImDrawListFlags_AntiAliasedFill | ImDrawListFlags_AntiAliasedLines;
    }
    ~ImGuiDrawing() {
        list.reset();
        ImGui::EndFrame();
        ImGui::DestroyContext();
    }
    void reset() {
        list->_ResetForNewFrame();
        list->PushClipRectFullScreen();
    }
    std::unique_ptr<ImDrawList> list;
};

const ImVec2 kMin(kRect.x, kRect.y);
const ImVec2 kMax(kRect.x + kRect.w, kRect.y + kRect.h);

void imguiRoundedRectFill(benchmark::State& state) {
    ImGuiDrawing d;
    std::size_t vertices = 0;
    for (auto _ : state) {
        d.reset();
        d.list->AddRectFilled(kMin, kMax, IM_COL32(200, 100, 50, 255), kRadius);
        vertices = static_cast<std::size_t>(d.list->VtxBuffer.Size);
        benchmark::DoNotOptimize(d.list->IdxBuffer.Data);
    }
    countShape(state, vertices);
}
BENCHMARK(imguiRoundedRectFill);

void imguiRoundedRectStroke(benchmark::State& state) {
    ImGuiDrawing d;
    std::size_t vertices = 0;
    for (auto _ : state) {
        d.reset();
        d.list->AddRect(kMin, kMax, IM_COL32(0, 0, 0, 255), kRadius, 0, 2.0f);
        vertices = static_cast<std::size_t>(d.list->VtxBuffer.Size);
        benchmark::DoNotOptimize(d.list->IdxBuffer.Data);
    }
    countShape(state, vertices);
}
BENCHMARK(imguiRoundedRectStroke);

void imguiConvexOuterOnly(benchmark::State& state) {
    ImGuiDrawing d;
    std::size_t vertices = 0;
    for (auto _ : state) {
        d.reset();
        d.list->PathRect(kMin, kMax, kRadius);
        d.list->PathFillConvex(IM_COL32(200, 100, 50, 255));
        vertices = static_cast<std::size_t>(d.list->VtxBuffer.Size);
        benchmark::DoNotOptimize(d.list->IdxBuffer.Data);
    }
    countShape(state, vertices);
}
BENCHMARK(imguiConvexOuterOnly);
#endif

}  // namespace

BENCHMARK_MAIN();
