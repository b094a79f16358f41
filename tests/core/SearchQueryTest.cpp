/*
 * Checks ranked and filtered search against answers worked out separately, so a shortcut in the
 * index that loses or misorders a hit shows up as a differing list. Small sets of documents are
 * normalised, interned and added, then scanned plainly for the expected hits; a larger test ranks
 * all documents from the index's own trigram counts instead. A document's number is its place in
 * the order of adding, which lets hits be compared with positions in the input. The closing tests
 * cover the order of result rows and the joining of paths.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "core/search/SearchIndex.hpp"
#include "core/search/SearchTokenizer.hpp"

namespace ridaz {
namespace {

// One document as the tests describe it: filename, description, tag
// strings, token strings and day.
struct Doc {
    std::string filename;
    std::string description;
    std::vector<std::string> tags;
    std::vector<std::string> tokens;
    std::int32_t day = 0;
};

// Document numbers follow the order of adding from 0, while the ids handed in start at 1. Tags and
// tokens are normalised before interning, so later lookups must use normalised text too; filename
// and description go in as written.
SearchIndex indexOf(const std::vector<Doc>& docs) {
    SearchIndex index;
    std::uint64_t id = 1;
    for (const Doc& doc : docs) {
        std::vector<std::uint32_t> tagIds, tokenIds;
        for (const std::string& tag : doc.tags) tagIds.push_back(index.intern(*normalizeText(tag)).value());
        for (const std::string& token : doc.tokens) tokenIds.push_back(index.intern(*normalizeText(token)).value());
        EXPECT_TRUE(index.addDoc(id++, doc.filename, doc.description, tagIds, tokenIds, doc.day));
    }
    return index;
}

// The lookup is by exact text, so callers pass a normalised tag. One that was never interned gives
// a high number that no document here carries.
std::uint32_t tagId(const SearchIndex& index, std::string_view tag) {
    auto found = index.stringNumbers.find(tag);
    return found == index.stringNumbers.end() ? 0xFFFFFFF0u : found->second;
}

SearchQuery queryOf(std::optional<std::string> text, std::vector<std::uint32_t> tags = {},
                    std::optional<std::int32_t> from = std::nullopt, std::optional<std::int32_t> to = std::nullopt,
                    std::uint32_t limit = 100) {
    return SearchQuery{std::move(text), std::move(tags), from, to, limit};
}

// The index is not const because a query may sort it first. A failed query is recorded and then
// read as no hits, so the remaining rows still run.
std::vector<SearchHit> run(SearchIndex& index, const SearchQuery& query) {
    auto hits = index.query(query);
    EXPECT_TRUE(hits);
    return hits ? *hits : std::vector<SearchHit>{};
}

std::vector<std::uint32_t> docsOf(const std::vector<SearchHit>& hits) {
    std::vector<std::uint32_t> out;
    for (const SearchHit& hit : hits) out.push_back(hit.doc);
    return out;
}

// What a search must return, worked out the slow way from the documents
// (tags are applied afterwards by `withTags`).
std::vector<SearchHit> expectedHits(const std::vector<Doc>& docs, const SearchQuery& query) {
    // Stays empty for a missing text and for one under three normalised bytes. Each document in
    // the day range is then a hit with score 0.
    std::vector<std::uint32_t> textTrigramsOfQuery;
    if (query.text) {
        EXPECT_TRUE(textTrigrams(*query.text, textTrigramsOfQuery));
    }
    std::vector<SearchHit> hits;
    for (std::uint32_t d = 0; d < docs.size(); ++d) {
        const Doc& doc = docs[d];
        bool inRange = (!query.fromDay || doc.day >= *query.fromDay) && (!query.toDay || doc.day <= *query.toDay);
        if (!inRange) continue;
        // Trigrams are gathered field by field, so none spans two fields. The list can hold
        // repeats across fields, which is harmless because only presence is asked for.
        std::vector<std::uint32_t> own;
        EXPECT_TRUE(textTrigrams(doc.filename, own));
        EXPECT_TRUE(textTrigrams(doc.description, own));
        for (const std::string& token : doc.tokens) EXPECT_TRUE(textTrigrams(*normalizeText(token), own));
        std::uint32_t score = 0;
        // Each distinct query trigram adds at most one, however often the document repeats it. Of
        // the 12 trigrams in "bank statement", the word "statement" alone brings 7 and "bank"
        // alone 2.
        for (std::uint32_t t : textTrigramsOfQuery) score += std::find(own.begin(), own.end(), t) != own.end();
        if (!textTrigramsOfQuery.empty() && score == 0) continue;
        hits.push_back(SearchHit{d, score});
    }
    // Hits were collected in ascending document number, so the stable sort leaves ties in that
    // order. Cutting before sorting would lose high scores late in the list.
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
    if (hits.size() > query.limit) hits.resize(query.limit);
    return hits;
}

// Keeps only the documents that carry every named tag (by normalised text).
std::vector<SearchHit> withTags(const std::vector<Doc>& docs, std::vector<SearchHit> hits,
                                const std::vector<std::string>& tags) {
    // Both sides are normalised, so a wanted "HOME" matches a document's "Home". With no wanted
    // tags nothing is removed.
    std::erase_if(hits, [&](const SearchHit& hit) {
        for (const std::string& tag : tags) {
            bool held = false;
            for (const std::string& t : docs[hit.doc].tags) held |= *normalizeText(t) == *normalizeText(tag);
            if (!held) return true;
        }
        return false;
    });
    return hits;
}

// A deterministic corpus large enough that postings span many documents and
// both ways of scoring are taken.
std::vector<Doc> corpus(std::size_t n) {
    static const char* const words[] = {"invoice", "receipt", "contract", "lease", "insurance", "bank",
                                        "statement", "tax", "salary", "energy", "water", "phone"};
    static const char* const tags[] = {"Tax", "Home", "Work", "Car"};
    std::vector<Doc> docs;
    std::uint32_t state = 12345;
    auto next = [&] {
        state = state * 1103515245u + 12345u;
        return (state >> 16) & 0x7fff;
    };
    for (std::size_t i = 0; i < n; ++i) {
        Doc doc;
        doc.filename = std::string(words[next() % 12]) + "-" + std::to_string(2000 + next() % 25) + ".pdf";
        doc.description = std::string(words[next() % 12]) + " " + words[next() % 12];
        for (unsigned t = next() % 3; t > 0; --t) doc.tags.push_back(tags[next() % 4]);
        for (unsigned t = next() % 4; t > 0; --t) doc.tokens.push_back(words[next() % 12]);
        // The cast comes before the subtraction so that small draws give negative days instead of
        // wrapping round: 0 gives -50 and 199 gives 149.
        doc.day = static_cast<std::int32_t>(next() % 200) - 50;
        docs.push_back(std::move(doc));
    }
    return docs;
}

TEST(SearchQuery, AgreesWithAPlainScanOfTheDocuments) {
    std::vector<Doc> docs = corpus(700);
    SearchIndex index = indexOf(docs);
    struct Row {
        const char* name;
        std::optional<std::string> text;
        std::vector<std::string> tags;
        std::optional<std::int32_t> from, to;
        std::uint32_t limit;
    };
    // The text "ab" is too short for a trigram, so its row is a filter although it has text. Days
    // 10 to 11, out of 200 possible ones, leave only a few candidates to score.
    const Row rows[] = {
        {"one_word", "invoice", {}, {}, {}, 50},
        {"two_words_all_candidates", "bank statement", {}, {}, {}, 1000},
        {"three_words", "salary energy lease", {}, {}, {}, 25},
        {"narrow_days_few_candidates", "insurance contract water phone", {}, 10, 11, 30},
        {"with_tag", "receipt", {"tax"}, {}, {}, 40},
        {"two_tags_and_days", "pdf", {"HOME", "work"}, -10, 60, 1000},
        {"upper_case_text", "INVOICE-2010", {}, {}, {}, 10},
        {"limit_one", "tax", {}, {}, {}, 1},
        {"filter_only_one_tag", std::nullopt, {"Car"}, {}, {}, 1000},
        {"filter_only_days", std::nullopt, {}, 0, 20, 1000},
        {"filter_only_to_day", std::nullopt, {}, {}, -40, 1000},
        {"filter_two_tags", "ab", {"Tax", "Home"}, {}, {}, 1000},
        {"filter_tag_and_days", std::nullopt, {"Work"}, 100, {}, 7},
    };
    for (const Row& row : rows) {
        std::vector<std::uint32_t> tagIds;
        for (const std::string& tag : row.tags) tagIds.push_back(tagId(index, *normalizeText(tag)));
        // The reference gets a limit far above the 700 documents because tags are applied after
        // `expectedHits` has cut its list. Cutting at the row's limit first could drop tagged
        // documents that belong in the answer.
        SearchQuery query = queryOf(row.text, tagIds, row.from, row.to, 1'000'000);
        std::vector<SearchHit> all = withTags(docs, expectedHits(docs, query), row.tags);
        EXPECT_FALSE(all.empty()) << row.name << ": the corpus should give this row hits";
        if (all.size() > row.limit) all.resize(row.limit);
        query.limit = row.limit;
        EXPECT_EQ(run(index, query), all) << row.name;
    }
}

// The hits of a ranked search worked out the long way: every document
// counted with `trigramCounts`, filtered, fully sorted and cut at the limit.
std::vector<SearchHit> fullRanking(SearchIndex& index, const SearchQuery& query) {
    // The text must be set and hold a trigram: documents with count 0 are dropped below, so a
    // shorter text would give nothing here where the index acts as a filter.
    std::vector<std::uint32_t> trigrams;
    EXPECT_TRUE(textTrigrams(*query.text, trigrams));
    auto counts = index.trigramCounts(trigrams);
    EXPECT_TRUE(counts);
    std::vector<SearchHit> hits;
    for (std::uint32_t d = 0; d < index.docs.size(); ++d) {
        const SearchDoc& doc = index.docs[d];
        bool tagged = std::ranges::all_of(query.tagIds, [&](std::uint32_t tag) {
            return std::ranges::find(doc.tagIds, tag) != doc.tagIds.end();
        });
        bool inRange = (!query.fromDay || doc.day >= *query.fromDay) && (!query.toDay || doc.day <= *query.toDay);
        if ((*counts)[d] > 0 && tagged && inRange) hits.push_back(SearchHit{d, (*counts)[d]});
    }
    std::stable_sort(hits.begin(), hits.end(), [](const SearchHit& a, const SearchHit& b) { return a.score > b.score; });
    if (hits.size() > query.limit) hits.resize(query.limit);
    return hits;
}

// Postings of 70,000 documents span two containers of 65,536 numbers: full
// bitsets, sorted arrays for the rarer trigrams and for the short second one,
// and runs where a word fills a block of consecutive documents. Many random
// searches must keep exactly the hits of a full ranking, ties at the cut
// included.
TEST(SearchQuery, RankedHitsEqualAFullRankingOfEveryCandidate) {
    static const char* const common[] = {"invoice", "receipt", "lease", "insurance", "bank", "statement", "tax"};
    static const char* const syllables[] = {"ka", "lo", "mi", "ne", "ru", "ta", "be", "so", "vi", "den"};
    std::vector<std::string> rare;
    // Builds 100 distinct words, the third syllable chosen by the sum of the first two indexes: a
    // = 1 and b = 2 give "lo", "mi", "ne", so "lomine".
    for (int a = 0; a < 10; ++a)
        for (int b = 0; b < 10; ++b) rare.push_back(std::string(syllables[a]) + syllables[b] + syllables[(a + b) % 10]);
    std::uint32_t state = 777;
    auto next = [&](std::uint32_t n) {
        state = state * 1103515245u + 12345u;
        return ((state >> 8) & 0xFFFFFF) % n;
    };
    SearchIndex index;
    std::uint32_t tags[] = {index.intern("tax").value(), index.intern("home").value()};
    for (std::uint32_t d = 0; d < 70'000; ++d) {
        std::string filename = std::string(common[next(7)]) + "-" + rare[next(100)] + ".pdf";
        // Documents 1000 to 2999 share the start of their description, so a trigram found only
        // there has a posting of 2000 consecutive numbers, the shape a run container holds in
        // little room.
        std::string description = d >= 1'000 && d < 3'000 ? "zebra crossing day" : rare[next(100)];
        if (next(3) == 0) description += std::string(" ") + common[next(7)];
        std::vector<std::uint32_t> tagIds;
        if (next(4) == 0) tagIds.push_back(tags[next(2)]);
        ASSERT_TRUE(index.addDoc(d + 1, filename, description, tagIds, {}, static_cast<std::int32_t>(next(100))));
    }
    std::vector<std::uint32_t> zebra;
    ASSERT_TRUE(textTrigrams("zebra crossing day", zebra));
    // CRoaring turns a container into runs here only where that takes less room. The postings are
    // changed inside the index, so the searches below read the optimised form.
    for (std::uint32_t trigram : zebra) roaring_bitmap_run_optimize(index.trigramPostings.find(trigram));
    roaring_statistics_t held;
    // The trigrams come sorted and a space sorts below the letters, so the first one is " cr". No
    // other document holds it, so its posting is exactly the block.
    roaring_bitmap_statistics(index.trigramPostings.find(zebra[0]), &held);
    ASSERT_GT(held.n_run_containers, 0u) << "the block of documents should be held as a run";

    // Fixed texts whose trigram counts fill every bit of the counts (3, 7, 15)
    // and the run-held words; then random ones of one to three words.
    std::vector<std::string> texts = {"lease", "insurance", "zebra crossing da", "zebra", "zebra crossing kamine"};
    for (int i = 0; i < 120; ++i) {
        std::string text;
        for (std::uint32_t w = 1 + next(3); w > 0; --w) {
            if (!text.empty()) text += ' ';
            text += next(2) == 0 ? common[next(7)] : rare[next(100)];
        }
        texts.push_back(text);
    }
    // Limit 0 must give nothing, and 100,000 exceeds the number of documents, so nothing is cut.
    // Five shares no factor with the steps of 4 and 6 below, so each limit meets the tag filter in
    // some searches and the day filter in others.
    const std::uint32_t limits[] = {0, 1, 800, 2'500, 100'000};
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SearchQuery query = queryOf(texts[i], {}, std::nullopt, std::nullopt, limits[i % 5]);
        if (i % 4 == 1) query.tagIds = {tags[i % 2]};
        if (i % 6 == 2) {
            query.fromDay = 20;
            query.toDay = 60;
        }
        EXPECT_EQ(run(index, query), fullRanking(index, query)) << texts[i] << ", limit " << query.limit;
    }
}

TEST(SearchQuery, TextWithoutTrigramsIsAFilter) {
    SearchIndex index = indexOf({{"alpha.pdf", "", {}, {}, 0}, {"beta.pdf", "", {}, {}, 0}, {"gamma.pdf", "", {}, {}, 0}});
    // None of these texts reaches three bytes, so all three documents qualify with score 0 in
    // number order, and the limit of 2 drops the last.
    for (std::string text : {"", "a", "zz"}) {
        auto hits = run(index, queryOf(text, {}, std::nullopt, std::nullopt, 2));
        EXPECT_EQ(hits, (std::vector<SearchHit>{{0, 0}, {1, 0}})) << text;
    }
}

TEST(SearchQuery, FullMatchesOutrankPartialOnesAndTiesKeepNumberOrder) {
    // "tax return" has 8 trigrams. Documents 0 and 2 hold all of them and tie; "taxi receipt"
    // shares only "tax" and " re"; "unrelated" shares none and is left out.
    SearchIndex index = indexOf({{"tax return", "", {}, {}, 0},
                                 {"taxi receipt", "", {}, {}, 0},
                                 {"tax return 2024", "", {}, {}, 0},
                                 {"unrelated", "", {}, {}, 0}});
    auto hits = run(index, queryOf("tax return"));
    ASSERT_EQ(docsOf(hits), (std::vector<std::uint32_t>{0, 2, 1}));
    EXPECT_EQ(hits[0].score, hits[1].score);
    EXPECT_GT(hits[1].score, hits[2].score);
}

TEST(SearchQuery, EmptyAnswers) {
    SearchIndex index = indexOf({{"invoice.pdf", "", {"Tax"}, {}, 10}, {"lease.pdf", "", {"Home"}, {}, 20}});
    std::uint32_t tax = tagId(index, "tax");
    std::uint32_t missing = 0xFFFFFFF0u;
    struct Row {
        const char* name;
        SearchQuery query;
    };
    // "zzzz" does have a trigram, so a matching tag alone is not enough, unlike with a text too
    // short to rank. Days 11 to 19 fall between the documents' days 10 and 20.
    const Row rows[] = {
        {"no_shared_trigram_even_with_matching_tag", queryOf("zzzz", {tax})},
        {"limit_zero_ranked", queryOf("invoice", {}, std::nullopt, std::nullopt, 0)},
        {"limit_zero_filter", queryOf(std::nullopt, {}, std::nullopt, std::nullopt, 0)},
        {"tag_without_posting_ranked", queryOf("invoice", {missing})},
        {"tag_without_posting_filter", queryOf(std::nullopt, {missing})},
        {"tag_without_posting_among_two", queryOf(std::nullopt, {tax, missing})},
        {"from_after_to_ranked", queryOf("pdf", {}, 20, 10)},
        {"from_after_to_filter", queryOf(std::nullopt, {}, 20, 10)},
        {"days_outside_every_document", queryOf("invoice", {}, 11, 19)},
    };
    for (const Row& row : rows) EXPECT_TRUE(run(index, row.query).empty()) << row.name;
}

TEST(SearchQuery, DayBoundsIncludeTheirEnds) {
    SearchIndex index = indexOf({{"a.pdf", "", {}, {}, 5}, {"b.pdf", "", {}, {}, -3}, {"c.pdf", "", {}, {}, 9}});
    EXPECT_EQ(docsOf(run(index, queryOf(std::nullopt, {}, std::nullopt, 5))), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(docsOf(run(index, queryOf(std::nullopt, {}, 9, std::nullopt))), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(docsOf(run(index, queryOf(".pdf", {}, -3, 5))), (std::vector<std::uint32_t>{0, 1}));
}

TEST(SearchQuery, AnUnsortedIndexIsSortedBeforeDaysAreSearched) {
    SearchIndex index = indexOf({{"a.pdf", "", {}, {}, 9}, {"b.pdf", "", {}, {}, 1}});
    // Day 9 was added before day 1, so the day order is not yet sorted. After sorting, the hit
    // still carries the number it got on adding.
    EXPECT_FALSE(index.sorted);
    EXPECT_EQ(docsOf(run(index, queryOf(std::nullopt, {}, 0, 2))), (std::vector<std::uint32_t>{1}));
    EXPECT_TRUE(index.sorted);
}

TEST(SearchQuery, FirstHitsReadsAcrossBatchesAndStopsAtTheLimit) {
    roaring_bitmap_t* bitmap = roaring_bitmap_create();
    // Even v stay below 65,536 and odd v land above 70,000, so two containers are filled: v = 0,
    // 1, 2 give 0, 70003 and 6. Reading back is in ascending order, not in the order of adding.
    for (std::uint32_t v = 0; v < 300; ++v) roaring_bitmap_add(bitmap, v * 3 + 70'000 * (v % 2));
    struct Row {
        std::uint32_t limit;
        std::size_t count;
    };
    for (Row row : {Row{0, 0}, Row{1, 1}, Row{64, 64}, Row{65, 65}, Row{299, 299}, Row{300, 300}, Row{1000, 300}}) {
        auto hits = SearchIndex::firstHits(bitmap, row.limit);
        ASSERT_TRUE(hits);
        ASSERT_EQ(hits->size(), row.count) << row.limit;
        std::vector<std::uint32_t> all(300);
        roaring_bitmap_to_uint32_array(bitmap, all.data());
        for (std::size_t i = 0; i < hits->size(); ++i) EXPECT_EQ((*hits)[i], (SearchHit{all[i], 0}));
    }
    roaring_bitmap_free(bitmap);
}

TEST(SearchResults, SortByScoreIsStableAndByDateIsNewestFirst) {
    auto row = [](const char* id, std::uint32_t score, std::int64_t filedAt) {
        SearchResultRow r;
        r.id = id;
        r.score = score;
        r.entry.filed_at = filedAt;
        return r;
    };
    // Rows b and d tie on score, as do a and c, so a stable sort keeps each pair in its order
    // here. The filing times all differ, so the second sort does not depend on what the first left
    // behind.
    std::vector<SearchResultRow> rows = {row("a", 1, 30), row("b", 3, 10), row("c", 1, 20), row("d", 3, 40)};
    auto ids = [](const std::vector<SearchResultRow>& list) {
        std::string out;
        for (const SearchResultRow& r : list) out += r.id;
        return out;
    };
    sortSearchHits(rows, true);
    EXPECT_EQ(ids(rows), "bdac");
    sortSearchHits(rows, false);
    EXPECT_EQ(ids(rows), "dacb");
}

// The separator goes in without a look at the directory: an empty one gives a leading slash, and
// one already ending in a slash gives two.
TEST(SearchResults, RelPathJoinAlwaysAddsTheSeparator) {
    EXPECT_EQ(relPathJoin("", "a.pdf").value(), "/a.pdf");
    EXPECT_EQ(relPathJoin("Tax", "a.pdf").value(), "Tax/a.pdf");
    EXPECT_EQ(relPathJoin("Tax/", "a.pdf").value(), "Tax//a.pdf");
}

}  // namespace
}  // namespace ridaz
