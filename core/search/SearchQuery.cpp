// Answering a search against a SearchIndex, and the order of result rows.
#include <algorithm>
#include <bit>
#include <memory>
#include <new>
#include <span>

#include "core/search/SearchIndex.hpp"
#include "core/search/SearchTokenizer.hpp"

namespace ridaz {
namespace {

// Frees a CRoaring bitmap when it goes out of scope.
struct BitmapFree {
    void operator()(roaring_bitmap_t* bitmap) const { roaring_bitmap_free(bitmap); }
};
using Bitmap = std::unique_ptr<roaring_bitmap_t, BitmapFree>;

Result<Bitmap> newBitmap() {
    Bitmap bitmap(roaring_bitmap_create());
    if (!bitmap) return fail(Error::OutOfMemory);
    return bitmap;
}

Result<Bitmap> copyBitmap(const roaring_bitmap_t* source) {
    Bitmap bitmap(roaring_bitmap_copy(source));
    if (!bitmap) return fail(Error::OutOfMemory);
    return bitmap;
}

// Frees a CRoaring iterator when it goes out of scope.
struct IteratorFree {
    void operator()(roaring_uint32_iterator_t* it) const { roaring_free_uint32_iterator(it); }
};

// True when `a` ranks before `b`: more trigrams, then the smaller number.
bool ranksBefore(const SearchHit& a, const SearchHit& b) {
    return a.score != b.score ? a.score > b.score : a.doc < b.doc;
}

// The documents filed within the query's day range, from the sorted date list.
Result<Bitmap> dayBitmap(const SearchIndex& index, const SearchQuery& query) {
    Bitmap bitmap = RIDAZ_TRY(newBitmap());
    auto dayOf = [](std::uint64_t entry) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(entry)); };
    auto at = index.dates.begin();
    if (query.fromDay)
        at = std::partition_point(index.dates.begin(), index.dates.end(),
                                  [&](std::uint64_t entry) { return dayOf(entry) < *query.fromDay; });
    for (; at != index.dates.end(); ++at) {
        if (query.toDay && dayOf(*at) > *query.toDay) break;
        roaring_bitmap_add(bitmap.get(), static_cast<std::uint32_t>(*at >> 32));
    }
    return bitmap;
}

// The documents that carry every tag of the query and were filed within its
// days; null when the query names neither. A tag without posting matches
// nothing. The intersection starts from the smallest tag posting, so that the
// first step is already as small as it gets.
Result<Bitmap> tagAndDayFilter(const SearchIndex& index, const SearchQuery& query) {
    bool dayBound = query.fromDay || query.toDay;
    if (query.tagIds.empty()) return dayBound ? dayBitmap(index, query) : Bitmap{};
    const roaring_bitmap_t* smallest = nullptr;
    std::uint64_t smallestCardinality = 0;
    for (std::uint32_t tag : query.tagIds) {
        const roaring_bitmap_t* posting = index.tagPostings.find(tag);
        if (!posting) return newBitmap();
        std::uint64_t cardinality = roaring_bitmap_get_cardinality(posting);
        if (!smallest || cardinality < smallestCardinality) {
            smallest = posting;
            smallestCardinality = cardinality;
        }
    }
    Bitmap matches = RIDAZ_TRY(copyBitmap(smallest));
    for (std::uint32_t tag : query.tagIds) roaring_bitmap_and_inplace(matches.get(), index.tagPostings.find(tag));
    if (dayBound) {
        Bitmap days = RIDAZ_TRY(dayBitmap(index, query));
        roaring_bitmap_and_inplace(matches.get(), days.get());
    }
    return matches;
}

// ---------------------------------------------------------------------------
// Ranked search
//
// Every document that shares a trigram with the text is a candidate, and with
// common words that is most of the vault. Counting one posted number at a time
// made the query slower than an unranked full-text engine, so the counts are
// kept as bit planes instead: bit b of the count of document d is bit d of
// plane b. One machine word then carries 64 documents, adding a posting is a
// ripple-carry add over its words, and "which documents score at least s" is
// a comparison over the same words. The hits are exactly those a bounded heap
// over all candidates would keep (the K best by score, then by smaller
// number), found from the K-th best score without ranking the others.

