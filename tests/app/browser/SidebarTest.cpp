// The sidebar frame by frame: which sections and rows show with and without
// a session, which rows are highlighted for which source, the counts, a long
// favourite name shortened with its tooltip, clicks and context menus and
// what applying them leaves in the application state.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "app/browser/MainView.hpp"
#include "app/browser/Sidebar.hpp"
#include "app/shell/AppState.hpp"
#include "app/Frame.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/testing/TestBackend.hpp"
#include "vodi/widgets/ButtonWidget.hpp"

namespace ridaz::test {
namespace {

using vodi::MouseAction;
using vodi::MouseButton;

struct Sidebar : ::testing::Test {
    AppFixture f;
    SidebarModel model;
    ScreenDriver s{f, [this] {
                       f.backend.draws.clear();
                       model = sidebarModelFor(f.app);
                       renderSidebar(model);
                       applySidebarOutputs(f.app, model);
                       if (during) during();
                   }};
    std::function<void()> during;  // a test's own step inside the frame

    void TearDown() override { vodi::reduce_motion = false; }

    // Two favourite folders, a favourite file, two saved searches and three tags.
    void fill() {
        f.app.favorite_folders = {"work/reports", "photos/"};
        f.app.favorite_docs = {"work/reports/q3.pdf"};
        f.app.browser.saved_searches = {"invoice", "tax 2023"};
        f.app.browser.tag_list = {"family", "receipts", "travel"};
        f.app.browser.tag_counts = {12, 0};  // "travel" lies beyond the counts
    }

    vodi::Point centreOf(const vodi::ProbeWidget& w) { return {w.rect.x + w.rect.w / 2, w.rect.y + w.rect.h / 2}; }

    // Right-clicks the label's row and lets the menu open.
    void rightClick(std::string_view label) {
        s.frames(2);
        const vodi::ProbeWidget* w = s.find("Label", label);
        ASSERT_NE(w, nullptr) << label;
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, centreOf(*w)));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::press, MouseButton::right));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::release, MouseButton::right));
        s.frames(3);
    }

    // The colour the text was drawn in during the last frame.
    std::optional<vodi::Color> colorOf(std::string_view text) const {
        for (const vodi::RecordedDraw& d : f.backend.draws)
            if (d.kind == vodi::RenderCommandKind::text && d.text == text) return d.color;
        return std::nullopt;
    }

    bool highlighted(std::string_view label) const { return colorOf(label) == palette_current.colors[15]; }
};

TEST_F(Sidebar, SectionsFollowTheListsAndTheSession) {
    s.frames(3);
    // Nothing to list and no session: the places without Shared with me, the
    // favourites heading alone, no other section, no room at the bottom.
    for (std::string_view shown : {"PLACES", "Browse", "All files", "FAVORITES"}) EXPECT_TRUE(s.shows(shown)) << shown;
    for (std::string_view absent : {"Shared with me", "SAVED SEARCHES", "TAGS"})
        EXPECT_FALSE(s.shows(absent)) << absent;
    EXPECT_EQ(vodi::probeCount(s.probe, "Spacer"), 0u);

    fill();
    s.frames(3);
    EXPECT_FALSE(s.shows("Shared with me"));
    for (std::string_view shown : {"SAVED SEARCHES", "TAGS", "reports", "photos", "q3.pdf", "invoice", "travel"})
        EXPECT_TRUE(s.shows(shown)) << shown;
    EXPECT_EQ(vodi::probeCount(s.probe, "Spacer"), 0u);

    f.openSession();
    s.frames(3);
    EXPECT_TRUE(s.shows("Shared with me"));
    EXPECT_EQ(vodi::probeCount(s.probe, "Spacer"), 1u);
    // In the fixed order, top to bottom.
    float last_y = -1;
    for (std::string_view label : {"PLACES", "Browse", "All files", "Shared with me", "FAVORITES", "reports", "photos",
                                   "q3.pdf", "SAVED SEARCHES", "invoice", "TAGS", "family", "travel"}) {
        const vodi::ProbeWidget* w = s.find("Label", label);
        ASSERT_NE(w, nullptr) << label;
        EXPECT_GT(w->rect.y, last_y) << label;
        last_y = w->rect.y;
    }
}

