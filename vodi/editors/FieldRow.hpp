// The row every field editor shows: the field's label, then the column that
// lines up with the other rows of the same record (AlignScope), into which
// the editor goes.
#pragma once

#include <string_view>

#include "vodi/core/Layout.hpp"

namespace ridaz::vodi {

struct BoxWidget;

struct FieldRow {
    BoxWidget* row = nullptr;
    BoxWidget* aligned = nullptr;  // null once closed
};

// Opens the row (horizontal, with `row_options`), shows the label and opens
// the lined-up column, which becomes the current parent.
FieldRow fieldRowBegin(CallSite src, std::string_view label, AlignScope& scope, const Options& row_options = {});
// Closes the lined-up column; the row stays the current parent.
void fieldRowEndAligned(FieldRow& row);
// Closes what is still open.
void fieldRowEnd(FieldRow& row);

// A one-line text 4 units below the row's top, level with the label: a
// field's label, or its value shown as text.
void fieldTextLabel(std::string_view text);

}  // namespace ridaz::vodi
