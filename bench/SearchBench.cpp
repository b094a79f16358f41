// Full-text search against what users would pick instead: SQLite's FTS5 with
// its trigram tokenizer, on the same synthetic vault (filenames, descriptions,
// tags and content tokens) and the same 1-, 2- and 3-term searches.
//
// Measured per corpus size: building the index from the documents (and its
// serialised size, reported as the "bytes" counter), loading our "VIND" bytes
// back (done once per fetched index, by the index worker off the GUI thread;
// the browser then queries the loaded index), and query latency with the
// browser's limit of 800 hits. Beside the build, what it cost while it built
// the postings too, and the sealing that follows it in every index edit.
#include <sqlite3.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/FtsBaseline.hpp"
#include "core/foundation/Random.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/search/SearchIndex.hpp"
#include "core/search/SearchTokenizer.hpp"

namespace {

using namespace ridaz;
using namespace ridaz::bench;

// ridazQuery passes this limit along, while the two FTS5 statements spell out the same 800 in
// their SQL text; change all three together or the engines stop doing equal work.
constexpr std::uint32_t kLimit = 800;

// Common document words; the searches use some of them.
const char* const kCommonWords[] = {
    "invoice",   "insurance", "contract", "renewal",  "electricity", "bank",     "statement", "tax",
    "salary",    "rent",      "lease",    "receipt",  "warranty",    "mortgage", "pension",   "doctor",
    "school",    "car",       "repair",   "phone",    "internet",    "water",    "gas",       "heating",
    "travel",    "ticket",    "hotel",    "caf\xc3\xa9", "M\xc3\xbcller", "Stra\xc3\x9f" "e", "r\xc3\xa9sum\xc3\xa9",
    "Z\xc3\xbcrich"};
constexpr std::size_t kCommonCount = sizeof kCommonWords / sizeof kCommonWords[0];

const char* const kTags[] = {"Tax",     "Home",  "Work",   "Car",    "Health", "Bank",   "Insurance", "Travel",
                             "Family",  "School", "Pets",  "Garden", "Energy", "Phone",  "Legal",     "Receipts",
                             "2023",    "2024",  "2025",   "Urgent", "Archive", "Scans", "Contracts", "Pension"};
constexpr std::size_t kTagCount = sizeof kTags / sizeof kTags[0];

// Entry i holds i + 1 words, so the benchmarks' second argument, 1 to 3, is both the term count
// and, less one, the index here.
const char* const kQueries[] = {"invoice", "electricity invoice", "insurance contract renewal"};

// Makes 5,000 words and keeps any duplicates, so there may be fewer distinct ones. The generator
// is shared with makeCorpus, so a change in the draws here alters every document made after it.
std::vector<std::string> vocabulary(Rng& rng) {
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "be", "so", "vi", "den",
                                            "mar", "tor", "lin", "gra", "pel", "qui", "zo", "han", "fe", "ul"};
    std::vector<std::string> words;
    for (std::size_t i = 0; i < 5000; ++i) {
        std::string word;
        // The start value is drawn once, giving 2, 3 or 4 syllables per word. The 20 must match
        // the length of the syllable table.
        for (std::size_t s = 2 + rng.below(3); s > 0; --s) word += syllables[rng.below(20)];
        words.push_back(word);
    }
    return words;
}

// The bytes must stay what buildSearchIndex yields for this vault: ridazBuildWithPostings compares
// its own output with them and aborts on a difference.
struct Corpus {
    VaultIndex vault;
    std::vector<std::uint8_t> vind;
};

// About one word in four is a common one, and only those are searched for on purpose, so this
// ratio helps decide how many documents match a query.
std::string pickWord(Rng& rng, const std::vector<std::string>& words) {
    if (rng.below(4) == 0) return kCommonWords[rng.below(kCommonCount)];
    return words[rng.skewed(words.size())];
}

// The fixed seed gives the same documents on every run of the program, and a smaller corpus is the
// beginning of a larger one. Both engines index this one vault, so their figures can be compared.
Corpus makeCorpus(std::size_t n) {
    Rng rng{0x9E3779B97F4A7C15ull};
    std::vector<std::string> words = vocabulary(rng);
    Corpus corpus;
    corpus.vault.docs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        DocEntry doc;
        // Draws of "invoice", "kalo" and 24 give "invoice-kalo-2024.pdf"; the years run from 2000
        // to 2025.
        doc.filename = std::string(kCommonWords[rng.below(kCommonCount)]) + "-" + words[rng.below(words.size())] + "-" +
                       std::to_string(2000 + rng.below(26)) + ".pdf";
        doc.folder = kTags[rng.below(kTagCount)];
        for (std::size_t w = 5 + rng.below(6); w > 0; --w) {
            if (!doc.description.empty()) doc.description += ' ';
            doc.description += pickWord(rng, words);
        }
        // Zero to three tags; the same tag can be drawn twice and is then kept twice.
        for (std::size_t t = rng.below(4); t > 0; --t) doc.tags.push_back(kTags[rng.below(kTagCount)]);
        for (std::size_t t = 20 + rng.below(41); t > 0; --t) doc.content_tokens.push_back(pickWord(rng, words));
        // The cast comes before the multiplication, so the product, which can reach almost
        // 300,000,000,000, is worked out in 64 bits.
        doc.filed_at = 1'500'000'000'000 + static_cast<std::int64_t>(rng.below(300'000'000)) * 1000;
        char id[17];
        // Sixteen hex digits and the terminating null fill the buffer exactly. Document 1 gets
        // 7920, written "0000000000001ef0"; the ids are distinct and start at 1, so no document
        // takes another's key.
        std::snprintf(id, sizeof id, "%016llx", static_cast<unsigned long long>(i * 7919 + 1));
        corpus.vault.docs.put(id, std::move(doc));
    }
    auto vind = buildSearchIndex(corpus.vault);
    if (!vind) std::abort();
    corpus.vind = std::move(*vind);
    return corpus;
}

