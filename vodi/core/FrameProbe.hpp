// A recorder of what each frame showed, for tests that drive whole screens:
// per frame, every widget drawn with its kind, id, text, rectangle and
// whether it was enabled. Widgets report themselves when they register; with
// no probe installed on the window, reporting costs one pointer test.
#pragma once

#include <string>
#include <vector>

#include "vodi/core/Geometry.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct ProbeWidget {
    std::string kind;  // the widget kind's defaults name: "Button", "Label", ...
    WidgetId id = 0;
    std::string text;  // the text shown, empty for widgets without one
    RectPhysical rect;
    bool enabled = true;
};

struct FrameProbe {
    std::vector<std::vector<ProbeWidget>> frames;  // one list per Window begin
};

}  // namespace ridaz::vodi
