// The backend on a real X server (Xvfb, which set-up installs; skipped where
// it is missing): the window reopens where it was, also under a window
// manager that frames it, an X error about a window that has gone does not
// end the program, quitting maximized keeps the normal placement, system
// cursors follow the hovered area, and with a desktop scale of 2 the
// text-input area lands in window coordinates. Each run is a process of its
// own.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "backend/SdlApp.hpp"
#include "backend/SdlEvents.hpp"
#include "tests/backend/XCursorProbe.hpp"
#include "tests/backend/XWindowManagerStandIn.hpp"
#include "tests/backend/XWindowProbe.hpp"
#include "tests/support/TestSupport.hpp"
#include "tests/support/XvfbServer.hpp"

namespace ridaz::vodi {
namespace {

struct XvfbFixture : ::testing::Test {
    test::XvfbServer server;
    std::string display;
    test::TempDir dir;

    void SetUp() override {
        if (!test::xvfbInstalled()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(server.start()) << "Xvfb did not start";
        display = server.display;
    }

    // Runs one program entry in a child on this display; its exit status.
    int run(const std::function<void(App&)>& configure, const char* scaling = nullptr) {
        pid_t pid = ::fork();
        if (pid == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            if (scaling) ::setenv("SDL_VIDEO_X11_SCALING_FACTOR", scaling, 1);
            SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "x11");
            SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
            App app;
            app.options.geometry_directory = dir.path;
            configure(app);
            ::_exit(sdlMain(app));
        }
        // A child that hangs (waiting for an event the server never sends)
        // fails its test instead of holding up the run.
        const int code = test::exitCodeOf(test::waitChild(pid, test::kXChildLimit));
        EXPECT_NE(code, -1) << "the program did not end within " << test::kXChildLimit.count() << " s";
        return code;
    }
    std::string report() { return test::readFile(dir.path + "/report"); }
};

// Frames keep coming while the script runs: each frame asks for the next.
struct Script {
    int frame = 0;
    std::function<bool(Window&, int)> step;  // false: close
};

App scripted(App app, Script& s) {
    app.context = &s;
    app.frame = [](void* c, Window& win) {
        auto& sc = *static_cast<Script*>(c);
        refresh(&win);
        return sc.step(win, sc.frame++);
    };
    return app;
}

void writeReport(const std::string& dir, const std::string& text) { std::ofstream(dir + "/report") << text; }

TEST_F(XvfbFixture, WindowReopensAtItsSavedPlacement) {
    Script move;
    move.step = [](Window&, int n) {
        SDL_Window* w = sdlRunner()->backend.window;
        if (n == 0) {
            SDL_SetWindowPosition(w, 120, 90);
            SDL_SetWindowSize(w, 700, 500);
        }
        SDL_SyncWindow(w);
        return n < 20;
    };
    ASSERT_EQ(run([&](App& a) { a = scripted(a, move); }), 0);
    auto saved = windowGeometryRead(dir.path + "/window_geometry.zon");
    ASSERT_TRUE(saved);
    // No window manager moves it elsewhere on Xvfb.
    EXPECT_EQ(*saved, (WindowGeometry{120, 90, 700, 500, WindowGeometry::State::normal}));

    std::string d = dir.path;
    Script look;
    look.step = [d](Window&, int n) {
        if (n < 3) return true;
        SDL_Window* w = sdlRunner()->backend.window;
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(w, &x, &y);
        SDL_GetWindowSize(w, &width, &height);
        writeReport(d, std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(width) + " " +
                           std::to_string(height));
        return false;
    };
    ASSERT_EQ(run([&](App& a) { a = scripted(a, look); }), 0);
    EXPECT_EQ(report(), std::to_string(saved->x) + " " + std::to_string(saved->y) + " 700 500");
}

// Quitting while maximized keeps the normal placement to come back to, marked
// maximized: the maximized size is never saved as the normal one. Xvfb runs
// no window manager, so the test answers the request as one would.
TEST_F(XvfbFixture, QuittingMaximizedKeepsTheNormalPlacement) {
    std::string d = dir.path;
    Script maximize;
    maximize.step = [d](Window&, int n) {
        SDL_Window* w = sdlRunner()->backend.window;
        if (n == 0) {
            SDL_SetWindowPosition(w, 120, 90);
            SDL_SetWindowSize(w, 700, 500);
        }
        if (n == 5) {
            SDL_MaximizeWindow(w);
            auto x_window = static_cast<unsigned long>(
                SDL_GetNumberProperty(SDL_GetWindowProperties(w), SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
            if (!test_x11::xMaximizeAsAWindowManagerWould(x_window, 1280, 1024)) return false;
        }
        SDL_SyncWindow(w);
        if (n < 15) return true;
        int width = 0, height = 0;
        SDL_GetWindowSize(w, &width, &height);
        writeReport(d, std::string((SDL_GetWindowFlags(w) & SDL_WINDOW_MAXIMIZED) ? "maximized " : "normal ") +
                           std::to_string(width) + " " + std::to_string(height));
        return false;
    };
    ASSERT_EQ(run([&](App& a) { a = scripted(a, maximize); }), 0);
    EXPECT_EQ(report(), "maximized 1280 1024");
    auto saved = windowGeometryRead(dir.path + "/window_geometry.zon");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (WindowGeometry{120, 90, 700, 500, WindowGeometry::State::maximized}));
}

// A window manager destroys windows of its own when it likes: the frame of a
// window it lets go, also between two of SDL's requests about that frame
// while the program hides its window to quit. The X server's error for a
// request about a window that has gone must not end the program: the quit
// goes on and saves the window's place.
TEST_F(XvfbFixture, ErrorAboutAWindowThatHasGoneDoesNotEndTheProgram) {
    std::string d = dir.path;
    Script ask;
    ask.step = [d](Window&, int n) {
        SDL_Window* w = sdlRunner()->backend.window;
        if (n == 0) {
            SDL_SetWindowPosition(w, 120, 90);
            SDL_SetWindowSize(w, 700, 500);
        }
        SDL_SyncWindow(w);
        if (n < 5) return true;
        void* x_display =
            SDL_GetPointerProperty(SDL_GetWindowProperties(w), SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
        writeReport(d, x_display ? (test_x11::xAskAboutAGoneWindow(x_display) ? "answered" : "failed") : "no display");
        return false;
    };
    ASSERT_EQ(run([&](App& a) { a = scripted(a, ask); }), 0);
    EXPECT_EQ(report(), "failed");
    auto saved = windowGeometryRead(dir.path + "/window_geometry.zon");
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (WindowGeometry{120, 90, 700, 500, WindowGeometry::State::normal}));
}

// Under a window manager that frames each window with borders and a title
// bar (openbox, as on a desktop). The place SDL reports is the window's own,
// inside the frame; the tests ask the X server where the window really is.
struct FramedXvfbFixture : XvfbFixture {
    test::TempDir wm_home;
    test::OpenboxSession wm;

    void SetUp() override {
        XvfbFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!test::openboxInstalled()) GTEST_SKIP() << "openbox is not installed";
        ASSERT_TRUE(wm.start(display, wm_home.path));
        ASSERT_TRUE(test_x11::xAwaitWindowManager(display.c_str(), static_cast<int>(test::kXChildLimit.count())))
            << "openbox did not take the display";
    }

    // One start of the program: on its first frame `move` places the window
    // as its user would (given the height of the frame's top); once the
    // window manager is done with the new window (it framed it, and SDL
    // has heard where it put it), the X server's answer of where it is is
    // kept; then the program quits and saves its place.
    std::optional<test_x11::XPlacement> start(const std::function<void(SDL_Window*, int frame_top)>& move) {
        std::string d = dir.path;
        Script s;
        auto give_up = std::chrono::steady_clock::now() + test::kHangLimit;
        s.step = [d, move, &give_up](Window&, int n) {
            SDL_Window* w = sdlRunner()->backend.window;
            if (n == 0) give_up = std::chrono::steady_clock::now() + test::kHangLimit;
            if (n == 0 && move) {
                int top = 0, left = 0, bottom = 0, right = 0;
                SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right);
                move(w, top);
            }
            SDL_SyncWindow(w);
            if (n < 20) return true;
            const SDL_PropertiesID props = SDL_GetWindowProperties(w);
            auto xid = static_cast<unsigned long>(SDL_GetNumberProperty(props, SDL_PROP_WINDOW_X11_WINDOW_NUMBER, 0));
            void* x_display = SDL_GetPointerProperty(props, SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr);
            auto p = x_display ? test_x11::xPlacementOn(x_display, xid) : std::nullopt;
            int sdl_x = 0, sdl_y = 0;
            SDL_GetWindowPosition(w, &sdl_x, &sdl_y);
            const bool settled = p && p->frame_top > 0 && p->x == sdl_x && p->y == sdl_y;
            if (!settled && std::chrono::steady_clock::now() < give_up) return true;
            writeReport(d, p ? std::to_string(p->x) + " " + std::to_string(p->y) + " " + std::to_string(p->frame_left) +
                                   " " + std::to_string(p->frame_top)
                             : "none");
            return false;
        };
        // As the program does, the window is hidden first while quitting.
        auto quit = [&](App& a) {
            a = scripted(a, s);
            a.deinit = [](void*) { SDL_HideWindow(sdlRunner()->backend.window); };
        };
        if (run(quit) != 0) return std::nullopt;
        test_x11::XPlacement p;
        std::istringstream in(report());
        if (!(in >> p.x >> p.y >> p.frame_left >> p.frame_top)) return std::nullopt;
        return p;
    }
};

// Left somewhere, or with its frame at the top of the screen, the window
// comes back to the same place start after start; a place saved with the
// title bar above the screen comes back with the title bar on it.
TEST_F(FramedXvfbFixture, WindowComesBackWhereItWasLeftStartAfterStart) {
    // In place of a y: just below a frame whose top is the screen's top.
    constexpr int kBelowFrameAtTop = std::numeric_limits<int>::min();
    struct Case {
        const char* name;
        std::optional<WindowGeometry> saved;  // a file from an earlier start
        std::optional<SDL_Point> move;        // where the user leaves it
        SDL_Point want;
    };
    const Case cases[] = {
        {"left on the screen", std::nullopt, SDL_Point{120, 90}, {120, 90}},
        {"left at the top", std::nullopt, SDL_Point{200, kBelowFrameAtTop}, {200, kBelowFrameAtTop}},
        {"saved with its title bar above the screen", WindowGeometry{200, 0, 700, 500, WindowGeometry::State::normal},
         std::nullopt, {200, kBelowFrameAtTop}},
    };
    const std::string path = dir.path + "/window_geometry.zon";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(path.c_str());
        if (c.saved) test::writeFile(path, windowGeometryText(*c.saved));
        std::optional<SDL_Point> move = c.move;
        auto first = start([move](SDL_Window* w, int top) {
            SDL_SetWindowSize(w, 700, 500);
            if (move) SDL_SetWindowPosition(w, move->x, move->y == kBelowFrameAtTop ? top : move->y);
        });
        ASSERT_TRUE(first);
        // Without a frame the test would show nothing.
        ASSERT_GT(first->frame_top, 0);
        SDL_Point want{c.want.x, c.want.y == kBelowFrameAtTop ? first->frame_top : c.want.y};
        EXPECT_EQ(first->x, want.x);
        EXPECT_EQ(first->y, want.y);
        for (int restart = 1; restart <= 3; ++restart) {
            SCOPED_TRACE("restart " + std::to_string(restart));
            auto saved = windowGeometryRead(path);
            ASSERT_TRUE(saved);
            auto again = start(nullptr);
            ASSERT_TRUE(again);
            EXPECT_EQ(again->x, want.x);
            EXPECT_EQ(again->y, want.y);
            // What was saved is the place the window came back to.
            EXPECT_EQ(saved->x, again->x);
            EXPECT_EQ(saved->y, again->y);
        }
    }
}

