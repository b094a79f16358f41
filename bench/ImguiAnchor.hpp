// Dear ImGui is the anchor the toolkit's benchmarks are measured against (and
// is used nowhere else). This starts its context the same way for each of them:
// a display of the given size, no settings file left behind, 60 frames a
// second, and the default font atlas built so that no frame pays for it.
#pragma once

#include <benchmark/benchmark.h>
#include <imgui.h>

#include "bench/TableInput.hpp"

namespace ridaz::bench {

inline ImGuiIO& imguiAnchorStart(float width, float height) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(width, height);
    io.IniFilename = nullptr;
    io.DeltaTime = 1.0f / 60;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
    return io;
}

// A table benchmark's step as Dear ImGui's input.
inline void imguiTableInput(ImGuiIO& io, const TableInputStep& step) {
    io.MouseWheel = step.wheel;
    if (step.pointer_y) io.MousePos = ImVec2(400, *step.pointer_y);
}

// Times frames of one window-filling table: `table()` draws inside the
// window; five warm frames, then one frame per iteration after its input.
template <class Table>
void imguiTableFrames(benchmark::State& state, TableInput input, float width, float height, float row_height,
                      Table table) {
    ImGuiIO& io = imguiAnchorStart(width, height);
    float y = 400;
    io.MousePos = ImVec2(400, y);
    auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(width, height));
        ImGui::Begin("table", nullptr, ImGuiWindowFlags_NoDecoration);
        table();
        ImGui::End();
        ImGui::Render();
        benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
    };
    for (int warm = 0; warm < 5; ++warm) frame();
    for (auto _ : state) {
        imguiTableInput(io, nextTableInput(input, y, 400, row_height));
        frame();
    }
    ImGui::DestroyContext();
}

}  // namespace ridaz::bench
