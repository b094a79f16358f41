// Scanning a vault folder of 10,000 files against an index that knows them
// all: the first scan, which hashes every file, and a rescan with the hash
// cache, which only reads each file's status. Beside them, `sha256sum` over
// the same files (through `find | xargs`, as a user would check a folder),
// run in the same process's benchmark run so both see the same page cache,
// and the floor of any rescan that notices an edit in place: a bare walk that
// reads every entry's status and does nothing else.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/BenchVault.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace {

using namespace ridaz;

constexpr std::size_t kFiles = 10000;
constexpr std::size_t kFileBytes = 8192;

// The folder and an index that holds every file of it, made once per run.
struct ScanFixture {
    std::string root;
    VaultIndex index;
    SyncedRecord synced;  // every document synced here, as on a device that pulled them all
    bool filled = false;

    ScanFixture() {
        char pattern[] = "/tmp/ridaz-scanbench-XXXXXX";
        root = ::mkdtemp(pattern);
        filled = bench::writeVaultFiles(
            root, kFiles, [](std::size_t i) { return "document-" + std::to_string(i) + ".pdf"; },
            [](std::size_t i) {
                std::string content(kFileBytes, '\0');
                for (std::size_t b = 0; b < content.size(); ++b)
                    content[b] = static_cast<char>((i * 131 + b * 7) & 0xFF);
                return content;
            },
            [&](std::size_t i, DocEntry&& doc) {
                doc.blob_hash = doc.plaintext_sha256;
                synced.files[syncedPath(doc.folder, doc.filename)] = SyncedFile{doc.blob_hash, doc.plaintext_sha256};
                index.docs.put(std::to_string(i), std::move(doc));
            });
    }
    ~ScanFixture() { std::filesystem::remove_all(root); }
};

ScanFixture& fixture() {
    static ScanFixture made;
    return made;
}

// The fixture, or none with the benchmark skipped when its files could not be written.
ScanFixture* ready(benchmark::State& state) {
    if (fixture().filled) return &fixture();
    state.SkipWithError("the vault folder could not be written");
    return nullptr;
}

void BM_ScanFirst(benchmark::State& state) {
    ScanFixture* fixture = ready(state);
    if (!fixture) return;
    ScanFixture& f = *fixture;
    for (auto _ : state) {
        ScanHashCache cache;  // empty: every file is hashed
        auto plan = scanLocal(f.root, f.index, &cache, nullptr, f.synced);
        if (!plan || !plan->rows.empty()) state.SkipWithError("the scan planned changes");
        benchmark::DoNotOptimize(plan);
    }
    state.counters["files"] = static_cast<double>(kFiles);
}
BENCHMARK(BM_ScanFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanWithCache(benchmark::State& state) {
    ScanFixture* fixture = ready(state);
    if (!fixture) return;
    ScanFixture& f = *fixture;
    ScanHashCache cache;
    if (!scanLocal(f.root, f.index, &cache, nullptr, f.synced)) state.SkipWithError("the warming scan failed");
    for (auto _ : state) {
        auto plan = scanLocal(f.root, f.index, &cache, nullptr, f.synced);
        if (!plan || !plan->rows.empty()) state.SkipWithError("the scan planned changes");
        benchmark::DoNotOptimize(plan);
    }
    state.counters["files"] = static_cast<double>(kFiles);
}
BENCHMARK(BM_ScanWithCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatWalk(benchmark::State& state) {
    ScanFixture* fixture = ready(state);
    if (!fixture) return;
    for (auto _ : state)
        if (bench::statWalk(fixture->root) != kFiles) return state.SkipWithError("the walk missed files");
    state.counters["files"] = static_cast<double>(kFiles);
}
BENCHMARK(BM_StatWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sum(benchmark::State& state) {
    ScanFixture* fixture = ready(state);
    if (!fixture) return;
    ScanFixture& f = *fixture;
    const std::string command = "find '" + f.root + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.counters["files"] = static_cast<double>(kFiles);
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
