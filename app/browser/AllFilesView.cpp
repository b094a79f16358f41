#include "app/browser/AllFilesView.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <source_location>
#include <utility>

#include "app/browser/AllFilesIcons.hpp"
#include "app/browser/SidebarIcons.hpp"
#include "app/browser/TableCells.hpp"
#include "app/browser/TableGrid.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/TextFit.hpp"
#include "core/foundation/Error.hpp"
#include "core/index/MetadataEdits.hpp"
#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Layout.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/RenderTvg.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/Triangles.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/DropdownWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/widgets/GridWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {

namespace {

using Src = std::source_location;

constexpr std::size_t kColumns = 7;
constexpr float kCheckWidth = 34;
constexpr float kCheckSide = 17;  // the round checkbox, its ring included
constexpr float kLocationWidth = 150;
constexpr float kActionsWidth = 76;
// Rows this far above or below the view are built with it, enough for a
// wheel step; the rest of ten thousand only move the rows below them.
constexpr float kBuiltReach = 400;

// Palette entries by their role here.
constexpr std::size_t kRowEven = 0, kBar = 1, kChipOff = 2, kRule = 4, kCheckOffBorder = 5, kIconTint = 7,
                      kHeading = 8, kAccent = 9, kSelectedFill = 13, kChipOnText = 15, kOnAccent = 16, kError = 23;

constexpr std::array<std::string_view, 5> kAddedLabels = {
    "Added: any time", "Added: today", "Added: last 7 days", "Added: this month", "Added: last month",
};

// Heading texts of columns 1 to 5 and the column each sorts by.
struct SortColumn {
    std::string_view heading;
    ColumnKind kind;
};
constexpr std::array<SortColumn, 5> kSortColumns = {{
    {"Name", ColumnKind::name},
    {"Type", ColumnKind::type},
    {"Size", ColumnKind::size},
    {"Location", ColumnKind::location},
    {"Added", ColumnKind::date},
}};

// The grid column a sort column is drawn in.
std::size_t gridColumnOf(ColumnKind kind) {
    for (std::size_t c = 0; c < kSortColumns.size(); ++c)
        if (kSortColumns[c].kind == kind) return c + 1;
    fatal("renderAllFiles: sort column outside the set");
}

// What the rows of this frame come to.
struct RowSummary {
    std::uint64_t selected = 0;
    bool same_folder = true;
};

// The rows borrow from the listing and the index views, so they are built
// again only when either changed: ten thousand documents take longer to
// build than a frame of the visible band does to draw. Which of them are
// selected is asked per drawn row, and the count goes by the selection.
void buildRows(AppState& app) {
    const ListingStamp stamp = listingStamp(app.browser);
    if (app.af_rows_for == stamp) return;
    std::vector<TableRow>& rows = app.af_rows;
    rows.clear();
    app.af_listed.clear();
    app.af_rows_for.reset();
    try {
        rows.reserve(app.browser.listing.size());
        app.af_listed.reserve(app.browser.listing.size());
    } catch (const std::bad_alloc&) {
        // appendRow grows the list as far as memory allows.
    }
    for (const MirrorEntry& entry : app.browser.listing) {
        if (entry.is_dir) continue;
        const std::size_t before = rows.size();
        appendRow(rows, tableRowFor(app, entry));
        if (rows.size() == before) continue;
        try {
            app.af_listed.insert(rows.back().rel_path);
        } catch (const std::bad_alloc&) {
            // The row shows; only the selection's count misses it.
        }
    }
    app.af_rows_for = stamp;
    ++app.af_rows_built;
}

RowSummary summarise(const AppState& app) {
    RowSummary sum;
    std::optional<std::string_view> first_folder;
    for (const std::string& rel : app.selection) {
        if (!app.af_listed.contains(rel)) continue;
        ++sum.selected;
        const std::string_view folder = splitVaultPath(rel).first;
        if (!first_folder) first_folder = folder;
        else if (folder != *first_folder) sum.same_folder = false;
    }
    return sum;
}

// ---- Filter bar and selection bar ---------------------------------------------------------

// The selection bar's look, its count's and its icon buttons'. `below`: on
// a line of its own under the chips, at its right end.
vodi::Options selectionBarOptions(const Palette& palette, bool below) {
    vodi::Options o;
    if (below) {
        o.gravity_x = 1.0f;
        o.margin = vodi::Rect{0, 3, 0, 0};
    } else {
        o.gravity_y = 0.5f;
    }
    o.background = true;
    o.color_fill = palette.colors[kAccent];
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 8, 8});
    o.padding = vodi::Rect{8, 2, 4, 2};
    return o;
}

vodi::Options selectedCountOptions(const Palette& palette) {
    vodi::Options lo;
    lo.color_text = palette.colors[kOnAccent];
    lo.gravity_y = 0.5f;
    lo.margin = vodi::Rect{0, 0, 6, 0};
    return lo;
}

vodi::Options stripButtonOptions(const Palette& palette) {
    vodi::Options bo = buttonOptions(palette, ButtonStyle::icon);
    bo.padding = vodi::Rect{4, 4, 4, 4};
    bo.min_size_content = vodi::Size{16, 16};
    bo.color_text = palette.colors[kOnAccent];
    return bo;
}
constexpr vodi::Rect kStripIconMargin{0, 0, 3, 0};
constexpr std::size_t kStripIcons = 3;

// "{d} selected" with the count.
std::string_view selectedText(std::array<char, 40>& text, std::uint64_t count) {
    auto [end, ec] = std::to_chars(text.data(), text.data() + 20, count);
    const std::string_view suffix = " selected";
    std::copy(suffix.begin(), suffix.end(), end);
    return std::string_view(text.data(), static_cast<std::size_t>(end - text.data()) + suffix.size());
}

