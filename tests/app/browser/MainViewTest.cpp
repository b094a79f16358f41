// The browser's main pane, frame by frame on the scripted backend with the
// clock set by the test: search as you type with its pause, Up and the
// crumbs, the favourite star, the save-search button, and the action tail's
// browser commands and favourite changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/Frame.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/browser/MainView.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "core/storage/FileSystem.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/widgets/GridWidget.hpp"

namespace ridaz::test {
namespace {

// Frame times are counted in nanoseconds, so a step of 10 * kMs is a hundredth of a second, and
// the differences between frame times below compare directly with multiples of this.
constexpr std::int64_t kMs = 1'000'000;

// An empty folder puts the document at the top of the vault, where its vault-relative path is the
// filename alone ("old.pdf"); with "Inbox" it is "Inbox/new.pdf". The favourite flag is not a
// parameter, so a test that needs it sets it on the returned entry.
DocEntry doc(std::string folder, std::string filename, std::vector<std::string> tags = {},
             std::vector<std::string> words = {}) {
    DocEntry entry;
    entry.folder = std::move(folder);
    entry.filename = std::move(filename);
    entry.tags = std::move(tags);
    entry.content_tokens = std::move(words);
    return entry;
}

// The index serves the kinds that pick from a list (a tag, a saved search, a favourite), the path
// serves the folder kind. Kinds such as up, refresh and all_files leave both at their defaults.
BrowserCommand command(BrowserCommandKind kind, std::uint64_t index = 0, std::string path = {}) {
    return BrowserCommand{kind, index, std::move(path)};
}

// Documents get the ids 0000000000000001, 0000000000000002, ... in order.
VaultIndex indexOf(std::vector<DocEntry> docs, std::vector<std::pair<std::string, FolderEntry>> folders = {},
                   std::vector<std::string> saved = {}) {
    VaultIndex index;
    char id[17];
    for (std::size_t i = 0; i < docs.size(); ++i) {
        // Sixteen hex digits and the closing null fill the 17 bytes exactly. The number is hex, so
        // the tenth document gets 000000000000000a, not one ending in 10.
        std::snprintf(id, sizeof id, "%016zx", i + 1);
        index.docs.put(id, std::move(docs[i]));
    }
    // Folders go in as given, and tests count on the order that comes out: with "x" put before
    // "a/b", the favourites list reads x, a/b, and a/b has place 1.
    for (auto& [path, entry] : folders) index.folders.put(path, std::move(entry));
    for (std::string& query : saved) index.saved_searches.push_back(SavedSearch{std::move(query)});
    return index;
}

// The pane alone, with the action tail's two browser steps after it; what
// the pane recorded is noted before those steps take it.
struct MainViewFixture {
    // Declared before the driver, which is built on it and whose callbacks use it: members are
    // built in this order and destroyed in reverse, so the app outlives the driver. The two lists
    // of notes stand before the driver for the same reason.
    AppFixture f;
    struct Command {
        BrowserCommandKind kind;
        // The time of the frame whose tail was about to run the command, taken from the window's
        // clock, so a test can measure how long after a key a search came.
        std::int64_t at_ns;
    };
    std::vector<Command> commands;
    std::vector<FavoriteChange> changes;
    // Both callbacks hold this fixture's address, so it has to stay where it was built: a copy's
    // driver would go on drawing and noting into the first one.
    ScreenDriver d{f, [this] { renderMain(f.app); }, [this] { tail(); }};

    MainViewFixture() {
        // GoogleTest's ASSERT macros return from the function they stand in, which a constructor
        // does not allow, hence EXPECT. The folder is made first so that the listing after it
        // reads a folder that exists.
        EXPECT_TRUE(makeDirectories(f.app.vault.vaultPath, 0700));
        listFolder(f.app, f.app.vault.vaultPath);
    }

    // Commands that a test puts into the app before a frame are noted too, not just those from
    // clicks and keys. A test that calls runBrowserCommand or runFavoriteChange itself goes past
    // this step and leaves no note.
    void tail() {
        if (f.app.browser_command) commands.push_back({f.app.browser_command->kind, f.win.frame_time_ns});
        if (f.app.favorite_change) changes.push_back(*f.app.favorite_change);
        runBrowserCommand(f.app);
        runFavoriteChange(f.app);
    }

