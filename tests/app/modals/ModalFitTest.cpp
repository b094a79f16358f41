// Every modal of the browser in the small and the middle window, drawn by
// the whole frame over a vault whose files and folders have long German and
// French names: the window stays inside the toolkit window, every button of
// it shows whole, no text runs past its box (a name wraps where its words
// end, or ends in "…"), and a text entry shows what is typed into it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/Frame.hpp"
#include "app/shell/AppState.hpp"
#include "core/sync/SyncPlan.hpp"
#include "tests/app/support/ScreenDriver.hpp"

namespace ridaz::test {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kGermanFile = "Überweisungsbeleg Nebenkostenabrechnung Wohnungseigentümergemeinschaft.pdf";
constexpr std::string_view kFrenchFile =
    "Attestation de régularisation des charges de copropriété pour l'exercice budgétaire.pdf";
constexpr std::string_view kGermanFolder = "Wohnungseigentümergemeinschaft Jahresabrechnungen";
constexpr std::string_view kFrenchFolder = "Déclarations de revenus et justificatifs de l'administration fiscale";

constexpr vodi::Size kSizes[] = {{800, 500}, {980, 660}};

struct ModalsInTheWindow : ::testing::Test {
    AppFixture f;
    ScreenDriver screen{f, [this] { (void)frame(f.app); }};
    std::string vault;
    std::string folder;  // the German folder with the French one inside
    std::string german;  // the two files in it, absolute
    std::string french;

    ModalsInTheWindow() {
        f.browseWithIndex();
        vault = f.app.vault.vaultPath;
        folder = std::string(kGermanFolder) + "/" + std::string(kFrenchFolder);
        fs::create_directories(vault + "/" + folder);
        fs::create_directories(vault + "/" + std::string(kFrenchFolder));
        german = vault + "/" + folder + "/" + std::string(kGermanFile);
        french = vault + "/" + folder + "/" + std::string(kFrenchFile);
        std::ofstream(german) << "x";
        std::ofstream(french) << "x";
    }

    // The modal's window as the last frame showed it.
    const vodi::ProbeWidget* modalWindow() const {
        const vodi::ProbeWidget* found = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "FloatingWindow") found = &w;
        return found;
    }