// The selection bar's outer size, margins included, for a count of
// `count` and all three icons: what its parts ask of the layout, worked
// out rather than measured, so that its room is known before anything is
// selected.
vodi::Size selectionBarSize(const Palette& palette, bool below, std::uint64_t count) {
    std::array<char, 40> text{};
    const vodi::Options lo = vodi::optionsMergeOver(vodi::defaults::label, selectedCountOptions(palette));
    const vodi::Font font = lo.font.value_or(vodi::currentWindow().theme.font_body);
    const vodi::Size measured = vodi::fontMeasureText(font, selectedText(text, count));
    const vodi::Size label_pads = vodi::optionsPads(lo);
    vodi::Options button = vodi::optionsMergeOver(vodi::defaults::button, stripButtonOptions(palette));
    const vodi::Size icon = vodi::optionsOuterMinSize(button);
    const vodi::Size bar_pads =
        vodi::optionsPads(vodi::optionsMergeOver(vodi::defaults::box, selectionBarOptions(palette, below)));
    const float icon_w = icon.w + kStripIconMargin.x + kStripIconMargin.w;
    const float icon_h = icon.h + kStripIconMargin.y + kStripIconMargin.h;
    return vodi::Size{measured.w + label_pads.w + static_cast<float>(kStripIcons) * icon_w + bar_pads.w,
                      std::max(measured.h + label_pads.h, icon_h) + bar_pads.h};
}

void renderAfSelection(AfRequests& view, const RowSummary& sum, bool below) {
    const Palette& palette = palette_current;
    vodi::BoxWidget& bar =
        layoutBox(Src::current(), vodi::Direction::horizontal, selectionBarOptions(palette, below));
    std::array<char, 40> text{};
    plainLabel(Src::current(), selectedText(text, sum.selected), selectedCountOptions(palette));

    afStripIcon(view, 0, kIconTag, sum.selected < 2 ? "Tag / Describe" : "Tag", StripAction::tag);
    if (sum.same_folder) afStripIcon(view, 1, kIconFolderTag, "Tag folder instead", StripAction::tag_folder);
    afStripIcon(view, 2, kIconMove, "Move to folder", StripAction::move);
    vodi::boxDeinit(bar);
}

// The filter bar's widths in the last frame: the room inside it and the
// chips with the dropdown.
struct BarWidths {
    float room = 0;
    float chips = 0;
    friend bool operator==(const BarWidths&, const BarWidths&) = default;
};
constexpr std::string_view kBarWidthsKey = "_bar_widths";

// `keep` holds the bar's widths from one frame to the next. Where the
// widest selection bar the listing allows does not fit beside the chips,
// the filter bar has a line of its own for it under them, whether anything
// is selected or not: a tick never moves the rows under the pointer. The
// widths do not depend on the choice, so it settles.
void renderAfChips(const AppState& app, AfRequests& view, const RowSummary& sum, vodi::WidgetId keep) {
    const Palette& palette = palette_current;
    const BrowserListing& b = app.browser;
    const BarWidths last = vodi::dataGet<BarWidths>(keep, kBarWidthsKey).value_or(BarWidths{});
    const vodi::Size widest = selectionBarSize(palette, false, std::max<std::uint64_t>(app.af_rows.size(), 1));
    const bool below = last.room > 0 && last.chips + widest.w > last.room;
    vodi::Options o;
    o.expand = vodi::Expand::horizontal;
    o.min_size_content = vodi::Size{0, 34};
    o.padding = vodi::Rect{8, 3, 8, 3};
    o.background = true;
    o.color_fill = palette.colors[kBar];
    o.border = vodi::Rect{0, 0, 0, 1};
    o.color_border = palette.colors[kRule];
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::square, 0, 0});
    vodi::BoxWidget& bar =
        layoutBox(Src::current(), below ? vodi::Direction::vertical : vodi::Direction::horizontal, o);
    BarWidths now = last;
    now.room = vodi::contentRect(bar.wd).w;

    // Where the chips and the date filter do not fit on one line (the
    // smallest window), the date filter goes below the chips rather than
    // being cut to its first letters. Their one-line width is measured the
    // same either way, so the choice settles.
    const bool stacked = last.room > 0 && last.chips > last.room;
    vodi::Options lo;
    if (!below) lo.gravity_y = 0.5f;
    vodi::BoxWidget& left =
        layoutBox(Src::current(), stacked ? vodi::Direction::vertical : vodi::Direction::horizontal, lo);
    // Centred in a row; stacked, they are packed from the top.
    vodi::Options ro;
    if (!stacked) ro.gravity_y = 0.5f;
    vodi::BoxWidget& chips = layoutBox(Src::current(), vodi::Direction::horizontal, ro);
    if (filterChip(palette, 0, "Missing tags", b.filter_missing_tags))
        view.filter = FilterChange{FilterChangeKind::missing_tags};
    if (filterChip(palette, 1, "Missing description", b.filter_missing_description))
        view.filter = FilterChange{FilterChangeKind::missing_description};
    if (filterChip(palette, 2, "Unfiled", b.filter_unfiled)) view.filter = FilterChange{FilterChangeKind::unfiled};
    const float chips_width = chips.total_along;
    vodi::boxDeinit(chips);

    vodi::Options dd;
    dd.gravity_y = 0.5f;
    dd.margin = vodi::Rect{4, 0, 0, 0};
    dd.min_size_content = vodi::Size{138, 0};
    vodi::BoxWidget& date = layoutBox(Src::current(), vodi::Direction::horizontal, ro);
    std::size_t choice = static_cast<std::size_t>(b.filter_added);
    if (vodi::dropdown(Src::current(), kAddedLabels, choice, dd)) {
        require(choice < kAddedLabels.size(), "renderAllFiles: date filter outside the set");
        view.filter = FilterChange{FilterChangeKind::added, static_cast<AddedFilter>(choice)};
    }
    const float date_width = date.total_along;
    vodi::boxDeinit(date);
    now.chips = chips_width + date_width + vodi::optionsPads(left.wd.options).w;
    vodi::boxDeinit(left);

    if (below) {
        // The line under the chips is as tall as the selection bar, empty
        // while nothing is selected.
        vodi::Options line;
        line.expand = vodi::Expand::horizontal;
        line.min_size_content = vodi::Size{0, selectionBarSize(palette, true, 1).h};
        vodi::BoxWidget& under = layoutBox(Src::current(), vodi::Direction::horizontal, line);
        if (sum.selected > 0) renderAfSelection(view, sum, true);
        vodi::boxDeinit(under);
    } else if (sum.selected > 0) {
        vodi::Options fill;
        fill.expand = vodi::Expand::horizontal;
        (void)vodi::spacer(Src::current(), fill);
        renderAfSelection(view, sum, false);
    }
    vodi::boxDeinit(bar);
    if (now != last) vodi::dataSet(keep, kBarWidthsKey, now);
}

