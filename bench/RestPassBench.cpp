// One auto-sync pass at rest in a vault of 10,000 documents, against the
// development server over HTTPS on loopback: nothing changed in the vault
// folder and nothing uploaded elsewhere, the config and the index as the
// shell holds them after the last pass. Each pass is timed with what the
// shell does at its end: the config read again, and the index loaded again
// (with its search index) when the pull found another one on the server.
// Wall time and the process's CPU time; the server's own work is another
// process's.
//
// Beside it:
// - the same pass after a tag edit on another device, which uploads no blob
//   and so leaves the sync head as it was: the index has to come;
// - the floor of any pass that notices a local edit and another device's
//   upload: the sync-head request and a walk that reads every file's status,
//   nothing else.
//
// The vault is set up once per run: the files written and filed into the
// index in one upload, as if another device had filed them with these very
// contents, and a first pass that finds every file already there (it reads
// each file once to know it as synced). No blob needs to be on the server for
// a pass at rest, which downloads none.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchServer.hpp"
#include "bench/BenchVault.hpp"
#include "core/foundation/Random.hpp"
#include "core/foundation/Sha256.hpp"
#include "core/index/MetadataEdits.hpp"
#include "core/index/IndexEditLoop.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/index/IndexWorker.hpp"
#include "core/storage/ConfigStore.hpp"
#include "core/sync/SyncHead.hpp"
#include "core/sync/SyncWorkers.hpp"

namespace {

using namespace ridaz;
using bench::BenchServer;

constexpr std::size_t kDocuments = 10000;
constexpr std::size_t kFileBytes = 4096;

Key32 benchKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

// File `i`: about 4 KiB of text of its own.
std::string fileText(std::size_t i) {
    std::string text = "Statement " + std::to_string(i) + "\n";
    static const char* words[] = {"invoice", "total", "amount", "due", "contract", "lease", "insurance",
                                  "policy", "bank", "statement", "account", "tax", "return", "receipt"};
    for (std::size_t w = 0; text.size() < kFileBytes; ++w) {
        text += words[(i * 7 + w * 3) % 14];
        text += (w % 12 == 11) ? '\n' : ' ';
    }
    text.resize(kFileBytes);
    return text;
}

std::string fileName(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "statement-%06zu.txt", i);
    return name;
}

// One device of a test-mode account with 10,000 files filed and pulled, its
// index loaded as the shell loads it: the state of a device at rest.
struct RestDevice {
    std::string home;
    std::string envEntry;
    const char* entries[2] = {nullptr, nullptr};
    std::string vaultPath;
    std::optional<Session> session;
    ScanHashCache cache;  // kept between passes, as the application keeps it
    std::shared_ptr<const VaultIndex> index;
    std::optional<std::string> indexHash;
    std::string error;  // why the device is not at rest; empty when it is

    explicit RestDevice(BenchServer& server) {
        char pattern[] = "/tmp/ridaz-restpass-XXXXXX";
        if (!mkdtemp(pattern)) {
            error = "no temporary folder";
            return;
        }
        home = pattern;
        envEntry = "VOVIR_IRUR=" + home;
        entries[0] = envEntry.c_str();
        vaultPath = home + "/Ridaz";
        Config config;
        config.device.emplace();
        config.device->access_token = SecretString(server.token);
        if (!saveConfig(env(), config)) {
            error = "config.json not saved";
            return;
        }
        session.emplace();
        session->random = systemRandom();
        session->clock = systemWallClock();
        session->client = server.client();
        session->vaultKey = benchKey();
        OrderedMap<DocEntry> docs;
        const bool written = bench::writeVaultFiles(vaultPath, kDocuments, fileName, fileText, [&](std::size_t i, DocEntry&& doc) {
            doc.blob_hash = sha256Hex("blob " + std::to_string(i));
            doc.wrapped_key = std::string(144, 'b');
            doc.filed_at = 1765000000000 + static_cast<std::int64_t>(i);
            if (i % 3 == 0) doc.tags = {"statements", "bank"};
            char id[17];
            std::snprintf(id, sizeof id, "%016zx", 0x1000000000000 + i);
            docs.put(id, std::move(doc));
        });
        if (!written) {
            error = "a file was not written";
            return;
        }
        auto fetched = fetchIndex(session->random, session->client, session->vaultKey);
        if (!fetched || !runIndexEditLoop(*session, *fetched, wallClockMs(session->clock), [&](VaultIndex& filed) {
                filed.docs = docs;
                return Status{};
            })) {
            error = "the documents were not filed";
            return;
        }
        IndexOutcome loaded = indexWorker(*session, IndexRequest{}, ShareKeyStep{});
        if (loaded.status != JobStatus::done) {
            error = "the index did not load";
            return;
        }
        index = std::move(loaded.index);
        indexHash = std::move(loaded.hash);
        // The first pass finds every file where its document is and takes
        // the head it is given; the second finds the vault at rest.
        for (int i = 0; i < 2; ++i) {
            SyncOutcome outcome = pass();
            if (outcome.status != JobStatus::done || outcome.rowsApplied != 0 || outcome.filesWritten != 0) {
                error = "the vault was not at rest after its first pass";
                return;
            }
        }
    }
    ~RestDevice() {
        session.reset();
        std::error_code ignored;
        if (!home.empty()) std::filesystem::remove_all(home, ignored);
    }
    Environment env() const { return Environment{entries}; }

