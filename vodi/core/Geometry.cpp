/*
 * Turns floats and rectangles into compact scientific text for log lines. Both rectFormat
 * overloads share one template, which runs each of the four fields through floatScientific.
 */
#include "vodi/core/Geometry.hpp"

#include <charconv>
#include <system_error>

namespace ridaz::vodi {

std::string floatScientific(float v) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view text(buf, static_cast<std::size_t>(res.ptr - buf));
    // to_chars writes "9.8e+02"; the log form wants "9.8e2".
    auto e = text.find('e');
    if (e == std::string_view::npos) return std::string(text);  // inf, nan
    std::string out(text.substr(0, e + 1));
    std::string_view exp = text.substr(e + 1);
    // A plus sign is dropped and a minus kept. Leading zeros then go, but one digit always stays:
    // 0.05 arrives as "5e-02" and leaves as "5e-2", and 0 arrives as "0e+00" and leaves as "0e0".
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        if (exp[0] == '-') out.push_back('-');
        exp.remove_prefix(1);
    }
    while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
    out.append(exp);
    return out;
}

namespace {
template <class R>
std::string formatFields(std::string_view name, const R& r) {
    std::string out(name);
    out += "{ ";
    out += floatScientific(r.x) + " " + floatScientific(r.y) + " " + floatScientific(r.w) + " " +
           floatScientific(r.h);
    out += " }";
    return out;
}
}  // namespace

std::string rectFormat(const Rect& r) { return formatFields("Rect", r); }
std::string rectFormat(const RectPhysical& r) { return formatFields("Rect.Physical", r); }

}  // namespace ridaz::vodi