// ---- Table --------------------------------------------------------------------------------

vodi::Options headingCellOptions(const Palette& palette) {
    vodi::Options o;
    o.background = true;
    o.color_fill = palette.colors[kBar];
    o.border = vodi::Rect{0, 0, 0, 1};
    o.color_border = palette.colors[kRule];
    return o;
}

// What the rows' texts ask of their columns: the widest name with the name
// cell's tile and padding, and the widest Location text with the cell's
// padding. Kept under `keep` and measured again only for new rows or a new
// face: a long listing would otherwise be measured in every frame.
struct ColumnNeeds {
    std::uint64_t generation = 0;
    std::uint64_t row_count = 0;
    vodi::Font font;
    float name = 0;
    float location = 0;
};
constexpr std::string_view kColumnNeedsKey = "_column_needs";

ColumnNeeds columnNeeds(const AppState& app, const vodi::Font& font, vodi::WidgetId keep) {
    const std::uint64_t generation = app.af_rows_built;  // a new build of the rows
    const std::uint64_t count = app.af_rows.size();
    if (const std::optional<ColumnNeeds> kept = vodi::dataGet<ColumnNeeds>(keep, kColumnNeedsKey);
        kept && kept->generation == generation && kept->row_count == count && kept->font == font)
        return *kept;
    ColumnNeeds needs{generation, count, font, 0, 0};
    for (const TableRow& row : app.af_rows) {
        needs.name = std::max(needs.name, vodi::fontMeasureText(font, row.name).w);
        needs.location = std::max(needs.location, vodi::fontMeasureText(font, locationText(row.rel_path)).w);
    }
    needs.name += kDetailsInset;
    needs.location += kCellPads;
    vodi::dataSet(keep, kColumnNeedsKey, needs);
    return needs;
}

// The name comes first: it takes the room the other columns leave, never
// less than its least. Room to spare goes to the name up to its longest
// name, and only then to the Location column up to its longest folder, so
// that names show on one line before folders do. Short of room, the
// location, the size, the date and the type give way in that order, first
// down to what shows their heading and their texts whole; then the blanks
// go, beside the row icons (`actions_least` is what the icons take), around
// the checkbox and right of the last column; then the four give way
// further, their texts ending in "…", down to their headings alone, which
// still show whole, the sorted one with its arrow, and the dates whole. So
// at 800 wide the whole row, icons included, is in view without a sideways
// scroll.
void setWidths(AppState& app, const vodi::Font& font, float body_width, const ColumnNeeds& needs,
               float actions_least) {
    std::array<float, kColumns>& w = app.af_widths;
    auto whole = [&](std::string_view heading, float text) { return std::max(sortHeadingWidth(font, heading), text); };
    const float type_text = typeColumnWidth(font), size_text = kSizeWidth, date_text = dateColumnWidth(font);
    w = {kCheckWidth,
         0,
         whole("Type", type_text),
         whole("Size", size_text),
         kLocationWidth,
         whole("Added", date_text),
         kActionsWidth};
    float others = 0;
    for (std::size_t c = 0; c < kColumns; ++c)
        if (c != 1) others += w[c];
    float name = body_width - kNameSlack - others;
    const float spare = name - std::max(kNameMinWidth, needs.name);
    if (spare > 0 && needs.location > w[4]) {
        const float grow = std::min(needs.location - w[4], spare);
        w[4] += grow;
        name -= grow;
    }
    auto text = [&](std::string_view widest) { return vodi::fontMeasureText(font, widest).w + kCellPads; };
    // What a heading takes beside its text: its button's margin, border and
    // padding, the divider and the drag handle. The columns are as wide as
    // sortHeadingWidth while there is room, with some air; short of room a
    // heading gets just this, and its text still shows whole.
    const float chrome = vodi::optionsPads(vodi::defaults::button).w + kHeadingRules;
    auto headingAlone = [&](std::string_view heading) { return vodi::fontMeasureText(font, heading).w + chrome; };
    // The sorted column keeps its heading whole beside the arrow.
    std::optional<std::size_t> sorted;
    if (app.table.sort_direction != vodi::SortDirection::unsorted) sorted = gridColumnOf(app.table.sort_column);
    auto give = [&](float& width, float floor) {
        const float taken = std::clamp(kNameMinWidth - name, 0.0f, std::max(0.0f, width - floor));
        width -= taken;
        name += taken;
    };
    auto giveColumn = [&](std::size_t c, float floor) {
        if (c == sorted) {
            const std::string_view heading = kSortColumns[c - 1].heading;
            floor = std::max(floor, sortHeadingWidth(font, heading) - kHeadingExtra + chrome);
        }
        give(w[c], floor);
    };
    // Each column's heading and texts whole.
    giveColumn(4, sortHeadingWidth(font, "Location"));
    giveColumn(3, whole("Size", text("1023 KB")));
    giveColumn(5, whole("Added", text("8888-88-88")));
    // Then the blanks: beside the row icons, around the checkbox, and right
    // of the last column.
    giveColumn(6, actions_least);
    giveColumn(0, kCheckSide + kCellPads);
    float slack = kNameSlack;
    give(slack, 0);
    // Then down to the heading alone, the texts ending in "…"; a date cut
    // short tells nothing, so the dates stay whole.
    giveColumn(4, headingAlone("Location"));
    giveColumn(2, headingAlone("Type"));
    giveColumn(3, headingAlone("Size"));
    giveColumn(5, std::max(headingAlone("Added"), text("8888-88-88")));
    w[1] = std::max(kNameMinWidth, name);
}

