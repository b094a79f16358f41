// A label drawn and ended in one call, for the inspector's pages, which show
// many fixed texts beside their controls.
#pragma once

#include <source_location>
#include <string_view>

#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi {

inline void plainLabel(std::string_view text, const Options& options = {},
                       CallSite src = std::source_location::current()) {
    LabelWidget label;
    labelInitNoFmt(label, src, text, {}, options);
    labelDraw(label);
    labelDeinit(label);
}

}  // namespace ridaz::vodi
