// An X server of the test's own (Xvfb) for tests that need a real desktop:
// started on a free display number, stopped when the record goes. Tests skip
// where Xvfb is not installed.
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

}  // namespace ridaz::test