    std::string at(const std::string& rel) const { return f.app.vault.vaultPath + "/" + rel; }
    // A failed ASSERT here ends only this helper; the test that called it goes on, with the
    // failure recorded. The same holds for type() below.
    void folder(const std::string& rel) { ASSERT_TRUE(makeDirectories(at(rel), 0700)); }

    void adopt(VaultIndex index) { adoptWithSearch(f.app, std::move(index)); }

    // Goes straight to the result: the query is set and run without a key press, a pause or a
    // recorded command, so the count in commands stays untouched. Tests about the box's own text
    // type into it instead.
    void showSearch(std::string query) {
        f.app.browser.active_query = std::move(query);
        runSearch(f.app);
    }

    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const MirrorEntry& entry : f.app.browser.listing) out.push_back(entry.name);
        return out;
    }

    // Names no field, unlike d.typeInto, so the search box must already have the focus from an
    // earlier typeInto. The one frame run here is the frame that takes the text, so the window's
    // time afterwards is the time of the key.
    void type(std::string_view text) {
        ASSERT_TRUE(vodi::addEventText(f.win, text));
        d.frame();
    }

    bool showsIcon(std::string_view name) { return d.find("Icon", name) != nullptr; }
};

// ---- Search as you type -------------------------------------------------------------------------

TEST(MainView, KeysTypedWithShortGapsRunOneSearchAPauseAfterTheLastInScoreOrder) {
    MainViewFixture m;
    m.f.openSession();
    m.adopt(indexOf({doc("", "one.pdf", {}, {"tax"}), doc("", "two.pdf", {"tax"}), doc("", "three.pdf")}));
    // With steps of 10 ms the 150 ms pause ends exactly on a frame, the fifteenth after the last
    // key, so the test can ask for equality and not just a range.
    m.d.step_ns = 10 * kMs;

    m.d.typeInto(0, "t");
    for (std::string_view key : {"a", "x"}) {
        m.d.frames(9);  // the next key 100 ms after the last
        m.type(key);
    }
    const std::int64_t lastKey = m.f.win.frame_time_ns;
    // 300 ms, twice the pause, so a second search set off by the same keys would have shown up as
    // well. The gaps of 100 ms between keys are shorter than the pause, and each key starts it
    // anew: a search per key would make three commands.
    m.d.frames(30);

    ASSERT_EQ(m.commands.size(), 1u);
    EXPECT_EQ(m.commands[0].kind, BrowserCommandKind::search);
    EXPECT_EQ(m.commands[0].at_ns - lastKey, 150 * kMs);
    EXPECT_EQ(m.f.app.browser.active_query, "tax");
    EXPECT_EQ(m.f.app.browser.source, BrowserSource::search);
    // The tag equal to the query ranks above a word of the content.
    EXPECT_EQ(m.names(), (std::vector<std::string>{"two.pdf", "one.pdf"}));
    EXPECT_TRUE(m.d.shows("Search: tax"));
    EXPECT_TRUE(m.showsIcon("search"));

    // The same query again, once typed and taken back and once with a blank
    // after it, searches nothing.
    m.type("e");
    // Comes before the pause after "e" has run out, so when it ends the box reads "tax" again, the
    // query already shown. Had the pause ended in between, "taxe" would have been searched and the
    // count below would be 2.
    m.d.key(vodi::Key::backspace);
    m.d.frames(30);
    m.type(" ");
    m.d.frames(30);
    EXPECT_EQ(m.commands.size(), 1u);
    EXPECT_EQ(fieldView(m.f.app.search_text), "tax ");

    // A different one does.
    m.type("r");
    m.d.frames(30);
    ASSERT_EQ(m.commands.size(), 2u);
    EXPECT_EQ(m.f.app.browser.active_query, "tax r");
}

