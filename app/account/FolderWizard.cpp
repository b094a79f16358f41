/*
 * Turns the wizard's answers into folder paths, and draws the screen that collects them. The
 * widgets write straight into the wizard's record; the preview, drawn after the questions,
 * rebuilds the whole plan from that record each frame, and finishWizard builds it once more
 * through the same buildFolderPlan, so the tree shown and the folders made follow the same rules.
 * The question tables hold member pointers, which lets one routine draw every yes-or-no question.
 * Buttons only report a step, and renderFolderWizard acts on it after its boxes are closed.
 */
#include "app/account/FolderWizard.hpp"

#include <algorithm>
#include <new>

#include "app/browser/BrowserListing.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FixedText.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "core/foundation/Error.hpp"
#include "core/storage/FileSystem.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/widgets/RadioWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {

using Src = std::source_location;

namespace {

// ---- Names ----------------------------------------------------------------------------------

constexpr std::size_t kNameMax = 128;
constexpr std::string_view kBlanks = " \t\r\n";

// An entry of a name list as a folder name, or none when it cannot be one.
std::optional<std::string> cleanName(std::string_view entry) {
    const std::size_t first = entry.find_first_not_of(kBlanks);
    // An entry of blanks alone ends here, so the search for the last non-blank below cannot fail.
    // For "  Ann " the first is at 2 and the last at 4, which keeps 4 - 2 + 1 = 3 bytes, "Ann".
    if (first == std::string_view::npos) return std::nullopt;
    entry = entry.substr(first, entry.find_last_not_of(kBlanks) - first + 1);
    // The limit counts bytes after trimming, so a name in a non-Latin script reaches it with fewer
    // characters. "." and ".." are refused because in a path they mean the folder itself and its
    // parent.
    if (entry.size() > kNameMax || entry == "." || entry == "..") return std::nullopt;
    std::string name(entry);
    // Separators are replaced so that one entry stays one path component: "A/B" becomes the folder
    // "A-B", not "B" inside "A".
    std::ranges::replace(name, '/', '-');
    std::ranges::replace(name, '\\', '-');
    return name;
}

// Calls `use` with each usable name of a comma-separated list, in order.
// A name that cannot be allocated is skipped.
template <typename Use>
void forEachName(std::string_view names, Use use) {
    // Runs once per entry, also for an empty list, whose single blank entry cleanName drops.
    // "Ann,,Bob" gives "Ann" and "Bob".
    for (std::size_t start = 0;;) {
        const std::size_t comma = names.find(',', start);
        try {
            // For the last entry `comma` is npos, and npos - start is still at least the length
            // that is left, so substr runs to the end. After a trailing comma `start` equals the
            // size, which substr accepts and answers with an empty entry. The try also covers what
            // `use` throws.
            if (std::optional<std::string> name = cleanName(names.substr(start, comma - start))) use(*name);
        } catch (const std::bad_alloc&) {
        }
        if (comma == std::string_view::npos) return;
        start = comma + 1;
    }
}

// Appends the components joined by "/"; nothing when memory runs out.
void appendJoined(FolderPlan& plan, std::initializer_list<std::string_view> components) {
    // The path is finished before it is added, so running out of memory drops the whole path and
    // never leaves half of one in the plan. The "/" goes in only after some text, so an empty
    // first component gives "Ann", not "/Ann".
    try {
        std::string path;
        for (std::string_view component : components) {
            if (!path.empty()) path += '/';
            path += component;
        }
        plan.push_back(std::move(path));
    } catch (const std::bad_alloc&) {
    }
}

// A personal folder's list: under "Personal" when there is a business
// beside it. Without memory for the join the folder stands at the top.
void personalList(FolderPlan& plan, bool business, std::string_view base, std::string_view names,
                  std::optional<std::string_view> subFolder = std::nullopt) {
    // `where` is only a view, so the string it may point into is declared out here to live until
    // splitNameList returns. It is switched over only once the join has succeeded: with a
    // business, "Vehicles" becomes "Personal/Vehicles".
    std::string joined;
    std::string_view where = base;
    if (business) {
        try {
            joined = std::string("Personal/").append(base);
            where = joined;
        } catch (const std::bad_alloc&) {
        }
    }
    splitNameList(plan, where, names, subFolder);
}

// The folder under each home: none while the question is skipped.
std::optional<std::string_view> housingSubFolder(HousingAnswer housing) {
    // There is no default label, so a compiler that checks switches over enums can point here when
    // an answer is added.
    switch (housing) {
        case HousingAnswer::skip: return std::nullopt;
        case HousingAnswer::rent: return "Rent";
        case HousingAnswer::own: return "Mortgage & Ownership";
    }
    fatal("buildFolderPlan: housing answer outside the set");
}

// ---- The questions ----------------------------------------------------------------------------

// One yes-or-no question, its answer and the name field shown under it
// while the answer is yes (none when the caption is empty).
struct Question {
    std::string_view text;
    // A pointer to a member, not to a field of one record, so the tables can be constants and work
    // on whichever state is passed in.
    bool FolderWizardState::*answer;
    std::string_view caption;
    // yesNoQuestion looks at this pointer, not at the caption, to decide whether a field is drawn;
    // a question without one needs nullptr here.
    WizardNames FolderWizardState::*names;
};

constexpr std::string_view kHousingQuestion = "Do you rent or own your home?";
constexpr std::string_view kHomeCaption = "Home address";

// The housing question comes first in Household and is drawn by itself.
constexpr Question kHousehold[] = {
    {"Do you maintain records for a spouse?", &FolderWizardState::partner, "Partner name",
     &FolderWizardState::partner_names},
    {"Do you have children or dependents?", &FolderWizardState::children, "Children name(s)",
     &FolderWizardState::children_names},
    {"Do you have pets?", &FolderWizardState::pets, "Pet name(s)", &FolderWizardState::pet_names},
};
constexpr Question kWork[] = {
    {"Are you employed by a company?", &FolderWizardState::employed, "Employer name", &FolderWizardState::employer},
    {"Are you self-employed (freelance) or run a business?", &FolderWizardState::business, "Business name(s)",
     &FolderWizardState::business_names},
};
// The last two questions take no names: a yes adds one fixed folder each.
constexpr Question kAssets[] = {
    {"Do you want to track your banking records?", &FolderWizardState::banking, "Bank name(s)",
     &FolderWizardState::bank},
    {"Do you own a vehicle?", &FolderWizardState::vehicles, "Vehicle name / model", &FolderWizardState::vehicle},
    {"Do you own additional properties?", &FolderWizardState::properties, "Property address(es) / name(s)",
     &FolderWizardState::property},
    {"Do you have investments (stocks, crypto, retirement accounts)?", &FolderWizardState::investments, "",
     nullptr},
    {"Do you have a pension or retirement plan?", &FolderWizardState::pension, "", nullptr},
};
constexpr Question kHealth[] = {
    {"Do you have health insurance?", &FolderWizardState::health_insurance, "Health insurance provider",
     &FolderWizardState::insurer},
};

struct Section {
    std::string_view name;
    std::span<const Question> questions;
    // Housing has three answers and so does not fit a Question; this flag has the card draw it
    // ahead of the table.
    bool housing_first = false;
};

// The order here is the order of the screens, as the state's section number indexes this table.
constexpr Section kSections[] = {
    {"Household", kHousehold, true},
    {"Work", kWork},
    {"Assets", kAssets},
    {"Health", kHealth},
};
// The constant is the clamp for the index and decides where "Next" gives way to "Create Folders",
// so a section added to the table alone must not build.
static_assert(std::size(kSections) == kWizardLastSection + 1);

// ---- The screen's widgets ----------------------------------------------------------------------

constexpr std::size_t kSurface = 1;
constexpr std::size_t kDivider = 4;
constexpr std::size_t kAccentTint = 13;

// The box is returned open: the caller draws its content and then closes it with boxDeinit, inner
// boxes before outer ones.
vodi::BoxWidget& vbox(vodi::CallSite src, const vodi::Options& options) {
    return layoutBox(src, vodi::Direction::vertical, options);
}

// A band with a heading over a region of the screen.
void headerBand(vodi::CallSite src, std::string_view text) {
    vodi::Options o;
    o.padding = sides(8);
    o.expand = vodi::Expand::horizontal;
    o.background = true;
    o.color_fill = palette_current.colors[kAccentTint];
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 6, 6});
    vodi::BoxWidget& band = vbox(src, o);
    textLine(Src::current(), text, FontRole::heading, 12);
    vodi::boxDeinit(band);
}