// The unsorted headings' buttons take no text colour of the caller's: the
// button defaults carry the heading colour while the headings are built.
struct ButtonTextFor {
    std::optional<vodi::Color> saved;
    explicit ButtonTextFor(vodi::Color color) : saved(vodi::defaults::button.color_text) {
        vodi::defaults::button.color_text = color;
    }
    ~ButtonTextFor() { vodi::defaults::button.color_text = saved; }
    ButtonTextFor(const ButtonTextFor&) = delete;
    ButtonTextFor& operator=(const ButtonTextFor&) = delete;
};

void headings(AppState& app, vodi::GridWidget& g, const RowSummary& sum, const vodi::Font& font, AfRequests& view) {
    const Palette& palette = palette_current;
    TableState& t = app.table;
    const vodi::Options cell_look = headingCellOptions(palette);

    g.sort_direction = vodi::SortDirection::unsorted;
    if (t.sort_direction != vodi::SortDirection::unsorted) {
        g.sort_col = gridColumnOf(t.sort_column);
        g.sort_direction = t.sort_direction;
    }

    vodi::GridCellOptions first;
    first.options = cell_look;
    vodi::BoxWidget& c0 = vodi::gridHeaderCell(g, Src::current(), 0, first);
    if (sum.selected > 0) {
        vodi::Options bo = buttonOptions(palette, ButtonStyle::icon);
        bo.padding = vodi::Rect{2, 2, 2, 2};
        bo.min_size_content = vodi::Size{15, 15};
        bo.gravity_x = 0.5f;
        bo.gravity_y = 0.5f;
        if (vodi::buttonIcon(Src::current(), "deselect", kIconDeselect, bo))
            view.selection = SelectionChange{std::nullopt, false};
    } else {
        const vodi::WidgetId id = vodi::widgetIdHash(c0.wd.id, Src::current(), 0);
        const vodi::ScaledRect at = vodi::placeDrawing(vodi::Size{kCheckSide, kCheckSide}, vodi::Point{0.5f, 0.5f}, id);
        drawRowCheck(palette, at, false, id);
        vodi::ClickOptions click;
        click.rect = at.r;
        if (vodi::clickedEx(c0.wd, click)) view.selection = SelectionChange{std::nullopt, true};
    }
    vodi::boxDeinit(c0);

    const BodyFaceFor scoped(font);
    const ButtonTextFor heading_text(palette.colors[kHeading]);
    vodi::Options sorted = cell_look;
    sorted.color_text = palette.colors[kAccent];
    const vodi::GridResizeOptions resize{
        app.af_widths, kResizeGrab, kResizeMin, kResizeMax, std::nullopt, 1, kResizeGrab};
    for (std::size_t c = 0; c < kSortColumns.size(); ++c) {
        vodi::SortDirection direction = vodi::SortDirection::unsorted;
        if (vodi::gridSortHeading(Src::current(), g, c + 1, kSortColumns[c].heading, direction, resize, cell_look,
                                  sorted)) {
            t.sort_column = kSortColumns[c].kind;
            t.sort_direction = direction;
        }
    }
    vodi::GridCellOptions last;
    last.options = cell_look;
    vodi::boxDeinit(vodi::gridHeaderCell(g, Src::current(), kColumns - 1, last));
}

// A cell drawn without a widget: its content box on screen and its size in
// natural units. Ten thousand rows scroll past these cells; their clicks and
// hover are the row's (see renderAfRow).
struct CellRoom {
    vodi::ScaledRect content;
    float width = 0;
    float height = 0;
};

CellRoom cellRoom(vodi::GridWidget& g, const vodi::GridCellOptions& cell, std::size_t col, std::uint64_t row) {
    const vodi::ScaledRect b = vodi::gridCellScaledRect(g, col, row, cell.height);
    const vodi::Rect p = cell.options.padding.value_or(vodi::Rect{});
    const float s = b.s;
    const float w = std::max(b.r.w / s - p.x - p.w, 0.0f), h = std::max(b.r.h / s - p.y - p.h, 0.0f);
    return CellRoom{vodi::ScaledRect{vodi::RectPhysical{b.r.x + p.x * s, b.r.y + p.y * s, w * s, h * s}, s}, w, h};
}

