// The backend on a real X server (Xvfb, which set-up installs; skipped where
// it is missing): the window reopens where it was, quitting maximized keeps
// the normal placement, system cursors follow the hovered area, and with a
// desktop scale of 2 the text-input area lands in window coordinates. Each
// run is a process of its own.
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "backend/SdlApp.hpp"
#include "backend/SdlEvents.hpp"
#include "tests/backend/XCursorProbe.hpp"
#include "tests/backend/XWindowManagerStandIn.hpp"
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
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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

TEST_F(XvfbFixture, SystemCursorFollowsTheHoveredArea) {
    std::string d = dir.path;
    Script hover;
    std::string arrow, hand;
    test_x11::XConnection* dpy = nullptr;
    hover.step = [&](Window& win, int n) {
        SDL_Window* w = sdlRunner()->backend.window;
        // The area 0..100 x 0..100 (pixels) asks for the hand, as a link would.
        bool inside = win.mouse_pt.x >= 0 && win.mouse_pt.x < 100 && win.mouse_pt.y >= 0 && win.mouse_pt.y < 100;
        if (inside) win.cursor = Cursor::hand;
        if (n == 0) dpy = test_x11::xOpen();
        if (n == 2) SDL_WarpMouseInWindow(w, 300, 300);
        if (n == 6) {
            arrow = test_x11::xCursorImage(dpy);
            SDL_WarpMouseInWindow(w, 50, 50);
        }
        if (n == 10) {
            hand = test_x11::xCursorImage(dpy);
            test_x11::xClose(dpy);
            writeReport(d, std::string(arrow.empty() ? "none" : "some") + " " +
                               (arrow != hand ? "differ" : "same") + " " +
                               (sdlRunner()->backend.cursor == Cursor::hand ? "hand" : "other"));
            return false;
        }
        return true;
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
