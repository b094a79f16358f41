#include "vodi/widgets/GridWidget.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/BorderAndFill.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/SeparatorWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options grid = [] {
    Options o = optionsNamed("GridWidget");
    o.padding = Rect{5, 0, 0, 0};
    const Corner square{CornerKind::square, 0, 0};
    o.corners = Corners{square, square, kThemeCorner, kThemeCorner};
    o.style = StyleKind::content;
    o.role = AccessibilityRole::grid;
    o.background = true;
    return o;
}();
}  // namespace defaults
namespace {

constexpr std::string_view kResizingKey = "_resizing";
constexpr std::string_view kHeaderHeightKey = "_header_height";
constexpr std::string_view kRowHeightKey = "_row_height";
constexpr std::string_view kSortColKey = "_sort_col";
constexpr std::string_view kSortDirectionKey = "_sort_direction";
constexpr std::string_view kHeaderScrollKey = "_header_scroll";
constexpr std::string_view kBodyScrollKey = "_body_scroll";
constexpr std::string_view kColWidthsKey = "_col_widths";
constexpr std::string_view kCarryKey = "_carry";
constexpr std::string_view kRowHeightsKey = "_row_heights";
constexpr std::string_view kHeadingWidthsKey = "_heading_widths";
constexpr float kMissingColumnWidth = 100;
constexpr float kChanged = 0.01f;

static_assert(std::is_trivially_copyable_v<ScrollInfo>);

float widthOf(const GridWidget& g, std::size_t col) {
    return col < g.frame_widths.size() ? g.frame_widths[col] : kMissingColumnWidth;
}

float columnX(const GridWidget& g, std::size_t col) {
    float x = 0;
    for (std::size_t c = 0; c < col; ++c) x += widthOf(g, c);
    return x;
}

float widthsSum(const GridWidget& g) { return columnX(g, g.frame_widths.size()); }

bool gridKeepsWidths(const GridWidget& g) { return !g.init_opts.col_widths; }

// Last frame's size of a cell widens its column (grid-kept widths only grow).
void widenColumn(GridWidget& g, std::size_t col, const Size& cell) {
    if (gridKeepsWidths(g) && col < g.col_widths.size()) g.col_widths[col] = std::max(g.col_widths[col], cell.w);
}

void useColumnWidths(GridWidget& g) {
    if (g.init_opts.col_widths) {
        g.col_widths = *g.init_opts.col_widths;
    } else {
        const std::size_t n = g.init_opts.col_count;
        auto kept = dataGetSliceOf<float>(g.box.wd.id, kColWidthsKey);
        if (!kept || kept->size() != n) {
            dataSetSliceCopies(g.box.wd.id, kColWidthsKey, 0.0f, n);
            kept = dataGetSliceOf<float>(g.box.wd.id, kColWidthsKey);
        }
        g.col_widths = kept ? *kept : std::span<float>{};
        if (g.init_opts.resize_columns) std::fill(g.col_widths.begin(), g.col_widths.end(), 0.0f);
    }
    const std::size_t columns = g.col_widths.size();
    auto headings = dataGetSliceOf<float>(g.box.wd.id, kHeadingWidthsKey);
    if (!headings || headings->size() != columns) {
        dataSetSliceCopies(g.box.wd.id, kHeadingWidthsKey, 0.0f, columns);
        headings = dataGetSliceOf<float>(g.box.wd.id, kHeadingWidthsKey);
    }
    g.heading_widths = headings ? *headings : std::span<float>{};
    try {
        g.frame_widths.assign(g.col_widths.begin(), g.col_widths.end());
    } catch (const std::bad_alloc&) {
        g.frame_widths.clear();
        logCallSiteError("init", Error::OutOfMemory,
                         "GridWidget " + hexId(g.box.wd.id) + " could not allocate column widths");
        debugHighlightRect(currentWindow(), borderScaledRect(g.box.wd));
    }
}

void endHeader(GridWidget& g) {
    if (!g.header_open) return;
    g.header_open = false;
    focusGroupDeinit(g.header_group);
    scrollContainerDeinit(g.header_scroll);
}

void openHeader(GridWidget& g) {
    const float height = g.header_height > 0 ? g.header_height : g.prev_header_height;
    g.header_si.horizontal_mode = ScrollMode::set_by_caller;
    g.header_si.vertical_mode = ScrollMode::set_by_caller;
    g.header_si.content_size = Size{widthsSum(g), height};
    ScrollContainerInitOptions init;
    // Header cells line up with the body's columns as scrolled last frame.
    init.layout_offset = Point{g.body_area.si->view_rect.x, 0};
    init.handle_events_after = false;
    Options o = optionsNamed("GridWidgetHeaderScroll");
    o.expand = Expand::horizontal;
    o.min_size_content = Size{0, height};
    o.background = false;
    scrollContainerInit(g.header_scroll, std::source_location::current(), g.header_si, init, o);
    focusGroupInit(g.header_group, std::source_location::current(), FocusGroupInitOptions{});
    g.header_open = true;
    if (std::abs(g.header_height - g.prev_header_height) > kChanged) g.resizing = true;
}

void openBody(GridWidget& g) {
    endHeader(g);
    Options o = optionsNamed("GridWidgetBodyScroll");
    o.expand = Expand::both;
    o.background = false;
    // The body stands under the heading row in the area: the area takes
    // its view from there, or its scroll bar would end the travel a
    // heading's height short of the last rows.
    ScrollContainerInitOptions init;
    init.inset_owner = g.body_area.hbox.wd.id;
    scrollContainerInit(g.body_scroll, std::source_location::current(), *g.body_area.si, init, o);
    scrollContainerProcessEvents(g.body_scroll);
    scrollContainerProcessVelocity(g.body_scroll);
    focusGroupInit(g.body_group, std::source_location::current(), FocusGroupInitOptions{});
    g.body_open = true;
}

BoxWidget& cellBox(CallSite src, std::uint64_t id_extra, Rect r, const GridCellOptions& cell) {
    Options o = cell.options;
    o.id_extra = id_extra;
    o.rect = r;
    return box(src, BoxInitOptions{{}, cell.dir, false}, o);
}


// A row's bookkeeping: a smaller index than the last restarts the running
// top, a larger one moves it to the bottom of the rows so far.
void rowStart(GridWidget& g, std::size_t row) {
    if (!g.last_row || row < *g.last_row)
        g.row_top = 0;
    else if (row > *g.last_row)
        g.row_top = g.rows_bottom;
    g.last_row = row;
    g.max_row = std::max(g.max_row, row);
}

// The kept heights, grown (doubling) to hold `row`.
void keepRowHeight(GridWidget& g, std::size_t row, float height) {
    if (row >= g.row_heights.size()) {
        std::vector<float> grown;
        try {
            grown.assign(std::max<std::size_t>(row + 1, g.row_heights.size() * 2), 0.0f);
        } catch (const std::bad_alloc&) {
            return;
        }
        std::copy(g.row_heights.begin(), g.row_heights.end(), grown.begin());
        dataSetBytes(nullptr, g.box.wd.id, kRowHeightsKey, std::as_bytes(std::span<const float>(grown)),
                     alignof(float), "data.set key ");
        g.row_heights = dataGetSliceOf<float>(g.box.wd.id, kRowHeightsKey).value_or(std::span<float>{});
        if (row >= g.row_heights.size()) return;
    }
    g.row_heights[row] = height;
}

// Row `row`'s height when last built (rows of their own heights), else the
// row height.
float lastHeight(const GridWidget& g, std::size_t row) {
    const bool kept = g.init_opts.var_row_heights && row < g.row_heights.size() && g.row_heights[row] > 0;
    return kept ? g.row_heights[row] : g.row_height_used;
}

// Where a body cell of `height` (0: measured) goes in row `row`, in the
// body's child coordinates, from the left edge of the table.
Rect bodyRowRect(GridWidget& g, std::size_t row, float height) {
    if (g.last_row != row) rowStart(g, row);
    if (!g.body_open) openBody(g);
    const bool var = g.init_opts.var_row_heights;
    float h = 0;
    if (height > 0)
        h = (g.resizing || var) ? height : std::max(height, g.row_height);
    else if (!g.resizing)
        h = g.row_height;
    return Rect{0, var ? g.row_top : g.row_height_used * static_cast<float>(row), 0, h};
}
}  // namespace

