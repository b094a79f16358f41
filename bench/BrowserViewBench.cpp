// Keystroke to rows in the browser at 100,000 documents, the search box's
// 150 ms pause left out: from the moment the pause has run out (the search
// command is pending) to the rows of the result, and to the whole frame that
// shows them. Beside it, what a developer would pick instead: SQLite's FTS5
// (trigram tokenizer) over the same documents, ranked, the best 200 rows
// read out. The goal is under 20 ms for the search work.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/browser/MainView.hpp"
#include "app/browser/TableRow.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/Palette.hpp"
#include "bench/FtsBaseline.hpp"
#include "core/search/SearchIndex.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/TestBackend.hpp"

namespace {

using namespace ridaz;
using namespace ridaz::bench;

constexpr std::size_t kDocs = 100'000;

const char* const kWords[] = {"invoice", "insurance", "contract", "renewal", "electricity", "bank", "statement",
                              "tax",     "salary",    "rent",     "lease",   "receipt",     "warranty",
                              "mortgage", "pension",  "doctor",   "school",  "car",         "repair"};
constexpr std::size_t kWordCount = sizeof kWords / sizeof kWords[0];
const char* const kTags[] = {"Tax", "Home", "Work", "Car", "Health", "Bank", "Insurance", "Travel"};
constexpr std::size_t kTagCount = sizeof kTags / sizeof kTags[0];
// One word per keystroke pause, cycled, so no search repeats the last one.
const char* const kQueries[] = {"invoice", "mortgage", "warranty", "salary"};

// Made-up words, so that most content words are rare as in real documents.
std::string madeUpWord(Rng& rng) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "be", "so", "vi", "den"};
    std::string word;
    for (std::size_t s = 2 + rng.below(3); s > 0; --s) word += syllables[rng.below(10)];
    return word;
}

VaultIndex makeVault() {
    Rng rng{0x9E3779B97F4A7C15ull};
    VaultIndex index;
    index.docs.reserve(kDocs);
    for (std::size_t i = 0; i < kDocs; ++i) {
        DocEntry doc;
        doc.folder = kTags[rng.below(kTagCount)];
        doc.filename = std::string(kWords[rng.below(kWordCount)]) + "-" + std::to_string(i) + ".pdf";
        doc.description = madeUpWord(rng) + " " + kWords[rng.below(kWordCount)];
        for (std::size_t t = rng.below(3); t > 0; --t) doc.tags.push_back(kTags[rng.below(kTagCount)]);
        for (std::size_t t = 20 + rng.below(20); t > 0; --t)
            doc.content_tokens.push_back(rng.below(8) == 0 ? kWords[rng.below(kWordCount)] : madeUpWord(rng));
        doc.filed_at = 1'500'000'000'000 + static_cast<std::int64_t>(i) * 1000;
        char id[17];
        std::snprintf(id, sizeof id, "%016zx", i + 1);
        index.docs.put(id, std::move(doc));
    }
    return index;
}

// The browser with the vault's index adopted as the frame adopts it, on the
// scripted backend.
struct BrowserFixture {
    vodi::TestBackend backend;
    vodi::Window win;
    AppState app;
    std::size_t next = 0;

    BrowserFixture() {
        if (!vodi::windowInit(win, vodi::WindowInit{vodi::testBackendOps(backend), vodi::recordingRenderOps()}))
            std::abort();
        backend.pixel_size = vodi::Size{1200, 800};
        backend.window_size = vodi::Size{1200, 800};
        app.window = &win;
        app.vault.vaultPath = "/vault";
        app.current_folder = app.vault.vaultPath;
        VaultIndex index = makeVault();
        auto bytes = buildSearchIndex(index);
        if (!bytes) std::abort();
        auto loaded = SearchIndex::load(*bytes);
        if (!loaded) std::abort();
        app.browser.search_index = std::make_shared<SearchIndex>(std::move(*loaded));
        app.adopted_index = std::move(index);
        app.index_adopted = true;
        rebuildIndexViews(app.browser, *app.adopted_index);
    }

    // The pause has run out on the next query: the pane's search command is pending.
    void submitNext() {
        app.browser.active_query = kQueries[next++ % std::size(kQueries)];
        app.browser_command = BrowserCommand{BrowserCommandKind::search, 0, {}};
    }

