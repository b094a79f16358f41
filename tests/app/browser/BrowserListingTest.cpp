// The browser's listing: the orders of the folder, tag, search and All
// files sources, hidden files on and off, the listing errors, the index
// views and the rows derived from a listing.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/index/IndexTransfer.hpp"
#include "core/search/SearchIndex.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/support/TestSupport.hpp"

namespace ridaz::test {
namespace {

// One day of 24 * 60 * 60 * 1000 ms. Multiplied by a day number from daysFromCivil it gives that
// day's midnight in UTC; the type is signed, so days before 1970 come out negative.
constexpr std::int64_t kListingDayMs = 86'400'000;

// An application state over a vault folder in a temporary home, with no
// window and no session: the builders need neither.
struct ListingFixture {
    // Members are destroyed in reverse order, so app goes first while the temporary home still
    // exists.
    TempDir home;
    AppState app;
    // The time the browser's clock reports. A test sets it before listing; left at 0 it means the
    // start of 1970-01-01 UTC.
    std::int64_t now_ms = 0;

    ListingFixture() {
        app.vault.vaultPath = home.path + "/Ridaz";
        app.current_folder = app.vault.vaultPath;
        // A constructor cannot use the ASSERT macros, which return from the function, so a failure
        // here is recorded and the test runs on.
        EXPECT_TRUE(makeDirectories(app.vault.vaultPath, 0700));
        // The clock keeps the address of this object's now_ms, so later assignments to now_ms are
        // seen at once. It also means a fixture must stay where it was built: a copy's clock would
        // still read the first object's time.
        app.browser.clock = WallClock{&now_ms, [](void* context) { return *static_cast<std::int64_t*>(context); }};
    }

    std::string at(const std::string& rel) const { return app.vault.vaultPath + "/" + rel; }
    void file(const std::string& rel, std::string_view bytes = "x") { writeFile(at(rel), bytes); }
    // Parents are created too, as "Bank/2024" needs. A failed ASSERT leaves this helper but not
    // the test that called it.
    void folder(const std::string& rel) { ASSERT_TRUE(makeDirectories(at(rel), 0700)); }

    // Consumes the index and prepares the search along with the views, so a test can call
    // listTagDocs, listAllFiles or runSearch right after it.
    void adopt(VaultIndex index) { adoptWithSearch(app, std::move(index)); }

    // Paths within the vault, in listing order. They tell apart documents that share a file name,
    // such as "lease.pdf" and "Home/lease.pdf", which names() would show as equal.
    std::vector<std::string> relPaths() const {
        std::vector<std::string> out;
        for (const MirrorEntry& entry : app.browser.listing)
            out.emplace_back(relativeToVault(app.vault.vaultPath, entry.path));
        return out;
    }

