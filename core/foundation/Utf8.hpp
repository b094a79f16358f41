// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
#pragma once

#include <string>
#include <string_view>

namespace ridaz {

bool utf8Valid(std::string_view bytes);

// The code points of text already known to be valid UTF-8.
std::u32string utf8DecodeValid(std::string_view text);

// The UTF-8 of code points that are all scalar values (no surrogates,
// nothing above U+10FFFF).
std::string utf8Encode(std::u32string_view codePoints);

}  // namespace ridaz
