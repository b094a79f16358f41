// The vault's full-text index: for every byte trigram of normalised text and
// for every normalised tag, a compressed bitmap of the document numbers that
// hold it, plus one compact record per document and a list of filing days.
//
// Only the records and the string table are ever stored ("VIND" bytes inside
// the sealed vault index); the postings and the day list are derived from the
// records and rebuilt whenever the bytes are loaded. Every edit of the vault
// index builds the bytes afresh from its documents.
//
// "VIND" layout (little-endian, no padding):
//
//   0   4  magic "VIND"
//   4   1  version 2
//   5   4  doc_count
//   9   4  string_count
//   string_count x { u32 length n, n bytes }           string i has number i
//   doc_count x { u64 id, i32 day, u32 f, f bytes filename, u32 d, d bytes
//                 description, u32 t, t x u32 tag ids, u32 k, k x u32 token ids }
//
// The strings are pairwise different, every id names a string, and nothing
// follows the last record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <roaring/roaring.h>

#include "core/foundation/Error.hpp"
#include "core/index/VaultIndex.hpp"

namespace ridaz {

// A map from a u32 key (trigram or string number) to the bitmap of document
// numbers posted under it; it owns the bitmaps. Open addressing, since a
// vault's index holds tens of thousands of trigrams and every document touches
// hundreds of them.
class PostingMap {
public:
    PostingMap() = default;
    PostingMap(PostingMap&& other) noexcept;
    PostingMap& operator=(PostingMap&& other) noexcept;
    PostingMap(const PostingMap&) = delete;
    PostingMap& operator=(const PostingMap&) = delete;
    ~PostingMap();

    roaring_bitmap_t* find(std::uint32_t key) const;
    std::size_t size() const { return count_; }
    // Frees every bitmap and forgets every key; the table keeps its capacity.
    void clear();

    // Calls fn(key, bitmap) for every entry, in no particular order.
    template <class Fn>
    void forEach(Fn&& fn) const {
        for (const Slot& slot : slots_)
            if (slot.bitmap) fn(slot.key, static_cast<const roaring_bitmap_t*>(slot.bitmap));
    }

    // Takes a document number out of every bitmap.
    void removeDoc(std::uint32_t doc);

    // The bitmap of the key, inserting an empty one when there is none.
    // Errors: OutOfMemory.
    Result<roaring_bitmap_t*> ensure(std::uint32_t key);

    // Adds `doc` to the bitmap of `key`, which is created when missing.
    // Documents are posted one after the other, so a key met again for the
    // same document is recognised without touching its bitmap.
    // Errors: OutOfMemory.
    Status post(std::uint32_t key, std::uint32_t doc);

private:
    static constexpr std::uint32_t kNoDoc = 0xFFFFFFFF;  // never a document number
    struct Slot {
        std::uint32_t key = 0;
        std::uint32_t lastDoc = kNoDoc;      // the document posted last under the key
        roaring_bitmap_t* bitmap = nullptr;  // null: the slot is free
    };
    Status grow();
    Result<Slot*> slotFor(std::uint32_t key);

    std::vector<Slot> slots_;  // power-of-two size, at most 3/4 full
    std::size_t count_ = 0;
};

// One indexed document, as stored in "VIND".
struct SearchDoc {
    std::uint64_t id = 0;                  // the vault document id read as hexadecimal
    std::string filename;                  // as in the vault index, not normalised
    std::string description;               // as in the vault index, not normalised
    std::vector<std::uint32_t> tagIds;     // string numbers of the normalised tags, in tag order
    std::vector<std::uint32_t> tokenIds;   // string numbers of the normalised content tokens
    std::int32_t day = 0;                  // filing day since 1970-01-01, negative before
    friend bool operator==(const SearchDoc&, const SearchDoc&) = default;
};

// A search: optional text, tags that must all be present, optional day range.
struct SearchQuery {
    std::optional<std::string> text;
    std::vector<std::uint32_t> tagIds;     // string numbers of normalised tags
    std::optional<std::int32_t> fromDay;
    std::optional<std::int32_t> toDay;
    std::uint32_t limit = 0;               // most hits returned
};

// One document found: its number and how many of the text's trigrams it holds
// (0 for a search without text).
struct SearchHit {
    std::uint32_t doc = 0;
    std::uint32_t score = 0;
    friend bool operator==(const SearchHit&, const SearchHit&) = default;
};

// The full-text index; all of its memory is released with it.
struct SearchIndex {
    std::vector<SearchDoc> docs;          // document number = position
    PostingMap trigramPostings;           // trigram -> documents
    PostingMap tagPostings;               // string number of a tag -> documents
    std::vector<std::uint64_t> dates;     // (document number << 32) | day as u32
    std::deque<std::string> strings;      // normalised tags and tokens; number = position
    std::unordered_map<std::string_view, std::uint32_t> stringNumbers;  // views into `strings`
    bool sorted = false;                  // `dates` is ordered by day