TEST_F(Sidebar, HighlightFollowsTheSource) {
    fill();
    f.app.current_folder = f.app.vault.vaultPath + "/work/reports";
    struct Case {
        const char* name;
        BrowserSource source;
        std::optional<std::uint64_t> current_tag;
        std::vector<std::string_view> lit;
        std::string query = {};
    };
    const std::vector<Case> cases = {
        {"folder: Browse and the favourite of the browsed folder", BrowserSource::folder, {}, {"Browse", "reports"}},
        {"the same folder under another source is not lit", BrowserSource::tag, {}, {}},
        {"a tag: that tag only", BrowserSource::tag, 1, {"receipts"}},
        {"a saved search: that one only", BrowserSource::search, {}, {"tax 2023"}, "tax 2023"},
        {"another query typed: no saved search", BrowserSource::search, {}, {}, "tax 2024"},
        {"all files", BrowserSource::all_files, {}, {"All files"}, "tax 2023"},
    };
    const std::vector<std::string_view> rows = {"Browse",  "All files", "reports", "photos", "q3.pdf",
                                                "invoice", "tax 2023",  "family",  "receipts", "travel"};
    for (const Case& c : cases) {
        f.app.browser.source = c.source;
        f.app.browser.current_tag = c.current_tag;
        f.app.browser.active_query = c.query;
        s.frames(2);
        for (std::string_view row : rows) {
            const bool lit = std::find(c.lit.begin(), c.lit.end(), row) != c.lit.end();
            ASSERT_TRUE(colorOf(row).has_value()) << c.name << ": " << row;
            EXPECT_EQ(highlighted(row), lit) << c.name << ": " << row;
        }
    }
}

TEST_F(Sidebar, CountsShowOnlyWhenNotZero) {
    fill();
    s.frames(3);
    // No index adopted: Browse counts 0 documents and shows no count.
    EXPECT_TRUE(s.shows("12"));
    EXPECT_FALSE(s.shows("0"));
    std::size_t numbers = 0;
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(s.probe))
        if (w.kind == "Label" && !w.text.empty() && std::isdigit(static_cast<unsigned char>(w.text[0]))) ++numbers;
    EXPECT_EQ(numbers, 1u) << "receipts counts 0 and travel lies beyond the counts";
    // The count sits at the right end of its row, after the tag's name.
    const vodi::ProbeWidget* name = s.find("Label", "family");
    const vodi::ProbeWidget* count = s.find("Label", "12");
    ASSERT_TRUE(name && count);
    EXPECT_GT(count->rect.x, name->rect.x + name->rect.w - 1);
    EXPECT_NEAR(count->rect.y + count->rect.h / 2, name->rect.y + name->rect.h / 2, 1);

    // Browse counts the documents of the index.
    f.app.browser.doc_meta.put("a.pdf", DocMeta{});
    f.app.browser.doc_meta.put("b/c.pdf", DocMeta{});
    s.frames(2);
    const vodi::ProbeWidget* browse = s.find("Label", "Browse");
    const vodi::ProbeWidget* docs = s.find("Label", "2");
    ASSERT_TRUE(browse && docs);
    EXPECT_NEAR(docs->rect.y + docs->rect.h / 2, browse->rect.y + browse->rect.h / 2, 1);
}

