// The passphrase strength bar under the new-passphrase entries: five
// segments, as many filled as the level reaches, and "Strength: {s}" below,
// both in the level's colour. The level is the account library's score, the
// one that refuses weak passphrases, so the bar never promises more than the
// job accepts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace ridaz {

// The level's name: "Very weak" to "Very strong".
std::string_view strengthName(std::uint8_t level);

// The palette entry of the level's colour: error for 0 and 1, warning for 2,
// success for 3 and 4.
std::size_t strengthPaletteEntry(std::uint8_t level);

// Draws the bar and its label for the passphrase; nothing for an empty one.
void strengthMeter(std::string_view passphrase);

}  // namespace ridaz
