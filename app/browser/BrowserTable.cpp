#include "app/browser/BrowserTable.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "app/browser/TableGrid.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/TextFit.hpp"
#include "core/foundation/Error.hpp"
#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/ContextWidget.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz {

namespace {

using Src = std::source_location;

constexpr std::uint64_t kWidthsReady = 4;
constexpr std::size_t kMaxColumns = 5;  // one per column kind

// What the row menu asked for in this frame; the path borrows from the
// frame's rows and is copied when the request is carried out.
enum class RowOpKind : std::uint8_t {
    favorite_file = 0,
    rename_file = 1,
    move = 2,
    delete_file = 3,
    edit_metadata = 4,
    edit_folder_tags = 5,
    rename_folder = 6,
    delete_folder = 7,
};

struct RowOperation {
    RowOpKind kind = RowOpKind::favorite_file;
    std::string_view path;
};

// The requests of one renderTable call: a later one of a kind replaces the earlier.
struct Recorded {
    std::optional<ViewAction> action;
    std::optional<FavoriteChange> favorite;
    std::optional<RowOperation> op;
};

std::string_view columnLabel(ColumnKind kind) {
    switch (kind) {
        case ColumnKind::name: return "Name";
        case ColumnKind::location: return "Location";
        case ColumnKind::date: return "Date";
        case ColumnKind::size: return "Size";
        case ColumnKind::type: return "Type";
    }
    fatal("renderTable: column outside the set");
}

std::string_view emptyText(BrowserSource source) {
    switch (source) {
        case BrowserSource::tag: return "No documents with this tag.";
        case BrowserSource::search: return "No matches.";
        default: return "(empty folder)";
    }
}

// A column is at least as wide as its heading with the sort arrow, so that
// a sorted heading keeps its text.
void initialWidths(std::span<float> widths, std::span<const ColumnKind> layout, const vodi::Font& font) {
    for (std::size_t c = 0; c < layout.size() && c < widths.size(); ++c) {
        switch (layout[c]) {
            case ColumnKind::name: widths[c] = 0; continue;
            case ColumnKind::date: widths[c] = dateColumnWidth(font); break;
            case ColumnKind::size: widths[c] = kSizeWidth; break;
            case ColumnKind::type: widths[c] = typeColumnWidth(font); break;
            case ColumnKind::location: widths[c] = kSizeWidth; break;
        }
        widths[c] = std::max(widths[c], sortHeadingWidth(font, columnLabel(layout[c])));
    }
}

// A window too narrow for the widths chosen in a wider one: the columns
// widened beyond their first widths give back, in proportion to what they
// took, as much as the others need to fit `room` (the name column `name` is
// not counted). The chosen widths stay kept for a wider window again.
void fitWidths(std::span<float> w, std::span<const float> first, std::size_t name, float room) {
    float others = 0, excess = 0;
    for (std::size_t c = 0; c < w.size(); ++c) {
        if (c == name) continue;
        others += w[c];
        excess += std::max(0.0f, w[c] - first[c]);
    }
    const float over = others - room;
    if (over <= 0 || excess <= 0) return;
    const float keep = std::max(0.0f, 1.0f - over / excess);
    for (std::size_t c = 0; c < w.size(); ++c)
        if (c != name && w[c] > first[c]) w[c] = first[c] + (w[c] - first[c]) * keep;
}

// A folder opens in the browser, a file in its application.
ViewAction openAction(const TableRow& row) {
    return ViewAction{row.is_folder ? ViewActionKind::folder : ViewActionKind::open_file, 0, row.path};
}

// ---- Row menu ------------------------------------------------------------------------------

// What choosing a menu item records.
enum class Pick : std::uint8_t { open, unfavorite, operation };

struct MenuEntry {
    std::string_view text;
    bool shown = false;
    Pick pick = Pick::open;
    RowOpKind op = RowOpKind::favorite_file;
};

// The editors and the favourite list take vault-relative paths; the rest absolute ones.
bool takesRelPath(RowOpKind kind) {
    return kind == RowOpKind::favorite_file || kind == RowOpKind::edit_metadata ||
           kind == RowOpKind::edit_folder_tags;
}

// The items of one row's menu, top to bottom; true when one was chosen.
bool rowMenuItems(const TableView& view, const TableRow& row, Recorded& rec) {
    const bool changes = view.allow_changes;
    const bool favorites = view.allow_favorites;
    const std::array<MenuEntry, 5> folder{{
        {"Open", true, Pick::open},
        {"Edit tags…", view.allow_folder_tags, Pick::operation, RowOpKind::edit_folder_tags},
        {"Rename…", changes, Pick::operation, RowOpKind::rename_folder},
        {"Move to…", changes, Pick::operation, RowOpKind::move},
        {"Delete…", changes, Pick::operation, RowOpKind::delete_folder},
    }};
    const std::array<MenuEntry, 7> file{{
        {"Open", true, Pick::open},
        {"Unfavorite", favorites && row.favorited, Pick::unfavorite},
        {"Favorite", favorites && !row.favorited, Pick::operation, RowOpKind::favorite_file},
        {"Rename…", changes, Pick::operation, RowOpKind::rename_file},
        {"Move to…", changes, Pick::operation, RowOpKind::move},
        {"Edit metadata…", changes && row.in_index, Pick::operation, RowOpKind::edit_metadata},
        {"Delete…", changes, Pick::operation, RowOpKind::delete_file},
    }};
    const std::span<const MenuEntry> entries = row.is_folder ? std::span<const MenuEntry>(folder) : file;
    for (std::size_t n = 0; n < entries.size(); ++n) {
        const MenuEntry& e = entries[n];
        if (!e.shown) continue;
        vodi::Options o;
        o.id_extra = n;
        if (!vodi::menuItemLabel(Src::current(), e.text, {}, o)) continue;
        switch (e.pick) {
            case Pick::open:
                rec.action = openAction(row);
                break;
            case Pick::unfavorite:
                // A favourite the list does not hold has no position to remove.
                if (row.favorite_index)
                    rec.favorite = FavoriteChange{FavoriteChangeKind::remove_file, *row.favorite_index, {}};
                break;
            case Pick::operation: rec.op = RowOperation{e.op, takesRelPath(e.op) ? row.rel_path : row.path}; break;
        }
        return true;
    }
    return false;
}

// ---- Hand-over -------------------------------------------------------------------------------

void requestOp(AppState& app, OpKind kind, std::string_view path) {
    if (std::optional<std::string> owned = ownedPath(path)) app.op_request = OpRequest{kind, std::move(*owned)};
}

void carryOut(AppState& app, const RowOperation& op) {
    switch (op.kind) {
        case RowOpKind::favorite_file:
            if (std::optional<std::string> owned = ownedPath(op.path))
                app.favorite_change = FavoriteChange{FavoriteChangeKind::add_file, 0, std::move(*owned)};
            return;
        case RowOpKind::rename_file: requestOp(app, OpKind::rename_file, op.path); return;
        case RowOpKind::move: setTarget(app.move_target, op.path); return;
        case RowOpKind::delete_file: requestOp(app, OpKind::delete_file, op.path); return;
        case RowOpKind::edit_metadata: setTarget(app.meta_editor_target, op.path); return;
        case RowOpKind::edit_folder_tags: setTarget(app.folder_tags_target, op.path); return;
        case RowOpKind::rename_folder: requestOp(app, OpKind::rename_folder, op.path); return;
        case RowOpKind::delete_folder: requestOp(app, OpKind::delete_folder, op.path); return;
    }
    fatal("renderTable: row operation outside the set");
}

// ---- Rows ------------------------------------------------------------------------------------

struct RowContext {
    AppState& app;
    const TableView& view;
    vodi::GridWidget& grid;
    const vodi::Font& font;
    float name_width;
    std::span<const float> widths;  // the columns as shown this frame
    Recorded& rec;
    std::optional<std::uint64_t> hovered;
};

// The context area over a row's name cell, with its menu while open.
void rowContextMenu(const TableView& view, const TableRow& row, std::uint64_t i, vodi::RectPhysical rect,
                    Recorded& rec) {
    vodi::Options o;
    o.id_extra = i;
    vodi::ContextWidget& area = vodi::context(Src::current(), vodi::ContextInitOptions{rect}, o);
    if (area.open) {
        const vodi::Point at = area.activePoint;
        vodi::FloatingMenuWidget& popup =
            vodi::newFloatingMenu(Src::current(), vodi::FloatingMenuInitOptions{vodi::Rect{at.x, at.y, 0, 0}, {}});
        if (rowMenuItems(view, row, rec)) vodi::contextClose(area);
        vodi::floatingMenuDeinit(popup);
    }
    vodi::contextDeinit(area);
}

void cellContent(const RowContext& rc, std::size_t col, const TableRow& row) {
    const Palette& palette = *rc.view.palette;
    vodi::Options text;
    text.font = rc.font;
    text.padding = vodi::Rect{0, 0, 0, 0};
    // A column dragged narrower than its text shows where the text was cut.
    const float room = (col < rc.widths.size() ? rc.widths[col] : 0) - kCellPads;
    auto line = [&](std::string_view shown) {
        plainLabel(Src::current(), fitWithEllipsis(shown, rc.font, room), text);
    };
    const ColumnKind kind = rc.view.layout[col];
    switch (kind) {
        case ColumnKind::name:
            renderNameCell(palette, row, row.description, row.tags, !row.description.empty() || !row.tags.empty(),
                           rc.font, rc.name_width - kDetailsInset);
            return;
        case ColumnKind::location: line(row.path); return;
        case ColumnKind::date: {
            if (row.is_folder) return;
            DateBuffer buf;
            line(formatDate(buf, row.date_ms));
            return;
        }
        case ColumnKind::size: {
            if (row.is_folder) return;
            SizeBuffer buf;
            line(formatSize(buf, row.size));
            return;
        }
        case ColumnKind::type: {
            TypeBuffer buf;
            line(typeLabel(buf, row));
            return;
        }
    }
    fatal("renderTable: column outside the set");
}

void renderRow(RowContext& rc, const TableRow& row, std::uint64_t i, float height) {
    vodi::Window& win = vodi::currentWindow();
    const float h = hoverIntensity(vodi::widgetIdHash(rc.grid.box.wd.id, Src::current(), i),
                                   rc.app.table.hovered_row == i ? 1.0f : 0.0f);
    const vodi::GridCellOptions cell =
        paintRow(rc.grid, *rc.view.palette, i, height, stripeFill(*rc.view.palette, i, h));

    // A row scrolled under the headings lies inside its rectangles but is not seen there.
    const vodi::RectPhysical body = vodi::borderScaledRect(rc.grid.body_scroll.wd).r;
    const bool pointer_in_body = vodi::rectContains(body, win.mouse_pt);
    bool clicked = false;
    for (std::size_t c = 0; c < rc.view.layout.size(); ++c) {
        const ColumnKind kind = rc.view.layout[c];
        vodi::BoxWidget& b = vodi::gridBodyCell(rc.grid, Src::current(), c, i, cell);
        const vodi::RectPhysical on_screen = vodi::borderScaledRect(b.wd).r;
        // The menu's area goes first: a finger held on the row is its, not a click.
        if (kind == ColumnKind::name) rowContextMenu(rc.view, row, i, on_screen, rc.rec);
        if (vodi::clickedEx(b.wd)) clicked = true;
        if (pointer_in_body && vodi::pointerOver(b.wd)) rc.hovered = i;
        cellContent(rc, c, row);
        vodi::boxDeinit(b);
    }
    if (!clicked) return;
    if (takeRowClick(rc.app.table, i, win.frame_time_ns)) rc.rec.action = openAction(row);
}

void sortHeadings(AppState& app, const TableView& view, vodi::GridWidget& g, std::span<float> widths,
                  std::optional<std::size_t> name_col, const vodi::Font& font) {
    TableState& t = app.table;
    g.sort_direction = vodi::SortDirection::unsorted;
    if (t.sort_direction != vodi::SortDirection::unsorted) {
        const auto at = std::ranges::find(view.layout, t.sort_column);
        if (at != view.layout.end()) {
            g.sort_col = static_cast<std::size_t>(at - view.layout.begin());
            g.sort_direction = t.sort_direction;
        }
    }
    // The heading's button takes no font of the caller's: the theme's body
    // face is the table's while the headings are built.
    const BodyFaceFor scoped(font);
    // The name column takes the room the others leave: a divider moves
    // between its two neighbours only.
    const vodi::GridResizeOptions resize{
        widths, kResizeGrab, kResizeMin, kResizeMax, name_col, kNameMinWidth, kResizeGrab};
    for (std::size_t c = 0; c < view.layout.size(); ++c) {
        vodi::SortDirection direction = vodi::SortDirection::unsorted;
        if (vodi::gridSortHeading(Src::current(), g, c, columnLabel(view.layout[c]), direction, resize)) {
            t.sort_column = view.layout[c];
            t.sort_direction = direction;
        }
    }
}

}  // namespace

