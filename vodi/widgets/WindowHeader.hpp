// The title row of a floating window: the title centred in the header font,
// an optional text at the right end, a round close button at the left end
// when the caller passes an open flag, and a separator below. Pressing the
// row raises the window above the other subwindows; the rectangle it returns
// (row and separator, screen pixels) is what a dialog hands its window as the
// area a press moves it by.
#pragma once

#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

namespace defaults {
// Expand horizontal.
extern Options window_header;
}  // namespace defaults

// Draws the header in the current parent; the close button sets `*open` to
// false. `right_text` shows only when it is not empty.
RectPhysical windowHeader(std::string_view title, std::string_view right_text, bool* open,
                          CallSite src = std::source_location::current());

// Puts the current subwindow on top of the others, with the subwindows that
// stay above it and directly follow it; the main window never moves, and a
// subwindow that stays above another is not raised on its own.
void raiseSubwindow();

}  // namespace ridaz::vodi