    // Names in listing order, so one comparison with an expected vector checks the order, the
    // number of rows and the absence of others.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const MirrorEntry& entry : app.browser.listing) out.push_back(entry.name);
        return out;
    }
};

// ---- Orders ----------------------------------------------------------------------------------

TEST(BrowserListing, FolderListsFoldersFirstThenNamesFoldedWithHiddenFilesOnAndOff) {
    struct Case {
        bool show_dotfiles;
        std::vector<std::string> expected;
    };
    // Folders come first, then each group sorts by folded name. "A.txt" precedes "abc" because '.'
    // is below 'b', "abc" precedes the longer "abcd", and a leading dot puts ".git" and ".hidden"
    // at the head of their groups.
    const Case cases[] = {
        {false, {"a", "B", "A.txt", "abc", "abcd", "alpha", "b.txt", "Zeta"}},
        {true, {".git", "a", "B", ".hidden", "A.txt", "abc", "abcd", "alpha", "b.txt", "Zeta"}},
    };
    for (const Case& c : cases) {
        ListingFixture f;
        // Created in an order unlike the expected one, so creation order cannot pass for the sort.
        for (const char* name : {"b.txt", "A.txt", "abcd", "alpha", "abc", "Zeta", ".hidden"}) f.file(name);
        for (const char* name : {"a", "B", ".git"}) f.folder(name);
        f.app.settings.show_dotfiles = c.show_dotfiles;
        listFolder(f.app, f.app.vault.vaultPath);
        EXPECT_EQ(f.names(), c.expected) << "hidden files " << c.show_dotfiles;
        EXPECT_FALSE(f.app.browser.listing_error);
        EXPECT_EQ(f.app.browser.source, BrowserSource::folder);
        // Building a listing sets this counter to 5; a refresh that finds nothing changed must
        // leave it alone, as a later test checks.
        EXPECT_EQ(f.app.browser.settle_frames, 5);
    }
}

TEST(BrowserListing, OrderFoldsOnlyAsciiLettersAndKeepsEqualNamesInTheirOrder) {
    struct Case {
        std::string a, b;
        int sign;
    };
    // "a_" against "aB" shows the direction of the folding: 'B' becomes 'b' (98), above '_' (95).
    // Compared unfolded, or folded to upper case, 'B' is 66 and the sign would flip.
    const Case cases[] = {
        {"abc", "abcd", -1}, {"alpha", "Zeta", -1}, {"README", "readme", 0}, {"a_", "aB", -1},  // '_' below 'b'
        {"\xc3\xa9", "z", 1},  // bytes above 127 compare unsigned, after ASCII
        {"", "a", -1},
    };
    for (const Case& c : cases) {
        const int order = compareFolded(c.a, c.b);
        // Reduces the result to -1, 0 or 1, since just the sign of compareFolded matters and not
        // its size.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << c.a << " vs " << c.b;
        // Swapping the arguments must negate the sign, and equal names must stay 0; a sort needs
        // this symmetry to give a consistent order.
        EXPECT_EQ((compareFolded(c.b, c.a) > 0) - (compareFolded(c.b, c.a) < 0), -c.sign);
    }
    // Three names that fold to the same text, numbered by path so their order stays visible, with
    // a folder placed among them. The last field of "x" marks it as the folder.
    std::vector<MirrorEntry> entries{{"read.me", "/v/1"}, {"x", "/v/x", 0, 0, true}, {"READ.ME", "/v/2"},
                                     {"Read.Me", "/v/3"}};
    // The sort has to be stable: the folder moves to the front, and the three equal names keep the
    // order 1, 2, 3.
    sortListing(entries);
    std::vector<std::string> paths;
    for (const MirrorEntry& e : entries) paths.push_back(e.path);
    EXPECT_EQ(paths, (std::vector<std::string>{"/v/x", "/v/1", "/v/2", "/v/3"}));
}

TEST(BrowserListing, FolderEntriesCarryDiskSizesDatesFromTheIndexAndCrumbs) {
    ListingFixture f;
    f.folder("Bank/2024");
    f.file("Bank/2024/in-index.pdf", "12345");
    f.file("Bank/2024/only-on-disk.pdf", "123");
    // "gone.pdf" is in the index but not on disk, and "only-on-disk.pdf" the other way round. The
    // disk decides which rows a folder shows; the index merely adds to them.
    f.adopt(indexOf({doc("Bank/2024", "in-index.pdf", {}, 1'700'000'000'000), doc("Bank/2024", "gone.pdf")}));
    // The trailing slash is deliberate input: it must give neither an empty fourth crumb nor a
    // double slash in the entry paths.
    listFolder(f.app, f.at("Bank/2024/"));

    // ASSERT rather than EXPECT, because the lines below index into the listing and would read
    // past its end if rows were missing.
    ASSERT_EQ(f.names(), (std::vector<std::string>{"in-index.pdf", "only-on-disk.pdf"}));
    const MirrorEntry& indexed = f.app.browser.listing[0];
    EXPECT_EQ(indexed.size, 5u);
    EXPECT_EQ(indexed.filed_at, 1'700'000'000'000);
    EXPECT_EQ(indexed.path, f.at("Bank/2024/in-index.pdf"));
    EXPECT_EQ(f.app.browser.listing[1].size, 3u);
    // A file the index does not know gets 0 as its date, while its size still comes from the disk.
    EXPECT_EQ(f.app.browser.listing[1].filed_at, 0);

    // A crumb's end is an offset into current_folder, so the text up to it is the full path of the
    // folder that crumb stands for. The first crumb shows just the name "Ridaz", yet its end
    // covers the whole vault path.
    const std::string& folder = f.app.current_folder;
    ASSERT_EQ(f.app.browser.crumbs.size(), 3u);
    EXPECT_EQ(f.app.browser.crumbs[0].name, "Ridaz");
    EXPECT_EQ(folder.substr(0, f.app.browser.crumbs[0].end), f.app.vault.vaultPath);
    EXPECT_EQ(f.app.browser.crumbs[1].name, "Bank");
    EXPECT_EQ(folder.substr(0, f.app.browser.crumbs[1].end), f.at("Bank"));
    EXPECT_EQ(f.app.browser.crumbs[2].name, "2024");
    EXPECT_EQ(folder.substr(0, f.app.browser.crumbs[2].end), f.at("Bank/2024"));
}

TEST(BrowserListing, AFolderThatCannotBeOpenedShowsItsPathAndErrorName) {
    ListingFixture f;
    // Fills the listing first, so the check below proves that a failed listing drops the earlier
    // rows instead of leaving them beside the error.
    f.file("old.txt");
    listFolder(f.app, f.app.vault.vaultPath);
    ASSERT_EQ(f.app.browser.listing.size(), 1u);
    listFolder(f.app, f.at("missing"));
    EXPECT_TRUE(f.app.browser.listing.empty());
    EXPECT_EQ(f.app.browser.listing_error, "Cannot open " + f.at("missing") + ": FileNotFound");
    // The current folder moves even though opening failed, so it agrees with the path named in the
    // error.
    EXPECT_EQ(f.app.current_folder, f.at("missing"));
}

// ---- Tags ------------------------------------------------------------------------------------

TEST(BrowserListing, TagListsItsDocumentsAndFoldersOnceFoldersFirstAndSkipsHiddenOnes) {
    ListingFixture f;
    // The one document here that exists on disk; its 4 bytes tell a size read from the file apart
    // from the 0 given to missing ones.
    f.file("Zed.pdf", "1234");
    VaultIndex index = indexOf({
        doc("", "Zed.pdf", {"tax", "tax"}),  // the tag twice: listed once
        doc("Bank", "alpha.pdf", {"tax"}),   // missing on disk: size 0
        doc("Bank", ".secret.pdf", {"tax"}),
        doc("", "other.pdf", {"Tax"}),       // case decides
    });
    // These folders exist in the index alone. The tag listing takes them from there, without
    // needing them on disk.
    index.folders.put("Bank/Old", FolderEntry{{"tax"}, false});
    index.folders.put("Bank/.cache", FolderEntry{{"tax"}, false});
    f.adopt(std::move(index));

    // Names equal but for case: upper case first, so the order never depends on the index.
    ASSERT_EQ(f.app.browser.tag_list, (std::vector<std::string>{"Tax", "tax"}));
    // Documents plus folders carrying the tag: Zed.pdf carries it twice and counts once.
    EXPECT_EQ(f.app.browser.tag_counts, (std::vector<std::uint64_t>{1, 5}));
    // Position 1 in tag_list is "tax". Its count is 5, but three rows appear: ".secret.pdf" and
    // ".cache" are counted and then left out while hidden files are off.
    listTagDocs(f.app, 1);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"Old", "alpha.pdf", "Zed.pdf"}));
    EXPECT_EQ(f.app.browser.source, BrowserSource::tag);
    EXPECT_EQ(f.app.browser.listing[2].size, 4u);
    EXPECT_EQ(f.app.browser.listing[1].size, 0u);
    EXPECT_TRUE(f.app.browser.crumbs.empty());

    f.app.settings.show_dotfiles = true;
    // Repeats the current source, here the tag at position 1, under the changed setting. Both
    // hidden entries return, each at the head of its group.
    refreshListing(f.app);
    EXPECT_EQ(f.names(), (std::vector<std::string>{".cache", "Old", ".secret.pdf", "alpha.pdf", "Zed.pdf"}));

    // A position beyond the list changes nothing at all.
    listTagDocs(f.app, 2);
    EXPECT_EQ(f.app.browser.current_tag, 1u);
    EXPECT_EQ(f.names().size(), 5u);
}

