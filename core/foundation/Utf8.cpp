/*
 * Checks, decodes and encodes UTF-8 by hand. The checker is the gate for the decoder, which trusts
 * lead bytes and reads continuation bytes without bounds checks. The encoder in turn trusts its
 * code points: a surrogate such as U+D800 would come out as ED A0 80, which the checker rejects.
 */
#include "core/foundation/Utf8.hpp"

#include <cstdint>

namespace ridaz {

bool utf8Valid(std::string_view bytes) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        std::uint8_t b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        int extra;
        std::uint8_t lo = 0x80, hi = 0xbf;  // allowed range of the second byte
        // C0 and C1 could only start overlong forms, and 80 to BF are continuation bytes, so none
        // of them may lead.
        if (b >= 0xc2 && b <= 0xdf) {
            extra = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            extra = 2;
            if (b == 0xe0) lo = 0xa0;  // overlong
            if (b == 0xed) hi = 0x9f;  // surrogates
        } else if (b >= 0xf0 && b <= 0xf4) {
            extra = 3;
            if (b == 0xf0) lo = 0x90;  // overlong
            if (b == 0xf4) hi = 0x8f;  // above U+10FFFF
        } else {
            return false;
        }
        // The lead byte counts too: with E2 and one more byte left, end - p is 2 and extra is 2,
        // so the sequence is cut short.
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i)
            if ((p[i] & 0xc0) != 0x80) return false;
        p += extra + 1;
    }
    return true;
}

std::u32string utf8DecodeValid(std::string_view text) {
    std::u32string out;
    // Each code point takes at least one byte, so the byte count is an upper bound and the string
    // never regrows.
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        char32_t c = *p;
        if (c < 0x80) {
            ++p;
        } else if (c < 0xE0) {
            // C3 A9 gives 03 << 6 | 29 = E9, which is U+00E9.
            c = ((c & 0x1F) << 6) | (p[1] & 0x3F);
            p += 2;
        } else if (c < 0xF0) {
            c = ((c & 0x0F) << 12) | (char32_t{p[1]} & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else {
            c = ((c & 0x07) << 18) | (char32_t{p[1]} & 0x3F) << 12 | (char32_t{p[2]} & 0x3F) << 6 |
                (p[3] & 0x3F);
            p += 4;
        }
        out.push_back(c);
    }
    return out;
}

std::string utf8Encode(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size() * 2);
    for (char32_t c : codePoints) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // U+20AC splits into 2, 02 and 2C, giving E2 82 AC.
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace ridaz
