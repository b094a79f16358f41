// The first-run screens and the folder wizard: the folder plan from the
// answers, the preview's rows, and frame by frame on the scripted backend
// the intro and the offer, the wizard's sections and fields, and "Create
// Folders" on disk.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/account/FolderWizard.hpp"
#include "app/Frame.hpp"
#include "app/shell/GuiSettings.hpp"
#include "tests/app/support/AppFixture.hpp"
#include "tests/app/support/ScreenDriver.hpp"
#include "tests/support/TestSupport.hpp"
#include "vodi/render/TextMeasure.hpp"

namespace ridaz {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<std::string>;

// ---- The folder plan --------------------------------------------------------------------------

TEST(FolderPlan, TheAnswersMakeTheirFoldersInOrder) {
    // A row's answer edits a fresh state and want is the exact plan: the comparison is of vectors,
    // so the order of the folders and any repeats count. The name is printed when a row fails.
    struct Row {
        const char* name;
        std::function<void(FolderWizardState&)> answer;
        Paths want;
    } rows[] = {
        {"nothing answered", [](FolderWizardState&) {}, {}},
        {"a business puts the personal folders under Personal",
         [](FolderWizardState& s) {
             // This one flag moves the personal folders: with it set, pets give "Personal/Pets",
             // and without it plain "Pets". "Personal" and "Business" lead the plan, then come the
             // personal answers, then the business's own sub-folders. "Business/Acme" has no entry
             // of its own, since its four sub-folders imply it.
             s.business = true;
             fieldSet(s.business_names, "Acme");
             s.pets = true;
             fieldSet(s.pet_names, "Rex, Tom");
         },
         {"Personal", "Business", "Personal/Pets", "Personal/Pets/Rex", "Personal/Pets/Tom", "Business/Acme/Clients",
          "Business/Acme/Invoices", "Business/Acme/Expenses", "Business/Acme/Contracts"}},
        {"without a business they stand at the top",
         [](FolderWizardState& s) {
             // The name is filled in while the business flag stays off, so no "Acme" folder may
             // appear and the pets move up to the top level.
             fieldSet(s.business_names, "Acme");
             s.pets = true;
             fieldSet(s.pet_names, "Rex, Tom");
         },
         {"Pets", "Pets/Rex", "Pets/Tom"}},
        {"renting without a home named", [](FolderWizardState& s) { s.housing = HousingAnswer::rent; }, {"Housing"}},
        {"renting a named home",
         [](FolderWizardState& s) {
             // The kind of housing shows only below a named home: "Housing" alone without an
             // address, and "Housing/12 Elm St/Rent" with one. The address is not listed
             // separately, as it is the middle part of the longer path.
             s.housing = HousingAnswer::rent;
             fieldSet(s.home, "12 Elm St");
         },
         {"Housing", "Housing/12 Elm St/Rent"}},
        {"owning a named home",
         [](FolderWizardState& s) {
             s.housing = HousingAnswer::own;
             fieldSet(s.home, "12 Elm St");
         },
         {"Housing", "Housing/12 Elm St/Mortgage & Ownership"}},
        {"work is never personal",
         [](FolderWizardState& s) {
             // The business flag is set here to show that it leaves "Work" at the top level, where
             // the pets of an earlier row went under "Personal".
             s.employed = true;
             fieldSet(s.employer, "Acme");
             s.business = true;
         },
         {"Personal", "Business", "Work", "Work/Acme/Employment"}},
        {"a business named by blanks only adds no business folder",
         [](FolderWizardState& s) {
             // The comma splits this into two entries of blanks, both dropped, so "Business"
             // stands without any of the client or invoice folders.
             s.business = true;
             fieldSet(s.business_names, " , ");
         },
         {"Personal", "Business"}},
        {"the same name twice stays twice",
         [](FolderWizardState& s) {
             // The plan does not fold repeats. That is left to later steps: previewPaths shows a
             // folder once, and creating the folders has to cope with one that was made a moment
             // before.
             s.pets = true;
             fieldSet(s.pet_names, "Rex, Rex");
         },
         {"Pets", "Pets/Rex", "Pets/Rex"}},
        {"typed names of an unchecked question are left out",
         [](FolderWizardState& s) {
             // Text alone answers nothing. The pet name and the address sit in their fields, but
             // their questions are unanswered, so banking is the sole source of folders here.
             fieldSet(s.pet_names, "Rex");
             fieldSet(s.home, "12 Elm St");
             s.banking = true;
         },
         {"Finances/Banking"}},
        {"every question, in the plan's order",
         [](FolderWizardState& s) {
             // The home and the pets stay unnamed, so they give just "Personal/Housing" and
             // "Personal/Pets". The order follows the questions and not the tree: banking comes
             // before vehicles and property, while investments and pension, also under "Finances",
             // come after them.
             s.housing = HousingAnswer::own;
             s.partner = s.children = s.pets = s.employed = s.business = true;
             s.banking = s.vehicles = s.properties = s.investments = s.pension = s.health_insurance = true;
             fieldSet(s.partner_names, "Sam");
             fieldSet(s.children_names, "Ada");
             fieldSet(s.employer, "Mill");
             fieldSet(s.business_names, "Shop");
             fieldSet(s.bank, "First");
             fieldSet(s.vehicle, "Van");
             fieldSet(s.property, "Cabin");
             fieldSet(s.insurer, "Care");
         },
         {"Personal", "Business", "Personal/Housing", "Personal/Partner", "Personal/Partner/Sam", "Personal/Children",
          "Personal/Children/Ada", "Personal/Pets", "Work", "Work/Mill/Employment", "Business/Shop/Clients",
          "Business/Shop/Invoices", "Business/Shop/Expenses", "Business/Shop/Contracts", "Personal/Finances/Banking",
          "Personal/Finances/Banking/First", "Personal/Vehicles", "Personal/Vehicles/Van", "Personal/Property",
          "Personal/Property/Cabin", "Personal/Finances/Investments", "Personal/Finances/Pension",
          "Personal/Health/Insurance", "Personal/Health/Insurance/Care"}},
    };
    for (const Row& row : rows) {
        FolderWizardState state;
        row.answer(state);
        EXPECT_EQ(buildFolderPlan(state), row.want) << row.name;
    }
}

TEST(FolderPlan, NamesAreTrimmedCleanedAndBounded) {
    const std::string longest(128, 'n');
    // In the first row " a " is trimmed to "a", the blank entries and the names "." and ".." are
    // dropped, and both the slash and the backslash in the last name turn into dashes. A typed
    // name can thus neither add a level nor point to the folder itself or its parent.
    struct Row {
        const char* name;
        std::string base, names;
        // With a sub-folder the entry is the whole path, "B/a/S", and "B/a" gets no entry. With
        // nullopt the entry ends at the name.
        std::optional<std::string_view> sub;
        Paths want;
    } rows[] = {
        {"blanks, empty entries, dot names and slashes", "B", " a , ,b,.,..,x/y\\z, ", std::nullopt,
         {"B", "B/a", "B/b", "B/x-y-z"}},
        {"tabs and line ends are blanks too", "B", "\ta\r\n,\nb", std::nullopt, {"B", "B/a", "B/b"}},
        {"three dots are a name", "B", "...", std::nullopt, {"B", "B/..."}},
        {"128 bytes are kept, 129 dropped", "B", " " + longest + " ," + longest + "x", std::nullopt,
         {"B", "B/" + longest}},
        {"a sub-folder goes under each name", "B", "a,b", "S", {"B", "B/a/S", "B/b/S"}},
        {"an empty base adds only the names", "", "a", std::nullopt, {"a"}},
    };
    for (const Row& row : rows) {
        FolderPlan plan;
        // The base goes in first, ahead of its names and just once, unless it is empty; then the
        // names stand without a leading slash.
        splitNameList(plan, row.base, row.names, row.sub);
        EXPECT_EQ(plan, row.want) << row.name;
    }
}

TEST(FolderPlan, PreviewRowsAreEveryFolderOnceInBytewiseOrder) {
    // The preview sorts whole paths byte by byte. A space (0x20) comes before a slash (0x2F), so
    // "Business/A b/Clients" lands between "Business/A" and its child "Business/A/Clients". Bytes
    // count as unsigned, which puts 0xC3 after "z" (0x7A).
    struct Row {
        const char* name;
        Paths plan, want;
    } rows[] = {
        {"leading folders are rows of their own",
         {"Personal", "Business", "Personal/Pets", "Personal/Pets/Rex", "Personal/Pets/Tom", "Business/Acme/Clients",
          "Business/Acme/Invoices", "Business/Acme/Expenses", "Business/Acme/Contracts"},
         {"Business", "Business/Acme", "Business/Acme/Clients", "Business/Acme/Contracts", "Business/Acme/Expenses",
          "Business/Acme/Invoices", "Personal", "Personal/Pets", "Personal/Pets/Rex", "Personal/Pets/Tom"}},
        {"a space sorts before the slash",
         {"Business/A/Clients", "Business/A b/Clients"},
         {"Business", "Business/A", "Business/A b", "Business/A b/Clients", "Business/A/Clients"}},
        {"upper case before lower case, repeats once", {"b", "B", "a", "b"}, {"B", "a", "b"}},
        {"bytes above 127 sort last", {"\xc3\xa9t\xc3\xa9", "z"}, {"z", "\xc3\xa9t\xc3\xa9"}},
    };
    for (const Row& row : rows) EXPECT_EQ(previewPaths(row.plan), row.want) << row.name;
}

// ---- The screens ----------------------------------------------------------------------------------

// A device whose vault is open, drawn by the application's frame.
struct OpenVault {
    // Members are built in the order they are declared, and the driver below is constructed from
    // this one, so it has to stay first.
    test::AppFixture f;
    // The callback holds the address of this object, so a fixture must stay where it was built: a
    // copy would go on drawing the original.
    test::ScreenDriver screen{f, [this] { (void)frame(f.app); }};

