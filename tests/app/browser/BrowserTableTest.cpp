// The browser's main table frame by frame on the scripted backend: the
// double-click window on the frame clock, sorting by the headings with
// folders first, the row menu's items per permission and what choosing each
// hands over, the error and empty states, rows tall enough for their pills,
// the hover test, and a large listing that builds only its visible rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/browser/BrowserTable.hpp"
#include "app/browser/TableGrid.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "vodi/core/FrameProbe.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/testing/ProbeQuery.hpp"

namespace ridaz::test {
namespace {

constexpr ColumnKind kLayout[] = {ColumnKind::name, ColumnKind::date, ColumnKind::size, ColumnKind::type};

TableRow fileRow(std::string_view name, std::string_view path, std::uint64_t size = 100) {
    TableRow r;
    r.name = name;
    r.path = path;
    r.rel_path = path.substr(3);  // below "/v/"
    r.size = size;
    r.date_ms = 1'700'000'000'000;
    r.in_index = true;
    return r;
}

TableRow folderRow(std::string_view name, std::string_view path) {
    TableRow r;
    r.name = name;
    r.path = path;
    r.rel_path = path.substr(3);
    r.is_folder = true;
    return r;
}

struct Table : ::testing::Test {
    AppFixture f;
    vodi::FrameProbe probe;
    std::vector<TableRow> rows;
    TableView view;
    std::vector<std::string> opened;
    std::function<void()> during;  // inside the frame, after the table

    Table() {
        f.backend.pixel_size = vodi::Size{900, 700};
        f.backend.window_size = vodi::Size{900, 700};
        f.win.probe = &probe;
        f.app.opener = [this](std::string_view path) { opened.emplace_back(path); };
        view.layout = kLayout;
        view.widths = &f.app.main_widths;
        view.widths_marker = &f.app.main_widths_marker;
        view.palette = &palette_current;
        view.allow_favorites = view.allow_folder_tags = view.allow_changes = true;
    }

    // One frame `advance_ns` after the last, drawing the table alone.
    void frame(std::int64_t advance_ns = 16'000'000) {
        vodi::testAdvance(f.backend, advance_ns);
        ASSERT_TRUE(vodi::windowBegin(f.win, std::max(vodi::windowClockNow(f.win), f.win.frame_time_ns)));
        themeApply(f.win, false);
        view.rows = rows;
        renderTable(f.app, view);
        if (during) during();
        ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    const vodi::ProbeWidget* find(std::string_view kind, std::string_view text) {
        return vodi::probeFind(probe, kind, text);
    }
    vodi::Point centreOf(std::string_view kind, std::string_view text) {
        const vodi::ProbeWidget* w = find(kind, text);
        EXPECT_NE(w, nullptr) << kind << " \"" << text << "\"";
        if (!w) return {};
        return vodi::Point{w->rect.x + w->rect.w / 2, w->rect.y + w->rect.h / 2};
    }
    // Press and release in one frame, `advance_ns` after the last frame.
    void clickAt(vodi::Point p, std::int64_t advance_ns = 16'000'000,
                 vodi::MouseButton button = vodi::MouseButton::left) {
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, p));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, button));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, button));
        frame(advance_ns);
    }
    void clickRow(std::string_view name, std::int64_t advance_ns = 16'000'000) {
        clickAt(centreOf("Label", name), advance_ns);
    }
    // The names of the rows from top to bottom as the last frame drew them.
    std::vector<std::string> shownOrder() {
        std::vector<const vodi::ProbeWidget*> labels;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Label")
                for (const TableRow& r : rows)
                    if (w.text == r.name) labels.push_back(&w);
        std::ranges::sort(labels, {}, [](const vodi::ProbeWidget* w) { return w->rect.y; });
        std::vector<std::string> out;
        for (const vodi::ProbeWidget* w : labels) out.push_back(w->text);
        return out;
    }
    // Opens the row's menu and returns its items, top to bottom.
    std::vector<std::string> openMenu(std::string_view name) {
        frames(3);
        clickAt(centreOf("Label", name), 16'000'000, vodi::MouseButton::right);
        frames(2);
        // The items' labels: those inside the popup.
        const vodi::ProbeWidget* popup = find("FloatingMenu", {});
        std::vector<const vodi::ProbeWidget*> items;
        if (!popup) return {};
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Label" && vodi::rectContains(popup->rect, vodi::Point{w.rect.x + 1, w.rect.y + 1}))
                items.push_back(&w);
        std::ranges::sort(items, {}, [](const vodi::ProbeWidget* w) { return w->rect.y; });
        std::vector<std::string> out;
        for (const vodi::ProbeWidget* w : items) out.push_back(w->text);
        return out;
    }
    void choose(std::string_view row, std::string_view item) {
        ASSERT_FALSE(openMenu(row).empty());
        clickAt(centreOf("Label", item));
        frames(2);
    }
};

