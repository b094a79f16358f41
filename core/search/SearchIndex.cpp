/*
 * Keeps an in-memory search index whose postings map trigrams and tags to bitmaps of document
 * numbers, next to a list of documents by filing day. A document's number is its position in docs,
 * and tags and words are interned, so records and tag postings hold string numbers instead of
 * text. addDoc stores the record first, then its date entry and postings, and takes everything
 * back if posting fails; sortDates must follow before the dates are in day order again. rebuild
 * derives postings and dates from the records alone, which is why buildSearchIndex serialises
 * without making either.
 */
#include "core/search/SearchIndex.hpp"

#include <algorithm>
#include <limits>
#include <new>
#include <utility>

#include "core/search/SearchTokenizer.hpp"

namespace ridaz {
namespace {

constexpr std::int64_t kMsPerDay = 86'400'000;

// Fibonacci hashing spreads the dense low bits of trigrams over the table.
std::size_t slotOf(std::uint32_t key, std::size_t mask) {
    // The product wraps at 64 bits and its upper half is used. The mask must be a power of two
    // minus one, or some slots could not be reached.
    return static_cast<std::size_t>((std::uint64_t{key} * 0x9E3779B97F4A7C15ull) >> 32) & mask;
}

std::uint64_t dateEntry(std::uint32_t doc, std::int32_t day) {
    // The day goes through uint32 first, since a negative day would otherwise sign-extend over the
    // document number. Document 2 on day -1 becomes 0x00000002FFFFFFFF, from which dayOfEntry
    // reads -1 again.
    return (std::uint64_t{doc} << 32) | static_cast<std::uint32_t>(day);
}

std::int32_t dayOfEntry(std::uint64_t entry) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(entry)); }

// The string number of each text as it stands in the vault index. A vault
// repeats its tags and words across thousands of documents, so each distinct
// text is normalised once; the views point into the vault index, which
// outlives the build.
using RawNumbers = std::unordered_map<std::string_view, std::uint32_t>;

// Normalises each text and interns it; the string numbers in order.
Result<std::vector<std::uint32_t>> internAll(SearchIndex& index, const std::vector<std::string>& texts,
                                             RawNumbers& known) {
    std::vector<std::uint32_t> ids;
    try {
        ids.reserve(texts.size());
        for (const std::string& text : texts) {
            if (auto found = known.find(text); found != known.end()) {
                ids.push_back(found->second);
                continue;
            }
            std::string normalized = RIDAZ_TRY(normalizeText(text));
            const std::uint32_t id = RIDAZ_TRY(index.intern(normalized));
            // Keyed by the raw text, because `normalized` ends with this iteration. Two raw texts
            // with the same normal form get separate entries here but share the number from
            // intern.
            known.emplace(text, id);
            ids.push_back(id);
        }
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return ids;
}

}  // namespace

// ---------------------------------------------------------------------------
// PostingMap

PostingMap::PostingMap(PostingMap&& other) noexcept
    : slots_(std::move(other.slots_)), count_(std::exchange(other.count_, 0)) {
    other.slots_.clear();
}

PostingMap& PostingMap::operator=(PostingMap&& other) noexcept {
    if (this != &other) {
        // Slots hold plain pointers, so this map's own bitmaps must be freed before the table is
        // replaced, or they would leak.
        clear();
        slots_ = std::move(other.slots_);
        count_ = std::exchange(other.count_, 0);
        other.slots_.clear();
    }
    return *this;
}

PostingMap::~PostingMap() { clear(); }

// Frees the bitmaps but keeps the table at its size, so refilling it need not grow it again.
void PostingMap::clear() {
    for (Slot& slot : slots_) {
        if (slot.bitmap) roaring_bitmap_free(slot.bitmap);
        slot = Slot{};
    }
    count_ = 0;
}

