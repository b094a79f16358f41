// The 2048-word English list shared by the 12-word phrases and the link code.
// Each word is 3 to 8 lowercase ASCII letters, sorted in byte order, and is
// addressed by an 11-bit index.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ridaz {

inline constexpr std::size_t kWordCount = 2048;
inline constexpr std::size_t kWordMaxSize = 8;

extern const std::array<std::string_view, kWordCount> kWordList;  // generated, see tools/gen_word_list.py

// The index of `word` by exact byte comparison; none when it is not listed.
inline std::optional<std::uint16_t> wordIndex(std::string_view word) {
    auto it = std::lower_bound(kWordList.begin(), kWordList.end(), word);
    if (it == kWordList.end() || *it != word) return std::nullopt;
    return static_cast<std::uint16_t>(it - kWordList.begin());
}

}  // namespace ridaz