TEST(MainView, AnEmptiedOrBlankSearchBoxReturnsToTheVaultFolderOnlyFromASearch) {
    struct Case {
        const char* name;
        // What the pane shows before any key. Only a search gives way to the vault folder when the
        // box is blank; a tag's or a folder's listing was not made by the box and has to stay.
        BrowserSource source;
        std::string_view before;  // the box's text
        std::string_view typed;
        int backspaces;
        bool returns;
    } cases[] = {
        {"search, box cleared", BrowserSource::search, "tax", "", 3, true},
        {"search, blanks typed", BrowserSource::search, "", "  ", 0, true},
        {"folder, box cleared", BrowserSource::folder, "ab", "", 2, false},
        {"folder, blanks typed", BrowserSource::folder, "", "   ", 0, false},
        {"tag, blanks typed", BrowserSource::tag, "", " ", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainViewFixture m;
        m.f.openSession();
        m.adopt(indexOf({doc("", "one.pdf", {"tax"})}));
        if (c.source == BrowserSource::search) m.showSearch("tax");
        if (c.source == BrowserSource::tag) listTagDocs(m.f.app, 0);
        // Set directly, so the source and the box's text are in place before the first key. In the
        // case of blanks typed over a search the box starts empty while the query "tax" is on
        // screen, and two blanks must count the same as no text.
        fieldSet(m.f.app.search_text, c.before);
        m.d.typeInto(0, c.typed);
        for (int i = 0; i < c.backspaces; ++i) m.d.key(vodi::Key::backspace);
        // Holds for an empty box as well as for one of blanks only, since either way no other
        // character is found. It checks the case itself, for example that three backspaces were
        // enough for "tax".
        EXPECT_EQ(fieldView(m.f.app.search_text).find_first_not_of(' '), std::string_view::npos);
        m.d.frames(15);

        EXPECT_EQ(m.commands.size(), c.returns ? 1u : 0u);
        EXPECT_EQ(m.f.app.browser.source, c.returns ? BrowserSource::folder : c.source);
        if (c.returns) {
            EXPECT_EQ(m.f.app.current_folder, m.f.app.vault.vaultPath);
            EXPECT_EQ(m.f.app.browser.active_query, "");
        }
    }
}

// The box holds the search on screen: a tag, a folder or All files chosen
// while a search shows empties it; a refresh of the search keeps it.
TEST(MainView, LeavingASearchEmptiesTheSearchBox) {
    struct Case {
        const char* name;
        BrowserCommand command;
        std::string_view kept;
    };
    const Case cases[] = {
        {"a tag", command(BrowserCommandKind::tag, 0), ""},
        {"a folder", command(BrowserCommandKind::folder, 0, "/"), ""},
        {"all files", command(BrowserCommandKind::all_files), ""},
        {"the search refreshed", command(BrowserCommandKind::refresh), "tax"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainViewFixture m;
        m.f.openSession();
        m.adopt(indexOf({doc("", "one.pdf", {"tax"}), doc("", "two.pdf")}));
        // The search is made through the box and not with showSearch, because the text the box is
        // left with is what this test checks.
        m.d.typeInto(0, "tax");
        m.d.frames(30);
        ASSERT_EQ(m.f.app.browser.source, BrowserSource::search);
        BrowserCommand next = c.command;
        // The vault's path belongs to the fixture, which is built anew for each case, so the table
        // cannot hold it and it is filled in here.
        if (next.kind == BrowserCommandKind::folder) next.path = m.f.app.vault.vaultPath;
        m.f.app.browser_command = next;
        // The command runs in the tail, after the pane was drawn, so it takes a second frame for
        // the pane to be drawn with the new source.
        m.d.frames(2);
        EXPECT_EQ(fieldView(m.f.app.search_text), c.kept);
    }
}

// ---- Up, crumbs and titles -------------------------------------------------------------------

TEST(MainView, UpAndTheCrumbsStayInsideTheVault) {
    MainViewFixture m;
    m.folder("a/b/c");
    m.folder("a/b/c2");

    // At the vault folder itself: no star, and Up is recorded but lists nothing.
    m.d.frames(2);
    EXPECT_FALSE(m.showsIcon("star"));
    EXPECT_FALSE(m.showsIcon("unstar"));
    // The generation moves on when the listing is rebuilt, so an equal value after the click shows
    // that Up did not even list the same folder again. Comparing the folder alone would miss that.
    const std::uint64_t generation = m.f.app.browser.generation;
    m.d.click("Label", "Up");
    ASSERT_EQ(m.commands.size(), 1u);
    EXPECT_EQ(m.commands[0].kind, BrowserCommandKind::up);
    EXPECT_EQ(m.f.app.current_folder, m.f.app.vault.vaultPath);
    EXPECT_EQ(m.f.app.browser.generation, generation);

    // Deep inside, a crumb lists the folder it stands for, and Up its parent.
    listFolder(m.f.app, m.at("a/b/c"));
    m.d.frames(2);
    EXPECT_TRUE(m.showsIcon("star"));
    for (const char* crumb : {"Ridaz", "a", "b", "c", "/"}) EXPECT_TRUE(m.d.shows(crumb)) << crumb;
    // Two levels up in one click, from a/b/c to a. Up then starts from a, so its parent is the
    // vault folder itself.
    m.d.click("Label", "a");
    EXPECT_EQ(m.f.app.current_folder, m.at("a"));
    EXPECT_EQ(m.names(), std::vector<std::string>{"b"});
    m.d.click("Label", "Up");
    EXPECT_EQ(m.f.app.current_folder, m.f.app.vault.vaultPath);
    EXPECT_EQ(m.f.app.browser.source, BrowserSource::folder);
}

TEST(MainView, CrumbsOfEqualNamesStayApart) {
    MainViewFixture m;
    // The listed folder a/a holds x, not another a, so the only labels reading "a" are the two
    // crumbs and the count of 2 is exact.
    m.folder("a/a/x");
    listFolder(m.f.app, m.at("a/a"));
    m.d.frames(3);
    std::vector<vodi::ProbeWidget> named;
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(m.d.probe))
        if (w.kind == "Label" && w.text == "a") named.push_back(w);
    ASSERT_EQ(named.size(), 2u);
    // Left to right is outermost first, so named[0] stands for the folder a and named[1] for a/a.
    // If the two were taken for one another, the click could stay in a/a and list x instead of a.
    std::ranges::sort(named, {}, [](const vodi::ProbeWidget& w) { return w.rect.x; });
    m.d.clickOn(named[0]);
    EXPECT_EQ(m.f.app.current_folder, m.at("a"));
    EXPECT_EQ(m.names(), std::vector<std::string>{"a"});
}

// A deep path in a narrow window: the crumbs stay left of the star and the
// search box, which keep their place inside the window.
TEST(MainView, LongCrumbsLeaveTheStarAndTheSearchBoxTheirRoom) {
    MainViewFixture m;
    const std::string deep = "Quarterly statements/Property management letters/Landlord correspondence";
    m.folder(deep);
    listFolder(m.f.app, m.at(deep));
    m.d.resize(vodi::Size{640, 500});
    m.d.frames(4);
    const vodi::ProbeWidget* star = m.d.find("Icon", "star");
    const vodi::ProbeWidget* search = m.d.find("TextEntry");
    ASSERT_NE(star, nullptr);
    ASSERT_NE(search, nullptr);
    const vodi::RectPhysical window{0, 0, 640, 500};
    EXPECT_TRUE(vodi::probeInside(*star, window) && vodi::probeSeenWhole(*star));
    EXPECT_TRUE(vodi::probeInside(*search, window));
    EXPECT_GE(search->rect.w, 100);
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(m.d.probe)) {
        // The toolbar's texts left of the star only.
        if (w.kind != "Label" || w.rect.y > star->rect.y + star->rect.h || w.rect.x >= star->rect.x) continue;
        // A label may be laid out wider than the room it is clipped to. One at x 200 with width
        // 300, clipped at 350, ends for the eye at 350 and not at 500; only that end has to stay
        // clear of the star. The next line skips a label clipped away entirely.
        const float right = std::min(w.rect.x + w.rect.w, w.clip.x + w.clip.w);  // its part that shows
        if (right <= std::max(w.rect.x, w.clip.x)) continue;
        // Half a pixel is allowed for rounding in the layout.
        EXPECT_LE(right, star->rect.x + 0.5f) << w.text;
    }
}

