// Numbers as the toolkit shows them to people and writes them into record
// literals: plain decimal notation with the fewest digits that read back as
// the same value. An exponent never appears, however large or small the
// value, because these texts are read by people and pasted as source.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ridaz::vodi {

// "0.25", "1.2", "-3", "16.667", "1000000000000000000000"; "nan", "inf", "-inf".
std::string decimalShortest(double value);

// The same from the 32-bit value itself, so that 1.2f reads "1.2" and not
// the digits of its widened 64-bit copy.
std::string decimalShortest(float value);

// The same texts written into the caller's buffer; none when they do not
// fit. The longest is 48 bytes for a float and 327 for a double.
std::optional<std::string_view> decimalShortestInto(double value, std::span<char> buffer);
std::optional<std::string_view> decimalShortestInto(float value, std::span<char> buffer);

}  // namespace ridaz::vodi
