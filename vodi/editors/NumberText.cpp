/*
 * Converts between numbers and text for the editors, mostly through from_chars and to_chars, which
 * ignore the locale, so the point is always '.'. The parsers accept a text only if all of it was
 * used up, and handle a leading plus themselves because from_chars refuses it. The printers return
 * views into the caller's buffer, without a closing zero, so the buffer must outlive the view.
 */
#include "vodi/editors/NumberText.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "vodi/core/DecimalText.hpp"

namespace ridaz::vodi {
namespace {

std::optional<std::string_view> printed(std::span<char> buffer, std::to_chars_result r) {
    if (r.ec != std::errc{}) return std::nullopt;
    return std::string_view(buffer.data(), static_cast<std::size_t>(r.ptr - buffer.data()));
}

}  // namespace

std::optional<float> parseF32(std::string_view text) {
    // from_chars takes a minus but no plus; a plus followed by another sign is no number.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    const char* end = text.data() + text.size();
    float value = 0;
    auto r = std::from_chars(text.data(), end, value, std::chars_format::general);
    // Leftover characters, as in "1.5x", refuse the text. An out-of-range number still moves `ptr`
    // past its end, so it gets through to the checks below.
    if (r.ptr != end) return std::nullopt;
    if (r.ec == std::errc{}) return value;
    if (r.ec != std::errc::result_out_of_range) return std::nullopt;
    // Out of the float range: the double says which way, and rounds to an
    // infinity or to zero on the way down.
    double wide = 0;
    auto w = std::from_chars(text.data(), end, wide, std::chars_format::general);
    if (w.ptr != end) return std::nullopt;
    // "1e39" fits a double and becomes infinity as a float; "1e-50" becomes zero.
    if (w.ec == std::errc{}) return static_cast<float>(wide);
    // Beyond even the double: the exponent's sign tells overflow from underflow.
    const std::size_t e = text.find_first_of("eE");
    const bool tiny = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] == '-';
    const float magnitude = tiny ? 0.0f : std::numeric_limits<float>::infinity();
    // "-1e400" gives minus infinity and "1e-400" gives zero.
    return text.front() == '-' ? -magnitude : magnitude;
}

std::optional<std::uint32_t> parseUnsigned(std::string_view text, std::uint32_t max) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Insisting on a digit here turns away a second sign, as in "++5".
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    const char* end = text.data() + text.size();
    std::uint32_t value = 0;
    auto r = std::from_chars(text.data(), end, value, 10);
    // Two bounds apply: `ec` catches what exceeds 32 bits, such as 4294967296, and `max` catches
    // the rest, such as 256 for a byte.
    if (r.ec != std::errc{} || r.ptr != end || value > max) return std::nullopt;
    return value;
}

std::optional<std::string_view> printShortest(float value, std::span<char> buffer) {
    return decimalShortestInto(value, buffer);
}

std::optional<std::string_view> printShortestExponent(float value, std::span<char> buffer) {
    char* end = buffer.data() + buffer.size();
    return printed(buffer, std::to_chars(buffer.data(), end, value, std::chars_format::scientific));
}

std::optional<std::string_view> printFixed(float value, int digits, std::span<char> buffer) {
    char* end = buffer.data() + buffer.size();
    // Pads with zeros as well as rounding: 1.5 with 2 digits gives "1.50".
    return printed(buffer, std::to_chars(buffer.data(), end, value, std::chars_format::fixed, digits));
}

std::optional<std::string_view> printUnsigned(std::uint32_t value, std::span<char> buffer) {
    char* end = buffer.data() + buffer.size();
    return printed(buffer, std::to_chars(buffer.data(), end, value, 10));
}

}  // namespace ridaz::vodi
