#include "vodi/editors/NumberFieldWidget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "vodi/core/DataStore.hpp"
#include "vodi/editors/FieldRow.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/editors/NumberText.hpp"
#include "vodi/editors/NumberEntryWidget.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/editors/SliderWidget.hpp"

namespace ridaz::vodi {

namespace {

constexpr float kF32Lowest = std::numeric_limits<float>::lowest();
constexpr float kF32Max = std::numeric_limits<float>::max();

// The field's options as the row reads them.
struct NumberRow {
    std::string_view label;
    std::optional<double> min;
    std::optional<double> max;
    FieldDisplay display = FieldDisplay::editable;
    NumberWidget widget = NumberWidget::entry;
};

NumberRow numberRow(std::string_view name, const FieldOptions& options) {
    NumberRow row;
    if (const auto* n = std::get_if<NumberFieldOptions>(&options)) {
        row = NumberRow{n->label.value_or(name), n->min, n->max, n->display, n->widget};
    } else {
        const auto& s = std::get<StandardFieldOptions>(options);
        row.label = s.label.value_or(name);
        row.display = s.display;
    }
    return row;
}

// The limits in the field's own type: for f32 an absent limit is the extreme
// finite value, for a byte 0 or 255 (a given one truncated toward zero).
template <class T>
struct Limits {
    T lo;
    T hi;
};

Limits<float> limitsOf(const NumberRow& row, float*) {
    return {row.min ? static_cast<float>(*row.min) : kF32Lowest, row.max ? static_cast<float>(*row.max) : kF32Max};
}

std::uint8_t byteLimit(std::optional<double> limit, std::uint8_t absent) {
    if (!limit) return absent;
    require(*limit > -1 && *limit < 256, "numberFieldWidget: a byte limit of -1 or less or of 256 or more");
    return static_cast<std::uint8_t>(*limit);
}

Limits<std::uint8_t> limitsOf(const NumberRow& row, std::uint8_t*) {
    return {byteLimit(row.min, 0), byteLimit(row.max, 255)};
}

// Refuses, before anything is drawn, options that would hand a slider a
// fraction that is not a number or make a clamp meaningless.
template <class T>
void checkSetUp(const NumberRow& row, Limits<T> lim) {
    if (row.widget == NumberWidget::slider) {
        if constexpr (std::is_same_v<T, float>)
            require(row.min && row.max && std::isfinite(lim.hi - lim.lo),
                    "numberFieldWidget: a slider field of f32 needs both limits, a finite distance apart");
        require(lim.lo < lim.hi, "numberFieldWidget: a slider field needs a lower limit below its upper one");
    }
    if (row.widget == NumberWidget::entry_on_enter)
        require(!(lim.hi < lim.lo), "numberFieldWidget: the lower limit lies above the upper one");
}

// "{d}": the shortest decimal text that reads back to the same value,
// without exponent; a byte in base 10.
std::string valueText(float v) {
    char buf[64];  // the largest f32 in plain decimal notation is 39 digits
    return std::string(printShortest(v, buf).value_or(""));
}
std::string valueText(std::uint8_t v) {
    char buf[4];
    return std::string(printUnsigned(v, buf).value_or(""));
}

template <class T>
void valueLabel(T value) {
    fieldTextLabel(valueText(value));
}

// ---- The editors, each in the aligned box ----------------------------------------------------

template <class T>
void boundEntry(T* field, const NumberRow& row, Limits<T> lim) {
    NumberTextEntryOptions<T> init;
    init.value = field;
    init.min = lim.lo;
    init.max = lim.hi;
    init.show_min_max = row.min && row.max;
    const NumberTextEntryResult<T> r = numberTextEntry(std::source_location::current(), init, {});
    if (r.status == NumberEntryStatus::valid) *field = r.value;
}

// The field shows as the slider's fraction and is written back from it only
// when the user moved the slider: the way back through the fraction does not
// always give the same number (a byte 13 between 0 and 22 comes back as
// 12.999999, truncated to 12), so writing it every frame would wear the value
// down frame after frame. An f32 value outside the limits shows the knob at
// the nearer end.
bool fieldSlider(float& fraction) {
    Options o;
    o.min_size_content = Size{100, 20};
    o.expand = Expand::horizontal;
    return slider(std::source_location::current(), SliderInitOptions{&fraction, Direction::horizontal, {}}, o);
}

void sliderEditor(float* field, Limits<float> lim) {
    const float span = lim.hi - lim.lo;
    float fraction = (*field - lim.lo) / span;
    if (!(fraction >= 0 && fraction <= 1)) fraction = fraction > 1 ? 1 : 0;
    if (fieldSlider(fraction)) *field = lim.lo + span * fraction;
}

void sliderEditor(std::uint8_t* field, Limits<std::uint8_t> lim) {
    *field = std::clamp(*field, lim.lo, lim.hi);
    const float lo = lim.lo;
    const float span = static_cast<float>(lim.hi) - lo;
    float fraction = (static_cast<float>(*field) - lo) / span;
    if (fieldSlider(fraction)) *field = static_cast<std::uint8_t>(lo + fraction * span);
}

constexpr SliderEntryFormat kFieldSliderEntryFormat = "{d:0.2}";

// The byte entry clamps into the limits before it converts, so no drag or
// typed number can leave the byte's range.
bool fieldSliderEntry(float* field, Limits<float> lim, const Options& o) {
    return sliderEntry(std::source_location::current(), kFieldSliderEntryFormat,
                       SliderEntryInitOptions{field, std::nullopt, lim.lo, lim.hi, std::nullopt}, o);
}
bool fieldSliderEntry(std::uint8_t* field, Limits<std::uint8_t> lim, const Options& o) {
    return sliderEntryByte(std::source_location::current(), kFieldSliderEntryFormat,
                           SliderEntryByteOptions{field, std::nullopt, lim.lo, lim.hi, std::nullopt}, o);
}

template <class T>
void sliderEntryEditor(T* field, Limits<T> lim) {
    WidgetData wd;
    Options o;
    o.gravity_y = 0.5f;
    o.data_out = &wd;
    fieldSliderEntry(field, lim, o);
    if (widgetIsFocused(currentWindow(), wd.id)) {
        FloatingTooltipInitOptions tip;
        tip.active_rect = borderScaledRect(wd).r;
        tip.position = TooltipPosition::vertical;
        tip.fade_in = 1'000'000;
        tip.press_ends = false;
        tooltip(std::source_location::current(), tip, kSliderEntryHint);
    }
}

// An entry that shows the field as its placeholder and writes only on Enter,
// clamped; the next frame empties it so the placeholder shows the new value.
template <class T>
bool enterEntryEditor(T* field, Limits<T> lim, bool committed) {
    const std::string shown = valueText(*field);
    NumberTextEntryOptions<T> init;
    init.placeholder = shown;
    if (committed) init.text = std::string_view{};
    WidgetData wd;
    Options o;
    o.data_out = &wd;
    const NumberTextEntryResult<T> r = numberTextEntry(std::source_location::current(), init, o);
    if (r.status != NumberEntryStatus::valid) return false;
    if (r.enter_pressed) {
        *field = std::clamp(r.value, lim.lo, lim.hi);
        return true;
    }
    FloatingTooltipInitOptions tip;
    tip.active_rect = borderScaledRect(wd).r;
    tip.position = TooltipPosition::vertical;
    tip.press_ends = false;
    tooltip(std::source_location::current(), tip, kEnterToSetHint);
    return committed;
}

template <class T>
void numberField(CallSite src, std::string_view name, T* field, const FieldOptions& options, AlignScope& scope) {
    const NumberRow row = numberRow(name, options);
    const Limits<T> lim = limitsOf(row, field);
    checkSetUp(row, lim);
    if (row.display == FieldDisplay::hidden) return;
    const bool editable = row.display == FieldDisplay::editable;

    FieldRow field_row = fieldRowBegin(src, row.label, scope);
    const WidgetId row_id = field_row.row->wd.id;

    std::optional<bool> committed;  // kept for entry_on_enter rows only
    switch (row.widget) {
        case NumberWidget::entry:
            if (editable) boundEntry(field, row, lim);
            valueLabel(*field);
            break;
        case NumberWidget::slider:
            if (editable) sliderEditor(field, lim);
            valueLabel(*field);
            break;
        case NumberWidget::slider_entry:
            if (editable)
                sliderEntryEditor(field, lim);
            else
                valueLabel(*field);
            break;
        case NumberWidget::entry_on_enter:
            committed = dataGetDefault(row_id, kEnterCommittedKey, false);
            if (editable) committed = enterEntryEditor(field, lim, *committed);
            valueLabel(*field);
            break;
    }
    fieldRowEndAligned(field_row);
    if (committed) dataSet(row_id, kEnterCommittedKey, *committed);
    fieldRowEnd(field_row);
}

}  // namespace

void numberFieldWidget(CallSite src, std::string_view name, float* field, const FieldOptions& options,
                       AlignScope& scope) {
    numberField(src, name, field, options, scope);
}

void numberFieldWidget(CallSite src, std::string_view name, std::uint8_t* field, const FieldOptions& options,
                       AlignScope& scope) {
    numberField(src, name, field, options, scope);
}

}  // namespace ridaz::vodi
