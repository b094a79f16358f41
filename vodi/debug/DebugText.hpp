// The texts the debug window writes and reads: the summary of the chosen
// widget and the widget id typed into its entry.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vodi/core/WidgetData.hpp"

namespace ridaz::vodi {

// Name, role, source line, minimum size, expand, gravities, margin, border,
// padding and the screen rectangle with its scale, one per line.
std::string debugSummaryText(const WidgetData& wd);

// A hexadecimal id: digits 0-9, a-f, A-F, an optional leading "+" and single
// underscores between digits. None when empty, malformed or above 64 bits.
std::optional<std::uint64_t> parseHexId(std::string_view text);

}  // namespace ridaz::vodi
