// Each modal window of the browser drawn by the whole frame over the All
// files view at 800 × 500: while it is open, a click on the sidebar, the
// toolbar, a row or a row's icon behind it, or the wheel over the table,
// changes nothing behind it and leaves it open; the menu bar above it still
// acts, and what it opens replaces the modal.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Frame.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/shell/AppState.hpp"
#include "core/sync/SyncPlan.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kDocs = 40;  // more rows than the table shows at 800 × 500

std::string docName(std::size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "doc%02zu.pdf", i);
    return name;
}

// What the view behind a modal shows and what it asked for.
struct Behind {
    BrowserSource source = BrowserSource::folder;
    std::size_t selected = 0;
    bool targets = false;  // a row asked for an editor, a picker or an operation
    std::optional<std::size_t> import_items;  // the import dialog's list, while it exists
    std::optional<ModalKind> modal;
    friend bool operator==(const Behind&, const Behind&) = default;
};

struct ModalsKeepTheirInput : ::testing::Test {
    AppFixture f;
    ScreenDriver screen{f, [this] { (void)frame(f.app); }};
    std::string vault;

    ModalsKeepTheirInput() {
        f.browseWithIndex();
        vault = f.app.vault.vaultPath;
        std::vector<DocEntry> docs;
        fs::create_directories(vault + "/Bank");
        for (std::size_t i = 0; i < kDocs; ++i) {
            docs.push_back(doc("", docName(i)));
            std::ofstream(vault + "/" + docName(i)) << "x";
        }
        adoptWithSearch(f.app, indexOf(std::move(docs)));
        screen.resize(vodi::Size{800, 500});
        refreshListing(f.app);
        screen.frames(3);
        screen.click("Label", "All files");
        screen.frames(3);
    }

    Behind behind() const {
        const AppState& a = f.app;
        return Behind{a.browser.source,
                      a.selection.size(),
                      a.meta_editor_target.has_value() || a.folder_tags_target.has_value() ||
                          a.move_target.has_value() || a.op_request.has_value(),
                      a.import_state ? std::optional<std::size_t>(a.import_state->items.size()) : std::nullopt,
                      a.modal ? std::optional<ModalKind>(a.modal->kind) : std::nullopt};
    }

    // The last frame's widget of that kind and text drawn first: the one in
    // the view, under the modal.
    const vodi::ProbeWidget* under(std::string_view kind, std::string_view text) { return screen.find(kind, text); }

    void closeAll() {
        f.closeModals();
        screen.frames(2);
    }
};

TEST_F(ModalsKeepTheirInput, ClicksAndTheWheelBehindAnOpenModalChangeNothingWhileTheMenuBarStillActs) {
    ASSERT_EQ(f.app.browser.source, BrowserSource::all_files);
    const std::string first = vault + "/" + docName(0);
    struct Case {
        const char* what;
        std::function<void()> open;
        bool import_dialog = false;  // drawn while no modal of the state is open
    };
    const std::vector<Case> cases = {
        {"move", [&] { f.app.move_target = first; }},
        {"edit metadata", [&] { f.app.meta_editor_target = docName(0); }},
        {"edit tags", [&] { f.app.folder_tags_target = std::string("Bank"); }},
        {"delete", [&] { f.app.op_request = OpRequest{OpKind::delete_file, first}; }},
        {"rename", [&] { f.app.op_request = OpRequest{OpKind::rename_file, first}; }},
        {"share",
         [&] {
             Modal modal{ModalKind::share};
             modal.share.emplace();
             modal.share->name = docName(0);
             (void)openModal(f.app, std::move(modal));
         }},
        {"plan",
         [&] {
             SyncPlan plan;
             PlanRow row;
             row.path = docName(0);
             row.kind = PlanKind::NEW;
             plan.rows.push_back(row);
             f.app.vault.plan = std::make_shared<const SyncPlan>(std::move(plan));
             (void)openModal(f.app, Modal{ModalKind::plan});
         }},
        {"import",
         [&] {
             ImportState s;
             s.items.push_back(ImportItem{first, false});
             s.destination = "Incoming";
             f.app.import_state = std::move(s);
         },
         true},
    };
    // What stands behind the modal: the sidebar, the toolbar, a row, a row's icon.
    const std::pair<const char*, const char*> targets[] = {
        {"Label", "Browse"}, {"Label", " Import"}, {"Label", "doc03.pdf"}, {"Icon", "Tag / Describe"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        closeAll();
        f.app.selection.clear();
        c.open();
        screen.frames(6);
        const Behind open = behind();
        ASSERT_EQ(open.modal.has_value(), !c.import_dialog);
        ASSERT_EQ(f.app.import_state.has_value(), c.import_dialog);
        for (const auto& [kind, text] : targets) {
            SCOPED_TRACE(text);
            const vodi::ProbeWidget* w = under(kind, text);
            ASSERT_NE(w, nullptr);
            screen.clickOn(*w);
            screen.frames(2);
            EXPECT_EQ(behind(), open) << "the view took the click";
        }
        // The wheel over the table leaves its rows where they are.
        const vodi::ProbeWidget* row = under("Label", "doc05.pdf");
        ASSERT_NE(row, nullptr);
        const float y = row->rect.y;
        ASSERT_TRUE(vodi::addEventMouseMotion(f.win, std::nullopt, vodi::Point{row->rect.x + 4, row->rect.y + 4}));
        ASSERT_TRUE(vodi::addEventMouseWheel(f.win, 1, vodi::WheelPrecision::discrete, true, -3));
        screen.frames(4);
        row = under("Label", "doc05.pdf");
        ASSERT_NE(row, nullptr) << "the table scrolled under the modal";
        EXPECT_EQ(row->rect.y, y) << "the table scrolled under the modal";

        // The menu bar above it: Preferences… replaces the modal.
        if (c.import_dialog) continue;
        screen.click("Label", "Ridaz");
        screen.frames(3);
        screen.click("Label", "Preferences…");
        screen.frames(2);
        ASSERT_TRUE(f.app.modal.has_value());
        EXPECT_EQ(f.app.modal->kind, ModalKind::settings) << "the menu bar is out of reach";
    }
}

}  // namespace
}  // namespace ridaz::test
