// Fixtures shared by the test areas.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/foundation/Environment.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/WorkerJob.hpp"

namespace ridaz::test {

// The bound of a hang detector: what would otherwise wait minutes must end
// before it. No loaded machine takes this long for work that does not hang;
// how fast the work ends is for the benchmarks.
inline constexpr std::chrono::seconds kHangLimit{30};

// A fresh folder under the system's temporary folder, removed with all its
// content when the fixture goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// An environment with exactly the variables given.
struct FakeEnvironment {
    std::vector<std::string> entries;
    std::vector<const char*> pointers;

    FakeEnvironment(std::initializer_list<std::pair<std::string, std::string>> vars);
    FakeEnvironment(const FakeEnvironment&) = delete;  // the pointers point into this object
    FakeEnvironment& operator=(const FakeEnvironment&) = delete;
    Environment env() const { return Environment{pointers.data()}; }
};

// Collects log lines while it lives instead of writing them to stderr.
// Read `lines` directly once no other thread logs; while one may, wait
// for what it logs with waitFor.
struct LogCapture {
    std::string lines;
    std::mutex lock;  // held while a line is added
    std::condition_variable added;
    LogCapture();
    // Waits until a line holding `text` was logged, for at most `limit`;
    // what was logged by then.
    std::string waitFor(std::string_view text, std::chrono::milliseconds limit);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
};

// Stands in for the window's refresh: counts wake-ups from worker threads and
// lets a test wait for the next one.
struct WakeCounter {
    std::mutex lock;
    std::condition_variable changed;
    int wakes = 0;

    Refresh refresh();
    void waitFor(int count);
};

// While it lives, the calling thread lacks the capabilities that let root
// read and search past permission bits, so a file of mode 0000 cannot be
// read even when the tests run as root. Threads started meanwhile inherit
// the loss. `active` is false when the capabilities could not be dropped.
struct NoAccessOverride {
    bool active = false;
    NoAccessOverride();
    ~NoAccessOverride();
    NoAccessOverride(const NoAccessOverride&) = delete;
    NoAccessOverride& operator=(const NoAccessOverride&) = delete;
};

// While it lives, writing a file past `bytes` fails with EFBIG, as on a full
// disk, in the whole process.
struct FileSizeLimit {
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};

// Waits for the child `pid` to end, for at most `limit`. A child still
// running then is killed and reaped, and the wait gives nothing: a hung
// child fails its test instead of holding up the run. Otherwise the status
// as waitpid reports it.
std::optional<int> waitChild(pid_t pid, std::chrono::seconds limit);

// A status from waitChild as a shell shows it: the exit code, or 128 plus
// the signal that ended the child; -1 for a child that hung.
int exitCodeOf(const std::optional<int>& status);

// The names in a folder, sorted.
std::vector<std::string> folderEntries(const std::string& path);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, std::string_view bytes);
unsigned fileMode(const std::string& path);  // permission bits only

}  // namespace ridaz::test
