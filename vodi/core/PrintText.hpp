// The toolkit's printing of a format with its arguments, for the widgets
// whose callers hand over a format ("{s} of {d}") instead of a finished text.
//
// Placeholders, taken in order: "{s}" a text, "{d}" a number in the shortest
// decimal form that reads back to the same value (whole numbers without a
// point). "{{" and "}}" print one brace. Anything else in braces, a
// placeholder without its argument, an argument of another kind or one left
// over is a bad format.
#pragma once

#include <concepts>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "core/foundation/Error.hpp"

namespace ridaz::vodi {

// One argument of a format: a text, a whole number or a fraction.
struct PrintArg {
    std::variant<std::string_view, std::int64_t, std::uint64_t, double> value;

    PrintArg(std::string_view s) : value(s) {}
    PrintArg(const char* s) : value(std::string_view(s)) {}
    PrintArg(const std::string& s) : value(std::string_view(s)) {}
    template <std::signed_integral I>
    PrintArg(I i) : value(static_cast<std::int64_t>(i)) {}
    template <std::unsigned_integral U>
    PrintArg(U u) : value(static_cast<std::uint64_t>(u)) {}
    template <std::floating_point F>
    PrintArg(F f) : value(static_cast<double>(f)) {}
};

// The printed text; BadFormat when the format and the arguments disagree,
// OutOfMemory.
Result<std::string> printText(std::string_view format, std::span<const PrintArg> args);

}  // namespace ridaz::vodi