// ---- Double click --------------------------------------------------------------------------------

// A second click on the same row within 399,999,999 ns opens it and forgets
// the click; one ns later it is a new first click, as is a click on another row.
TEST_F(Table, DoubleClickWindowOnTheFrameClock) {
    struct Case {
        std::int64_t gap_ns;
        std::string_view second;
        bool opens;
    } cases[] = {
        {399'999'999, "a.pdf", true},
        {400'000'000, "a.pdf", false},
        {100'000'000, "b.pdf", false},
    };
    rows = {fileRow("a.pdf", "/v/a.pdf"), fileRow("b.pdf", "/v/b.pdf")};
    for (const Case& c : cases) {
        opened.clear();
        f.app.table.last_click_row.reset();
        frames(3);
        clickRow("a.pdf");
        ASSERT_EQ(f.app.table.last_click_row, 0u);
        const std::int64_t first = f.app.table.last_click_ns;
        clickRow(c.second, c.gap_ns);
        frames(2);
        if (c.opens) {
            EXPECT_EQ(opened, std::vector<std::string>{"/v/a.pdf"}) << c.gap_ns;
            EXPECT_FALSE(f.app.table.last_click_row.has_value());
        } else {
            EXPECT_TRUE(opened.empty()) << c.gap_ns << " " << c.second;
            EXPECT_EQ(f.app.table.last_click_row, c.second == "a.pdf" ? 0u : 1u);
            EXPECT_EQ(f.app.table.last_click_ns, first + c.gap_ns);
        }
    }
}

// A double click on a folder asks for that folder; a new listing forgets
// the first click, so a click after it is a first click again.
TEST_F(Table, DoubleClickOnAFolderBrowsesItAndANewListingForgetsTheClick) {
    rows = {folderRow("Docs", "/v/Docs"), fileRow("a.pdf", "/v/a.pdf")};
    frames(3);
    clickRow("Docs");
    clickRow("Docs", 100'000'000);
    ASSERT_TRUE(f.app.browser_command.has_value());
    EXPECT_EQ(f.app.browser_command->kind, BrowserCommandKind::folder);
    EXPECT_EQ(f.app.browser_command->path, "/v/Docs");

    f.app.browser_command.reset();
    clickRow("Docs");
    listFolder(f.app, f.app.vault.vaultPath);  // a listing builder, as navigation runs one
    EXPECT_FALSE(f.app.table.last_click_row.has_value());
    clickRow("Docs", 100'000'000);
    EXPECT_FALSE(f.app.browser_command.has_value());
}

// ---- Sorting ------------------------------------------------------------------------------------

