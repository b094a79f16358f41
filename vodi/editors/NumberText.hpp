// Numbers as the editors read and show them: one parser for typed text and
// the printers behind "{d}" (the shortest digits that read back to the same
// value, never an exponent) and fixed digits after the point. The printers
// write into the caller's buffer and say when the number does not fit, so
// an editor with a fixed text buffer can choose what to show instead.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace ridaz::vodi {

// The whole text as a 32-bit float: an optional sign, digits with an
// optional point, an optional exponent after e or E; "inf" and "nan" too.
// A magnitude beyond the float range reads as an infinity, one below it as
// zero. None for anything else, the empty text included.
std::optional<float> parseF32(std::string_view text);

// The whole text as an unsigned decimal integer no larger than `max`, with
// an optional leading +. None for anything else.
std::optional<std::uint32_t> parseUnsigned(std::string_view text, std::uint32_t max);

// The value in plain decimal notation with the fewest digits that read back
// to the same float, padded with zeros rather than written with an exponent
// (3e10f is "30000000000", not the digits of its exact binary value); none
// when it does not fit the buffer.
std::optional<std::string_view> printShortest(float value, std::span<char> buffer);

// The same in exponent notation ("1e+30"): at most 15 characters for any float.
std::optional<std::string_view> printShortestExponent(float value, std::span<char> buffer);

// The value with exactly `digits` digits after the point (none for 0).
std::optional<std::string_view> printFixed(float value, int digits, std::span<char> buffer);

// An unsigned integer in base 10.
std::optional<std::string_view> printUnsigned(std::uint32_t value, std::span<char> buffer);

}  // namespace ridaz::vodi
