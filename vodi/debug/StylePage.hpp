// The "Style" tab of the debug window's options editor: the style fields of
// the chosen widget's working options (background, the seven colours, font
// and box shadow), each optional, edited in place while the tab is shown.
// It reads the theme only to show what an unset field falls back to.
//
// The font and the box shadow live in collapsible sections whose open state
// is whether the field is set, so a newly chosen widget's sections show its
// own fields; only a click on a header opens the section with the field's
// start value or closes it, clearing the field.
#pragma once

#include "vodi/core/Options.hpp"

namespace ridaz::vodi {

// Edits `working` in place; true when one of the page's controls changed it
// this frame. The chosen colour tab is kept in the data store under
// `colour_id` (the editor's container), so it survives the choice of
// another widget.
bool debugStylePage(Options& working, WidgetId colour_id);

// The font section alone: true when it changed `working.font`, including the
// frame in which closing the section cleared a set font.
bool debugFontChanger(Options& working);

// The box shadow a section opened on a record without one starts from.
inline constexpr BoxShadow kBoxShadowStart{Color{0, 0, 0, 255}, std::nullopt, 0, Point{1, 1}, 2, 0.5f};

}  // namespace ridaz::vodi
