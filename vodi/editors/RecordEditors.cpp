/*
 * Builds the rows that frame a record's fields: an expander with an indented box for the record, a
 * box for each indexed row, and rows for enum and optional fields. A record's fields are drawn
 * between recordBegin and recordEnd, sharing the align scope in the frame so that their editors
 * line up. The begin and end calls must pair up and nest.
 */
#include "vodi/editors/RecordEditors.hpp"

#include "vodi/editors/FieldRow.hpp"

#include <array>
#include <string>

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/DropdownWidget.hpp"
#include "vodi/widgets/ExpanderWidget.hpp"

namespace ridaz::vodi {

namespace {

// The order matters: optionalFieldRow uses the position as the answer, 1 meaning set.
constexpr std::array<std::string_view, 2> kNullChoices{"null", "not null"};

const StandardFieldOptions* standardOptions(const FieldOptions& options) {
    return std::get_if<StandardFieldOptions>(&options);
}

}  // namespace

// True means the box and scope are open and recordEnd must follow. False, for a hidden or
// collapsed record or options of another kind, leaves the frame unfilled, so recordEnd must not be
// called.
bool recordBegin(RecordFrame& frame, CallSite src, std::string_view name, const FieldOptions& options) {
    const StandardFieldOptions* o = standardOptions(options);
    if (!o || o->display == FieldDisplay::hidden) return false;
    if (!expander(src, name, nullptr, o->expanded.value_or(true))) return false;
    Options bo;
    // The expander above uses the same call site; the extra id keeps the box's id apart from it.
    bo.id_extra = 1;
    bo.margin = Rect{12, 0, 0, 0};
    bo.border = Rect{1, 0, 0, 0};
    bo.expand = Expand::horizontal;
    bo.background = true;
    frame.box = &box(src, BoxInitOptions{{}, Direction::vertical, false}, bo);
    frame.scope = alignScopeInit();
    frame.display = o->display;
    return true;
}

BoxWidget& recordRowBegin(std::size_t index) {
    Options o;
    // All rows come from this one source location, so only `index` tells them apart; it must
    // differ between rows of the same parent.
    o.id_extra = index;
    return box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false}, o);
}

void recordRowEnd(BoxWidget& row) { boxDeinit(row); }

void recordEnd(RecordFrame& frame) {
    alignScopeDeinit(frame.scope);
    boxDeinit(*frame.box);
}

void enumFieldRow(CallSite src, std::string_view name, std::span<const std::string_view> names, std::size_t& index,
                  const FieldOptions& options, AlignScope& scope) {
    // Options of another kind than the standard one leave an enum editable.
    const StandardFieldOptions* so = standardOptions(options);
    const FieldDisplay display = so ? so->display : FieldDisplay::editable;
    if (display == FieldDisplay::hidden) return;
    Options ro;
    ro.expand = Expand::horizontal;
    FieldRow row = fieldRowBegin(src, name, scope, ro);
    if (display == FieldDisplay::editable)
        dropdown(std::source_location::current(), names, index);
    else
        fieldTextLabel(names[index]);
    fieldRowEnd(row);
}

// Reports the choice and leaves creating or clearing the value to the caller. None means that no
// row was drawn, which is different from false, the choice "null"; a read-only row hands `set`
// back unchanged.
std::optional<bool> optionalFieldRow(CallSite src, std::string_view name, bool set, const FieldOptions& options,
                                     AlignScope& scope) {
    const StandardFieldOptions* so = standardOptions(options);
    if (!so || so->display == FieldDisplay::hidden) return std::nullopt;
    FieldRow row = fieldRowBegin(src, std::string(name) + "?", scope);
    std::size_t choice = set ? 1 : 0;
    if (so->display == FieldDisplay::editable)
        dropdown(std::source_location::current(), kNullChoices, choice);
    else
        fieldTextLabel(kNullChoices[choice]);
    fieldRowEnd(row);
    return choice == 1;
}

}  // namespace ridaz::vodi
