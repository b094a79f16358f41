// An X server of the test's own (Xvfb) for tests that need a real desktop:
// started on a free display number, stopped when the record goes; and a
// window manager for it where a test needs windows framed as on a desktop.
// Tests skip where Xvfb or the window manager is not installed.
#pragma once

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace ridaz::test {

inline bool xvfbInstalled() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N"

    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Tries free display numbers from `first` (moved by the process id, so
    // that parallel runs spread out) until one server comes up; false when
    // none did.
    bool start(int first = 90, int step = 7) {
        for (int n = first + ::getpid() % 100; n < first + 310 && pid < 0; n += step) {
            std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (::access(socket.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
            display = ":" + std::to_string(n);
            pid = ::fork();
            if (pid == 0) {
                ::execl("/usr/bin/Xvfb", "Xvfb", display.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                        static_cast<char*>(nullptr));
                ::_exit(127);
            }
            // Ready when its socket appears; give it a generous while (600
            // rounds of 50 ms, past 30 s: a loaded machine is slow, not hung).
            for (int i = 0; i < 600 && ::access(socket.c_str(), F_OK) != 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            if (::access(socket.c_str(), F_OK) != 0) stop();
        }
        return pid > 0;
    }

    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

inline bool openboxInstalled() { return ::access("/usr/bin/openbox", X_OK) == 0; }

// A window manager that frames every window with borders and a title bar
// (openbox), as a desktop does; stopped when the record goes. It runs with
// the system's default settings: `settings_home` is an empty folder of the
// test's, so that no user's own settings change its frames or placement.
struct OpenboxSession {
    pid_t pid = -1;

    OpenboxSession() = default;
    OpenboxSession(const OpenboxSession&) = delete;
    OpenboxSession& operator=(const OpenboxSession&) = delete;
    ~OpenboxSession() { stop(); }

    // False when it could not be started; whether it took over the display
    // is for the caller to ask the X server.
    bool start(const std::string& display, const std::string& settings_home) {
        pid = ::fork();
        if (pid == 0) {
            ::setenv("DISPLAY", display.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", settings_home.c_str(), 1);
            ::setenv("XDG_CACHE_HOME", settings_home.c_str(), 1);
            ::execl("/usr/bin/openbox", "openbox", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return pid > 0;
    }

    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

}  // namespace ridaz::test