TEST(BrowserListing, AnAdoptionClearsTheTagSoTheRefreshKeepsTheListing) {
    ListingFixture f;
    f.adopt(indexOf({doc("", "a.pdf", {"t"})}));
    listTagDocs(f.app, 0);
    ASSERT_EQ(f.names().size(), 1u);
    // The new index gives "b.pdf" the same tag, so a refresh that listed the tag again would show
    // two rows. One row afterwards proves the old listing was kept.
    rebuildIndexViews(f.app.browser, indexOf({doc("", "a.pdf", {"t"}), doc("", "b.pdf", {"t"})}));
    refreshListing(f.app);
    // The tag is held as a position in tag_list, and a position means nothing once that list has
    // been rebuilt.
    EXPECT_FALSE(f.app.browser.current_tag);
    EXPECT_EQ(f.names().size(), 1u);
}

// ---- Search ----------------------------------------------------------------------------------

TEST(BrowserListing, SearchRanksTagEqualityFirstThenTextScore) {
    ListingFixture f;
    f.adopt(indexOf({
        doc("", "invoice-march.pdf"),
        doc("Bank", "statement.pdf", {"invoice"}),      // only the tag matches
        doc("", "invoice-2024-invoice.pdf", {"invoice"}),  // both
        doc("", "unrelated.pdf"),
    }));
    f.app.browser.active_query = "invoice";
    runSearch(f.app);
    ASSERT_FALSE(f.app.browser.listing_error);
    // "statement.pdf" matches by tag alone and still precedes "invoice-march.pdf", which matches
    // by name. Between the two tagged documents the text score decides.
    EXPECT_EQ(f.names(), (std::vector<std::string>{"invoice-2024-invoice.pdf", "statement.pdf", "invoice-march.pdf"}));
    EXPECT_EQ(f.app.browser.listing[1].path, f.at("Bank/statement.pdf"));
    EXPECT_EQ(f.app.browser.source, BrowserSource::search);
}

