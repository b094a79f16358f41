// A round choice button with an optional label. The caller keeps which
// choice is active and passes it in; a click is reported, and a clicked
// radio shows selected in the frame of the click.
#pragma once

#include <optional>
#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

namespace defaults {
// Padding 6, theme corner kind with radius 2, role radio button.
extern Options radio;
}  // namespace defaults

// True when clicked this frame.
bool radio(CallSite src, bool active, std::optional<std::string_view> label = {}, const Options& options = {});

}  // namespace ridaz::vodi
