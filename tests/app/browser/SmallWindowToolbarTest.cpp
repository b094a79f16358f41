// The browser's toolbar and All files' filter bar in the smallest window
// (600 × 420), drawn by the whole frame: what stands in them stays inside
// the window and shows whole, a long tag name or query ends in "…" rather
// than pushing the search box out, and the date filter keeps its text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/Frame.hpp"
#include "app/browser/BrowserActions.hpp"
#include "app/shell/AppState.hpp"
#include "tests/app/support/IndexEntries.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

constexpr std::string_view kLongTag = "Wohnungseigentümergemeinschaft-Nebenkostenabrechnung";
constexpr std::string_view kLongQuery = "régularisation des charges de copropriété";
constexpr std::string_view kLongFolder = "Überweisungsbelege Nebenkostenabrechnung Hausverwaltung";

struct SmallWindow : ::testing::Test {
    AppFixture f;
    ScreenDriver screen{f, [this] { (void)frame(f.app); }};

    SmallWindow() {
        f.browseWithIndex();
        const std::string dir = f.app.vault.vaultPath + "/Bank";
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/statement.pdf") << "x";
        DocEntry statement;
        statement.folder = "Bank";
        statement.filename = "statement.pdf";
        statement.tags = {std::string(kLongTag)};
        statement.filed_at = 1000;
        adoptWithSearch(f.app, indexOf({statement}));
        screen.resize(vodi::Size{600, 420});
    }
};

// Mend: at 600 × 420 the search box was pushed past the window's right
// edge by a long tag name or query in the title, and All files' date filter
// was squeezed to "Adde" beside the filter chips. The title now leaves the
// search box its room and ends in "…"; the date filter goes below the chips
// when they do not fit beside each other.
TEST_F(SmallWindow, TheToolbarAndTheFilterBarStayInTheWindow) {
    const std::string folder = f.app.vault.vaultPath + "/" + std::string(kLongFolder);
    std::filesystem::create_directories(folder);
    struct Case {
        const char* what;
        ViewAction view;
        const char* title;  // the start of the title shown, "" for none
    };
    const Case cases[] = {
        {"all files", ViewAction{ViewActionKind::all_files, 0, {}}, "All files"},
        {"a tag", ViewAction{ViewActionKind::tag, 0, {}}, "Tag: "},
        {"a search", ViewAction{ViewActionKind::search, 0, {}}, ""},
        {"the vault folder", ViewAction{ViewActionKind::browse, 0, {}}, ""},
        {"a long folder", ViewAction{ViewActionKind::folder, 0, folder}, ""},
    };
    const vodi::RectPhysical window{0, 0, 600, 420};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.app.browser.active_query = std::string(kLongQuery);
        applyViewAction(f.app, c.view);
        screen.frames(8);
        const vodi::ProbeWidget* search = screen.find("TextEntry");
        ASSERT_NE(search, nullptr) << "no search box";
        EXPECT_TRUE(vodi::probeInside(*search, window) && vodi::probeSeenWhole(*search));
        // Its hint, whole or shortened, inside it.
        const vodi::ProbeWidget* hint = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (!hint && w.kind == "TextLayout" && w.text.starts_with("Se")) hint = &w;
        ASSERT_NE(hint, nullptr);
        EXPECT_FALSE(vodi::probeCutAcross(*hint)) << hint->text << " in a box " << search->rect.w << " wide";
        // Everything in the toolbar's band shows whole and inside the window.
        const float band_bottom = search->rect.y + search->rect.h;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) {
            if (w.rect.y >= band_bottom || w.rect.y + w.rect.h <= search->rect.y || w.rect.x < 200) continue;
            if (w.kind != "Button" && w.kind != "Label" && w.kind != "Icon") continue;
            EXPECT_TRUE(vodi::probeInside(w, window) && w.rect.w > 0)
                << w.kind << " \"" << w.text << "\" at " << w.rect.x << "," << w.rect.y << " " << w.rect.w << "x" << w.rect.h;
            if (w.kind == "Label") {
                EXPECT_FALSE(vodi::probeCutAcross(w)) << w.text;
            }
        }
        if (*c.title) {
            bool titled = false;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
                titled = titled || (w.kind == "Label" && w.text.starts_with(c.title));
            EXPECT_TRUE(titled) << c.title;
        }
        if (c.view.kind == ViewActionKind::tag) {
            const vodi::ProbeWidget* title = nullptr;
            for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
                if (w.kind == "Label" && w.text.starts_with("Tag: ")) title = &w;
            ASSERT_NE(title, nullptr);
            EXPECT_TRUE(title->text.ends_with("…")) << title->text;
        }
        if (c.view.kind == ViewActionKind::all_files) {
            for (std::string_view text : {"Missing tags", "Missing description", "Unfiled", "Added: any time"}) {
                const vodi::ProbeWidget* w = screen.find("Label", text);
                ASSERT_NE(w, nullptr) << text;
                EXPECT_TRUE(vodi::probeInside(*w, window) && vodi::probeSeenWhole(*w)) << text;
                EXPECT_FALSE(vodi::probeCutAcross(*w)) << text;
            }
        }
    }
}

}  // namespace
}  // namespace ridaz::test
