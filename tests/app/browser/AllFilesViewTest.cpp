// The All files view frame by frame on the scripted backend, over a small
// index: the chips and the date filter rebuilding the list in the same
// frame, selecting by checkbox, row and heading, the selection bar's counts,
// tooltips and what its icons hand to the editors and the move picker, the
// row icons, a double click, the cells drawn without widgets clicking and
// hovering for their row and drawn only once seen, sorting by location and
// the empty states.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "app/Frame.hpp"
#include "app/browser/AllFilesView.hpp"
#include "app/browser/BrowserActions.hpp"
#include "app/browser/TableGrid.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/SystemMenu.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "vodi/core/FrameProbe.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/testing/ProbeQuery.hpp"
#include "vodi/widgets/GridWidget.hpp"

namespace ridaz::test {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// 2025-01-10 12:00 UTC.
const std::int64_t kNow = daysFromCivil(2025, 1, 10) * kDayMs + kDayMs / 2;
const std::int64_t kToday = daysFromCivil(2025, 1, 10) * kDayMs;
constexpr std::string_view kAddedLabels[] = {"Added: any time", "Added: today", "Added: last 7 days",
                                             "Added: this month", "Added: last month"};

// Newest first: top.pdf, scan.pdf, bank.pdf, note.txt, old.pdf, stmt.pdf.
std::vector<DocEntry> smallVault() {
    return {
        doc("", "top.pdf", {}, kToday + 1000),
        doc("Incoming", "scan.pdf", {}, kToday - 1, "described"),
        doc("Bank", "bank.pdf", {"money"}, kToday - 2 * kDayMs),
        doc("Incoming/2024", "note.txt", {"misc"}, kToday - 3 * kDayMs, "a note"),
        doc("", "old.pdf", {}, kToday - 38 * kDayMs),
        doc("Bank", "stmt.pdf", {}, kToday - 39 * kDayMs),
    };
}

struct AllFiles : ::testing::Test {
    AppFixture f;
    vodi::FrameProbe probe;
    std::int64_t now_ms = kNow;
    std::vector<std::string> opened;

    AllFiles() {
        f.backend.pixel_size = vodi::Size{1000, 700};
        f.backend.window_size = vodi::Size{1000, 700};
        f.win.probe = &probe;
        f.app.opener = [this](std::string_view path) { opened.emplace_back(path); };
        f.app.browser.clock = WallClock{&now_ms, [](void* c) { return *static_cast<std::int64_t*>(c); }};
        useIndex(smallVault());
    }

    void useIndex(std::vector<DocEntry> docs) {
        const VaultIndex index = indexOf(std::move(docs));
        rebuildIndexViews(f.app.browser, index);
        listAllFiles(f.app);
    }

    // One frame: the view, then what the action tail does with a refresh.
    void frame(std::int64_t advance_ns = 16'000'000) {
        vodi::testAdvance(f.backend, advance_ns);
        ASSERT_TRUE(vodi::windowBegin(f.win, std::max(vodi::windowClockNow(f.win), f.win.frame_time_ns)));
        themeApply(f.win, false);
        renderAllFiles(f.app);
        if (f.app.browser_command) {
            EXPECT_EQ(f.app.browser_command->kind, BrowserCommandKind::refresh);
            f.app.browser_command.reset();
            refreshListing(f.app);
        }
        ASSERT_TRUE(vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true}));
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) frame();
    }

    const vodi::ProbeWidget* find(std::string_view kind, std::string_view text) {
        return vodi::probeFind(probe, kind, text);
    }
    static vodi::Point centre(const vodi::RectPhysical& r) { return vodi::Point{r.x + r.w / 2, r.y + r.h / 2}; }
    vodi::Point centreOf(std::string_view kind, std::string_view text) {
        const vodi::ProbeWidget* w = find(kind, text);
        EXPECT_NE(w, nullptr) << kind << " \"" << text << "\"";
        return w ? centre(w->rect) : vodi::Point{};
    }
    void moveTo(vodi::Point p) { ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, p)); }
    void clickAt(vodi::Point p, std::int64_t advance_ns = 16'000'000) {
        moveTo(p);
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
        ASSERT_TRUE(
            vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
        frame(advance_ns);
    }
    void clickLabel(std::string_view text) {
        clickAt(centreOf("Label", text));
        frames(2);
    }
    // The pointer moves onto the icon and rests there before the click, as a
    // hand's would.
    void clickIcon(std::string_view name) {
        for (int step = 0; step < 2; ++step) {
            moveTo(centreOf("Icon", name));
            frames(2);
        }
        clickAt(centreOf("Icon", name));
        frames(2);
    }

    // The icon of that name on the named file's row.
    void clickIconNear(std::string_view icon, std::string_view row_name) {
        const vodi::Point at = iconNear(icon, row_name);
        if (::testing::Test::HasFailure()) return;
        clickAt(at);
        frames(2);
    }

    // The round checkboxes are the only square boxes of their size.
    std::vector<vodi::RectPhysical> checkBoxes() {
        std::vector<vodi::RectPhysical> out;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Box" && w.rect.w == w.rect.h && w.rect.w >= 16 && w.rect.w <= 18) out.push_back(w.rect);
        return out;
    }
    // The checkbox on the row of the named file: the one closest to its name.
    void clickCheck(std::string_view name) {
        const vodi::Point at = centreOf("Label", name);
        const std::vector<vodi::RectPhysical> boxes = checkBoxes();
        ASSERT_FALSE(boxes.empty());
        const auto best = std::ranges::min_element(
            boxes, {}, [&](const vodi::RectPhysical& r) { return std::abs(centre(r).y - at.y); });
        clickAt(centre(*best));
        frames(2);
    }
    // The checkbox of the heading: the topmost.
    void clickHeadingBox() {
        const std::vector<vodi::RectPhysical> boxes = checkBoxes();
        ASSERT_FALSE(boxes.empty());
        clickAt(centre(*std::ranges::min_element(boxes, {}, &vodi::RectPhysical::y)));
        frames(2);
    }

    // Names of the listed files as the last frame drew them, top to bottom.
    std::vector<std::string> shown() {
        std::vector<const vodi::ProbeWidget*> labels;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Label" && (w.text.ends_with(".pdf") || w.text.ends_with(".txt"))) labels.push_back(&w);
        std::ranges::sort(labels, {}, [](const vodi::ProbeWidget* w) { return w->rect.y; });
        std::vector<std::string> out;
        for (const vodi::ProbeWidget* w : labels) out.push_back(w->text);
        return out;
    }
    std::size_t checkedCount() {
        std::size_t n = 0;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe)) n += w.kind == "Icon" && w.text == "check";
        return n;
    }
    // The labels drawn on the named file's row right of its name, left to
    // right: Type, Size, Location, Date (a wrapped location adds lines below).
    std::vector<vodi::ProbeWidget> rowTexts(std::string_view name) {
        std::vector<vodi::ProbeWidget> out;
        const vodi::ProbeWidget* n = find("Label", name);
        EXPECT_NE(n, nullptr) << name;
        if (!n) return out;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Label" && std::abs(w.rect.y - n->rect.y) < 2 && w.rect.x > n->rect.x + n->rect.w)
                out.push_back(w);
        std::ranges::sort(out, {}, [](const vodi::ProbeWidget& w) { return w.rect.x; });
        return out;
    }
    // The buttons of the last frame within the named file's row.
    std::size_t buttonsOnRowOf(std::string_view name) {
        const std::vector<vodi::ProbeWidget> texts = rowTexts(name);
        if (texts.empty()) return 0;
        const float top = find("Label", name)->rect.y - 5, bottom = top + 60;
        std::size_t n = 0;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            n += w.kind == "Button" && centre(w.rect).y > top && centre(w.rect).y < bottom && w.rect.x > texts.back().rect.x;
        return n;
    }
    // The centre of the named icon nearest the named file's row.
    vodi::Point iconNear(std::string_view icon, std::string_view row_name) {
        const vodi::Point row = centreOf("Label", row_name);
        const vodi::ProbeWidget* best = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Icon" && w.text == icon &&
                (!best || std::abs(centre(w.rect).y - row.y) < std::abs(centre(best->rect).y - row.y)))
                best = &w;
        EXPECT_NE(best, nullptr) << icon;
        return best ? centre(best->rect) : vodi::Point{};
    }
    void select(std::initializer_list<const char*> rel_paths) {
        for (const char* p : rel_paths) f.app.selection.emplace(p);
    }
    std::string abs(std::string_view rel) const { return f.app.vault.vaultPath + "/" + std::string(rel); }
};

