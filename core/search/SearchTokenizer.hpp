// The text side of full-text search: one canonical caseless form for any
// text, and the byte trigrams of that form.
//
// The index builder and the query both go through these functions, so a
// document and a search text agree byte for byte. There is no word splitting:
// spaces, punctuation and digits are bytes like any other, and trigrams run
// across them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"

namespace ridaz {

// The canonical composition of the full case folding of the canonical
// decomposition of `text` (Unicode 17.0.0). Text that is not valid UTF-8 is
// only ASCII-lowercased, byte by byte. Errors: OutOfMemory.
Result<std::string> normalizeText(std::string_view text);

// Canonical decomposition (Hangul by rule) followed by canonical ordering.
// Errors: OutOfMemory.
Result<std::u32string> decomposeCanonical(std::u32string_view codePoints);

// Canonical composition, in place, of a canonically decomposed and ordered
// sequence.
void composeCanonical(std::u32string& codePoints);

// A trigram packs three consecutive bytes of normalised text: the first byte
// in bits 16-23, the last in bits 0-7.
constexpr std::uint32_t trigramOf(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
    return (std::uint32_t{a} << 16) | (std::uint32_t{b} << 8) | std::uint32_t{c};
}

// Appends every trigram of the normalised text to `out` in text order,
// repeats included, for callers that drop repeats on their own. On failure
// `out` holds what it held before the call. Errors: OutOfMemory.
Status appendTrigrams(std::string_view text, std::vector<std::uint32_t>& out);

// Appends the distinct trigrams of the normalised text to `out`, ascending.
// Values already in `out` are left alone and not merged with the new ones.
// On failure `out` holds what it held before the call. Errors: OutOfMemory.
Status textTrigrams(std::string_view text, std::vector<std::uint32_t>& out);

}  // namespace ridaz