    // Derived like the postings: the trigrams of each interned string, worked
    // out once however many documents carry the string.
    struct StringTrigrams {
        std::size_t start = 0;            // into `stringTrigrams`
        std::uint32_t count = 0;
        bool known = false;
    };
    std::vector<std::uint32_t> stringTrigrams;
    std::vector<StringTrigrams> stringTrigramRanges;  // by string number

    // The number of an equal string in the table, else the number of a new
    // copy of `text`. Errors: OutOfMemory, TooManyItems.
    Result<std::uint32_t> intern(std::string_view text);

    // Appends a document record alone, as the stored bytes hold it.
    // Errors: OutOfMemory, TooManyItems.
    Status appendRecord(std::uint64_t id, std::string_view filename, std::string_view description,
                        std::span<const std::uint32_t> tagIds, std::span<const std::uint32_t> tokenIds,
                        std::int32_t day);

    // Appends a document record, its date entry and its postings. On failure
    // all three are taken out again, so no posting names a missing document.
    // Errors: OutOfMemory, TooManyItems.
    Status addDoc(std::uint64_t id, std::string_view filename, std::string_view description,
                  std::span<const std::uint32_t> tagIds, std::span<const std::uint32_t> tokenIds,
                  std::int32_t day);

    // Posts document `doc` under the trigrams of its filename, description and
    // content tokens and under each of its tags. Errors: OutOfMemory.
    Status postDoc(std::uint32_t doc, std::string_view filename, std::string_view description,
                   std::span<const std::uint32_t> tagIds, std::span<const std::uint32_t> tokenIds);

    // The bitmap of `key` in `postings`, created empty when missing.
    static Result<roaring_bitmap_t*> ensurePosting(PostingMap& postings, std::uint32_t key) {
        return postings.ensure(key);
    }

    // Orders the date list by day and sets the sorted flag.
    void sortDates();

    // The distinct trigrams of string `number`, ascending; valid until the
    // next call. Errors: OutOfMemory.
    Result<std::span<const std::uint32_t>> trigramsOfString(std::uint32_t number);

    // Derives the postings and the date list from the records again.
    // Errors: OutOfMemory.
    Status rebuild();

    // The exact length of the "VIND" bytes of this index.
    std::uint64_t serializedSize() const;

    // Appends the "VIND" bytes to `out`, reserving their length first.
    // Errors: OutOfMemory, OversizedField.
    Status write(std::vector<std::uint8_t>& out) const;

    // Reads "VIND" bytes into a new index with its postings rebuilt. Errors:
    // Truncated, BadMagic, BadVersion, BadInternBlob, BadReference,
    // OutOfMemory.
    static Result<SearchIndex> load(std::span<const std::uint8_t> bytes);

    // The hits of a search, best first (by number for a search without text).
    // Sorts the date list first when it is not sorted. Errors: OutOfMemory.
    Result<std::vector<SearchHit>> query(const SearchQuery& query);

    // The smallest min(cardinality, limit) numbers of `bitmap`, ascending,
    // each with score 0. Errors: OutOfMemory.
    static Result<std::vector<SearchHit>> firstHits(const roaring_bitmap_t* bitmap, std::uint32_t limit);

    // Per document, how many of `trigrams` have a posting that holds it.
    // Errors: OutOfMemory.
    Result<std::vector<std::uint32_t>> trigramCounts(std::span<const std::uint32_t> trigrams) const;
};

// The filing day of a time in milliseconds since 1970-01-01 UTC: rounded down,
// so times before 1970 give negative days, and clamped to the i32 range.
std::int32_t filingDay(std::int64_t filedAtMs);

// The number of a document id: its hexadecimal text read as a 64-bit value.
// An id that is not hexadecimal, or that needs more than 64 bits, has none and
// stays out of the search.
std::optional<std::uint64_t> docNumberOf(std::string_view id);

// The "VIND" bytes of the documents of a vault index. A document whose id is
// not a hexadecimal number of at most 64 bits is left out of the search.
// Errors: OutOfMemory, OversizedField, TooManyItems.
Result<std::vector<std::uint8_t>> buildSearchIndex(const VaultIndex& index);

// One row of the browser's search results.
struct SearchResultRow {
    std::string id;        // 16 lowercase hex digits
    DocEntry entry;        // the document as in the vault index
    std::uint32_t score = 0;
};

// Stable sort: by score, highest first, or by filing time, newest first.
void sortSearchHits(std::vector<SearchResultRow>& rows, bool byScore);

// a + "/" + b, always with the separator. Errors: OutOfMemory.
Result<std::string> relPathJoin(std::string_view a, std::string_view b);

}  // namespace ridaz