    OpenVault() {
        f.app.settings.auto_sync = false;
        f.openSession();
        // The tests write files straight into the vault, and an ofstream does not create missing
        // folders.
        fs::create_directories(f.app.vault.vaultPath);
    }

    // The preview's rows as drawn, top to bottom: each name and its left edge.
    std::vector<std::pair<std::string, float>> previewRows() {
        std::vector<std::pair<std::string, float>> rows;
        // A preview row is known by being a Label that ends in a slash. The rows come from the
        // last frame drawn, so a test that changes the answers has to run a frame before it reads
        // them.
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(screen.probe))
            if (w.kind == "Label" && w.text.ends_with('/')) rows.emplace_back(w.text, w.rect.x);
        return rows;
    }

    // The names in the browser's listing as held in memory, in its order. Comparing them shows
    // what the application has read, which need not be what is on disk.
    std::vector<std::string> listed() {
        std::vector<std::string> names;
        for (const MirrorEntry& e : f.app.browser.listing) names.push_back(e.name);
        return names;
    }
};

TEST(FirstRun, TheIntroThenTheOfferEachOnceAlsoAfterARestart) {
    OpenVault v;
    v.screen.frames(2);
    EXPECT_EQ(v.f.app.screen, Screen::intro);
    EXPECT_TRUE(v.screen.shows("Welcome to Ridaz"));
    v.screen.click("Label", "Get started");
    EXPECT_TRUE(v.f.app.settings.intro_offered);
    EXPECT_EQ(v.f.app.screen, Screen::browsing);  // the offer comes with the next frame
    v.screen.frames(1);
    EXPECT_EQ(v.f.app.screen, Screen::wizard_offer);
    v.screen.frames(1);
    EXPECT_TRUE(v.screen.shows("Set up your vault folders?"));
    v.screen.click("Label", "Not now");
    EXPECT_EQ(v.f.app.screen, Screen::browsing);
    // Further frames would bring the offer up again if "Not now" had not recorded that it was
    // made.
    v.screen.frames(3);
    EXPECT_EQ(v.f.app.screen, Screen::browsing);

    // A restart reads both flags back.
    v.f.app.settings = GuiSettings{};
    // The settings were just put back to their defaults, so the flags checked next have to come
    // from what the earlier clicks saved.
    readGuiSettings(v.f.app);
    EXPECT_TRUE(v.f.app.settings.intro_offered);
    EXPECT_TRUE(v.f.app.settings.wizard_offered);
    v.screen.frames(3);
    EXPECT_EQ(v.f.app.screen, Screen::browsing);
}

