// What the browser's two grids (the main table and All files) share beyond
// the cell texts: the table font, the text in place of an empty or failed
// listing, row heights with the cached row order, the striped row cells,
// the double-click rule on the frame clock and the owned hand-over copies.
//
// All of it runs on the GUI thread between the toolkit window's begin and
// end, except the copies and the click rule, which touch no window.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/browser/BrowserActions.hpp"
#include "app/browser/TableRow.hpp"
#include "app/shell/Palette.hpp"
#include "vodi/render/RenderTypes.hpp"
#include "vodi/widgets/GridWidget.hpp"

namespace ridaz {

inline constexpr float kTableTextSize = 9;
inline constexpr float kNameMinWidth = 180;
inline constexpr float kNameSlack = 10;  // kept free right of the last column
inline constexpr float kSizeWidth = 90;
inline constexpr float kDateExtra = 30;  // beside "8888-88-88"
inline constexpr float kTypeExtra = 32;  // beside "Folder"
inline constexpr float kCellPads = 12;  // a body cell's padding, left and right
// Beside a heading's text where there is room: its button's margin, padding
// and border, the divider and the drag handle, and some air.
inline constexpr float kHeadingExtra = 48;
inline constexpr float kHeadingRules = 2;  // a heading's divider and drag handle, one wide each
inline constexpr float kDetailsInset = 36;  // tile, gap and the details' margin in the name cell
inline constexpr float kPillLineExtra = 3;  // a pill line: its text's line, padding 1 above and below, margin 1 below
inline constexpr float kResizeMin = 60;   // a dragged column's bounds
inline constexpr float kResizeMax = 600;
// How far a divider's drag handle reaches on either side: a hand aims at a
// thin line, so a press some pixels beside it still takes it.
inline constexpr float kResizeGrab = 10;
inline constexpr std::int64_t kDoubleClickNs = 399'999'999;

// Shown under a listing error: how the vault folder gets filled.
inline constexpr std::string_view kListingHint =
    "Run `ridaz sync head --run` to populate the vault; the view refreshes automatically.";

// The theme's body face at the tables' size.
vodi::Font tableFont();

// The width of the Type column: "Folder" in the table font, and room around it.
float typeColumnWidth(const vodi::Font& font);

// The width of the date column: "8888-88-88" in the table font, and room around it.
float dateColumnWidth(const vodi::Font& font);

// The least width of a column whose sortable heading shows `heading` whole
// in the table font with its sort arrow beside it: the arrow's room is kept
// whether the column is sorted or not, so a click on a heading does not
// move the columns.
float sortHeadingWidth(const vodi::Font& font, std::string_view heading);

// The error or empty text in a scroll area of its own, in place of the
// grid, with a second line under it when `second` is not empty; each line
// takes its options over the label defaults.
void messageArea(std::string_view text, std::string_view second, const vodi::Options& first_options = {},
                 const vodi::Options& second_options = {});

// A row's height: the name line, the description line when there is one,
// and the lines the tag pills wrap onto in a name column `name_width` wide.
float rowHeight(const TableRow& row, const vodi::Font& font, float line, float name_width);

// What a grid's cached order and heights were worked out for. The rows of
// one listing generation differ only in what neither depends on (favourite
// and selection flags), so the listing's generation stands for the rows.
struct RowCacheKey {
    std::uint64_t generation = 0;
    std::uint64_t row_count = 0;
    ColumnKind column = ColumnKind::name;
    vodi::SortDirection direction = vodi::SortDirection::unsorted;
    float name_width = 0;
    vodi::Font font;
    friend bool operator==(const RowCacheKey&, const RowCacheKey&) = default;
};

// The rows' display order, heights and tops: the order holds indexes into
// the rows as the listing gave them, the heights and tops go by display
// position; one top more than rows, the last the table's height.
struct RowLayout {
    std::span<const std::uint32_t> order;
    std::span<const float> heights;
    std::span<const float> tops;
};

// While a new listing settles, another frame is asked for each frame.
void settleStep(const vodi::GridWidget& g, std::uint8_t& settle_frames);

// Makes `hovered` the table's hovered row, asking for another frame when it changed.
void storeHoveredRow(const vodi::GridWidget& g, TableState& t, const std::optional<std::uint64_t>& hovered);

// The layout for `key`, kept in the grid's data store under `grid_id` and
// worked out again only when the key changed; none when memory for it
// cannot be had (the grid then draws no rows this frame).
std::optional<RowLayout> rowLayout(vodi::WidgetId grid_id, const RowCacheKey& key, std::span<const TableRow> rows,
                                   float line);

// Draws the rows in the cached order of `key`, building only those in or
// near the visible band (`reach` above and below it; the grid's own reach
// without one): `draw(row, display index, height)`. The rows away from the
// band are found by their tops and only accounted for, all at once: ten
// thousand rows cost a frame no more than a screenful. Then the row under
// the pointer (`hovered`, set by `draw`) becomes the table's, and a change
// asks for another frame. The settle countdown of a new listing runs first.
template <class Draw>
void drawVisibleRows(vodi::GridWidget& g, TableState& t, std::uint8_t& settle_frames, const RowCacheKey& key,
                     std::span<const TableRow> rows, float line, const std::optional<std::uint64_t>& hovered,
                     Draw&& draw, std::optional<float> reach = std::nullopt) {
    settleStep(g, settle_frames);
    if (const std::optional<RowLayout> layout = rowLayout(g.box.wd.id, key, rows, line)) {
        const vodi::GridRowRange near = vodi::gridRowsNear(g, layout->tops, reach);
        for (std::size_t i = near.first; i < near.end; ++i) draw(rows[layout->order[i]], i, layout->heights[i]);
        vodi::gridRowsEnd(g, layout->tops);
    }
    storeHoveredRow(g, t, hovered);
}

// Row `i`'s fill: even and odd stripes, blended toward the hover colour by
// the hover fraction.
vodi::Color stripeFill(const Palette& palette, std::uint64_t i, float hover);

// Paints row `i`'s fill and bottom rule across the whole grid, once for the
// row rather than once a cell, and gives the options its cells share: the
// height and a padding that keeps their content clear of the rule.
vodi::GridCellOptions paintRow(vodi::GridWidget& g, const Palette& palette, std::uint64_t i, float height,
                               vodi::Color fill);

// A click on row `i` at frame time `now_ns`: true when it completes a
// double click (the first click is then forgotten), otherwise it becomes
// the first click.
bool takeRowClick(TableState& table, std::uint64_t i, std::int64_t now_ns);

// The headings' buttons take no font of the caller's: the theme's body face
// is the given one while the scope lives.
struct BodyFaceFor {
    vodi::Font saved;
    explicit BodyFaceFor(const vodi::Font& face);
    ~BodyFaceFor();
    BodyFaceFor(const BodyFaceFor&) = delete;
    BodyFaceFor& operator=(const BodyFaceFor&) = delete;
};

// An owned copy of a path, or none when memory for it cannot be had.
std::optional<std::string> ownedPath(std::string_view path);

// Sets an editor's or the move picker's target to a copy of `path`; when
// the copy cannot be made the target is left as it was.
void setTarget(std::optional<std::string>& target, std::string_view path);

}  // namespace ridaz
