// The sealed vault index of 10,000 documents through each step of its
// transfer: seal, upload, download, open (and fetch = download + open), each
// step timed alone, against the development server over HTTPS on loopback.
// Beside it, writing and reading the same index JSON with nlohmann::json,
// the library a developer would reach for first, to show what the index's
// own strict JSON costs.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>

#include "core/storage/FileSystem.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/foundation/Json.hpp"
#include "core/foundation/Sha256.hpp"
#include "bench/BenchServer.hpp"

namespace {

using namespace ridaz;
using Bytes = std::vector<std::uint8_t>;

// indexFetchAndOpen compares the fetched index with this count, so changing it makes that
// benchmark stop with an error until an index of the new size has been uploaded.
constexpr int kDocuments = 10000;

// The key is the same on every call, so indexFetchAndOpen can open what indexUpload sealed.
Key32 benchKey() {
    Key32 key;
    key.bytes.fill(0x42);
    return key;
}

// Joins the SHA-256 hex digits of seed, seed + 1 and so on until there are enough, then cuts the
// text to length. For 144 digits it joins three hashes, 192 digits, and drops the last 48. The
// same seed always gives the same text, so the index is identical from run to run.
std::string hexOf(std::uint64_t seed, std::size_t digits) {
    std::string out;
    while (out.size() < digits) out += sha256Hex(std::to_string(seed++));
    out.resize(digits);
    return out;
}

// An index shaped like a real vault: nested folders, tags, content words.
VaultIndex sampleIndex() {
    static const char* words[] = {"invoice", "total", "amount", "due", "contract", "lease", "insurance",
                                  "policy", "bank", "statement", "account", "tax", "return", "receipt"};
    VaultIndex index;
    index.vault_id = hexOf(0, 32);
    index.updated_at = 1765000000000;
    index.docs.reserve(kDocuments);
    for (int i = 0; i < kDocuments; ++i) {
        DocEntry doc;
        doc.filename = "document-" + std::to_string(i) + ".pdf";
        // For i = 30 this gives "Archive/2005/amount". As 25 and 14 share no factor, the pairs
        // repeat only after 350 documents, giving 350 different folders.
        doc.folder = "Archive/" + std::to_string(2000 + i % 25) + "/" + words[i % 14];
        doc.blob_hash = hexOf(static_cast<std::uint64_t>(i) * 3, 64);
        doc.wrapped_key = hexOf(static_cast<std::uint64_t>(i) * 3 + 1, 144);
        if (i % 4 == 0) doc.previous_id = hexOf(static_cast<std::uint64_t>(i) * 3 + 2, 64);
        doc.size_bytes = 10000 + static_cast<std::uint64_t>(i) * 37;
        doc.filed_at = 1700000000000 + i;
        doc.plaintext_sha256 = hexOf(static_cast<std::uint64_t>(i) + 900000, 64);
        doc.description = i % 3 == 0 ? "Scanned on the office printer" : "";
        // The offset of 5 is not a multiple of 14, so the two tags always differ.
        doc.tags = {words[i % 14], words[(i + 5) % 14]};
        // w * 7 modulo 14 is either 0 or 7, so the twenty tokens are two words taking turns:
        // document 0 gets "invoice" and "policy", ten times each.
        for (int w = 0; w < 20; ++w) doc.content_tokens.push_back(words[(i + w * 7) % 14]);
        doc.favorited = i % 50 == 0;
        // Ids take seeds 500000 to 509999, clear of the field seeds, which end at 30000 or start
        // at 900000. Each document needs its own id for the index to hold kDocuments entries.
        index.docs.put(hexOf(static_cast<std::uint64_t>(i) + 500000, 32), std::move(doc));
    }
    // Covers the years 2000 to 2024, the same range that i % 25 gives the documents' folders
    // above.
    for (int f = 0; f < 25; ++f) index.folders.put("Archive/" + std::to_string(2000 + f), FolderEntry{{"year"}, f == 0});
    return index;
}

// Built on the first call and then shared, so the sealing and JSON benchmarks all work on the same
// documents.
const VaultIndex& benchIndex() {
    static const VaultIndex index = sampleIndex();
    return index;
}

using bench::BenchServer;

// One server serves all the transfer benchmarks, which lets an index stored by indexUpload be read
// by the ones that run after it.
BenchServer& benchServer() {
    static BenchServer server;
    return server;
}

void indexSeal(benchmark::State& state) {
    cryptoInit();
    const VaultIndex& index = benchIndex();
    Key32 key = benchKey();
    std::size_t size = 0;
    for (auto _ : state) {
        auto sealed = sealIndex(systemRandom(), index, {}, key);
        size = sealed->size();
        benchmark::DoNotOptimize(sealed);
    }
    state.counters["sealed_bytes"] = static_cast<double>(size);
    state.counters["documents"] = kDocuments;
}

void indexOpen(benchmark::State& state) {
    cryptoInit();
    Key32 key = benchKey();
    // Sealed once before the loop, so only opening is timed.
    Bytes sealed = sealIndex(systemRandom(), benchIndex(), {}, key).value();
    for (auto _ : state) {
        auto opened = openIndex(key, sealed);
        if (!opened) state.SkipWithError("open failed");
        benchmark::DoNotOptimize(opened);
    }
    state.counters["sealed_bytes"] = static_cast<double>(sealed.size());
}

void indexUpload(benchmark::State& state) {
    BenchServer& server = benchServer();
    if (!server.ready) return state.SkipWithError("development server did not start");
    ApiClient client = server.client();
    Bytes sealed = sealIndex(systemRandom(), benchIndex(), {}, benchKey()).value();
    std::string hash = sha256Hex(sealed);
    // The library may call this function several times while it settles on an iteration count, so
    // the server can already hold an index from an earlier call. Its hash becomes the first
    // `previous`; if none can be fetched, the first upload names no predecessor.
    auto current = fetchIndex(systemRandom(), client, benchKey());
    std::optional<std::string> previous = current ? current->hash : std::nullopt;
    for (auto _ : state) {
        // Each upload replaces the one before, as an edit does; a fresh
        // nonce keeps every version's hash distinct.
        state.PauseTiming();
        sealed = sealIndex(systemRandom(), benchIndex(), {}, benchKey()).value();
        hash = sha256Hex(sealed);
        state.ResumeTiming();
        auto response = putIndex(client, sealed, hash, previous);
        if (!response || response->status != 204) return state.SkipWithError("upload refused");
        // The next upload must name the version just stored: if the first replaces A with B, the
        // second passes B as its predecessor.
        previous = hash;
    }
    state.counters["sealed_bytes"] = static_cast<double>(sealed.size());
}

// Fetches the sealed bytes without opening them. It uploads nothing itself, so the server must
// already hold an index.
void indexDownload(benchmark::State& state) {
    BenchServer& server = benchServer();
    if (!server.ready) return state.SkipWithError("development server did not start");
    ApiClient client = server.client();
    std::string url = indexUrl(client);
    std::size_t size = 0;
    for (auto _ : state) {
        // A new string each time, so the size reported is that of one reply.
        std::string body;
        HttpRequest request;
        request.headers = {"Accept: */*"};
        request.bearerAt = 1;
        request.sink = &body;
        request.sinkLimit = client.replyLimits.index;
        auto status = httpFetch(client, url, request);
        if (!status || *status != 200) return state.SkipWithError("no index to download");
        size = body.size();
    }
    state.counters["sealed_bytes"] = static_cast<double>(size);
}

void indexFetchAndOpen(benchmark::State& state) {
    BenchServer& server = benchServer();
    if (!server.ready) return state.SkipWithError("development server did not start");
    ApiClient client = server.client();
    for (auto _ : state) {
        auto fetched = fetchIndex(systemRandom(), client, benchKey());
        if (!fetched || fetched->index.docs.size() != kDocuments) return state.SkipWithError("fetch failed");
        benchmark::DoNotOptimize(fetched);
    }
}

// The same document through the index's own JSON and through nlohmann::json.
nlohmann::json toNlohmann(const VaultIndex& index) {
    // Starts as an object because a default nlohmann::json is null, which is what an index without
    // documents would otherwise be written as.
    nlohmann::json docs = nlohmann::json::object();
    for (const auto& entry : index.docs) {
        const DocEntry& d = entry.value;
        // nlohmann::json turns a braced list into an object only when every element is a pair
        // starting with a string; one entry of another shape would make the whole list an array. A
        // missing previous_id is written as null.
        docs[entry.key] = {{"filename", d.filename},
                           {"folder", d.folder},
                           {"blob_hash", d.blob_hash},
                           {"wrapped_key", d.wrapped_key},
                           {"previous_id", d.previous_id ? nlohmann::json(*d.previous_id) : nlohmann::json()},
                           {"size_bytes", d.size_bytes},
                           {"filed_at", d.filed_at},
                           {"plaintext_sha256", d.plaintext_sha256},
                           {"description", d.description},
                           {"tags", d.tags},
                           {"content_tokens", d.content_tokens},
                           {"favorited", d.favorited}};
    }
    return {{"version", index.version}, {"vault_id", index.vault_id}, {"updated_at", index.updated_at},
            {"docs", docs}};
}

void jsonWriteRidaz(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(serializeVaultIndex(benchIndex()));
}

// Building the nlohmann tree from the index is timed along with dump(), since both are needed to
// get from a VaultIndex to text.
void jsonWriteNlohmann(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(toNlohmann(benchIndex()).dump());
}

void jsonReadRidaz(benchmark::State& state) {
    std::string text = serializeVaultIndex(benchIndex());
    for (auto _ : state) {
        auto index = parseVaultIndex(text);
        if (!index) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(index);
    }
    state.counters["json_bytes"] = static_cast<double>(text.size());
}

// Reads the same text as jsonReadRidaz but stops at a generic tree, without filling a VaultIndex.
// parse throws on bad input, so there is no result to check.
void jsonReadNlohmann(benchmark::State& state) {
    std::string text = serializeVaultIndex(benchIndex());
    for (auto _ : state) benchmark::DoNotOptimize(nlohmann::json::parse(text));
}

// Benchmarks run in the order registered, so indexUpload must stay ahead of indexDownload and
// indexFetchAndOpen, which read what it stored. The three that talk to the server use real time
// because waiting for a reply uses almost no CPU time in this process.
BENCHMARK(indexSeal)->Unit(benchmark::kMillisecond);
BENCHMARK(indexUpload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(indexDownload)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(indexOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(indexFetchAndOpen)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(jsonWriteRidaz)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonWriteNlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonReadRidaz)->Unit(benchmark::kMillisecond);
BENCHMARK(jsonReadNlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace.
BENCHMARK_MAIN();