// "Size" sorts ascending, then descending, then ascending again; folders
// stay first (by name, their sizes being equal) in every direction.
TEST_F(Table, SizeHeadingTogglesWithFoldersFirst) {
    rows = {fileRow("big.pdf", "/v/big.pdf", 5000), folderRow("Zeta", "/v/Zeta"),
            fileRow("small.txt", "/v/small.txt", 20), folderRow("alpha", "/v/alpha"),
            fileRow("mid.doc", "/v/mid.doc", 300)};
    frames(3);
    EXPECT_EQ(shownOrder(), (std::vector<std::string>{"big.pdf", "Zeta", "small.txt", "alpha", "mid.doc"}))
        << "unsorted keeps the listing's order";
    const std::vector<std::string> up{"alpha", "Zeta", "small.txt", "mid.doc", "big.pdf"};
    const std::vector<std::string> down{"alpha", "Zeta", "big.pdf", "mid.doc", "small.txt"};
    struct Step {
        vodi::SortDirection direction;
        const std::vector<std::string>* order;
        std::string_view accessible;
    } steps[] = {{vodi::SortDirection::ascending, &up, "sorted ascending"},
                 {vodi::SortDirection::descending, &down, "sorted descending"},
                 {vodi::SortDirection::ascending, &up, "sorted ascending"}};
    for (const Step& s : steps) {
        frames(2);
        clickAt(centreOf("Label", "Size"));
        frames(3);
        EXPECT_EQ(f.app.table.sort_column, ColumnKind::size);
        EXPECT_EQ(f.app.table.sort_direction, s.direction);
        EXPECT_EQ(shownOrder(), *s.order);
        EXPECT_NE(find("Icon", s.accessible), nullptr) << s.accessible;
    }
}

// The All files table may leave the location column sorted: this table
// sorts by name instead, in the same direction.
TEST_F(Table, LocationSortBecomesName) {
    rows = {fileRow("b.pdf", "/v/b.pdf"), fileRow("A.pdf", "/v/A.pdf"), fileRow("c.pdf", "/v/c.pdf")};
    f.app.table.sort_column = ColumnKind::location;
    f.app.table.sort_direction = vodi::SortDirection::descending;
    frames(3);
    EXPECT_EQ(f.app.table.sort_column, ColumnKind::name);
    EXPECT_EQ(shownOrder(), (std::vector<std::string>{"c.pdf", "b.pdf", "A.pdf"}));
}

// ---- Row menu ----------------------------------------------------------------------------------

TEST_F(Table, RowMenuItemsFollowThePermissions) {
    struct Case {
        bool folder, favorites, folder_tags, changes, favorited, in_index;
        std::vector<std::string> items;
    } cases[] = {
        {true, true, true, true, false, false, {"Open", "Edit tags…", "Rename…", "Move to…", "Delete…"}},
        {true, true, false, false, false, false, {"Open"}},
        {true, false, true, false, false, false, {"Open", "Edit tags…"}},
        {false, true, true, true, false, true,
         {"Open", "Favorite", "Rename…", "Move to…", "Edit metadata…", "Delete…"}},
        {false, true, false, false, true, true, {"Open", "Unfavorite"}},
        {false, false, true, true, true, true, {"Open", "Rename…", "Move to…", "Edit metadata…", "Delete…"}},
        // Not in the index: nothing to edit.
        {false, false, false, true, false, false, {"Open", "Rename…", "Move to…", "Delete…"}},
    };
    for (const Case& c : cases) {
        TableRow r = c.folder ? folderRow("Item", "/v/Item") : fileRow("Item", "/v/Item");
        r.favorited = c.favorited;
        r.in_index = c.in_index;
        rows = {r};
        view.allow_favorites = c.favorites;
        view.allow_folder_tags = c.folder_tags;
        view.allow_changes = c.changes;
        EXPECT_EQ(openMenu("Item"), c.items) << c.folder << c.favorites << c.folder_tags << c.changes << c.favorited
                                             << c.in_index;
        // Close it with a click on empty space below the row.
        clickAt(vodi::Point{450, 650});
        frames(2);
    }
}

