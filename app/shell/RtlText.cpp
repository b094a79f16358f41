/*
 * Puts text holding Hebrew or Arabic script into visual order with FriBidi. The text is validated
 * first, then its raw bytes are scanned; only a text that passes both is split at newlines,
 * reordered line by line and joined again. A nullopt leaves the caller with the original text,
 * whether nothing needed reordering or a step failed.
 */
#include "app/shell/RtlText.hpp"

#include <fribidi.h>

#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "core/foundation/Utf8.hpp"

namespace ridaz {

namespace {

bool isRtlCodepoint(std::uint32_t cp) {
    return (cp >= 0x0590 && cp <= 0x08FF) || (cp >= 0xFB1D && cp <= 0xFDFF) || (cp >= 0xFE70 && cp <= 0xFEFF);
}

// Scans without decoding into a buffer: most texts hold no such script and
// go back as they came.
bool holdsRtl(std::string_view s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        auto b = static_cast<std::uint8_t>(s[i]);
        if (b < 0xD6) continue;  // every lead byte below U+0590 is under 0xD6
        // Needs valid UTF-8: the length comes from the lead byte alone, and the bytes after it are
        // read without a bounds check. D7 90 gives 0x17 << 6 | 0x10 = U+05D0, a match.
        int len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        std::uint32_t cp = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(s[i + k]) & 0x3F);
        if (isRtlCodepoint(cp)) return true;
        i += static_cast<std::size_t>(len - 1);
    }
    return false;
}

std::optional<std::string> reorderLine(std::string_view line) {
    std::u32string logical = utf8DecodeValid(line);
    std::vector<FriBidiChar> in(logical.begin(), logical.end());
    std::vector<FriBidiChar> visual(in.size());
    // Neutral start: FriBidi takes the direction from the line's first strong character, so
    // neighbouring lines may run opposite ways.
    FriBidiParType direction = FRIBIDI_PAR_ON;
    if (!fribidi_log2vis(in.data(), static_cast<FriBidiStrIndex>(in.size()), &direction, visual.data(), nullptr,
                         nullptr, nullptr))
        return std::nullopt;
    std::u32string shown;
    shown.reserve(visual.size());
    for (FriBidiChar cp : visual)
        if (cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF)) shown.push_back(static_cast<char32_t>(cp));
    return utf8Encode(shown);
}

}  // namespace

std::optional<std::string> rtlDisplayText(std::string_view text) {
    if (!utf8Valid(text) || !holdsRtl(text)) return std::nullopt;
    try {
        std::string out;
        out.reserve(text.size());
        std::size_t start = 0;
        while (true) {
            std::size_t end = text.find('\n', start);
            std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            if (!line.empty()) {
                auto visual = reorderLine(line);
                // One failed line drops the whole result, so reordered and logical lines never
                // mix.
                if (!visual) return std::nullopt;
                out += *visual;
            }
            if (end == std::string_view::npos) break;
            out.push_back('\n');
            start = end + 1;
        }
        return out;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

}  // namespace ridaz