// The offer's paragraphs wrap where the card ends: a line stops inside a
// sentence only where its next word would not fit on it, at either size.
TEST(FirstRun, TheOfferBreaksASentenceOnlyWhereTheCardEnds) {
    for (const vodi::Size size : {vodi::Size{800, 500}, vodi::Size{1280, 800}}) {
        SCOPED_TRACE(size.w);
        OpenVault v;
        // With the intro marked as seen, the frames below lead straight to the offer.
        v.f.app.settings.intro_offered = true;
        v.screen.resize(size);
        v.screen.frames(4);
        ASSERT_EQ(v.f.app.screen, Screen::wizard_offer);
        // Drops the draws of the earlier frames, so that the list holds the offer's lines from a
        // single frame. Repeats would upset the matching by position below.
        v.f.backend.draws.clear();
        v.screen.frame();

        const vodi::ProbeWidget* text = nullptr;
        for (const vodi::ProbeWidget& w : vodi::probeLastFrame(v.screen.probe))
            if (w.kind == "TextLayout" && w.text.find("Everything here is optional.") != std::string::npos) text = &w;
        ASSERT_NE(text, nullptr);
        const std::string whole = text->text;
        const float room = text->rect.w - 12;  // the layout's padding

        // The offer's lines in drawing order, each the next piece of its
        // text; the menu bar's texts drawn around them are no such piece.
        // Beside each line that stops inside a sentence, the line with the
        // word that follows it.
        std::vector<std::pair<std::string, std::string>> stops;
        // The offset in the whole text just behind the last line matched. It moves forward only,
        // so a line counts where it continues the text and not wherever the same words occur.
        std::size_t at = 0;
        // A wrapped line is drawn without the blank or line end it broke at, so both are passed
        // over before the next piece is compared.
        auto skipBlanks = [&](std::size_t from) {
            while (from < whole.size() && (whole[from] == ' ' || whole[from] == '\n')) ++from;
            return from;
        };
        for (const vodi::RecordedDraw& d : v.f.backend.draws) {
            if (d.kind != vodi::RenderCommandKind::text) continue;
            std::string line = d.text;
            while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
            const std::size_t from = skipBlanks(at);
            // At the end of the text the offset equals its size, which compare accepts; a line
            // that is not empty then fails to match and is skipped like any other foreign text.
            if (line.empty() || whole.compare(from, line.size(), line) != 0) continue;
            at = from + line.size();
            // A line that ends with one of these marks may stop there because its sentence or
            // paragraph does, so its width proves nothing and it is not measured.
            if (std::string_view(".:!?").find(line.back()) != std::string_view::npos) continue;
            const std::size_t next = skipBlanks(at);
            // The last word has no blank after it, and find_first_of then gives npos; min brings
            // that back to the end of the text.
            const std::size_t word_end = std::min(whole.find_first_of(" \n", next), whole.size());
            stops.emplace_back(line, line + " " + whole.substr(next, word_end - next));
        }
        // Without this the test could pass by matching no line at all, as there would be no stops
        // to measure.
        ASSERT_EQ(at, whole.size()) << "the offer's lines, all drawn";

        // The face the paragraphs are set in, measured in a frame.
        std::vector<float> widths;
        // Replaces the driver's callback: the application's frame is drawn as before, and the
        // measuring follows while that frame is still open.
        v.screen.draw = [&] {
            (void)frame(v.f.app);
            // A copy, so that setting the size leaves the theme's own font alone.
            vodi::Font font = v.f.win.theme.font_body;
            font.size = 10;
            for (const auto& [line, longer] : stops) widths.push_back(vodi::fontMeasureText(font, longer).w);
        };
        v.screen.frame();
        // Holds only if the callback ran exactly once; a second run would append all the widths
        // again, and the pairing by index below needs equal lengths.
        ASSERT_EQ(widths.size(), stops.size());
        // The line with its next word must be wider than the room, give or take one unit. With a
        // room of 400, a width of 399.5 passes and one of 398 is reported as a word that would
        // have fitted.
        for (std::size_t k = 0; k < stops.size(); ++k)
            EXPECT_GT(widths[k], room - 1) << "\"" << stops[k].first << "\" stops before a word that fits";
    }
}