void renderTable(AppState& app, const TableView& view) {
    require(view.widths && view.widths_marker && view.palette, "renderTable: the view lacks widths or a palette");
    require(view.layout.size() <= view.widths->size(), "renderTable: more columns than widths");
    if (view.listing_error) {
        messageArea(*view.listing_error, view.hint);
        return;
    }
    if (view.rows.empty()) {
        messageArea(emptyText(view.source), {});
        return;
    }
    for (ColumnKind kind : view.layout)
        require(static_cast<std::uint8_t>(kind) <= static_cast<std::uint8_t>(ColumnKind::type),
                "renderTable: column outside the set");

    TableState& t = app.table;
    if (t.sort_column == ColumnKind::location) t.sort_column = ColumnKind::name;

    const vodi::Font font = tableFont();
    const float line = vodi::fontLineHeight(font);
    const std::span<float> kept = std::span<float>(*view.widths).first(view.layout.size());
    std::array<float, kMaxColumns> first{};
    initialWidths(first, view.layout, font);
    if (*view.widths_marker != kWidthsReady) {
        std::copy_n(first.begin(), kept.size(), kept.begin());
        *view.widths_marker = kWidthsReady;
    }
    // The grid lays out and the handles drag the widths as shown this frame;
    // `kept` holds the ones the user chose.
    std::array<float, kMaxColumns> shown_store{};
    const std::span<float> shown = std::span<float>(shown_store).first(kept.size());
    std::copy(kept.begin(), kept.end(), shown.begin());

    vodi::Options go;
    go.expand = vodi::Expand::both;
    vodi::GridInitOptions init;
    init.col_widths = shown;
    vodi::GridWidget& g = vodi::grid(Src::current(), init, go);

    // The name column takes the room the others leave, measured on the
    // body's last frame.
    const auto name_at = std::ranges::find(view.layout, ColumnKind::name);
    float name_width = kNameMinWidth;
    std::optional<std::size_t> name_col;
    if (name_at != view.layout.end()) {
        const auto n = static_cast<std::size_t>(name_at - view.layout.begin());
        name_col = n;
        const float room = vodi::gridBodyView(g).w - kNameSlack;
        fitWidths(shown, std::span<const float>(first).first(shown.size()), n, room - kNameMinWidth);
        float others = 0;
        for (std::size_t c = 0; c < shown.size(); ++c)
            if (c != n) others += shown[c];
        name_width = std::max(kNameMinWidth, room - others);
        shown[n] = name_width;
        kept[n] = name_width;
    }
    // The grid has already copied the widths; its copy follows.
    std::copy_n(shown.begin(), std::min(shown.size(), g.frame_widths.size()), g.frame_widths.begin());

    const std::array<float, kMaxColumns> before = shown_store;
    sortHeadings(app, view, g, shown, name_col, font);
    // A drag makes the widths as shown the kept ones: in a window too narrow
    // for the chosen widths the user goes on from what is seen.
    if (!std::ranges::equal(shown, std::span<const float>(before).first(shown.size())))
        std::copy(shown.begin(), shown.end(), kept.begin());

    BrowserListing& b = app.browser;
    Recorded rec;
    RowContext rc{app, view, g, font, name_width, shown, rec, std::nullopt};
    const RowCacheKey key{b.generation, view.rows.size(), t.sort_column, t.sort_direction, name_width, font};
    drawVisibleRows(g, t, b.settle_frames, key, view.rows, line, rc.hovered,
                    [&](const TableRow& row, std::uint64_t i, float height) { renderRow(rc, row, i, height); });
    vodi::gridDeinit(g);

    if (rec.action) applyViewAction(app, *rec.action);
    if (rec.favorite) app.favorite_change = std::move(*rec.favorite);
    if (rec.op) carryOut(app, *rec.op);
}

}  // namespace ridaz