void housingQuestion(FolderWizardState& state) {
    vodi::Options lo;
    lo.padding = vodi::Rect{0, 10, 0, 2};
    textLine(Src::current(), kHousingQuestion, FontRole::body, 10, std::nullopt, lo);
    constexpr struct {
        std::string_view label;
        HousingAnswer value;
    } kChoices[] = {{"Skip", HousingAnswer::skip}, {"Rent", HousingAnswer::rent}, {"Own", HousingAnswer::own}};
    // The three buttons share one source line, so each gets its index as id_extra. The choice is
    // written at once, so the address field below already follows it in this frame.
    for (std::size_t i = 0; i < std::size(kChoices); ++i) {
        vodi::Options ro;
        ro.id_extra = i;
        if (vodi::radio(Src::current(), state.housing == kChoices[i].value, kChoices[i].label, ro))
            state.housing = kChoices[i].value;
    }
    // Choosing "Skip" hides the address but does not erase it; the plan leaves it out because
    // housingSubFolder then returns none.
    if (state.housing != HousingAnswer::skip) wizText(kHomeCaption, state.home);
}

// A question and, while it is answered yes, its name field; each in a box
// of its own, so the fields of the section's questions keep apart.
void yesNoQuestion(FolderWizardState& state, const Question& q, std::size_t index) {
    vodi::Options qo;
    qo.id_extra = index;
    qo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& box = vbox(Src::current(), qo);
    vodi::Options co;
    co.padding = vodi::Rect{0, 5, 0, 0};
    (void)vodi::checkboxEx(Src::current(), &(state.*q.answer), q.text, co);
    // Unticking a question only hides its field. The text stays in the record and shows again on
    // the next yes, while buildFolderPlan ignores it as long as the answer is no.
    if (state.*q.answer && q.names) wizText(q.caption, state.*q.names);
    vodi::boxDeinit(box);
}