GridWidget& grid(CallSite src, const GridInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    GridWidget& g = widgetArenaCreate<GridWidget>();
    boxInit(g.box, src, BoxInitOptions{{}, Direction::vertical, false}, optionsMergeOver(defaults::grid, options));
    widgetPaintBorderAndFill(g.box.wd);
    g.init_opts = init;
    const WidgetId id = g.box.wd.id;

    g.resizing = dataGet<bool>(id, kResizingKey).value_or(false);
    g.header_height = dataGet<float>(id, kHeaderHeightKey).value_or(0);
    g.row_height = dataGet<float>(id, kRowHeightKey).value_or(0);
    g.sort_col = dataGet<std::size_t>(id, kSortColKey).value_or(0);
    g.sort_direction = dataGet<SortDirection>(id, kSortDirectionKey).value_or(SortDirection::unsorted);
    g.header_si = dataGet<ScrollInfo>(id, kHeaderScrollKey).value_or(ScrollInfo{});
    ScrollInfo both_ways;
    both_ways.horizontal_mode = ScrollMode::from_children;  // the body scrolls in both directions
    g.body_si = dataGet<ScrollInfo>(id, kBodyScrollKey).value_or(both_ways);
    g.row_heights = dataGetSliceOf<float>(id, kRowHeightsKey).value_or(std::span<float>{});

    if (!trackingPeek(win.min_sizes, id)) g.resizing = true;
    g.prev_header_height = g.header_height;
    g.prev_row_height = g.row_height;
    if (g.resizing) g.header_height = g.row_height = 0;
    g.row_height_used = g.row_height;
    g.resizing_this_frame = g.resizing;

    useColumnWidths(g);

    ScrollAreaInitOptions area;
    if (init.scroll_opts) {
        area = *init.scroll_opts;
    } else {
        area.scroll_info = &g.body_si;
        area.vertical_mode = g.body_si.vertical_mode;
        area.horizontal_mode = g.body_si.horizontal_mode;
    }
    area.with_container = false;
    Options ao = optionsNamed("GridWidgetScrollArea");
    ao.expand = Expand::both;
    ao.role = AccessibilityRole::none;
    ao.background = false;
    scrollAreaInit(g.body_area, std::source_location::current(), area, ao);
    return g;
}

