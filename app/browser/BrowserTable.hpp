// The table of the browser's main view: sortable, resizable columns, a
// scrolled body with one row per TableRow, hover, double-click opening, the
// row context menu and the error and empty states.
//
// The table never carries out what the user asks for: it records at most
// one view action, one favourite change and one row operation per frame and
// hands them over when it ends (applyViewAction, the pending favourite
// change, the operation request or an editor's target).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "app/browser/BrowserActions.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/browser/TableCells.hpp"
#include "app/browser/TableRow.hpp"
#include "app/shell/Palette.hpp"

namespace ridaz {

struct AppState;

// The inputs of one renderTable call, filled by the main view every frame.
struct TableView {
    std::span<TableRow> rows;   // this frame's rows in listing order; drawn in the table's order
    BrowserSource source = BrowserSource::folder;  // chooses the empty-table text
    std::optional<std::string_view> listing_error;
    std::string_view hint;      // shown under the listing error
    std::span<const ColumnKind> layout;  // left to right: name, date, size, type
    std::array<float, 5>* widths = nullptr;
    std::uint64_t* widths_marker = nullptr;
    const Palette* palette = nullptr;
    bool allow_favorites = false;
    bool allow_folder_tags = false;
    bool allow_changes = false;
};

// Draws the table and handles its input; reads and writes the shared table
// state in `app` and hands the frame's requests over at its end.
void renderTable(AppState& app, const TableView& view);

}  // namespace ridaz
