// Answering a search against a SearchIndex, and the order of result rows.
#include <algorithm>
#include <memory>
#include <new>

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

bool inDays(std::int32_t day, const SearchQuery& query) {
    return (!query.fromDay || day >= *query.fromDay) && (!query.toDay || day <= *query.toDay);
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

Result<std::vector<SearchHit>> rankedSearch(SearchIndex& index, const SearchQuery& query,
                                            const std::vector<std::uint32_t>& trigrams) {
    std::vector<const roaring_bitmap_t*> postings;
    std::vector<std::uint32_t> candidates;
    try {
        postings.reserve(trigrams.size());
        Bitmap union_ = RIDAZ_TRY(newBitmap());
        std::uint64_t postedTotal = 0;  // S: the cardinalities of the postings found, summed
        for (std::uint32_t trigram : trigrams) {
            const roaring_bitmap_t* posting = index.trigramPostings.find(trigram);
            if (!posting) continue;
            postings.push_back(posting);
            roaring_bitmap_or_inplace(union_.get(), posting);
            postedTotal += roaring_bitmap_get_cardinality(posting);
        }
        for (std::uint32_t tag : query.tagIds) {
            const roaring_bitmap_t* posting = index.tagPostings.find(tag);
            if (!posting) return std::vector<SearchHit>{};
            roaring_bitmap_and_inplace(union_.get(), posting);
        }
        std::uint64_t cardinality = roaring_bitmap_get_cardinality(union_.get());
        if (cardinality == 0) return std::vector<SearchHit>{};
        candidates.resize(static_cast<std::size_t>(cardinality));
        roaring_bitmap_to_uint32_array(union_.get(), candidates.data());
        if (query.fromDay || query.toDay)
            std::erase_if(candidates, [&](std::uint32_t doc) { return !inDays(index.docs[doc].day, query); });
        if (candidates.empty()) return std::vector<SearchHit>{};

        std::size_t k = std::min<std::size_t>(candidates.size(), query.limit);
        if (k == 0) return std::vector<SearchHit>{};

        // Many large postings against few candidates: asking each posting
        // about each candidate is cheaper than counting every posting whole.
        // The product is taken in 64 bits, where it cannot wrap.
        std::vector<std::uint32_t> counts;
        bool perCandidate = postedTotal > 8 * std::uint64_t{candidates.size()} * trigrams.size();
        if (!perCandidate) counts = RIDAZ_TRY(index.trigramCounts(trigrams));
        auto scoreOf = [&](std::uint32_t doc) -> std::uint32_t {
            if (!perCandidate) return counts[doc];
            std::uint32_t score = 0;
            for (const roaring_bitmap_t* posting : postings) score += roaring_bitmap_contains(posting, doc) ? 1 : 0;
            return score;
        };

        // A heap of the k best so far whose top is the worst of them.
        std::vector<SearchHit> heap;
        heap.reserve(k);
        for (std::uint32_t doc : candidates) {
            SearchHit hit{doc, scoreOf(doc)};
            if (heap.size() < k) {
                heap.push_back(hit);
                std::push_heap(heap.begin(), heap.end(), ranksBefore);
            } else if (ranksBefore(hit, heap.front())) {
                std::pop_heap(heap.begin(), heap.end(), ranksBefore);
                heap.back() = hit;
                std::push_heap(heap.begin(), heap.end(), ranksBefore);
            }
        }
        std::sort(heap.begin(), heap.end(), ranksBefore);
        return heap;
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
    if (query.tagIds.empty()) {
        Bitmap days = RIDAZ_TRY(dayBitmap(index, query));
        return SearchIndex::firstHits(days.get(), query.limit);
    }
    const roaring_bitmap_t* smallest = nullptr;
    std::uint64_t smallestCardinality = 0;
    for (std::uint32_t tag : query.tagIds) {
        const roaring_bitmap_t* posting = index.tagPostings.find(tag);
        if (!posting) return std::vector<SearchHit>{};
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