// CRoaring keeps a bitmap as containers of 65536 numbers, each keyed by the
// high 16 bits of its numbers and held as a sorted array, a plain bitset or
// runs. Reading the containers gives the words above without listing every
// number. The layout read is that of the 0.2 series the project builds
// against; another series must fail here, at compile time, not miscount.
static_assert(ROARING_VERSION_MAJOR == 0 && ROARING_VERSION_MINOR == 2, "CRoaring 0.2 container layout expected");

constexpr std::size_t kChunkDocs = 65536;  // the numbers one container covers
constexpr std::size_t kChunkWords = kChunkDocs / 64;

// The container of `bitmap` for the documents chunk * 65536 to chunk * 65536 +
// 65535, with its type code; null when the bitmap holds none of them.
const void* containerOf(const roaring_bitmap_t* bitmap, std::uint16_t chunk, std::uint8_t& type) {
    const roaring_array_t& containers = bitmap->high_low_container;
    const std::uint16_t* keys = containers.keys;
    const std::uint16_t* keysEnd = keys + containers.size;
    const std::uint16_t* key = std::lower_bound(keys, keysEnd, chunk);
    if (key == keysEnd || *key != chunk) return nullptr;
    auto at = static_cast<std::size_t>(key - keys);
    type = containers.typecodes[at];
    const void* container = container_unwrap_shared(containers.containers[at], &type);
    require(type == BITSET_CONTAINER_TYPE_CODE || type == ARRAY_CONTAINER_TYPE_CODE || type == RUN_CONTAINER_TYPE_CODE,
            "unknown CRoaring container type");
    return container;
}

// Calls fn(low 16 bits) for each number of an array or run container.
template <class Fn>
void forEachNumber(const void* container, std::uint8_t type, Fn&& fn) {
    if (type == ARRAY_CONTAINER_TYPE_CODE) {
        const auto* array = static_cast<const array_container_t*>(container);
        for (std::int32_t i = 0; i < array->cardinality; ++i) fn(std::uint32_t{array->array[i]});
        return;
    }
    const auto* runs = static_cast<const run_container_t*>(container);
    for (std::int32_t i = 0; i < runs->n_runs; ++i) {
        std::uint32_t first = runs->runs[i].value;
        for (std::uint32_t low = first; low <= first + runs->runs[i].length; ++low) fn(low);  // length: run size - 1
    }
}

// Writes the first `used` words of a container's documents to `out`.
void chunkWords(const void* container, std::uint8_t type, std::size_t used, std::uint64_t* out) {
    if (type == BITSET_CONTAINER_TYPE_CODE) {
        std::copy_n(static_cast<const bitset_container_t*>(container)->array, used, out);
        return;
    }
    std::fill_n(out, used, 0);
    forEachNumber(container, type, [out](std::uint32_t low) { out[low >> 6] |= std::uint64_t{1} << (low & 63); });
}

// Per document, how many of the query's postings hold it, as bit planes: per
// chunk of 65536 documents, `planes` planes of 1024 words. A count never
// exceeds the number of postings, which fits in `planes` bits, so an add never
// carries out of the top plane.
struct SlicedCounts {
    std::size_t planes = 0;
    std::size_t docs = 0;
    std::size_t chunks = 0;
    std::vector<std::uint64_t> words;  // plane b of chunk c starts at (c * planes + b) * 1024