// ---- Filters ----------------------------------------------------------------------------------

// Each chip and each date choice rebuilds the list in the frame of the
// click; a second click on a chip switches it off again.
TEST_F(AllFiles, ChipsAndTheDateFilterNarrowTheList) {
    frames(3);
    EXPECT_EQ(shown(), (std::vector<std::string>{"top.pdf", "scan.pdf", "bank.pdf", "note.txt", "old.pdf", "stmt.pdf"}));

    struct Case {
        const char* chip;
        std::vector<std::string> expected;
    };
    const Case chips[] = {
        {"Missing tags", {"top.pdf", "scan.pdf", "old.pdf", "stmt.pdf"}},
        {"Missing description", {"top.pdf", "bank.pdf", "old.pdf", "stmt.pdf"}},
        {"Unfiled", {"top.pdf", "scan.pdf", "note.txt", "old.pdf"}},
    };
    const vodi::Color on_text = palette_current.colors[15];
    for (const Case& c : chips) {
        clickAt(centreOf("Label", c.chip));
        // Rebuilt by the action tail of the clicking frame already.
        std::vector<std::string> listed;
        for (const MirrorEntry& e : f.app.browser.listing) listed.push_back(e.name);
        EXPECT_EQ(listed, c.expected) << c.chip;
        f.backend.draws.clear();
        frames(2);
        EXPECT_EQ(shown(), c.expected) << c.chip;
        const std::vector<std::string> active = textsDrawnIn(f.backend, on_text);
        EXPECT_NE(std::ranges::find(active, c.chip), active.end()) << c.chip << " drawn as active";
        clickLabel(c.chip);
        EXPECT_EQ(shown().size(), 6u) << c.chip << " switched off";
    }

    struct DateCase {
        const char* choice;
        AddedFilter filter;
        std::vector<std::string> expected;
    };
    const DateCase dates[] = {
        // Everything filed before 00:00 UTC of the day goes, scan.pdf by one ms.
        {"Added: today", AddedFilter::today, {"top.pdf"}},
        {"Added: last 7 days", AddedFilter::last_7_days, {"top.pdf", "scan.pdf", "bank.pdf", "note.txt"}},
        {"Added: last month", AddedFilter::last_month, {"old.pdf", "stmt.pdf"}},
        {"Added: any time", AddedFilter::any,
         {"top.pdf", "scan.pdf", "bank.pdf", "note.txt", "old.pdf", "stmt.pdf"}},
    };
    for (const DateCase& c : dates) {
        // The button shows the current choice; the list's entry is the last label of the text.
        clickAt(centreOf("Label", kAddedLabels[static_cast<std::size_t>(f.app.browser.filter_added)]));
        frames(3);
        const vodi::ProbeWidget* entry = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Label" && w.text == c.choice) entry = &w;
        ASSERT_NE(entry, nullptr) << c.choice;
        clickAt(centre(entry->rect));
        EXPECT_EQ(f.app.browser.filter_added, c.filter) << c.choice;
        frames(3);
        EXPECT_EQ(shown(), c.expected) << c.choice;
    }
}

// ---- Selection ------------------------------------------------------------------------------

// The heading's box selects every listed file and turns into the deselect
// button, which empties the selection, hidden files included.
// A narrow window still shows every column whole: the location and the
// name give way, the dates and the last heading stay in the window.
TEST_F(AllFiles, ANarrowWindowKeepsEveryColumnInView) {
    for (float width : {560.0f, 1000.0f}) {
        f.backend.pixel_size = vodi::Size{width, 500};
        f.backend.window_size = vodi::Size{width, 500};
        frames(4);
        const vodi::ProbeWidget* added = find("Label", "Added");
        ASSERT_NE(added, nullptr);
        EXPECT_LE(added->rect.x + added->rect.w, width) << width;
        std::size_t dates = 0;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe)) {
            if (w.kind != "Label" || w.text.size() != 10 || w.text[4] != '-') continue;
            ++dates;
            EXPECT_FALSE(vodi::probeCutAcross(w)) << w.text << " at " << width;
            EXPECT_LE(w.rect.x + w.rect.w, width) << w.text << " at " << width;
        }
        EXPECT_GT(dates, 0u);
    }
}

// In a narrow window long names, descriptions and locations wrap inside
// their rows instead of running under the next column, every heading stays whole, and
// a selection bar without room beside the chips goes under them.
TEST_F(AllFiles, ANarrowWindowWrapsLongTextsAndMovesTheSelectionBarBelowTheChips) {
    useIndex({
        doc("Household bills/Electricity and gas", "Electricity bill for the whole of March.pdf", {"bills", "housing"},
            kToday - 1,
            "Paid by transfer on the first working day"),
        doc("", "short.pdf", {}, kToday - 2),
    });
    select({"Household bills/Electricity and gas/Electricity bill for the whole of March.pdf", "short.pdf"});
    for (float width : {600.0f, 1000.0f}) {
        f.backend.pixel_size = vodi::Size{width, 500};
        f.backend.window_size = vodi::Size{width, 500};
        frames(6);
        const std::vector<vodi::ProbeWidget> last = vodi::probeLastFrame(probe);
        for (const vodi::ProbeWidget& w : last) {
            if (w.kind != "Label") continue;
            EXPECT_FALSE(vodi::probeCutAcross(w)) << w.text << " at " << width;
            EXPECT_LE(w.rect.x + w.rect.w, width) << w.text << " at " << width;
        }
        for (std::string_view heading : {"Name", "Type", "Size", "Location", "Added"})
            EXPECT_NE(find("Label", heading), nullptr) << heading << " at " << width;
        // The wrapped texts end above the next row's name.
        const vodi::ProbeWidget* next = find("Label", "short.pdf");
        ASSERT_NE(next, nullptr);
        const std::string_view texts =
            "Electricity bill for the whole of March.pdf Paid by transfer on the first working day "
            "Household bills/Electricity and gas";
        std::size_t lines = 0;
        for (const vodi::ProbeWidget& w : last) {
            if (w.kind == "Label" && w.text.size() > 3 && texts.find(w.text) != std::string_view::npos) {
                ++lines;
                EXPECT_LE(w.rect.y + w.rect.h, next->rect.y) << w.text << " at " << width;
            }
        }
        EXPECT_GE(lines, width < 900 ? 4u : 2u) << "the long texts wrap in the narrow window";
        // The selection bar lies beside the dropdown or wholly under it.
        const vodi::ProbeWidget* selected = find("Label", "2 selected");
        const vodi::ProbeWidget* chip = find("Label", "Unfiled");
        ASSERT_TRUE(selected && chip);
        const bool beside = selected->rect.y < chip->rect.y + chip->rect.h;
        EXPECT_EQ(beside, width > 900) << width;
    }
}

