// Numbers as the toolkit shows them to people and writes them into record
// literals: plain decimal notation with the fewest digits that read back as
// the same value. An exponent never appears, however large or small the
// value, because these texts are read by people and pasted as source.
#pragma once

#include <string>

namespace ridaz::vodi {

// "0.25", "1.2", "-3", "16.667", "1000000000000000000000"; "nan", "inf", "-inf".
std::string decimalShortest(double value);

// The same from the 32-bit value itself, so that 1.2f reads "1.2" and not
// the digits of its widened 64-bit copy.
std::string decimalShortest(float value);

}  // namespace ridaz::vodi
