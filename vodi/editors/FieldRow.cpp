/*
 * Brackets a field's editor between begin and end calls, which open a row box with a column box
 * nested in it and close them in reverse order.
 */
#include "vodi/editors/FieldRow.hpp"

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi {

FieldRow fieldRowBegin(CallSite src, std::string_view label, AlignScope& scope, const Options& row_options) {
    FieldRow r;
    r.row = &box(src, BoxInitOptions{{}, Direction::horizontal, false}, row_options);
    fieldTextLabel(label);
    alignScopeMargin(scope);
    r.aligned = &box(std::source_location::current(), BoxInitOptions{{}, Direction::horizontal, false});
    // Needs the column's id and data, so it can only follow the box call.
    alignScopeRecord(scope, r.aligned->wd.id, r.aligned->wd);
    return r;
}

void fieldRowEndAligned(FieldRow& row) {
    // Null after an early close, so a later fieldRowEnd does not close the column twice.
    if (!row.aligned) return;
    boxDeinit(*row.aligned);
    row.aligned = nullptr;
}

void fieldRowEnd(FieldRow& row) {
    fieldRowEndAligned(row);
    // The row pointer is not cleared, so this runs once per row.
    boxDeinit(*row.row);
}

void fieldTextLabel(std::string_view text) {
    Options o;
    o.margin = Rect{0, 4, 0, 0};
    LabelWidget label;
    labelInit(label, std::source_location::current(), text, {}, o);
    labelDraw(label);
    labelDeinit(label);
}

}  // namespace ridaz::vodi
