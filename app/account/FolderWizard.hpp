// The folder wizard: up to twelve questions in four sections (Household,
// Work, Assets, Health), a live preview of the folder tree the answers
// make, and "Create Folders", which makes those folders in the vault folder
// and lists it again.
//
// The answers serve only to name folders: they live in the screen's record
// while the wizard shows and nowhere else: no file, no server, not the
// vault index. The wizard only makes empty folders in the vault folder.
//
// Contents in the order of the wizard's life: the record, the folder plan
// built from it (names split from a field, the plan, the preview's rows),
// the screen with its name fields and preview, and the finish.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ridaz {

struct AppState;

// ---- The record ---------------------------------------------------------------------------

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

// ---- The folder plan -------------------------------------------------------------------------

// Folder paths relative to the vault folder, "/" between components, in the
// order they were planned; the same path may stand more than once. Built
// when needed, never kept.
using FolderPlan = std::vector<std::string>;

// Appends `base` (unless empty), then for each name of the comma-separated
// list: "base/name", or "base/name/subFolder" when a sub-folder is given.
// Each entry is trimmed of space, tab, CR and LF; an empty entry, one longer
// than 128 bytes, "." and ".." are dropped; "/" and "\" become "-".
void splitNameList(FolderPlan& plan, std::string_view base, std::string_view names,
                   std::optional<std::string_view> subFolder = std::nullopt);

// The plan of a state's answers; see the wizard's questions for what each
// answer adds. With a business, the personal folders go under "Personal".
FolderPlan buildFolderPlan(const FolderWizardState& state);

// Ascending bytewise order (unsigned bytes; a prefix first).
void sortPlanPaths(std::span<std::string> paths);

// The preview's rows: every path of the plan and each of its leading
// folders, in bytewise order, each once.
std::vector<std::string> previewPaths(const FolderPlan& plan);

// ---- The screen ------------------------------------------------------------------------------

// A name field: its caption and a one-line entry over the field.
void wizText(std::string_view caption, WizardNames& field);

// The preview panel: "Directory preview" and one row per folder, indented
// by its depth.
void renderWizardPreview(const FolderWizardState& state);

// The wizard, each frame while `screen` is folder_wizard. "Back", "Next" and
// "Cancel" take effect after the frame's widgets; "Create Folders" runs
// finishWizard in the same frame.
void renderFolderWizard(AppState& app);

// Creates the plan's folders (with missing parents, mode 0700) in the vault
// folder; a folder that is there already is fine and any failure skips
// that path without a word. Then back to browsing with the record zeroed,
// and the vault folder listed.
void finishWizard(AppState& app);

}  // namespace ridaz