// Where a drawing of `size` goes in the cell by `gravity`, as a child of
// the cell's box would.
vodi::ScaledRect placeIn(const CellRoom& cell, vodi::Size size, vodi::Point gravity) {
    const vodi::Rect r = vodi::layoutPlaceIn(vodi::Rect{0, 0, cell.width, cell.height}, vodi::Expand::none, size, gravity);
    const vodi::ScaledRect& c = cell.content;
    return vodi::ScaledRect{vodi::RectPhysical{c.r.x + r.x * c.s, c.r.y + r.y * c.s, r.w * c.s, r.h * c.s}, c.s};
}

// A plain cell's one line: a text too long for the cell ends in "…" rather
// than being cut off unseen. A text that fits, as nearly all do, is shown as
// it is, without a copy, measured once. Whether it was cut short.
bool cellLabel(const CellRoom& cell, std::string_view text, const vodi::Font& font, float gravity_x,
               std::uint64_t id_extra) {
    vodi::TextLineOptions o;
    o.font = font;
    o.gravity = vodi::Point{gravity_x, 0};
    o.id_extra = id_extra;
    o.measured = vodi::fontMeasureText(font, text);
    o.room = cell.content;
    if (o.measured->w <= cell.width) {
        vodi::drawTextLine(Src::current(), text, o);
        return false;
    }
    o.measured.reset();
    vodi::drawTextLine(Src::current(), fitWithEllipsis(text, font, cell.width), o);
    return true;
}

// The row icons' content side and padding, as `afRowAction` gives the hovered row's.
constexpr float kRowIconSide = 15;
constexpr float kRowIconPad = 3;

// The two row icons: each one's name, artwork and content width.
struct RowIcon {
    std::string_view tooltip;
    std::span<const std::uint8_t> bytes;
    float width = kRowIconSide;
};

std::array<RowIcon, 2> rowIcons() {
    std::array<RowIcon, 2> icons{{{"Tag / Describe", kIconTag}, {"Move", kIconMove}}};
    for (RowIcon& icon : icons)
        if (const auto w = vodi::iconWidth(icon.tooltip, icon.bytes, kRowIconSide))
            icon.width = std::max(kRowIconSide, *w);
    return icons;
}

// The pair's size, the icons' padding included.
vodi::Size rowIconsSize(const std::array<RowIcon, 2>& icons) {
    return vodi::Size{icons[0].width + icons[1].width + 4 * kRowIconPad, kRowIconSide + 2 * kRowIconPad};
}

// The icons of a row the pointer is not on take no input: they are drawn in
// the pair's place `c` where the hovered row's buttons stand, with no
// widget, and reported to the probe as icons of `id`.
void drawIdleRowIcons(const vodi::ScaledRect& c, const std::array<RowIcon, 2>& icons, vodi::Color tint,
                      vodi::WidgetId id) {
    vodi::Window& win = vodi::currentWindow();
    const float side = kRowIconSide + 2 * kRowIconPad;
    float x = 0;
    for (std::size_t k = 0; k < icons.size(); ++k) {
        const float w = icons[k].width + 2 * kRowIconPad;
        const vodi::RectPhysical outer{c.r.x + x * c.s, c.r.y, w * c.s, side * c.s};
        x += w;
        vodi::probeWidget(win, vodi::ProbeWidget{"Icon", vodi::widgetIdHash(id, Src::current(), k),
                                                 std::string(icons[k].tooltip), outer, true, win.clip_rect, 0});
        const vodi::RectPhysical r{outer.x + kRowIconPad * c.s, outer.y + kRowIconPad * c.s,
                                   icons[k].width * c.s, kRowIconSide * c.s};
        vodi::iconDrawAt(icons[k].tooltip, icons[k].bytes, vodi::ScaledRect{r, c.s}, tint);
    }
}

// The hovered row's icons: buttons with tooltips, each placed where the
// idle rows draw it. The places are given, not packed by a box: a box packs
// by the sizes of the frame before, and the row the pointer has just
// reached has none, yet its icons take the click made as it arrives.
void renderAfRowActions(AfRequests& view, const TableRow& row, const CellRoom& room,
                        const std::array<RowIcon, 2>& icons) {
    const vodi::Rect pair = vodi::layoutPlaceIn(vodi::Rect{0, 0, room.width, room.height}, vodi::Expand::none,
                                                rowIconsSize(icons), vodi::Point{1.0f, 0.5f});
    const float h = kRowIconSide + 2 * kRowIconPad;
    const float w0 = icons[0].width + 2 * kRowIconPad, w1 = icons[1].width + 2 * kRowIconPad;
    afRowAction(view, 0, kIconTag, icons[0].tooltip, AfRowOp{row.rel_path, AfRowOpKind::edit_metadata},
                vodi::Rect{pair.x, pair.y, w0, h});
    afRowAction(view, 1, kIconMove, icons[1].tooltip, AfRowOp{row.path, AfRowOpKind::move},
                vodi::Rect{pair.x + w0, pair.y, w1, h});
}

struct RowPass {
    AppState& app;
    vodi::GridWidget& grid;
    const vodi::Font& font;
    AfRequests& view;
    std::optional<std::uint64_t> hovered;
    std::array<RowIcon, 2> icons = rowIcons();
};