TEST_F(Sidebar, ALongFavouriteNameIsShortenedWithATooltip) {
    const std::string full = "Quarterly reports of the regional offices, all years";
    f.app.favorite_folders = {"work/" + full};
    s.frames(3);
    EXPECT_FALSE(s.shows(full));
    const vodi::ProbeWidget* shown = nullptr;
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(s.probe))
        if (w.kind == "Label" && w.text.ends_with("…")) shown = &w;
    ASSERT_NE(shown, nullptr);
    const std::string_view start(shown->text.data(), shown->text.size() - std::string_view("…").size());
    EXPECT_FALSE(start.empty());
    EXPECT_TRUE(full.starts_with(start)) << shown->text;
    // It fits, and one more character would not have.
    const vodi::Point shown_at = centreOf(*shown);
    const std::string shown_text = shown->text, longer = full.substr(0, start.size() + 1) + "…";
    float shown_w = 0, longer_w = 0;
    during = [&] {
        vodi::Font font = f.win.theme.font_body;
        font.size = 9;
        shown_w = vodi::fontMeasureText(font, shown_text).w;
        longer_w = vodi::fontMeasureText(font, longer).w;
    };
    s.frame();
    during = {};
    EXPECT_LE(shown_w, kFavNameWidth);
    EXPECT_GT(longer_w, kFavNameWidth);

    // Over the row the full name shows.
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, shown_at));
    s.frames(3);
    EXPECT_NE(s.find("TextLayout", full), nullptr);
    // A short name is neither cut nor explained.
    f.app.favorite_folders = {"work/taxes"};
    s.frames(3);
    EXPECT_TRUE(s.shows("taxes"));
    EXPECT_EQ(vodi::probeCount(s.probe, "FloatingTooltip"), 0u);
}

TEST_F(Sidebar, ClicksRecordTheirViewActions) {
    fill();
    f.openSession();
    struct Case {
        std::string_view label;
        BrowserCommandKind kind;
        std::uint64_t index;
    };
    const std::vector<Case> cases = {
        {"Browse", BrowserCommandKind::folder, 0},          {"All files", BrowserCommandKind::all_files, 0},
        {"photos", BrowserCommandKind::favorite_folder, 1}, {"q3.pdf", BrowserCommandKind::favorite_file, 0},
        {"tax 2023", BrowserCommandKind::saved_search, 1},  {"travel", BrowserCommandKind::tag, 2},
    };
    for (const Case& c : cases) {
        f.app.browser_command.reset();
        s.click("Label", c.label);
        ASSERT_TRUE(f.app.browser_command.has_value()) << c.label;
        EXPECT_EQ(f.app.browser_command->kind, c.kind) << c.label;
        EXPECT_EQ(f.app.browser_command->index, c.index) << c.label;
    }
    f.app.browser_command.reset();
    s.click("Label", "Browse");
    EXPECT_EQ(f.app.browser_command->path, f.app.vault.vaultPath);

    EXPECT_FALSE(f.app.shared_requested);
    f.app.browser_command.reset();
    s.click("Label", "Shared with me");
    EXPECT_TRUE(f.app.shared_requested);
    EXPECT_FALSE(f.app.browser_command.has_value());
}

// Without a session only the favourites keep their menu; a favourite's
// removal is recorded by its index in its own list.
TEST_F(Sidebar, ContextMenusWithoutASession) {
    fill();
    rightClick("invoice");
    EXPECT_FALSE(s.shows("Remove saved search"));
    rightClick("family");
    EXPECT_FALSE(s.shows("Rename tag…"));
    EXPECT_FALSE(s.shows("Delete tag"));

    rightClick("photos");
    s.click("Label", "Remove from favorites");
    ASSERT_TRUE(f.app.favorite_change.has_value());
    EXPECT_EQ(f.app.favorite_change->kind, FavoriteChangeKind::remove_folder);
    EXPECT_EQ(f.app.favorite_change->index, 1u);
    s.frames(2);
    EXPECT_FALSE(s.shows("Remove from favorites")) << "choosing closes the menu";

    f.app.favorite_change.reset();
    rightClick("q3.pdf");
    s.click("Label", "Remove from favorites");
    ASSERT_TRUE(f.app.favorite_change.has_value());
    EXPECT_EQ(f.app.favorite_change->kind, FavoriteChangeKind::remove_file);
    EXPECT_EQ(f.app.favorite_change->index, 0u);
}

