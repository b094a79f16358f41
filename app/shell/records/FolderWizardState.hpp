// The folder wizard's record: the answers, the typed names and the section
// shown. The wizard itself is app/account/FolderWizard.hpp.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace ridaz {

// "Do you rent or own your home?"; no other value is ever stored.
enum class HousingAnswer : std::uint8_t { skip = 0, rent = 1, own = 2 };

inline constexpr std::size_t kWizardNameSize = 256;
inline constexpr std::uint8_t kWizardLastSection = 3;

// A name field: a comma-separated list of names, whatever its caption
// says. Its text runs to the first zero byte, or all 256 bytes (the same
// type as the application's text fields, so fieldView reads it).
using WizardNames = std::array<char, kWizardNameSize>;

// The answers, the typed names and the section shown. Its start value
// (all zero) is the wizard's start: section 0, every answer skipped or
// no, every field empty.
struct FolderWizardState {
    std::uint8_t section = 0;  // 0 Household, 1 Work, 2 Assets, 3 Health
    HousingAnswer housing = HousingAnswer::skip;
    bool partner = false;
    bool children = false;
    bool pets = false;
    bool employed = false;
    bool business = false;
    bool banking = false;
    bool vehicles = false;
    bool properties = false;
    bool investments = false;
    bool pension = false;
    bool health_insurance = false;
    // A field keeps its text while its question is unanswered, so checking
    // the question again brings the names back.
    WizardNames home{};
    WizardNames partner_names{};
    WizardNames children_names{};
    WizardNames pet_names{};
    WizardNames employer{};
    WizardNames business_names{};
    WizardNames bank{};
    WizardNames vehicle{};
    WizardNames property{};
    WizardNames insurer{};
};

}  // namespace ridaz