TEST(MainView, TheTitleNamesTheSource) {
    MainViewFixture m;
    m.f.openSession();
    m.adopt(indexOf({doc("", "one.pdf", {"Receipts"})}));
    listTagDocs(m.f.app, 0);
    m.d.frames(2);
    EXPECT_TRUE(m.d.shows("Tag: Receipts"));
    // A tag's documents may lie in many folders, so there is no parent for Up to go to.
    EXPECT_FALSE(m.d.shows("Up"));

    EXPECT_EQ(vodi::probeCount(m.d.probe, "GridWidget"), 1u);

    // All files draws a view of its own in place of the pane's table.
    m.f.app.browser_command = command(BrowserCommandKind::all_files);
    m.d.frames(2);
    EXPECT_TRUE(m.d.shows("All files"));
    EXPECT_TRUE(m.showsIcon("all files"));
    EXPECT_TRUE(m.showsIcon("import"));
    EXPECT_TRUE(m.d.shows("Missing tags"));
    // Still one: if the all-files view were drawn in addition to the pane's table, there would be
    // two.
    EXPECT_EQ(vodi::probeCount(m.d.probe, "GridWidget"), 1u);
}

TEST(MainView, DoubleClickingARowOpensTheFileOrListsTheFolder) {
    MainViewFixture m;
    m.folder("Docs/inner");
    writeFile(m.at("a.pdf"), "x");
    listFolder(m.f.app, m.f.app.vault.vaultPath);
    std::vector<std::string> opened;
    // Takes the place of the app's opener, so the double click is recorded and no program is
    // started.
    m.f.app.opener = [&](std::string_view path) { opened.emplace_back(path); };

    m.d.frames(5);  // a new listing settles before the table takes input
    m.d.click("Label", "a.pdf");
    m.d.click("Label", "a.pdf");
    EXPECT_EQ(opened, std::vector<std::string>{m.at("a.pdf")});

    m.d.click("Label", "Docs");
    m.d.click("Label", "Docs");
    EXPECT_EQ(m.f.app.current_folder, m.at("Docs"));
    m.d.frames(2);
    EXPECT_TRUE(m.d.shows("inner"));
    // The folder was listed and not handed to the opener as well.
    EXPECT_EQ(opened.size(), 1u);
}

