// Right-to-left text shown in visual order: the toolkit's text display hook,
// through which every screen's text passes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ridaz {

// The text as it is to be shown: lines holding Hebrew or Arabic script are
// reordered from logical to visual order, each line by itself. None when
// the text shows as it is (no such script, or not UTF-8), so the common case
// copies nothing; a secret drawn through it leaves no copy behind. Installed
// as the toolkit's text display hook.
std::optional<std::string> rtlDisplayText(std::string_view text);

}  // namespace ridaz