BoxWidget& gridHeaderCell(GridWidget& g, CallSite src, std::size_t col, const GridCellOptions& cell) {
    Window& win = currentWindow();
    if (!g.header_open && !g.body_open) openHeader(g);
    const float w = cell.width > 0 ? cell.width : widthOf(g, col);
    float h = 0;
    if (cell.height > 0)
        h = g.resizing ? cell.height : std::max(cell.height, g.header_height);
    else if (!g.resizing)
        h = g.header_height;
    BoxWidget& b = cellBox(src, col, Rect{columnX(g, col), 0, w, h}, cell);
    if (const Size* prev = trackingPeek(win.min_sizes, b.wd.id)) {
        g.header_height = std::max(g.header_height, prev->h);
        widenColumn(g, col, *prev);
        if (col < g.heading_widths.size()) g.heading_widths[col] = prev->w;
    }
    return b;
}

BoxWidget& gridBodyCell(GridWidget& g, CallSite src, std::size_t col, std::size_t row, const GridCellOptions& cell) {
    Window& win = currentWindow();
    const bool var = g.init_opts.var_row_heights;
    Rect r = bodyRowRect(g, row, cell.height);
    r.x = columnX(g, col);
    r.w = cell.width > 0 ? cell.width : widthOf(g, col);
    BoxWidget& b = cellBox(src, row + (static_cast<std::uint64_t>(col) << 32), r, cell);
    if (const Size* prev = trackingPeek(win.min_sizes, b.wd.id)) {
        g.row_height = std::max(g.row_height, prev->h);
        widenColumn(g, col, *prev);
    }
    g.rows_bottom = std::max(g.rows_bottom, g.row_top + b.wd.rect.h);
    if (var) keepRowHeight(g, row, g.rows_bottom - g.row_top);
    return b;
}

