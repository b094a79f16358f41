/*
 * Turns a widget's record into the inspector's multi-line summary, and typed hexadecimal back into
 * a number. The summary is appended piece by piece with the small formatters above it, while the
 * parser scans its input once and reports failure as an empty optional. Neither keeps state
 * between calls.
 */
#include "vodi/debug/DebugText.hpp"

#include <cstdio>

#include "core/foundation/Error.hpp"
#include "vodi/core/DecimalText.hpp"

namespace ridaz::vodi {
namespace {

std::string_view expandName(Expand e) {
    switch (e) {
        case Expand::none: return "none";
        case Expand::horizontal: return "horizontal";
        case Expand::vertical: return "vertical";
        case Expand::both: return "both";
        case Expand::ratio: return "ratio";
    }
    fatal("expandName: value outside the expand kinds");
}

// "Rect{ 1 2 3 4 }": the type name, then the numbers in their shortest decimals.
template <class R>
std::string rectText(std::string_view type, const R& r) {
    return std::string(type) + "{ " + decimalShortest(r.x) + " " + decimalShortest(r.y) + " " + decimalShortest(r.w) + " " +
           decimalShortest(r.h) + " }";
}

std::string twoDecimals(float v) {
    // Room for the longest finite float: a sign, 39 digits, the point, two decimals and the
    // terminator make 44 characters.
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return std::string(buf, static_cast<std::size_t>(n > 0 ? n : 0));
}

}  // namespace

std::string debugSummaryText(const WidgetData& wd) {
    const Options& o = wd.options;
    // A widget without a screen rectangle yet prints the default one, and unset options below
    // likewise print fallbacks, not theme values.
    const ScaledRect rs = wd.rect_scale.value_or(ScaledRect{});
    std::string out(o.name.value_or("???"));
    out += "\nrole ";
    out += o.role ? roleName(*o.role) : std::string_view("null");
    out += "\n" + std::string(wd.src.file) + ":" + std::to_string(wd.src.line);
    out += "\nmin Size{ " + decimalShortest(wd.min_size.w) + " " + decimalShortest(wd.min_size.h) + " }";
    out += "\nexpand .";
    out += expandName(o.expand.value_or(Expand::none));
    out += "\ngravity x " + twoDecimals(o.gravity_x.value_or(0)) + " y " + twoDecimals(o.gravity_y.value_or(0));
    out += "\nmargin " + rectText("Rect", o.margin.value_or(Rect{}));
    out += "\nborder " + rectText("Rect", o.border.value_or(Rect{}));
    out += "\npadding " + rectText("Rect", o.padding.value_or(Rect{}));
    out += "\nrs.s " + decimalShortest(rs.s);
    out += "\nrs.r " + rectText("Rect.Physical", rs.r);
    return out;
}

std::optional<std::uint64_t> parseHexId(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    // Checked after the sign is dropped, so "+" alone and "+_1" fail too; the loop then only has
    // to catch doubled underscores.
    if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
    std::uint64_t value = 0;
    bool after_underscore = false;
    for (char c : text) {
        if (c == '_') {
            if (after_underscore) return std::nullopt;
            after_underscore = true;
            continue;
        }
        after_underscore = false;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        // Tested before the shift, which would push out the top four bits. Leading zeros therefore
        // never overflow, however many; "1_F" goes 1, then 1 * 16 + 15 = 31.
        if (digit < 0 || value > (~std::uint64_t{0} >> 4)) return std::nullopt;
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    return value;
}

}  // namespace ridaz::vodi
