// A clickable header row (an arrow, then a label) that opens and closes a
// section. The open state is the caller's flag when one is given, else kept
// under the row's id starting from the default; it is stored every frame.
// The expander takes no caller options.
#pragma once

#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

namespace defaults {
// Padding 4, role group.
extern Options expander;
}  // namespace defaults

inline constexpr std::string_view kExpandedKey = "_expanded";

// Whether the section is open after this frame's click.
bool expander(CallSite src, std::string_view label, bool* expanded = nullptr, bool default_expanded = false);

}  // namespace ridaz::vodi