void gridRowLook(GridWidget& g, std::size_t row, float height, const Options& look) {
    Window& win = currentWindow();
    Rect r = bodyRowRect(g, row, height);
    // A row still being measured has no height yet: it goes by its last one.
    if (r.h <= 0) r.h = lastHeight(g, row);
    r.w = widthsSum(g);
    const Widget body = win.current_parent;
    const Rect outer = rectInset(r, look.margin.value_or(Rect{}));
    const ScaledRect border_box = body.ops->scaledRectFor(body.self, outer);
    const ScaledRect fill_box = body.ops->scaledRectFor(body.self, rectInset(outer, look.border.value_or(Rect{})));
    BorderAndFillLook resolved = borderAndFillLook(look, win.theme);
    const Theme& theme = look.theme ? *look.theme : win.theme;
    if (resolved.corners) resolved.corners = cornersResolve(*resolved.corners, theme);
    if (resolved.box_shadow && resolved.box_shadow->corners)
        resolved.box_shadow->corners = cornersResolve(*resolved.box_shadow->corners, theme);
    paintBorderAndFillBoxes(win, border_box, fill_box, resolved);
}

ScaledRect gridCellScaledRect(GridWidget& g, std::size_t col, std::size_t row, float height) {
    Rect r = bodyRowRect(g, row, height);
    r.x = columnX(g, col);
    r.w = widthOf(g, col);
    const Widget body = currentWindow().current_parent;
    return body.ops->scaledRectFor(body.self, r);
}

bool gridRowInView(GridWidget& g, std::size_t row, float height, std::optional<float> reach) {
    rowStart(g, row);
    if (!g.body_open) openBody(g);
    const Rect& view = g.body_area.si->view_rect;
    // A visible height's worth above and below, so that a short scroll or a
    // focus move finds the rows next to the view already built.
    const float near = reach.value_or(view.h);
    const float top = view.y - near, bottom = view.y + view.h + near;
    const bool var = g.init_opts.var_row_heights;
    float h = height;
    if (h <= 0) h = lastHeight(g, row);
    const float y = var ? g.row_top : g.row_height_used * static_cast<float>(row);
    if (y + h >= top && y <= bottom) return true;
    g.rows_bottom = std::max(g.rows_bottom, g.row_top + h);
    return false;
}

namespace {

// The rows before `row` are accounted for and end at `bottom`.
void rowsAccounted(GridWidget& g, std::size_t row, float bottom) {
    if (row == 0) return;
    g.last_row = row - 1;
    g.max_row = std::max(g.max_row, row - 1);
    g.rows_bottom = std::max(g.rows_bottom, bottom);
}

}  // namespace

GridRowRange gridRowsNear(GridWidget& g, std::span<const float> tops, std::optional<float> reach) {
    require(g.init_opts.var_row_heights, "gridRowsNear: rows of one height have no tops of their own");
    if (!g.body_open) openBody(g);
    if (tops.size() < 2) return {};
    const Rect& view = g.body_area.si->view_rect;
    const float near = reach.value_or(view.h);
    const float top = view.y - near, bottom = view.y + view.h + near;
    const std::size_t rows = tops.size() - 1;
    // A row is near when it ends at or below `top` and starts at or above `bottom`.
    const auto ends = tops.subspan(1);
    const auto first = static_cast<std::size_t>(std::lower_bound(ends.begin(), ends.end(), top) - ends.begin());
    const auto end =
        static_cast<std::size_t>(std::upper_bound(tops.begin(), tops.begin() + static_cast<std::ptrdiff_t>(rows), bottom) -
                                 tops.begin());
    rowsAccounted(g, first, tops[first]);
    return GridRowRange{first, std::max(first, end)};
}