TEST(FirstRun, AFailedSaveStillKeepsTheIntroFromComingBackInThisRun) {
    OpenVault v;
    // A plain file under that name keeps the folder from being created, so the settings have
    // nowhere to be written.
    std::ofstream(v.f.home.path + "/.ridaz") << "a file where the settings folder goes";
    v.screen.click("Label", "Get started");
    EXPECT_FALSE(fs::exists(v.f.settingsFile));  // the save failed
    v.screen.frames(1);
    // The flag is set in memory whatever becomes of the save, and that is what lets the next frame
    // go on to the offer instead of back to the intro.
    EXPECT_TRUE(v.f.app.settings.intro_offered);
    EXPECT_EQ(v.f.app.screen, Screen::wizard_offer);
}

TEST(FirstRun, UseTheWizardOpensItAtItsStart) {
    OpenVault v;
    v.f.app.settings.intro_offered = true;
    v.f.app.wizard.section = 2;  // a leftover must not show
    v.f.app.wizard.pets = true;
    v.screen.click("Label", "Use the wizard");
    EXPECT_EQ(v.f.app.screen, Screen::folder_wizard);
    EXPECT_FALSE(v.f.app.wizard.pets);
    // The choice is on disk as soon as the wizard opens, before any question is answered, so
    // leaving it halfway does not bring the offer back.
    EXPECT_NE(test::readFile(v.f.settingsFile).find("\"wizard_offered\": true"), std::string::npos);
    v.screen.frames(1);
    EXPECT_TRUE(v.screen.shows("Household (section 1 of 4)"));
}

