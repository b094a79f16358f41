// The Unicode Character Database tables the search text normaliser needs.
// The data lives in core/search/UnicodeTables.cpp, written by
// tools/gen_unicode_tables.py; every table is sorted by its key so that a
// look-up is a binary search over constant data.
#pragma once

#include <cstdint>
#include <span>

namespace ridaz {

// One key of a mapping table and where its target code points lie.
struct UnicodeMapping {
    char32_t key;
    std::uint16_t start;   // index of the first target in the shared array
    std::uint16_t length;  // number of targets
};

// A mapping table: sorted rows and the array of targets they share.
struct UnicodeMappingTable {
    std::span<const UnicodeMapping> rows;
    std::span<const char32_t> targets;
};

// A code point whose canonical combining class is not 0.
struct UnicodeClass {
    char32_t key;
    std::uint8_t combiningClass;
};

// A pair of code points that canonically composes into one.
struct UnicodeComposite {
    char32_t first;
    char32_t second;
    char32_t composite;
};

// Full canonical decompositions (no compatibility mappings, no Hangul).
extern const UnicodeMappingTable canonicalDecompositions;
// Full case folding, statuses C and F.
extern const UnicodeMappingTable caseFoldings;
// Canonical combining classes other than 0.
extern const std::span<const UnicodeClass> combiningClasses;
// Primary composites, sorted by (first, second).
extern const std::span<const UnicodeComposite> primaryComposites;

}  // namespace ridaz
