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
        if (end - p <= extra) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (int i = 2; i <= extra; ++i)
            if ((p[i] & 0xc0) != 0x80) return false;
        p += extra + 1;
    }
    return true;
}

}  // namespace ridaz
