// What the program costs while nobody uses it, on a real X server (Xvfb, which
// set-up installs): frames drawn, CPU time and voluntary wake-ups over an idle
// spell with no session, and with a session's timed work due every ten seconds; how soon a
// refresh from another thread reaches the next frame (median). Side by side:
// the loop one would otherwise write, drawing and presenting every 16 ms.
//
// Each measurement is a process of its own (SDL's callback loop runs once per
// process). RIDAZ_IDLE_SECONDS sets the idle spell (default 60). Not on the
// offscreen driver: it polls every millisecond while waiting.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backend/SdlApp.hpp"
#include "tests/support/XvfbServer.hpp"

namespace {

using namespace ridaz;
using namespace ridaz::vodi;
using Clock = std::chrono::steady_clock;

struct Usage {
    double cpu_s = 0;
    long wakeups = 0;  // voluntary context switches: every time the process slept and woke
};

Usage usageNow() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    Usage u;
    u.cpu_s = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    u.wakeups = ru.ru_nvcsw;
    return u;
}

int idleSeconds() {
    const char* v = std::getenv("RIDAZ_IDLE_SECONDS");
    int s = v ? std::atoi(v) : 60;
    return s > 0 ? s : 60;
}

std::string display;
test::XvfbServer xvfb;

// A display no other server holds, taken as the tests take theirs, so that
// a run beside the tests does not collide with them.
bool startXvfb() {
    if (xvfb.pid > 0) return true;
    if (!test::xvfbInstalled() || !xvfb.start()) return false;
    display = xvfb.display;
    return true;
}

// Runs `body` in a child on the X display; it writes numbers to a pipe.
std::vector<double> inChild(const std::function<std::vector<double>()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        ::setenv("DISPLAY", display.c_str(), 1);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
        std::string out;
        for (double v : body()) out += std::to_string(v) + " ";
        (void)!::write(fds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string text;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    ::waitpid(pid, nullptr, 0);
    std::vector<double> values;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t used = 0;
        values.push_back(std::stod(text.substr(pos), &used));
        pos += used;
        while (pos < text.size() && text[pos] == ' ') ++pos;
    }
    return values;
}

// ---- The program's loop, idle ---------------------------------------------------

struct IdleApp {
    bool session = false;
    int seconds = 60;
    std::atomic<int> frames{0};
    int frames_at_start = 0;
    Usage at_start, at_end;
    std::thread clock;
};

std::vector<double> runIdle(bool session) {
    IdleApp a;
    a.session = session;
    a.seconds = idleSeconds();
    App app;
    app.context = &a;
    app.options.persist_geometry = false;
    app.init = [](void* c, Window&) -> Status {
        auto& s = *static_cast<IdleApp*>(c);
        s.clock = std::thread([&s] {
            // Let the window's first events settle, then measure the idle spell.
            std::this_thread::sleep_for(std::chrono::seconds(1));
            s.frames_at_start = s.frames.load();
            s.at_start = usageNow();
            // One sleep: the measuring thread itself wakes once in the spell.
            std::this_thread::sleep_for(std::chrono::seconds(s.seconds));
            s.at_end = usageNow();
            s.frames_at_start = s.frames.load() - s.frames_at_start;  // frames during the spell
            SDL_Event e{};
            e.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&e);
        });
        return {};
    };
    app.frame = [](void* c, Window&) {
        static_cast<IdleApp*>(c)->frames.fetch_add(1);
        return true;
    };
    // A session's timed work: due every ten seconds, as auto-sync is, and
    // drawing nothing.
    app.idle = [](void* c, Window&, std::int64_t now_ns) -> std::optional<std::int64_t> {
        if (!static_cast<IdleApp*>(c)->session) return std::nullopt;
        return now_ns + 10'000'000'000;
    };
    app.deinit = [](void* c) {
        auto& s = *static_cast<IdleApp*>(c);
        if (s.clock.joinable()) s.clock.join();
    };
    sdlMain(app);
    double wakeups = static_cast<double>(a.at_end.wakeups - a.at_start.wakeups);
    return {static_cast<double>(a.frames_at_start), a.at_end.cpu_s - a.at_start.cpu_s, wakeups,
            static_cast<double>(a.seconds)};
}

// ---- Refresh from another thread to the next frame -------------------------------