void questionCard(FolderWizardState& state) {
    // The index is not checked here; renderFolderWizard has clamped it before the card is drawn.
    const Section& section = kSections[state.section];
    vodi::Options co;
    co.padding = sides(14);
    co.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& card = vbox(Src::current(), co);
    // Room for the longest title: "Household (section 1 of 4)" takes 26 bytes. The state counts
    // sections from 0, the title from 1.
    std::array<char, 64> title{};
    FixedText line(title);
    line.put(section.name).put(" (section ").num(state.section + 1u).put(" of ").num(std::size(kSections)).put(")");
    headerBand(Src::current(), line.text());
    if (section.housing_first) housingQuestion(state);
    for (std::size_t i = 0; i < section.questions.size(); ++i) yesNoQuestion(state, section.questions[i], i);
    vodi::boxDeinit(card);
}

// A scrolling area that takes the room it is given: its content's height
// does not count as its minimum, so a long list never squeezes the bottom
// bar out of the window.
vodi::Options scrollingOptions() {
    vodi::Options o;
    o.expand = vodi::Expand::both;
    o.max_size_content = vodi::Size{vodi::kMaxSizeContentUnset, 40};
    return o;
}

// What the bottom bar reports for one frame. It is carried out of the drawing code so that the
// record changes only when all widgets are done with it.
enum class WizardStep : std::uint8_t { none, back, next, cancel, create };

WizardStep bottomBar(const FolderWizardState& state) {
    vodi::Options bo;
    bo.padding = sides(10);
    bo.expand = vodi::Expand::horizontal;
    bo.background = true;
    bo.color_fill = palette_current.colors[kSurface];
    vodi::BoxWidget& bar = layoutBox(Src::current(), vodi::Direction::horizontal, bo);
    vodi::Options gap;
    gap.margin = vodi::Rect{0, 0, 8, 0};
    WizardStep step = WizardStep::none;
    // In the first section the button is not even drawn, which is what keeps the decrement in
    // renderFolderWizard from going below 0.
    if (state.section > 0 && styledButton(Src::current(), "Back", ButtonStyle::plain, gap)) step = WizardStep::back;
    vodi::Options so;
    // The expanding spacer takes the spare width, leaving "Back" at the left and the other buttons
    // at the right.
    so.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(Src::current(), so);
    if (styledButton(Src::current(), "Cancel", ButtonStyle::plain, gap)) step = WizardStep::cancel;
    // "Next" exists only before the last section, so the increment it causes stays within the
    // table.
    if (state.section < kWizardLastSection) {
        if (styledButton(Src::current(), "Next", ButtonStyle::primary, gap)) step = WizardStep::next;
    } else if (styledButton(Src::current(), "Create Folders", ButtonStyle::primary, gap)) {
        step = WizardStep::create;
    }
    vodi::boxDeinit(bar);
    return step;
}

}  // namespace

