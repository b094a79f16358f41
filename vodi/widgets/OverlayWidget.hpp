// A container whose children all take the whole content rectangle, lying on
// top of each other, each placed by its own expand and gravity.
#pragma once

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct OverlayWidget {
    WidgetData wd;
    Pinned pinned;
};

namespace defaults {
// The name only.
extern Options overlay;
}  // namespace defaults

// Creates the overlay in the widget arena, makes it the current parent and
// paints its shadow, background and border. End it with overlayDeinit.
OverlayWidget& overlay(CallSite src, const Options& options = {});

void overlayDeinit(OverlayWidget& overlay);

}  // namespace ridaz::vodi