// Each size is built once and shared by all benchmarks that ask for it. The references stay valid
// as other sizes are added, because std::map does not move its elements. Callers fetch the corpus
// before their timing loop, so making it is not measured.
const Corpus& corpusOf(std::size_t n) {
    static std::map<std::size_t, Corpus> cache;
    auto found = cache.find(n);
    // Looked up first because the argument of emplace would be built even when the size is already
    // cached.
    if (found == cache.end()) found = cache.emplace(n, makeCorpus(n)).first;
    return found->second;
}

// ---------------------------------------------------------------------------
// SQLite FTS5

Db buildFts(const Corpus& corpus) {
    sqlite3* raw = nullptr;
    if (sqlite3_open(":memory:", &raw) != SQLITE_OK) std::abort();
    Db db(raw);
    exec(raw, "CREATE VIRTUAL TABLE docs USING fts5(filename, description, tags, content, tokenize='trigram')");
    // One transaction around all the inserts; otherwise each row would be committed by itself and
    // the build time would include that cost.
    exec(raw, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(raw, "INSERT INTO docs(rowid, filename, description, tags, content) VALUES(?,?,?,?,?)", -1,
                       &insert, nullptr);
    std::int64_t row = 0;
    for (const auto& [id, doc] : corpus.vault.docs) {
        std::string tags = joined(doc.tags);
        std::string content = joined(doc.content_tokens);
        sqlite3_bind_int64(insert, 1, ++row);
        // SQLITE_STATIC makes SQLite keep the pointers without copying the text. The joined
        // strings are therefore named variables that live until the step below has run;
        // temporaries passed here would dangle.
        sqlite3_bind_text(insert, 2, doc.filename.data(), static_cast<int>(doc.filename.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 3, doc.description.data(), static_cast<int>(doc.description.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, tags.data(), static_cast<int>(tags.size()), SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, content.data(), static_cast<int>(content.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) std::abort();
        // A statement that has been stepped must be reset before it accepts the next row's
        // bindings.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(raw, "COMMIT");
    return db;
}

std::int64_t pragmaValue(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    sqlite3_step(stmt);
    // The value is read before the statement is finalized, since that releases the row.
    std::int64_t value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

// Each word quoted: FTS5 then wants every word, as a substring, in the row.
std::string ftsMatch(const std::string& text) {
    std::string out, word;
    // The added space closes the last word, which would otherwise be dropped. "electricity
    // invoice" becomes two quoted words with a space between them.
    for (char c : text + " ") {
        if (c != ' ') {
            word += c;
            continue;
        }
        // Leading or doubled spaces leave an empty word, which is skipped so that no empty pair of
        // quotes enters the expression.
        if (word.empty()) continue;
        if (!out.empty()) out += ' ';
        out += '"' + word + '"';
        word.clear();
    }
    return out;
}

// ---------------------------------------------------------------------------
// Benchmarks

void ridazBuild(benchmark::State& state) {
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto vind = buildSearchIndex(corpus.vault);
        if (!vind) std::abort();
        bytes = vind->size();
        benchmark::DoNotOptimize(vind->data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

// What each filing of the vault index paid before its "VIND" bytes were
// written from the records alone: the same bytes, with every posting built
// on the way and thrown away.
void ridazBuildWithPostings(benchmark::State& state) {
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    // Turns texts into ids of the given index, in order and with repeats kept. The ids belong to
    // that index, so they are made afresh for each iteration's new one.
    auto internAll = [](SearchIndex& search, const std::vector<std::string>& texts) {
        std::vector<std::uint32_t> ids;
        for (const std::string& text : texts) ids.push_back(search.intern(normalizeText(text).value()).value());
        return ids;
    };
    for (auto _ : state) {
        SearchIndex search;
        for (const auto& [id, doc] : corpus.vault.docs) {
            std::vector<std::uint32_t> tags = internAll(search, doc.tags);
            std::vector<std::uint32_t> tokens = internAll(search, doc.content_tokens);
            if (!search.addDoc(docNumberOf(id).value(), doc.filename, doc.description, tags, tokens,
                               filingDay(doc.filed_at)))
                std::abort();
        }
        std::vector<std::uint8_t> vind;
        // Comparing with the stored bytes proves that this route did the same job as
        // buildSearchIndex. The comparison lies inside the timed loop, so its pass over the bytes
        // is part of the result.
        if (!search.write(vind) || vind != corpus.vind) std::abort();
        benchmark::DoNotOptimize(vind.data());
    }
}

// The rest of the local work of each filing: the index JSON with its search
// bytes, sealed, beside which the search bytes' rebuild is weighed.
void vaultIndexSeal(benchmark::State& state) {
    // Runs ahead of the sealing and outside the loop, so the setup is not timed.
    cryptoInit();
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    Key32 key;
    key.bytes.fill(0x42);
    std::size_t bytes = 0;
    for (auto _ : state) {
        // The search bytes are passed in ready made, so this time excludes the rebuild that
        // ridazBuild measures; add the two to estimate a whole edit.
        auto sealed = sealIndex(systemRandom(), corpus.vault, corpus.vind, key);
        if (!sealed) std::abort();
        bytes = sealed->size();
        benchmark::DoNotOptimize(sealed->data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void fts5Build(benchmark::State& state) {
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    std::int64_t bytes = 0;
    for (auto _ : state) {
        Db db = buildFts(corpus);
        // Only the size queries are left out of the timing. The database is destroyed at the end
        // of the body, after timing has resumed, so its teardown counts.
        state.PauseTiming();
        // Counts whole pages of the in-memory database: 1,000 pages of 4,096 bytes would report
        // 4,096,000.
        bytes = pragmaValue(db.get(), "PRAGMA page_count") * pragmaValue(db.get(), "PRAGMA page_size");
        state.ResumeTiming();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void ridazLoad(benchmark::State& state) {
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        auto index = SearchIndex::load(corpus.vind);
        if (!index) std::abort();
        benchmark::DoNotOptimize(index->docs.data());
    }
}

void ridazQuery(benchmark::State& state) {
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    // Loaded once, ahead of the loop, so the loop times queries alone.
    auto index = SearchIndex::load(corpus.vind);
    if (!index) std::abort();
    SearchQuery query;
    query.text = kQueries[state.range(1) - 1];
    query.limit = kLimit;
    std::size_t hits = 0;
    for (auto _ : state) {
        auto found = index->query(query);
        if (!found) std::abort();
        // Counts the hits returned, not all that match, so with the limit in force the counter
        // does not show how many documents matched.
        hits = found->size();
        benchmark::DoNotOptimize(found->data());
    }
    state.counters["hits"] = static_cast<double>(hits);
}

// FTS5 ranked by its own relevance (bm25), as our search ranks, or in row
// order, which skips ranking every match and shows what the ranking costs.
void fts5Search(benchmark::State& state, const char* sql) {
    const Corpus& corpus = corpusOf(static_cast<std::size_t>(state.range(0)));
    // Built outside the loop, but again on each call of this function, and the library may call it
    // several times while it settles on an iteration count.
    Db db = buildFts(corpus);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db.get(), sql, -1, &stmt, nullptr);
    std::string match = ftsMatch(kQueries[state.range(1) - 1]);
    std::size_t hits = 0;
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, match.data(), static_cast<int>(match.size()), SQLITE_STATIC);
        hits = 0;
        // Rows are produced one step at a time, so every one is fetched to make the timing cover
        // the full result, as the other engine's query returns a whole list.
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int64(stmt, 0));
            ++hits;
        }
        sqlite3_reset(stmt);
    }
    sqlite3_finalize(stmt);
    state.counters["hits"] = static_cast<double>(hits);
}

void fts5Query(benchmark::State& state) {
    // FTS5's rank is lower for better matches, so ascending order puts the best first; every match
    // must be scored before the 800 are known.
    fts5Search(state, "SELECT rowid FROM docs WHERE docs MATCH ?1 ORDER BY rank LIMIT 800");
}

void fts5QueryUnranked(benchmark::State& state) {
    // With no ordering asked for, SQLite can stop as soon as it has 800 rows.
    fts5Search(state, "SELECT rowid FROM docs WHERE docs MATCH ?1 LIMIT 800");
}

// The count is fixed at three because one build is slow; the query benchmarks below leave it to
// the library.
BENCHMARK(ridazBuild)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ridazBuildWithPostings)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(vaultIndexSeal)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(fts5Build)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ridazLoad)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
// The product gives six runs: each corpus size, read as range(0), with each term count, read as
// range(1).
BENCHMARK(ridazQuery)->ArgsProduct({{10'000, 100'000}, {1, 2, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(fts5Query)->ArgsProduct({{10'000, 100'000}, {1, 2, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(fts5QueryUnranked)->ArgsProduct({{10'000, 100'000}, {1, 2, 3}})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