    std::uint64_t* plane(std::size_t chunk, std::size_t b) { return words.data() + (chunk * planes + b) * kChunkWords; }
    const std::uint64_t* plane(std::size_t chunk, std::size_t b) const {
        return words.data() + (chunk * planes + b) * kChunkWords;
    }
    // The words of the chunk that hold documents: a vault of 10,000 fills
    // only 157 of the first chunk's 1024, and the rest need no work.
    std::size_t usedWords(std::size_t chunk) const {
        return std::min(kChunkWords, (docs - chunk * kChunkDocs + 63) / 64);
    }
};

// Adds one posting's documents of a chunk to the counts of that chunk,
// mostly 64 documents a word as a ripple-carry add over the planes. A short
// array is cheaper counted up one number at a time, though: each number is
// a branch that the processor cannot predict, so only arrays with fewer
// numbers than the chunk has words go that way. `carry` is room for 1024
// words.
void addPosting(SlicedCounts& counts, std::size_t chunk, const roaring_bitmap_t* posting, std::uint64_t* carry) {
    std::uint8_t type = 0;
    const void* container = containerOf(posting, static_cast<std::uint16_t>(chunk), type);
    if (!container) return;
    std::size_t used = counts.usedWords(chunk);
    if (type == ARRAY_CONTAINER_TYPE_CODE &&
        static_cast<std::size_t>(static_cast<const array_container_t*>(container)->cardinality) < used) {
        forEachNumber(container, type, [&](std::uint32_t low) {
            std::uint64_t bit = std::uint64_t{1} << (low & 63);
            for (std::size_t b = 0; b < counts.planes; ++b) {
                std::uint64_t& word = counts.plane(chunk, b)[low >> 6];
                word ^= bit;
                if (word & bit) break;  // the bit was clear: nothing carries on
            }
        });
        return;
    }
    chunkWords(container, type, used, carry);
    for (std::size_t b = 0; b < counts.planes; ++b) {
        std::uint64_t* plane = counts.plane(chunk, b);
        std::uint64_t carried = 0;
        for (std::size_t w = 0; w < used; ++w) {
            std::uint64_t sum = plane[w] ^ carry[w];
            carry[w] &= plane[w];
            plane[w] = sum;
            carried |= carry[w];
        }
        if (carried == 0) break;  // the higher planes stay as they are
    }
}

// Clears the counts of the documents of a chunk that `filter` does not hold.
void keepOnly(SlicedCounts& counts, std::size_t chunk, const roaring_bitmap_t* filter, std::uint64_t* kept) {
    std::uint8_t type = 0;
    std::size_t used = counts.usedWords(chunk);
    if (const void* container = containerOf(filter, static_cast<std::uint16_t>(chunk), type))
        chunkWords(container, type, used, kept);
    else
        std::fill_n(kept, used, 0);
    for (std::size_t b = 0; b < counts.planes; ++b) {
        std::uint64_t* plane = counts.plane(chunk, b);
        for (std::size_t w = 0; w < used; ++w) plane[w] &= kept[w];
    }
}

