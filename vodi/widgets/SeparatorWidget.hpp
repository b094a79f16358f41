// A thin filled line: horizontal with `expand` horizontal, vertical with
// `expand` vertical. Its background fill is the line.
#pragma once

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

WidgetData separator(CallSite src, const Options& options = {});

}  // namespace ridaz::vodi
