// The development server for a benchmark run, started over a data folder of
// its own in test mode, with one test-mode account; more accounts on demand.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/foundation/Json.hpp"
#include "core/network/ApiClient.hpp"
#include "core/storage/FileSystem.hpp"

// The constructor makes a temporary folder, spawns the server on it and polls until a port file
// appears there, from which it builds the base URL. It then asks for the first account, and
// `ready` turns true only once that token is stored, so callers have to check it: a failed start
// is reported in no other way. Clients and further accounts depend on that URL and on `cert.pem`
// in the same folder. The destructor stops the process before deleting the folder.
extern char** environ;

namespace ridaz::bench {

// The development server for the whole run, with one test-mode account.
struct BenchServer {
    std::string dataDir;
    // Stays -1 until the spawn; the destructor signals only a positive pid, because kill() with -1
    // addresses every process the user may signal.
    pid_t pid = -1;
    std::string baseUrl;
    std::string token;
    bool ready = false;

    BenchServer() {
        char pattern[] = "/tmp/ridaz-bench-XXXXXX";
        if (!mkdtemp(pattern)) return;
        dataDir = pattern;
        std::string program = RIDAZ_DEVSERVER_PATH;
        std::vector<std::string> args = {program, "--data", dataDir, "--port", "0", "--test-mode"};
        std::vector<char*> argv;
        // These pointers borrow the strings in `args`, which must stay unchanged until the spawn.
        for (std::string& arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return;
        // 3000 tries with 10 ms sleeps give about 30 s, plus request time; a refused account is
        // retried too.
        for (int tries = 0; tries < 3000; ++tries) {
            auto port = readFileLimited(pathJoin(dataDir, "port"), 64);
            // The final line feed marks a complete number: "43127\n" gives port 43127, while "431"
            // is read again later.
            if (port && !port->empty() && port->back() == '\n') {
                baseUrl = "https://127.0.0.1:" + port->substr(0, port->size() - 1);
                if (std::optional<std::string> made = addAccount("bench")) {
                    token = *made;
                    ready = true;
                    return;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~BenchServer() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status = 0;
            // Reaps the child, so it has ended before its folder is removed.
            waitpid(pid, &status, 0);
        }
        std::error_code ignored;
        if (!dataDir.empty()) std::filesystem::remove_all(dataDir, ignored);
    }
    ApiClient client() const { return client(token); }
    ApiClient client(const std::string& bearer) const {
        return apiClientInit(baseUrl, pathJoin(dataDir, "cert.pem"), bearer).value();
    }
    // A fresh test-mode account's token; none when the server refused it.
    std::optional<std::string> addAccount(std::string_view username) const {
        auto admin = apiClientInit(baseUrl, pathJoin(dataDir, "cert.pem"), std::nullopt);
        if (!admin) return std::nullopt;
        auto made = apiJsonRequest(*admin, HttpMethod::POST, "/test/account",
                                   "{\"username\":\"" + std::string(username) + "\"}", false);
        if (!made || made->status != 200) return std::nullopt;
        auto doc = jsonParse(made->body);
        if (!doc) return std::nullopt;
        auto tokenValue = jsonRequiredBytes(jsonRoot(*doc), "token");
        if (!tokenValue) return std::nullopt;
        return std::string(*tokenValue);
    }
};

}  // namespace ridaz::bench