// Mend: a type longer than its column ("COPYRIGHT" of *.copyright) was cut
// off unseen, and the Location column wrapped "Incoming/docs-import" after
// its 19th character in a window with room to spare. A type that does not
// fit now ends in "…", drawn as it was laid out, and the Location
// column widens to a folder that fits beside the name; where the window is
// too narrow for that it gives way to the name and ends in "…".
TEST_F(AllFiles, LongTypesEndInAnEllipsisAndAFolderShowsOnOneLineWhereItFits) {
    useIndex({doc("Incoming/docs-import", "bash.copyright-notice", {}, kToday - 1), doc("", "x.pdf", {}, kToday - 2)});
    for (float width : {600.0f, 1000.0f}) {
        SCOPED_TRACE(width);
        f.backend.pixel_size = f.backend.window_size = vodi::Size{width, 500};
        frames(4);
        f.backend.draws.clear();
        frame();
        const vodi::ProbeWidget* type = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe)) {
            if (w.kind != "Label") continue;
            EXPECT_FALSE(vodi::probeCutAcross(w)) << w.text;
            if (w.text.starts_with("COPY")) type = &w;
        }
        ASSERT_NE(type, nullptr);
        EXPECT_TRUE(type->text.ends_with("…")) << type->text;
        EXPECT_GT(type->text.size(), std::string_view("C…").size()) << "as much of it as fits";
        bool drawn = false;
        for (const vodi::RecordedDraw& d : f.backend.draws) {
            if (d.kind != vodi::RenderCommandKind::text || !d.text.starts_with("COPY")) continue;
            drawn = true;
            EXPECT_TRUE(d.text.ends_with("…")) << d.text << ": what the renderer was given";
        }
        EXPECT_TRUE(drawn);
        if (width > 900) {
            EXPECT_NE(find("Label", "Incoming/docs-import"), nullptr) << "the folder on one line";
        } else {
            const std::string_view folder = "Incoming/docs-import";
            std::string start;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
                if (w.kind == "Label" && w.text.ends_with("…") && w.text.size() > std::string_view("I…").size() &&
                    folder.starts_with(w.text.substr(0, w.text.size() - std::string_view("…").size())))
                    start = w.text;
            EXPECT_FALSE(start.empty()) << "the folder's start and an ellipsis";
        }
    }
}

TEST_F(AllFiles, HeadingSelectsAllListedAndDeselectsEverything) {
    f.app.browser.filter_unfiled = true;
    listAllFiles(f.app);
    select({"Bank/bank.pdf"});  // hidden by the filter
    frames(3);
    EXPECT_EQ(find("Icon", "deselect"), nullptr);
    EXPECT_EQ(find("Label", "1 selected"), nullptr) << "a hidden file is not counted";
    clickHeadingBox();
    EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{"top.pdf", "Incoming/scan.pdf",
                                                                    "Incoming/2024/note.txt", "old.pdf"}))
        << "exactly the listed files";
    EXPECT_NE(find("Label", "4 selected"), nullptr);
    EXPECT_EQ(checkedCount(), 4u);
    EXPECT_NE(find("Icon", "deselect"), nullptr);

    select({"Bank/bank.pdf"});
    clickIcon("deselect");
    EXPECT_TRUE(f.app.selection.empty());
    EXPECT_EQ(checkedCount(), 0u);
    EXPECT_EQ(find("Icon", "deselect"), nullptr);
}

// A click on a checkbox or on a row toggles that row alone and keeps the
// rest; a double click opens the file and leaves its box as it was.
TEST_F(AllFiles, ClicksToggleOneRowAndADoubleClickOpens) {
    frames(3);
    clickCheck("bank.pdf");
    clickLabel("old.pdf");
    EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{"Bank/bank.pdf", "old.pdf"}));
    EXPECT_NE(find("Label", "2 selected"), nullptr);
    clickCheck("bank.pdf");
    EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{"old.pdf"}));

    frames(30);  // well apart from the last click
    const vodi::Point at = centreOf("Label", "top.pdf");
    clickAt(at);
    clickAt(at, 200'000'000);
    EXPECT_EQ(opened, (std::vector<std::string>{abs("top.pdf")}));
    EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{"old.pdf"}));
    EXPECT_FALSE(f.app.table.last_click_row);
}

// ---- Selection bar ------------------------------------------------------------------------------

// The count, the tag tooltip and whether the folder can be tagged instead
// follow the selected files' folders; what each icon hands over follows the count.
TEST_F(AllFiles, SelectionBarOffersWhatTheSelectionAllows) {
    struct Case {
        std::vector<const char*> selected;
        const char* count;
        const char* tag_tip;
        std::optional<std::string> folder;  // the folder tag target; none: not offered
    };
    const Case cases[] = {
        {{"Bank/bank.pdf", "Bank/stmt.pdf"}, "2 selected", "Tag", "Bank"},
        {{"Bank/bank.pdf", "Incoming/scan.pdf"}, "2 selected", "Tag", std::nullopt},
        {{"top.pdf", "old.pdf"}, "2 selected", "Tag", ""},
        {{"Incoming/2024/note.txt"}, "1 selected", "Tag / Describe", "Incoming/2024"},
        {{"Incoming/scan.pdf", "Incoming/2024/note.txt"}, "2 selected", "Tag", std::nullopt},
    };
    for (const Case& c : cases) {
        clearSelection(f.app);
        f.app.folder_tags_target.reset();
        for (const char* p : c.selected) f.app.selection.emplace(p);
        frames(3);
        EXPECT_NE(find("Label", c.count), nullptr) << c.count;
        EXPECT_NE(find("Icon", c.tag_tip), nullptr) << c.tag_tip;
        EXPECT_EQ(find("Icon", "Tag folder instead") != nullptr, c.folder.has_value()) << c.selected.front();
        if (!c.folder) continue;
        clickIcon("Tag folder instead");
        EXPECT_EQ(f.app.folder_tags_target, c.folder) << c.selected.front();
    }
}

TEST_F(AllFiles, TagAndMoveHandOneFileOrTheListInListingOrder) {
    select({"old.pdf"});
    frames(3);
    clickIcon("Tag / Describe");
    EXPECT_EQ(f.app.meta_editor_target, "old.pdf");
    clickIcon("Move to folder");
    EXPECT_EQ(f.app.move_target, abs("old.pdf"));
    EXPECT_FALSE(f.app.tag_selection_target);
    EXPECT_FALSE(f.app.move_selection_target);

    select({"Bank/stmt.pdf", "top.pdf"});
    frames(2);
    clickIcon("Tag");
    EXPECT_EQ(f.app.tag_selection_target, (std::vector<std::string>{"top.pdf", "old.pdf", "Bank/stmt.pdf"}));
    clickIcon("Move to folder");
    EXPECT_EQ(f.app.move_selection_target,
              (std::vector<std::string>{abs("top.pdf"), abs("old.pdf"), abs("Bank/stmt.pdf")}));
    EXPECT_EQ(f.app.selection.size(), 3u) << "the editors, not the bar, change the selection";
}

// A selected file that a filter hides is neither counted nor handed over,
// and shows selected again once the filter is off.
TEST_F(AllFiles, HiddenSelectedFilesStaySelectedButAreNotActedOn) {
    select({"Bank/bank.pdf", "top.pdf"});
    frames(3);
    EXPECT_NE(find("Label", "2 selected"), nullptr);
    clickLabel("Unfiled");
    EXPECT_NE(find("Label", "1 selected"), nullptr);
    EXPECT_EQ(checkedCount(), 1u);
    clickIcon("Tag / Describe");
    EXPECT_EQ(f.app.meta_editor_target, "top.pdf");
    EXPECT_FALSE(f.app.tag_selection_target);
    EXPECT_TRUE(f.app.selection.contains("Bank/bank.pdf"));
    clickLabel("Unfiled");
    EXPECT_NE(find("Label", "2 selected"), nullptr);
    EXPECT_EQ(checkedCount(), 2u);
}

// ---- Row icons ------------------------------------------------------------------------------------

