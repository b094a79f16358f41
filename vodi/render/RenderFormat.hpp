// How the rendering layer prints values in its error lines: records as
// ".{ .r = 1, .g = 2, .b = 3, .a = 4 }" and floats in shortest decimal form.
#pragma once

#include <charconv>
#include <string>

#include "vodi/core/Color.hpp"

namespace ridaz::vodi {

inline std::string floatShortest(float v) {
    char buf[32];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, end) : std::string("nan");
}

inline std::string colorLiteral(Color c) {
    return ".{ .r = " + std::to_string(c.r) + ", .g = " + std::to_string(c.g) + ", .b = " + std::to_string(c.b) +
           ", .a = " + std::to_string(c.a) + " }";
}

}  // namespace ridaz::vodi
