/*
 * Fills the window's dialog, toast and scrolling callbacks with this layer's functions, replacing
 * whatever they held.
 */
#include "vodi/widgets/WidgetServices.hpp"

#include "vodi/core/Window.hpp"
#include "vodi/widgets/DialogToastDisplay.hpp"
#include "vodi/widgets/ScrollContainerWidget.hpp"

namespace ridaz::vodi {

void widgetServicesInstall(Window& win) {
    win.dialog_toast_displays = DialogToastDisplays{dialogDisplay, toastDisplay, toastColumnOpen, toastColumnClose};
    // The window argument is dropped; scrollIntoView gets the rectangle and flag.
    win.scroll_into_view = [](Window&, RectPhysical rect, bool past_ends) { scrollIntoView(rect, past_ends); };
}

}  // namespace ridaz::vodi