TEST(BrowserListing, SearchListsTheBest200AndSkipsHiddenHits) {
    ListingFixture f;
    std::vector<DocEntry> docs;
    // Starting at 1000 keeps the numbers at four digits, and docs[5] becomes "report-1005.pdf",
    // the name expected in the first row.
    for (int i = 0; i < 260; ++i) docs.push_back(doc("", "report-" + std::to_string(1000 + i) + ".pdf"));
    docs[5].tags = {"report"};  // ranked first
    docs[6].filename = ".report-hidden.pdf";
    docs[6].tags = {"report"};  // ranked second, hidden
    f.adopt(indexOf(std::move(docs)));
    f.app.browser.active_query = "report";
    runSearch(f.app);
    // The cut to 200 comes before hidden files are dropped: the hidden hit in second place uses up
    // a slot and no later hit moves in, which leaves 199.
    ASSERT_EQ(f.app.browser.listing.size(), 199u);
    EXPECT_EQ(f.app.browser.listing[0].name, "report-1005.pdf");

    f.app.settings.show_dotfiles = true;
    runSearch(f.app);
    ASSERT_EQ(f.app.browser.listing.size(), 200u);
    EXPECT_EQ(f.app.browser.listing[1].name, ".report-hidden.pdf");
}

// A query that names no tag takes its hits by their ids; an index with an
// id written otherwise (upper-case digits) walks every document. Both list
// the same rows in the same order, equal scores in index order.
TEST(BrowserListing, SearchByHitIdsListsWhatWalkingTheIndexLists) {
    // Chosen to strain the order: two files named "lease.pdf" in different folders, a word found
    // just in a description ("flat"), and the tag "leases", which is not equal to the query
    // "lease".
    const std::vector<DocEntry> docs = {
        doc("", "lease.pdf", {}, 0, "lease for the flat"), doc("", "car.pdf"),
        doc("Home", "lease copy.pdf"),                     doc("", "old lease.pdf"),
        doc("", "zzz.pdf", {"leases"}),                    doc("Home", "lease.pdf"),
    };
    ListingFixture plain;
    plain.adopt(indexOf(docs));
    ListingFixture walked;
    VaultIndex odd = indexOf(docs);
    // The upper-case id turns off the lookup by id. "q.txt" matches none of the queries below, so
    // it cannot itself make the two results differ.
    odd.docs.put("00000000000000FF", doc("", "q.txt"));
    walked.adopt(std::move(odd));
    // Confirms that the two fixtures really take different routes; otherwise the comparison would
    // prove nothing.
    ASSERT_TRUE(plain.app.browser.plain_doc_ids);
    ASSERT_FALSE(walked.app.browser.plain_doc_ids);
    for (const char* query : {"lease", "flat", "copy", "nothing"}) {
        plain.app.browser.active_query = walked.app.browser.active_query = query;
        runSearch(plain.app);
        runSearch(walked.app);
        EXPECT_EQ(plain.relPaths(), walked.relPaths()) << query;
    }
    plain.app.browser.active_query = "lease";
    runSearch(plain.app);
    // Two empty listings would also compare equal, so this makes sure that "lease" does find
    // documents.
    EXPECT_GE(plain.names().size(), 4u);
}

