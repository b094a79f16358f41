#include "tests/app/support/ProgramHarness.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

#include "app/shell/AppState.hpp"
#include "app/Program.hpp"
#include "backend/SdlApp.hpp"
#include "tests/app/support/WindowPng.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::test {

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Everything the GUI thread and the journey thread share in the child.
struct JourneyState {
    const ProgramRun* run = nullptr;
    std::string report_path;
    std::vector<std::string> lines;

    // The program's clock: far from zero, as a clock counting from boot is.
    std::atomic<std::int64_t> clock_ns{3'600'000'000'000};

    vodi::FrameProbe probe;
    AppState* app = nullptr;
    vodi::Window* win = nullptr;

    // Whose turn it is; the GUI thread waits at the start of each frame
    // while the journey has it.
    std::mutex lock;
    std::condition_variable changed;
    // Typed texts: their events point into them until the run ends.
    std::deque<std::string> typed;
    bool journey_turn = false;
    bool journey_done = false;
    // The loop's last wait (its count) whose length the clock was moved by.
    std::uint64_t stepped_wait = 0;
};

namespace {

std::int64_t clockNow(void* c) { return static_cast<JourneyState*>(c)->clock_ns.load(); }

// A sleep moves the clock as far as it was asked to, a yield a little, so
// that the toolkit's pacing loops end without real time passing.
void clockSleep(void* c, std::int64_t ns) { static_cast<JourneyState*>(c)->clock_ns += std::max<std::int64_t>(ns, 100'000); }

void writeReport(JourneyState& s) {
    std::ofstream out(s.report_path, std::ios::trunc);
    for (const std::string& line : s.lines) out << line << "\n";
}

[[noreturn]] void stalled(JourneyState& s, std::string_view who) {
    s.lines.push_back("FAIL stalled: " + std::string(who));
    writeReport(s);
    ::_exit(3);
}

void beforeFrame(void* c, AppState& app, vodi::Window& win) {
    auto& s = *static_cast<JourneyState*>(c);
    // Keep the last finished frame and the one just begun.
    if (s.probe.frames.size() > 2) s.probe.frames.erase(s.probe.frames.begin(), s.probe.frames.end() - 2);
    std::unique_lock guard(s.lock);
    if (s.journey_done) return;
    s.app = &app;
    s.win = &win;
    s.journey_turn = true;
    s.changed.notify_all();
    if (!s.changed.wait_for(guard, std::chrono::milliseconds(s.run->stall_limit_ms),
                            [&] { return !s.journey_turn || s.journey_done; }))
        stalled(s, "the journey kept its turn");
}

SDL_WindowID windowId() {
    vodi::Runner* runner = vodi::sdlRunner();
    return runner && runner->backend.window ? SDL_GetWindowID(runner->backend.window) : 0;
}

void setOrUnset(const char* name, const std::string& value) {
    if (value.empty())
        unsetenv(name);
    else
        setenv(name, value.c_str(), 1);
}

int childMain(const ProgramRun& run, const std::string& report, const std::function<void(Journey&)>& journey) {
    setOrUnset("VOVIR_IRUR", run.home);
    setOrUnset("VEREV_ADEDU_ZIR", run.vault);
    setOrUnset("DIZUV_UDODIR_EDE", run.server_url);
    setOrUnset("RUZEV_IZ_IZIR", run.ca_file);
    if (run.offscreen) {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
        // The software renderer needs no EGL; the system's EGL driver, once
        // loaded, keeps allocations that the leak checker would report.
        SDL_SetHint(SDL_HINT_EGL_LIBRARY, "ridaz-no-egl.so");
    } else {
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
    }
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");

    JourneyState s;
    s.run = &run;
    s.report_path = report;
    ProgramHooks hooks;
    hooks.window.size = run.size;
    hooks.window.geometry_directory = run.geometry_dir.empty() ? run.home : run.geometry_dir;
    hooks.window.vsync = false;
    hooks.window.clock = vodi::BackendClock{&s, clockNow, clockSleep};
    hooks.probe = &s.probe;
    hooks.context = &s;
    hooks.beforeFrame = beforeFrame;

    std::thread script([&] {
        {
            std::unique_lock guard(s.lock);
            if (!s.changed.wait_for(guard, std::chrono::milliseconds(run.stall_limit_ms), [&] { return s.journey_turn; }))
                stalled(s, "the program drew no frame");
        }
        Journey j(s);
        journey(j);
        bool close = false;
        {
            std::lock_guard guard(s.lock);
            s.journey_done = true;
            s.journey_turn = false;
            close = s.app && !s.app->quit_requested;
            s.changed.notify_all();
        }
        if (close) j.closeWindow();
    });
    int status = ridazMain(hooks);
    {
        // A program that ended while the journey still wanted frames frees it.
        std::lock_guard guard(s.lock);
        if (!s.journey_done) s.lines.push_back("note: the program ended before the journey did");
        s.journey_done = true;
        s.journey_turn = false;
        s.changed.notify_all();
    }
    script.join();
    writeReport(s);
    return status;
}

}  // namespace

AppState& Journey::app() { return *s_.app; }
vodi::Window& Journey::window() { return *s_.win; }

void Journey::frames(int n) {
    for (int i = 0; i < n; ++i) {
        std::unique_lock guard(s_.lock);
        if (s_.journey_done) return;
        s_.journey_turn = false;
        s_.changed.notify_all();
        // Something must wake the loop when nothing else will.
        vodi::refresh(s_.win);
        if (!s_.changed.wait_for(guard, std::chrono::milliseconds(s_.run->stall_limit_ms),
                                 [&] { return s_.journey_turn || s_.journey_done; }))
            stalled(s_, "no frame came");
    }
}

void Journey::advance(std::int64_t ns) { s_.clock_ns += ns; }

namespace {

constexpr std::int64_t kBusyFrameNs = 16'000'000;
constexpr std::int64_t kSettleNs = 10 * kSecondNs;
constexpr std::int64_t kPassFrames = 3;
constexpr std::int64_t kSettleAfterWorkNs = 3 * kSecondNs;
constexpr std::int64_t kRefreshFrames = 1;

// One step of the loop left to itself: the journey gives up its turn
// without asking for a frame and takes it back at the start of the next
// one. A wait of the loop is cut short by a wake-up that asks for no frame
// once the clock has moved as far as the wait would have lasted (a
// millisecond more: a timed wait wakes a little late), but not past
// `until`: the loop then finds nothing due yet and waits again, as after
// any wake-up that brings no input. A wait for an event only moves the
// clock to `until`. The loop then draws a frame, whose start gives the
// journey its turn back, or does its timed work without drawing and waits
// again; that wait is the next step's to step over. True when a frame
// followed.
bool stepLoop(JourneyState& s, std::int64_t until) {
    vodi::Runner* runner = vodi::sdlRunner();
    std::unique_lock guard(s.lock);
    if (s.journey_done || !runner) return false;
    s.journey_turn = false;
    s.changed.notify_all();
    // A wait the loop sits in that no step has stepped over yet: one it
    // began after the last step's wake-up, when that step drew nothing,
    // needs no wake-up of its own to be seen.
    auto unsteppedWait = [&] {
        const std::uint64_t begun = runner->waits.load(std::memory_order_acquire);
        return begun != runner->waits_ended.load(std::memory_order_acquire) && begun != s.stepped_wait;
    };
    const std::int64_t deadline = steadyNowNs() + s.run->stall_limit_ms * 1'000'000;
    for (;;) {
        if (s.changed.wait_for(guard, std::chrono::milliseconds(1), [&] { return s.journey_turn || s.journey_done; })) {
            // Drawn at once: the frame asked for the next one.
            s.clock_ns += kBusyFrameNs;
            return !s.journey_done;
        }
        if (unsteppedWait()) break;
        if (steadyNowNs() > deadline) stalled(s, "the loop neither drew nor waited");
    }
    s.stepped_wait = runner->waits.load(std::memory_order_acquire);
    const std::uint32_t micros = runner->wait_micros.load(std::memory_order_relaxed);
    if (micros != vodi::kWaitForEvent) {
        const std::int64_t full = (std::int64_t{vodi::waitMillisFromMicros(micros)} + 1) * 1'000'000;
        s.clock_ns += std::min(full, std::max<std::int64_t>(until - s.clock_ns, 0));
    } else {
        s.clock_ns = std::max(s.clock_ns.load(), until);
    }
    guard.unlock();
    s.win->backend.wake(s.win->backend.context);
    guard.lock();
    for (;;) {
        if (s.changed.wait_for(guard, std::chrono::milliseconds(1), [&] { return s.journey_turn || s.journey_done; }))
            return !s.journey_done;
        if (unsteppedWait()) return false;
        if (steadyNowNs() > deadline) stalled(s, "no frame and no wait came after a wake-up");
    }
}

}  // namespace

namespace {

// Whether a worker on the vault is still at work: its end asks for a frame,
// and the index load or the listing it brings may ask for more.
bool vaultWorkerAtWork(const JourneyState& s) {
    if (!s.app) return false;
    const VaultState& vault = s.app->vault;
    return jobRunning(vault.sync.job) || jobRunning(vault.apply.job) || jobRunning(vault.indexJob) ||
           jobRunning(vault.tagOp.job) || jobRunning(vault.meta.job) || jobRunning(vault.favorite.job);
}

bool workerAtWork(const JourneyState& s) { return vaultWorkerAtWork(s) || (s.app && jobRunning(s.app->token_job)); }

// When the last token refresh went out. The refresh runs on a timer of its
// own in wall time, so a spell on the test clock may see one start at any
// frame, the more the slower the machine; its end asks for one frame, which
// shows nothing but takes the refresh and lets work that waited for the
// session's client go on.
std::int64_t refreshSent(const JourneyState& s) { return s.app ? s.app->token_refresh_started_ms : 0; }

// Workers run in real time while the spell steps the clock, slower on a
// loaded machine: each is let finish where it started, so that its frames
// fall where its work began and not in a later spell.
void letSyncFinish(JourneyState& s) {
    const std::int64_t deadline = steadyNowNs() + s.run->stall_limit_ms * 1'000'000;
    while (!s.journey_done && workerAtWork(s)) {
        if (steadyNowNs() > deadline) stalled(s, "a worker did not end");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

int Journey::idleSpell(std::int64_t spell_ns) {
    // The spell starts once no worker is at work and the frames its end
    // brought have had a few seconds to settle. A token refresh is waited
    // out but not settled after: it brings no frame beyond its end's, which
    // the spell counts when it falls there.
    std::int64_t settled = s_.clock_ns + kSettleNs;
    while (s_.clock_ns < settled && !s_.journey_done) {
        stepLoop(s_, settled);
        if (vaultWorkerAtWork(s_)) settled = std::max(settled, s_.clock_ns + kSettleAfterWorkNs);
        letSyncFinish(s_);
    }
    const std::int64_t start = s_.clock_ns;
    const std::int64_t end = start + spell_ns;
    // Work is not idleness: an auto-sync pass on its timer, or a vault worker
    // seen at work, may each take a frame to start, one to end and one to
    // show its outcome; a token refresh takes one for its end, also when it
    // went out before the spell and its end is not taken yet.
    // Nothing draws by the clock alone: no frame is allowed for time passing.
    std::int64_t passes = 0;
    if (s_.app && s_.app->settings.auto_sync) {
        const std::int64_t interval = std::int64_t{s_.app->settings.auto_sync_interval_s} * kSecondNs;
        passes = (spell_ns + interval - 1) / interval;
    }
    std::int64_t work = 0;  // vault workers seen at work during the spell
    std::int64_t refreshes = s_.app && jobStatus(s_.app->token_job) != JobStatus::idle ? 1 : 0;
    std::int64_t sent = refreshSent(s_);
    auto allowance = [&] { return kPassFrames * std::max(passes, work) + kRefreshFrames * refreshes; };
    std::int64_t allowed = allowance();
    int drawn = 0;
    while (s_.clock_ns < end && !s_.journey_done && drawn <= allowed) {
        if (stepLoop(s_, end) && s_.clock_ns <= end) ++drawn;
        if (s_.run->idle_step_wall_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(s_.run->idle_step_wall_ms));
        if (vaultWorkerAtWork(s_)) ++work;
        if (refreshSent(s_) != sent) {
            sent = refreshSent(s_);
            ++refreshes;
        }
        allowed = allowance();
        letSyncFinish(s_);
    }
    if (drawn > allowed) {
        const double seconds = static_cast<double>(s_.clock_ns - start) / kSecondNs;
        check(false, "idle: at most " + std::to_string(allowed) + " frames in " +
                         std::to_string(spell_ns / kSecondNs) + " s without input, but " + std::to_string(drawn) +
                         " came within " + std::to_string(seconds) + " s");
    }
    return drawn;
}

int Journey::restWhile(const std::function<bool()>& going, const std::function<void()>& drawn, std::int64_t step_ns,
                       std::int64_t limit_ms) {
    const std::int64_t deadline = steadyNowNs() + limit_ms * 1'000'000;
    int frames = 0;
    while (going()) {
        if (steadyNowNs() > deadline) {
            check(false, "rest: the work did not end");
            break;
        }
        if (!stepLoop(s_, s_.clock_ns + step_ns)) {
            if (s_.journey_done) break;
            continue;
        }
        ++frames;
        drawn();
    }
    return frames;
}

bool Journey::programEnded() {
    std::lock_guard guard(s_.lock);
    return s_.journey_done;
}

bool Journey::frameUntil(const std::function<bool()>& done, std::string_view what, std::int64_t limit_ms) {
    const std::int64_t deadline = steadyNowNs() + limit_ms * 1'000'000;
    for (;;) {
        // A predicate reads the program's state, which its end freed.
        if (programEnded()) {
            check(false, std::string(what) + " (the program ended first)");
            return false;
        }
        if (done()) return true;
        if (steadyNowNs() > deadline) {
            check(false, what);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        frames(1);
    }
}

const std::vector<vodi::ProbeWidget>& Journey::lastFrame() {
    static const std::vector<vodi::ProbeWidget> none;
    return s_.probe.frames.size() >= 2 ? s_.probe.frames[s_.probe.frames.size() - 2] : none;
}

namespace {

bool inside(const vodi::RectPhysical& inner, const vodi::RectPhysical& outer) {
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

// A widget that shows no text of its own (a button) shows the text of the
// label inside it: its children register right after it, within its rectangle.
bool showsText(const std::vector<vodi::ProbeWidget>& frame, std::size_t at, std::string_view text) {
    const vodi::ProbeWidget& w = frame[at];
    if (text.empty() || w.text == text) return true;
    if (!w.text.empty()) return false;
    for (std::size_t i = at + 1; i < frame.size() && inside(frame[i].rect, w.rect); ++i)
        if (frame[i].kind == "Label" && frame[i].text == text) return true;
    return false;
}

}  // namespace

const vodi::ProbeWidget* Journey::find(std::string_view kind, std::string_view text) {
    const std::vector<vodi::ProbeWidget>& frame = lastFrame();
    for (std::size_t i = 0; i < frame.size(); ++i)
        if (frame[i].kind == kind && showsText(frame, i, text)) return &frame[i];
    return nullptr;
}

namespace {

// A label below the window's bottom edge is scrolled up to, as a person
// would: the wheel turns over the visible part of the scroll container
// that holds it.
void scrollTo(Journey& j, std::string_view label) {
    for (int turn = 0; turn < 20; ++turn) {
        const vodi::ProbeWidget* w = j.find("Label", label);
        const vodi::RectPhysical win = j.window().rect_pixels;
        if (!w || w->rect.y + w->rect.h <= win.y + win.h) return;
        // The container whose view clipped the label: a text entry's own
        // container above the label, drawn later, holds it not.
        std::optional<vodi::ProbeWidget> over;
        for (const vodi::ProbeWidget& c : j.lastFrame())
            if (c.kind == "ScrollContainer" && c.rect.y <= w->rect.y && w->clip.x + 1 >= c.rect.x &&
                w->clip.y + 1 >= c.rect.y && w->clip.x + w->clip.w <= c.rect.x + c.rect.w + 1 &&
                w->clip.y + w->clip.h <= c.rect.y + c.rect.h + 1)
                over = c;  // the last one found is the innermost
        if (!over) return;
        over->rect.h = std::max(std::min(over->rect.y + over->rect.h, win.y + win.h) - over->rect.y, 1.0f);
        j.wheel(*over, -3);
        j.frames(2);
    }
}

}  // namespace

bool clickFor(Journey& j, std::string_view label, const std::function<bool()>& happened) {
    scrollTo(j, label);
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (!j.click("Label", label)) return false;
        j.frames(3);
        if (j.programEnded()) {
            j.check(false, "the program was still running after the click on \"" + std::string(label) + "\"");
            return false;
        }
        if (happened()) return true;
    }
    j.check(false, "the click on \"" + std::string(label) + "\" took effect");
    return false;
}

namespace {

// Moves the mouse onto the widget's centre; where it went, in the window
// coordinates SDL's mouse events carry (the probe gives pixels).
SDL_FPoint moveOnto(const vodi::ProbeWidget& w, SDL_WindowID window) {
    const vodi::SDLBackend& b = vodi::sdlRunner()->backend;
    float sx = b.pixel_size.w > 0 ? b.window_size.w / b.pixel_size.w : 1;
    float sy = b.pixel_size.h > 0 ? b.window_size.h / b.pixel_size.h : 1;
    const SDL_FPoint at{(w.rect.x + w.rect.w / 2) * sx, (w.rect.y + w.rect.h / 2) * sy};
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_MOTION;
    e.motion.windowID = window;
    e.motion.x = at.x;
    e.motion.y = at.y;
    SDL_PushEvent(&e);
    return at;
}

}  // namespace

void Journey::wheel(const vodi::ProbeWidget& w, float dy) {
    const SDL_FPoint at = moveOnto(w, windowId());
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.windowID = windowId();
    e.wheel.y = dy;
    e.wheel.mouse_x = at.x;
    e.wheel.mouse_y = at.y;
    e.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    SDL_PushEvent(&e);
}

bool Journey::click(std::string_view kind, std::string_view text) {
    const vodi::ProbeWidget* w = find(kind, text);
    check(w != nullptr, "a " + std::string(kind) + " showing \"" + std::string(text) + "\" to click");
    if (w) clickOn(*w);
    return w != nullptr;
}

bool Journey::rightClick(std::string_view kind, std::string_view text) {
    const vodi::ProbeWidget* w = find(kind, text);
    check(w != nullptr, "a " + std::string(kind) + " showing \"" + std::string(text) + "\" to right-click");
    if (w) clickOn(*w, true);
    return w != nullptr;
}

void Journey::clickOn(const vodi::ProbeWidget& widget, bool right) {
    const SDL_FPoint at = moveOnto(widget, windowId());
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        e.button.windowID = windowId();
        e.button.button = right ? SDL_BUTTON_RIGHT : SDL_BUTTON_LEFT;
        e.button.down = down;
        e.button.clicks = 1;
        e.button.x = at.x;
        e.button.y = at.y;
        SDL_PushEvent(&e);
    }
}

void Journey::pressKey(std::uint32_t key, std::uint16_t mods) {
    for (bool down : {true, false}) {
        SDL_Event e{};
        e.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        e.key.windowID = windowId();
        e.key.key = key;
        e.key.mod = mods;
        e.key.down = down;
        SDL_PushEvent(&e);
    }
}

void Journey::type(std::string text) {
    const std::string& kept = s_.typed.emplace_back(std::move(text));
    SDL_Event e{};
    e.type = SDL_EVENT_TEXT_INPUT;
    e.text.windowID = windowId();
    e.text.text = kept.c_str();
    SDL_PushEvent(&e);
}

void Journey::dropFile(std::string path) {
    const std::string& kept = s_.typed.emplace_back(std::move(path));
    for (SDL_EventType type : {SDL_EVENT_DROP_BEGIN, SDL_EVENT_DROP_FILE, SDL_EVENT_DROP_COMPLETE}) {
        SDL_Event e{};
        e.type = type;
        e.drop.windowID = windowId();
        e.drop.data = type == SDL_EVENT_DROP_FILE ? kept.c_str() : nullptr;
        SDL_PushEvent(&e);
    }
}

void Journey::closeWindow() {
    SDL_Event e{};
    e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    e.window.windowID = windowId();
    SDL_PushEvent(&e);
}

bool Journey::screenshot(const std::string& path) {
    vodi::Runner* runner = vodi::sdlRunner();
    if (s_.run->offscreen || !runner || !runner->backend.window) return false;
    auto xwindow = static_cast<unsigned long>(SDL_GetNumberProperty(
        SDL_GetWindowProperties(runner->backend.window), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
    bool written = writeWindowPng(xwindow, path);
    check(written, "a screenshot written to " + path);
    return written;
}

void Journey::check(bool ok, std::string_view what) {
    if (!ok) s_.lines.push_back("FAIL " + std::string(what));
}

void Journey::note(std::string line) { s_.lines.push_back(std::move(line)); }

ProgramOutcome runProgram(const ProgramRun& run, const std::function<void(Journey&)>& journey) {
    char report_template[] = "/tmp/ridaz-journey-XXXXXX";
    int fd = mkstemp(report_template);
    if (fd >= 0) close(fd);
    const std::string report = report_template;
    ProgramOutcome outcome;
    pid_t pid = fork();
    if (pid == 0) ::_exit(childMain(run, report, journey));
    // A journey that hangs ends as a failed run (status -1), not a held-up one.
    const std::optional<int> status = test::waitChild(pid, 10 * test::kHangLimit);
    outcome.ended_at_ns = steadyNowNs();
    outcome.status = test::exitCodeOf(status);
    std::ifstream in(report);
    for (std::string line; std::getline(in, line);) outcome.report.push_back(line);
    unlink(report.c_str());
    return outcome;
}

std::vector<std::string> reportFailures(const ProgramOutcome& outcome) {
    std::vector<std::string> failures;
    for (const std::string& line : outcome.report)
        if (line.rfind("FAIL ", 0) == 0) failures.push_back(line);
    return failures;
}

}  // namespace ridaz::test
