// The word tables new usernames are made from: two different adjectives and
// one animal, joined by single blanks ("steady well-read heron"). Only the
// sizes and the character rules matter: the generator's uniform draws are
// tuned to 960 and 426 rows, and the longest name must fit 55 bytes.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace ridaz {

inline constexpr std::size_t kAdjectiveCount = 960;
inline constexpr std::size_t kAnimalCount = 426;

extern const std::array<std::string_view, kAdjectiveCount> kUsernameAdjectives;
extern const std::array<std::string_view, kAnimalCount> kUsernameAnimals;

}  // namespace ridaz
