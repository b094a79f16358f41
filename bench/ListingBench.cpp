// The browser's automatic listing refresh (every five seconds) of a folder
// of 10,000 files, half of them in the index: the refresh that finds the
// folder unchanged and keeps its listing, and the full rebuild after a
// change. Beside them, what a developer would write with the standard
// library: a directory iterator that reads every entry's size and sorts the
// names. The goal is under 5 ms for the refresh.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/shell/AppState.hpp"
#include "core/storage/FileSystem.hpp"

namespace {

using namespace ridaz;

constexpr int kFiles = 10000;

// A vault folder of small files with every other one in the adopted index.
struct ListingFixture {
    std::string root;
    AppState app;

    ListingFixture() {
        char pattern[] = "/tmp/ridaz-listingbench-XXXXXX";
        root = ::mkdtemp(pattern);
        app.vault.vaultPath = root;
        app.current_folder = root;
        VaultIndex index;
        for (int i = 0; i < kFiles; ++i) {
            const std::string name = "Statement " + std::to_string(100000 + i * 7919 % kFiles) + ".pdf";
            std::FILE* file = std::fopen((root + "/" + name).c_str(), "wb");
            std::fputs(name.c_str(), file);
            std::fclose(file);
            if (i % 2 != 0) continue;
            DocEntry doc;
            doc.filename = name;
            doc.filed_at = 1'700'000'000'000 + i;
            doc.tags = {"bank"};
            index.docs.put(std::to_string(i), doc);
        }
        rebuildIndexViews(app.browser, index);
        listFolder(app, root);
    }
    ~ListingFixture() { std::filesystem::remove_all(root); }
};

ListingFixture& fixture() {
    static ListingFixture f;
    return f;
}

void BM_RefreshUnchanged(benchmark::State& state) {
    ListingFixture& f = fixture();
    for (auto _ : state) benchmark::DoNotOptimize(refreshListingIfChanged(f.app));
    state.counters["entries"] = static_cast<double>(f.app.browser.listing.size());
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

void BM_RebuildListing(benchmark::State& state) {
    ListingFixture& f = fixture();
    for (auto _ : state) {
        refreshListing(f.app);
        benchmark::DoNotOptimize(f.app.browser.listing.data());
    }
}
BENCHMARK(BM_RebuildListing)->Unit(benchmark::kMillisecond);

void BM_StdFilesystemListing(benchmark::State& state) {
    ListingFixture& f = fixture();
    for (auto _ : state) {
        std::vector<std::pair<std::string, std::uintmax_t>> entries;
        for (const auto& entry : std::filesystem::directory_iterator(f.root))
            entries.emplace_back(entry.path().filename().string(), entry.is_directory() ? 0 : entry.file_size());
        std::ranges::sort(entries);
        benchmark::DoNotOptimize(entries.data());
    }
}
BENCHMARK(BM_StdFilesystemListing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
