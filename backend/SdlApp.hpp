// The program's entry and SDL's four application callbacks: init brings up
// SDL, the window, the toolkit window and the application; iterate runs one
// frame and then sleeps until the next event or the toolkit's next wake-up;
// event turns SDL events into toolkit events; quit tears everything down.
//
// `sdlMain` runs once per process: SDL's callback loop cannot be entered twice.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include "backend/SdlBackend.hpp"
#include "core/foundation/Error.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {

// The application the runner drives, as a table of operations.
struct App {
    void* context = nullptr;
    InitOptions options;
    // Start-up, run inside the first frame. A failure ends the program.
    Status (*init)(void* context, Window& win) = nullptr;
    // One frame of the application's GUI; false closes the program.
    bool (*frame)(void* context, Window& win) = nullptr;
    // The application's timed work between frames, on the window's clock:
    // called after each frame and whenever its time has come, it does what
    // is due without drawing, asks for a frame (refresh) only when that
    // changes what the window shows, and returns when it is next due; none
    // when nothing is, until the next frame or wake-up.
    std::optional<std::int64_t> (*idle)(void* context, Window& win, std::int64_t now_ns) = nullptr;
    // Teardown, before the window goes; runs only after a start-up that ran.
    void (*deinit)(void* context) = nullptr;
};

// What the runner keeps for the whole process.
struct Runner {
    const App* app = nullptr;
    bool running = true;
    bool skip_next_wait = false;  // a resize was routed: the next frame does not wait
    bool app_started = false;
    // Between two frames: whether the loop has waited since the last one,
    // whether an input event came since, when the toolkit wants its next
    // frame (none: not before an event) and when the application's timed
    // work is next due.
    bool waited = false;
    bool input_since_frame = false;
    std::optional<std::int64_t> toolkit_due_ns;
    std::optional<std::int64_t> app_due_ns;
    // The loop's waits between frames, for tests that step its clock: the
    // count goes up as a wait begins, after `wait_micros` holds how long it
    // may last (kWaitForEvent: until an event); `waits_ended` goes up as it
    // ends, so the two differ while the loop sits in a wait.
    std::atomic<std::uint64_t> waits{0};
    std::atomic<std::uint64_t> waits_ended{0};
    std::atomic<std::uint32_t> wait_micros{0};
    SDLBackend backend;
    Window window;
};

// Prepares SDL (metadata, log routing), runs the callback loop and returns the
// process's exit status.
int sdlMain(const App& app);

// The runner of the loop that is running, for tests that look inside it
// (from the GUI thread only); null outside sdlMain.
Runner* sdlRunner();

// The wait for events after a frame: none for 0, until an event for
// kWaitForEvent, else that many µs rounded up to whole milliseconds.
std::uint32_t waitMillisFromMicros(std::uint32_t micros);

}  // namespace ridaz::vodi
