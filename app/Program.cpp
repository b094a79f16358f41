#include "app/Program.hpp"

#include <memory>

#include "app/AppLifecycle.hpp"
#include "app/shell/AppState.hpp"
#include "app/Frame.hpp"
#include "app/shell/RtlText.hpp"
#include "backend/SdlApp.hpp"
#include "core/foundation/Environment.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/debug/Debug.hpp"

namespace ridaz {

namespace {

struct Program {
    const ProgramHooks* hooks = nullptr;
    AppState app;
};

Status programInit(void* context, vodi::Window& win) {
    auto& p = *static_cast<Program*>(context);
    win.probe = p.hooks->probe;
    RIDAZ_TRY(appInitCallback(&p.app, win));
    // The toolkit's inspector is for developers only: nothing in the window
    // opens it, so a switch read at start does.
    if (envGet(p.app.vault.env, kDebugWindowVariable) == "1") vodi::debugState().open = true;
    // From now on every text a view shows passes through it.
    vodi::text_display_hook = rtlDisplayText;
    return {};
}

bool programFrame(void* context, vodi::Window& win) {
    auto& p = *static_cast<Program*>(context);
    if (p.hooks->beforeFrame) p.hooks->beforeFrame(p.hooks->context, p.app, win);
    return frame(p.app);
}

std::optional<std::int64_t> programIdle(void* context, vodi::Window&, std::int64_t now_ns) {
    return idleWork(static_cast<Program*>(context)->app, now_ns);
}

void programDeinit(void* context) { appDeinitCallback(&static_cast<Program*>(context)->app); }

}  // namespace

int ridazMain(const ProgramHooks& hooks) {
    // The state outlives the loop: workers hold its address until teardown joins them.
    auto program = std::make_unique<Program>();
    program->hooks = &hooks;
    program->app.vault.env = processEnvironment();
    vodi::App app;
    app.context = program.get();
    app.options = hooks.window;
    app.init = programInit;
    app.frame = programFrame;
    app.idle = programIdle;
    app.deinit = programDeinit;
    return vodi::sdlMain(app);
}

}  // namespace ridaz
