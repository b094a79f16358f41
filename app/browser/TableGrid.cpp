/*
 * Works out the order, heights and tops of a grid's rows, keeps them between frames and supplies
 * the pieces each row is painted with. Each frame drawVisibleRows counts down the settling frames,
 * asks rowLayout for the cached layout, draws the rows near the visible band and then stores the
 * hovered row. The layout lives in the toolkit's data store under the grid's id, beside the key it
 * was computed for, so whatever changes a height or the order must also change that key. The
 * remaining helpers measure column widths, show a message in the grid's place, detect double
 * clicks and copy paths.
 */
#include "app/browser/TableGrid.hpp"

#include <algorithm>
#include <new>
#include <numeric>
#include <source_location>
#include <type_traits>
#include <utility>
#include <vector>

#include "app/browser/TableCells.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/TextFit.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/RenderTvg.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz {

namespace {

using Src = std::source_location;

// These are positions in the palette's colour list, not colours, so reordering the palette changes
// the table's look.
constexpr std::uint8_t kStripeEven = 0, kStripeOdd = 3, kRowBorder = 4, kHoverFill = 14;
constexpr float kRowRule = 1;  // the rule under each row

constexpr std::string_view kCacheKeyKey = "_cache_key";
constexpr std::string_view kOrderKey = "_order";
constexpr std::string_view kTopsKey = "_tops";
constexpr std::string_view kHeightsKey = "_heights";

// Keeps owning members out of the key: adding a std::string, say, would stop the build here.
static_assert(std::is_trivially_copyable_v<RowCacheKey>);

}  // namespace

vodi::Font tableFont() { return themeFont(FontRole::body, kTableTextSize); }

float typeColumnWidth(const vodi::Font& font) { return vodi::fontMeasureText(font, "Folder").w + kTypeExtra; }

// Eights stand in for real digits, so the width does not depend on the dates listed.
float dateColumnWidth(const vodi::Font& font) { return vodi::fontMeasureText(font, "8888-88-88").w + kDateExtra; }

float sortHeadingWidth(const vodi::Font& font, std::string_view heading) {
    // The arrow stands as tall as an "M" of the heading's face.
    const float height = vodi::fontSizeOfM(font, 1).h;
    // The arrow's height serves as its least width and as the fallback when an icon's width cannot
    // be had. Taking the wider of both arrows keeps the column still when the direction flips.
    float arrow = height;
    for (const auto& [name, bytes] : {std::pair{std::string_view("sorted ascending"),
                                                std::span<const std::uint8_t>(vodi::kIconSortedAscending)},
                                      std::pair{std::string_view("sorted descending"),
                                                std::span<const std::uint8_t>(vodi::kIconSortedDescending)}})
        if (const auto w = vodi::iconWidth(name, bytes, height)) arrow = std::max(arrow, *w);
    return vodi::fontMeasureText(font, heading).w + kHeadingExtra + arrow;
}

void messageArea(std::string_view text, std::string_view second, const vodi::Options& first_options,
                 const vodi::Options& second_options) {
    vodi::Options area;
    area.expand = vodi::Expand::both;
    vodi::ScrollAreaWidget& scroll = vodi::newScrollArea(Src::current(), {}, area);
    plainLabel(Src::current(), text, first_options);
    if (!second.empty()) plainLabel(Src::current(), second, second_options);
    vodi::scrollAreaDeinit(scroll);
}

float rowHeight(const TableRow& row, const vodi::Font& font, float line, float name_width) {
    // The name's first line with the cell's padding and room below it; what
    // the wrapped lines and the details add is exactly what they draw, so a
    // row with a description or pills keeps the same room below its last line
    // as a plain row.
    float h = std::max(line, 16.0f) + 16;
    // A label is as tall as its text, without the line's spacing.
    const float text = vodi::fontMeasureText(font, "M").h;
    const float text_width = name_width - kDetailsInset;
    const std::size_t name_lines = wrapLines(font, row.name, text_width).size();
    if (name_lines > 1) h += static_cast<float>(name_lines - 1) * text;
    if (!row.description.empty())
        h += static_cast<float>(wrapLines(descriptionFont(font), row.description, text_width).size()) * text;
    if (!row.tags.empty()) {
        const auto n = static_cast<float>(tagPillLines(font, row.tags, text_width));
        h += n * (text + kPillLineExtra);
    }
    return h;
}

