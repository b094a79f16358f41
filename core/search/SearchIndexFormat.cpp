// Writing and loading the "VIND" bytes of a SearchIndex.
#include <cstring>
#include <limits>
#include <new>

#include "core/search/SearchIndex.hpp"

namespace ridaz {
namespace {

constexpr std::uint8_t kMagic[4] = {'V', 'I', 'N', 'D'};
constexpr std::uint8_t kVersion = 2;
// 4 magic bytes, 1 version byte and two 4-byte counts make 13.
constexpr std::size_t kHeaderSize = 13;
constexpr std::uint64_t kMaxU32 = std::numeric_limits<std::uint32_t>::max();

// Shifting fixes the byte order whatever the host's own: 0x01020304 goes out as 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void putU64(std::vector<std::uint8_t>& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// The cast keeps the whole length only because write() has already turned away anything longer
// than a u32 can hold.
void putBytes(std::vector<std::uint8_t>& out, std::string_view bytes) {
    putU32(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

void putIds(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& ids) {
    putU32(out, static_cast<std::uint32_t>(ids.size()));
    for (std::uint32_t id : ids) putU32(out, id);
}

// Reads the input front to back. Every check compares a wanted length with
// what is left, never a sum of offsets, so no length read from the input can
// wrap an addition around and slip past the end.
struct Reader {
    std::span<const std::uint8_t> bytes;
    // Never passes bytes.size(), since each read checks left() before moving it; that keeps the
    // subtraction in left() from wrapping.
    std::size_t at = 0;

    std::size_t left() const { return bytes.size() - at; }

    // On failure neither `v` nor the position changes. Each byte is widened before the shift, so a
    // high byte moved up by 24 stays unsigned.
    bool u32(std::uint32_t& v) {
        if (left() < 4) return false;
        v = 0;
        for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
        at += 4;
        return true;
    }

    bool u64(std::uint64_t& v) {
        if (left() < 8) return false;
        v = 0;
        for (int i = 0; i < 8; ++i) v |= std::uint64_t{bytes[at + static_cast<std::size_t>(i)]} << (8 * i);
        at += 8;
        return true;
    }

    // The view points into the input, so it must be copied before the input goes away. When the
    // length is readable but its bytes are short, the position stays behind the length, so a
    // caller has to give up rather than retry.
    bool text(std::string_view& v) {
        std::uint32_t n;
        if (!u32(n) || left() < n) return false;
        v = std::string_view(reinterpret_cast<const char*>(bytes.data() + at), n);
        at += n;
        return true;
    }
};

// A count followed by that many string numbers, each naming a string.
Status readIds(Reader& in, std::uint32_t stringCount, std::vector<std::uint32_t>& ids) {
    std::uint32_t count;
    if (!in.u32(count)) return fail(Error::Truncated);
    // Only bytes that are really there decide how much memory is taken.
    if (std::uint64_t{count} * 4 > in.left()) return fail(Error::Truncated);
    try {
        ids.resize(count);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    for (std::uint32_t& id : ids) {
        // The result can be ignored: the check above proved that 4 bytes are left for every id.
        in.u32(id);
        if (id >= stringCount) return fail(Error::BadReference);
    }
    return {};
}

}  // namespace

// Must match write() field by field, since the reservation there relies on it. The 28 is the id
// (8), the day (4) and four length or count fields (16); a record with a 5-byte filename, no
// description, one tag and two tokens takes 28 + 5 + 4 + 8 = 45 bytes.
std::uint64_t SearchIndex::serializedSize() const {
    std::uint64_t size = kHeaderSize;
    for (const std::string& text : strings) size += 4 + std::uint64_t{text.size()};
    for (const SearchDoc& doc : docs)
        size += 28 + std::uint64_t{doc.filename.size()} + doc.description.size() + 4 * std::uint64_t{doc.tagIds.size()} +
                4 * std::uint64_t{doc.tokenIds.size()};
    return size;
}

Status SearchIndex::write(std::vector<std::uint8_t>& out) const {
    // All limits are checked before the first byte is appended, so a failure leaves the contents
    // of `out` as they were.
    if (docs.size() > kMaxU32 || strings.size() > kMaxU32) return fail(Error::OversizedField);
    for (const std::string& text : strings)
        if (text.size() > kMaxU32) return fail(Error::OversizedField);
    for (const SearchDoc& doc : docs)
        if (doc.filename.size() > kMaxU32 || doc.description.size() > kMaxU32 || doc.tagIds.size() > kMaxU32 ||
            doc.tokenIds.size() > kMaxU32)
            return fail(Error::OversizedField);
    std::uint64_t size = serializedSize();
    // Subtracting on the right avoids a sum that could wrap, and passing this check makes the
    // narrowing to size_t below lossless.
    if (size > out.max_size() - out.size()) return fail(Error::OutOfMemory);
    try {
        out.reserve(out.size() + static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // The room is reserved, so nothing below allocates.
    out.insert(out.end(), std::begin(kMagic), std::end(kMagic));
    out.push_back(kVersion);
    putU32(out, static_cast<std::uint32_t>(docs.size()));
    putU32(out, static_cast<std::uint32_t>(strings.size()));
    for (const std::string& text : strings) putBytes(out, text);
    for (const SearchDoc& doc : docs) {
        putU64(out, doc.id);
        // A negative day keeps its bit pattern: -1 is stored as FF FF FF FF, and load() casts it
        // back.
        putU32(out, static_cast<std::uint32_t>(doc.day));
        putBytes(out, doc.filename);
        putBytes(out, doc.description);
        putIds(out, doc.tagIds);
        putIds(out, doc.tokenIds);
    }
    return {};
}

Result<SearchIndex> SearchIndex::load(std::span<const std::uint8_t> bytes) {
    // The order of the checks decides the error: foreign bytes give BadMagic even when short, and
    // another version gives BadVersion before a full header is asked for.
    if (bytes.size() < 4) return fail(Error::Truncated);
    if (std::memcmp(bytes.data(), kMagic, 4) != 0) return fail(Error::BadMagic);
    if (bytes.size() == 4) return fail(Error::Truncated);
    if (bytes[4] != kVersion) return fail(Error::BadVersion);
    if (bytes.size() < kHeaderSize) return fail(Error::Truncated);

    // Starts behind magic and version. The header check leaves at least the 8 bytes of the two
    // counts, so their reads cannot fail.
    Reader in{bytes, 5};
    std::uint32_t docCount = 0, stringCount = 0;
    in.u32(docCount);
    in.u32(stringCount);

    // Nothing is reserved from the two counts: a few bytes could otherwise
    // claim gigabytes. Each string or record read is backed by input bytes.
    SearchIndex index;
    for (std::uint32_t i = 0; i < stringCount; ++i) {
        std::string_view text;
        if (!in.text(text)) return fail(Error::Truncated);
        std::uint32_t number = RIDAZ_TRY(index.intern(text));
        // intern() returns the earlier number for a repeated string: if string 3 equals string 1
        // it yields 1, not 3, and the ids in the records would no longer match their positions.
        if (number != i) return fail(Error::BadInternBlob);
    }
    for (std::uint32_t i = 0; i < docCount; ++i) {
        SearchDoc doc;
        std::uint32_t day = 0;
        std::string_view filename, description;
        if (!in.u64(doc.id) || !in.u32(day) || !in.text(filename) || !in.text(description))
            return fail(Error::Truncated);
        doc.day = static_cast<std::int32_t>(day);
        RIDAZ_TRY(readIds(in, stringCount, doc.tagIds));
        RIDAZ_TRY(readIds(in, stringCount, doc.tokenIds));
        try {
            doc.filename = filename;
            doc.description = description;
            index.docs.push_back(std::move(doc));
        } catch (const std::bad_alloc&) {
            return fail(Error::OutOfMemory);
        }
    }
    // Surplus bytes after the last record are reported as Truncated too.
    if (in.left() != 0) return fail(Error::Truncated);
    // Runs last because the postings are derived from the finished records and string table.
    RIDAZ_TRY(index.rebuild());
    return index;
}

}  // namespace ridaz
