/*
 * Draws the two first-run cards and records that each has been left. Both follow one pattern:
 * cardBegin opens the nested containers, text and buttons are drawn, cardEnd closes the
 * containers, and only then is a click acted on. Every way out goes through leaveFor, which marks
 * the screen as shown, saves the settings and chooses the next screen.
 */
#include "app/account/IntroScreen.hpp"

#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz {

using Src = std::source_location;

namespace {


// Only "\n" makes a line break; where a literal ends without one, the sentence runs on into the
// next literal and wrappedText does the wrapping.
constexpr std::string_view kIntroText =
    "Ridaz keeps your important documents encrypted, organized, and synced across your devices.\n"
    "\n"
    "Ridaz also keeps a full copy of your vault in your home directory, under \"Ridaz\", as a file-sync "
    "service does.\n"
    "\n"
    "Here's how Ridaz protects your data:\n"
    "\u2022 Everything on the server is encrypted (this includes filenames, directory names, favorites, tags, "
    "etc.)\n"
    "\u2022 Everything is encrypted before it gets to the server (meaning only you can read it)\n"
    "\u2022 We do not keep a copy of your encryption key (if it's lost, your files can't be recovered)\n"
    "\u2022 All search is done locally (since the server knows nothing)\n"
    "\n"
    "Next, our wizard will ask a few questions to help set up your folders.\n"
    "Feel free to skip it, you can always do this later.";

// The last sentence names a menu entry by its label, so it has to change when that menu does.
constexpr std::string_view kOfferText =
    "Answer a few quick questions, and Ridaz will create a starting folder structure for you, based on your "
    "answers.\n\nYour answers are only used to generate folder names, they're never saved or sent to the Ridaz "
    "server.\n\nEverything here is optional. Skip any question you'd rather not answer, or skip the wizard "
    "entirely and set up your folders manually, you can always run it again later from File -> Set Up Folders.";

// The window's scrolled page and the card centred in it; end with cardEnd.
// The page scrolls when the window is shorter than the card, so the card's
// buttons stay in reach.
struct FirstRunCard {
    // All three stay null until cardBegin fills them. cardEnd dereferences them unchecked, so it
    // may only be given a card that cardBegin returned.
    vodi::ScrollAreaWidget* scroll = nullptr;
    vodi::BoxWidget* page = nullptr;
    vodi::BoxWidget* card = nullptr;
};

FirstRunCard cardBegin(std::string_view heading) {
    vodi::Options wo;
    wo.expand = vodi::Expand::both;
    wo.background = true;
    wo.color_fill = palette_current.colors[kPaletteBackground];
    FirstRunCard c;
    c.scroll = &vodi::newScrollArea(Src::current(), {}, wo);
    vodi::Options po;
    po.expand = vodi::Expand::both;
    // The page expands over the whole scroll area, which gives the card the full space to be
    // centred in.
    c.page = &layoutBox(Src::current(), vodi::Direction::vertical, po);
    c.card = &layoutBox(Src::current(), vodi::Direction::vertical, centredCardOptions(460));

    vodi::Options ho;
    ho.padding = vodi::Rect{0, 0, 0, 12};
    textLine(Src::current(), heading, FontRole::heading, 14, std::nullopt, ho);
    return c;
}

void cardEnd(FirstRunCard& c) {
    // Closed from the inside out, the reverse of the order in cardBegin.
    vodi::boxDeinit(*c.card);
    vodi::boxDeinit(*c.page);
    vodi::scrollAreaDeinit(*c.scroll);
}

// The card's buttons, in a row at its right.
vodi::BoxWidget& buttonRow() {
    vodi::Options ro;
    ro.gravity_x = 1.0f;
    ro.padding = vodi::Rect{0, 16, 0, 0};
    return layoutBox(Src::current(), vodi::Direction::horizontal, ro);
}

vodi::Options rightMargin() {
    vodi::Options o;
    o.margin = vodi::Rect{0, 0, 8, 0};
    return o;
}

// The screen's flag is set before the save: a failed save still keeps the
// screen from coming back in this run.
void leaveFor(AppState& app, bool GuiSettings::*offered, Screen next) {
    // The flag comes in as a member pointer, so one routine serves both the intro and the offer.
    app.settings.*offered = true;
    saveGuiSettings(app);
    app.screen = next;
    // Clears old answers, so a wizard opened from here starts in its first section with empty
    // fields.
    app.wizard = FolderWizardState{};
    // This frame has already drawn the old screen, so another is requested to show the new one.
    vodi::refresh(app.window);
}

}  // namespace

void renderIntro(AppState& app) {
    FirstRunCard card = cardBegin("Welcome to Ridaz");
    wrappedText(Src::current(), kIntroText, FontRole::body, 10);
    vodi::BoxWidget& row = buttonRow();
    // The click is only remembered here; leaving waits until the row and the card are closed.
    const bool start = styledButton(Src::current(), "Get started", ButtonStyle::primary, rightMargin());
    vodi::boxDeinit(row);
    cardEnd(card);
    if (start) leaveFor(app, &GuiSettings::intro_offered, Screen::browsing);
}

void renderWizardOffer(AppState& app) {
    FirstRunCard card = cardBegin("Set up your vault folders?");
    wrappedText(Src::current(), kOfferText, FontRole::body, 10);
    vodi::BoxWidget& row = buttonRow();
    const bool notNow = styledButton(Src::current(), "Not now", ButtonStyle::plain, rightMargin());
    const bool useWizard = styledButton(Src::current(), "Use the wizard", ButtonStyle::primary, rightMargin());
    vodi::boxDeinit(row);
    cardEnd(card);
    // Either button counts as having seen the offer; they differ only in the screen that follows.
    if (notNow) leaveFor(app, &GuiSettings::wizard_offered, Screen::browsing);
    if (useWizard) leaveFor(app, &GuiSettings::wizard_offered, Screen::folder_wizard);
}

}  // namespace ridaz
