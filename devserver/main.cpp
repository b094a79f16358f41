// ridaz-devserver: the service's HTTPS API on 127.0.0.1 for tests and for
// running the program on one machine.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "devserver/DevServer.hpp"

namespace {

void usage() {
    std::fprintf(stderr,
                 "usage: ridaz-devserver --data FOLDER [--port N] [--test-mode]\n"
                 "  --data FOLDER  where accounts, the index and blobs are kept (made when missing)\n"
                 "  --port N       port on 127.0.0.1; 0 or none picks a free one (written to FOLDER/port)\n"
                 "  --test-mode    test accounts and request hooks under /test/; never for real data\n");
}

}  // namespace

int main(int argc, char** argv) {
    ridaz::devserver::DevServerOptions options;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--data" && i + 1 < argc) {
            options.dataDir = argv[++i];
        } else if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            long port = std::strtol(argv[++i], &end, 10);
            if (*end != '\0' || port < 0 || port > 65535) {
                usage();
                return 2;
            }
            options.port = static_cast<int>(port);
        } else if (arg == "--test-mode") {
            options.testMode = true;
        } else {
            usage();
            return 2;
        }
    }
    if (options.dataDir.empty()) {
        usage();
        return 2;
    }
    return ridaz::devserver::runDevServer(options);
}