TEST(MainView, ImportRaisesTheImportRequest) {
    MainViewFixture m;
    m.d.click("Label", " Import");
    EXPECT_TRUE(m.f.app.import_requested);
}

// ---- Favourite star and saved searches ----------------------------------------------------------

TEST(MainView, TheStarOfAFavouriteFolderRemovesItByItsPlaceAndTheNextClickAddsItBack) {
    MainViewFixture m;
    m.f.openSession();
    m.folder("x");
    m.folder("a/b");
    m.adopt(indexOf({}, {{"x", FolderEntry{{}, true}}, {"a/b", FolderEntry{{"keep"}, true}}}));
    ASSERT_EQ(m.f.app.favorite_folders, (std::vector<std::string>{"x", "a/b"}));
    listFolder(m.f.app, m.at("a/b"));

    m.d.click("Icon", "unstar");
    ASSERT_EQ(m.changes.size(), 1u);
    EXPECT_EQ(m.changes[0].kind, FavoriteChangeKind::remove_folder);
    EXPECT_EQ(m.changes[0].index, 1u);
    EXPECT_EQ(m.f.app.favorite_folders, std::vector<std::string>{"x"});
    ASSERT_EQ(m.f.app.fav_queue.size(), 1u);
    // Refers into the queue, so it is read only until the next click adds another edit. The edits
    // pile up here because the pane alone is driven, without the whole frame that would give them
    // to a job.
    const FavEdit& removed = m.f.app.fav_queue.back();
    EXPECT_EQ(removed.kind, FavKind::folder_favorite);
    EXPECT_EQ(removed.path, "a/b");
    EXPECT_FALSE(removed.favorited);
    // Only the favourite flag of the folder's entry may change. Taking the entry out of the index
    // along with the flag would lose its tags.
    EXPECT_EQ(m.f.app.adopted_index->folders.find("a/b")->tags, std::vector<std::string>{"keep"});

    m.d.click("Icon", "star");
    ASSERT_EQ(m.changes.size(), 2u);
    EXPECT_EQ(m.changes[1].kind, FavoriteChangeKind::add_current_folder);
    EXPECT_EQ(m.f.app.favorite_folders, (std::vector<std::string>{"x", "a/b"}));
    ASSERT_EQ(m.f.app.fav_queue.size(), 2u);
    EXPECT_TRUE(m.f.app.fav_queue.back().favorited);
    EXPECT_EQ(m.f.app.adopted_index->folders.find("a/b")->tags, std::vector<std::string>{"keep"});
    m.d.frames(1);
    EXPECT_TRUE(m.showsIcon("unstar"));
}

