// How the record editors show one field of a record: whether it is shown at
// all, editable or only as text, under which label, and for a number which
// editor and which limits. A record's editor is given one of these per field
// by its caller, fixed for that record type.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

namespace ridaz::vodi {

// Only `editable` shows an editor; `read_only_all` also makes every shown
// field of a record read-only, all the way down.
enum class FieldDisplay : std::uint8_t { hidden = 0, read_only = 1, editable = 2, read_only_all = 3 };

// The editor of a number field.
enum class NumberWidget : std::uint8_t { entry = 0, slider = 1, slider_entry = 2, entry_on_enter = 3 };

// Any field: a record, an enum, an optional, or a number edited in a plain
// entry without limits.
struct StandardFieldOptions {
    std::optional<std::string_view> label;  // the field's name when absent
    FieldDisplay display = FieldDisplay::editable;
    std::optional<bool> expanded;  // a record's expander starts open unless this says false
};

// A number field with its editor and limits. A slider needs both limits for
// an f32 field (its range must be finite) and two different ones.
struct NumberFieldOptions {
    std::optional<std::string_view> label;
    std::optional<double> min;
    std::optional<double> max;
    FieldDisplay display = FieldDisplay::editable;
    NumberWidget widget = NumberWidget::entry;
};

using FieldOptions = std::variant<StandardFieldOptions, NumberFieldOptions>;

inline FieldDisplay fieldDisplay(const FieldOptions& options) {
    return std::visit([](const auto& o) { return o.display; }, options);
}

// The options a field of a record shown with `record_display` is shown with:
// inside a `read_only_all` record every field that is not hidden is
// `read_only_all` too.
inline FieldOptions fieldOptionsInside(FieldDisplay record_display, FieldOptions field) {
    if (record_display == FieldDisplay::read_only_all && fieldDisplay(field) != FieldDisplay::hidden)
        std::visit([](auto& o) { o.display = FieldDisplay::read_only_all; }, field);
    return field;
}

}  // namespace ridaz::vodi
