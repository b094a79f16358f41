// The program: the application shell driven by the SDL runner. `main` calls
// `ridazMain` with no hooks; the headless harness of the tests calls the
// same entry with hooks, so what the tests drive is the real program.
#pragma once

#include <string_view>

#include "backend/SdlBackend.hpp"
#include "vodi/core/FrameProbe.hpp"

namespace ridaz::vodi {
struct Window;
}

namespace ridaz {

struct AppState;

// Set to "1", the toolkit's debug window opens at start.
inline constexpr std::string_view kDebugWindowVariable = "RIDAZ_DEBUG_WINDOW";

struct ProgramHooks {
    vodi::InitOptions window;               // the program's own window options by default
    vodi::FrameProbe* probe = nullptr;      // installed on the toolkit window at start
    // Runs on the GUI thread at the start of every frame, before the
    // application draws: a script looks at the last frame and acts here.
    void* context = nullptr;
    void (*beforeFrame)(void* context, AppState& app, vodi::Window& win) = nullptr;
};

// Runs the program in this process (once: SDL's loop cannot be entered
// twice); the process's exit status.
int ridazMain(const ProgramHooks& hooks = {});

}  // namespace ridaz
