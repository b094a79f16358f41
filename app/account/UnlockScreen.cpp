/*
 * Draws the locked screen anew on each call, holding nothing between frames. The typed passphrase,
 * the last attempt's sentence and the running job live in AppState, where startUnlock and
 * collectUnlock change them. The dialog reads them while it lays out its nested boxes, notes a
 * click or Enter, and acts on it once the window is closed.
 */
#include "app/account/UnlockScreen.hpp"

#include "app/account/UnlockJob.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {


namespace {

// Palette indexes, equal to kHeading and kError in AllFilesView.cpp: reordering the palette
// affects both places.
constexpr std::size_t kSecondaryText = 8;
constexpr std::size_t kErrorText = 23;

vodi::Corners rounded(float radius) {
    return vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, radius, radius});
}

}  // namespace

void renderLockedBackdrop(AppState&) {
    vodi::Options o;
    o.expand = vodi::Expand::both;
    o.background = true;
    o.color_fill = palette_current.colors[0];
    vodi::BoxWidget& backdrop = layoutBox(std::source_location::current(), vodi::Direction::vertical, o);
    vodi::boxDeinit(backdrop);
}

void renderUnlockModal(AppState& app) {
    vodi::Options wo;
    wo.min_size_content = vodi::Size{380, 0};
    vodi::FloatingWindowWidget& fw = vodi::newFloatingWindow(std::source_location::current(), {}, wo);

    vodi::Options bo;
    bo.padding = sides(16);
    bo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& body = layoutBox(std::source_location::current(), vodi::Direction::vertical, bo);

    vodi::Options heading;
    // Padding is left, top, right, bottom, so this leaves 6 units under the heading and none
    // elsewhere.
    heading.padding = vodi::Rect{0, 0, 0, 6};
    textLine(std::source_location::current(), "Unlock vault", FontRole::heading, 12, std::nullopt, heading);
    textLine(std::source_location::current(), "Enter your passphrase to open the vault.", FontRole::body, 10,
             kSecondaryText);

    vodi::Options fo;
    fo.background = true;
    fo.padding = sides(6);
    fo.corners = rounded(8);
    fo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& field = layoutBox(std::source_location::current(), vodi::Direction::horizontal, fo);
    vodi::Options eo;
    eo.expand = vodi::Expand::horizontal;
    const FieldEntry entry =
        fieldEntry(std::source_location::current(), app.unlock_passphrase, true, eo);
    // Only on the entry's first frame: repeated every frame, this would pull the focus back from
    // Quit and Unlock.
    if (entry.first_frame) vodi::setFocusedWidget(entry.id);
    vodi::boxDeinit(field);

    vodi::Options eb;
    eb.padding = vodi::Rect{0, 8, 0, 0};
    eb.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& errorBox = layoutBox(std::source_location::current(), vodi::Direction::vertical, eb);
    // A blank keeps the line's height while there is nothing to say.
    textLine(std::source_location::current(), app.unlock_error.empty() ? std::string_view(" ") : app.unlock_error,
             FontRole::body, 10, kErrorText);
    vodi::boxDeinit(errorBox);

    vodi::Options ro;
    ro.padding = vodi::Rect{0, 12, 0, 0};
    ro.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& row = layoutBox(std::source_location::current(), vodi::Direction::horizontal, ro);
    // Only a flag is set, so the rest of the dialog is still drawn and its boxes are closed in
    // order.
    if (styledButton(std::source_location::current(), "Quit", ButtonStyle::plain))
        app.quit_requested = true;
    // The spacer takes the row's spare width, which keeps Quit at the left and Unlock, or the
    // progress text, at the right.
    vodi::Options so;
    so.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(std::source_location::current(), so);
    // Stays false while an attempt runs, as no button is drawn then. Enter can still reach
    // startUnlock, which returns at once in that case.
    bool unlock = false;
    if (unlockRunning(app)) {
        textLine(std::source_location::current(), "Unlocking\u2026", FontRole::body, 10, kSecondaryText);
    } else {
        unlock = styledButton(std::source_location::current(), "Unlock", ButtonStyle::primary);
    }
    vodi::boxDeinit(row);

    // Boxes close innermost first: row, then body, then the window.
    vodi::boxDeinit(body);
    vodi::floatingWindowDeinit(fw);

    // At once, not in the action tail: the attempt's start is what the
    // click asked for, and its progress line shows from the next frame.
    if (unlock || entry.enter_pressed) startUnlock(app);
}

}  // namespace ridaz