// The hovered row's icons are buttons: tagging takes the relative path,
// moving the absolute one. Other rows show the icons without input.
TEST_F(AllFiles, RowIconsOfTheHoveredRowHandOverItsPaths) {
    frames(3);
    moveTo(centreOf("Label", "note.txt"));
    frames(3);
    ASSERT_TRUE(f.app.table.hovered_row);
    // The hovered row's icons stand where every other row's do: they turn
    // into buttons without moving under the pointer.
    for (std::string_view icon : {"Tag / Describe", "Move"}) {
        std::vector<float> centres;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Icon" && w.text == icon) centres.push_back(w.rect.x + w.rect.w / 2);
        ASSERT_EQ(centres.size(), 6u) << icon;
        for (float x : centres) EXPECT_NEAR(x, centres.front(), 0.5f) << icon;
    }
    clickIconNear("Tag / Describe", "note.txt");
    EXPECT_EQ(f.app.meta_editor_target, "Incoming/2024/note.txt");
    EXPECT_TRUE(f.app.selection.empty()) << "the icon is no click on the row";

    // A click on another row's icon, made as the pointer reaches it, is
    // that row's.
    clickIconNear("Move", "bank.pdf");
    EXPECT_EQ(f.app.move_target, abs("Bank/bank.pdf"));
}

// The pointer resting on a row icon shows its tooltip; the click ends it,
// though the pointer stays where it was, so it does not sit over the move
// picker that the click opens.
TEST_F(AllFiles, AClickOnARowIconEndsItsTooltip) {
    frames(3);
    moveTo(centreOf("Label", "bank.pdf"));
    frames(3);
    const vodi::Point at = iconNear("Move", "bank.pdf");
    moveTo(at);
    frames(3);
    ASSERT_NE(find("FloatingTooltip", ""), nullptr) << "the tooltip of the icon under the pointer";
    clickAt(at);
    EXPECT_EQ(find("FloatingTooltip", ""), nullptr) << "in the frame of the click";
    frames(3);
    EXPECT_EQ(f.app.move_target, abs("Bank/bank.pdf"));
    EXPECT_EQ(find("FloatingTooltip", ""), nullptr) << "while the pointer rests on the icon";
}

// The plain cells are drawn without widgets but click as the name does: a
// click toggles the row, a double click opens the file and leaves the row
// as it was.
TEST_F(AllFiles, PlainCellsClickAndDoubleClickLikeTheName) {
    struct Case {
        const char* name;
        const char* rel_path;
        std::size_t column;  // of the row's texts: Type, Size, Location, Date
    } cases[] = {
        {"bank.pdf", "Bank/bank.pdf", 0},
        {"old.pdf", "old.pdf", 1},
        {"scan.pdf", "Incoming/scan.pdf", 2},
        {"stmt.pdf", "Bank/stmt.pdf", 3},
    };
    frames(3);
    for (const Case& c : cases) {
        clearSelection(f.app);
        opened.clear();
        frames(30);  // well apart from the last click
        const std::vector<vodi::ProbeWidget> texts = rowTexts(c.name);
        ASSERT_EQ(texts.size(), 4u) << c.name;
        const vodi::Point at = centre(texts[c.column].rect);
        clickAt(at);
        EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{c.rel_path})) << c.name << " " << c.column;
        frames(30);
        clickAt(at);
        clickAt(at, 200'000'000);
        EXPECT_EQ(opened, (std::vector<std::string>{abs(c.rel_path)})) << c.name << " " << c.column;
        EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{c.rel_path})) << c.name << " " << c.column;
    }
}

// Two clicks on a row's checkbox within the double-click time tick and
// untick it, and open nothing.
TEST_F(AllFiles, TwoQuickClicksOnACheckboxOpenNothing) {
    frames(3);
    const vodi::Point name = centreOf("Label", "bank.pdf");
    const std::vector<vodi::RectPhysical> boxes = checkBoxes();
    ASSERT_FALSE(boxes.empty());
    const vodi::Point at = centre(*std::ranges::min_element(
        boxes, {}, [&](const vodi::RectPhysical& r) { return std::abs(centre(r).y - name.y); }));
    clickAt(at);
    EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{"Bank/bank.pdf"}));
    clickAt(at, 200'000'000);
    EXPECT_TRUE(f.app.selection.empty());
    EXPECT_TRUE(opened.empty());
    // Nor does a click on the row right after: the ticks left nothing pending.
    clickAt(centreOf("Label", "bank.pdf"), 100'000'000);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(f.app.selection, (std::set<std::string, std::less<>>{"Bank/bank.pdf"}));
}

// Anywhere on a row, not only on its name, the pointer makes the row the
// hovered one: its icons turn into buttons where they stood.
TEST_F(AllFiles, ThePointerAnywhereOnARowHoversIt) {
    struct Case {
        const char* what;
        std::function<vodi::Point(AllFiles&)> where;
    } cases[] = {
        {"type", [](AllFiles& t) { return centre(t.rowTexts("bank.pdf").at(0).rect); }},
        {"date", [](AllFiles& t) { return centre(t.rowTexts("bank.pdf").at(3).rect); }},
        {"idle icon", [](AllFiles& t) { return t.iconNear("Move", "bank.pdf"); }},
    };
    frames(3);
    for (const Case& c : cases) {
        moveTo(centreOf("Label", "scan.pdf"));
        frames(3);
        ASSERT_EQ(buttonsOnRowOf("bank.pdf"), 0u) << c.what;
        const vodi::Point tag = iconNear("Tag / Describe", "bank.pdf"), move = iconNear("Move", "bank.pdf");
        moveTo(c.where(*this));
        frames(3);
        EXPECT_EQ(buttonsOnRowOf("bank.pdf"), 2u) << c.what;
        EXPECT_EQ(buttonsOnRowOf("scan.pdf"), 0u) << c.what;
        EXPECT_EQ(f.app.table.hovered_row, std::optional<std::uint64_t>{2}) << c.what;
        const vodi::Point tag_now = iconNear("Tag / Describe", "bank.pdf"), move_now = iconNear("Move", "bank.pdf");
        EXPECT_NEAR(tag_now.x, tag.x, 0.5f) << c.what;
        EXPECT_NEAR(tag_now.y, tag.y, 0.5f) << c.what;
        EXPECT_NEAR(move_now.x, move.x, 0.5f) << c.what;
        EXPECT_NEAR(move_now.y, move.y, 0.5f) << c.what;
    }
}

// Rows built ahead for the next scroll draw their names only; a row draws
// its plain cells and checkbox in every frame it is seen in, the first
// included, while the wheel brings it into view.
TEST_F(AllFiles, RowsAheadOfTheViewDrawTheirPlainCellsOnlyOnceSeen) {
    std::vector<DocEntry> docs;
    for (int i = 0; i < 300; ++i) docs.push_back(doc("Bank", "file-" + std::to_string(i) + ".pdf", {}, kToday - i * 60'000));
    useIndex(std::move(docs));
    moveTo(vodi::Point{-10, -10});
    frames(8);
    std::size_t ahead = 0, first_seen_with_cells = 0;
    std::set<std::string> were_ahead;
    const auto check = [&](int step) {
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe)) {
            if (w.kind != "Label" || !w.text.starts_with("file-")) continue;
            const std::size_t texts = rowTexts(w.text).size();
            if (!vodi::rectEmpty(vodi::rectIntersect(w.rect, w.clip))) {
                EXPECT_EQ(texts, 4u) << w.text << " step " << step;
                if (were_ahead.erase(w.text) > 0) first_seen_with_cells += texts == 4;
            } else if (w.rect.y >= w.clip.y + w.clip.h + 4) {  // the row's top, above its padding, unseen too
                EXPECT_EQ(texts, 0u) << w.text << " step " << step;
                were_ahead.insert(w.text);
                ++ahead;
            }
        }
        // A checkbox stands in the middle of its row: none lies further
        // below the view than half a row.
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(probe))
            if (w.kind == "Box" && w.rect.w == w.rect.h && w.rect.w >= 16 && w.rect.w <= 18) {
                EXPECT_LT(w.rect.y, w.clip.y + w.clip.h + 20) << "a checkbox ahead of the view, step " << step;
            }
    };
    check(0);
    ASSERT_GT(ahead, 0u) << "rows are built beyond the view";
    moveTo(centreOf("Label", "file-3.pdf"));
    frames(2);
    for (int step = 1; step <= 12; ++step) {
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -3));
        frame();
        check(step);
    }
    EXPECT_GT(first_seen_with_cells, 0u) << "some rows came into view while scrolling";
}

