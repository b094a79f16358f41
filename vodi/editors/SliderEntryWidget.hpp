// The slider entry: one float in a single horizontal control. At rest it is
// a box showing the value as a label; pressing and dragging across it sets
// the value (linearly between two bounds, growing exponentially towards a
// side without one), Left and Right step it, typed characters replace it. A
// "ctrl/cmd" press, a finger tap or Enter turns it into a text field for an
// exact number, which Enter commits, Escape cancels and losing the focus
// commits.
//
// The label shows the value through a format with one placeholder that says
// how many digits follow the point: "{d:.0}s" shows 120s. Every entry keeps
// its mode, the drag's start and the text being typed in the window's data
// store under its id, so an entry not drawn for a frame starts afresh.
//
// Usual use, once per frame: `if (sliderEntry(src, "{d:0.2}", {&value, ...})) save(value);`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

// A label format: the text before the placeholder, the value, the text after
// it. The placeholder is "{d}" or "{d:0}" for the shortest digits, and
// "{d:.N}" or "{d:0.N}" for exactly N digits after the point. A format
// without one placeholder is a programming fault, caught by the compiler for
// constant formats, as is one asking for more than 20 digits.
inline constexpr int kSliderEntryMaxDigits = 20;

struct SliderEntryFormat {
    std::string_view text;    // the whole format, shown when the label cannot be printed
    std::string_view before;
    std::string_view after;
    std::optional<int> digits;  // none: as many as the value needs

    constexpr SliderEntryFormat(std::string_view format);  // NOLINT(google-explicit-constructor)
    constexpr SliderEntryFormat(const char* format) : SliderEntryFormat(std::string_view(format)) {}  // NOLINT
};

struct SliderEntryInitOptions {
    float* value = nullptr;  // read every frame, written when the user changes it
    std::optional<std::string_view> label;  // shown instead of the value
    std::optional<float> min;
    std::optional<float> max;
    std::optional<float> interval;  // drags snap to it, keys step by it; above 0
};

namespace defaults {
// Margin 4, border 1, padding 2, theme corners of radius 2, style
// control, role slider, background.
extern Options slider_entry;
}  // namespace defaults

// Data store keys under the entry's id.
inline constexpr std::string_view kSliderEntryTextModeKey = "_text_mode";
inline constexpr std::string_view kSliderEntryStartXKey = "_start_x";
inline constexpr std::string_view kSliderEntryStartValueKey = "_start_v";

// Shows the entry and applies this frame's input; true in the frame it wrote
// through `value`. The value may lie outside min and max: it is left alone
// until the user changes it.
bool sliderEntry(CallSite src, const SliderEntryFormat& format, SliderEntryInitOptions init,
                 const Options& options = {});

// The step a drag without a bound grows by around `x`: a tenth of the power
// of ten at or below |x| (0.1 at 0), in floats, a little under the exact power.
float sliderEntryStep(float x);

// A byte edited through a slider entry (a colour channel, a byte field).
// Absent limits are 0 and 255; the value written is the entry's clamped into
// the limits and cut toward zero, so no drag or typed number can leave the
// byte's range. Limits that are crossed are a programming fault.
struct SliderEntryByteOptions {
    std::uint8_t* value = nullptr;
    std::optional<std::string_view> label;
    std::optional<std::uint8_t> min;
    std::optional<std::uint8_t> max;
    std::optional<float> interval;
};

bool sliderEntryByte(CallSite src, const SliderEntryFormat& format, SliderEntryByteOptions init,
                     const Options& options = {});

// ---- Format parsing ----------------------------------------------------------------

namespace detail {
// Not constexpr on purpose: reaching it while a constant format is parsed
// stops the compilation.
[[noreturn]] void badSliderEntryFormat(std::string_view format);
}  // namespace detail

constexpr SliderEntryFormat::SliderEntryFormat(std::string_view format) : text(format) {
    const std::size_t open = format.find("{d");
    if (open == std::string_view::npos) detail::badSliderEntryFormat(format);
    const std::size_t close = format.find('}', open);
    if (close == std::string_view::npos) detail::badSliderEntryFormat(format);
    before = format.substr(0, open);
    after = format.substr(close + 1);
    std::string_view inside = format.substr(open + 2, close - open - 2);
    if (inside.empty()) return;
    if (inside.front() != ':') detail::badSliderEntryFormat(format);
    inside.remove_prefix(1);
    if (!inside.empty() && inside.front() == '0') inside.remove_prefix(1);
    if (inside.empty()) return;
    if (inside.front() != '.' || inside.size() == 1) detail::badSliderEntryFormat(format);
    int n = 0;
    for (char c : inside.substr(1)) {
        if (c < '0' || c > '9') detail::badSliderEntryFormat(format);
        n = n * 10 + (c - '0');
        if (n > kSliderEntryMaxDigits) detail::badSliderEntryFormat(format);
    }
    digits = n;
}

}  // namespace ridaz::vodi
