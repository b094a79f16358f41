// Fitting a text into a width: the lines it wraps into where its words end,
// or its start with "…" where it must stay on one line. Every screen, modal
// and view lays long names out with these, so they live in the shell, below
// the browser and the modals alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "vodi/render/RenderTypes.hpp"

namespace ridaz {

// The lines a text shows in when it may be `width` wide: each line ends
// after the last word that fits (its space dropped); a run without blanks
// wider than the line ("libxml2-utils.copyright", a folder path) breaks
// after its last "-", "_", "/", "+" or "," that fits or before its last
// ".", and only a single word wider than a whole line breaks where the line
// ends. A table draws a label per line and reserves a row's height from the
// same lines, so the two always agree.
std::vector<std::string_view> wrapLines(const vodi::Font& font, std::string_view text, float width);

// The longest start of `text` made of whole characters that fits `width`
// with "…" after it, or the text itself when it fits whole: a cell too
// narrow for its text shows where it was cut.
std::string fitWithEllipsis(std::string_view text, const vodi::Font& font, float width);

}  // namespace ridaz