void gridRowsEnd(GridWidget& g, std::span<const float> tops) {
    if (tops.size() < 2) return;
    rowsAccounted(g, tops.size() - 1, tops.back());
}

Rect gridBodyView(const GridWidget& g) { return g.body_area.si->view_rect; }

void gridDeinit(GridWidget& g) {
    const WidgetId id = g.box.wd.id;
    if (g.resizing_this_frame) refresh(nullptr, std::source_location::current(), id);
    // A measuring frame lays out from zero; it is done once it measures what
    // the frame before measured, or every measuring frame would ask for another.
    g.resizing = g.init_opts.resize_rows || g.init_opts.resize_columns ||
                 std::abs(g.row_height - g.prev_row_height) > kChanged ||
                 std::abs(g.header_height - g.prev_header_height) > kChanged;

    if (!g.body_open) openBody(g);
    const float content_h = g.init_opts.var_row_heights
                                ? g.rows_bottom
                                : g.row_height_used * static_cast<float>(g.max_row + 1);
    Options extent = optionsNamed("GridWidgetContent");
    extent.min_size_content = Size{widthsSum(g), content_h};
    spacer(std::source_location::current(), extent);
    focusGroupDeinit(g.body_group);
    scrollContainerDeinit(g.body_scroll);
    scrollAreaDeinit(g.body_area);

    dataSet(id, kHeaderHeightKey, g.header_height);
    dataSet(id, kResizingKey, g.resizing);
    dataSet(id, kRowHeightKey, g.row_height);
    dataSet(id, kSortColKey, g.sort_col);
    dataSet(id, kSortDirectionKey, g.sort_direction);
    dataSet(id, kHeaderScrollKey, g.header_si);
    if (!g.init_opts.scroll_opts) dataSet(id, kBodyScrollKey, g.body_si);

    // The outer box is the record's first member: its end gives the arena
    // bytes back, and the record's own release then destroys it.
    boxDeinit(g.box);
    widgetArenaRelease(g);
}

namespace {

// How far a column's width may change, down (negative) and up, from where it
// is; a width already outside its limits may only move back towards them.
struct Reach {
    float down, up;
};

// The sorted column is never narrower than its heading needs (as measured
// when last built), so that the heading keeps its name and arrow whole.
Reach widthReach(const GridWidget& g, const GridResizeOptions& r, std::size_t c) {
    const float w = r.widths[c];
    const bool sorted = g.sort_col == c && g.sort_direction != SortDirection::unsorted;
    const float heading = sorted && c < g.heading_widths.size() ? g.heading_widths[c] : 0.0f;
    if (r.fill_col == c)
        return {std::min(std::max(r.fill_min_width, heading) - w, 0.0f), std::numeric_limits<float>::infinity()};
    return {std::min(std::max(r.min_width, heading) - w, 0.0f), std::max(r.max_width - w, 0.0f)};
}

// Moves the divider on column `col`'s right edge by `want` natural units as
// far as the widths allow, and returns how far it moved. Alone, the column
// grows or shrinks and the columns to its right move along; in a table with
// a fill column, the column beyond the divider gives or takes what `col`
// takes or gives.
float moveDivider(const GridWidget& g, std::size_t col, const GridResizeOptions& r, float want) {
    const Reach left = widthReach(g, r, col);
    float down = left.down, up = left.up;
    const bool trade = r.fill_col && col + 1 < r.widths.size();
    if (trade) {
        const Reach right = widthReach(g, r, col + 1);
        down = std::max(down, -right.up);
        up = std::min(up, -right.down);
    }
    const float by = std::clamp(want, std::min(down, 0.0f), std::max(up, 0.0f));
    r.widths[col] += by;
    if (trade) r.widths[col + 1] -= by;
    return by;
}

// The handle on a heading's right edge: dragging it resizes the column, and
// the part of the movement a width limit cut off is carried, so that the
// edge keeps following the pointer once it comes back.
void resizeHandle(const GridWidget& g, std::size_t col, const GridResizeOptions& r) {
    Window& win = currentWindow();
    Options o = optionsNamed("GridHeaderResize");
    o.background = true;
    o.min_size_content = Size{1, 1};
    o.color_fill = themeStyleColor(win.theme, StyleKind::content, ColorKind::border);
    o.gravity_x = 1.0f;
    o.expand = Expand::vertical;
    WidgetData h = spacer(std::source_location::current(), o);
    const ScaledRect sr = borderScaledRect(h);
    // The handle is drawn as thin as the divider but caught on either side
    // of it: the heading beyond is drawn later and would take the press.
    const float grab = r.grab_width * sr.s;
    const RectPhysical hit{sr.r.x - grab, sr.r.y, sr.r.w + grab + r.grab_beyond * sr.s, sr.r.h};
    const EventTargetOptions target{h.id, std::nullopt, std::nullopt, hit, false};
    for (Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (!m || !eventTargetsWidget(win, e, target)) continue;
        const bool left_or_touch = m->button == MouseButton::left || buttonIsTouch(m->button);
        switch (m->action) {
            case MouseAction::press:
                if (!left_or_touch) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, &h, e.num);
                dragPrepare(m->point, m->button, std::nullopt, Cursor::arrow_w_e);
                cursorSet(win, Cursor::arrow_w_e);
                break;
            case MouseAction::motion: {
                if (!captured(win, h.id)) break;
                eventMarkHandled(e);
                const std::optional<Point> moved = dragging(m->point);
                if (!moved) {
                    refresh(nullptr, std::source_location::current(), h.id);
                    break;
                }
                if (col >= r.widths.size()) break;
                float* carry = dataGetPtrDefault<float>(h.id, kCarryKey, 0.0f);
                const float want = moved->x / sr.s + *carry;
                const float by = moveDivider(g, col, r, want);
                *carry = want - by;
                break;
            }
            case MouseAction::release:
                if (!left_or_touch) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
                dataRemove(h.id, kCarryKey);
                break;
            case MouseAction::position:
                cursorSet(win, Cursor::arrow_w_e);
                break;
            default:
                break;
        }
    }
}

}  // namespace