// The counts of `postings` for every document; zero outside `filter` when
// there is one, which takes those documents out of the candidates.
// Errors: OutOfMemory.
Result<SlicedCounts> countPostings(const SearchIndex& index, std::span<const roaring_bitmap_t* const> postings,
                                   const roaring_bitmap_t* filter) {
    SlicedCounts counts;
    counts.planes = static_cast<std::size_t>(std::bit_width(postings.size()));
    counts.docs = index.docs.size();
    counts.chunks = (counts.docs + kChunkDocs - 1) / kChunkDocs;  // at most 65536: numbers are u32
    try {
        counts.words.assign(counts.chunks * counts.planes * kChunkWords, 0);
        std::vector<std::uint64_t> scratch(kChunkWords);
        for (std::size_t chunk = 0; chunk < counts.chunks; ++chunk) {
            for (const roaring_bitmap_t* posting : postings) addPosting(counts, chunk, posting, scratch.data());
            if (filter) keepOnly(counts, chunk, filter, scratch.data());
        }
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return counts;
}

// Bit i: document i of word `word` of the chunk has a count of at least
// `score`. The planes are compared from the top down, digit by digit.
std::uint64_t atLeast(const SlicedCounts& counts, std::size_t chunk, std::size_t word, std::uint32_t score) {
    if (score >> counts.planes != 0) return 0;  // above every count the planes can hold
    std::uint64_t above = 0, equal = ~std::uint64_t{0};
    for (std::size_t b = counts.planes; b-- > 0;) {
        std::uint64_t bits = counts.plane(chunk, b)[word];
        if ((score >> b) & 1) {
            equal &= bits;
        } else {
            above |= equal & bits;
            equal &= ~bits;
        }
    }
    return above | equal;
}

std::uint64_t countAtLeast(const SlicedCounts& counts, std::uint32_t score) {
    std::uint64_t total = 0;
    for (std::size_t chunk = 0; chunk < counts.chunks; ++chunk)
        for (std::size_t w = 0; w < counts.usedWords(chunk); ++w) total += std::popcount(atLeast(counts, chunk, w, score));
    return total;
}

std::uint32_t countOf(const SlicedCounts& counts, std::size_t chunk, std::size_t word, unsigned bit) {
    std::uint32_t count = 0;
    for (std::size_t b = 0; b < counts.planes; ++b)
        count |= static_cast<std::uint32_t>((counts.plane(chunk, b)[word] >> bit) & 1) << b;
    return count;
}

Result<std::vector<SearchHit>> rankedSearch(SearchIndex& index, const SearchQuery& query,
                                            const std::vector<std::uint32_t>& trigrams) {
    try {
        std::vector<const roaring_bitmap_t*> postings;
        postings.reserve(trigrams.size());
        for (std::uint32_t trigram : trigrams)
            if (const roaring_bitmap_t* posting = index.trigramPostings.find(trigram)) postings.push_back(posting);
        if (postings.empty()) return std::vector<SearchHit>{};
        Bitmap filter = RIDAZ_TRY(tagAndDayFilter(index, query));
        SlicedCounts counts = RIDAZ_TRY(countPostings(index, postings, filter.get()));

        std::uint64_t candidates = countAtLeast(counts, 1);
        auto k = static_cast<std::size_t>(std::min<std::uint64_t>(candidates, query.limit));
        if (k == 0) return std::vector<SearchHit>{};

        // The score of the K-th best hit: the highest that K candidates reach.
        // Every candidate above it is a hit; of those exactly at it, the ones
        // with the smallest numbers fill the rest.
        auto threshold = std::uint32_t{1};
        auto highest = static_cast<std::uint32_t>(postings.size());
        while (threshold < highest) {
            std::uint32_t middle = threshold + (highest - threshold + 1) / 2;
            if (countAtLeast(counts, middle) >= k)
                threshold = middle;
            else
                highest = middle - 1;
        }
        std::size_t tiesWanted = k - static_cast<std::size_t>(countAtLeast(counts, threshold + 1));

        std::vector<SearchHit> hits, ties;
        hits.reserve(k);
        ties.reserve(tiesWanted);
        for (std::size_t chunk = 0; chunk < counts.chunks; ++chunk) {
            for (std::size_t w = 0; w < counts.usedWords(chunk); ++w) {
                std::uint64_t better = atLeast(counts, chunk, w, threshold + 1);
                std::uint64_t tied = atLeast(counts, chunk, w, threshold) & ~better;
                auto first = static_cast<std::uint32_t>(chunk * kChunkDocs + w * 64);
                for (; better != 0; better &= better - 1) {
                    auto bit = static_cast<unsigned>(std::countr_zero(better));
                    hits.push_back(SearchHit{first + bit, countOf(counts, chunk, w, bit)});
                }
                for (; tied != 0 && ties.size() < tiesWanted; tied &= tied - 1)
                    ties.push_back(SearchHit{first + static_cast<std::uint32_t>(std::countr_zero(tied)), threshold});
            }
        }
        // The ties come out by number and all rank below the others.
        std::sort(hits.begin(), hits.end(), ranksBefore);
        hits.insert(hits.end(), ties.begin(), ties.end());
        return hits;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::vector<SearchHit>> filterSearch(SearchIndex& index, const SearchQuery& query) {
    bool dayBound = query.fromDay || query.toDay;
    if (query.tagIds.empty() && !dayBound) {
        std::size_t n = std::min<std::size_t>(index.docs.size(), query.limit);
        std::vector<SearchHit> hits;
        try {
            hits.reserve(n);
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
        for (std::size_t doc = 0; doc < n; ++doc) hits.push_back(SearchHit{static_cast<std::uint32_t>(doc), 0});
        return hits;
    }
    if (query.tagIds.size() == 1 && !dayBound) {
        const roaring_bitmap_t* posting = index.tagPostings.find(query.tagIds[0]);
        if (!posting) return std::vector<SearchHit>{};
        return SearchIndex::firstHits(posting, query.limit);
    }
    Bitmap matches = RIDAZ_TRY(tagAndDayFilter(index, query));
    return SearchIndex::firstHits(matches.get(), query.limit);
}

}  // namespace

Result<std::vector<SearchHit>> SearchIndex::query(const SearchQuery& query) {
    if (!sorted) sortDates();
    if (docs.empty()) return std::vector<SearchHit>{};
    std::vector<std::uint32_t> trigrams;
    if (query.text) RIDAZ_TRY(textTrigrams(*query.text, trigrams));
    if (!trigrams.empty()) return rankedSearch(*this, query, trigrams);
    return filterSearch(*this, query);
}

Result<std::vector<SearchHit>> SearchIndex::firstHits(const roaring_bitmap_t* bitmap, std::uint32_t limit) {
    std::vector<SearchHit> hits;
    try {
        hits.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(roaring_bitmap_get_cardinality(bitmap), limit)));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    if (hits.capacity() == 0 || limit == 0) return hits;
    std::unique_ptr<roaring_uint32_iterator_t, IteratorFree> it(roaring_create_iterator(bitmap));
    if (!it) return fail(Error::OutOfMemory);
    std::uint32_t batch[64];
    while (hits.size() < limit) {
        std::uint32_t read = roaring_read_uint32_iterator(it.get(), batch, 64);
        if (read == 0) break;
        for (std::uint32_t i = 0; i < read && hits.size() < limit; ++i) hits.push_back(SearchHit{batch[i], 0});
    }
    return hits;
}

Result<std::vector<std::uint32_t>> SearchIndex::trigramCounts(std::span<const std::uint32_t> trigrams) const {
    try {
        std::vector<std::uint32_t> counts(docs.size(), 0);
        std::vector<std::uint32_t> members;
        for (std::uint32_t trigram : trigrams) {
            const roaring_bitmap_t* posting = trigramPostings.find(trigram);
            if (!posting) continue;
            members.resize(static_cast<std::size_t>(roaring_bitmap_get_cardinality(posting)));
            roaring_bitmap_to_uint32_array(posting, members.data());
            for (std::uint32_t doc : members) ++counts[doc];
        }
        return counts;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

void sortSearchHits(std::vector<SearchResultRow>& rows, bool byScore) {
    auto before = [byScore](const SearchResultRow& a, const SearchResultRow& b) {
        return byScore ? a.score > b.score : a.entry.filed_at > b.entry.filed_at;
    };
    // Binary insertion: stable, and it needs no memory, so it cannot fail.
    // The browser sorts at most one query's hits.
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        auto place = std::upper_bound(rows.begin(), it, *it, before);
        std::rotate(place, it, it + 1);
    }
}

Result<std::string> relPathJoin(std::string_view a, std::string_view b) {
    try {
        std::string out;
        out.reserve(a.size() + 1 + b.size());
        out.append(a);
        out.push_back('/');
        out.append(b);
        return out;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

}  // namespace ridaz