TEST_F(Sidebar, TagMenuRecordsTheOperationWithTheWholeName) {
    // Longer than the modal's name field: the operation still names the tag
    // itself, not a tag cut short, though the row shows it shortened.
    const std::string long_tag(300, 't');
    f.app.browser.tag_list = {"family", long_tag};
    f.openSession();
    f.app.modal = Modal{ModalKind::operation};

    rightClick("family");
    s.click("Label", "Rename tag…");
    ASSERT_TRUE(f.app.op_request.has_value());
    EXPECT_EQ(f.app.op_request->kind, OpKind::rename_tag);
    EXPECT_EQ(f.app.op_request->subject, "family");
    EXPECT_FALSE(f.app.modal.has_value()) << "the open operation modal closes first";

    std::string shown;
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(s.probe))
        if (w.kind == "Label" && w.text.starts_with("ttt")) shown = w.text;
    EXPECT_TRUE(shown.ends_with("…")) << shown;
    rightClick(shown);
    s.click("Label", "Delete tag");
    ASSERT_TRUE(f.app.op_request.has_value());
    EXPECT_EQ(f.app.op_request->kind, OpKind::delete_tag);
    EXPECT_EQ(f.app.op_request->subject, long_tag);

    // Another modal stays open.
    f.app.modal = Modal{ModalKind::settings};
    rightClick("family");
    s.click("Label", "Rename tag…");
    EXPECT_TRUE(f.app.modal.has_value());
}

TEST_F(Sidebar, RemovingASavedSearchQueuesItsEdit) {
    fill();
    f.openSession();
    rightClick("invoice");
    s.click("Label", "Remove saved search");
    EXPECT_EQ(f.app.browser.saved_searches, (std::vector<std::string>{"tax 2023"}));
    ASSERT_EQ(f.app.fav_queue.size(), 1u);
    EXPECT_EQ(f.app.fav_queue.front().kind, FavKind::remove_saved_search);
    EXPECT_EQ(f.app.fav_queue.front().query, "invoice");
    s.frames(2);
    EXPECT_FALSE(s.shows("invoice"));

    // A query that is not saved, or no session, changes nothing.
    savedSearchToggle(f.app, "invoice", true);
    f.app.vault.session.reset();
    savedSearchToggle(f.app, "tax 2023", true);
    EXPECT_EQ(f.app.browser.saved_searches, (std::vector<std::string>{"tax 2023"}));
    EXPECT_EQ(f.app.fav_queue.size(), 1u);
}

// In one frame: the menu of the first tag chooses "Delete tag" and a click
// lands on the last tag. Both requests are applied.
TEST_F(Sidebar, AClickAndAMenuChoiceInOneFrameBothTakeEffect) {
    fill();
    f.openSession();
    s.frames(2);
    const vodi::ProbeWidget* first = s.find("Label", "family");
    ASSERT_NE(first, nullptr);
    // Open the menu at the row's right end, so that it does not cover the
    // rows' left ends.
    const vodi::Point at = centreOf(*first);
    std::optional<vodi::Point> right_end;
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(s.probe))
        if (w.kind == "Context" && w.rect.y <= at.y && at.y < w.rect.y + w.rect.h)
            right_end = vodi::Point{w.rect.x + w.rect.w - 3, at.y};
    ASSERT_TRUE(right_end.has_value());
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, *right_end));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::press, MouseButton::right));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::release, MouseButton::right));
    s.frames(3);
    const vodi::ProbeWidget* item = s.find("Label", "Delete tag");
    const vodi::ProbeWidget* last = s.find("Label", "travel");
    ASSERT_TRUE(item && last);
    const vodi::Point item_at = centreOf(*item);
    const vodi::Point last_at{last->rect.x + 2, last->rect.y + last->rect.h / 2};
    ASSERT_FALSE(item->rect.x <= last_at.x && last_at.y >= item->rect.y && last_at.y < item->rect.y + item->rect.h)
        << "the menu covers the click";

    f.app.browser_command.reset();
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, item_at));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::release, MouseButton::left));
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, last_at));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::press, MouseButton::left));
    ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, MouseAction::release, MouseButton::left));
    s.frame();
    ASSERT_TRUE(model.view_action.has_value());
    EXPECT_EQ(model.view_action->kind, ViewActionKind::tag);
    EXPECT_EQ(model.view_action->index, 2u);
    ASSERT_TRUE(model.tag_request.has_value());
    EXPECT_EQ(model.tag_request->name, "family");
    ASSERT_TRUE(f.app.browser_command.has_value());
    EXPECT_EQ(f.app.browser_command->kind, BrowserCommandKind::tag);
    EXPECT_EQ(f.app.browser_command->index, 2u);
    ASSERT_TRUE(f.app.op_request.has_value());
    EXPECT_EQ(f.app.op_request->kind, OpKind::delete_tag);
    EXPECT_EQ(f.app.op_request->subject, "family");
}

