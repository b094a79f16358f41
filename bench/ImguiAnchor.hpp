// Dear ImGui is the anchor the toolkit's benchmarks are measured against (and
// is used nowhere else). This starts its context the same way for each of them:
// a display of the given size, no settings file left behind, 60 frames a
// second, and the default font atlas built so that no frame pays for it.
#pragma once

#include <imgui.h>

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

}  // namespace ridaz::bench
