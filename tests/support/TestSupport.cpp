/*
 * Gives tests temporary surroundings and undoes them when the guard object goes: a scratch folder,
 * a log sink, a file size limit, dropped access overrides. Log lines and wakes arrive through
 * callbacks that carry the object's address, and a mutex with a condition variable passes them to
 * a waiting test, so these objects must stay in place while registered. File helpers throw when a
 * path cannot be opened, whereas the wait for a child process has a deadline and returns no status
 * once it passes.
 */
#include "tests/support/TestSupport.hpp"

#include <linux/capability.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ridaz::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ridaz-test-XXXXXX").string();
    // mkdtemp writes the name it chose over the X's in the buffer, so pattern holds the real path
    // afterwards.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path, ignored);
}

FakeEnvironment::FakeEnvironment(std::initializer_list<std::pair<std::string, std::string>> vars) {
    for (const auto& [name, value] : vars) entries.push_back(name + "=" + value);
    // Pointers are taken once entries has stopped growing, since growth may move the strings and
    // leave earlier pointers dangling. The null added last ends the list, as in environ.
    for (const std::string& entry : entries) pointers.push_back(entry.c_str());
    pointers.push_back(nullptr);
}

LogCapture::LogCapture() {
    logSetSink(
        [](void* context, std::string_view line) {
            auto* capture = static_cast<LogCapture*>(context);
            std::lock_guard guard(capture->lock);
            capture->lines.append(line);
            capture->added.notify_all();
        },
        this);
}

std::string LogCapture::waitFor(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock guard(lock);
    // Searches everything captured so far, so text logged before the call is found at once. On a
    // timeout the lines are returned all the same, and the caller has to look for the text.
    added.wait_for(guard, limit, [&] { return lines.find(text) != std::string::npos; });
    return lines;
}

LogCapture::~LogCapture() { logSetSink(nullptr, nullptr); }

Refresh WakeCounter::refresh() {
    return Refresh{this, [](void* self) {
                       auto* counter = static_cast<WakeCounter*>(self);
                       std::lock_guard guard(counter->lock);
                       ++counter->wakes;
                       counter->changed.notify_all();
                   }};
}

void WakeCounter::waitFor(int count) {
    std::unique_lock guard(lock);
    // Compares with the total since construction, so a wake that came before the wait is not lost.
    // There is no time limit.
    changed.wait(guard, [&] { return wakes >= count; });
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    // For an empty file this sets the failbit on content, which throws nothing by default, and the
    // result is an empty string.
    content << in.rdbuf();
    return std::move(content).str();
}

void writeFile(const std::string& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

FileSizeLimit::FileSizeLimit(rlim_t bytes) {
    if (::getrlimit(RLIMIT_FSIZE, &previous) != 0) throw std::runtime_error("getrlimit");
    // Without this the write that crosses the limit ends the process.
    previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit is lowered. The hard one stays, so the destructor can raise the soft
    // limit again without privileges. A write past the limit now fails with EFBIG.
    rlimit limited{bytes, previous.rlim_max};
    if (::setrlimit(RLIMIT_FSIZE, &limited) != 0) throw std::runtime_error("setrlimit");
}

// The limit is restored before the signal handler, so no write meets the low limit with the
// signal's default action back in force.
FileSizeLimit::~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previousHandler);
}

std::vector<std::string> folderEntries(const std::string& path) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path)) names.push_back(entry.path().filename());
    // Directory iteration has no defined order; sorting lets tests compare with a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

unsigned fileMode(const std::string& path) {
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0) throw std::runtime_error("cannot stat " + path);
    // Keeps the permission, setuid, setgid and sticky bits and drops the file type: 0100644
    // becomes 0644.
    return st.st_mode & 07777;
}

namespace {

constexpr std::uint32_t kAccessOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// The raw calls act on the calling thread alone.
bool setEffectiveAccessOverrides(bool on) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (::syscall(SYS_capget, &header, data) != 0) return false;
    // Only permitted capabilities can be made effective. Dropping leaves the permitted set alone,
    // which is what allows raising them again later.
    if (on) data[0].effective |= data[0].permitted & kAccessOverrides;
    else data[0].effective &= ~kAccessOverrides;
    return ::syscall(SYS_capset, &header, data) == 0;
}

}  // namespace

NoAccessOverride::NoAccessOverride() {
    // Without root nothing is changed and the guard counts as active; as root it is active only if
    // the drop succeeded.
    active = ::geteuid() != 0 || setEffectiveAccessOverrides(false);
}

NoAccessOverride::~NoAccessOverride() {
    // Must run on the thread that built the guard, as the change is per thread.
    if (::geteuid() == 0) setEffectiveAccessOverrides(true);
}

std::optional<int> waitChild(pid_t pid, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    // A descriptor that becomes readable when the child ends: the wait sleeps
    // until then instead of polling. Where the system has none, a poll every
    // 10 ms does the same.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        // Returns 0 while the child still runs, which leads on to the deadline check below.
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) break;
        if (got < 0 && errno != EINTR) {
            if (fd >= 0) ::close(fd);
            return std::nullopt;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(give_up - std::chrono::steady_clock::now());
        // The child is killed and then reaped, so no zombie stays behind. Less than a millisecond
        // left is cut to 0 and counts as passed.
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            if (fd >= 0) ::close(fd);
            return std::nullopt;
        }
        if (fd >= 0) {
            // Sleeps at most a second at a time, or just the time left if shorter: 300 ms before
            // the deadline it waits 300.
            pollfd ended{fd, POLLIN, 0};
            (void)::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    if (fd >= 0) ::close(fd);
    return status;
}

int exitCodeOf(const std::optional<int>& status) {
    if (!status) return -1;
    if (WIFEXITED(*status)) return WEXITSTATUS(*status);
    // Follows the shell's convention: a child ended by SIGKILL, signal 9, gives 137. No status
    // gives -1, which no exit code can equal.
    if (WIFSIGNALED(*status)) return 128 + WTERMSIG(*status);
    return -1;
}

}  // namespace ridaz::test