TEST(BrowserListing, SearchStatesWithoutAnIndexWithAnEmptyQueryAndWithBrokenBytes) {
    ListingFixture f;
    f.app.browser.active_query = "tax";
    runSearch(f.app);
    EXPECT_EQ(f.app.browser.listing_error, "Index not loaded yet. Unlock and wait for the index, then search.");

    f.adopt(indexOf({doc("", "tax.pdf")}));
    // An empty query is not an error: it gives no rows and no message, even with an index loaded.
    f.app.browser.active_query.clear();
    runSearch(f.app);
    EXPECT_FALSE(f.app.browser.listing_error);
    EXPECT_TRUE(f.app.browser.listing.empty());

    f.app.browser.active_query = "tax";
    // Puts the browser in the state of a failed search index load while the documents stay
    // adopted. The error name is then carried into the listing's message.
    f.app.browser.search_index.reset();
    f.app.browser.search_index_error = "BadMagic";
    runSearch(f.app);
    EXPECT_EQ(f.app.browser.listing_error, "Search failed: BadMagic");
    EXPECT_TRUE(f.app.browser.listing.empty());
}

// ---- All files -------------------------------------------------------------------------------

TEST(BrowserListing, AllFilesListsNewestFirstUnderEveryFilter) {
    // 2025-01-10 12:00 UTC: "last month" is December 2024.
    const std::int64_t jan10 = daysFromCivil(2025, 1, 10) * kListingDayMs + kListingDayMs / 2;
    const std::int64_t jan1 = daysFromCivil(2025, 1, 1) * kListingDayMs;
    // The last millisecond of December. Together with jan1 it pins the border: "last month" takes
    // this one and leaves out jan1, so its upper bound is exclusive.
    const std::int64_t dec31 = jan1 - 1;
    const std::int64_t dec1 = daysFromCivil(2024, 12, 1) * kListingDayMs;
    const std::int64_t jan4 = daysFromCivil(2025, 1, 4) * kListingDayMs;
    // One millisecond before 4 January. Seen from 10 January the last 7 days begin on the 4th, so
    // jan4 is listed and this is not.
    const std::int64_t jan3 = jan4 - 1;
    const std::int64_t today = daysFromCivil(2025, 1, 10) * kListingDayMs;
    // "Unfiled" means the vault's root, "Incoming" and what lies below it. Case decides, so
    // "y.pdf" in "incoming" counts as filed, like "x.pdf" in "Bank". "nov.pdf" lies one
    // millisecond before "last month" begins.
    VaultIndex index = indexOf({
        doc("Incoming", "scan.pdf", {}, jan1, "described"),
        doc("Incoming/2024", "a.pdf", {"t"}, dec31),
        doc("", "top.pdf", {}, today),
        doc("Bank", "x.pdf", {}, dec1),
        doc("incoming", "y.pdf", {"t"}, jan4, "described"),
        doc("", "old.pdf", {}, jan3),
        doc("", "nov.pdf", {}, dec1 - 1),
    });

    struct Case {
        const char* label;
        bool missing_tags, missing_description, unfiled;
        AddedFilter added;
        std::vector<std::string> expected;
    };
    // Filters narrow each other. In "combined", this month leaves top, y, old and scan; "y.pdf"
    // has a tag and "scan.pdf" a description, so top and old remain.
    const Case cases[] = {
        {"none", false, false, false, AddedFilter::any,
         {"top.pdf", "y.pdf", "old.pdf", "scan.pdf", "a.pdf", "x.pdf", "nov.pdf"}},
        {"unfiled", false, false, true, AddedFilter::any, {"top.pdf", "old.pdf", "scan.pdf", "a.pdf", "nov.pdf"}},
        {"missing tags", true, false, false, AddedFilter::any, {"top.pdf", "old.pdf", "scan.pdf", "x.pdf", "nov.pdf"}},
        {"missing description", false, true, false, AddedFilter::any,
         {"top.pdf", "old.pdf", "a.pdf", "x.pdf", "nov.pdf"}},
        {"today", false, false, false, AddedFilter::today, {"top.pdf"}},
        {"last 7 days", false, false, false, AddedFilter::last_7_days, {"top.pdf", "y.pdf"}},
        {"this month", false, false, false, AddedFilter::this_month, {"top.pdf", "y.pdf", "old.pdf", "scan.pdf"}},
        {"last month", false, false, false, AddedFilter::last_month, {"a.pdf", "x.pdf"}},
        {"combined", true, true, true, AddedFilter::this_month, {"top.pdf", "old.pdf"}},
    };
    for (const Case& c : cases) {
        ListingFixture f;
        f.now_ms = jan10;
        // Adopting consumes its index, so each case gets a copy of the shared one. No files are
        // written: this listing comes from the index.
        f.adopt(VaultIndex(index));
        f.app.browser.filter_missing_tags = c.missing_tags;
        f.app.browser.filter_missing_description = c.missing_description;
        f.app.browser.filter_unfiled = c.unfiled;
        f.app.browser.filter_added = c.added;
        listAllFiles(f.app);
        EXPECT_EQ(f.names(), c.expected) << c.label;
        EXPECT_EQ(f.app.browser.source, BrowserSource::all_files);
    }
}