// Each item hands over what it names, with owned copies of the paths, and
// closes the menu.
TEST_F(Table, ChosenItemsAreHandedOver) {
    rows = {folderRow("Docs", "/v/Docs"), fileRow("a.pdf", "/v/a.pdf")};
    rows[1].favorited = false;

    struct OpCase {
        std::string_view row, item;
        OpKind kind;
        std::string_view subject;
    } ops[] = {{"Docs", "Rename…", OpKind::rename_folder, "/v/Docs"},
               {"Docs", "Delete…", OpKind::delete_folder, "/v/Docs"},
               {"a.pdf", "Rename…", OpKind::rename_file, "/v/a.pdf"},
               {"a.pdf", "Delete…", OpKind::delete_file, "/v/a.pdf"}};
    for (const OpCase& c : ops) {
        f.app.op_request.reset();
        choose(c.row, c.item);
        ASSERT_TRUE(f.app.op_request.has_value()) << c.row << " " << c.item;
        EXPECT_EQ(f.app.op_request->kind, c.kind);
        EXPECT_EQ(f.app.op_request->subject, c.subject);
    }
    struct TargetCase {
        std::string_view row, item;
        std::optional<std::string> AppState::*target;
        std::string_view want;
    } targets[] = {{"Docs", "Edit tags…", &AppState::folder_tags_target, "Docs"},
                   {"Docs", "Move to…", &AppState::move_target, "/v/Docs"},
                   {"a.pdf", "Move to…", &AppState::move_target, "/v/a.pdf"},
                   {"a.pdf", "Edit metadata…", &AppState::meta_editor_target, "a.pdf"}};
    for (const TargetCase& c : targets) {
        choose(c.row, c.item);
        EXPECT_EQ(f.app.*c.target, c.want) << c.row << " " << c.item;
    }

    choose("Docs", "Open");
    ASSERT_TRUE(f.app.browser_command.has_value());
    EXPECT_EQ(f.app.browser_command->kind, BrowserCommandKind::folder);
    EXPECT_EQ(f.app.browser_command->path, "/v/Docs");
    choose("a.pdf", "Favorite");
    ASSERT_TRUE(f.app.favorite_change.has_value());
    EXPECT_EQ(f.app.favorite_change->kind, FavoriteChangeKind::add_file);
    EXPECT_EQ(f.app.favorite_change->path, "a.pdf");
    choose("a.pdf", "Open");
    EXPECT_EQ(opened, std::vector<std::string>{"/v/a.pdf"});
    EXPECT_EQ(vodi::probeCount(probe, "FloatingMenu"), 0u) << "choosing closes the menu";
}

// "Unfavorite" removes the file's place in the favourite list; a file the
// index marks favourite but the list lacks has no place, and nothing changes.
TEST_F(Table, UnfavoriteNeedsAPlaceInTheList) {
    rows = {fileRow("listed.pdf", "/v/listed.pdf"), fileRow("stray.pdf", "/v/stray.pdf")};
    rows[0].favorited = rows[1].favorited = true;
    rows[0].favorite_index = 2;

    choose("stray.pdf", "Unfavorite");
    EXPECT_FALSE(f.app.favorite_change.has_value());
    EXPECT_EQ(vodi::probeCount(probe, "FloatingMenu"), 0u);

    choose("listed.pdf", "Unfavorite");
    ASSERT_TRUE(f.app.favorite_change.has_value());
    EXPECT_EQ(f.app.favorite_change->kind, FavoriteChangeKind::remove_file);
    EXPECT_EQ(f.app.favorite_change->index, 2u);
}

// ---- States and cells ------------------------------------------------------------------------

TEST_F(Table, ListingErrorHidesEverythingElse) {
    rows = {fileRow("a.pdf", "/v/a.pdf")};
    view.listing_error = "Cannot open /v: NotFound";
    view.hint = "Run `ridaz sync head --run` to populate the vault; the view refreshes automatically.";
    frames(3);
    EXPECT_NE(find("Label", "Cannot open /v: NotFound"), nullptr);
    EXPECT_NE(find("Label", view.hint), nullptr);
    EXPECT_EQ(find("Label", "a.pdf"), nullptr);
    EXPECT_EQ(find("Label", "Name"), nullptr);
}