    // What the last frame showed inside the modal's window.
    std::vector<vodi::ProbeWidget> inModal() const {
        std::vector<vodi::ProbeWidget> shown;
        const vodi::ProbeWidget* fw = modalWindow();
        if (!fw) return shown;
        const vodi::RectPhysical& r = fw->rect;
        // Drawn after the window opened, so not the view behind it, which a
        // window as large as the toolkit window's may cover.
        bool after = false;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe)) {
            after = after || &w == fw;
            if (!after) continue;
            const vodi::RectPhysical& c = w.clip;
            if (c.w > 0 && c.x >= r.x && c.y >= r.y && c.x + c.w <= r.x + r.w && c.y + c.h <= r.y + r.h)
                shown.push_back(w);
        }
        return shown;
    }

    // The modal lies in the window below the menu bar; each of its buttons
    // shows whole; no text of it runs past its box (the text an entry
    // scrolls is the entry's); every word of each of `names` stands whole
    // on one of its lines.
    // `texts` false: only the window and its buttons, those of a list's rows
    // allowed to scroll.
    void expectFits(vodi::Size size, const std::vector<std::string_view>& names, bool texts = true) {
        const vodi::ProbeWidget* fw = modalWindow();
        ASSERT_NE(fw, nullptr) << "no modal shows";
        const vodi::RectPhysical window{0, 0, size.w, size.h};
        EXPECT_TRUE(vodi::probeInside(*fw, window))
            << "the modal at " << fw->rect.x << "," << fw->rect.y << " " << fw->rect.w << "x" << fw->rect.h;
        // The menu bar stands above the modals: none goes under it.
        ASSERT_TRUE(f.app.modal_room);
        EXPECT_GE(fw->rect.y, f.app.modal_room->y) << "the modal's top under the menu bar";
        const std::vector<vodi::ProbeWidget> shown = inModal();
        std::vector<vodi::RectPhysical> entries;
        std::size_t buttons = 0;
        for (const vodi::ProbeWidget& w : shown) {
            if (w.kind == "TextEntry") entries.push_back(w.rect);
            if (w.kind != "Button") continue;
            ++buttons;
            EXPECT_GT(w.rect.w, 0) << "a button squeezed away";
            // A row's button in a list the window made shorter than its
            // rows scrolls into view with them; every other shows whole.
            const vodi::RectPhysical& c = w.clip;
            const vodi::RectPhysical& m = fw->rect;
            const bool scrolls = !texts && (c.y > m.y + 4 || c.y + c.h < m.y + m.h - 4);
            EXPECT_TRUE(vodi::probeInside(w, window) && (scrolls || vodi::probeSeenWhole(w)))
                << "a button at " << w.rect.x << "," << w.rect.y << " " << w.rect.w << "x" << w.rect.h;
        }
        EXPECT_GT(buttons, 0u);
        auto entrysOwn = [&](const vodi::ProbeWidget& w) {
            for (const vodi::RectPhysical& e : entries)
                if (w.rect.x >= e.x && w.rect.x < e.x + e.w && w.rect.y >= e.y && w.rect.y < e.y + e.h) return true;
            return false;
        };
        for (const vodi::ProbeWidget& w : shown) {
            if (texts && (w.kind == "Label" || w.kind == "TextLayout") && !entrysOwn(w)) {
                EXPECT_FALSE(vodi::probeCutAcross(w)) << w.kind << " \"" << w.text << "\" cut at " << w.rect.w;
            }
        }
        for (std::string_view name : names) {
            for (std::string_view rest = name; !rest.empty();) {
                const std::size_t end = rest.find_first_of(" /");
                const std::string_view word = rest.substr(0, end);
                rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
                if (word.empty()) continue;
                const bool whole = std::ranges::any_of(shown, [&](const vodi::ProbeWidget& w) {
                    return w.kind == "Label" && w.text.find(word) != std::string::npos;
                });
                EXPECT_TRUE(whole) << "\"" << word << "\" of " << name;
            }
        }
    }

    struct Case {
        const char* what;
        std::function<void()> open;
        std::vector<std::string_view> names;  // shown whole, word by word
    };

    // Each modal of the browser, opened as its request or its state would.
    std::vector<Case> modalCases() {
        const std::string german_rel = folder + "/" + std::string(kGermanFile);
        return {
            {"move one file", [this, german_rel] { f.app.move_target = german; }, {kGermanFile}},
            {"move, inside a long folder",
             [this, german_rel] {
                 f.app.move_target = french;
                 screen.frames(3);
                 f.app.move_request = MoveRequest{MoveRequestKind::open, std::string(kGermanFolder)};
             },
             {kFrenchFile, kGermanFolder, kFrenchFolder}},
            {"move several files", [this, german_rel] { f.app.move_selection_target = std::vector<std::string>{german, french}; }, {}},
            {"edit metadata", [this, german_rel] { f.app.meta_editor_target = german_rel; }, {kGermanFolder, kFrenchFolder, kGermanFile}},
            {"edit folder tags", [this, german_rel] { f.app.folder_tags_target = folder; }, {kGermanFolder, kFrenchFolder}},
            {"delete file", [this, german_rel] { f.app.op_request = OpRequest{OpKind::delete_file, french}; }, {kFrenchFile}},
            {"delete folder",
             [this, german_rel] { f.app.op_request = OpRequest{OpKind::delete_folder, vault + "/" + folder}; },
             {kFrenchFolder}},
            {"rename file", [this, german_rel] { f.app.op_request = OpRequest{OpKind::rename_file, german}; }, {}},
            {"plan",
             [this, german_rel] {
                 SyncPlan plan;
                 PlanRow row;
                 row.path = german_rel;
                 for (PlanKind kind : {PlanKind::NEW, PlanKind::UPDATE, PlanKind::REMOVE}) {
                     row.kind = kind;
                     plan.rows.push_back(row);
                 }
                 row.kind = PlanKind::MOVE;
                 row.to_path = std::string(kFrenchFolder) + "/" + std::string(kFrenchFile);
                 plan.rows.push_back(row);
                 f.app.vault.plan = std::make_shared<const SyncPlan>(std::move(plan));
                 (void)openModal(f.app, Modal{ModalKind::plan});
             },
             {kGermanFolder, kFrenchFolder, kGermanFile, kFrenchFile}},
            {"share",
             [this, german_rel] {
                 Modal modal{ModalKind::share};
                 modal.share.emplace();
                 modal.share->folder = folder;
                 modal.share->name = std::string(kFrenchFile);
                 (void)openModal(f.app, std::move(modal));
             },
             {kGermanFolder, kFrenchFolder, kFrenchFile}},
            {"import",
             [this, german_rel] {
                 ImportState s;
                 s.items.push_back(ImportItem{french, false});
                 s.items.push_back(ImportItem{german, false});
                 s.destination = folder;
                 f.app.import_state = std::move(s);
             },
             {kFrenchFile, kGermanFile}},
            {"link a device", [this, german_rel] { f.app.link_approve_open_requested = true; }, {}},
        };
    }

    void closeAll() {
        f.closeModals();
        screen.frames(2);
    }
};

