/*
 * Turns small vaults into the serialized search index with buildSearchIndex, loads the bytes with
 * SearchIndex::load, and checks the result. The bytes hold only a header, a string table and the
 * document records; postings and the date list are derived on loading, so tests of those go
 * through load. Malformed input is written by hand with VindWriter, which keeps the format checks
 * independent of the builder. Documents are referred to by their position in docs, and tags and
 * tokens by their position in strings.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "core/search/SearchIndex.hpp"
#include "core/search/SearchTokenizer.hpp"

namespace ridaz {
namespace {

using Bytes = std::vector<std::uint8_t>;

DocEntry docOf(std::string filename, std::string description, std::vector<std::string> tags,
               std::vector<std::string> tokens, std::int64_t filedAt) {
    DocEntry doc;
    doc.filename = std::move(filename);
    doc.description = std::move(description);
    doc.tags = std::move(tags);
    doc.content_tokens = std::move(tokens);
    doc.filed_at = filedAt;
    return doc;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failure
// the caller gets an empty index, so it has to check the size of docs or strings before it reads
// an element.
SearchIndex buildAndLoad(const VaultIndex& vault) {
    auto bytes = buildSearchIndex(vault);
    EXPECT_TRUE(bytes);
    if (!bytes) return SearchIndex{};
    auto loaded = SearchIndex::load(*bytes);
    EXPECT_TRUE(loaded) << (loaded ? "" : errorName(loaded.error()));
    return loaded ? std::move(*loaded) : SearchIndex{};
}

// A key without a bitmap counts as 0. Tests that must show that a key is absent call find and
// compare with nullptr.
std::uint64_t cardinality(const PostingMap& postings, std::uint32_t key) {
    const roaring_bitmap_t* bitmap = postings.find(key);
    return bitmap ? roaring_bitmap_get_cardinality(bitmap) : 0;
}

// Writes "VIND" bytes field by field, so that tests can describe broken input.
struct VindWriter {
    Bytes out;
    VindWriter& raw(std::string_view bytes) {
        out.insert(out.end(), bytes.begin(), bytes.end());
        return *this;
    }
    VindWriter& u8(std::uint8_t v) {
        out.push_back(v);
        return *this;
    }
    // Writes the lowest byte first by shifting, so the bytes are the same on any host: 0x40000001
    // becomes 01 00 00 40.
    VindWriter& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    VindWriter& u64(std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // The length goes first and no terminator follows. It always matches the bytes here, so rows
    // that need a false length combine u32 and raw instead.
    VindWriter& text(std::string_view bytes) { return u32(static_cast<std::uint32_t>(bytes.size())).raw(bytes); }
    // Takes the counts as given and checks them against nothing, which lets a test announce more
    // than it writes. The document count comes first, although the strings precede the records in
    // the body.
    VindWriter& header(std::uint32_t docs, std::uint32_t strings) { return raw("VIND").u8(2).u32(docs).u32(strings); }
    // A record without tags or tokens.
    VindWriter& plainDoc(std::uint64_t id, std::int32_t day, std::string_view filename) {
        // A negative day is stored as its two's complement bit pattern. After the filename come a
        // zero-length description, a zero tag count and a zero token count.
        return u64(id).u32(static_cast<std::uint32_t>(day)).text(filename).text("").u32(0).u32(0);
    }
};

// The same 13 bytes that VindWriter's header(0, 0) writes: magic, version 2 and two zero counts.
const Bytes kEmptyIndex = {0x56, 0x49, 0x4E, 0x44, 0x02, 0, 0, 0, 0, 0, 0, 0, 0};

// Every edit of the vault index writes these bytes without building the
// postings; they are still exactly the records and strings, in index order.
TEST(SearchIndexBuild, TheBytesHoldTheRecordsAndStringsInIndexOrder) {
    VaultIndex vault;
    vault.docs.put("00000000000000a1", docOf("Invoice.pdf", "power", {"bills", "tax"}, {"kwh", "bills"}, 3 * 86400000));
    vault.docs.put("not-hex", docOf("left-out.txt", "", {"other"}, {}, 0));
    vault.docs.put("00000000000000b2", docOf("b.txt", "", {}, {"tax"}, -1));
    auto bytes = buildSearchIndex(vault);
    ASSERT_TRUE(bytes);
    VindWriter expected;
    // Strings are numbered as they are first met, tags before tokens: bills 0, tax 1, kwh 2. The
    // first record thus has tags 0 and 1 and tokens 2 and 0. The document with the id not-hex is
    // left out, and its tag, other, takes no place in the table.
    expected.header(2, 3).text("bills").text("tax").text("kwh");
    expected.u64(0xa1).u32(3).text("Invoice.pdf").text("power").u32(2).u32(0).u32(1).u32(2).u32(2).u32(0);
    expected.u64(0xb2).u32(static_cast<std::uint32_t>(-1)).text("b.txt").text("").u32(0).u32(1).u32(1);
    EXPECT_EQ(*bytes, expected.out);
    // Whoever loads them derives the postings: the bytes search as before.
    SearchIndex loaded = buildAndLoad(vault);
    auto hits = loaded.query(SearchQuery{std::string("kwh"), {}, std::nullopt, std::nullopt, 10});
    ASSERT_TRUE(hits);
    ASSERT_EQ(hits->size(), 1u);
    // A hit carries the document's position in docs and not its id, so the id is looked up through
    // it.
    EXPECT_EQ(loaded.docs[(*hits)[0].doc].id, 0xa1u);
}

TEST(SearchIndexBuild, EmptyVaultGivesTheThirteenByteHeader) {
    auto bytes = buildSearchIndex(VaultIndex{});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, kEmptyIndex);
    auto loaded = SearchIndex::load(kEmptyIndex);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->docs.empty());
    EXPECT_TRUE(loaded->strings.empty());
    // Searching an index without documents succeeds with no hits; it is not an error.
    auto hits = loaded->query(SearchQuery{std::string("anything"), {}, std::nullopt, std::nullopt, 10});
    ASSERT_TRUE(hits);
    EXPECT_TRUE(hits->empty());
}

TEST(SearchIndexBuild, DocumentsWithoutAHexIdStayOutAndTheRestKeepConsecutiveNumbers) {
    VaultIndex vault;
    vault.docs.put("00000000000000a1", docOf("first.pdf", "", {}, {}, 0));
    vault.docs.put("00000000000000g2", docOf("not-hex.pdf", "", {}, {}, 0));
    vault.docs.put("", docOf("empty-id.pdf", "", {}, {}, 0));
    vault.docs.put("10000000000000000", docOf("too-wide.pdf", "", {}, {}, 0));
    vault.docs.put("00000000000000000FF", docOf("leading-zeros.pdf", "", {}, {}, 0));
    vault.docs.put("FFFFFFFFFFFFFFFF", docOf("upper-case.pdf", "", {}, {}, 0));
    vault.docs.put("0x10", docOf("prefixed.pdf", "", {}, {}, 0));
    SearchIndex index = buildAndLoad(vault);
    // Documents keep the order in which they were put, not the order of their ids as text. An id
    // must be hex digits that fit 64 bits: a 1 with sixteen zeros is 2^64 and too wide, while
    // nineteen digits with leading zeros pass as 0xff. Upper case is accepted; an empty id and a
    // 0x prefix are not.
    ASSERT_EQ(index.docs.size(), 3u);
    EXPECT_EQ(index.docs[0].id, 0xa1u);
    EXPECT_EQ(index.docs[0].filename, "first.pdf");
    EXPECT_EQ(index.docs[1].id, 0xffu);
    EXPECT_EQ(index.docs[2].id, 0xffffffffffffffffu);
    auto hits = index.query(SearchQuery{std::string("upper-case"), {}, std::nullopt, std::nullopt, 10});
    ASSERT_TRUE(hits);
    ASSERT_FALSE(hits->empty());
    EXPECT_EQ(hits->front().doc, 2u);
}

TEST(SearchIndexBuild, TagsAndTokensAreNormalisedAndInternedOnce) {
    VaultIndex vault;
    vault.docs.put("1", docOf("A.pdf", "Desc", {"Tax", "2024"}, {"Stra\xc3\x9f" "e", "tax"}, 0));
    vault.docs.put("2", docOf("B.pdf", "", {"tax"}, {}, 0));
    SearchIndex index = buildAndLoad(vault);
    // Case is folded and the sharp s becomes ss before strings are compared, so Tax, and tax as a
    // tag or as a token, share entry 0. Tags are interned before tokens, which puts 2024 at 1 and
    // strasse at 2.
    ASSERT_EQ(index.strings.size(), 3u);
    EXPECT_EQ(index.strings[0], "tax");
    EXPECT_EQ(index.strings[1], "2024");
    EXPECT_EQ(index.strings[2], "strasse");
    EXPECT_EQ(index.docs[0].tagIds, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(index.docs[0].tokenIds, (std::vector<std::uint32_t>{2, 0}));
    EXPECT_EQ(index.docs[1].tagIds, (std::vector<std::uint32_t>{0}));
    // Filenames and descriptions are kept as the user wrote them.
    EXPECT_EQ(index.docs[0].filename, "A.pdf");
    EXPECT_EQ(index.docs[0].description, "Desc");
    // Tag postings are keyed by string number. The word strasse occurs only as a token, so it gets
    // no tag posting and the map has two entries.
    EXPECT_EQ(index.tagPostings.size(), 2u);
    EXPECT_EQ(cardinality(index.tagPostings, 0), 2u);
    EXPECT_EQ(cardinality(index.tagPostings, 1), 1u);
}

TEST(SearchIndexBuild, PostingsCoverFilenameDescriptionAndTokensButNotTags) {
    VaultIndex vault;
    vault.docs.put("1", docOf("ab", "invoice", {"receipt"}, {"acme"}, 0));
    vault.docs.put("2", docOf("invoice.pdf", "invoice again", {}, {}, 0));
    SearchIndex index = buildAndLoad(vault);
    // The two-byte filename adds nothing; the rest can still be found.
    EXPECT_EQ(index.trigramPostings.find(trigramOf('a', 'b', 0)), nullptr);
    // Document 0 has this trigram from its description and document 1 from its filename. The
    // trigram acm comes from a token, and rec occurs only in a tag, so it has no posting.
    EXPECT_EQ(cardinality(index.trigramPostings, trigramOf('i', 'n', 'v')), 2u);
    EXPECT_EQ(cardinality(index.trigramPostings, trigramOf('a', 'c', 'm')), 1u);
    EXPECT_EQ(index.trigramPostings.find(trigramOf('r', 'e', 'c')), nullptr);
    // The same word in two fields posts the document once.
    const roaring_bitmap_t* voi = index.trigramPostings.find(trigramOf('v', 'o', 'i'));
    ASSERT_NE(voi, nullptr);
    EXPECT_TRUE(roaring_bitmap_contains(voi, 1));
    EXPECT_EQ(roaring_bitmap_get_cardinality(voi), 2u);
}

TEST(SearchIndexBuild, FilingDayRoundsDownAndClamps) {
    struct Row {
        std::int64_t filedAt;
        std::int32_t day;
    };
    // Division rounds towards minus infinity, where C++ integer division would round towards zero:
    // -1 ms belongs to day -1, and one millisecond before -86,400,000 is already day -2. The
    // 64-bit extremes are about 107 billion days away, beyond 32 bits, so they are clamped.
    const Row rows[] = {
        {0, 0},
        {86'399'999, 0},
        {86'400'000, 1},
        {-1, -1},
        {-86'400'000, -1},
        {-86'400'001, -2},
        {std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int32_t>::max()},
        {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int32_t>::min()},
    };
    for (const Row& row : rows) EXPECT_EQ(filingDay(row.filedAt), row.day) << row.filedAt;

    VaultIndex vault;
    vault.docs.put("1", docOf("before-1970.pdf", "", {}, {}, -1));
    SearchIndex index = buildAndLoad(vault);
    ASSERT_EQ(index.docs.size(), 1u);
    EXPECT_EQ(index.docs[0].day, -1);
}

TEST(SearchIndexFormat, WritingAndLoadingReproduceTheBytes) {
    VaultIndex vault;
    // The input mixes non-ASCII text, two tags that differ only in case, and a date before 1970,
    // so that the round trip covers more than plain records.
    vault.docs.put("00000000000000ff", docOf("Scan \xc3\x89T\xc3\x89.pdf", "Old lease", {"Home", "home", "Tax"},
                                             {"lease", "rent"}, -90'000'000'000));
    vault.docs.put("0000000000000100", docOf("x", "", {}, {"rent"}, 1'700'000'000'000));
    auto bytes = buildSearchIndex(vault);
    ASSERT_TRUE(bytes);
    auto loaded = SearchIndex::load(*bytes);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->serializedSize(), bytes->size());
    // -90,000,000,000 ms is about -1041.7 days, which rounds down to -1042; the sign must survive
    // being stored in an unsigned field.
    EXPECT_EQ(loaded->docs[0].day, filingDay(-90'000'000'000));
    EXPECT_LT(loaded->docs[0].day, 0);
    Bytes again = {0xAA};  // writing appends after what is there
    ASSERT_TRUE(loaded->write(again));
    ASSERT_EQ(again.size(), bytes->size() + 1);
    EXPECT_EQ(Bytes(again.begin() + 1, again.end()), *bytes);
}

TEST(SearchIndexFormat, LoadingNamesWhatIsWrong) {
    // One document with id 7 and day 3, whose tag is string 1 (home) and whose token is string 0
    // (tax). It has to load, since the rows below are partly made by damaging it.
    Bytes valid = VindWriter{}.header(1, 2).text("tax").text("home").u64(7).u32(3).text("f.pdf").text("d")
                      .u32(1).u32(1).u32(1).u32(0).out;
    ASSERT_TRUE(SearchIndex::load(valid));
    auto withExtra = valid;
    withExtra.push_back(0);
    auto versionOne = valid;
    versionOne[4] = 1;
    struct Row {
        const char* name;
        Bytes bytes;
        Error error;
    };
    // Fewer than four bytes are Truncated before the magic is judged, and four wrong ones are
    // BadMagic even with nothing after them. Bytes left over at the end also count as Truncated.
    // String numbers start at 0, so with one string the number 1 is already a BadReference. Huge
    // counts and lengths have to be refused against the bytes that are really there.
    const Row rows[] = {
        {"three_bytes", Bytes{'V', 'I', 'N'}, Error::Truncated},
        {"other_magic", Bytes{'D', 'N', 'I', 'V'}, Error::BadMagic},
        {"magic_alone", Bytes{'V', 'I', 'N', 'D'}, Error::Truncated},
        {"version_one", versionOne, Error::BadVersion},
        {"twelve_byte_prefix", Bytes(valid.begin(), valid.begin() + 12), Error::Truncated},
        {"extra_byte", withExtra, Error::Truncated},
        {"same_string_twice", VindWriter{}.header(0, 2).text("tax").text("tax").out, Error::BadInternBlob},
        {"tag_id_equal_to_string_count",
         VindWriter{}.header(1, 1).text("tax").u64(1).u32(0).text("").text("").u32(1).u32(1).u32(0).out,
         Error::BadReference},
        {"token_id_past_the_table",
         VindWriter{}.header(1, 1).text("tax").u64(1).u32(0).text("").text("").u32(0).u32(1).u32(9).out,
         Error::BadReference},
        {"string_count_without_strings", VindWriter{}.header(0, 0xFFFFFFFF).out, Error::Truncated},
        {"doc_count_without_docs", VindWriter{}.header(0xFFFFFFFF, 0).out, Error::Truncated},
        {"string_length_past_the_end", VindWriter{}.header(0, 1).u32(0xFFFFFFFF).raw("abc").out, Error::Truncated},
        // 0x40000001 ids of 4 bytes wrap a 32-bit product round to 4.
        {"tag_count_wrapping_32_bits",
         VindWriter{}.header(1, 1).text("tax").u64(1).u32(0).text("").text("").u32(0x40000001).u32(0).u32(0).out,
         Error::Truncated},
        {"filename_length_past_the_end", VindWriter{}.header(1, 0).u64(1).u32(0).u32(0xFFFFFFF0).raw("ab").out,
         Error::Truncated},
    };
    for (const Row& row : rows) {
        auto loaded = SearchIndex::load(row.bytes);
        ASSERT_FALSE(loaded) << row.name;
        EXPECT_EQ(errorName(loaded.error()), errorName(row.error)) << row.name;
    }
}

TEST(SearchIndexFormat, EveryShorterPrefixOfAValidIndexIsTruncated) {
    VaultIndex vault;
    vault.docs.put("0a", docOf("report.pdf", "Annual", {"Work"}, {"budget", "plan"}, 5));
    vault.docs.put("0b", docOf("notes.txt", "", {"work"}, {}, -5));
    auto bytes = buildSearchIndex(vault);
    ASSERT_TRUE(bytes);
    // Starts at 5, where magic and version are complete and the counts are missing. A cut that
    // falls exactly between two records fails as well, because the header has already announced
    // both documents.
    for (std::size_t n = 5; n < bytes->size(); ++n) {
        auto loaded = SearchIndex::load(std::span<const std::uint8_t>(bytes->data(), n));
        ASSERT_FALSE(loaded) << n;
        EXPECT_EQ(loaded.error(), Error::Truncated) << n;
    }
}

TEST(SearchIndexFormat, LoadRebuildsPostingsAndSortedDates) {
    Bytes bytes = VindWriter{}.header(3, 1).text("tax").plainDoc(1, 30, "later.pdf").plainDoc(2, -4, "early.pdf")
                      .u64(3).u32(7).text("mid.pdf").text("").u32(1).u32(0).u32(0).out;
    auto loaded = SearchIndex::load(bytes);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->sorted);
    ASSERT_EQ(loaded->dates.size(), 3u);
    // The upper 32 bits of an entry hold the document's position. By day the order is -4, 7, 30,
    // which gives documents 1, 2, 0; days compared as unsigned numbers would put -4 last.
    EXPECT_EQ(loaded->dates[0] >> 32, 1u);
    EXPECT_EQ(loaded->dates[1] >> 32, 2u);
    EXPECT_EQ(loaded->dates[2] >> 32, 0u);
    EXPECT_EQ(cardinality(loaded->tagPostings, 0), 1u);
    EXPECT_EQ(cardinality(loaded->trigramPostings, trigramOf('p', 'd', 'f')), 3u);
}

}  // namespace
}  // namespace ridaz