    // One pass as the application runs it, and the shell's end of it.
    SyncOutcome pass() {
        SyncRequest request;
        request.env = env();
        request.config = loadConfig(env()).value();
        request.vaultPath = vaultPath;
        request.index = index;
        request.indexHash = indexHash;
        SyncOutcome outcome = autoSyncWorker(*session, request, cache, PendingMetaFlush{});
        if (outcome.status == JobStatus::done && outcome.indexHash == indexHash && index) return outcome;
        IndexOutcome loaded = indexWorker(*session, IndexRequest{}, ShareKeyStep{});
        if (loaded.status != JobStatus::done) {
            outcome.status = JobStatus::failed;
            return outcome;
        }
        index = std::move(loaded.index);
        indexHash = std::move(loaded.hash);
        return outcome;
    }
};

BenchServer& benchServer() {
    static BenchServer server;
    return server;
}

RestDevice& restDevice() {
    static RestDevice device(benchServer());
    return device;
}

bool ready(benchmark::State& state) {
    cryptoInit();
    if (!benchServer().ready) {
        state.SkipWithError("development server did not start");
        return false;
    }
    if (!restDevice().error.empty()) {
        state.SkipWithError(restDevice().error.c_str());
        return false;
    }
    return true;
}

void passAtRest(benchmark::State& state) {
    if (!ready(state)) return;
    RestDevice& device = restDevice();
    for (auto _ : state) {
        SyncOutcome outcome = device.pass();
        if (outcome.status != JobStatus::done || outcome.rowsApplied != 0 || outcome.filesWritten != 0)
            return state.SkipWithError("the pass at rest did something");
    }
    state.counters["documents"] = static_cast<double>(kDocuments);
}

// Another device changes a document's tags: the index changes, no blob is
// uploaded, and the sync head stands where it was.
void passAfterATagEditElsewhere(benchmark::State& state) {
    if (!ready(state)) return;
    RestDevice& device = restDevice();
    Session& session = *device.session;
    std::size_t edits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const std::string tag = "edited-" + std::to_string(++edits);
        auto fetched = fetchIndex(session.random, session.client, session.vaultKey);
        if (!fetched) return state.SkipWithError("the other device's fetch failed");
        Status edited = runIndexEditLoop(session, *fetched, wallClockMs(session.clock), [&](VaultIndex& index) {
            index.docs.begin()->value.tags = {tag};
            return Status{};
        });
        if (!edited) return state.SkipWithError("the other device's edit failed");
        state.ResumeTiming();
        SyncOutcome outcome = device.pass();
        if (outcome.status != JobStatus::done) return state.SkipWithError("the pass failed");
        if (device.index->docs.begin()->value.tags != std::vector<std::string>{tag})
            return state.SkipWithError("the tag edit did not arrive");
    }
    state.counters["documents"] = static_cast<double>(kDocuments);
}

void floorHeadAndStatWalk(benchmark::State& state) {
    if (!ready(state)) return;
    RestDevice& device = restDevice();
    const std::optional<Config> config = loadConfig(device.env()).value();
    for (auto _ : state) {
        if (!fetchSyncHead(config, &device.session->client)) return state.SkipWithError("the sync head failed");
        if (bench::statWalk(device.vaultPath) != kDocuments) return state.SkipWithError("the walk missed files");
    }
    state.counters["documents"] = static_cast<double>(kDocuments);
}

BENCHMARK(passAtRest)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(5);
BENCHMARK(passAfterATagEditElsewhere)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->Iterations(10);
BENCHMARK(floorHeadAndStatWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->MinTime(2);

}  // namespace

BENCHMARK_MAIN();
