#include "app/shell/TextFit.hpp"

#include <algorithm>

#include "vodi/render/TextMeasure.hpp"

namespace ridaz {

namespace {

// Where the last word of `text` that ends at or before `end` ends, when no
// blank is left to break at: after a "-", "_", "/", "+" or ",", or before a
// "." (the extension goes to the next line, not half a word); 0 when there
// is none.
std::size_t lastWordEnd(std::string_view text, std::size_t end) {
    for (std::size_t at = std::min(end, text.size() - 1); at > 0; --at) {
        const char before = text[at - 1];
        if (before == '-' || before == '_' || before == '/' || before == '+' || before == ',') return at;
        if (text[at] == '.' && before != '.') return at;
    }
    return 0;
}

}  // namespace

std::vector<std::string_view> wrapLines(const vodi::Font& font, std::string_view text, float width) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        std::size_t end = 0;
        vodi::TextMeasureOptions mo;
        mo.end_idx = &end;
        mo.max_width = width;
        (void)vodi::fontMeasureTextEx(font, text, mo);
        std::size_t next = 0;
        if (end > 0 && text[end - 1] == '\n') {
            next = end;
            --end;
        } else if (end >= text.size()) {
            lines.push_back(text);
            break;
        } else if (const std::size_t space = text.rfind(' ', end); space != std::string_view::npos && space > 0) {
            end = space;
            next = space + 1;
        } else if (const std::size_t word = lastWordEnd(text, end); word > 0) {
            // A name without blanks ("libxml2-utils.copyright", a folder
            // path) breaks where one of its words ends rather than inside one.
            end = word;
            next = end;
        } else {
            // Not one word fits: the line holds what fits of it, at least
            // one whole character.
            end = std::max<std::size_t>(end, vodi::utf8DecodeLenient(text, 0).length);
            next = end;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(next);
    }
    return lines;
}

std::string fitWithEllipsis(std::string_view text, const vodi::Font& font, float width) {
    if (vodi::fontMeasureText(font, text).w <= width) return std::string(text);
    // Where each character starts; the widths of the candidates grow with
    // their length, so the longest that fits is found by halving.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    auto candidate = [&](std::size_t chars) {
        std::string s(text.substr(0, chars < starts.size() ? starts[chars] : text.size()));
        s += "…";
        return s;
    };
    std::size_t lo = 0, hi = starts.size();  // `lo` characters always count as fitting
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (vodi::fontMeasureText(font, candidate(mid)).w <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return candidate(lo);
}

}  // namespace ridaz