TEST_F(Table, EmptyTextFollowsTheSource) {
    struct Case {
        BrowserSource source;
        std::string_view text;
    } cases[] = {{BrowserSource::folder, "(empty folder)"},
                 {BrowserSource::tag, "No documents with this tag."},
                 {BrowserSource::search, "No matches."}};
    for (const Case& c : cases) {
        view.source = c.source;
        frames(2);
        EXPECT_NE(find("Label", c.text), nullptr) << c.text;
        EXPECT_EQ(find("Label", "Name"), nullptr);
    }
}

// A file the index does not hold shows no date, no description and no tags;
// a folder shows neither date nor size.
TEST_F(Table, CellsOfFilesOutsideTheIndexAndOfFolders) {
    TableRow loose = fileRow("loose.bin", "/v/loose.bin", 2048);
    loose.in_index = false;
    loose.date_ms = 0;
    rows = {loose, folderRow("Docs", "/v/Docs")};
    frames(3);
    EXPECT_NE(find("Label", "2 KB"), nullptr);
    EXPECT_NE(find("Label", "BIN"), nullptr);
    EXPECT_NE(find("Label", "Folder"), nullptr);
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
        EXPECT_FALSE(w.kind == "Label" && (w.text.starts_with("19") || w.text.starts_with("20") || w.text == "0 B"))
            << w.text;
}

// Widths: set once (marker 4), the name column taking the room the others
// leave, the size column as wide as its texts or, wider, as its heading
// beside the sort arrow; a listing makes the table lay out for five frames
// without input.
TEST_F(Table, WidthsAndSettleFrames) {
    rows = {fileRow("a.pdf", "/v/a.pdf")};
    f.app.browser.settle_frames = 5;
    float size_heading = 0;
    during = [&] { size_heading = sortHeadingWidth(tableFont(), "Size"); };
    frame();
    during = nullptr;
    EXPECT_EQ(f.app.main_widths_marker, 4u);
    EXPECT_EQ(f.app.main_widths[2], std::max(kSizeWidth, size_heading));
    EXPECT_EQ(f.app.browser.settle_frames, 4);
    frames(4);
    EXPECT_EQ(f.app.browser.settle_frames, 0);
    const std::array<float, 5> w = f.app.main_widths;
    const vodi::ProbeWidget* body = find("GridWidgetScrollArea", {});
    ASSERT_NE(body, nullptr);
    EXPECT_GT(w[0], 180);
    EXPECT_NEAR(w[0] + w[1] + w[2] + w[3] + 10, body->rect.w, 0.5f) << "the columns fill the body but for 10";
    f.app.main_widths[2] = 300;  // as a dragged handle leaves it
    frames(2);
    EXPECT_EQ(f.app.main_widths[2], 300);
    EXPECT_NEAR(f.app.main_widths[0], w[0] - 210, 0.5f) << "the name column gives up what the size column took";
}

// The dividers' drag handles left to right, and a drag of one by `by`
// starting `off` beside it.
struct Dividers {
    static std::vector<vodi::RectPhysical> of(const vodi::FrameProbe& probe) {
        std::vector<vodi::RectPhysical> out;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "GridHeaderResize") out.push_back(w.rect);
        std::ranges::sort(out, {}, &vodi::RectPhysical::x);
        return out;
    }
};

