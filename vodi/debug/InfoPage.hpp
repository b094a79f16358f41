// The "Info" tab of the options editor: the six fields that identify a
// widget (name, role, tag, id extra, accessible label, rect), read from the
// options it registered with, one aligned row each. It only shows.
#pragma once

#include <string>

#include "vodi/core/WidgetData.hpp"

namespace ridaz::vodi {

void debugInfoPage(const WidgetData& chosen);

// The value texts of the rows, "null" for a field that is not set.
std::string infoLabelText(const std::optional<AccessibleLabel>& label);
std::string infoRectText(const std::optional<Rect>& rect);

}  // namespace ridaz::vodi
