/*
 * Converts between the link code a person types and the channel number and word indices the
 * exchange works with. Parsing goes through the text once from the left: nextToken cuts it at
 * separators, the first token must be a channel number, and the next three are looked up by
 * readWord. Formatting does the reverse.
 */
#include "account/LinkCode.hpp"

#include <optional>

#include "account/WordList.hpp"

namespace ridaz {

namespace {

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Hands out the non-empty runs between separators, one at a time.
struct Tokens {
    // The part not yet read, a view into the caller's text, which must outlive the tokens cut from
    // it.
    std::string_view rest;
};

std::optional<std::string_view> nextToken(Tokens& tokens) {
    std::size_t start = 0;
    while (start < tokens.rest.size() && isSeparator(tokens.rest[start])) ++start;
    // Only separators were left, so a trailing hyphen or line break does not count as another
    // word.
    if (start == tokens.rest.size()) {
        tokens.rest = {};
        return std::nullopt;
    }
    std::size_t end = start;
    while (end < tokens.rest.size() && !isSeparator(tokens.rest[end])) ++end;
    std::string_view token = tokens.rest.substr(start, end - start);
    tokens.rest.remove_prefix(end);
    return token;
}

// A decimal number as people and integer readers write it: an optional
// leading plus, digits, and underscores only between digits.
std::optional<std::uint32_t> readChannelNumber(std::string_view token) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    // With a digit required at both ends, "_42", "42_" and a lone "+" fail here, while "4_2" reads
    // as 42.
    if (token.empty() || !isDigit(token.front()) || !isDigit(token.back())) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : token) {
        if (c == '_') continue;
        if (!isDigit(c)) return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Tested after each digit, so the 64-bit value cannot overflow however long the token is:
        // it is at most 4294967295 before a step and 42949672959 after it.
        if (value > 0xffffffffu) return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

Result<std::uint16_t> readWord(std::string_view token) {
    // Longer tokens cannot be in the list; no search is needed to say so.
    if (token.empty() || token.size() > kWordMaxSize) return fail(Error::UnknownWord);
    char folded[kWordMaxSize];
    for (std::size_t i = 0; i < token.size(); ++i) {
        char c = token[i];
        folded[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    std::optional<std::uint16_t> index = wordIndex(std::string_view(folded, token.size()));
    if (!index) return fail(Error::UnknownWord);
    return *index;
}

}  // namespace

Result<LinkCode> parseLinkCode(std::string_view text) {
    Tokens tokens{text};
    std::optional<std::string_view> first = nextToken(tokens);
    if (!first) return fail(Error::BadFormat);
    std::optional<std::uint32_t> channel = readChannelNumber(*first);
    if (!channel || *channel >= kLinkChannelLimit) return fail(Error::BadChannel);
    LinkCode code;
    code.channel = *channel;
    for (std::uint16_t& word : code.words) {
        std::optional<std::string_view> token = nextToken(tokens);
        if (!token) return fail(Error::WrongWordCount);
        word = RIDAZ_TRY(readWord(*token));
    }
    // A fourth word is refused without being looked up, but an unknown word among the first three
    // is reported before this.
    if (nextToken(tokens)) return fail(Error::WrongWordCount);
    return code;
}

std::string formatLinkCode(const LinkCode& code) {
    require(code.channel < kLinkChannelLimit, "formatLinkCode: channel number out of range");
    std::string text = std::to_string(code.channel);
    for (std::uint16_t word : code.words) {
        require(word < kWordCount, "formatLinkCode: word index out of range");
        text.push_back('-');
        text.append(kWordList[word]);
    }
    return text;
}

}  // namespace ridaz