TEST(MainView, SaveSearchRemovesASavedQueryThenSavesItAgain) {
    MainViewFixture m;
    m.f.openSession();
    m.adopt(indexOf({doc("", "one.pdf", {"tax"})}, {}, {"rent", "tax"}));
    m.showSearch("tax");

    // The button shows the same icon whether or not the query is saved, so the same click first
    // removes "tax" and then adds it. Added again, it stands at the end of the list.
    m.d.click("Icon", "save search");
    EXPECT_EQ(m.f.app.browser.saved_searches, std::vector<std::string>{"rent"});
    ASSERT_EQ(m.f.app.fav_queue.size(), 1u);
    EXPECT_EQ(m.f.app.fav_queue.back().kind, FavKind::remove_saved_search);
    EXPECT_EQ(m.f.app.fav_queue.back().query, "tax");

    m.d.click("Icon", "save search");
    EXPECT_EQ(m.f.app.browser.saved_searches, (std::vector<std::string>{"rent", "tax"}));
    ASSERT_EQ(m.f.app.fav_queue.size(), 2u);
    EXPECT_EQ(m.f.app.fav_queue.back().kind, FavKind::add_saved_search);
    EXPECT_EQ(m.f.app.fav_queue.back().query, "tax");
}

TEST(MainView, WithoutASessionNoSaveButtonAndSavedSearchesStayAsTheyAre) {
    MainViewFixture m;
    m.adopt(indexOf({doc("", "one.pdf", {"tax"})}, {}, {"tax"}));
    m.showSearch("tax");
    m.d.frames(2);
    EXPECT_TRUE(m.d.shows("Search: tax"));
    EXPECT_FALSE(m.showsIcon("save search"));

    // The last argument tells what the caller takes the query to be now: true, saved, so remove
    // it; false, not saved, so add it. Both directions are tried, and without a session neither
    // touches the list or the queue.
    savedSearchToggle(m.f.app, "tax", true);
    savedSearchToggle(m.f.app, "new", false);
    EXPECT_EQ(m.f.app.browser.saved_searches, std::vector<std::string>{"tax"});
    EXPECT_TRUE(m.f.app.fav_queue.empty());
}

