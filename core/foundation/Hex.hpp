// Hexadecimal text: lowercase digits out; in, an even number of digits of
// either case and nothing else.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ridaz {

std::string hexEncode(std::span<const std::uint8_t> bytes);

// Writes 2 × bytes.size() digits into `out`, which must be exactly that long.
void hexEncodeInto(std::span<const std::uint8_t> bytes, std::span<char> out);

// None for an odd length or any character that is not a hexadecimal digit;
// callers report that under the error name their own format gives it.
std::optional<std::vector<std::uint8_t>> hexDecode(std::string_view text);

// Decodes exactly out.size() bytes; false when `text` is not 2 × out.size()
// hexadecimal digits. On false `out` holds no partial result worth using.
bool hexDecodeInto(std::string_view text, std::span<std::uint8_t> out);

}  // namespace ridaz
