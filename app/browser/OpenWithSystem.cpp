/*
 * Hands a document path to the platform's opener command in a child process, with a detached
 * worker thread that starts the child and waits for it, so the caller is not held up.
 */
#include "app/browser/OpenWithSystem.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>

#include "core/foundation/Error.hpp"
#include "core/foundation/Log.hpp"
#include "core/foundation/WorkerJob.hpp"

extern char** environ;

namespace ridaz {

namespace {

// The platform's command that opens a document with its default application.
#ifdef __APPLE__
constexpr const char* kOpener = "open";
#else
constexpr const char* kOpener = "xdg-open";
#endif

}  // namespace

void openWithSystem(std::string_view path) {
    // The thread may outlive the caller's view, so it gets its own string, which also supplies the
    // zero byte argv needs.
    std::string owned(path);
    auto opener = spawnWorkerThread([owned = std::move(owned)] {
        std::string command = kOpener;
        char* argv[] = {command.data(), const_cast<char*>(owned.c_str()), nullptr};
        pid_t pid = 0;
        // No shell is involved, so blanks or quotes in the path reach the opener unchanged as one
        // argument. The error number is the return value, not errno.
        if (int rc = posix_spawnp(&pid, kOpener, nullptr, nullptr, argv, environ); rc != 0) {
            logOpenerFailed(errorName(errorFromErrno(rc)));
            return;
        }
        int status = 0;
        // Reaps the child so it does not stay a zombie; a wait interrupted by a signal is
        // repeated. The exit status is not examined.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    });
    if (!opener) {
        logOpenerFailed(errorName(opener.error()));
        return;
    }
    // Nobody waits for the opener: it ends with its child.
    pthread_detach(opener->handle);
    // A detached thread must not be joined.
    opener->joinable = false;
}

void logOpenerFailed(std::string_view errorName) { logError("could not launch opener: " + std::string(errorName)); }

}  // namespace ridaz
