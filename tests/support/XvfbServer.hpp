// An X server of the test's own (Xvfb) for tests that need a real desktop:
// started on a display number of its own, stopped when the record goes; and a
// window manager for it where a test needs windows framed as on a desktop.
// Tests skip where Xvfb or the window manager is not installed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "tests/support/TestSupport.hpp"

namespace ridaz::test {

inline bool xvfbInstalled() { return ::access("/usr/bin/Xvfb", X_OK) == 0; }

// How long a child of the tests (the X server, the window manager) gets to
// come up or to go once asked: a loaded machine is slow, not hung.
inline constexpr std::chrono::seconds kXChildLimit{60};

struct XvfbServer {
    pid_t pid = -1;
    std::string display;  // ":N"

    XvfbServer() = default;
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;
    ~XvfbServer() { stop(); }

    // Starts the server on a free display number and returns once it
    // accepts connections: it writes the number to the pipe only then. It
    // keeps its state when its last client goes (-noreset), as a desktop's
    // does. The server keeps no lock file here, and two servers that start
    // on one number at once may both come up, each on half of its sockets:
    // starts are therefore taken one at a time across the machine, on
    // numbers no other server's socket holds. False when none came up.
    bool start() {
        const int turn = ::open("/tmp/.ridaz-xvfb-start.lock", O_CREAT | O_RDWR | O_CLOEXEC, 0666);
        if (turn < 0 || ::flock(turn, LOCK_EX) != 0) {
            if (turn >= 0) ::close(turn);
            return false;
        }
        for (int n = 10; n < 90 && pid < 0; ++n) {
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            const std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
            if (::access(socket.c_str(), F_OK) == 0 || ::access(lock.c_str(), F_OK) == 0) continue;
            if (!startOn(n)) stop();
        }
        ::close(turn);
        return pid > 0;
    }

    void stop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        (void)waitChild(pid, kXChildLimit);
        pid = -1;
    }

private:
    // One server on display `n`; true once it said it is ready there.
    bool startOn(int n) {
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return false;
        const std::string number = std::to_string(n);
        const std::string name = ":" + number;
        pid = ::fork();
        if (pid == 0) {
            // The write end without close-on-exec, for the server to write to.
            const int fd = ::dup(ready[1]);
            if (fd < 0) ::_exit(127);
            const std::string fd_text = std::to_string(fd);
            ::execl("/usr/bin/Xvfb", "Xvfb", name.c_str(), "-displayfd", fd_text.c_str(), "-noreset", "-screen", "0",
                    "1280x1024x24", "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ready[1]);
        if (pid < 0) {
            ::close(ready[0]);
            return false;
        }
        std::string said;
        const auto give_up = std::chrono::steady_clock::now() + kXChildLimit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            pollfd readable{ready[0], POLLIN, 0};
            if (::poll(&readable, 1, static_cast<int>(left.count())) <= 0) continue;
            char c = 0;
            const ssize_t got = ::read(ready[0], &c, 1);
            if (got <= 0 || c == '\n') break;  // a server that ended closes the pipe
            said += c;
        }
        ::close(ready[0]);
        if (said != number) return false;
        display = name;
        return true;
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
        (void)waitChild(pid, kXChildLimit);
        pid = -1;
    }
};

}  // namespace ridaz::test