// The spans returned point into the data store and not into the local vectors, so they should be
// used within the frame and not kept across a later rebuild.
std::optional<RowLayout> rowLayout(vodi::WidgetId id, const RowCacheKey& key, std::span<const TableRow> rows,
                                   float line) {
    auto order = vodi::dataGetSliceOf<std::uint32_t>(id, kOrderKey);
    auto heights = vodi::dataGetSliceOf<float>(id, kHeightsKey);
    auto tops = vodi::dataGetSliceOf<float>(id, kTopsKey);
    const auto whole = [&] {
        // Captures by reference, so the same test judges both the first lookup and the one after
        // storing. It guards the indexing in drawVisibleRows against entries that are absent or of
        // another length.
        return order && heights && tops && order->size() == rows.size() && heights->size() == rows.size() &&
               tops->size() == rows.size() + 1;
    };
    const std::optional<RowCacheKey> kept = vodi::dataGet<RowCacheKey>(id, kCacheKeyKey);
    if (kept && *kept == key && whole()) return RowLayout{*order, *heights, *tops};

    std::vector<std::uint32_t> fresh_order;
    std::vector<float> fresh_heights, fresh_tops;
    try {
        fresh_order.resize(rows.size());
        fresh_heights.resize(rows.size());
        // The new elements are zero, which makes the first top 0 without a separate step.
        fresh_tops.resize(rows.size() + 1);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // Starts as the listing's own order, which is what an unsorted table keeps.
    std::iota(fresh_order.begin(), fresh_order.end(), 0u);
    if (key.direction != vodi::SortDirection::unsorted) {
        const SortKey sort{key.column, key.direction == vodi::SortDirection::ascending};
        // Sorts indexes and leaves the rows untouched. std::stable_sort falls back to a slower
        // method when it gets no scratch memory, so it can stand outside the try block.
        std::stable_sort(fresh_order.begin(), fresh_order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return compareRows(sort, rows[a], rows[b]); });
    }
    // Each top is the one before plus its row's height, as the grid adds
    // them up row by row.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // Heights go by display position, hence the lookup through the order. Heights of 32 and 43
        // give tops 0, 32 and 75, the last being the table's full height.
        fresh_heights[i] = rowHeight(rows[fresh_order[i]], key.font, line, key.name_width);
        fresh_tops[i + 1] = fresh_tops[i] + fresh_heights[i];
    }
    vodi::dataSetBytes(nullptr, id, kOrderKey, std::as_bytes(std::span<const std::uint32_t>(fresh_order)),
                       alignof(std::uint32_t), "data.set key ");
    vodi::dataSetBytes(nullptr, id, kHeightsKey, std::as_bytes(std::span<const float>(fresh_heights)),
                       alignof(float), "data.set key ");
    vodi::dataSetBytes(nullptr, id, kTopsKey, std::as_bytes(std::span<const float>(fresh_tops)), alignof(float),
                       "data.set key ");
    // Fetched again because the earlier spans describe the entries as they were before the writes.
    order = vodi::dataGetSliceOf<std::uint32_t>(id, kOrderKey);
    heights = vodi::dataGetSliceOf<float>(id, kHeightsKey);
    tops = vodi::dataGetSliceOf<float>(id, kTopsKey);
    if (!whole()) return std::nullopt;
    // Stored last, once all three entries were read back at the right lengths. Returning earlier
    // leaves the old key in place, so a new key is tried again on the next frame.
    vodi::dataSet(id, kCacheKeyKey, key);
    return RowLayout{*order, *heights, *tops};
}

void settleStep(const vodi::GridWidget& g, std::uint8_t& settle_frames) {
    // Tested before the decrement, since an unsigned 0 would wrap to 255 and start another long
    // run of frames. A count of 3 asks for three more frames.
    if (settle_frames == 0) return;
    --settle_frames;
    vodi::refresh(nullptr, Src::current(), g.box.wd.id);
}

void storeHoveredRow(const vodi::GridWidget& g, TableState& t, const std::optional<std::uint64_t>& hovered) {
    // Without this test a resting pointer would ask for a new frame every frame. Two empty values
    // compare equal, so no hover at all is quiet too.
    if (hovered == t.hovered_row) return;
    t.hovered_row = hovered;
    vodi::refresh(nullptr, Src::current(), g.box.wd.id);
}

vodi::Color stripeFill(const Palette& palette, std::uint64_t i, float hover) {
    const auto& p = palette.colors;
    // drawVisibleRows passes the display position, so the stripes alternate whatever the sort
    // order.
    const vodi::Color fill = i % 2 == 0 ? p[kStripeEven] : p[kStripeOdd];
    return hover > 0 ? vodi::colorLerp(fill, p[kHoverFill], hover) : fill;
}

vodi::GridCellOptions paintRow(vodi::GridWidget& g, const Palette& palette, std::uint64_t i, float height,
                               vodi::Color fill) {
    vodi::Options look;
    look.border = vodi::Rect{0, 0, 0, kRowRule};
    look.color_border = palette.colors[kRowBorder];
    look.background = true;
    look.color_fill = fill;
    look.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::square, 0, 0});
    vodi::gridRowLook(g, i, height, look);
    vodi::GridCellOptions cell;
    cell.height = height;
    // The bottom padding is 3 + 1 = 4, the extra 1 being the rule's own thickness. The cells get
    // no background, because the row's fill is already painted across the grid.
    cell.options.padding = vodi::Rect{6, 3, 6, 3 + kRowRule};
    return cell;
}

bool takeRowClick(TableState& t, std::uint64_t i, std::int64_t now_ns) {
    // Forgetting the first click stops a triple click from counting as two doubles: of clicks at
    // 0, 300 and 500 ms, the second completes a pair and the third starts a new one. The limit is
    // inclusive, so exactly 400 ms apart is too late.
    if (t.last_click_row == i && now_ns - t.last_click_ns <= kDoubleClickNs) {
        t.last_click_row.reset();
        return true;
    }
    t.last_click_ns = now_ns;
    t.last_click_row = i;
    return false;
}

// The initializer saves the old face before the body replaces it. Nested scopes must end in
// reverse order, or an outer face would be put back too early.
BodyFaceFor::BodyFaceFor(const vodi::Font& face) : saved(vodi::currentWindow().theme.font_body) {
    vodi::currentWindow().theme.font_body = face;
}

BodyFaceFor::~BodyFaceFor() { vodi::currentWindow().theme.font_body = saved; }

std::optional<std::string> ownedPath(std::string_view path) {
    try {
        return std::string(path);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

void setTarget(std::optional<std::string>& target, std::string_view path) {
    // The copy is complete before target changes, so path may even view target's own text. An
    // empty path still sets the target, to an empty string.
    if (std::optional<std::string> owned = ownedPath(path)) target = std::move(*owned);
}

}  // namespace ridaz