// Mend: a long name pushed a modal's buttons out of the window: the Move
// window's title ran off its right edge with "Cancel" behind it, and the
// Edit metadata title, the Delete sentence, a MOVE row of the plan, the
// share line and an import row were cut inside their words, at 800 × 500
// and at 980 × 660. Each modal fits its window now: long names wrap where
// their words end (a folder the import goes to ends in "…"), and every
// button stays in view.
TEST_F(ModalsInTheWindow, EveryModalFitsWithLongNames) {
    const std::vector<Case> cases = modalCases();
    for (const vodi::Size size : kSizes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(static_cast<int>(size.w)));
            closeAll();
            screen.resize(size);
            screen.frames(2);
            c.open();
            screen.frames(10);
            expectFits(size, c.names);
            if (c.what == std::string_view("import")) {
                // The folder it goes to is too long for its row: its start and "…".
                const bool elided = std::ranges::any_of(inModal(), [&](const vodi::ProbeWidget& w) {
                    const std::string_view text = w.text;
                    return w.kind == "Label" && text.ends_with("…") && text.size() > std::string_view("W…").size() &&
                           folder.starts_with(text.substr(0, text.size() - std::string_view("…").size()));
                });
                EXPECT_TRUE(elided);
            }
        }
    }
}

// Mend: an open window stayed where and as large as it opened when the
// window shrank: the plan opened at 980 × 660 kept Apply and Close below the
// bottom edge at 800 × 500, the Move window its New Folder and Move Here.
// Each modal opened at 1280 × 800 moves and shrinks to stay inside at every
// smaller size down to 600 × 420, every button of it whole. (How its texts
// wrap in the window is the test above's.)
TEST_F(ModalsInTheWindow, EveryModalStaysInsideAsTheWindowShrinks) {
    constexpr vodi::Size kShrinking[] = {{980, 660}, {800, 500}, {600, 420}};
    for (const Case& c : modalCases()) {
        SCOPED_TRACE(c.what);
        closeAll();
        screen.resize(vodi::Size{1280, 800});
        screen.frames(2);
        c.open();
        screen.frames(10);
        for (const vodi::Size size : kShrinking) {
            SCOPED_TRACE(size.w);
            screen.resize(size);
            screen.frames(6);
            expectFits(size, {}, false);
        }
    }
}

// Mend: the Move window's "New folder:" field was about 15 px tall, its
// typed name drawn in a clip too low to show it (a stub of the caret
// only). The field is as tall as a line of its text now, like every other
// one-line entry of the modals, and what is typed shows.
TEST_F(ModalsInTheWindow, TheNewFolderFieldShowsWhatIsTyped) {
    constexpr std::string_view kTyped = "Steuerbescheide Einkommensteuer";
    for (const vodi::Size size : kSizes) {
        SCOPED_TRACE(size.w);
        closeAll();
        screen.resize(size);
        screen.frames(2);
        f.app.move_target = german;
        screen.frames(4);
        screen.click("Label", "New Folder");
        screen.frames(3);
        ASSERT_TRUE(screen.shows("New folder:"));
        screen.typeInto(1, kTyped);  // the search box is the first entry
        f.backend.draws.clear();
        screen.frame();
        const vodi::ProbeWidget* create = screen.find("Label", "Create");
        ASSERT_NE(create, nullptr);
        const vodi::RecordedDraw* typed = nullptr;
        for (const vodi::RecordedDraw& d : f.backend.draws)
            if (d.kind == vodi::RenderCommandKind::text && d.text == kTyped) typed = &d;
        ASSERT_NE(typed, nullptr) << "the typed name is not drawn";
        // The button's label and the entry share the theme's font: a line of it.
        EXPECT_GE(typed->clip.h + 0.5f, create->rect.h) << "drawn in a clip lower than its line";
        expectFits(size, {});
    }
}

}  // namespace
}  // namespace ridaz::test