// Scrolling brings rows to new places; their round checkboxes and rings
// replay from the meshes kept for the first screen rather than keeping new
// ones for every offset.
TEST_F(AllFiles, ScrollingKeepsNoNewMeshesForTheRowsRoundShapes) {
    f.win.render_ops = vodi::renderOpsWithText();  // the real tessellators, which keep meshes
    std::vector<DocEntry> docs;
    for (int i = 0; i < 300; ++i) docs.push_back(doc("Bank", "file-" + std::to_string(i) + ".pdf", {}, kToday - i * 60'000));
    useIndex(std::move(docs));
    frames(8);
    moveTo(centreOf("Label", "file-3.pdf"));
    frames(3);
    const std::size_t kept = f.win.kept_meshes.meshes.size();
    ASSERT_GT(kept, 0u);
    const auto firstSeen = [&] {
        for (const std::string& name : shown()) {
            const vodi::ProbeWidget* w = find("Label", name);
            if (!vodi::rectEmpty(vodi::rectIntersect(w->rect, w->clip))) return name;
        }
        return std::string();
    };
    const std::string top = firstSeen();
    for (int step = 0; step < 12; ++step) {
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -3));
        frames(2);
    }
    ASSERT_NE(firstSeen(), top) << "the table scrolled";
    EXPECT_EQ(f.win.kept_meshes.meshes.size(), kept);
}

// ---- Sorting ---------------------------------------------------------------------------------------

TEST_F(AllFiles, SortingByLocationPutsTheVaultTopFirstAndNamesWithinAFolder) {
    frames(3);
    const vodi::Point heading = centreOf("Label", "Location");
    clickAt(heading);
    frames(3);
    EXPECT_EQ(f.app.table.sort_column, ColumnKind::location);
    f.backend.draws.clear();
    frame();
    const std::vector<std::string> plain = textsDrawnIn(f.backend, palette_current.colors[8]);
    const std::vector<std::string> accent = textsDrawnIn(f.backend, palette_current.colors[9]);
    EXPECT_NE(std::ranges::find(plain, "Name"), plain.end());
    EXPECT_NE(std::ranges::find(accent, "Location"), accent.end()) << "the sorted heading stands out";
    EXPECT_EQ(shown(), (std::vector<std::string>{"old.pdf", "top.pdf", "bank.pdf", "stmt.pdf", "scan.pdf", "note.txt"}));
    // Locations read "(root)" at the top of the vault and the folder below it elsewhere.
    EXPECT_NE(find("Label", "(root)"), nullptr);
    EXPECT_NE(find("Label", "Incoming/2024"), nullptr);

    clickAt(centreOf("Label", "Added"));
    frames(1);
    clickAt(centreOf("Label", "Added"));
    frames(3);
    EXPECT_EQ(f.app.table.sort_direction, vodi::SortDirection::descending);
    EXPECT_EQ(shown(), (std::vector<std::string>{"top.pdf", "scan.pdf", "bank.pdf", "note.txt", "old.pdf", "stmt.pdf"}));
}

// ---- Empty states --------------------------------------------------------------------------------

