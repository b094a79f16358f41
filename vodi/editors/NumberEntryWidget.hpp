// The number text entry: a one-line text entry for a 32-bit float, a byte or
// an unsigned 16-bit number. It keeps the typed text from frame to frame,
// lets only the characters of a number through, parses the text every
// frame, says whether it is a valid number within the optional limits,
// writes a valid number to the caller's variable as it is typed (or on
// Enter), and outlines an invalid text thickly in the error colour.
//
// The typed text survives while the variable stays as the entry left it,
// even when the text is not valid; a variable changed from outside, or an
// entry not drawn for a frame, shows the variable afresh.
//
// Usual use, once per frame: `numberTextEntry<float>(src, {.value = &x, .min = 0})`.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

enum class NumberEntryStatus : std::uint8_t { valid = 0, parse_error = 1, too_big = 2, too_small = 3, empty = 4 };

// T is float, std::uint8_t or std::uint16_t.
template <class T>
struct NumberTextEntryOptions {
    T* value = nullptr;                         // none: the entry only reports
    std::optional<std::string_view> text;       // replaces the whole text this frame
    std::optional<std::string_view> placeholder;  // shown while the text is empty
    std::optional<T> min;
    std::optional<T> max;
    bool show_min_max = false;  // without a placeholder: "(min: 4, max: 100)"
    std::optional<std::uint8_t> char_limit;  // at most this many bytes (30 at most), and that many M's wide
};

template <class T>
struct NumberTextEntryResult {
    T value{};  // the parsed number; meaningful when `status` is valid
    NumberEntryStatus status = NumberEntryStatus::empty;
    bool changed = false;        // written to the variable during this call
    bool enter_pressed = false;  // Enter pressed in the entry during this call
};

namespace defaults {
// Role number_input only: the entry goes by the text entry's name.
extern Options number_entry;
}  // namespace defaults

// The text, kept under the entry's data id (its id continued over the type's
// name), and the room for it.
inline constexpr std::string_view kNumberEntryBufferKey = "_buffer";
inline constexpr std::size_t kNumberEntryBufferSize = 30;

template <class T>
NumberTextEntryResult<T> numberTextEntry(CallSite src, const NumberTextEntryOptions<T>& init,
                                         const Options& options = {});

extern template NumberTextEntryResult<float> numberTextEntry(CallSite, const NumberTextEntryOptions<float>&,
                                                             const Options&);
extern template NumberTextEntryResult<std::uint8_t> numberTextEntry(CallSite,
                                                                    const NumberTextEntryOptions<std::uint8_t>&,
                                                                    const Options&);
extern template NumberTextEntryResult<std::uint16_t> numberTextEntry(CallSite,
                                                                     const NumberTextEntryOptions<std::uint16_t>&,
                                                                     const Options&);

}  // namespace ridaz::vodi
