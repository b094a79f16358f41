// UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing
// above U+10FFFF.
#pragma once

#include <string_view>

namespace ridaz {

bool utf8Valid(std::string_view bytes);

}  // namespace ridaz
