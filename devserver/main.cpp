// ridaz-devserver: the service's HTTPS API on 127.0.0.1 for tests and for
// running the program on one machine.
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devserver/AuthStore.hpp"
#include "devserver/DevServer.hpp"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: ridaz-devserver --data FOLDER [--port N] [--test-mode [--access-token-seconds S]]\n"
                 "       ridaz-devserver --data FOLDER --new-invite\n"
                 "  --data FOLDER  where accounts, the index and blobs are kept (made when missing)\n"
                 "  --port N       port on 127.0.0.1; 0 or none picks a free one (written to FOLDER/port)\n"
                 "  --test-mode    test accounts and request hooks under /test/; never for real data\n"
                 "  --access-token-seconds S\n"
                 "                 with --test-mode: access tokens issued last S seconds (1 to 3600) instead\n"
                 "                 of an hour\n"
                 "  --new-invite   add a single-use invite code to FOLDER, print it and exit\n");
}

}  // namespace

int main(int argc, char** argv) {
    ridaz::devserver::DevServerOptions options;
    bool newInvite = false;
    bool shortTokens = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // An option that needs a value matches only when another argument follows. A trailing
        // --data therefore falls through to the last branch and ends in the usage text.
        if (arg == "--data" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            // The end pointer must have reached the end of the text, so 80x is refused. A number
            // too large for long comes back clamped to the limit of long and fails the range test.
            if (*end != '\0' || port < 0 || port > 65535) {
                usage();
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--test-mode") {
            options.testMode = true;
        } else if (arg == "--access-token-seconds" && i + 1 < argc) {
            char* end = nullptr;
            long long seconds = std::strtoll(argv[++i], &end, 10);
            // The upper bound is the normal lifetime, so this option can shorten tokens but not
            // lengthen them.
            if (*end != '\0' || seconds < 1 || seconds > ridaz::devserver::kAccessTokenSeconds) {
                usage();
                return 2;
            }
            options.accessTokenSeconds = seconds;
            // Only noted here, because --test-mode may come later on the command line; the two are
            // checked together after the loop.
            shortTokens = true;
        } else if (arg == "--new-invite") {
            newInvite = true;
        } else {
            usage();
            return 2;
        }
    }
    // A server for real data keeps the hour its clients are built for.
    if (options.dataDir.empty() || (shortTokens && !options.testMode)) {
        usage();
        return 2;
    }
    // Making an invite ends the program before any server starts, so a --port given with it is
    // checked but has no effect.
    if (newInvite) {
        auto code = ridaz::devserver::createInviteIn(options.dataDir);
        if (!code) {
            std::fprintf(stderr, "ridaz-devserver: no invite code made: %s\n",
                         std::string(ridaz::errorName(code.error())).c_str());
            return 1;
        }
        // The code goes alone to standard output and errors go to standard error, so a script can
        // capture it directly.
        std::printf("%s\n", code->c_str());
        return 0;
    }
    if (options.testMode) {
        // A test that crashes cannot stop its server: the server goes with it,
        // rather than living on and holding the test runner's output pipe.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The death signal covers only a parent that dies after the prctl call. If it died
        // earlier, no signal comes and this process may already have been adopted by process 1, so
        // the test must follow the call.
        if (getppid() == 1) return 1;
    }
    return ridaz::devserver::runDevServer(options);
}
