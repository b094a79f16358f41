/*
 * Turns 16 secret bytes into 12 words and back through a shared 17-byte bit buffer. secretToWords
 * fills the buffer with the secret and its checksum and reads it out 11 bits at a time;
 * wordsToSecret writes the 11-bit indexes back and accepts the bytes only if the checksum computed
 * from them matches.
 */
#include "account/AccountSecret.hpp"

#include <array>
#include <cstdint>
#include <cstring>

#include "account/Crypto.hpp"
#include "account/Labels.hpp"
#include "account/WordList.hpp"

namespace ridaz {
namespace {

// The 132 bits and 4 spare ones.
using PhraseBits = SecretArray<17>;

// The result sits in the low 4 bits: a digest starting with 0xA7 gives 0x0A.
std::uint8_t checksumBits(const AccountSecret& secret) {
    Sha256State hash;
    sha256Update(hash, bytesOf(kAccountSecretChecksumLabel));
    sha256Update(hash, secret.bytes);
    Key32 digest;  // secret-derived: zeroed like the rest
    sha256Final(hash, digest.bytes);
    return static_cast<std::uint8_t>(digest.bytes[0] >> 4);
}

// Word 1 covers bits 11 to 21: the low 5 bits of byte 1, then the top 6 of byte 2.
std::uint16_t readIndex(const PhraseBits& bits, std::size_t word) {
    std::uint16_t index = 0;
    for (std::size_t b = 11 * word; b < 11 * word + 11; ++b) {
        int bit = (bits.bytes[b / 8] >> (7 - b % 8)) & 1;
        index = static_cast<std::uint16_t>((index << 1) | bit);
    }
    return index;
}

// Only sets bits and clears none, so the word's place must hold zeros beforehand. Index 1 for word
// 0 sets bit 10, which is 0x20 in byte 1.
void writeIndex(PhraseBits& bits, std::size_t word, std::uint16_t index) {
    for (std::size_t i = 0; i < 11; ++i) {
        std::size_t b = 11 * word + i;
        if ((index >> (10 - i)) & 1) bits.bytes[b / 8] |= static_cast<std::uint8_t>(0x80u >> (b % 8));
    }
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The next token at or after `at`, skipping separators; empty at the end.
std::string_view nextToken(std::string_view text, std::size_t& at) {
    while (at < text.size() && isSeparator(text[at])) ++at;
    std::size_t start = at;
    while (at < text.size() && !isSeparator(text[at])) ++at;
    return text.substr(start, at - start);
}

}  // namespace

std::string_view secretToWords(const AccountSecret& secret, std::span<char, kPhraseMaxSize> out) {
    PhraseBits bits;
    std::copy(secret.bytes.begin(), secret.bytes.end(), bits.bytes.begin());
    // The checksum takes the high half of byte 16, bits 128 to 131. 12 words of 11 bits end there,
    // so the low half is not read.
    bits.bytes[16] = static_cast<std::uint8_t>(checksumBits(secret) << 4);
    std::size_t used = 0;
    for (std::size_t word = 0; word < kPhraseWordCount; ++word) {
        if (word > 0) out[used++] = ' ';
        std::string_view text = kWordList[readIndex(bits, word)];
        std::memcpy(out.data() + used, text.data(), text.size());
        used += text.size();
    }
    return {out.data(), used};
}

Result<AccountSecret> wordsToSecret(std::string_view text) {
    PhraseBits bits;
    std::array<char, kWordMaxSize> folded{};
    std::size_t at = 0;
    std::size_t count = 0;
    Status status;
    for (; count < kPhraseWordCount; ++count) {
        std::string_view token = nextToken(text, at);
        if (token.empty()) break;
        // Keeps the copy below inside `folded`.
        if (token.size() > kWordMaxSize) {
            status = fail(Error::UnknownWord);
            break;
        }
        for (std::size_t i = 0; i < token.size(); ++i) {
            char c = token[i];
            folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        std::optional<std::uint16_t> index = wordIndex(std::string_view(folded.data(), token.size()));
        if (!index) {
            status = fail(Error::UnknownWord);
            break;
        }
        writeIndex(bits, count, *index);
    }
    // The loop leaves by break, not return, so the folded word is zeroed on failure too.
    secureZero(folded.data(), folded.size());
    if (!status) return fail(status.error());
    // An unknown word among the first 12 is reported before a wrong count; a 13th token is refused
    // without being looked up.
    if (count < kPhraseWordCount || !nextToken(text, at).empty()) return fail(Error::WrongWordCount);

    AccountSecret secret;
    std::copy_n(bits.bytes.begin(), 16, secret.bytes.begin());
    // With 4 bits, about 1 in 16 wrong phrases made of listed words still passes.
    if (checksumBits(secret) != bits.bytes[16] >> 4) return fail(Error::BadChecksum);
    return secret;
}

}  // namespace ridaz
