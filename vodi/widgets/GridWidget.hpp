// A table: a header row of cells that stays on top and a body of cells in
// rows and columns that scrolls both ways, the header following the body's
// horizontal scroll. Column widths come from the caller or are kept by the
// grid, which widens each column to its widest cell; row and header heights
// are measured from the cells.
//
// A grid measures in one frame and lays out in the next: while `resizing`
// (its first frame, a height that changed, a forced resize) heights start
// from 0, every cell reports its size and a refresh asks for the next frame.
//
// Per frame: `grid`; the application writes `sort_col` and `sort_direction`;
// header cells (gridHeaderCell or gridSortHeading); body cells
// (gridBodyCell), each ended with boxDeinit; gridDeinit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FocusGroupWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/ScrollContainerWidget.hpp"

namespace ridaz::vodi {

enum class SortDirection : std::uint8_t { unsorted = 0, ascending = 1, descending = 2 };

struct GridInitOptions {
    std::optional<std::span<float>> col_widths;  // the caller's; unset: the grid keeps its own
    std::size_t col_count = 0;                   // the columns of grid-kept widths
    std::optional<ScrollAreaInitOptions> scroll_opts;  // the body's; unset: the grid keeps its scroll state
    bool resize_rows = false;      // measure the row height anew every frame
    bool resize_columns = false;   // measure the grid-kept widths anew every frame
    bool var_row_heights = true;   // rows take their own heights
};

// A cell's size (0: from the widths and the measured heights) and look.
struct GridCellOptions {
    float width = 0;
    float height = 0;
    Options options;
    Direction dir = Direction::vertical;  // how the cell packs its content
};

struct GridWidget {
    BoxWidget box;  // the outer column; its WidgetData is the grid's
    GridInitOptions init_opts;
    std::span<float> col_widths;     // in use this frame: the caller's or the kept list
    std::vector<float> frame_widths; // this frame's copy, which places the columns
    std::size_t sort_col = 0;        // written by the application every frame
    SortDirection sort_direction = SortDirection::unsorted;
    float header_height = 0;
    float prev_header_height = 0;
    float row_height = 0;        // measured this frame
    float row_height_used = 0;   // the one the layout started from
    float prev_row_height = 0;   // measured the frame before
    bool resizing = false;
    bool resizing_this_frame = false;

    ScrollInfo header_si;
    bool header_open = false;
    ScrollContainerWidget header_scroll;
    FocusGroupWidget header_group;

    ScrollInfo body_si;  // the body's kept state when the caller's options bring none
    ScrollAreaWidget body_area;
    bool body_open = false;
    ScrollContainerWidget body_scroll;
    FocusGroupWidget body_group;

    std::optional<std::size_t> last_row;
    std::size_t max_row = 0;
    float row_top = 0;
    float rows_bottom = 0;
    std::span<float> row_heights;  // each row's height when last built, kept between frames
    std::span<float> heading_widths;  // each header cell's minimum width, kept between frames
    Pinned pinned;
};

namespace defaults {
// Padding 5 on the left, square top corners, theme bottom corners, style
// content, role grid, background.
extern Options grid;
}  // namespace defaults

GridWidget& grid(CallSite src, const GridInitOptions& init = {}, const Options& options = {});

// A header cell for column `col`; the caller fills it and ends it with boxDeinit.
BoxWidget& gridHeaderCell(GridWidget& grid, CallSite src, std::size_t col, const GridCellOptions& cell = {});

// A body cell for column `col` of row `row`; ended with boxDeinit.
BoxWidget& gridBodyCell(GridWidget& grid, CallSite src, std::size_t col, std::size_t row,
                        const GridCellOptions& cell = {});

// Paints the look of `look` (fill, border, corners) behind body row `row`
// across every column at once, `height` tall (0: its height when last
// built, else the row height), where each cell would paint its own piece.
// Called before the row's cells, which then take no fill or border of their
// own: a wide table paints one fill a row rather than one a cell. Insets
// that the border gave the cells' content are theirs to keep as padding.
void gridRowLook(GridWidget& grid, std::size_t row, float height, const Options& look);

// The border box on screen of the body cell that gridBodyCell would make for
// column `col` of row `row` (`height` as there), for a cell drawn without a
// widget: one that takes no input of its own and keeps nothing.
ScaledRect gridCellScaledRect(GridWidget& grid, std::size_t col, std::size_t row, float height);

// Whether row `row` lies in or near the visible part of the body. A row that
// does not is only accounted for: its height (the given one, else the one it
// had when last built, else the row height) moves the rows below it, and the
// caller builds none of its cells. Large tables call it before each row, so
// that a frame builds the visible rows only. "Near" is `reach` above and
// below the view; without one, the view's own height.
bool gridRowInView(GridWidget& grid, std::size_t row, float height = 0, std::optional<float> reach = std::nullopt);

// The rows of a table whose rows take their own heights (var_row_heights)
// that lie in or near the visible part of the body, found by `tops`: one
// per row and one more, ascending, where each row starts and then where the
// table ends, as the rows' heights add up. The range is [first, end). The
// rows before it are accounted for at once, as gridRowInView would account
// for them one by one, so a frame of a long table costs what its visible
// part does; the caller then builds the rows of the range in order, giving
// each its height, and ends with gridRowsEnd. "Near" as in gridRowInView.
struct GridRowRange {
    std::size_t first = 0;
    std::size_t end = 0;
};
GridRowRange gridRowsNear(GridWidget& grid, std::span<const float> tops, std::optional<float> reach = std::nullopt);

// Accounts for the rows after the range gridRowsNear gave: the table ends
// at the last of `tops`.
void gridRowsEnd(GridWidget& grid, std::span<const float> tops);

// The body's scroll offset (x, y) and visible size (w, h), natural units.
Rect gridBodyView(const GridWidget& grid);

void gridDeinit(GridWidget& grid);

// A heading's resize handle: it writes the dragged width into `widths[col]`,
// never narrowing the sorted column below what its heading needs, the sort
// arrow included.
//
// A table whose `fill_col` takes the room the others leave (the caller sets
// that column's width every frame) has a fixed total width: there a divider
// trades width between the two columns beside it, so that it alone follows
// the pointer, the fill column keeps `fill_min_width`, and the last column's
// right edge, the table's own, has no handle.
struct GridResizeOptions {
    std::span<float> widths;
    float grab_width = 0;  // natural units the handle's hit area reaches into the column
    float min_width = 1;
    float max_width = 2'000'000;
    std::optional<std::size_t> fill_col;
    float fill_min_width = 1;
    float grab_beyond = 0;  // natural units the hit area reaches past the divider, over the next heading
};

// A sortable heading: a button with the column's name, the sort direction's
// icon on the sorted column, and (with resize options) a handle on its right
// edge. True when clicked: the sort column and direction have changed and
// `direction` holds the new direction.
bool gridSortHeading(CallSite src, GridWidget& grid, std::size_t col, std::string_view text, SortDirection& direction,
                     const std::optional<GridResizeOptions>& resize = {}, const Options& options = {},
                     const Options& sorted_options = {});

}  // namespace ridaz::vodi
