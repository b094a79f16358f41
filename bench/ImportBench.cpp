// A person's first import: one auto-sync pass over N new files of about
// 4 KiB of real text, against the development server over HTTPS on loopback,
// for N = 100, 1,000 and 10,000. Beside each pass, its floor: the same N
// files read, sealed and uploaded as blobs without any filing, which every
// pass must pay whatever it does with the index. Then the pending tags of
// 10,000 imported files applied at once once their files are filed.
//
// Each pass runs on a fresh account with an empty vault. The counters give
// seconds per pass and milliseconds per file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchServer.hpp"
#include "core/foundation/Random.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/index/MetadataEdits.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/storage/FileBlob.hpp"
#include "core/sync/SyncWorkers.hpp"

namespace {

using namespace ridaz;
using bench::BenchServer;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 4096;

BenchServer& benchServer() {
    static BenchServer server;
    return server;
}

Key32 benchKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

// The system's package copyright files, end to end: real prose and licence
// text to cut the files from.
const std::string& textPool() {
    static const std::string pool = [] {
        std::vector<std::filesystem::path> files;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/usr/share/doc", error)) {
            std::filesystem::path copyright = entry.path() / "copyright";
            if (std::filesystem::is_regular_file(copyright, error)) files.push_back(copyright);
        }
        std::sort(files.begin(), files.end());
        std::string text;
        for (const auto& file : files) {
            auto bytes = readFileLimited(file.string(), 1 << 20);
            if (bytes) text += *bytes;
            if (text.size() > (8u << 20)) break;
        }
        while (!text.empty() && text.size() < 4 * kFileBytes) text += text;
        return text;
    }();
    return pool;
}

// File `i`: a line of its own, then about 4 KiB of the pool from a place of
// its own, so every file's content differs.
std::string fileText(std::size_t i) {
    const std::string& pool = textPool();
    std::string text = "Document " + std::to_string(i) + "\n";
    const std::size_t at = (i * 4093) % (pool.size() - kFileBytes);
    text.append(pool, at, kFileBytes - text.size());
    return text;
}

std::string fileName(std::size_t i) {
    char name[48];
    std::snprintf(name, sizeof name, "Imported/%02zu/file-%06zu.txt", i % 50, i);
    return name;
}

// A device of a fresh account: its home with config.json, its vault folder
// holding `files` new files, and its session. Removed when it goes.
struct BenchDevice {
    std::string home;
    std::string envEntry;
    const char* entries[2] = {nullptr, nullptr};
    std::string vaultPath;
    std::optional<Session> session;
    bool ready = false;

    BenchDevice(const BenchServer& server, std::size_t files) {
        static int accounts = 0;
        char pattern[] = "/tmp/ridaz-import-XXXXXX";
        if (!mkdtemp(pattern)) return;
        home = pattern;
        envEntry = "VOVIR_IRUR=" + home;
        entries[0] = envEntry.c_str();
        vaultPath = home + "/Ridaz";
        std::optional<std::string> token = server.addAccount("import" + std::to_string(++accounts));
        if (!token) return;
        Config config;
        config.device.emplace();
        config.device->access_token = SecretString(*token);
        if (!saveConfig(env(), config)) return;
        for (std::size_t i = 0; i < files; ++i) {
            std::filesystem::path path = std::filesystem::path(vaultPath) / fileName(i);
            std::filesystem::create_directories(path.parent_path());
            if (!replaceFile(path.string(), fileText(i), 0600)) return;
            // Settled long ago: a pass leaves files written in its last seconds for later.
            std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
        }
        session.emplace();
        session->random = systemRandom();
        session->clock = systemWallClock();
        session->client = server.client(*token);
        session->vaultKey = benchKey();
        ready = true;
    }
    ~BenchDevice() {
        session.reset();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    Environment env() const { return Environment{entries}; }
};

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

void reportPerFile(benchmark::State& state, double totalSeconds, std::size_t files) {
    const double passes = static_cast<double>(state.iterations());
    state.counters["files"] = static_cast<double>(files);
    state.counters["s_per_pass"] = totalSeconds / passes;
    state.counters["ms_per_file"] = 1000.0 * totalSeconds / (passes * static_cast<double>(files));
}

// One auto-sync pass over N new files into an empty vault.
void importPass(benchmark::State& state) {
    cryptoInit();
    BenchServer& server = benchServer();
    if (!server.ready) return state.SkipWithError("development server did not start");
    const auto files = static_cast<std::size_t>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        BenchDevice device(server, files);
        if (!device.ready) return state.SkipWithError("could not set up the device");
        SyncRequest request;
        request.env = device.env();
        request.config = loadConfig(device.env()).value();
        request.vaultPath = device.vaultPath;
        request.index = std::make_shared<const VaultIndex>();
        ScanHashCache cache;
        const auto start = Clock::now();
        SyncOutcome outcome = autoSyncWorker(*device.session, request, cache, PendingMetaFlush{});
        const double took = seconds(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
        if (outcome.status != JobStatus::done || outcome.rowsApplied != files)
            return state.SkipWithError("the pass did not file every file");
    }
    reportPerFile(state, total, files);
}

// The floor: the same N files read, sealed and uploaded as blobs, nothing filed.
void blobUploadsOnly(benchmark::State& state) {
    cryptoInit();
    BenchServer& server = benchServer();
    if (!server.ready) return state.SkipWithError("development server did not start");
    const auto files = static_cast<std::size_t>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        BenchDevice device(server, files);
        if (!device.ready) return state.SkipWithError("could not set up the device");
        const auto start = Clock::now();
        for (std::size_t i = 0; i < files; ++i) {
            auto bytes = readFileLimited(device.vaultPath + "/" + fileName(i), kMaxFileBytes + 1);
            if (!bytes) return state.SkipWithError("read failed");
            auto plaintext = std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()),
                                                           bytes->size());
            auto sealed = sealFileBlob(device.session->random, device.session->vaultKey, plaintext);
            if (!sealed || !putFileBlob(device.session->client, *sealed)) return state.SkipWithError("upload failed");
        }
        const double took = seconds(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
    }
    reportPerFile(state, total, files);
}

