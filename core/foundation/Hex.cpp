/*
 * Converts bytes to lowercase hexadecimal text and text of either case back to bytes. The two
 * functions that fill a caller's buffer do the work; the other two allocate a buffer of the right
 * size and call them.
 */
#include "core/foundation/Hex.hpp"

#include "core/foundation/Error.hpp"

namespace ridaz {
namespace {

constexpr char kDigits[] = "0123456789abcdef";

// Gives 0 to 15, or -1 for any other character, so a caller can tell a bad digit by its sign.
int nibble(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void hexEncodeInto(std::span<const std::uint8_t> bytes, std::span<char> out) {
    require(out.size() == bytes.size() * 2, "hexEncodeInto: output length must be twice the input");
    for (size_t i = 0; i < bytes.size(); ++i) {
        out[2 * i] = kDigits[bytes[i] >> 4];
        out[2 * i + 1] = kDigits[bytes[i] & 0x0f];
    }
}

std::string hexEncode(std::span<const std::uint8_t> bytes) {
    std::string text(bytes.size() * 2, '\0');
    hexEncodeInto(bytes, text);
    return text;
}

bool hexDecodeInto(std::string_view text, std::span<std::uint8_t> out) {
    if (text.size() != out.size() * 2) return false;
    for (size_t i = 0; i < out.size(); ++i) {
        int hi = nibble(text[2 * i]);
        int lo = nibble(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return false;
        // The first digit is the high half: "7f" gives 7 << 4 | 15 = 127.
        out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text) {
    // Halving rounds down, so "abc" would get a one-byte buffer; refusing it here avoids the
    // allocation.
    if (text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes(text.size() / 2);
    if (!hexDecodeInto(text, bytes)) return std::nullopt;
    return bytes;
}

}  // namespace ridaz
