// Record editors: a record shown field by field under an expander, its rows'
// values lined up; an enum field as a dropdown of its tag names; an
// optional field as a null / not null choice followed by its value. They are
// built per record type from the type's field table (FieldTable.hpp), each
// field going to the editor of its kind; number fields go to
// numberFieldWidget. All write into the caller's value in place.
//
// Usual use: displayStruct(src, "offset", &shadow.offset, options, fields),
// with `fields` holding the options of each field of the record (limits and
// editors come from the caller); nested records show their own fields with
// their defaults.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "vodi/core/Layout.hpp"
#include "vodi/editors/FieldOptions.hpp"
#include "vodi/editors/FieldTable.hpp"
#include "vodi/editors/NumberFieldWidget.hpp"

namespace ridaz::vodi {

struct BoxWidget;

// ---- What every record type shares ------------------------------------------------------

// A record being shown: its box, the scope its rows line up in and the
// display its fields inherit.
struct RecordFrame {
    BoxWidget* box = nullptr;
    AlignScope scope;
    FieldDisplay display = FieldDisplay::editable;
};

// The expander, then, while it is open, the record's box and scope; false
// when nothing more is shown (hidden, not standard options, or closed).
bool recordBegin(RecordFrame& frame, CallSite src, std::string_view name, const FieldOptions& options);
// The row of field `index`; end it with recordRowEnd.
BoxWidget& recordRowBegin(std::size_t index);
void recordRowEnd(BoxWidget& row);
void recordEnd(RecordFrame& frame);

// An enum row over tag names; `index` is the field's tag, changed by the
// user's choice.
void enumFieldRow(CallSite src, std::string_view name, std::span<const std::string_view> names, std::size_t& index,
                  const FieldOptions& options, AlignScope& scope);

// An optional's row; the choice after this frame: set or not, or none when
// the row is not shown.
std::optional<bool> optionalFieldRow(CallSite src, std::string_view name, bool set, const FieldOptions& options,
                                     AlignScope& scope);

// ---- The editors -------------------------------------------------------------------------------

template <RecordFieldKind R>
void displayStruct(CallSite src, std::string_view name, R* record, const FieldOptions& options,
                   const FieldOptionsOf<R>& fields = {});

template <EnumFieldKind E>
void enumFieldWidget(CallSite src, std::string_view name, E* field, const FieldOptions& options, AlignScope& scope) {
    std::size_t index = enumTagIndex(*field);
    enumFieldRow(src, name, kEnumTagNames<E>, index, options, scope);
    *field = EnumTags<E>::tags[index].value;
}

// The value of a set optional record, under an expander titled `name`.
template <RecordFieldKind R>
void displayOptional(std::string_view name, R* value, const FieldOptions& options, const FieldOptionsOf<R>& fields = {}) {
    displayStruct(std::source_location::current(), name, value, options, fields);
}

// Choosing "not null" sets the zero value (every number 0, every enum its
// first tag) and shows its editor in the same frame; "null" clears it.
template <RecordFieldKind R>
void optionalFieldWidget(CallSite src, std::string_view name, std::optional<R>* field, const FieldOptions& options,
                         AlignScope& scope, const FieldOptionsOf<R>& fields = {}) {
    const std::optional<bool> set = optionalFieldRow(src, name, field->has_value(), options, scope);
    if (!set) return;
    if (fieldDisplay(options) == FieldDisplay::editable) {
        if (*set && !field->has_value()) *field = zeroValue<R>();
        if (!*set) field->reset();
    }
    if (field->has_value()) displayOptional(name, &**field, options, fields);
}

// One field of a record, by its kind; every field of every record comes
// through the same call site, the rows being told apart by their row box.
template <class T>
void recordFieldEditor(std::string_view name, T* field, const FieldOptions& options, AlignScope& scope) {
    const CallSite site = std::source_location::current();
    if constexpr (NumberFieldKind<T>) {
        numberFieldWidget(site, name, field, options, scope);
    } else if constexpr (EnumFieldKind<T>) {
        enumFieldWidget(site, name, field, options, scope);
    } else if constexpr (RecordFieldKind<T>) {
        displayStruct(site, name, field, options);
    } else {
        static_assert(OptionalFieldKind<T>, "a field of a kind the record editors do not show");
        optionalFieldWidget(site, name, field, options, scope);
    }
}

template <RecordFieldKind R>
void displayStruct(CallSite src, std::string_view name, R* record, const FieldOptions& options,
                   const FieldOptionsOf<R>& fields) {
    RecordFrame frame;
    if (!recordBegin(frame, src, name, options)) return;
    std::apply(
        [&](const auto&... f) {
            std::size_t i = 0;
            (
                [&] {
                    BoxWidget& row = recordRowBegin(i);
                    const FieldOptions o = fieldOptionsInside(frame.display, fields[i]);
                    if (fieldDisplay(o) != FieldDisplay::hidden) recordFieldEditor(f.name, &(record->*(f.member)), o, frame.scope);
                    recordRowEnd(row);
                    ++i;
                }(),
                ...);
        },
        FieldTable<R>::fields);
    recordEnd(frame);
}

}  // namespace ridaz::vodi
