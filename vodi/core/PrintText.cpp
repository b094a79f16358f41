/*
 * Walks the format once from left to right, copying plain characters and handing each placeholder,
 * with the next unused argument, to appendArg. The position in the argument list is the only other
 * state, so the n-th placeholder takes the n-th argument. A mismatch ends the walk at once and the
 * text built so far is dropped.
 */
#include "vodi/core/PrintText.hpp"

#include <array>
#include <charconv>
#include <new>

#include "vodi/core/DecimalText.hpp"

namespace ridaz::vodi {
namespace {

// Appends one argument as its placeholder ('s' or 'd') prints it; false when
// the argument is not of a kind that placeholder takes.
bool appendArg(std::string& out, char form, const PrintArg& arg) {
    const auto& v = arg.value;
    if (form == 's') {
        if (const auto* s = std::get_if<std::string_view>(&v)) {
            out += *s;
            return true;
        }
        return false;
    }
    if (const auto* f = std::get_if<double>(&v)) {
        out += decimalShortest(*f);
        return true;
    }
    // Twenty characters are enough for either integer type: the lowest int64,
    // -9223372036854775808, is a sign and 19 digits, and the largest uint64 has 20 digits.
    // to_chars writes no terminating zero, so r.ptr marks the end.
    std::array<char, 24> buf{};
    std::to_chars_result r{};
    if (const auto* i = std::get_if<std::int64_t>(&v)) r = std::to_chars(buf.data(), buf.data() + buf.size(), *i);
    else if (const auto* u = std::get_if<std::uint64_t>(&v)) r = std::to_chars(buf.data(), buf.data() + buf.size(), *u);
    else return false;
    out.append(buf.data(), r.ptr);
    return true;
}

}  // namespace

Result<std::string> printText(std::string_view format, std::span<const PrintArg> args) {
    try {
        std::string out;
        out.reserve(format.size());
        std::size_t next = 0;
        for (std::size_t i = 0; i < format.size(); ++i) {
            const char c = format[i];
            if (c == '}') {
                if (i + 1 < format.size() && format[i + 1] == '}') {
                    out.push_back('}');
                    ++i;
                    continue;
                }
                return fail(Error::BadFormat);
            }
            if (c != '{') {
                out.push_back(c);
                continue;
            }
            if (i + 1 < format.size() && format[i + 1] == '{') {
                out.push_back('{');
                ++i;
                continue;
            }
            // The length test must come first, as it guards both reads: for "{s" at i = 0, 2 >= 2
            // fails the format before format[2] is touched.
            if (i + 2 >= format.size() || format[i + 2] != '}') return fail(Error::BadFormat);
            const char form = format[i + 1];
            if (form != 's' && form != 'd') return fail(Error::BadFormat);
            // With "{s}{s}" and one argument, the second placeholder finds next == 1 ==
            // args.size() and stops before args[1] is read.
            if (next == args.size() || !appendArg(out, form, args[next])) return fail(Error::BadFormat);
            ++next;
            i += 2;
        }
        if (next != args.size()) return fail(Error::BadFormat);
        return out;
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

}  // namespace ridaz::vodi