// Columns 2 to 5 of row `i`: plain text, drawn without widgets.
void drawPlainCells(RowPass& rp, const TableRow& row, std::uint64_t i, const vodi::GridCellOptions& cell) {
    // Their lines, told apart by row and column.
    auto lineId = [i](std::uint64_t col) { return (i << 20) | (col << 16); };
    {
        TypeBuffer buf;
        cellLabel(cellRoom(rp.grid, cell, 2, i), typeLabel(buf, row), rp.font, 0, lineId(2));
    }
    {
        SizeBuffer buf;
        cellLabel(cellRoom(rp.grid, cell, 3, i), formatSize(buf, row.size), rp.font, 1.0f, lineId(3));
    }
    // A folder too long for its column ends in "…" on the row's one line,
    // as the type does: the column gives way to the name.
    const std::string_view folder = locationText(row.rel_path);
    if (cellLabel(cellRoom(rp.grid, cell, 4, i), folder, rp.font, 0, lineId(4))) {
        // Cut short, the whole folder shows in a tooltip while the pointer
        // rests on it. The pointer is on one cell at most, so one tooltip
        // serves them all.
        const vodi::RectPhysical at = vodi::gridCellScaledRect(rp.grid, 4, i, cell.height).r;
        if (vodi::pointerOverRect(vodi::widgetIdHash(rp.grid.box.wd.id, Src::current(), i), at)) {
            // It opens at the pointer, right of it where there is room, not
            // beside the whole cell: a folder wider than the room right of
            // the column would go left of it, over the names of the rows.
            vodi::FloatingTooltipInitOptions tip;
            tip.active_rect = at;
            tip.position = vodi::TooltipPosition::sticky;
            vodi::tooltip(Src::current(), tip, folder);
        }
    }
    DateBuffer buf;
    cellLabel(cellRoom(rp.grid, cell, 5, i), formatDate(buf, row.date_ms), rp.font, 0, lineId(5));
}

void renderAfRow(RowPass& rp, const TableRow& row, std::uint64_t i, float height) {
    const Palette& palette = palette_current;
    vodi::Window& win = vodi::currentWindow();
    TableState& t = rp.app.table;
    vodi::GridWidget& g = rp.grid;
    const vodi::WidgetId row_id = vodi::widgetIdHash(g.box.wd.id, Src::current(), i);
    const float h = hoverIntensity(row_id, t.hovered_row == i && !row.selected ? 1.0f : 0.0f);
    const vodi::Color fill = row.selected ? palette.colors[kSelectedFill] : stripeFill(palette, i, h);
    const vodi::GridCellOptions cell = paintRow(g, palette, i, height, fill);

    // Only the name cell is a widget on every row: its pills and details lay
    // out from what they measured the frame before, so rows near the view
    // are built ready for the next scroll. The other cells keep nothing from
    // frame to frame and are drawn only where they are seen. A click from
    // the checkbox to the date is the row's: the name cell's clickable area
    // spans them, and where it landed tells a tick from a click on the row.
    const vodi::ScaledRect first = vodi::gridCellScaledRect(g, 0, i, height);
    const vodi::ScaledRect date = vodi::gridCellScaledRect(g, 5, i, height);
    const vodi::ScaledRect last = vodi::gridCellScaledRect(g, kColumns - 1, i, height);
    bool over_row = false;
    vodi::ClickOptions row_click;
    row_click.rect = vodi::RectPhysical{first.r.x, first.r.y, date.r.x + date.r.w - first.r.x, first.r.h};
    row_click.hovered = &over_row;

    vodi::BoxWidget& name = vodi::gridBodyCell(g, Src::current(), 1, i, cell);
    const bool clicked = vodi::clickedEx(name.wd, row_click);
    renderNameCell(palette, row, row.description, row.tags, !row.description.empty() || !row.tags.empty(), rp.font,
                   rp.app.af_widths[1] - kDetailsInset);
    vodi::boxDeinit(name);

    // A row out of view is not drawn, but it still takes its click: the
    // focused row scrolled just out of view acts on Enter as it does in view.
    const vodi::RectPhysical row_rect{first.r.x, first.r.y, last.r.x + last.r.w - first.r.x, first.r.h};
    if (!vodi::rectEmpty(vodi::rectIntersect(row_rect, win.clip_rect))) {
        const vodi::WidgetId check_id = vodi::widgetIdHash(row_id, Src::current(), 0);
        drawRowCheck(palette,
                     placeIn(cellRoom(g, cell, 0, i), vodi::Size{kCheckSide, kCheckSide}, vodi::Point{0.5f, 0.5f}),
                     row.selected, check_id);
        drawPlainCells(rp, row, i, cell);
        // The icons are buttons on the hovered row, and on the row the
        // pointer reaches them on in this very frame: a click made as the
        // pointer arrives is the icon's, not lost to a row that turns
        // hovered only in the next frame.
        const vodi::WidgetId icons_id = vodi::widgetIdHash(row_id, Src::current(), 0);
        const bool over_icons = vodi::pointerOverRect(icons_id, last.r);
        if (t.hovered_row == i || over_icons) {
            vodi::BoxWidget& actions = vodi::gridBodyCell(g, Src::current(), kColumns - 1, i, cell);
            if (over_icons || vodi::pointerOver(actions.wd)) over_row = true;
            renderAfRowActions(rp.view, row, cellRoom(g, cell, kColumns - 1, i), rp.icons);
            vodi::boxDeinit(actions);
        } else {
            drawIdleRowIcons(
                placeIn(cellRoom(g, cell, kColumns - 1, i), rowIconsSize(rp.icons), vodi::Point{1.0f, 0.5f}),
                rp.icons, palette.colors[kIconTint], icons_id);
        }
        const vodi::RectPhysical body = vodi::borderScaledRect(g.body_scroll.wd).r;
        if (over_row && vodi::rectContains(body, win.mouse_pt)) rp.hovered = i;
    }
    if (!clicked) return;
    rp.view.selection = SelectionChange{row.rel_path, false};
    // A tick only toggles; a click on the row toggles too, and both clicks
    // of a double click do, so the row keeps the selection it had before
    // the first, and the second opens the file.
    if (vodi::rectContains(first.r, win.mouse_pt)) return;
    if (takeRowClick(t, i, win.frame_time_ns)) rp.view.open_path = row.path;
}