TEST(BrowserListing, CalendarDaysAndAddedBoundsInUtc) {
    struct Day {
        std::int64_t y, m, d, days;
    };
    // Days are counted from 1970-01-01 and go negative before it. The dates include a leap day,
    // and 1 March 2000, which is right only if 2000 counts as a leap year: 10,957 days to 1
    // January plus 31 and 29 make 11,017.
    for (const Day& c : {Day{1970, 1, 1, 0}, Day{1969, 12, 31, -1}, Day{2000, 3, 1, 11'017},
                         Day{2024, 2, 29, 19'782}, Day{1600, 1, 1, -135'140}})
        EXPECT_EQ(daysFromCivil(c.y, c.m, c.d), c.days) << c.y << "-" << c.m << "-" << c.d;

    // A minute after midnight UTC on 1 March 2024, and the minute before it.
    const std::int64_t march1 = daysFromCivil(2024, 3, 1) * kListingDayMs;
    const AddedBounds lastMonth = addedBounds(AddedFilter::last_month, march1 + 60'000);
    EXPECT_EQ(lastMonth.lower, daysFromCivil(2024, 2, 1) * kListingDayMs);
    EXPECT_EQ(lastMonth.upper, march1);
    // At 23:59 on 29 February the day began 24 hours before 1 March, so the leap day is a day of
    // its own.
    EXPECT_EQ(addedBounds(AddedFilter::today, march1 - 60'000).lower, march1 - kListingDayMs);
    // Today is one of the seven days, so the bound lies six days back: from 1 March 2024 it is 24
    // February.
    EXPECT_EQ(addedBounds(AddedFilter::last_7_days, march1).lower, march1 - 6 * kListingDayMs);
    // The current month has no upper bound, so the optional stays empty.
    EXPECT_FALSE(addedBounds(AddedFilter::this_month, march1).upper);
    // Needs division that rounds down: -1 divided by a day truncates to day 0 in C++, but the
    // moment belongs to day -1.
    EXPECT_EQ(addedBounds(AddedFilter::today, -1).lower, -kListingDayMs);  // 1969-12-31
}

// ---- Refresh and rows ------------------------------------------------------------------------

TEST(BrowserListing, AnUnchangedRefreshKeepsTheListingAndAChangedOneRebuildsIt) {
    ListingFixture f;
    f.file("a.txt");
    listFolder(f.app, f.app.vault.vaultPath);
    f.app.browser.settle_frames = 0;  // the tables laid it out
    const std::uint64_t generation = f.app.browser.generation;
    const ListingStamp stamp = listingStamp(f.app.browser);
    // EXPECT_EQ on two char pointers compares addresses, not text, so this notices a listing
    // rebuilt with equal contents.
    const char* name = f.app.browser.listing[0].name.data();

    EXPECT_FALSE(refreshListingIfChanged(f.app));
    EXPECT_EQ(f.app.browser.settle_frames, 0);
    EXPECT_EQ(f.app.browser.generation, generation);
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt"}));
    // Rows kept from the listing borrow its texts: the very entries stay.
    EXPECT_EQ(listingStamp(f.app.browser), stamp);
    EXPECT_EQ(f.app.browser.listing[0].name.data(), name);

    // Same name, but 5 bytes instead of 1: comparing names alone would miss this change.
    f.file("a.txt", "grown");
    EXPECT_TRUE(refreshListingIfChanged(f.app));
    EXPECT_EQ(f.app.browser.listing[0].size, 5u);
    EXPECT_EQ(f.app.browser.settle_frames, 5);
    EXPECT_NE(f.app.browser.generation, generation);

    f.file("b.txt");
    EXPECT_TRUE(refreshListingIfChanged(f.app));
    EXPECT_EQ(f.names(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

TEST(BrowserListing, RowsTakeTheirMetadataFromTheIndexViews) {
    ListingFixture f;
    f.folder("Bank");
    f.file("Bank/fav.pdf");
    f.file("Bank/loose.pdf");
    VaultIndex index = indexOf({doc("Bank", "fav.pdf", {"money"}, 5, "yearly")});
    // indexOf gives its first document this id, so the lookup reaches "fav.pdf".
    index.docs.find("0000000000000001")->favorited = true;
    index.folders.put("Bank", FolderEntry{{"finance"}, true});
    f.adopt(std::move(index));
    // Favorites are listed by path within the vault. The unrelated first entry puts "Bank/fav.pdf"
    // at position 1, which a default of 0 could not imitate.
    f.app.favorite_docs = {"other.pdf", "Bank/fav.pdf"};

    listFolder(f.app, f.app.vault.vaultPath);
    ASSERT_EQ(f.app.browser.listing.size(), 1u);
    const TableRow folderRow = tableRowFor(f.app, f.app.browser.listing[0]);
    EXPECT_TRUE(folderRow.is_folder);
    EXPECT_EQ(folderRow.rel_path, "Bank");
    ASSERT_EQ(folderRow.tags.size(), 1u);
    EXPECT_EQ(folderRow.tags[0], "finance");
    EXPECT_FALSE(folderRow.favorited);
    // A folder row takes its tags from the index's folder entry, yet in_index stays false for it;
    // of the rows checked here, it is true for the indexed document.
    EXPECT_FALSE(folderRow.in_index);

    // This replaces the listing whose texts folderRow borrows, so the checks on that row have to
    // come before it.
    listFolder(f.app, f.at("Bank"));
    ASSERT_EQ(f.app.browser.listing.size(), 2u);
    std::vector<TableRow> rows;
    for (const MirrorEntry& entry : f.app.browser.listing) appendRow(rows, tableRowFor(f.app, entry));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].rel_path, "Bank/fav.pdf");
    EXPECT_EQ(rows[0].description, "yearly");
    EXPECT_EQ(rows[0].date_ms, 5);
    EXPECT_TRUE(rows[0].favorited);
    EXPECT_TRUE(rows[0].in_index);
    EXPECT_EQ(rows[0].favorite_index, 1u);
    EXPECT_FALSE(rows[1].in_index);
    EXPECT_TRUE(rows[1].tags.empty());
    EXPECT_FALSE(rows[1].favorite_index);

    // The vault itself gives an empty path, and so does a path outside it, so an empty result
    // alone does not tell them apart. "/v/Ridaz-old" begins with the same text but is another
    // folder: the match must end at a slash.
    EXPECT_EQ(relativeToVault("/v/Ridaz", "/v/Ridaz"), "");
    EXPECT_EQ(relativeToVault("/v/Ridaz/", "/v/Ridaz/a/b"), "a/b");
    EXPECT_EQ(relativeToVault("/v/Ridaz", "/v/Ridaz-old/a"), "");
}

// ---- Adoption ---------------------------------------------------------------------------------

TEST(BrowserListing, AdoptionTakesTheSearchIndexTheIndexJobLoadedFromTheCarriedBytes) {
    const VaultIndex served = indexOf({doc("Bank", "alpha.pdf", {"bank"})});
    // Carried bytes that name the same document differently prove they are
    // used as they come, not rebuilt from the documents.
    const std::vector<std::uint8_t> carried = buildSearchIndex(indexOf({doc("", "carried.pdf")})).value();
    // Bytes that fail to load as a search index. The documents are still adopted, as the tag check
    // below shows for this case too; just searching reports the error.
    const std::vector<std::uint8_t> junk{'J', 'U', 'N', 'K', 2, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        const char* label;
        std::vector<std::uint8_t> search;
        std::string query;
        std::vector<std::string> names;
        std::optional<std::string> error;
    };
    // In the first case "carried" is found through the carried search bytes, but the row shows
    // "alpha.pdf": the hit gives the document, and its name comes from the adopted index.
    const Case cases[] = {
        {"carried bytes", carried, "carried", {"alpha.pdf"}, std::nullopt},
        {"no bytes: built by the job", {}, "alpha", {"alpha.pdf"}, std::nullopt},
        {"broken bytes", junk, "alpha", {}, "Search failed: BadMagic"},
    };
    for (const Case& c : cases) {
        AppFixture f;
        f.openSession();
        const std::vector<std::uint8_t> sealed = sealIndex(systemRandom(), served, c.search, fixedVaultKey()).value();
        // The reply has to be in place before the index is loaded. Building the string from a
        // range keeps zero bytes inside the sealed data.
        f.server.reply(200, std::string(sealed.begin(), sealed.end()));
        f.loadAndAdoptIndex();
        EXPECT_FALSE(f.app.vault.searchIndex) << c.label << ": taken, not copied";
        EXPECT_EQ(f.app.browser.tag_list, (std::vector<std::string>{"bank"})) << c.label;
        f.app.browser.active_query = c.query;
        runSearch(f.app);
        std::vector<std::string> names;
        for (const MirrorEntry& entry : f.app.browser.listing) names.push_back(entry.name);
        EXPECT_EQ(names, c.names) << c.label;
        // Compares two optionals, so std::nullopt in a case demands that no error is set at all.
        EXPECT_EQ(f.app.browser.listing_error, c.error) << c.label;
    }
}

}  // namespace
}  // namespace ridaz::test