// A big vault at rest: once the new list has settled, a frame without
// input asks for no other, and no frame builds the rows again until the
// documents or the filters change; the pointer over the rows, the wheel
// and a new sort order use the rows already built.
TEST_F(AllFiles, AtRestTheViewAsksForNoFrameAndKeepsItsRows) {
    std::vector<DocEntry> docs;
    for (int i = 0; i < 10'000; ++i)
        docs.push_back(doc(i % 3 == 0 ? "Bank" : "Incoming/2024", "file-" + std::to_string(i) + ".pdf",
                           i % 10 == 0 ? std::vector<std::string>{"tax", "paid"} : std::vector<std::string>{},
                           kToday - i * 60'000, i % 7 == 0 ? "described" : ""));
    useIndex(std::move(docs));
    moveTo(vodi::Point{-10, -10});  // the pointer outside the window
    frames(12);
    const std::uint64_t built = f.app.af_rows_built;
    for (int i = 0; i < 3; ++i) {
        vodi::testAdvance(f.backend, 16'000'000);
        ASSERT_TRUE(vodi::windowBegin(f.win, std::max(vodi::windowClockNow(f.win), f.win.frame_time_ns)));
        themeApply(f.win, false);
        renderAllFiles(f.app);
        auto wait = vodi::windowEnd(f.win, vodi::WindowEndOptions{false, true});
        ASSERT_TRUE(wait);
        EXPECT_FALSE(wait->has_value()) << "frame " << i << " at rest asked for another in " << wait->value_or(0)
                                        << " us";
    }
    EXPECT_EQ(f.app.af_rows_built, built) << "frames at rest built the rows again";

    moveTo(centreOf("Label", "file-3.pdf"));
    frames(3);
    ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -3));
    frames(3);
    f.app.table.sort_column = ColumnKind::name;
    f.app.table.sort_direction = vodi::SortDirection::ascending;
    frames(3);
    EXPECT_EQ(f.app.af_rows_built, built) << "hover, wheel and sort built the rows again";

    clickLabel("Missing tags");
    EXPECT_EQ(f.app.af_rows_built, built + 1) << "a filter builds the rows once";
    EXPECT_EQ(f.app.af_rows.size(), 9'000u);
}

// Rows up to 400 beyond the view are built with it, enough for a wheel
// step; those further down only take their room.
TEST_F(AllFiles, RowsAreBuiltUpToFourHundredBeyondTheView) {
    std::vector<DocEntry> docs;
    for (int i = 0; i < 300; ++i) docs.push_back(doc("Bank", "file-" + std::to_string(i) + ".pdf", {}, kToday - i * 60'000));
    useIndex(std::move(docs));
    moveTo(vodi::Point{-10, -10});
    frames(8);
    const std::vector<std::string> names = shown();
    ASSERT_FALSE(names.empty());
    const float first = find("Label", names.front())->rect.y;
    const float last = find("Label", names.back())->rect.y;
    // The window is 700 high, so the view is less; the filter bar and the
    // headings take the rest.
    EXPECT_GT(last - first, 700.0f);
    EXPECT_LE(last - first, 700.0f + 400.0f);
}

// Enter on the row that holds the focus toggles it as a click does, also
// once the wheel has scrolled it just out of view, where it is built but
// not drawn.
TEST_F(AllFiles, EnterTogglesTheFocusedRowInViewAndJustOutOfIt) {
    std::vector<DocEntry> docs;
    for (int i = 0; i < 60; ++i) docs.push_back(doc("Bank", "file-" + std::to_string(i) + ".pdf", {}, kToday - i * 60'000));
    useIndex(std::move(docs));
    frames(8);
    using Selection = std::set<std::string, std::less<>>;
    const auto enter = [&] {
        frame(500'000'000);  // well apart from the last click: no double click
        ASSERT_TRUE(vodi::addEventKey(f.win, vodi::KeyEvent{0, vodi::Key::enter, vodi::KeyAction::down}));
        frames(2);
    };
    clickLabel("file-0.pdf");
    ASSERT_EQ(f.app.selection, Selection{"Bank/file-0.pdf"});
    enter();
    EXPECT_EQ(f.app.selection, Selection{}) << "in view";

    const auto outOfView = [&] {
        const vodi::ProbeWidget* row = find("Label", "file-0.pdf");
        return row && row->rect.y + row->rect.h <= row->clip.y;
    };
    moveTo(centreOf("Label", "file-3.pdf"));
    frames(2);
    // A notch of the wheel scrolls 40, as the window's events hand it over.
    for (int notch = 0; notch < 6 && !outOfView(); ++notch) {
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, false, -40));
        frames(2);
    }
    ASSERT_TRUE(outOfView()) << "the row scrolled just out of view, still built";
    enter();
    EXPECT_EQ(f.app.selection, Selection{"Bank/file-0.pdf"}) << "just out of view";
    EXPECT_TRUE(opened.empty());
}

TEST_F(AllFiles, EmptyListAndListingErrorReplaceTheTable) {
    f.app.browser.filter_added = AddedFilter::today;
    f.app.browser.filter_missing_description = true;
    useIndex({doc("", "a.pdf", {}, kToday - 1)});
    frames(3);
    EXPECT_NE(find("Label", "No files match the current filters."), nullptr);
    EXPECT_TRUE(checkBoxes().empty());

    f.app.browser.listing_error = "Vault folder missing";
    f.backend.draws.clear();
    frames(2);
    const std::vector<std::string> red = textsDrawnIn(f.backend, palette_current.colors[23]);
    EXPECT_NE(std::ranges::find(red, "Vault folder missing"), red.end());
    EXPECT_NE(find("Label", "Run `ridaz sync head --run` to populate the vault; the view refreshes automatically."),
              nullptr);
    EXPECT_EQ(find("Label", "No files match the current filters."), nullptr);
    // The filter bar stays usable.
    clickLabel("Missing description");
    EXPECT_FALSE(f.app.browser.filter_missing_description);
}

// ---- In the program's window ------------------------------------------------------------------

// All files as the program shows it, beside the sidebar, through the whole
// frame, over real files of an open vault.
struct AllFilesInTheWindow : ::testing::Test {
    AppFixture f;
    ScreenDriver screen{f, [this] { (void)frame(f.app); }};
    std::vector<std::string> names;
    std::vector<DocEntry> filed;

    AllFilesInTheWindow() {
        f.browseWithIndex();
        file({
            doc("Übersetzungen", "Übersetzungen Mietvertrag Hausverwaltung 2024.pdf", {}, kToday - 1),
            doc("Verträge und Urkunden/Übersetzungen", "Lebensversicherung Nachtrag.pdf", {}, kToday - 2),
            doc("Incoming", "xserver-xorg-video-intel.copyright", {}, kToday - 3),
            doc("", "GPL-3", {}, kToday - 4),
            doc("Household bills/Electricity and gas", "Electricity bill for the whole of March.pdf", {}, kToday - 5),
        });
    }

    // Writes the documents' files into the vault and opens All files over
    // an index of every document filed so far.
    void file(const std::vector<DocEntry>& docs) {
        for (const DocEntry& d : docs) {
            names.push_back(d.filename);
            filed.push_back(d);
            const std::string dir = f.app.vault.vaultPath + (d.folder.empty() ? "" : "/" + d.folder);
            std::filesystem::create_directories(dir);
            std::ofstream(dir + "/" + d.filename) << std::string(2048, 'x');
        }
        adoptWithSearch(f.app, indexOf(filed));
        applyViewAction(f.app, ViewAction{ViewActionKind::all_files, 0, {}});
    }

    // Whether `at` is where a line of `name` may start or end: an end of
    // the name, a blank, or where one of its words ends ("-", "_", "/",
    // "+" or "," before, "." after).
    static bool wordBoundary(std::string_view name, std::size_t at) {
        if (at == 0 || at == name.size()) return true;
        const char before = name[at - 1], after = name[at];
        return before == ' ' || after == ' ' || after == '.' || std::string_view("-_/+,").find(before) != std::string_view::npos;
    }
};

// Mend: at 800 wide the first tick put "1 selected" on a line of its own
// under the chips and moved the table 39 down (and back up at the untick),
// so a quick second click landed on another row. The filter bar keeps its
// height whatever is selected: the rows stand where they stood, and a quick
// second tick lands on the row aimed at.
TEST_F(AllFilesInTheWindow, TickingARowMovesNoRow) {
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{980, 660}, vodi::Size{600, 420}}) {
        SCOPED_TRACE(size.w);
        clearSelection(f.app);
        screen.resize(size);
        screen.frames(8);
        // The top of each line of the listed names, and the round checkbox
        // beside each row.
        const auto tops = [&] {
            std::vector<std::pair<std::string, float>> out;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
                if (w.kind == "Label" && w.text.size() > 1 &&
                    std::ranges::any_of(names, [&](const std::string& n) { return n.find(w.text) != std::string::npos; }))
                    out.emplace_back(w.text, w.rect.y);
            std::ranges::sort(out);
            return out;
        };
        const auto boxes = [&] {
            std::vector<vodi::RectPhysical> out;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
                if (w.kind == "Box" && w.rect.w == w.rect.h && w.rect.w >= 16 && w.rect.w <= 18) out.push_back(w.rect);
            std::ranges::sort(out, {}, &vodi::RectPhysical::y);
            return out;
        };
        const std::vector<std::pair<std::string, float>> before = tops();
        const std::vector<vodi::RectPhysical> checks = boxes();
        ASSERT_GE(before.size(), 3u);
        ASSERT_GE(checks.size(), 3u);  // the heading's and two rows'
        const auto tick = [&](const vodi::RectPhysical& r) {
            const vodi::Point at{r.x + r.w / 2, r.y + r.h / 2};
            ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, at));
            ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
            ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
            screen.frames(3);
        };
        tick(checks[1]);
        ASSERT_EQ(f.app.selection.size(), 1u);
        EXPECT_NE(screen.find("Label", "1 selected"), nullptr);
        EXPECT_EQ(tops(), before) << "after the first tick";
        // The second row's box, where it stood before the first tick.
        tick(checks[2]);
        EXPECT_EQ(f.app.selection.size(), 2u) << "the quick second tick lands on its row";
        EXPECT_EQ(tops(), before) << "after the second tick";
        tick(checks[1]);
        tick(checks[2]);
        EXPECT_TRUE(f.app.selection.empty());
        EXPECT_EQ(tops(), before) << "after both unticked";
    }
}

// Mend: a click on a row's icon made in the frame the pointer arrived in
// only showed the icon's tooltip: the row turned hovered, and its icons
// into buttons, only in the frame after, and a tooltip of the icon the
// pointer left, lying over its neighbour, took the press. One click opens
// the icon's window, wherever the pointer comes from.
TEST_F(AllFilesInTheWindow, OneClickOnARowIconOpensItsWindow) {
    struct Case {
        const char* from;  // where the pointer rests before: a name, or an icon on a row
        std::size_t from_row;
        const char* icon;
        std::size_t row;
        ModalKind opens;
    } cases[] = {
        {"name", 0, "Move", 2, ModalKind::move_picker},
        {"name", 3, "Tag / Describe", 1, ModalKind::meta_editor},
        {"Move", 2, "Tag / Describe", 2, ModalKind::meta_editor},
        {"Tag / Describe", 1, "Move", 1, ModalKind::move_picker},
        {"Move", 1, "Move", 2, ModalKind::move_picker},
    };
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{980, 660}}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(static_cast<int>(size.w)) + ": from " + c.from + " on row " +
                         std::to_string(c.from_row) + " to " + c.icon + " on row " + std::to_string(c.row));
            f.app.modal.reset();
            f.app.meta_editor_target.reset();
            f.app.move_target.reset();
            screen.resize(size);
            screen.frames(8);
            // The rows' round checkboxes in view, top to bottom, the heading's left out.
            std::vector<vodi::ProbeWidget> rows;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
                if (w.kind == "Box" && w.rect.w == w.rect.h && w.rect.w >= 16 && w.rect.w <= 18) rows.push_back(w);
            std::ranges::sort(rows, {}, [](const vodi::ProbeWidget& w) { return w.rect.y; });
            ASSERT_GE(rows.size(), 5u);
            rows.erase(rows.begin());
            const auto iconOn = [&](std::string_view icon, std::size_t row) {
                const float y = rows[row].rect.y + rows[row].rect.h / 2;
                const vodi::ProbeWidget* best = nullptr;
                for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
                    if (w.kind == "Icon" && w.text == icon &&
                        (!best || std::abs(w.rect.y + w.rect.h / 2 - y) < std::abs(best->rect.y + best->rect.h / 2 - y)))
                        best = &w;
                EXPECT_NE(best, nullptr) << icon;
                return best ? vodi::Point{best->rect.x + best->rect.w / 2, best->rect.y + best->rect.h / 2} : vodi::Point{};
            };
            const vodi::Point target = iconOn(c.icon, c.row);
            const vodi::Point rest = std::string_view(c.from) == "name"
                                         ? vodi::Point{rows[c.from_row].rect.x + 60, rows[c.from_row].rect.y + 4}
                                         : iconOn(c.from, c.from_row);
            ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, rest));
            screen.frames(6);
            if (std::string_view(c.from) != "name") {
                ASSERT_NE(screen.find("FloatingTooltip"), nullptr) << "the tooltip of the icon the pointer rests on";
            }
            ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, target));
            ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
            ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
            screen.frames(2);
            ASSERT_TRUE(f.app.modal.has_value()) << "the first click opens the window";
            EXPECT_EQ(f.app.modal->kind, c.opens);
            f.app.modal.reset();
            ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{2, size.h - 2}));
            screen.frames(4);
        }
    }
}

