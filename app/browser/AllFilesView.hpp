// The All files view: every document of the index in one flat table, newest
// filed first, narrowed by three filter chips and a date filter, with a
// checkbox column that selects documents and a selection bar that tags,
// describes or moves the selected ones together (or tags their folder).
//
// Like every view it changes nothing while it draws: the chips, the
// checkboxes, the bar's icons, the row icons and a double click each record
// one request of their kind, and the view carries them out when its frame
// ends (filters, selection, the editors' and the move picker's targets). The
// list itself is rebuilt by the frame's action tail, which the view asks for
// with a refresh command. Runs on the GUI thread between the toolkit
// window's begin and end.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserListing.hpp"
#include "app/shell/Palette.hpp"

namespace ridaz {

struct AppState;

// ---- Requests of one frame ----------------------------------------------------------------

enum class FilterChangeKind : std::uint8_t { missing_tags = 0, missing_description = 1, unfiled = 2, added = 3 };

struct FilterChange {
    FilterChangeKind kind = FilterChangeKind::missing_tags;
    AddedFilter added = AddedFilter::any;  // read by `added` only
};

// Either one path to toggle, or the whole selection replaced: by every
// listed file with select_all, by nothing without.
struct SelectionChange {
    std::optional<std::string_view> toggle;  // vault-relative; borrows from the frame's rows
    bool select_all = false;
};

enum class StripAction : std::uint8_t { tag = 0, move = 1, tag_folder = 2 };

enum class AfRowOpKind : std::uint8_t { move = 2, edit_metadata = 4 };

// A row icon's request: the move takes the absolute path, the metadata
// editor the vault-relative one.
struct AfRowOp {
    std::string_view path;
    AfRowOpKind kind = AfRowOpKind::edit_metadata;
};

// What the view recorded in this frame; a later request of a kind replaces
// an earlier one.
struct AfRequests {
    std::optional<FilterChange> filter;
    std::optional<SelectionChange> selection;
    std::optional<StripAction> strip;
    std::optional<AfRowOp> row_op;
    std::optional<std::string_view> open_path;  // absolute; a double click's file
};

// ---- The view -------------------------------------------------------------------------------

// Draws the view for this frame from `app` and carries out its requests at the end.
void renderAllFiles(AppState& app);

// One toggle chip of the filter bar; true when clicked in this frame.
// `index` (0 to 2) keeps the chips' ids apart.
bool filterChip(const Palette& palette, std::uint64_t index, std::string_view label, bool active);

// One icon button of the selection bar with its tooltip; a click records `action`.
void afStripIcon(AfRequests& view, std::uint64_t id, std::span<const std::uint8_t> icon, std::string_view tooltip,
                 StripAction action);

// One round selection checkbox at `at` (its ring's outer box on screen),
// drawn without a widget and reported to the probe as a "Box" of `id`; the
// caller takes its clicks.
void drawRowCheck(const Palette& palette, const vodi::ScaledRect& at, bool checked, vodi::WidgetId id);

// One icon of the hovered row: a button at `place` (in its cell's
// coordinates, padding included) with a tooltip, whose click records
// `payload`. The other rows draw the same icons without widgets.
void afRowAction(AfRequests& view, std::uint64_t id, std::span<const std::uint8_t> icon, std::string_view tooltip,
                 const AfRowOp& payload, const vodi::Rect& place);

// The listed files that are selected, in listing order, as absolute or
// vault-relative paths; none when no listed file is selected. When memory
// runs out, the paths gathered so far.
std::optional<std::vector<std::string>> selectedPaths(const AppState& app, bool absolute);

}  // namespace ridaz
