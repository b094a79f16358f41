// The sidebar: the left column of the vault browser, a scrolling list of
// places, favourite folders and files, saved searches and tags.
//
// The sidebar changes nothing while it is drawn. Each frame a SidebarModel
// is filled from the application state (copies of the lists, so that no
// request of the frame can pull a list from under the drawing), the sidebar
// draws from it and leaves what the user asked for in the model's outputs,
// and once the panel is closed applySidebarOutputs carries them out in a
// fixed order, before the main view draws in the same frame.
//
// Contents:
//   1. SidebarModel and the tag request
//   2. Building the model, drawing it, applying its outputs
//   3. The pieces of a row (shared by the entry kinds)
//   4. The entry kinds
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/browser/BrowserActions.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/core/Options.hpp"
#include "vodi/core/WidgetId.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz {

struct AppState;

// ---- 1. The model ---------------------------------------------------------------------------

// A tag's context menu choice: the operation modal opens for it.
struct TagRequest {
    std::string name;  // the tag's full name
    OpKind kind = OpKind::rename_tag;  // rename_tag or delete_tag
};

// What one frame's sidebar shows and what the user asked of it. Lives for one frame.
struct SidebarModel {
    // Shown.
    std::string current_folder;  // vault-relative, no leading "/"; empty at the vault folder
    std::uint64_t doc_count = 0;  // documents in the adopted index
    std::vector<std::string> favorite_folders;  // vault-relative
    std::vector<std::string> favorite_files;    // vault-relative
    std::vector<std::string> saved_searches;    // query texts
    std::vector<std::string> tags;
    std::vector<std::uint64_t> tag_counts;  // one per tag as far as it reaches
    std::optional<std::uint64_t> current_tag;
    std::string active_query;  // the search shown while the source is a search
    float bottom_space = 0;  // while a session is open: room under the last row for the status box
    Palette palette;
    BrowserSource source = BrowserSource::folder;
    bool favorites_removable = true;
    bool tags_editable = false;            // a session is open
    bool saved_searches_editable = false;  // a session is open
    bool shared_shown = false;             // a session is open

    // Asked for; each holds the frame's last request of its kind.
    std::optional<ViewAction> view_action;
    std::optional<FavoriteChange> favorite_change;
    std::optional<TagRequest> tag_request;
    std::optional<std::string> saved_search_removal;
    bool shared_requested = false;
};

// ---- 2. The frame's three steps -------------------------------------------------------------

// The model of this frame, from the application state and the current palette.
SidebarModel sidebarModelFor(const AppState& app);

// Draws the panel and fills the model's outputs.
void renderSidebar(SidebarModel& model);

// Carries the outputs out, in this order: the view action, the favourite
// change, the Shared with me request, the tag operation, the saved-search
// removal.
void applySidebarOutputs(AppState& app, const SidebarModel& model);

// ---- 3. Pieces of a row ---------------------------------------------------------------------

inline constexpr float kFavNameWidth = 148;  // names wider than this are shortened

// One section heading with its rule; the first section sits closer to the top.
void sidebarHeader(std::uint64_t id_extra, std::string_view text, const Palette& palette, bool first_section,
                   vodi::CallSite site = std::source_location::current());

// A place row ("Browse", "All files"): a click records `action`; a count of 0 shows none.
void sidebarRow(SidebarModel& model, std::uint64_t id_extra, std::span<const std::uint8_t> icon,
                std::string_view label, bool selected, const ViewAction& action, std::uint64_t count,
                vodi::CallSite site = std::source_location::current());

// The options of the row box `row_id`: its fill follows last frame's hover
// flag through the row's hover fraction; a selected row takes `hover_fill`.
vodi::Options sidebarRowOptions(vodi::WidgetId row_id, std::uint64_t id_extra, bool selected, vodi::Color normal_fill,
                                vodi::Color hover_fill);

// The click test of the row box; keeps the hover flag for the next frame's
// fill and asks for that frame when the flag changed.
bool sidebarHovered(vodi::WidgetId row_id, vodi::BoxWidget& row);

// The count at the row's right end; nothing for 0.
void sidebarCount(std::uint64_t count, vodi::Color color);

// The width sidebarCount takes for `count`, its gap included; 0 for 0.
float sidebarCountWidth(std::uint64_t count);

// The leading icon, tinted.
void sidebarLeadingIcon(std::string_view name, std::span<const std::uint8_t> icon, vodi::Color tint,
                        vodi::CallSite site = std::source_location::current());

// A favourite's or saved search's name, shortened to 148 units; the full
// name shows as a tooltip over the row when it was shortened.
void favNameLabel(vodi::BoxWidget& row, std::string_view text, std::optional<vodi::Color> color);

// A row's name in the default label font taking the row's free width,
// shortened to `width` with "…"; the full name shows as a tooltip over the
// row when it was shortened.
void fittedRowLabel(vodi::BoxWidget& row, std::string_view text, std::optional<vodi::Color> color, float width);

// The favourite's context menu: whether "Remove from favorites" was chosen.
bool favoriteRemoveClicked(vodi::BoxWidget& row, std::uint64_t id_extra);

// ---- 4. Entry kinds -------------------------------------------------------------------------

// "Shared with me": whether it was clicked.
bool sidebarActionRow(SidebarModel& model, std::uint64_t id_extra, std::span<const std::uint8_t> icon,
                      std::string_view label, vodi::CallSite site = std::source_location::current());

void sidebarFavorite(SidebarModel& model, std::uint64_t index, vodi::CallSite site = std::source_location::current());
void sidebarFavFile(SidebarModel& model, std::uint64_t index, vodi::CallSite site = std::source_location::current());
void sidebarSavedSearch(SidebarModel& model, std::uint64_t index,
                        vodi::CallSite site = std::source_location::current());
void sidebarTagRow(SidebarModel& model, std::uint64_t index, vodi::CallSite site = std::source_location::current());

}  // namespace ridaz