// The pending tags of 10,000 imported files, applied by one flush once their
// files are filed.
void pendingTagsApplied(benchmark::State& state) {
    cryptoInit();
    BenchServer& server = benchServer();
    if (!server.ready) return state.SkipWithError("development server did not start");
    const auto files = static_cast<std::size_t>(state.range(0));
    double total = 0;
    for (auto _ : state) {
        BenchDevice device(server, 0);
        if (!device.ready) return state.SkipWithError("could not set up the device");
        Session& session = *device.session;
        // The files as an import filed them (their blobs are not needed).
        auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
        if (!fetched) return state.SkipWithError("fetch failed");
        std::vector<PendingMeta> queue;
        queue.reserve(files);
        Status filed = runIndexEditLoop(session, *fetched, wallClockMs(session.clock), [&](VaultIndex& index) {
            for (std::size_t i = 0; i < files; ++i) {
                const std::string rel = fileName(i);
                auto [folder, filename] = splitVaultPath(rel);
                DocEntry doc;
                doc.folder = std::string(folder);
                doc.filename = std::string(filename);
                doc.blob_hash = std::string(64, 'a');
                doc.wrapped_key = std::string(144, 'b');
                doc.plaintext_sha256 = std::string(64, 'c');
                doc.size_bytes = kFileBytes;
                doc.filed_at = 1765000000000 + static_cast<std::int64_t>(i);
                char id[17];
                std::snprintf(id, sizeof id, "%016zx", 0x1000000000000 + i);
                index.docs.put(id, std::move(doc));
            }
            return Status{};
        });
        if (!filed) return state.SkipWithError("filing failed");
        for (std::size_t i = 0; i < files; ++i) {
            PendingMeta entry;
            entry.rel = fileName(i);
            entry.description = "imported from the old archive";
            entry.tags = {"import", "batch-" + std::to_string(i % 20)};
            queue.push_back(std::move(entry));
        }
        const auto start = Clock::now();
        flushPendingMeta(queue, session);
        const double took = seconds(Clock::now() - start);
        state.SetIterationTime(took);
        total += took;
        const auto applied = std::count_if(queue.begin(), queue.end(), [](const PendingMeta& e) { return e.done; });
        if (static_cast<std::size_t>(applied) != files)
            return state.SkipWithError(("applied " + std::to_string(applied) + " entries of " +
                                        std::to_string(files)).c_str());
    }
    reportPerFile(state, total, files);
}

BENCHMARK(importPass)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(blobUploadsOnly)->Arg(100)->Arg(1000)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK(pendingTagsApplied)->Arg(100)->Arg(10000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
