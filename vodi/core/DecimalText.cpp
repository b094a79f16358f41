#include "vodi/core/DecimalText.hpp"

#include <charconv>
#include <cmath>

#include "core/foundation/Error.hpp"

namespace ridaz::vodi {
namespace {

// The shortest round-trip digits come from the scientific form; they are
// then written out in plain notation, padded with zeros, since the fixed
// form of a large value would print the digits of its exact binary value
// (3e10f as 30000001024) rather than the shortest ones.
template <class F>
std::string shortest(F value) {
    // A NaN's sign bit carries no meaning to a reader.
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return std::signbit(value) ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    require(r.ec == std::errc{}, "decimalShortest: a value longer than its buffer");
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));  // "-1.25e+02"
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const std::size_t e = s.find('e');
    std::string digits;
    for (char c : s.substr(0, e))
        if (c != '.') digits += c;
    std::string_view exp_text = s.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    int exp = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);
    // The point goes after the first `exp + 1` digits.
    const long point = static_cast<long>(exp) + 1;
    const long count = static_cast<long>(digits.size());
    if (point <= 0)
        out.append("0.").append(static_cast<std::size_t>(-point), '0').append(digits);
    else if (point >= count)
        out.append(digits).append(static_cast<std::size_t>(point - count), '0');
    else
        out.append(digits, 0, static_cast<std::size_t>(point)).append(".").append(digits, static_cast<std::size_t>(point));
    return out;
}

}  // namespace

std::string decimalShortest(double value) { return shortest(value); }
std::string decimalShortest(float value) { return shortest(value); }

}  // namespace ridaz::vodi
