// The 16-byte Account Secret and its 12-word form. Recovery keys are 16 bytes
// too and use the same words and checksum.
//
// The 132-bit string behind the words is the 16 bytes (byte 0 first, most
// significant bit first) and 4 checksum bits: the top 4 bits of
// SHA-256(checksum label, then the bytes). Word i is bits 11i..11i+10 as an index
// into the word list.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"

namespace ridaz {

using AccountSecret = SecretArray<16>;  // the secret half of the account credential, or a recovery key

inline constexpr std::size_t kPhraseWordCount = 12;
inline constexpr std::size_t kPhraseMaxSize = 107;  // 12 words of at most 8 letters and 11 blanks

// Writes the 12 lowercase words joined by single blanks into `out` and
// returns the filled span. The caller owns the buffer and zeroes it when done.
std::string_view secretToWords(const AccountSecret& secret, std::span<char, kPhraseMaxSize> out);

// Reads 12 words as typed or pasted: blanks, tabs, carriage returns and line
// feeds separate them in any number, A-Z count as a-z. Fails with
// WrongWordCount (no word, fewer than 12, or a 13th), UnknownWord (the first
// token, in text order, that is not in the list) or BadChecksum.
Result<AccountSecret> wordsToSecret(std::string_view text);

}  // namespace ridaz
