// The "Layout" tab of the debug window's options editor: the layout fields
// of the chosen widget's working options (expand, tab index, rotation, the
// content size limits, margin, border, padding, corner radii and gravity),
// each optional, edited in place while the tab is shown.
//
// The sides of margin, border and padding and the corner radii sit in a
// box-model diagram where they act on the widget; "Link:" toggles make one
// side's edit apply to all four. The toggles live in the data store under
// the id the caller passes (the editor's container), so they survive the
// choice of another widget but start linked again after the tab was hidden.
#pragma once

#include "vodi/core/Options.hpp"
#include "vodi/core/WidgetData.hpp"

namespace ridaz::vodi {

// Data store keys of the link toggles, under the caller's id.
inline constexpr std::string_view kLinkMarginKey = "link_margin";
inline constexpr std::string_view kLinkBorderKey = "link_border";
inline constexpr std::string_view kLinkPaddingKey = "link_padding";
inline constexpr std::string_view kLinkRadiusKey = "link_radius";

// Edits `working` in place; true when one of the page's controls changed it
// this frame. The chosen widget's own options give the start value of a
// rotation, side or corner field switched on.
bool debugLayoutPage(Options& working, WidgetId link_id, const WidgetData& chosen);

}  // namespace ridaz::vodi