TEST_F(XvfbFixture, SystemCursorFollowsTheHoveredArea) {
    std::string d = dir.path;
    Script hover;
    std::string arrow, hand;
    test_x11::XConnection* dpy = nullptr;
    // Each step waits for the X server rather than for a count of frames:
    // the warp's motion back in the window, then the cursor the server shows
    // changing; a generous bound ends a wait that nothing ends.
    enum class Phase { start, to_arrow, to_hand } phase = Phase::start;
    auto give_up = std::chrono::steady_clock::now();
    int frames_there = 0;
    hover.step = [&](Window& win, int n) {
        SDL_Window* w = sdlRunner()->backend.window;
        // The area 0..100 x 0..100 (pixels) asks for the hand, as a link would.
        bool inside = win.mouse_pt.x >= 0 && win.mouse_pt.x < 100 && win.mouse_pt.y >= 0 && win.mouse_pt.y < 100;
        if (inside) win.cursor = Cursor::hand;
        const bool late = std::chrono::steady_clock::now() > give_up;
        switch (phase) {
            case Phase::start:
                if (n == 0) dpy = test_x11::xOpen();
                if (n < 2) return true;
                SDL_WarpMouseInWindow(w, 300, 300);
                phase = Phase::to_arrow;
                give_up = std::chrono::steady_clock::now() + test::kHangLimit;
                return true;
            case Phase::to_arrow:
                // Three frames with the pointer there: the cursor of the area
                // under it is set and sent.
                if (win.mouse_pt.x != 300 || win.mouse_pt.y != 300) {
                    if (!late) return true;
                } else if (++frames_there < 3) {
                    return true;
                }
                arrow = test_x11::xCursorImage(dpy);
                if (arrow.empty() && !late) return true;
                SDL_WarpMouseInWindow(w, 50, 50);
                phase = Phase::to_hand;
                give_up = std::chrono::steady_clock::now() + test::kHangLimit;
                return true;
            case Phase::to_hand:
                hand = test_x11::xCursorImage(dpy);
                if (!late && (hand == arrow || sdlRunner()->backend.cursor != Cursor::hand)) return true;
                test_x11::xClose(dpy);
                writeReport(d, std::string(arrow.empty() ? "none" : "some") + " " +
                                   (arrow != hand ? "differ" : "same") + " " +
                                   (sdlRunner()->backend.cursor == Cursor::hand ? "hand" : "other"));
                return false;
        }
        return false;
    };
    ASSERT_EQ(run([&](App& a) { a = scripted(a, hover); }), 0);
    EXPECT_EQ(report(), "some differ hand");
}

TEST_F(XvfbFixture, TextInputAreaIsInWindowCoordinatesUnderDesktopScaling) {
    std::string d = dir.path;
    Script typing;
    typing.step = [d](Window& win, int n) {
        win.text_input_rect = Rect{10, 20, 100, 20};  // natural units
        if (n < 3) return true;
        SDL_Rect r{};
        int cursor = 0;
        SDL_GetTextInputArea(sdlRunner()->backend.window, &r, &cursor);
        writeReport(d, std::to_string(win.rect.w) + " " + std::to_string(r.x) + " " + std::to_string(r.y) + " " +
                           std::to_string(r.w) + " " + std::to_string(r.h));
        return false;
    };
    ASSERT_EQ(run([&](App& a) { a = scripted(a, typing); }, "2"), 0);
    // 980 natural units across a window twice as wide.
    EXPECT_EQ(report(), "980.000000 20 40 200 40");
}

}  // namespace
}  // namespace ridaz::vodi
