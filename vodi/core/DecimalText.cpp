#include "vodi/core/DecimalText.hpp"

#include <algorithm>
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
std::optional<std::string_view> shortestInto(F value, std::span<char> buffer) {
    std::string_view special;
    if (std::isnan(value)) special = "nan";  // a NaN's sign bit carries no meaning to a reader
    else if (std::isinf(value)) special = std::signbit(value) ? "-inf" : "inf";
    if (!special.empty()) {
        if (special.size() > buffer.size()) return std::nullopt;
        std::copy(special.begin(), special.end(), buffer.begin());
        return std::string_view(buffer.data(), special.size());
    }
    char sci[32];  // "-1.2345678901234567e-308"
    auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    require(r.ec == std::errc{}, "decimalShortest: a value longer than its buffer");
    std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
    const bool negative = s.front() == '-';
    if (negative) s.remove_prefix(1);
    const std::size_t e = s.find('e');
    char digits[24];
    std::size_t count = 0;
    for (char c : s.substr(0, e))
        if (c != '.') digits[count++] = c;
    std::string_view exp_text = s.substr(e + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    int exp = 0;
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exp);

    // The point goes after the first exp + 1 digits.
    const long point = static_cast<long>(exp) + 1;
    const long n = static_cast<long>(count);
    const long length = (negative ? 1 : 0) + (point <= 0 ? 2 - point + n : point >= n ? point : n + 1);
    if (length > static_cast<long>(buffer.size())) return std::nullopt;
    char* out = buffer.data();
    auto put = [&](char c) { *out++ = c; };
    if (negative) put('-');
    if (point <= 0) {
        put('0');
        put('.');
        for (long i = 0; i < -point; ++i) put('0');
        for (long i = 0; i < n; ++i) put(digits[i]);
    } else {
        for (long i = 0; i < std::max(point, n); ++i) {
            if (i == point) put('.');
            put(i < n ? digits[i] : '0');
        }
    }
    return std::string_view(buffer.data(), static_cast<std::size_t>(length));
}

template <class F>
std::string shortest(F value) {
    char buf[400];
    std::optional<std::string_view> text = shortestInto(value, buf);
    require(text.has_value(), "decimalShortest: a value longer than its buffer");
    return std::string(*text);
}

}  // namespace

std::string decimalShortest(double value) { return shortest(value); }
std::string decimalShortest(float value) { return shortest(value); }

std::optional<std::string_view> decimalShortestInto(double value, std::span<char> buffer) {
    return shortestInto(value, buffer);
}
std::optional<std::string_view> decimalShortestInto(float value, std::span<char> buffer) {
    return shortestInto(value, buffer);
}

}  // namespace ridaz::vodi
