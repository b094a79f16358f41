// Texts composed into a caller's fixed buffer, for lines drawn every frame:
// no allocation, and an overflow the caller can see, so that a line too long
// for its buffer can be replaced by its short form instead of being cut.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace ridaz {

struct FixedText {
    std::span<char> buf;
    std::size_t len = 0;
    bool overflow = false;  // something did not fit; what fitted is kept

    explicit FixedText(std::span<char> b) : buf(b) {}

    FixedText& put(std::string_view s) {
        std::size_t n = std::min(s.size(), buf.size() - len);
        std::memcpy(buf.data() + len, s.data(), n);
        len += n;
        overflow |= n < s.size();
        return *this;
    }

    // A decimal number, padded on the left with zeros to `width` digits.
    FixedText& num(std::uint64_t v, int width = 0) {
        char digits[20];
        auto r = std::to_chars(digits, digits + sizeof digits, v);
        for (auto n = r.ptr - digits; n < width; ++n) put("0");
        return put(std::string_view(digits, static_cast<std::size_t>(r.ptr - digits)));
    }

    std::string_view text() const { return std::string_view(buf.data(), len); }
};

}  // namespace ridaz
