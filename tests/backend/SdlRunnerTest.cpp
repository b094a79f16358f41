// The program entry on the offscreen driver, each run in a process of its
// own (SDL's callback loop runs once per process): frames are drawn and
// presented, refreshes from another thread wake the loop, a close request
// ends it with status 0, and a start that fails ends it without a crash.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <span>
#include <fstream>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "backend/SdlApp.hpp"
#include "tests/backend/SdlFixture.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::vodi {
namespace {

// Runs `body` in a child process; its exit status, -1 for a child that hung.
template <class F>
int inChild(F body) {
    pid_t pid = ::fork();
    if (pid == 0) ::_exit(body());
    const std::optional<int> status = test::waitChild(pid, 4 * test::kHangLimit);
    EXPECT_TRUE(status) << "the child did not end within " << (4 * test::kHangLimit).count() << " s";
    return test::exitCodeOf(status);
}

struct ScriptedApp {
    std::string report_path;
    std::atomic<int> frames{0};
    int red_before_present = 0;
    bool deinit_ran = false;
    std::thread driver;
};

Status scriptedInit(void* c, Window& win) {
    auto& a = *static_cast<ScriptedApp*>(c);
    Window* w = &win;
    a.driver = std::thread([&a, w] {
        // Wake the loop from here until it has drawn a few frames, then ask
        // the window to close, as the window manager would. The bound only
        // ends a loop that hangs (6000 rounds of 5 ms: past 30 s).
        for (int i = 0; i < 6000 && a.frames.load() < 4; ++i) {
            refresh(w);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        SDL_Event e{};
        e.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
        e.window.windowID = SDL_GetWindowID(sdlRunner()->backend.window);
        SDL_PushEvent(&e);
    });
    return {};
}

bool scriptedFrame(void* c, Window&) {
    auto& a = *static_cast<ScriptedApp*>(c);
    SDLBackend& b = sdlRunner()->backend;
    Color red{255, 0, 0, 255};
    std::vector<Vertex> quad{{{0, 0}, red, {}}, {{20, 0}, red, {}}, {{20, 20}, red, {}}, {{0, 20}, red, {}}};
    std::vector<std::uint16_t> idx{0, 1, 2, 0, 2, 3};
    if (sdlDrawClippedTriangles(b, std::nullopt, quad, idx, std::nullopt)) {
        if (SDL_Surface* s = SDL_RenderReadPixels(b.renderer, nullptr)) {
            Uint8 r = 0, g = 0, bl = 0, al = 0;
            SDL_ReadSurfacePixel(s, 5, 5, &r, &g, &bl, &al);
            if (r == 255 && g == 0) ++a.red_before_present;
            SDL_DestroySurface(s);
        }
    }
    a.frames.fetch_add(1);
    return true;
}

void scriptedDeinit(void* c) {
    auto& a = *static_cast<ScriptedApp*>(c);
    if (a.driver.joinable()) a.driver.join();
    a.deinit_ran = true;
    std::ofstream(a.report_path) << a.frames.load() << " " << a.red_before_present << " " << a.deinit_ran;
}

App scriptedApp(ScriptedApp& a, const std::string& dir) {
    App app;
    app.context = &a;
    app.options.geometry_directory = dir;
    app.options.size = Size{320, 240};
    app.options.min_size = Size{100, 100};
    app.init = scriptedInit;
    app.frame = scriptedFrame;
    app.deinit = scriptedDeinit;
    return app;
}

TEST(SdlRunner, FramesArePresentedUntilACloseRequestThenStatusZero) {
    test::TempDir dir;
    std::string report = dir.path + "/report";
    int status = inChild([&] {
        test_sdl::offscreenHints();
        ScriptedApp a;
        a.report_path = report;
        App app = scriptedApp(a, dir.path);
        return sdlMain(app);
    });
    EXPECT_EQ(status, 0);
    int frames = 0, red = 0, deinit = 0;
    std::ifstream(report) >> frames >> red >> deinit;
    EXPECT_GE(frames, 4);
    EXPECT_EQ(red, frames);  // every frame's drawing was there before it was presented
    EXPECT_EQ(deinit, 1);
    auto saved = windowGeometryRead(dir.path + "/window_geometry.zon");
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->w, 320);
    EXPECT_EQ(saved->h, 240);
}

TEST(SdlRunner, AFailedStartEndsWithFailureAndKeepsTheSavedPlacement) {
    test::TempDir dir;
    std::string path = dir.path + "/window_geometry.zon";
    std::string saved = windowGeometryText({10, 20, 700, 500, WindowGeometry::State::normal});
    test::writeFile(path, saved);
    int status = inChild([&] {
        test_sdl::offscreenHints();
        SDL_SetHint(SDL_HINT_RENDER_DRIVER, "ridaz-no-such-renderer");
        ScriptedApp a;
        a.report_path = dir.path + "/report";
        App app = scriptedApp(a, dir.path);
        return sdlMain(app);
    });
    EXPECT_NE(status, 0);
    EXPECT_LT(status, 128);  // ended, not crashed
    EXPECT_EQ(test::readFile(path), saved);
    EXPECT_FALSE(std::ifstream(dir.path + "/report").good());  // the application never started
}

Status failingInit(void*, Window&) { return fail(Error::AccessDenied); }

TEST(SdlRunner, AFailedApplicationStartTearsDownTheWindowItMade) {
    test::TempDir dir;
    int status = inChild([&] {
        test_sdl::offscreenHints();
        App app;
        app.options.geometry_directory = dir.path;
        app.init = failingInit;
        return sdlMain(app);
    });
    EXPECT_NE(status, 0);
    EXPECT_LT(status, 128);
    // The window existed, so its placement was saved at teardown.
    EXPECT_TRUE(windowGeometryRead(dir.path + "/window_geometry.zon"));
}

// The icon step of the start, with the program's own options otherwise: an
// icon that does not decode ends the start before the application runs; one
// that SDL will not set (the offscreen driver shows no icons) is only logged.
TEST(SdlRunner, AnIconThatDoesNotDecodeEndsTheStartOneSdlRefusesDoesNot) {
    static const std::uint8_t kNoPng[] = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
    struct Row {
        const char* name;
        std::span<const std::uint8_t> icon;
        bool starts;
        std::vector<std::string> logged;
    } rows[] = {
        {"the program's icon", InitOptions{}.icon, true,
         {"SDL_SetWindowIcon in setIconFromABGR8888 failed, error="}},
        {"bytes that are no PNG", kNoPng, false,
         {"when setting icon, stbi_load error: ", "initWindow failed: stbImageError"}},
    };
    ASSERT_EQ(rows[0].icon.data(), windowIconPng().data()) << "the program's options carry its icon";
    for (const Row& row : rows) {
        test::TempDir dir;
        int status = inChild([&] {
            test_sdl::offscreenHints();
            test::LogCapture log;
            bool started = false;
            App app;
            app.context = &started;
            app.options.geometry_directory = dir.path;
            app.options.icon = row.icon;
            app.init = [](void* c, Window&) -> Status {
                *static_cast<bool*>(c) = true;
                return {};
            };
            app.frame = [](void*, Window&) { return false; };
            int code = sdlMain(app);
            std::ofstream(dir.path + "/report") << started << "\n" << log.lines;
            return code;
        });
        EXPECT_EQ(status == 0, row.starts) << row.name << ": status " << status;
        EXPECT_LT(status, 128) << row.name << ": ended, not crashed";
        const std::string report = test::readFile(dir.path + "/report");
        EXPECT_EQ(report.substr(0, 1), row.starts ? "1" : "0") << row.name << ": the application ran";
        for (const std::string& line : row.logged) EXPECT_NE(report.find(line), std::string::npos) << row.name << report;
    }
}

// Idle behaviour: without timed work nothing wakes the loop; with it, the
// work runs when due and draws nothing unless it asks for a frame.
struct IdleApp {
    std::string report_path;
    bool session = false;
    int frames = 0;
    std::int64_t first_ns = 0, last_ns = 0;
    std::atomic<int> frame_count{0};
    std::atomic<int> frames_when_settled{-1};
    std::atomic<std::int64_t> settled_ns{0};  // SDL's clock when the loop settled
    std::atomic<bool> done{false};
    int idle_calls = 0;
    bool idle_asks_frame = false;
    std::atomic<bool> watchdog_fired{false};
    std::thread watchdog;
};

// Whether the loop sits in a wait of a fifth of a second or more (or for an
// event): the window's first events are behind it, and only timed work or
// input ends the wait.
bool inLongWait(const Runner& r) {
    const std::uint64_t begun = r.waits.load(std::memory_order_acquire);
    return begun != r.waits_ended.load(std::memory_order_acquire) &&
           r.wait_micros.load(std::memory_order_relaxed) >= 200'000;
}

Status idleInit(void* c, Window&) {
    auto& a = *static_cast<IdleApp*>(c);
    const Runner* runner = sdlRunner();
    a.watchdog = std::thread([&a, runner] {
        // The frames drawn by the time the loop first settles into a long
        // wait (however long a loaded machine takes to get there); then two
        // seconds of idling before the close is asked for, or, when the
        // timed work asks for frames, only if they never came (a generous
        // bound).
        const auto settle_limit = std::chrono::steady_clock::now() + 4 * test::kHangLimit;
        while (!a.done.load() && std::chrono::steady_clock::now() < settle_limit) {
            const int drawn = a.frame_count.load();
            if (inLongWait(*runner) && a.frame_count.load() == drawn) {
                a.settled_ns = static_cast<std::int64_t>(SDL_GetTicksNS());
                a.frames_when_settled = drawn;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        auto limit = a.idle_asks_frame ? std::chrono::milliseconds(test::kHangLimit) : std::chrono::milliseconds(2000);
        auto start = std::chrono::steady_clock::now();
        while (!a.done.load() && std::chrono::steady_clock::now() - start < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (a.done.load()) return;
        a.watchdog_fired = true;
        SDL_Event e{};
        e.type = SDL_EVENT_QUIT;
        SDL_PushEvent(&e);
    });
    return {};
}

bool idleFrame(void* c, Window&) {
    auto& a = *static_cast<IdleApp*>(c);
    std::int64_t now = static_cast<std::int64_t>(SDL_GetTicksNS());
    if (a.frames++ == 0) a.first_ns = now;
    a.last_ns = now;
    a.frame_count = a.frames;
    // With a frame asked for by the timed work: close once it has had time
    // to ask twice since the loop settled.
    const std::int64_t settled = a.settled_ns.load();
    bool keep = !(a.idle_asks_frame && settled != 0 && now - settled >= 1'900'000'000);
    if (!keep) a.done = true;
    return keep;
}

void idleDeinit(void* c) {
    auto& a = *static_cast<IdleApp*>(c);
    a.done = true;
    if (a.watchdog.joinable()) a.watchdog.join();
    std::ofstream(a.report_path) << a.frames << " " << (a.last_ns - a.first_ns) / 1'000'000 << " "
                                 << a.watchdog_fired.load() << " " << a.frames_when_settled.load() << " " << a.idle_calls;
}

int runIdle(const std::string& dir, bool session, bool asks_frame = false) {
    return inChild([&] {
        test_sdl::offscreenHints();
        IdleApp a;
        a.report_path = dir + "/report";
        a.session = session;
        a.idle_asks_frame = asks_frame;
        App app;
        app.context = &a;
        app.options.geometry_directory = dir;
        app.init = idleInit;
        app.frame = idleFrame;
        app.idle = [](void* c, Window& win, std::int64_t now_ns) -> std::optional<std::int64_t> {
            auto& self = *static_cast<IdleApp*>(c);
            if (!self.session) return std::nullopt;
            ++self.idle_calls;
            if (self.idle_asks_frame && self.idle_calls % 4 == 0) refresh(&win);
            return now_ns + 250'000'000;
        };
        app.deinit = idleDeinit;
        return sdlMain(app);
    });
}

TEST(SdlRunner, WithoutTimedWorkAnIdleProgramDrawsNoFrames) {
    test::TempDir dir;
    EXPECT_EQ(runIdle(dir.path, false), 0);
    int frames = 0, ms = 0, fired = 0, settled = 0, idle = 0;
    std::ifstream(dir.path + "/report") >> frames >> ms >> fired >> settled >> idle;
    // Frames for the window's first events, then none until the quit request
    // two seconds after the loop settled, then the one that handles it.
    EXPECT_EQ(fired, 1);
    EXPECT_GE(settled, 1);
    EXPECT_EQ(frames, settled + 1);
    EXPECT_EQ(idle, 0);
}

TEST(SdlRunner, TimedWorkRunsWhenDueAndDrawsNothingUnlessItAsks) {
    test::TempDir dir;
    EXPECT_EQ(runIdle(dir.path, true), 0);
    int frames = 0, ms = 0, fired = 0, settled = 0, idle = 0;
    std::ifstream(dir.path + "/report") >> frames >> ms >> fired >> settled >> idle;
    EXPECT_EQ(fired, 1);
    // Due every quarter second for the two seconds after the loop settled:
    // it ran about eight times besides once after each frame, and not one
    // of those drew.
    EXPECT_GE(settled, 1);
    EXPECT_GE(idle, 6);
    EXPECT_EQ(frames, settled + 1);

    test::TempDir asks;
    EXPECT_EQ(runIdle(asks.path, true, true), 0);
    std::ifstream(asks.path + "/report") >> frames >> ms >> fired >> settled >> idle;
    EXPECT_EQ(fired, 0);  // the frames it asked for came and ended the run
    EXPECT_GE(ms, 1900);
    // One frame per request, every fourth run of the work: no spinning.
    EXPECT_GE(settled, 1);
    EXPECT_GE(frames, settled + 1);
    EXPECT_LE(frames, settled + 6);
}

TEST(SdlRunner, TimedWaitsRoundUpToWholeMilliseconds) {
    EXPECT_EQ(waitMillisFromMicros(1), 1u);
    EXPECT_EQ(waitMillisFromMicros(1000), 1u);
    EXPECT_EQ(waitMillisFromMicros(1001), 2u);
    EXPECT_EQ(waitMillisFromMicros(kWaitForEvent - 1), 4294968u);
}

}  // namespace
}  // namespace ridaz::vodi