// Mend: a row icon's tooltip stayed on screen, over the Settings window's
// edge, when Ctrl+, opened Settings while the pointer rested on the icon.
// A key pressed ends the tooltip, and it stays away while the pointer
// stays on the icon.
TEST_F(AllFilesInTheWindow, OpeningSettingsByItsKeysEndsARowIconsTooltip) {
    ASSERT_TRUE(ridazInstallMenu(f.win));
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{980, 660}}) {
        SCOPED_TRACE(size.w);
        f.app.modal.reset();
        screen.resize(size);
        screen.frames(8);
        // The first row: the round checkbox under the heading's.
        std::vector<vodi::RectPhysical> boxes;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "Box" && w.rect.w == w.rect.h && w.rect.w >= 16 && w.rect.w <= 18) boxes.push_back(w.rect);
        std::ranges::sort(boxes, {}, &vodi::RectPhysical::y);
        ASSERT_GE(boxes.size(), 2u);
        const float row_y = boxes[1].y + boxes[1].h / 2;
        const vodi::ProbeWidget* icon = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "Icon" && w.text == "Move" &&
                (!icon || std::abs(w.rect.y + w.rect.h / 2 - row_y) < std::abs(icon->rect.y + icon->rect.h / 2 - row_y)))
                icon = &w;
        ASSERT_NE(icon, nullptr);
        const vodi::Point over{icon->rect.x + icon->rect.w / 2, icon->rect.y + icon->rect.h / 2};
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, over));
        screen.frames(4);
        ASSERT_NE(screen.find("FloatingTooltip"), nullptr) << "the icon's tooltip";

        using vodi::KeyAction, vodi::Key;
        for (const vodi::KeyEvent key : {vodi::KeyEvent{vodi::mods::lcontrol, Key::left_control, KeyAction::down},
                                         vodi::KeyEvent{vodi::mods::lcontrol, Key::comma, KeyAction::down},
                                         vodi::KeyEvent{vodi::mods::lcontrol, Key::comma, KeyAction::up},
                                         vodi::KeyEvent{0, Key::left_control, KeyAction::up}}) {
            ASSERT_TRUE(vodi::addEventKey(f.win, key));
            screen.frame();
        }
        ASSERT_TRUE(f.app.modal && f.app.modal->kind == ModalKind::settings) << "Settings opened";
        // The pointer trembles on the icon; the tooltip stays away.
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{over.x + 1, over.y}));
        screen.frames(4);
        EXPECT_EQ(screen.find("FloatingTooltip"), nullptr);
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{2, size.h - 2}));
        screen.frames(4);
    }
}

// Mend: a folder cut to "…" in the Location column at 800 wide could not
// be read whole anywhere. The pointer resting on it shows the whole folder
// in a tooltip; a folder shown whole has none.
TEST_F(AllFilesInTheWindow, AFolderCutShortShowsWholeInATooltip) {
    file({doc("Steuern/Grundsteuer", "Grundsteuerbescheid.pdf", {}, kToday - 6)});
    screen.resize(vodi::Size{800, 500});
    screen.frames(8);
    std::set<std::string> folders;
    for (const DocEntry& d : filed) folders.insert(d.folder);
    const vodi::ProbeWidget* cut = nullptr;
    std::string whole;
    // A folder whose tooltip is wider than the room right of the column,
    // and narrower than the room right of the pointer resting on its start.
    constexpr std::string_view kMiddling = "Steuern/Grundsteuer";
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) {
        if (w.kind != "Label" || !w.text.ends_with("…")) continue;
        const std::string_view start = std::string_view(w.text).substr(0, w.text.size() - std::string_view("…").size());
        for (const std::string& folder : folders)
            if (folder.size() > start.size() && folder.starts_with(start) && (!cut || folder == kMiddling)) {
                cut = &w;
                whole = folder;
            }
    }
    ASSERT_EQ(whole, kMiddling);
    ASSERT_NE(cut, nullptr) << "a folder ends in an ellipsis at 800 wide";
    const vodi::RectPhysical at = cut->rect;
    const vodi::Point pointer{at.x + 4, at.y + at.h / 2};
    ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, pointer));
    screen.frames(4);
    const vodi::ProbeWidget* text = screen.find("TextLayout", whole);
    ASSERT_NE(text, nullptr) << whole << " in a tooltip";
    EXPECT_NE(screen.find("FloatingTooltip"), nullptr);
    EXPECT_LE(text->rect.x + text->rect.w, 800);
    EXPECT_GE(text->rect.x, 0);
    // Mend: it opened left of the whole cell, over the Name column, though
    // there was room for it right of the pointer.
    ASSERT_GT(text->rect.w, 800 - (at.x + at.w)) << "wider than the room right of the column";
    ASSERT_LE(text->rect.w + 16, 800 - pointer.x) << "room right of the pointer";
    EXPECT_GE(text->rect.x, pointer.x) << "the tooltip opens right of the pointer";

    // A folder that shows whole has no tooltip.
    const vodi::ProbeWidget* plain = nullptr;  // the Location cell's, right of any other
    for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
        if (w.kind == "Label" && w.text == "Incoming" && (!plain || w.rect.x > plain->rect.x)) plain = &w;
    ASSERT_NE(plain, nullptr);
    ASSERT_TRUE(vodi::addEventMouseMotion(
        f.win, std::nullopt, vodi::Point{plain->rect.x + plain->rect.w / 2, plain->rect.y + plain->rect.h / 2}));
    screen.frames(4);
    EXPECT_EQ(screen.find("FloatingTooltip"), nullptr);
}

// Mend: with a long list, dragging the scroll bar's thumb to the bottom
// left the last row hidden under the window's edge (about a heading row's
// height short); the wheel went on to it. The end of the thumb's travel
// shows the last row whole.
TEST_F(AllFilesInTheWindow, TheThumbDraggedToTheEndShowsTheLastRowWhole) {
    std::vector<DocEntry> more;
    for (int i = 0; i < 300; ++i) more.push_back(doc("Bank", "statement-" + std::to_string(i) + ".pdf", {}, kToday - 10 - i));
    file(more);
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{980, 660}}) {
        SCOPED_TRACE(size.w);
        screen.resize(size);
        screen.frames(8);
        const vodi::ProbeWidget* bar = nullptr;  // the table's: the tallest
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "ScrollBar" && w.rect.h > w.rect.w && (!bar || w.rect.h > bar->rect.h)) bar = &w;
        ASSERT_NE(bar, nullptr);
        const vodi::RectPhysical track = bar->rect;
        const vodi::Point held{track.x + track.w / 2, track.y + 4};
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, held));
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::press, vodi::MouseButton::left));
        screen.frame();
        for (float y = held.y + 30; y < track.y + track.h + 60; y += 30) {
            ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{held.x, y}));
            screen.frame();
        }
        ASSERT_TRUE(vodi::addEventMouseButton(f.win, std::nullopt, vodi::MouseAction::release, vodi::MouseButton::left));
        screen.frames(8);
        const vodi::ProbeWidget* last = screen.find("Label", "statement-299.pdf");
        ASSERT_NE(last, nullptr) << "the last row is drawn";
        EXPECT_TRUE(vodi::probeSeenWhole(*last)) << "and seen whole";
        const vodi::ProbeWidget* check = nullptr;  // the last row's round checkbox
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "Box" && w.rect.w == w.rect.h && w.rect.w >= 16 && w.rect.w <= 18 &&
                (!check || w.rect.y > check->rect.y))
                check = &w;
        ASSERT_NE(check, nullptr);
        EXPECT_TRUE(vodi::probeSeenWhole(*check));
        EXPECT_LE(check->rect.y + check->rect.h, size.h);
        // Back to the top for the next size.
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{last->rect.x, last->rect.y}));
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::precise, false, 100000));
        screen.frames(4);
    }
}