// ---- The folder plan -----------------------------------------------------------------------------

void splitNameList(FolderPlan& plan, std::string_view base, std::string_view names,
                   std::optional<std::string_view> subFolder) {
    // The base is planned by itself, so a yes without any names still makes its folder.
    if (!base.empty()) appendJoined(plan, {base});
    // With base "Work", names "Acme, Foo/Bar" and sub-folder "Employment", this adds
    // "Work/Acme/Employment" and "Work/Foo-Bar/Employment". "Work/Acme" gets no entry of its own;
    // the preview and the folder creation both fill in parents.
    forEachName(names, [&](const std::string& name) {
        if (subFolder)
            appendJoined(plan, {base, name, *subFolder});
        else
            appendJoined(plan, {base, name});
    });
}

// Paths come out in the order of the questions, not sorted. With a business and the pet "Rex" the
// plan is "Personal", "Business", "Personal/Pets", "Personal/Pets/Rex".
FolderPlan buildFolderPlan(const FolderWizardState& s) {
    FolderPlan plan;
    const bool b = s.business;
    // Both top folders are planned up front, so they appear even when no other question is
    // answered.
    if (b) {
        appendJoined(plan, {"Personal"});
        appendJoined(plan, {"Business"});
    }
    // Renting at "12 Elm St" adds "Housing" and "Housing/12 Elm St/Rent". With the address blank
    // only "Housing" is added, since the sub-folder hangs on a name.
    if (std::optional<std::string_view> sub = housingSubFolder(s.housing))
        personalList(plan, b, "Housing", fieldView(s.home), *sub);
    if (s.partner) personalList(plan, b, "Partner", fieldView(s.partner_names));
    if (s.children) personalList(plan, b, "Children", fieldView(s.children_names));
    if (s.pets) personalList(plan, b, "Pets", fieldView(s.pet_names));
    // Work is the employer's, never personal.
    if (s.employed) splitNameList(plan, "Work", fieldView(s.employer), "Employment");
    if (b) {
        // Each business gets four folders, which splitNameList cannot express with its single
        // sub-folder. Without a usable name only "Business" remains.
        forEachName(fieldView(s.business_names), [&](const std::string& name) {
            for (std::string_view sub : {"Clients", "Invoices", "Expenses", "Contracts"})
                appendJoined(plan, {"Business", name, sub});
        });
    }
    if (s.banking) personalList(plan, b, "Finances/Banking", fieldView(s.bank));
    if (s.vehicles) personalList(plan, b, "Vehicles", fieldView(s.vehicle));
    if (s.properties) personalList(plan, b, "Property", fieldView(s.property));
    // An empty list leaves just the base folder; its parent "Finances" comes in as a leading
    // folder.
    if (s.investments) personalList(plan, b, "Finances/Investments", {});
    if (s.pension) personalList(plan, b, "Finances/Pension", {});
    if (s.health_insurance) personalList(plan, b, "Health/Insurance", fieldView(s.insurer));
    return plan;
}

void sortPlanPaths(std::span<std::string> paths) {
    // std::string compares its bytes as unsigned values, a prefix first.
    std::ranges::sort(paths);
}

std::vector<std::string> previewPaths(const FolderPlan& plan) {
    std::vector<std::string> rows;
    for (const std::string& path : plan) {
        // Each "/" ends one leading folder: "Housing/12 Elm St/Rent" adds "Housing" and
        // "Housing/12 Elm St" here, and itself after the loop.
        for (std::size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1))
            rows.push_back(path.substr(0, slash));
        rows.push_back(path);
    }
    // Sorting must come first, because unique removes only equal rows that stand next to each
    // other.
    sortPlanPaths(rows);
    rows.erase(std::ranges::unique(rows).begin(), rows.end());
    return rows;
}

// ---- The screen ------------------------------------------------------------------------------------

void wizText(std::string_view caption, WizardNames& field) {
    vodi::Options o;
    o.expand = vodi::Expand::horizontal;
    // The left margin of 22 sets the caption and entry in from the question they belong to.
    o.margin = vodi::Rect{22, 0, 0, 4};
    vodi::BoxWidget& box = vbox(Src::current(), o);
    textLine(Src::current(), caption, FontRole::body, 10);
    vodi::Options eo;
    eo.expand = vodi::Expand::horizontal;
    (void)fieldEntry(Src::current(), field, false, eo);
    vodi::boxDeinit(box);
}