TEST(MainView, SavedSearchToggleAddsNothingEmptyOrTwiceAndRemovesOnlyWhatIsThere) {
    AppFixture f;
    f.openSession();
    // Set by hand, with "a" twice, since the toggle itself would not add it a second time. Each of
    // the next three calls is one it turns down: an empty query, one already there, and one to
    // remove that is not there.
    f.app.browser.saved_searches = {"a", "b", "a"};
    savedSearchToggle(f.app, "", false);
    savedSearchToggle(f.app, "b", false);
    savedSearchToggle(f.app, "c", true);
    EXPECT_EQ(f.app.browser.saved_searches, (std::vector<std::string>{"a", "b", "a"}));
    EXPECT_TRUE(f.app.fav_queue.empty());
    savedSearchToggle(f.app, "a", true);  // the first equal entry only
    EXPECT_EQ(f.app.browser.saved_searches, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(f.app.fav_queue.size(), 1u);
}

// ---- The action tail's steps -------------------------------------------------------------------

TEST(MainView, FavouriteChangesActOnlyWhileTheyStillApply) {
    struct Case {
        const char* name;
        bool session;
        FavoriteChange change;
        std::string folder;  // the listed folder, vault-relative
        // The edits expected in the queue, which also tells the cases apart: 0 means the change no
        // longer applies and the lists must stay as they were.
        std::size_t queued;
    } cases[] = {
        {"no session", false, {FavoriteChangeKind::add_file, 0, "Inbox/new.pdf"}, "", 0},
        {"file not in the index", true, {FavoriteChangeKind::add_file, 0, "Inbox/gone.pdf"}, "", 0},
        {"file already a favourite", true, {FavoriteChangeKind::add_file, 0, "old.pdf"}, "", 0},
        {"file added", true, {FavoriteChangeKind::add_file, 0, "Inbox/new.pdf"}, "", 1},
        {"file removed", true, {FavoriteChangeKind::remove_file, 0, {}}, "", 1},
        {"file index past the list", true, {FavoriteChangeKind::remove_file, 1, {}}, "", 0},
        {"folder index past the list", true, {FavoriteChangeKind::remove_folder, 1, {}}, "", 0},
        {"current folder at the vault folder", true, {FavoriteChangeKind::add_current_folder, 0, {}}, "", 0},
        {"current folder already a favourite", true, {FavoriteChangeKind::add_current_folder, 0, {}}, "Fav", 0},
        {"current folder added", true, {FavoriteChangeKind::add_current_folder, 0, {}}, "Inbox", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MainViewFixture m;
        if (c.session) m.f.openSession();
        m.folder("Inbox");
        m.folder("Fav");
        DocEntry old = doc("", "old.pdf");
        old.favorited = true;
        // One favourite file and one favourite folder, so in either list index 0 is the only valid
        // place and 1 is the first past the end. "Inbox/gone.pdf" matches neither document.
        m.adopt(indexOf({doc("Inbox", "new.pdf"), old}, {{"Fav", FolderEntry{{}, true}}}));
        listFolder(m.f.app, c.folder.empty() ? m.f.app.vault.vaultPath : m.at(c.folder));
        // A copy of both lists, taken before the change, for the cases that must leave them alone.
        const auto favorites = std::make_pair(m.f.app.favorite_folders, m.f.app.favorite_docs);

        m.f.app.favorite_change = c.change;
        runFavoriteChange(m.f.app);
        // The request is cleared even when it was turned down; left standing, it would be tried
        // again at each later frame.
        EXPECT_FALSE(m.f.app.favorite_change);
        EXPECT_EQ(m.f.app.fav_queue.size(), c.queued);
        if (c.queued == 0) {
            EXPECT_EQ(std::make_pair(m.f.app.favorite_folders, m.f.app.favorite_docs), favorites);
            continue;
        }
        // Recorded at once in the index's copy, its views and the lists.
        const FavEdit& edit = m.f.app.fav_queue.back();
        switch (c.change.kind) {
            case FavoriteChangeKind::add_file:
                EXPECT_EQ(edit.kind, FavKind::file_favorite);
                EXPECT_EQ(edit.path, "Inbox/new.pdf");
                EXPECT_TRUE(edit.favorited);
                EXPECT_TRUE(m.f.app.browser.doc_meta.find("Inbox/new.pdf")->favorited);
                // The new favourite is placed ahead of old.pdf, not added at the end, so code that
                // keeps an index into this list must not count on it after a change.
                EXPECT_EQ(m.f.app.favorite_docs, (std::vector<std::string>{"Inbox/new.pdf", "old.pdf"}));
                break;
            case FavoriteChangeKind::remove_file:
                EXPECT_EQ(edit.path, "old.pdf");
                EXPECT_FALSE(edit.favorited);
                EXPECT_FALSE(m.f.app.browser.doc_meta.find("old.pdf")->favorited);
                EXPECT_TRUE(m.f.app.favorite_docs.empty());
                break;
            // Only add_current_folder gets here: the one remove_folder case queues nothing and has
            // left the loop's body above.
            default:
                EXPECT_EQ(edit.kind, FavKind::folder_favorite);
                EXPECT_EQ(edit.path, "Inbox");
                EXPECT_TRUE(m.f.app.adopted_index->folders.find("Inbox")->favorited);
                EXPECT_EQ(m.f.app.favorite_folders, (std::vector<std::string>{"Fav", "Inbox"}));
        }
    }
}

TEST(MainView, BrowserCommandsWithAnIndexDoNothingOutsideTheirList) {
    MainViewFixture m;
    m.f.openSession();
    m.folder("Fav/inner");
    m.adopt(indexOf({doc("", "one.pdf", {"tax"})}, {{"Fav", FolderEntry{{}, true}}}, {"tax"}));
    // Set directly, because one.pdf is not a favourite in the index. Each of the four lists now
    // has one entry, so index 1 is just past the end of every one of them.
    m.f.app.favorite_docs = {"one.pdf"};
    std::vector<std::string> opened;
    m.f.app.opener = [&](std::string_view path) { opened.emplace_back(path); };

    for (BrowserCommandKind kind : {BrowserCommandKind::saved_search, BrowserCommandKind::tag,
                                    BrowserCommandKind::favorite_folder, BrowserCommandKind::favorite_file}) {
        const std::uint64_t generation = m.f.app.browser.generation;
        m.f.app.browser_command = command(kind, 1);
        runBrowserCommand(m.f.app);
        EXPECT_FALSE(m.f.app.browser_command);
        EXPECT_EQ(m.f.app.browser.generation, generation) << static_cast<int>(kind);
    }
    // Opening a file need not touch the listing, so the generation would not give away a favourite
    // file opened by mistake; this does.
    EXPECT_TRUE(opened.empty());

    m.f.app.browser_command = command(BrowserCommandKind::saved_search, 0);
    runBrowserCommand(m.f.app);
    // A saved search fills the box and lists its results in the same call, with no pause to wait
    // for.
    EXPECT_EQ(fieldView(m.f.app.search_text), "tax");
    EXPECT_EQ(m.f.app.browser.active_query, "tax");
    EXPECT_EQ(m.names(), std::vector<std::string>{"one.pdf"});

    m.f.app.browser_command = command(BrowserCommandKind::favorite_folder, 0);
    runBrowserCommand(m.f.app);
    EXPECT_EQ(m.f.app.current_folder, m.at("Fav"));
    EXPECT_EQ(m.names(), std::vector<std::string>{"inner"});

    m.f.app.browser_command = command(BrowserCommandKind::favorite_file, 0);
    runBrowserCommand(m.f.app);
    EXPECT_EQ(opened, std::vector<std::string>{m.at("one.pdf")});

    // All files starts with nothing selected and unsorted.
    m.f.app.selection = {"one.pdf"};
    m.f.app.table.sort_direction = vodi::SortDirection::ascending;
    m.f.app.browser_command = command(BrowserCommandKind::all_files);
    runBrowserCommand(m.f.app);
    EXPECT_TRUE(m.f.app.selection.empty());
    EXPECT_EQ(m.f.app.table.sort_direction, vodi::SortDirection::unsorted);
    EXPECT_EQ(m.f.app.browser.source, BrowserSource::all_files);
}

TEST(MainView, TheFrameRunsTheCommandAndQueuesTheFavouriteInTheSameFrame) {
    AppFixture f;
    f.openSession();
    f.loadAndAdoptIndex();
    // With both offers marked as made, neither comes up in front of the browser, and with
    // automatic sync off no pass starts by itself, so the frames below do only what the test asks
    // of them.
    f.app.settings.intro_offered = true;
    f.app.settings.wizard_offered = true;
    f.app.settings.auto_sync = false;
    ASSERT_TRUE(makeDirectories(f.app.vault.vaultPath + "/Inbox", 0700));
    f.app.browser_command = command(BrowserCommandKind::folder, 0, f.app.vault.vaultPath + "/Inbox");
    ASSERT_TRUE(vodi::windowBegin(f.win, kMs));
    frame(f.app);
    ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    EXPECT_EQ(f.app.current_folder, f.app.vault.vaultPath + "/Inbox");

    // The change is recorded before the favourites queue is served, so the
    // job takes it in this very frame.
    f.app.favorite_change = FavoriteChange{FavoriteChangeKind::add_current_folder, 0, {}};
    ASSERT_TRUE(vodi::windowBegin(f.win, 2 * kMs));
    frame(f.app);
    ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    EXPECT_EQ(f.app.favorite_folders, std::vector<std::string>{"Inbox"});
    // The request is what the job has taken from the queue. Were the queue served before the
    // favourite change is run, the edit would still be waiting and this would be empty until the
    // next frame.
    ASSERT_TRUE(f.app.fav_request);
    EXPECT_EQ(f.app.fav_request->path, "Inbox");
    // Lets the worker that frame started come to its end before the fixture it works on goes out
    // of scope.
    AppFixture::settle(f.app.vault.favorite.job);
}

}  // namespace
}  // namespace ridaz::test
