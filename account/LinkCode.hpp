// The link code: what the person reads on the new device and types on a
// signed-in one. It names the relay channel and carries three words that are
// the only secret the two devices share before the exchange.
//
// Display form: the channel number in decimal, then a hyphen and a word for
// each index, e.g. "42-ocean-table-river".
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/foundation/Error.hpp"

namespace ridaz {

inline constexpr std::uint32_t kLinkChannelLimit = 10000;  // channel numbers are below this
inline constexpr std::size_t kLinkCodeWordCount = 3;
// Bounds the display form: 4 digits, 3 hyphens and 3 words of 8 letters make 31.
inline constexpr std::size_t kLinkCodeMaxSize = 32;

// A parsed link code.
struct LinkCode {
    std::uint32_t channel = 0;                              // 0..9999
    std::array<std::uint16_t, kLinkCodeWordCount> words{};  // indices 0..2047 into the word list
    friend bool operator==(const LinkCode&, const LinkCode&) = default;
};

// Reads a code as typed: blanks, tabs, line breaks and hyphens, in any
// number, separate the number and the words; A-Z count as a-z. Errors: BadFormat (nothing typed),
// BadChannel (the leading number is missing or above 9999), WrongWordCount
// (not exactly three words), UnknownWord (a word not in the list).
Result<LinkCode> parseLinkCode(std::string_view text);

// The display form. A channel of 10000 or more, or an index of 2048 or more,
// is a programming fault.
std::string formatLinkCode(const LinkCode& code);

}  // namespace ridaz
