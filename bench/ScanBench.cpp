// Scanning a vault folder of 10,000 files against an index that knows them
// all: the first scan, which hashes every file, and a rescan with the hash
// cache, which only reads each file's status. Beside them, `sha256sum` over
// the same files (through `find | xargs`, as a user would check a folder),
// run in the same process's benchmark run so both see the same page cache,
// and the floor of any rescan that notices an edit in place: a bare walk that
// reads every entry's status and does nothing else.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/storage/FileSystem.hpp"
#include "core/sync/SyncPlan.hpp"
#include "core/sync/SyncedRecord.hpp"

namespace {

using namespace ridaz;

constexpr int kFiles = 10000;
constexpr int kFolders = 100;
constexpr std::size_t kFileBytes = 8192;

// The folder and an index that holds every file of it, made once per run.
struct ScanFixture {
    std::string root;
    VaultIndex index;
    SyncedRecord synced;  // every document synced here, as on a device that pulled them all

    ScanFixture() {
        char pattern[] = "/tmp/ridaz-scanbench-XXXXXX";
        root = ::mkdtemp(pattern);
        std::string content(kFileBytes, '\0');
        for (int i = 0; i < kFiles; ++i) {
            std::string folder = "Archive/" + std::to_string(2000 + i % kFolders);
            std::string name = "document-" + std::to_string(i) + ".pdf";
            std::filesystem::create_directories(root + "/" + folder);
            for (std::size_t b = 0; b < content.size(); ++b)
                content[b] = static_cast<char>((i * 131 + b * 7) & 0xFF);
            std::string path = root + "/" + folder + "/" + name;
            std::FILE* file = std::fopen(path.c_str(), "wb");
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
            DocEntry doc;
            doc.folder = folder;
            doc.filename = name;
            doc.plaintext_sha256 = hashLocalFile(path).value().sha256;
            doc.blob_hash = doc.plaintext_sha256;
            synced.files[syncedPath(folder, name)] = SyncedFile{doc.blob_hash, doc.plaintext_sha256};
            index.docs.put(std::to_string(i), doc);
        }
    }
    ~ScanFixture() { std::filesystem::remove_all(root); }
};

ScanFixture& fixture() {
    static ScanFixture made;
    return made;
}

void BM_ScanFirst(benchmark::State& state) {
    ScanFixture& f = fixture();
    for (auto _ : state) {
        ScanHashCache cache;  // empty: every file is hashed
        auto plan = scanLocal(f.root, f.index, &cache, nullptr, f.synced);
        if (!plan || !plan->rows.empty()) state.SkipWithError("the scan planned changes");
        benchmark::DoNotOptimize(plan);
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_ScanFirst)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ScanWithCache(benchmark::State& state) {
    ScanFixture& f = fixture();
    ScanHashCache cache;
    if (!scanLocal(f.root, f.index, &cache, nullptr, f.synced)) state.SkipWithError("the warming scan failed");
    for (auto _ : state) {
        auto plan = scanLocal(f.root, f.index, &cache, nullptr, f.synced);
        if (!plan || !plan->rows.empty()) state.SkipWithError("the scan planned changes");
        benchmark::DoNotOptimize(plan);
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_ScanWithCache)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatWalk(benchmark::State& state) {
    ScanFixture& f = fixture();
    for (auto _ : state) {
        std::vector<std::string> pending{f.root};
        std::size_t files = 0;
        while (!pending.empty()) {
            std::string folder = std::move(pending.back());
            pending.pop_back();
            int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
            if (dir == nullptr) {
                state.SkipWithError("a folder did not open");
                break;
            }
            while (struct dirent* entry = ::readdir(dir)) {
                if (entry->d_name[0] == '.') continue;
                struct stat st{};
                if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                if (S_ISDIR(st.st_mode)) pending.push_back(folder + "/" + entry->d_name);
                else if (S_ISREG(st.st_mode)) ++files;
            }
            ::closedir(dir);
        }
        if (files != static_cast<std::size_t>(kFiles)) state.SkipWithError("the walk missed files");
    }
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_StatWalk)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sha256sum(benchmark::State& state) {
    ScanFixture& f = fixture();
    const std::string command = "find '" + f.root + "' -type f -print0 | xargs -0 sha256sum > /dev/null";
    for (auto _ : state)
        if (std::system(command.c_str()) != 0) state.SkipWithError("sha256sum failed");
    state.counters["files"] = kFiles;
}
BENCHMARK(BM_Sha256sum)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