void renderAfTable(AppState& app, const RowSummary& sum, AfRequests& view) {
    const Palette& palette = palette_current;
    const BrowserListing& b = app.browser;
    if (b.listing_error) {
        vodi::Options first;
        first.color_text = palette.colors[kError];
        first.padding = vodi::Rect{8, 8, 8, 8};
        vodi::Options second;
        second.padding = vodi::Rect{8, 0, 8, 0};
        messageArea(*b.listing_error, kListingHint, first, second);
        return;
    }
    if (app.af_rows.empty()) {
        vodi::Options o;
        o.padding = vodi::Rect{8, 8, 8, 8};
        messageArea("No files match the current filters.", {}, o);
        return;
    }

    const vodi::Font font = tableFont();
    const float line = vodi::fontLineHeight(font);
    vodi::Options go;
    go.expand = vodi::Expand::both;
    vodi::GridInitOptions init;
    init.col_widths = std::span<float>(app.af_widths);
    vodi::GridWidget& g = vodi::grid(Src::current(), init, go);
    // The widths need the body's width, known once the grid exists; the
    // grid has already copied them, so its copy changes too.
    const std::array<RowIcon, 2> icons = rowIcons();
    setWidths(app, font, vodi::gridBodyView(g).w, columnNeeds(app, font, g.box.wd.id),
              rowIconsSize(icons).w + kCellPads);
    std::copy_n(app.af_widths.begin(), std::min(kColumns, g.frame_widths.size()), g.frame_widths.begin());

    headings(app, g, sum, font, view);

    BrowserListing& listing = app.browser;
    TableState& t = app.table;
    RowPass rp{app, g, font, view, std::nullopt, icons};
    const RowCacheKey key{listing.generation, app.af_rows.size(), t.sort_column, t.sort_direction, app.af_widths[1],
                          font};
    drawVisibleRows(g, t, listing.settle_frames, key, app.af_rows, line, rp.hovered,
                    [&](const TableRow& row, std::uint64_t i, float height) {
                        TableRow drawn = row;
                        drawn.selected = app.selection.contains(row.rel_path);
                        renderAfRow(rp, drawn, i, height);
                    },
                    kBuiltReach);
    vodi::gridDeinit(g);
}

// ---- End of the frame ---------------------------------------------------------------------

void applyFilter(AppState& app, const FilterChange& change) {
    BrowserListing& b = app.browser;
    switch (change.kind) {
        case FilterChangeKind::missing_tags: b.filter_missing_tags = !b.filter_missing_tags; break;
        case FilterChangeKind::missing_description:
            b.filter_missing_description = !b.filter_missing_description;
            break;
        case FilterChangeKind::unfiled: b.filter_unfiled = !b.filter_unfiled; break;
        case FilterChangeKind::added: b.filter_added = change.added; break;
    }
    app.browser_command = BrowserCommand{BrowserCommandKind::refresh, 0, {}};
}

void applySelection(AppState& app, const SelectionChange& change) {
    try {
        if (change.toggle) {
            const auto held = app.selection.find(*change.toggle);
            if (held != app.selection.end()) app.selection.erase(held);
            else app.selection.emplace(*change.toggle);
            return;
        }
        clearSelection(app);
        if (!change.select_all) return;
        for (const MirrorEntry& entry : app.browser.listing)
            if (!entry.is_dir) app.selection.emplace(relativeToVault(app.vault.vaultPath, entry.path));
    } catch (const std::bad_alloc&) {
        // The change stops where memory ran out; the view keeps drawing.
    }
}

void applyStrip(AppState& app, StripAction action) {
    const bool absolute = action == StripAction::move;
    std::optional<std::vector<std::string>> paths = selectedPaths(app, absolute);
    if (!paths) return;
    switch (action) {
        case StripAction::tag:
            if (paths->size() == 1) app.meta_editor_target = std::move(paths->front());
            else app.tag_selection_target = std::move(*paths);
            return;
        case StripAction::move:
            if (paths->size() == 1) app.move_target = std::move(paths->front());
            else app.move_selection_target = std::move(*paths);
            return;
        case StripAction::tag_folder: setTarget(app.folder_tags_target, splitVaultPath(paths->front()).first); return;
    }
    fatal("renderAllFiles: strip action outside the set");
}

void carryOut(AppState& app, const AfRequests& view) {
    if (view.open_path) applyViewAction(app, ViewAction{ViewActionKind::open_file, 0, *view.open_path});
    if (view.row_op) {
        switch (view.row_op->kind) {
            case AfRowOpKind::move: setTarget(app.move_target, view.row_op->path); break;
            case AfRowOpKind::edit_metadata: setTarget(app.meta_editor_target, view.row_op->path); break;
        }
    }
    if (view.filter) applyFilter(app, *view.filter);
    if (view.selection) applySelection(app, *view.selection);
    if (view.strip) applyStrip(app, *view.strip);
}

}  // namespace

void renderAllFiles(AppState& app) {
    buildRows(app);
    const RowSummary sum = summarise(app);
    AfRequests view;
    vodi::Options o;
    o.expand = vodi::Expand::both;
    vodi::BoxWidget& column = layoutBox(Src::current(), vodi::Direction::vertical, o);
    renderAfChips(app, view, sum, column.wd.id);
    renderAfTable(app, sum, view);
    vodi::boxDeinit(column);
    carryOut(app, view);
}