// Mend: at 800 × 500 the Name column was about 95 wide and names broke
// inside their words over three or four lines ("Übersetzunge" / "n"), and
// at 980 wide still inside words. The name comes first now: at least 180
// wide, its lines end where words end, and the other columns give way,
// their texts ending in "…" rather than cut off.
TEST_F(AllFilesInTheWindow, NamesHaveTheirRoomAndBreakWhereWordsEnd) {
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{980, 660}}) {
        SCOPED_TRACE(size.w);
        screen.resize(size);
        screen.frames(8);
        EXPECT_GE(f.app.af_widths[1], kNameMinWidth);
        const vodi::ProbeWidget* heading = screen.find("Label", "Name");
        ASSERT_NE(heading, nullptr);
        std::size_t name_lines = 0, elided = 0;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) {
            if (w.kind != "Label") continue;
            EXPECT_FALSE(vodi::probeCutAcross(w)) << w.text;
            if (w.text.ends_with("…")) ++elided;
            for (std::string_view name : names) {
                const std::size_t at = name.find(w.text);
                if (w.text.size() < 2 || at == std::string_view::npos) continue;
                ++name_lines;
                EXPECT_TRUE(wordBoundary(name, at) && wordBoundary(name, at + w.text.size()))
                    << "\"" << w.text << "\" breaks a word of " << name;
            }
        }
        EXPECT_GE(name_lines, names.size());
        if (size.w < 900) {
            EXPECT_GT(elided, 0u) << "a long folder ends in an ellipsis";
        }
    }
}

// Mend: the sorted Type heading read "T..": its column was narrower than
// the heading with its arrow. Every heading, sorted in turn, shows its text
// whole beside the arrow, in the narrow window and in the wide one.
TEST_F(AllFilesInTheWindow, ASortedHeadingShowsItsTextWholeBesideItsArrow) {
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{980, 660}}) {
        SCOPED_TRACE(size.w);
        screen.resize(size);
        screen.frames(6);
        for (std::string_view heading : {"Type", "Size", "Location", "Added", "Name"}) {
            screen.click("Label", heading);
            screen.frames(4);
            const vodi::ProbeWidget* label = screen.find("Label", heading);
            ASSERT_NE(label, nullptr) << heading;
            EXPECT_FALSE(vodi::probeCutAcross(label[0])) << heading;
            EXPECT_TRUE(screen.find("Icon", "sorted ascending") || screen.find("Icon", "sorted descending")) << heading;
            f.backend.draws.clear();
            screen.frame();
            bool whole = false;
            for (const vodi::RecordedDraw& d : f.backend.draws) {
                if (d.kind != vodi::RenderCommandKind::text) continue;
                whole = whole || d.text == heading;
            }
            EXPECT_TRUE(whole) << heading << " drawn whole";
        }
    }
}

// Mend: at 800 × 500 the least widths of the columns beside the name added
// up to more than the window had, so the table scrolled sideways and each
// row's icons stood out of view at its far right. The whole row shows now
// at 800 wide as at 980 and 1280: the name with at least its least width,
// the other columns giving way with "…", every heading whole (the sorted
// one with its arrow), the hovered row's icons inside the view, and a
// sideways turn of the wheel moves nothing. The list is long enough for a
// vertical scroll bar, which takes its width from the view.
TEST_F(AllFilesInTheWindow, TheWholeRowFitsTheViewWithItsIcons) {
    std::vector<DocEntry> more;
    for (int i = 0; i < 40; ++i)
        more.push_back(doc("Incoming/usr-share-doc", "copyright-" + std::to_string(i), {}, kToday - 10 - i));
    file(more);
    struct Case {
        vodi::Size size;
        std::string_view sorted;  // the heading clicked first, or none
    };
    for (const Case c : {Case{{800, 500}, ""}, Case{{800, 500}, "Location"}, Case{{800, 500}, "Added"},
                         Case{{980, 660}, ""}, Case{{1280, 800}, ""}}) {
        SCOPED_TRACE(std::to_string(static_cast<int>(c.size.w)) + " wide, sorted by " + std::string(c.sorted));
        f.app.table.sort_direction = vodi::SortDirection::unsorted;
        screen.resize(c.size);
        screen.frames(8);
        if (!c.sorted.empty()) {
            screen.click("Label", c.sorted);
            screen.frames(4);
        }
        // The first row in view whose name shows on one line.
        const vodi::ProbeWidget* row = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (!row && w.kind == "Label" && std::ranges::find(names, w.text) != names.end() && vodi::probeSeenWhole(w))
                row = &w;
        ASSERT_NE(row, nullptr);
        const vodi::Point over{row->rect.x + row->rect.w / 2, row->rect.y + row->rect.h / 2};
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, over));
        screen.frames(4);

        std::vector<vodi::ProbeWidget> hovered;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) {
            if (w.kind != "Icon" || (w.text != "Tag / Describe" && w.text != "Move")) continue;
            if (w.rect.y <= over.y && over.y < w.rect.y + w.rect.h) hovered.push_back(w);
        }
        ASSERT_EQ(hovered.size(), 2u) << "the hovered row's two icons";
        for (const vodi::ProbeWidget& icon : hovered) EXPECT_TRUE(vodi::probeSeenWhole(icon)) << icon.text;
        // The icons stand in the body's view: its width is their clip's.
        const float view = hovered.front().clip.w;
        float content = 0;
        for (float w : f.app.af_widths) content += w;
        EXPECT_LE(content, view) << "the columns, " << f.app.af_widths[1] << " of them the name's";
        EXPECT_GE(f.app.af_widths[1], kNameMinWidth);

        const float name_x = screen.find("Label", "Name")->rect.x;
        for (const float notch : {120.0f, -120.0f}) {
            ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 0, vodi::WheelPrecision::discrete, false, notch));
            screen.frames(3);
            EXPECT_EQ(screen.find("Label", "Name")->rect.x, name_x) << "no sideways scroll";
        }

        EXPECT_EQ(screen.cutTexts(), std::vector<std::string>{});
        f.backend.draws.clear();
        screen.frame();
        std::set<std::string, std::less<>> drawn;
        for (const vodi::RecordedDraw& d : f.backend.draws)
            if (d.kind == vodi::RenderCommandKind::text) drawn.insert(d.text);
        for (std::string_view heading : {"Name", "Type", "Size", "Location", "Added"})
            EXPECT_TRUE(drawn.contains(heading)) << heading << " drawn whole";
        EXPECT_TRUE(drawn.contains("2025-01-09")) << "a date drawn whole";
        if (c.size.w < 900) {
            EXPECT_TRUE(std::ranges::any_of(drawn, [](std::string_view t) { return t.ends_with("…"); }))
                << "a column too narrow for its text ends it in an ellipsis";
        }
    }
}

}  // namespace
}  // namespace ridaz::test