// The wizard opened as the menu opens it.
struct Wizard : OpenVault {
    Wizard() {
        // Both flags are set so that neither first-run screen gets in before the request. The
        // frames that follow take up the request and then draw the wizard, so the probe has its
        // widgets when a test begins.
        f.app.settings.intro_offered = f.app.settings.wizard_offered = true;
        f.app.setup_folders_requested = true;
        screen.frames(2);
    }
};

TEST(FolderWizard, SectionsFollowNextAndBackAndAnswersSurvive) {
    Wizard w;
    ASSERT_EQ(w.f.app.screen, Screen::folder_wizard);
    EXPECT_EQ(w.screen.find("Label", "Back"), nullptr);
    w.screen.click("Label", "Do you have pets?");
    EXPECT_TRUE(w.f.app.wizard.pets);
    const char* titles[] = {"Work (section 2 of 4)", "Assets (section 3 of 4)", "Health (section 4 of 4)"};
    for (const char* title : titles) {
        w.screen.click("Label", "Next");
        w.screen.frames(1);
        EXPECT_TRUE(w.screen.shows(title)) << title;
    }
    // The last section has "Create Folders" and no "Next", just as the first has no "Back".
    EXPECT_EQ(w.screen.find("Label", "Next"), nullptr);
    EXPECT_NE(w.screen.find("Label", "Create Folders"), nullptr);
    for (int i = 0; i < 3; ++i) w.screen.click("Label", "Back");
    w.screen.frames(1);
    EXPECT_TRUE(w.screen.shows("Household (section 1 of 4)"));
    EXPECT_TRUE(w.f.app.wizard.pets);

    // A section past the last shows the last.
    w.f.app.wizard.section = 9;
    w.screen.frames(2);
    // The state itself is corrected, not just the view. Sections count from 0, so 3 is the one
    // titled "section 4 of 4".
    EXPECT_EQ(w.f.app.wizard.section, 3);
    EXPECT_TRUE(w.screen.shows("Health (section 4 of 4)"));
}

