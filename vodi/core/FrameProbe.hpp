// A recorder of what each frame showed, for tests that drive whole screens:
// per frame, every widget drawn with its kind, id, text, rectangle, whether
// it was enabled, the clip it was drawn under and the width it asked for. Widgets report themselves when they register; with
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
    RectPhysical clip;   // what of the window it could be seen in: the clip it was drawn under
    float needed_w = 0;  // the width it asked for in the frame before, in pixels (0: not known)
};

struct FrameProbe {
    std::vector<std::vector<ProbeWidget>> frames;  // one list per Window begin
};

}  // namespace ridaz::vodi