    void drawFrame() {
        vodi::testAdvance(backend, 16'000'000);
        if (!vodi::windowBegin(win, vodi::windowClockNow(win))) std::abort();
        themeApply(win, false);
        renderMain(app);
        runBrowserCommand(app);
        if (!vodi::windowEnd(win, vodi::WindowEndOptions{false, true})) std::abort();
    }
};

BrowserFixture& browser() {
    static BrowserFixture f;
    return f;
}

void BM_SearchToRows(benchmark::State& state) {
    BrowserFixture& f = browser();
    std::vector<TableRow> rows;
    for (auto _ : state) {
        f.submitNext();
        runBrowserCommand(f.app);
        rows.clear();
        for (const MirrorEntry& entry : f.app.browser.listing) appendRow(rows, tableRowFor(f.app, entry));
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_SearchToRows)->Unit(benchmark::kMillisecond);

// The search and then the frame that draws its rows in the main pane.
void BM_SearchToDrawnFrame(benchmark::State& state) {
    BrowserFixture& f = browser();
    for (auto _ : state) {
        f.submitNext();
        runBrowserCommand(f.app);
        f.drawFrame();
    }
}
BENCHMARK(BM_SearchToDrawnFrame)->Unit(benchmark::kMillisecond);

// An idle frame of the pane over one folder of 10,000 indexed documents:
// the rows are built for every entry each frame, the table draws the
// visible band.
void BM_IdleFrameTenThousandInAFolder(benchmark::State& state) {
    static BrowserFixture f;
    static const bool listed = [] {
        BrowserListing& b = f.app.browser;
        b.source = BrowserSource::folder;
        b.listing.clear();
        std::size_t n = 0;
        for (const auto& [id, doc] : f.app.adopted_index->docs) {
            if (n++ == 10'000) break;
            MirrorEntry entry;
            entry.name = doc.filename;
            entry.path = f.app.vault.vaultPath + "/" + docRelPath(doc);
            entry.size = 1000;
            entry.filed_at = doc.filed_at;
            b.listing.push_back(std::move(entry));
        }
        ++b.generation;
        return true;
    }();
    benchmark::DoNotOptimize(listed);
    for (auto _ : state) f.drawFrame();
}
BENCHMARK(BM_IdleFrameTenThousandInAFolder)->Unit(benchmark::kMillisecond);

// ---- SQLite FTS5 -----------------------------------------------------------------------------

Db buildFts(const VaultIndex& index) {
    sqlite3* raw = nullptr;
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) std::abort();
    Db db(raw);
    exec(raw, "CREATE VIRTUAL TABLE docs USING fts5(path, description, tags, content, tokenize='trigram')");
    exec(raw, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO docs(path, description, tags, content) VALUES(?,?,?,?)", -1, &insert,
                       nullptr);
    for (const auto& [id, doc] : index.docs) {
        const std::string path = docRelPath(doc);
        const std::string tags = joined(doc.tags);
        const std::string content = joined(doc.content_tokens);
        sqlite3_bind_text(insert, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, doc.description.data(), static_cast<int>(doc.description.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, tags.data(), static_cast<int>(tags.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(raw, "COMMIT");
    return db;
}

void BM_Fts5SearchToRows(benchmark::State& state) {
    BrowserFixture& f = browser();
    static Db db = buildFts(*f.app.adopted_index);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db.get(), "SELECT path FROM docs WHERE docs MATCH ? ORDER BY rank LIMIT 200", -1, &query,
                       nullptr);
    std::vector<std::string> rows;
    std::size_t next = 0;
    for (auto _ : state) {
        const std::string match = std::string("\"") + kQueries[next++ % std::size(kQueries)] + "\"";
        sqlite3_bind_text(query, 1, match.data(), static_cast<int>(match.size()), SQLITE_TRANSIENT);
        rows.clear();
        while (sqlite3_step(query) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)));
        sqlite3_reset(query);
        benchmark::DoNotOptimize(rows.data());
    }
    sqlite3_finalize(query);
    state.counters["rows"] = static_cast<double>(rows.size());
}
BENCHMARK(BM_Fts5SearchToRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