struct LatencyApp {
    std::atomic<std::int64_t> stamp{0};
    std::vector<double> samples;
    std::thread poker;
    std::atomic<bool> stop{false};
};

std::int64_t nowNs() { return static_cast<std::int64_t>(SDL_GetTicksNS()); }

std::vector<double> runLatency() {
    LatencyApp a;
    App app;
    app.context = &a;
    app.options.persist_geometry = false;
    app.init = [](void* c, Window& win) -> Status {
        auto& s = *static_cast<LatencyApp*>(c);
        Window* w = &win;
        s.poker = std::thread([&s, w] {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            for (int i = 0; i < 200 && !s.stop.load(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                s.stamp = nowNs();
                refresh(w);
            }
            SDL_Event e{};
            e.type = SDL_EVENT_QUIT;
            SDL_PushEvent(&e);
        });
        return {};
    };
    app.frame = [](void* c, Window&) {
        auto& s = *static_cast<LatencyApp*>(c);
        std::int64_t t = s.stamp.exchange(0);
        if (t != 0) s.samples.push_back(static_cast<double>(nowNs() - t) / 1e6);
        return true;
    };
    app.deinit = [](void* c) {
        auto& s = *static_cast<LatencyApp*>(c);
        s.stop = true;
        if (s.poker.joinable()) s.poker.join();
    };
    sdlMain(app);
    if (a.samples.empty()) return {-1};
    std::sort(a.samples.begin(), a.samples.end());
    return {a.samples[a.samples.size() / 2], a.samples[a.samples.size() * 9 / 10]};
}

// ---- The loop one would otherwise write ------------------------------------------

std::vector<double> runPollingLoop() {
    if (!SDL_Init(SDL_INIT_VIDEO)) return {};
    SDL_Window* w = SDL_CreateWindow("poll", 980, 660, 0);
    SDL_Renderer* r = SDL_CreateRenderer(w, nullptr);
    int seconds = idleSeconds();
    auto settle = Clock::now() + std::chrono::seconds(1);
    Usage start{};
    bool started = false;
    int frames = 0;
    auto end = settle + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (!started && Clock::now() >= settle) {
            start = usageNow();
            started = true;
            frames = 0;
        }
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        SDL_SetRenderDrawColor(r, 30, 30, 30, 255);
        SDL_RenderClear(r);
        SDL_RenderPresent(r);
        ++frames;
        SDL_Delay(16);
    }
    Usage u = usageNow();
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(w);
    SDL_Quit();
    return {static_cast<double>(frames), u.cpu_s - start.cpu_s, static_cast<double>(u.wakeups - start.wakeups),
            static_cast<double>(seconds)};
}

void report(benchmark::State& state, const std::vector<double>& v) {
    if (v.size() < 4) {
        state.SkipWithError("the measurement did not finish");
        return;
    }
    state.SetIterationTime(v[3]);
    state.counters["frames"] = v[0];
    state.counters["cpu_ms"] = v[1] * 1000;
    state.counters["core_percent"] = 100 * v[1] / v[3];
    state.counters["wakeups"] = v[2];
}

void idleNoSession(benchmark::State& state) {
    if (!startXvfb()) return state.SkipWithError("Xvfb is not installed");
    for (auto _ : state) report(state, inChild([] { return runIdle(false); }));
}
void idleWithSessionTimer(benchmark::State& state) {
    if (!startXvfb()) return state.SkipWithError("Xvfb is not installed");
    for (auto _ : state) report(state, inChild([] { return runIdle(true); }));
}
void pollingLoopEvery16ms(benchmark::State& state) {
    if (!startXvfb()) return state.SkipWithError("Xvfb is not installed");
    for (auto _ : state) report(state, inChild(runPollingLoop));
}
void refreshToNextFrame(benchmark::State& state) {
    if (!startXvfb()) return state.SkipWithError("Xvfb is not installed");
    for (auto _ : state) {
        auto v = inChild(runLatency);
        if (v.size() < 2) return state.SkipWithError("no frame followed a refresh");
        state.SetIterationTime(v[0] / 1000);
        state.counters["median_ms"] = v[0];
        state.counters["p90_ms"] = v[1];
    }
}

BENCHMARK(idleNoSession)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(idleWithSessionTimer)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(pollingLoopEvery16ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(refreshToNextFrame)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    xvfb.stop();
    return 0;
}