TEST(FolderWizard, ANameFieldShowsWhileItsAnswerIsYesAndKeepsItsText) {
    Wizard w;
    EXPECT_FALSE(w.screen.shows("Home address"));
    w.screen.click("Label", "Rent");
    EXPECT_EQ(w.f.app.wizard.housing, HousingAnswer::rent);
    w.screen.frames(1);
    EXPECT_TRUE(w.screen.shows("Home address"));
    w.screen.typeInto(0, "12 Elm St");
    EXPECT_EQ(fieldView(w.f.app.wizard.home), "12 Elm St");
    w.screen.frames(2);
    EXPECT_EQ(w.previewRows().size(), 3u);  // Housing/, 12 Elm St/, Rent/

    // Skipping takes the address out of the screen and the preview, but its text stays in the
    // state. "Own" can then use it again below without any typing.
    w.screen.click("Label", "Skip");
    w.screen.frames(1);
    EXPECT_FALSE(w.screen.shows("Home address"));
    EXPECT_TRUE(w.previewRows().empty());
    EXPECT_EQ(fieldView(w.f.app.wizard.home), "12 Elm St");
    w.screen.click("Label", "Own");
    w.screen.frames(1);
    EXPECT_TRUE(w.screen.shows("Home address"));
    const auto rows = w.previewRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[2].first, "Mortgage & Ownership/");
}

TEST(FolderWizard, FieldsOfTwoSectionsKeepTheirOwnText) {
    Wizard w;
    w.screen.click("Label", "Do you maintain records for a spouse?");
    w.screen.typeInto(0, "Sam");
    w.screen.click("Label", "Next");
    w.screen.click("Label", "Are you employed by a company?");
    // The index counts the fields on show now: 0 was the spouse's name in the section before and
    // is the employer here. The two texts must not end up in each other's state.
    w.screen.typeInto(0, "Mill");
    EXPECT_EQ(fieldView(w.f.app.wizard.partner_names), "Sam");
    EXPECT_EQ(fieldView(w.f.app.wizard.employer), "Mill");
    EXPECT_EQ(buildFolderPlan(w.f.app.wizard),
              (Paths{"Partner", "Partner/Sam", "Work", "Work/Mill/Employment"}));
}

TEST(FolderWizard, ThePreviewIndentsEachFolderByItsDepth) {
    Wizard w;
    EXPECT_TRUE(w.screen.shows("Directory preview"));
    EXPECT_TRUE(w.previewRows().empty());
    w.f.app.wizard.business = true;
    fieldSet(w.f.app.wizard.business_names, "Acme");
    w.f.app.wizard.pets = true;
    // "Rex" is typed twice to show that the drawn preview, too, has one row for it.
    fieldSet(w.f.app.wizard.pet_names, "Rex, Tom, Rex");
    w.screen.frames(2);
    // The margin is 16 for each level: "Personal/" 16, "Pets/" 32, "Rex/" 48. A row shows the last
    // part of its path alone, so the indent is what tells where it belongs.
    const std::pair<const char*, float> want[] = {
        {"Business/", 16}, {"Acme/", 32},     {"Clients/", 48}, {"Contracts/", 48}, {"Expenses/", 48},
        {"Invoices/", 48}, {"Personal/", 16}, {"Pets/", 32},    {"Rex/", 48},       {"Tom/", 48},
    };
    const auto rows = w.previewRows();
    // Has to stop the test on a mismatch, because the lines below index the rows, beginning with
    // the first.
    ASSERT_EQ(rows.size(), std::size(want));
    const float edge = rows[0].second - 16;  // where the rows' margins start
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].first, want[i].first) << i;
        EXPECT_FLOAT_EQ(rows[i].second - edge, want[i].second) << want[i].first;
    }
}

TEST(FolderWizard, CancelForgetsTheAnswers) {
    Wizard w;
    w.f.app.wizard.pets = true;
    fieldSet(w.f.app.wizard.pet_names, "Rex");
    w.screen.click("Label", "Cancel");
    EXPECT_EQ(w.f.app.screen, Screen::browsing);
    EXPECT_FALSE(w.f.app.wizard.pets);
    EXPECT_EQ(fieldView(w.f.app.wizard.pet_names), "");
    // Cancelling clears the answers but not the record of the offer, so the offer does not return.
    EXPECT_TRUE(w.f.app.settings.wizard_offered);
    EXPECT_FALSE(fs::exists(w.f.app.vault.vaultPath + "/Pets"));
}