void PostingMap::removeDoc(std::uint32_t doc) {
    for (Slot& slot : slots_) {
        if (!slot.bitmap) continue;
        // A bitmap left empty stays in its slot: a slot without a bitmap ends a probe in find, so
        // freeing it would hide keys stored further along.
        roaring_bitmap_remove(slot.bitmap, doc);
        if (slot.lastDoc == doc) slot.lastDoc = kNoDoc;  // the number will be given out again
    }
}

// Linear probing from the key's home slot; null when the key is absent. The loop ends because
// slotFor keeps at least a quarter of the slots free. The map goes on owning the returned bitmap.
roaring_bitmap_t* PostingMap::find(std::uint32_t key) const {
    if (slots_.empty()) return nullptr;
    std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slotOf(key, mask);; at = (at + 1) & mask) {
        const Slot& slot = slots_[at];
        if (!slot.bitmap) return nullptr;
        if (slot.key == key) return slot.bitmap;
    }
}

Status PostingMap::grow() {
    std::vector<Slot> bigger;
    try {
        // Starting at 64 and doubling keeps the size a power of two, as the mask requires.
        bigger.resize(slots_.empty() ? 64 : slots_.size() * 2);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    std::size_t mask = bigger.size() - 1;
    for (const Slot& slot : slots_) {
        if (!slot.bitmap) continue;
        std::size_t at = slotOf(slot.key, mask);
        while (bigger[at].bitmap) at = (at + 1) & mask;
        // Only the pointer is copied, so bitmaps keep their address across growth and the old
        // table is dropped without freeing them. Keys are already distinct, so the probe looks
        // only for a free slot.
        bigger[at] = slot;
    }
    slots_ = std::move(bigger);
    return {};
}

Result<PostingMap::Slot*> PostingMap::slotFor(std::uint32_t key) {
    // Grows beyond three quarters full: with 64 slots the 48th key still fits (192 > 192 is false)
    // and the 49th doubles the table. An empty table grows here too, before its size is used for
    // the mask. Growth invalidates slot pointers returned earlier.
    if ((count_ + 1) * 4 > slots_.size() * 3) RIDAZ_TRY(grow());
    std::size_t mask = slots_.size() - 1;
    std::size_t at = slotOf(key, mask);
    for (; slots_[at].bitmap; at = (at + 1) & mask)
        if (slots_[at].key == key) return &slots_[at];
    roaring_bitmap_t* bitmap = roaring_bitmap_create();
    if (!bitmap) return fail(Error::OutOfMemory);
    // Written only once the bitmap exists, so a failed allocation leaves table and count as they
    // were.
    slots_[at] = Slot{key, kNoDoc, bitmap};
    ++count_;
    return &slots_[at];
}

Result<roaring_bitmap_t*> PostingMap::ensure(std::uint32_t key) {
    Slot* slot = RIDAZ_TRY(slotFor(key));
    return slot->bitmap;
}

Status PostingMap::post(std::uint32_t key, std::uint32_t doc) {
    Slot* slot = RIDAZ_TRY(slotFor(key));
    // A document's postings are made in one run, so remembering the last document per key is
    // enough to skip its repeated trigrams.
    if (slot->lastDoc == doc) return {};
    roaring_bitmap_add(slot->bitmap, doc);
    slot->lastDoc = doc;
    return {};
}

// ---------------------------------------------------------------------------
// Building

std::optional<std::uint64_t> docNumberOf(std::string_view id) {
    // Reads the id as a hexadecimal number; letter case and leading zeros do not matter, so "ff"
    // and "00FF" both give 255. An empty id or any other character gives none.
    if (id.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : id) {
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        // The next shift would push out the top four bits, so they must still be zero. A 1
        // followed by 16 zeros is refused at its 17th digit.
        if (value >> 60 != 0) return std::nullopt;
        value = (value << 4) | digit;
    }
    return value;
}

std::int32_t filingDay(std::int64_t filedAtMs) {
    std::int64_t day = filedAtMs / kMsPerDay;
    // For -1 ms the division gives 0 with remainder -1, so the day becomes -1; exactly -86,400,000
    // ms has no remainder and stays at -1.
    if (filedAtMs % kMsPerDay < 0) --day;  // round towards minus infinity, not zero
    // An int64 of milliseconds can span about 10^11 days, so the value is clamped before it is
    // narrowed.
    day = std::clamp<std::int64_t>(day, std::numeric_limits<std::int32_t>::min(),
                                   std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(day);
}

Result<std::uint32_t> SearchIndex::intern(std::string_view text) {
    auto found = stringNumbers.find(text);
    if (found != stringNumbers.end()) return found->second;
    // The largest u32 stays unused so that every number fits below 2^32 - 1.
    if (strings.size() >= std::numeric_limits<std::uint32_t>::max()) return fail(Error::TooManyItems);
    auto number = static_cast<std::uint32_t>(strings.size());
    try {
        strings.emplace_back(text);
        try {
            stringNumbers.emplace(strings.back(), number);
        } catch (...) {
            // String and number are entered together or not at all; a string left without its
            // number would be stored a second time by the next intern of the same text.
            strings.pop_back();
            throw;
        }
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return number;
}

Status SearchIndex::appendRecord(std::uint64_t id, std::string_view filename, std::string_view description,
                                 std::span<const std::uint32_t> tagIds, std::span<const std::uint32_t> tokenIds,
                                 std::int32_t day) {
    // Document numbers must fit the 32 bits they get in bitmaps and date entries.
    if (docs.size() >= std::numeric_limits<std::uint32_t>::max()) return fail(Error::TooManyItems);
    try {
        SearchDoc record;
        record.id = id;
        record.filename = filename;
        record.description = description;
        record.tagIds.assign(tagIds.begin(), tagIds.end());
        record.tokenIds.assign(tokenIds.begin(), tokenIds.end());
        record.day = day;
        // Last step, so a failed allocation leaves docs unchanged. Dates and postings are the
        // caller's concern.
        docs.push_back(std::move(record));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return {};
}

Status SearchIndex::addDoc(std::uint64_t id, std::string_view filename, std::string_view description,
                           std::span<const std::uint32_t> tagIds, std::span<const std::uint32_t> tokenIds,
                           std::int32_t day) {
    auto doc = static_cast<std::uint32_t>(docs.size());
    RIDAZ_TRY(appendRecord(id, filename, description, tagIds, tokenIds, day));
    try {
        dates.push_back(dateEntry(doc, day));
    } catch (const std::bad_alloc&) {
        docs.pop_back();
        return fail(Error::OutOfMemory);
    }
    // The new entry went to the end of dates, whatever its day.
    sorted = false;
    const SearchDoc& added = docs.back();
    Status posted = postDoc(doc, added.filename, added.description, added.tagIds, added.tokenIds);
    if (!posted) {
        // Postings already made may name the number; they are harmless only
        // as long as no document takes it, so take them out too.
        trigramPostings.removeDoc(doc);
        tagPostings.removeDoc(doc);
        docs.pop_back();
        dates.pop_back();
        return posted;
    }
    return {};
}

// Computes a string's trigrams on first use and caches them by string number. The span points into
// the shared stringTrigrams buffer, which a later call for an uncached string may reallocate, so
// use it up before calling again.
Result<std::span<const std::uint32_t>> SearchIndex::trigramsOfString(std::uint32_t number) {
    require(number < strings.size(), "string number names no string");
    try {
        if (stringTrigramRanges.size() <= number) stringTrigramRanges.resize(strings.size());
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    StringTrigrams& range = stringTrigramRanges[number];
    if (!range.known) {
        std::size_t start = stringTrigrams.size();
        RIDAZ_TRY(textTrigrams(strings[number], stringTrigrams));
        // Marked known only after success; a failed attempt is simply repeated next time, starting
        // at the buffer's new end.
        range = StringTrigrams{start, static_cast<std::uint32_t>(stringTrigrams.size() - start), true};
    }
    return std::span<const std::uint32_t>(stringTrigrams).subspan(range.start, range.count);
}

// Filename, description and words are posted by trigram, tags by their whole string number. A
// failure leaves the postings made so far in place; addDoc removes them.
Status SearchIndex::postDoc(std::uint32_t doc, std::string_view filename, std::string_view description,
                            std::span<const std::uint32_t> tagIds, std::span<const std::uint32_t> tokenIds) {
    // Posting the same document under the same trigram twice (a word in
    // two fields) is caught by the map, so the fields need no merging.
    std::vector<std::uint32_t> trigrams;
    RIDAZ_TRY(appendTrigrams(filename, trigrams));
    RIDAZ_TRY(appendTrigrams(description, trigrams));
    for (std::uint32_t trigram : trigrams) RIDAZ_TRY(trigramPostings.post(trigram, doc));
    for (std::uint32_t token : tokenIds) {
        std::span<const std::uint32_t> tokenTrigrams = RIDAZ_TRY(trigramsOfString(token));
        for (std::uint32_t trigram : tokenTrigrams) RIDAZ_TRY(trigramPostings.post(trigram, doc));
    }
    for (std::uint32_t tag : tagIds) {
        require(tag < strings.size(), "tag id names no string");
        RIDAZ_TRY(tagPostings.post(tag, doc));
    }
    return {};
}

void SearchIndex::sortDates() {
    std::sort(dates.begin(), dates.end(), [](std::uint64_t a, std::uint64_t b) {
        std::int32_t dayA = dayOfEntry(a), dayB = dayOfEntry(b);
        // The day decides first. On equal days the packed entries compare by their upper half, the
        // document number: document 9 on day 1 precedes documents 2 and 5 on day 3.
        return dayA != dayB ? dayA < dayB : a < b;
    });
    sorted = true;
}

Status SearchIndex::rebuild() {
    trigramPostings.clear();
    tagPostings.clear();
    dates.clear();
    try {
        // Reserves one entry per document, so the push_back in the loop below cannot run out of
        // memory.
        dates.reserve(docs.size());
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    for (std::size_t doc = 0; doc < docs.size(); ++doc) {
        const SearchDoc& record = docs[doc];
        auto number = static_cast<std::uint32_t>(doc);
        RIDAZ_TRY(postDoc(number, record.filename, record.description, record.tagIds, record.tokenIds));
        dates.push_back(dateEntry(number, record.day));
    }
    sortDates();
    return {};
}

Result<std::vector<std::uint8_t>> buildSearchIndex(const VaultIndex& index) {
    // Only the records and the string table are stored, and whoever loads
    // the bytes derives the postings and the day list from them; every edit
    // of the vault index builds these bytes, so it builds nothing else.
    SearchIndex search;
    try {
        search.docs.reserve(index.docs.size());
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    RawNumbers known;
    for (const auto& [id, entry] : index.docs) {
        std::optional<std::uint64_t> number = docNumberOf(id);
        // A document whose id is not a hexadecimal number of at most 64 bits is left out of the
        // stored index without an error.
        if (!number) continue;
        std::vector<std::uint32_t> tagIds = RIDAZ_TRY(internAll(search, entry.tags, known));
        // Tags and words share one string table and one lookup, so a word that is also a tag is
        // stored once.
        std::vector<std::uint32_t> tokenIds = RIDAZ_TRY(internAll(search, entry.content_tokens, known));
        RIDAZ_TRY(search.appendRecord(*number, entry.filename, entry.description, tagIds, tokenIds,
                                      filingDay(entry.filed_at)));
    }
    std::vector<std::uint8_t> out;
    RIDAZ_TRY(search.write(out));
    return out;
}

}  // namespace ridaz