void renderWizardPreview(const FolderWizardState& state) {
    vodi::Options po;
    po.min_size_content = vodi::Size{280, 0};
    po.border = vodi::Rect{1, 0, 0, 0};
    po.color_border = palette_current.colors[kDivider];
    po.expand = vodi::Expand::vertical;
    vodi::BoxWidget& panel = vbox(Src::current(), po);
    vodi::Options io;
    io.padding = vodi::Rect{14, 14, 14, 0};
    io.expand = vodi::Expand::both;
    vodi::BoxWidget& inner = vbox(Src::current(), io);
    headerBand(Src::current(), "Directory preview");
    vodi::ScrollAreaWidget& scroll = vodi::newScrollArea(Src::current(), {}, scrollingOptions());
    // Rebuilt from the answers every frame, so there is no stored tree that could fall behind
    // them.
    const std::vector<std::string> rows = previewPaths(buildFolderPlan(state));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const std::string_view path = rows[i];
        // The number of "/" is the depth. "Housing/12 Elm St/Rent" has depth 2, so its row is
        // indented by 16 * 3 = 48 and labelled "Rent/"; a top folder is indented by 16.
        const std::size_t depth = static_cast<std::size_t>(std::ranges::count(path, '/'));
        const std::size_t last = path.rfind('/');
        // The indent is the row's own space to the left of its label.
        vodi::Options ro;
        ro.id_extra = i;
        ro.padding = vodi::Rect{16.f * static_cast<float>(depth + 1), 1, 0, 2};
        vodi::BoxWidget& row = layoutBox(Src::current(), vodi::Direction::horizontal, ro);
        const std::string_view name = last == std::string_view::npos ? path : path.substr(last + 1);
        textLine(Src::current(), std::string(name) + "/", FontRole::body, 10);
        vodi::boxDeinit(row);
    }
    vodi::scrollAreaDeinit(scroll);
    vodi::boxDeinit(inner);
    vodi::boxDeinit(panel);
}

void renderFolderWizard(AppState& app) {
    FolderWizardState& state = app.wizard;
    // Keeps the section a valid index into the table before anything reads it.
    state.section = std::min(state.section, kWizardLastSection);

    vodi::Options wo;
    wo.expand = vodi::Expand::both;
    wo.background = true;
    wo.color_fill = palette_current.colors[kPaletteBackground];
    vodi::BoxWidget& window = vbox(Src::current(), wo);
    vodi::Options mo;
    mo.expand = vodi::Expand::both;
    vodi::BoxWidget& middle = layoutBox(Src::current(), vodi::Direction::horizontal, mo);
    vodi::ScrollAreaWidget& scroll = vodi::newScrollArea(Src::current(), {}, scrollingOptions());
    questionCard(state);
    vodi::scrollAreaDeinit(scroll);
    renderWizardPreview(state);
    vodi::boxDeinit(middle);
    // The bar is drawn outside the middle box, so it stays put while questions and preview scroll
    // above it.
    const WizardStep step = bottomBar(state);
    vodi::boxDeinit(window);

    // Runs after the window box is closed, as a step may change the section or clear the record
    // the widgets were reading.
    switch (step) {
        case WizardStep::none: return;
        case WizardStep::back: --state.section; break;
        case WizardStep::next: ++state.section; break;
        case WizardStep::cancel:
            // Nothing of the answers is kept; the offer stays made.
            app.screen = Screen::browsing;
            state = FolderWizardState{};
            break;
        // Returns directly because finishWizard asks for the redraw itself; the other steps share
        // the refresh below.
        case WizardStep::create: finishWizard(app); return;
    }
    vodi::refresh(app.window);
}

void finishWizard(AppState& app) {
    try {
        // The order of the plan does not matter here, since missing parents are made along with
        // each path.
        for (const std::string& path : buildFolderPlan(app.wizard)) {
            try {
                // A folder that is there already, or one that cannot be made,
                // leaves the others to be made all the same.
                (void)makeDirectories(pathJoin(app.vault.vaultPath, path), 0700);
            } catch (const std::bad_alloc&) {
            }
        }
    } catch (const std::bad_alloc&) {
    }
    // Reached even when some or all folders failed. The record is cleared only now because the
    // plan was built from it, and the listing comes last so that it shows the new folders.
    app.screen = Screen::browsing;
    app.wizard = FolderWizardState{};
    listFolder(app, app.vault.vaultPath);
    vodi::refresh(app.window);
}

}  // namespace ridaz
