// One account credential (HMAC-SHA256, then Argon2id at 3 passes, 64 MiB,
// 4 lanes) against the argon2 command-line tool at the same cost on the same
// password and salt, which is what a user would reach for to run Argon2id.
// The tool's time includes starting its process, a millisecond or so of a
// run measured in tenths of a second.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <string>

#include "account/KeyHierarchy.hpp"
#include "account/Labels.hpp"
#include "core/foundation/Hex.hpp"

extern char** environ;

namespace {

using namespace ridaz;

const std::string kAccountId = "3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e3f1c0a9e";
constexpr std::string_view kPassphrase = "correct horse battery staple";
constexpr std::string_view kSaltText = "ridaz-test-salt!";  // the tool takes its salt as text

AccountSecret benchSecret() {
    AccountSecret secret;
    for (std::size_t i = 0; i < secret.size(); ++i) secret.bytes[i] = static_cast<std::uint8_t>(i);
    return secret;
}

AccountSalt benchSalt() {
    AccountSalt salt{};
    std::copy(kSaltText.begin(), kSaltText.end(), salt.begin());
    return salt;
}

// The Argon2id password deriveCredential computes: the same HMAC message.
Key32 credentialPassword() {
    Key32 password;
    HmacSha256 mac(benchSecret().bytes);
    auto le32 = [](std::size_t n) {
        return std::array<std::uint8_t, 4>{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                                           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
    };
    hmacSha256Update(mac, bytesOf(kCredentialLabel));
    hmacSha256Update(mac, le32(kAccountId.size()));
    hmacSha256Update(mac, bytesOf(kAccountId));
    hmacSha256Update(mac, le32(kPassphrase.size()));
    hmacSha256Update(mac, bytesOf(kPassphrase));
    hmacSha256Final(mac, password.bytes);
    return password;
}

// Runs the tool once with `password` on its standard input; its raw output
// as hex digits, empty on any failure.
std::string runArgon2Tool(const Key32& password) {
    int input[2], output[2];
    if (::pipe(input) != 0) return {};
    if (::pipe(output) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, output[1], 1);
    posix_spawn_file_actions_addclose(&actions, input[1]);
    posix_spawn_file_actions_addclose(&actions, output[0]);
    std::string salt(kSaltText);
    const char* argv[] = {"argon2", salt.c_str(), "-id", "-t", "3", "-k", "65536", "-p", "4", "-l", "32", "-r", nullptr};
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, "argon2", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
    std::string out;
    if (spawned == 0) {
        [[maybe_unused]] ssize_t w = ::write(input[1], password.data(), password.size());
        ::close(input[1]);
        char buffer[256];
        for (ssize_t n; (n = ::read(output[0], buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) out.clear();
    } else {
        ::close(input[1]);
    }
    ::close(output[0]);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

void credentialDerivation(benchmark::State& state) {
    cryptoInit();
    for (auto _ : state) {
        auto credential = deriveCredential(kPassphrase, benchSecret(), kAccountId, benchSalt());
        if (!credential) {
            state.SkipWithError("derivation failed");
            break;
        }
        benchmark::DoNotOptimize(credential->data());
    }
}

void argon2CommandLineTool(benchmark::State& state) {
    cryptoInit();
    Key32 password = credentialPassword();
    std::string expected = hexEncode(deriveCredential(kPassphrase, benchSecret(), kAccountId, benchSalt()).value().bytes);
    for (auto _ : state) {
        std::string out = runArgon2Tool(password);
        if (out != expected) {
            state.SkipWithError("the argon2 tool failed or gave another credential");
            break;
        }
    }
}

BENCHMARK(credentialDerivation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(argon2CommandLineTool)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

BENCHMARK_MAIN();