void dragDivider(Table& t, std::size_t divider, float off, float by) {
    const std::vector<vodi::RectPhysical> handles = Dividers::of(t.probe);
    ASSERT_GT(handles.size(), divider);
    const vodi::Point at{handles[divider].x + off, handles[divider].y + handles[divider].h / 2};
    ASSERT_TRUE(vodi::addEventMouseMotion(t.f.win, std::nullopt, at));
    ASSERT_TRUE(vodi::addEventMouseButton(t.f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
    t.frame();
    ASSERT_TRUE(vodi::addEventMouseMotion(t.f.win, std::nullopt, vodi::Point{at.x + by, at.y}));
    t.frame();
    ASSERT_TRUE(
        vodi::addEventMouseButton(t.f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
    t.frames(3);
}

// Mend: a divider was caught only within a few pixels of its line, and a
// press 9 pixels beside it sorted by the heading there. A press 9 pixels
// left or right of a divider now drags it, and the sort stays as it was.
TEST_F(Table, ADividerIsCaughtNinePixelsBesideIt) {
    rows = {fileRow("a.pdf", "/v/a.pdf")};
    frames(4);
    for (const auto& [off, by] : {std::pair{-9.0f, 20.0f}, std::pair{9.0f, -20.0f}}) {
        SCOPED_TRACE(off);
        const float date = f.app.main_widths[1];
        const float before = Dividers::of(probe).at(1).x;
        dragDivider(*this, 1, off, by);
        EXPECT_NEAR(f.app.main_widths[1], date + by, 0.5f) << "the Date | Size divider dragged";
        EXPECT_NEAR(Dividers::of(probe).at(1).x, before + by, 0.5f);
        EXPECT_EQ(f.app.table.sort_direction, vodi::SortDirection::unsorted) << "no heading clicked";
    }
}

// Mend: a sorted heading was cut beside its arrow ("T.." for Type): the
// Type column was as wide as "Folder", not as its heading with the arrow.
// Sorted by each column in turn, its heading is drawn whole, narrow or wide.
TEST_F(Table, ASortedHeadingShowsItsTextWholeBesideItsArrow) {
    rows = {fileRow("a.pdf", "/v/a.pdf"), folderRow("Docs", "/v/Docs")};
    for (const float width : {560.0f, 900.0f}) {
        SCOPED_TRACE(width);
        f.backend.pixel_size = f.backend.window_size = vodi::Size{width, 600};
        frames(4);
        for (std::string_view heading : {"Type", "Size", "Date", "Name"}) {
            clickAt(centreOf("Label", heading));
            frames(3);
            EXPECT_NE(f.app.table.sort_direction, vodi::SortDirection::unsorted) << heading;
            f.backend.draws.clear();
            frame();
            const vodi::ProbeWidget* label = find("Label", heading);
            ASSERT_NE(label, nullptr) << heading;
            EXPECT_FALSE(vodi::probeCutAcross(*label)) << heading;
            EXPECT_TRUE(find("Icon", "sorted ascending") || find("Icon", "sorted descending")) << heading;
            EXPECT_TRUE(std::ranges::any_of(f.backend.draws, [&](const vodi::RecordedDraw& d) {
                return d.kind == vodi::RenderCommandKind::text && d.text == heading;
            })) << heading << " drawn whole";
        }
    }
}

// Mend: widths chosen in a wide window were kept in a narrow one, where the
// Type column went off behind a horizontal scroll bar, and a text too long
// for its column was cut off unseen. In a narrow window the widened columns
// now give back what they took, so that every column shows, a drag there
// goes on from what is seen, the chosen widths return in a wide window
// again, and a type too long for its column (wider than its heading with
// the sort arrow) ends in "…".
TEST_F(Table, ChosenWidthsGiveWayInANarrowWindowAndReturnInAWideOne) {
    rows = {fileRow("bash.copyright-notice", "/v/bash.copyright-notice"), fileRow("a.pdf", "/v/a.pdf")};
    auto resize = [&](float width) {
        f.backend.pixel_size = f.backend.window_size = vodi::Size{width, 600};
        frames(4);
    };
    auto everyColumnShows = [&](float width) {
        const vodi::ProbeWidget* type = find("Label", "Type");
        ASSERT_NE(type, nullptr);
        EXPECT_LE(type->rect.x + type->rect.w, width) << "the Type heading in the window";
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe)) {
            if (w.kind != "Label") continue;
            EXPECT_FALSE(vodi::probeCutAcross(w)) << w.text << " at " << width;
            EXPECT_LE(w.rect.x + w.rect.w, width + 0.5f) << w.text << " at " << width;
        }
    };
    resize(1000);
    dragDivider(*this, 0, 0, -300);  // Name | Date: the date column 300 wider
    const std::array<float, 5> chosen = f.app.main_widths;
    const std::vector<vodi::RectPhysical> wide = Dividers::of(probe);
    EXPECT_GT(chosen[1], 300);

    resize(560);
    everyColumnShows(560);
    EXPECT_EQ(f.app.main_widths[1], chosen[1]) << "the chosen width is kept";
    const vodi::ProbeWidget* type = nullptr;
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
        if (w.kind == "Label" && w.text.starts_with("COPY")) type = &w;
    ASSERT_NE(type, nullptr);
    EXPECT_TRUE(type->text.ends_with("…")) << type->text;
    EXPECT_LT(type->text.size(), std::string_view("COPYRIGHT-NOTICE…").size()) << type->text;

    resize(1000);
    EXPECT_EQ(f.app.main_widths, chosen);
    const std::vector<vodi::RectPhysical> again = Dividers::of(probe);
    ASSERT_EQ(again.size(), wide.size());
    for (std::size_t d = 0; d < wide.size(); ++d) EXPECT_NEAR(again[d].x, wide[d].x, 0.5f) << "divider " << d;

    resize(560);
    const float size_edge = Dividers::of(probe).at(2).x;
    dragDivider(*this, 2, 0, -15);  // Size | Type, seen where it is
    EXPECT_NEAR(Dividers::of(probe).at(2).x, size_edge - 15, 0.5f) << "the divider follows the pointer";
    everyColumnShows(560);
}

// Thirty short tags in a narrow name column wrap onto several pill lines,
// and the row grows by one line step per line: every pill lies inside it.
TEST_F(Table, ManyTagsGrowTheRowByPillLines) {
    f.backend.pixel_size = f.backend.window_size = vodi::Size{420, 700};
    std::vector<std::string> tags;
    for (int i = 0; i < 30; ++i) tags.push_back("t" + std::to_string(i));
    TableRow tagged = fileRow("tagged.pdf", "/v/tagged.pdf");
    tagged.tags = tags;
    rows = {tagged, fileRow("plain.pdf", "/v/plain.pdf")};
    frames(5);
    const vodi::ProbeWidget* first = find("Label", "tagged.pdf");
    const vodi::ProbeWidget* second = find("Label", "plain.pdf");
    const vodi::ProbeWidget* last_pill = find("Label", "t29");
    ASSERT_TRUE(first && second && last_pill);
    float l = 0, text = 0;
    during = [&] {
        vodi::Font font = f.win.theme.font_body;
        font.size = 9;
        l = vodi::fontLineHeight(font);
        text = vodi::fontMeasureText(font, "M").h;
    };
    frame();
    const float plain = std::max(l, 16.0f) + 16;
    const float row = second->rect.y - first->rect.y;  // the tagged row's height
    const float lines = (row - plain) / (text + kPillLineExtra);
    EXPECT_GE(lines, 3) << "30 pills in 144 units take several lines";
    EXPECT_NEAR(lines, std::round(lines), 0.01f) << "whole line steps";
    EXPECT_LE(last_pill->rect.y + last_pill->rect.h, second->rect.y) << "the last pill fits in its row";
}

// A row with a description, with pills, or with both keeps the same room
// under its last line as a plain row keeps under its name: the reserved
// height is what the cell draws.
TEST_F(Table, RowsWithDetailsLeaveNoMoreRoomBelowThanAPlainRow) {
    const std::vector<std::string> housing{"housing"}, bills{"bills"};
    TableRow both = fileRow("a both.pdf", "/v/a both.pdf");
    both.description = "Flat on Elm St";
    both.tags = housing;
    TableRow described = fileRow("b described.pdf", "/v/b described.pdf");
    described.description = "Renew before 2027";
    TableRow tagged = fileRow("c tagged.pdf", "/v/c tagged.pdf");
    tagged.tags = bills;
    rows = {both, described, tagged, fileRow("d plain.pdf", "/v/d plain.pdf"), fileRow("e end.pdf", "/v/e end.pdf")};
    frames(5);
    auto at = [&](std::string_view text) {
        const vodi::ProbeWidget* w = find("Label", text);
        EXPECT_NE(w, nullptr) << text;
        return w ? w->rect : vodi::RectPhysical{};
    };
    auto bottom = [](vodi::RectPhysical r) { return r.y + r.h; };
    // A name is centred on the 16-unit tile's line: the line's top and
    // bottom lie that far outside its label.
    auto lineTop = [&](std::string_view name) {
        const vodi::RectPhysical r = at(name);
        return r.y - (std::max(r.h, 16.0f) - r.h) / 2;
    };
    auto lineBottom = [&](std::string_view name) {
        const vodi::RectPhysical r = at(name);
        return bottom(r) + (std::max(r.h, 16.0f) - r.h) / 2;
    };
    constexpr float kPillBelowText = 2;  // its padding and margin under the text
    const float plain_room = lineTop("e end.pdf") - lineBottom("d plain.pdf");
    EXPECT_NEAR(lineTop("b described.pdf") - (bottom(at("housing")) + kPillBelowText), plain_room, 0.5f)
        << "description and pills";
    EXPECT_NEAR(lineTop("c tagged.pdf") - bottom(at("Renew before 2027")), plain_room, 0.5f) << "a description";
    EXPECT_NEAR(lineTop("d plain.pdf") - (bottom(at("bills")) + kPillBelowText), plain_room, 0.5f) << "pills";
}

// ---- Hover and large listings ---------------------------------------------------------------

// The hovered row is the one under the pointer, and none where the pointer
// is over the headings, even above a row scrolled beneath them.
TEST_F(Table, HoveredRowFollowsThePointer) {
    std::vector<std::string> names, paths;
    for (int i = 0; i < 40; ++i) {
        names.push_back("f" + std::to_string(i) + ".pdf");
        paths.push_back("/v/" + names.back());
    }
    for (int i = 0; i < 40; ++i) rows.push_back(fileRow(names[i], paths[i]));
    rows[0].name = "a.pdf";
    rows[1].name = "b.pdf";
    frames(3);
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, centreOf("Label", "b.pdf")));
    frames(2);
    EXPECT_EQ(f.app.table.hovered_row, 1u);
    ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -20));
    frames(3);
    const vodi::ProbeWidget* heading = find("Label", "Date");
    ASSERT_NE(heading, nullptr);
    const vodi::ProbeWidget* first = find("Label", "a.pdf");
    ASSERT_NE(first, nullptr);
    ASSERT_LT(first->rect.y, heading->rect.y + heading->rect.h) << "the first row lies under the headings";
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{heading->rect.x + 2, first->rect.y + 2}));
    frames(2);
    EXPECT_FALSE(f.app.table.hovered_row.has_value());
}

// 10,000 rows build only the band around the view, yet the body is as tall
// as all of them: scrolled to the end, the last row shows.
TEST_F(Table, LargeListingBuildsOnlyVisibleRows) {
    std::vector<std::string> names, paths;
    for (int i = 0; i < 10'000; ++i) {
        names.push_back("file " + std::to_string(i) + ".pdf");
        paths.push_back("/v/" + names.back());
    }
    for (int i = 0; i < 10'000; ++i) rows.push_back(fileRow(names[i], paths[i]));
    frames(3);
    const auto built = [&] {
        std::size_t n = 0;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            n += w.kind == "Label" && w.text.starts_with("file ");
        return n;
    };
    EXPECT_GT(built(), 10u);
    EXPECT_LT(built(), 200u);
    EXPECT_NE(find("Label", "file 0.pdf"), nullptr);
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{300, 300}));
    for (int i = 0; i < 40 && !find("Label", "file 9999.pdf"); ++i) {
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -100'000));
        frames(2);
    }
    EXPECT_NE(find("Label", "file 9999.pdf"), nullptr);
    EXPECT_LT(built(), 200u);
}

}  // namespace
}  // namespace ridaz::test