// The row's fill follows the pointer one frame late, fading toward the
// hover colour; nothing else in the panel has that colour while no row is
// selected.
TEST_F(Sidebar, AHoveredRowTakesTheHoverFill) {
    f.app.browser.source = BrowserSource::search;  // nothing selected
    vodi::reduce_motion = true;
    const vodi::Color hover = palette_current.colors[13];
    auto hoverFillDrawn = [&] {
        for (const vodi::RecordedDraw& d : f.backend.draws)
            if (d.kind != vodi::RenderCommandKind::text && d.color == hover) return true;
        return false;
    };
    s.frames(3);
    EXPECT_FALSE(hoverFillDrawn());
    const vodi::ProbeWidget* browse = s.find("Label", "Browse");
    ASSERT_NE(browse, nullptr);
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, centreOf(*browse)));
    s.frame();
    s.frame();
    EXPECT_TRUE(hoverFillDrawn());
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, {850, 1000}));
    s.frame();
    s.frame();
    EXPECT_FALSE(hoverFillDrawn());
}

// The browsing layout at 800 x 500 with fourteen tags and a status box of
// four lines (its heading, the documents, a failed sync, a failed favourite
// edit): scrolled to its end, the sidebar shows its last tag above the box
// laid over its foot, not under it.
TEST(SidebarBesideStatus, TheLastTagScrollsAboveTheStatusBox) {
    AppFixture f;
    ScreenDriver s{f, [&] { (void)frame(f.app); }};
    f.backend.pixel_size = f.backend.window_size = vodi::Size{800, 500};
    f.app.settings.auto_sync = false;
    f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
    f.openSession();
    std::vector<DocEntry> docs;
    for (int i = 0; i < 14; ++i) {
        const std::string tag = "tag " + std::to_string(10 + i);
        docs.push_back(doc("", "file " + std::to_string(i) + ".pdf", {tag}));
    }
    VaultIndex index = indexOf(std::move(docs));
    adoptWithSearch(f.app, index);
    f.app.vault.index = std::make_shared<const VaultIndex>(std::move(index));
    f.app.vault.indexJob.status.store(static_cast<std::uint8_t>(JobStatus::done), std::memory_order_release);
    f.app.vault.sync.job.error = "NetworkError";
    f.app.vault.sync.job.status.store(static_cast<std::uint8_t>(JobStatus::failed), std::memory_order_release);
    f.app.sync_end_handled = true;
    f.app.fav_error = "NetworkError";
    s.frames(6);
    ASSERT_TRUE(s.shows("Favorite failed: NetworkError") || s.find("TextLayout", "Favorite failed: NetworkError"));

    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{100, 250}));
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -100'000));
        s.frames(3);
    }
    const vodi::ProbeWidget* last = s.find("Label", "tag 23");
    const vodi::ProbeWidget* status = s.find("Label", "STATUS");
    ASSERT_TRUE(last && status);
    EXPECT_LE(last->rect.y + last->rect.h, status->rect.y - 6) << "the last tag above the box's top";
}

}  // namespace
}  // namespace ridaz::test