bool gridSortHeading(CallSite src, GridWidget& g, std::size_t col, std::string_view text, SortDirection& direction,
                     const std::optional<GridResizeOptions>& resize, const Options& options,
                     const Options& sorted_options) {
    // The cell keeps the column's rectangle; the heading's button fills it.
    Options co;
    co.corners = cornersAll(Corner{CornerKind::square, 0, 0});
    GridCellOptions cell;
    cell.options = optionsMergeOver(co, options);
    cell.dir = Direction::horizontal;
    BoxWidget& c = gridHeaderCell(g, src, col, cell);

    if (resize) {
        Options so;
        so.gravity_x = 1.0f;
        so.expand = Expand::vertical;
        separator(std::source_location::current(), so);
        // A fill table's right edge stays where the table ends.
        const bool table_edge = resize->fill_col && col + 1 >= resize->widths.size();
        if (!table_edge) resizeHandle(g, col, *resize);
    }

    Options bo;
    bo.expand = Expand::both;
    bo.corners = co.corners;
    const bool sorted = g.sort_col == col && g.sort_direction != SortDirection::unsorted;
    bool clicked = false;
    if (sorted) {
        ButtonLabelAndIconArgs args;
        args.label = text;
        const bool descending = g.sort_direction == SortDirection::descending;
        args.tvg = descending ? std::span<const std::uint8_t>(kIconSortedDescending)
                              : std::span<const std::uint8_t>(kIconSortedAscending);
        args.name = descending ? "sorted descending" : "sorted ascending";
        clicked = buttonLabelAndIcon(std::source_location::current(), args, optionsMergeOver(bo, sorted_options));
    } else {
        clicked = button(std::source_location::current(), text, bo);
    }

    if (clicked) {
        if (g.sort_col != col) {
            g.sort_col = col;
            g.sort_direction = SortDirection::unsorted;
        }
        g.sort_direction =
            g.sort_direction == SortDirection::ascending ? SortDirection::descending : SortDirection::ascending;
    }
    direction = g.sort_direction;
    boxDeinit(c);
    return clicked;
}

}  // namespace ridaz::vodi
