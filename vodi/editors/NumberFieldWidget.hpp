// One number field of a record as a row: the field's label on the left and,
// lined up with the other rows of the record, its editor (a bound entry, a
// slider, a slider entry, or an entry that commits on Enter) or, read-only,
// its value as text. The edited number goes straight into the record.
//
// Options that no row could show sensibly are refused when the row is set
// up, before anything is drawn (a programming fault that ends the process):
// a byte limit below 0 or above 255, a lower limit above the upper one for a
// slider or an Enter-committing entry, and a slider without two different
// limits, or for an f32 field without two limits a finite distance apart.
#pragma once

#include <cstdint>
#include <string_view>

#include "vodi/core/Layout.hpp"
#include "vodi/editors/FieldOptions.hpp"

namespace ridaz::vodi {

// Whether the last frame committed a value with Enter, kept under the row's
// id by rows of the `entry_on_enter` kind.
inline constexpr std::string_view kEnterCommittedKey = "_enter_committed";

inline constexpr std::string_view kSliderEntryHint = "Press Enter to type a value";
inline constexpr std::string_view kEnterToSetHint = "Press Enter to set value";

void numberFieldWidget(CallSite src, std::string_view name, float* field, const FieldOptions& options,
                       AlignScope& scope);
void numberFieldWidget(CallSite src, std::string_view name, std::uint8_t* field, const FieldOptions& options,
                       AlignScope& scope);

}  // namespace ridaz::vodi
