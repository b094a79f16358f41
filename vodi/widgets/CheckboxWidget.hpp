// A check square with an optional label in a clickable row: a click, or the
// "activate" binding while the row is focused, toggles the caller's bool.
// The row is a horizontal box and one tab stop; the focus outline goes
// around the square, not the row.
#pragma once

#include <optional>
#include <string_view>

#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
// Padding 6, theme corner kind with radius 2, role check box.
extern Options checkbox;
}  // namespace defaults

// True when the bool was toggled this frame.
bool checkboxEx(CallSite src, bool* value, std::optional<std::string_view> label = {}, const Options& options = {});

// ---- Shared with the radio button ------------------------------------------------

// The row's click state for drawing its indicator.
struct ChoiceRow {
    BoxWidget* row = nullptr;
    bool hovered = false;
    bool clicked = false;
};

// Opens the row (a horizontal box with `options`), records its tab stop and
// takes its click.
ChoiceRow choiceRowBegin(CallSite src, const Options& options);

// The indicator: a child of the row one "M" high, and its screen rectangle
// when it is inside the clip.
std::optional<ScaledRect> choiceIndicator(ChoiceRow& row);

// Fills the indicator with the border colour, outlines it when the row is
// focused, and returns the state colour kind (press, hover or plain fill).
ColorKind choiceIndicatorFrame(ChoiceRow& row, const ScaledRect& r, const Corners& corners);

// The label beside the indicator, then the row ends.
void choiceRowEnd(ChoiceRow& row, std::optional<std::string_view> label);

}  // namespace ridaz::vodi
