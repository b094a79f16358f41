// The folder wizard: up to twelve questions in four sections (Household,
// Work, Assets, Health), a live preview of the folder tree the answers
// make, and "Create Folders", which makes those folders in the vault folder
// and lists it again.
//
// The answers serve only to name folders: they live in the screen's record
// while the wizard shows and nowhere else: no file, no server, not the
// vault index. The wizard only makes empty folders in the vault folder.
//
// Contents in the order of the wizard's life: the record (app/shell/records/), the folder plan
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

#include "app/shell/records/FolderWizardState.hpp"

namespace ridaz {

struct AppState;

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
