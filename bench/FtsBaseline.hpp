// What the search benchmarks share: a small deterministic generator, so that
// both sides see the same synthetic vault, and the SQLite handle and helpers
// of the FTS5 baseline they are measured against.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ridaz::bench {

struct Rng {
    std::uint64_t state;
    std::uint64_t next() {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    }
    std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
    // Skewed towards small values, as word frequencies are.
    std::size_t skewed(std::size_t n) {
        double u = static_cast<double>(next() >> 11) / 9007199254740992.0;
        return static_cast<std::size_t>(static_cast<double>(n) * u * u * u);
    }
};

// The words separated by single blanks.
inline std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const std::string& word : words) {
        if (!out.empty()) out += ' ';
        out += word;
    }
    return out;
}

struct DbClose {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, DbClose>;

// Runs a statement that must succeed; a failure ends the benchmark.
inline void exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::abort();
    }
}

}  // namespace ridaz::bench