bool filterChip(const Palette& palette, std::uint64_t index, std::string_view label, bool active) {
    vodi::Options o;
    o.id_extra = index;
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 1000, 1000});
    o.padding = vodi::Rect{7, 1, 7, 1};
    o.margin = vodi::Rect{0, 0, 3, 0};
    o.border = vodi::Rect{0, 0, 0, 0};
    o.background = true;
    o.color_fill = palette.colors[active ? kSelectedFill : kChipOff];
    o.gravity_y = 0.5f;
    vodi::BoxWidget& chip = layoutBox(Src::current(), vodi::Direction::horizontal, o);
    const bool clicked = vodi::clickedEx(chip.wd);
    vodi::Options lo;
    lo.font = tableFont();
    lo.gravity_y = 0.5f;
    lo.padding = vodi::Rect{0, 0, 0, 0};
    lo.color_text = palette.colors[active ? kChipOnText : kIconTint];
    plainLabel(Src::current(), label, lo);
    vodi::boxDeinit(chip);
    return clicked;
}

void afStripIcon(AfRequests& view, std::uint64_t id, std::span<const std::uint8_t> icon, std::string_view tooltip,
                 StripAction action) {
    const Palette& palette = palette_current;
    vodi::Options o;
    o.id_extra = id;
    o.margin = kStripIconMargin;
    o.gravity_y = 0.5f;
    vodi::BoxWidget& box = layoutBox(Src::current(), vodi::Direction::horizontal, o);
    if (vodi::buttonIcon(Src::current(), tooltip, icon, stripButtonOptions(palette))) view.strip = action;
    vodi::FloatingTooltipInitOptions tip;
    tip.active_rect = vodi::borderScaledRect(box.wd).r;
    vodi::tooltip(Src::current(), tip, tooltip);
    vodi::boxDeinit(box);
}

void drawRowCheck(const Palette& palette, const vodi::ScaledRect& at, bool checked, vodi::WidgetId id) {
    vodi::Window& win = vodi::currentWindow();
    constexpr float kRing = 1, kTick = 12;
    constexpr float kSide = kCheckSide - 2 * kRing;
    vodi::probeWidget(win, vodi::ProbeWidget{"Box", id, {}, at.r, true, win.clip_rect, 0});
    vodi::BorderAndFillLook look;
    look.border = vodi::Rect{kRing, kRing, kRing, kRing};
    look.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 8, 8});
    look.background = true;
    look.fill_color = palette.colors[checked ? kAccent : kRowEven];
    look.border_color = palette.colors[checked ? kAccent : kCheckOffBorder];
    const vodi::RectPhysical inner{at.r.x + kRing * at.s, at.r.y + kRing * at.s, kSide * at.s, kSide * at.s};
    vodi::paintBorderAndFillBoxes(win, at, vodi::ScaledRect{inner, at.s}, look);
    if (!checked) return;
    const float w = vodi::iconWidth("check", kIconCheck, kTick).value_or(kTick);
    const vodi::RectPhysical tick{inner.x + (kSide - w) / 2 * at.s, inner.y + (kSide - kTick) / 2 * at.s, w * at.s,
                                  kTick * at.s};
    vodi::probeWidget(win, vodi::ProbeWidget{"Icon", vodi::widgetIdHash(id, Src::current(), 0), "check", tick, true,
                                             win.clip_rect, 0});
    vodi::iconDrawAt("check", kIconCheck, vodi::ScaledRect{tick, at.s}, palette.colors[kOnAccent]);
}

void afRowAction(AfRequests& view, std::uint64_t id, std::span<const std::uint8_t> icon, std::string_view tooltip,
                 const AfRowOp& payload, const vodi::Rect& place) {
    const Palette& palette = palette_current;
    vodi::Options bo = buttonOptions(palette, ButtonStyle::icon);
    // The button takes the place and size the idle rows' icons have (see
    // rowIconsSize). Margin and border are set, not left to each widget's
    // own default: a button's default margin moved the hovered row's icons
    // under the pointer.
    vodi::Options at;
    at.rect = vodi::Rect{0, 0, place.w, place.h};
    at.padding = vodi::Rect{kRowIconPad, kRowIconPad, kRowIconPad, kRowIconPad};
    at.min_size_content = vodi::Size{kRowIconSide, kRowIconSide};
    at.color_text = palette.colors[kIconTint];
    at.margin = vodi::Rect{0, 0, 0, 0};
    at.border = vodi::Rect{0, 0, 0, 0};
    bo = vodi::optionsMergeOver(bo, at);
    // The box keeps each icon's tooltip apart from its neighbour's.
    vodi::Options o;
    o.id_extra = id;
    o.rect = place;
    vodi::BoxWidget& box = layoutBox(Src::current(), vodi::Direction::horizontal, o);
    if (vodi::buttonIcon(Src::current(), tooltip, icon, bo)) view.row_op = payload;
    vodi::FloatingTooltipInitOptions tip;
    tip.active_rect = vodi::borderScaledRect(box.wd).r;
    vodi::tooltip(Src::current(), tip, tooltip);
    vodi::boxDeinit(box);
}

std::optional<std::vector<std::string>> selectedPaths(const AppState& app, bool absolute) {
    std::vector<std::string> out;
    for (const MirrorEntry& entry : app.browser.listing) {
        if (entry.is_dir) continue;
        const std::string_view rel = relativeToVault(app.vault.vaultPath, entry.path);
        if (!app.selection.contains(rel)) continue;
        try {
            out.emplace_back(absolute ? std::string_view(entry.path) : rel);
        } catch (const std::bad_alloc&) {
            break;  // what was gathered so far still serves
        }
    }
    if (out.empty()) return std::nullopt;
    return out;
}

}  // namespace ridaz