TEST(FolderWizard, CreateFoldersMakesThePlanOnDiskAndListsTheVault) {
    Wizard w;
    const std::string vault = w.f.app.vault.vaultPath;
    // Already there: a folder with a file in it, of another mode; and a file
    // where a folder should go.
    fs::create_directories(vault + "/Personal/Pets");
    // The mode is set outright because create_directories leaves it to the umask. 0755 differs
    // from the 0700 of new folders, so a changed mode would show.
    ASSERT_EQ(chmod((vault + "/Personal/Pets").c_str(), 0755), 0);
    std::ofstream(vault + "/Personal/Pets/photo.jpg") << "jpg";
    std::ofstream(vault + "/Work") << "not a folder";

    FolderWizardState& s = w.f.app.wizard;
    // The button stands in the last section, so the test goes there directly.
    s.section = 3;
    s.business = s.pets = s.employed = true;
    fieldSet(s.business_names, "Acme");
    // The plan holds "Personal/Pets/Rex" twice, and the second time the folder is already there;
    // the folders after it must still be made.
    fieldSet(s.pet_names, "Rex, Rex");
    fieldSet(s.employer, "Mill");
    // Starts below the top of the vault, so that the check of the current folder further down
    // shows a real move.
    w.f.app.current_folder = vault + "/Personal";
    w.screen.click("Label", "Create Folders");

    EXPECT_EQ(w.f.app.screen, Screen::browsing);
    EXPECT_FALSE(w.f.app.wizard.business);
    // "Work/Mill/Employment" is not in this list because a file holds the place of "Work". "Rex"
    // is, since an existing parent folder does not stop its children from being made.
    for (const char* made : {"Personal/Pets/Rex", "Business/Acme/Clients", "Business/Acme/Invoices",
                             "Business/Acme/Expenses", "Business/Acme/Contracts"}) {
        const std::string path = vault + "/" + made;
        EXPECT_TRUE(fs::is_directory(path)) << made;
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0) << made;
        // The mask leaves the permission bits without the file type: new folders are open to their
        // owner alone.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // Untouched: the folder that was there, its file, and the file in the way.
    EXPECT_EQ(test::readFile(vault + "/Personal/Pets/photo.jpg"), "jpg");
    struct stat pets {};
    ASSERT_EQ(stat((vault + "/Personal/Pets").c_str(), &pets), 0);
    EXPECT_EQ(pets.st_mode & 0777, 0755u);
    EXPECT_TRUE(fs::is_regular_file(vault + "/Work"));

    EXPECT_EQ(w.f.app.current_folder, vault);
    // The listing has the top level of the vault only, and the file "Work" is in it beside the two
    // folders.
    EXPECT_EQ(w.listed(), (std::vector<std::string>{"Business", "Personal", "Work"}));
}

TEST(FolderWizard, CreateFoldersWithNoAnswerMakesNothing) {
    Wizard w;
    w.f.app.wizard.section = 3;
    // Written while the wizard is already open, so finding it in the listing afterwards shows that
    // the vault was read again even though no folder was made.
    std::ofstream(w.f.app.vault.vaultPath + "/note.txt") << "n";
    w.screen.click("Label", "Create Folders");
    EXPECT_EQ(w.f.app.screen, Screen::browsing);
    EXPECT_EQ(w.listed(), (std::vector<std::string>{"note.txt"}));
}

TEST(FolderWizard, SetUpFoldersStartsAfreshAfterAnEarlierRun) {
    Wizard w;
    // These values stand in for what an earlier run left behind, and the wizard is still open when
    // the menu's request comes in.
    w.f.app.wizard.section = 2;
    w.f.app.wizard.banking = true;
    fieldSet(w.f.app.wizard.bank, "First");
    w.f.app.setup_folders_requested = true;
    // One frame is enough to take up the request, and it clears the section, the answers and the
    // typed text together.
    w.screen.frames(1);
    EXPECT_EQ(w.f.app.wizard.section, 0);
    EXPECT_FALSE(w.f.app.wizard.banking);
    EXPECT_EQ(fieldView(w.f.app.wizard.bank), "");
}

}  // namespace
}  // namespace ridaz
