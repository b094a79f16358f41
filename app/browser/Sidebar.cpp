/*
 * Draws the browser's left column afresh every frame and turns clicks and menu choices into
 * requests. Data goes one way: application state is copied into a SidebarModel, the row functions
 * read the lists and write the optional outputs, and a last step passes those outputs back to the
 * application. Each entry row follows the same path: rowBegin opens the box, icon, label and count
 * go in, a context menu may be laid over it, and rowEnd tests the click and closes the box. The
 * one thing the rows carry from frame to frame themselves is a hover flag in the data store,
 * written when a row ends and read when it begins again.
 */
#include "app/browser/Sidebar.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <source_location>

#include "app/browser/MainView.hpp"
#include "app/browser/SidebarIcons.hpp"
#include "app/browser/TableCells.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/TextFit.hpp"
#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/ContextWidget.hpp"
#include "vodi/widgets/FloatingMenuWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/MenuItemWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {

namespace {

// Last frame's hover of a row, under the row's id.
constexpr std::string_view kRowHoverKey = "_sidebar_hover";

// Headings, counts and favNameLabel's names use this size. Place and tag names go through
// rowLabel, which sets no font, so a change here leaves them as they are.
constexpr float kNameTextSize = 9;
// The room under the last row: at least that, else the status box's
// height and a gap.
constexpr float kMinBottomSpace = 64;
// The gap counts only for a status box higher than 56: a height of 40 gives 48 and so the minimum
// of 64, a height of 100 gives 108.
constexpr float kBottomGap = 8;

// The path's last component; trailing separators do not count.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A row box begun for an entry: its id was worked out before the box, since
// the box's own options depend on that id's hover state.
struct SidebarRowBox {
    vodi::WidgetId id = 0;
    vodi::BoxWidget* box = nullptr;
};

SidebarRowBox rowBegin(const SidebarModel& model, vodi::CallSite site, std::uint64_t id_extra, bool selected) {
    const vodi::WidgetId parent = vodi::currentWindow().current_parent.data().id;
    // The id must come out the same every frame, since sidebarHovered stores the flag under it and
    // sidebarRowOptions looks it up there in the next one. Hence the parent is read before
    // layoutBox opens the row, and the site and id_extra are those the box itself gets.
    const vodi::WidgetId id = vodi::widgetIdHash(parent, site, id_extra);
    const auto& p = model.palette.colors;
    const vodi::Options options = sidebarRowOptions(id, id_extra, selected, p[1], p[13]);
    vodi::BoxWidget& box = layoutBox(site, vodi::Direction::horizontal, options);
    return {id, &box};
}

// Ends the row; whether it was clicked.
bool rowEnd(SidebarRowBox row) {
    // The click test needs the box's widget data, so it runs before boxDeinit. Every rowBegin
    // needs exactly one rowEnd, or the rows after it would nest inside this one.
    const bool clicked = sidebarHovered(row.id, *row.box);
    vodi::boxDeinit(*row.box);
    return clicked;
}

// The row's context menu over its border rectangle: which item was chosen
// this frame. Choosing gives the keyboard focus back to where it was when
// the menu opened, which closes the menu.
std::optional<std::size_t> rowMenu(vodi::BoxWidget& row, std::uint64_t id_extra,
                                   std::span<const std::string_view> items) {
    vodi::Options o;
    o.id_extra = id_extra;
    // Call this between rowBegin and rowEnd: it reads the row's rectangle from the box while that
    // is still open.
    vodi::ContextWidget& area =
        vodi::context(std::source_location::current(), vodi::ContextInitOptions{vodi::borderScaledRect(row.wd).r}, o);
    std::optional<std::size_t> chosen;
    if (area.open) {
        const vodi::Point at = area.activePoint;
        // The menu is anchored to a rectangle of no size at the area's active point, not to the
        // row.
        vodi::FloatingMenuWidget& menu = vodi::newFloatingMenu(
            std::source_location::current(), vodi::FloatingMenuInitOptions{vodi::Rect{at.x, at.y, 0, 0}, {}});
        for (std::size_t i = 0; i < items.size(); ++i) {
            vodi::Options item;
            // All items are made at one source location, so the index is what keeps their widget
            // ids apart.
            item.id_extra = i;
            if (vodi::menuItemLabel(std::source_location::current(), items[i], {}, item)) chosen = i;
        }
        // Closing waits until the loop is over, so the frame of the choice still draws every item.
        if (chosen) vodi::contextClose(area, true);
        vodi::floatingMenuDeinit(menu);
    }
    vodi::contextDeinit(area);
    return chosen;
}

// `normal` is an index into the palette, not a colour: favourite folders pass 17, the other
// callers 8. Counts take their text colour from here too, so that they match their icon.
vodi::Color iconTint(const Palette& palette, bool selected, std::size_t normal) {
    return selected ? palette.colors[15] : palette.colors[normal];
}

std::optional<vodi::Color> labelTint(const Palette& palette, bool selected) {
    if (selected) return palette.colors[15];
    return std::nullopt;  // the theme's text colour
}

// A label in the default label font that takes the row's free width.
void rowLabel(std::string_view text, std::optional<vodi::Color> color) {
    // The label's horizontal expansion is what pushes a count drawn after it to the row's right
    // end.
    vodi::Options o;
    o.expand = vodi::Expand::horizontal;
    o.gravity_y = 0.5f;
    o.padding = vodi::Rect{0, 0, 0, 0};  // the row's padding spaces it
    o.color_text = color;
    plainLabel(std::source_location::current(), text, o);
}

}  // namespace

// ---- The frame's three steps ------------------------------------------------------------

SidebarModel sidebarModelFor(const AppState& app) {
    SidebarModel m;
    const BrowserListing& b = app.browser;
    m.current_folder = relativeToVault(app.vault.vaultPath, app.current_folder);
    m.doc_count = b.doc_meta.size();
    m.favorite_folders = app.favorite_folders;
    m.favorite_files = app.favorite_docs;
    m.saved_searches = b.saved_searches;
    m.tags = b.tag_list;
    m.tag_counts = b.tag_counts;
    m.current_tag = b.current_tag;
    // Left empty for any other source, so a query from an earlier search does not linger in the
    // model.
    if (b.source == BrowserSource::search) m.active_query = b.active_query;
    m.source = b.source;
    m.palette = palette_current;
    const bool session = sessionOpen(app);
    // Room for the status box laid over the sidebar's foot, so the last
    // rows can be scrolled above it: its drawn height, with a gap.
    m.bottom_space = session ? std::max(kMinBottomSpace, app.status_box_height + kBottomGap) : 0.0f;
    // Favourites can be removed without an open session, unlike tags and saved searches, whose
    // menus need one.
    m.favorites_removable = true;
    m.tags_editable = session;
    m.saved_searches_editable = session;
    m.shared_shown = session;
    return m;
}

void renderSidebar(SidebarModel& m) {
    const auto& p = m.palette.colors;
    vodi::Options panel;
    // The width matches kFavNameWidth: a row spends 6 + 6 on margins, 8 + 8 on padding and 16 + 8
    // on the icon, 52 in all, and 200 - 52 leaves 148 for the name. Change these numbers together.
    panel.min_size_content = vodi::Size{200, 0};
    panel.expand = vodi::Expand::vertical;
    panel.background = true;
    panel.color_fill = p[1];
    panel.border = vodi::Rect{0, 0, 1, 0};
    panel.color_border = p[4];
    vodi::BoxShadow shadow;
    shadow.color = vodi::Color{0, 0, 0, 255};
    shadow.offset = vodi::Point{2, 0};
    shadow.fade = 8;
    shadow.alpha = 0.05f;
    panel.box_shadow = shadow;
    vodi::BoxWidget& box = layoutBox(std::source_location::current(), vodi::Direction::vertical, panel);
    vodi::Options scroll_options;
    scroll_options.expand = vodi::Expand::both;
    vodi::ScrollAreaWidget& scroll = vodi::newScrollArea(std::source_location::current(), {}, scroll_options);

    sidebarHeader(0, "PLACES", m.palette, true);
    // Selected for every folder, not just the vault's own, so an open favourite folder is
    // highlighted along with this row.
    sidebarRow(m, 1, kIconBrowse, "Browse", m.source == BrowserSource::folder,
               ViewAction{ViewActionKind::browse, 0, {}}, m.doc_count);
    sidebarRow(m, 3, kIconAllFiles, "All files", m.source == BrowserSource::all_files,
               ViewAction{ViewActionKind::all_files, 0, {}}, 0);
    // The flag is tested first, so the row is not even laid out while it is hidden.
    if (m.shared_shown && sidebarActionRow(m, 4, kIconShared, "Shared with me")) m.shared_requested = true;

    // This heading shows even with no favourites, while the two sections below drop theirs when
    // their list is empty.
    sidebarHeader(1, "FAVORITES", m.palette, false);
    // The default call site is the place of the call, hence the same for every pass of the loop.
    // The index passed as id_extra is what tells the rows apart.
    for (std::uint64_t i = 0; i < m.favorite_folders.size(); ++i) sidebarFavorite(m, i);
    for (std::uint64_t i = 0; i < m.favorite_files.size(); ++i) sidebarFavFile(m, i);

    if (!m.saved_searches.empty()) {
        sidebarHeader(2, "SAVED SEARCHES", m.palette, false);
        for (std::uint64_t i = 0; i < m.saved_searches.size(); ++i) sidebarSavedSearch(m, i);
    }
    if (!m.tags.empty()) {
        sidebarHeader(3, "TAGS", m.palette, false);
        for (std::uint64_t i = 0; i < m.tags.size(); ++i) sidebarTagRow(m, i);
    }
    if (m.bottom_space > 0) {
        vodi::Options space;
        space.min_size_content = vodi::Size{0, m.bottom_space};
        vodi::spacer(std::source_location::current(), space);
    }

    // Containers close in the reverse order of opening: the scroll area lies inside the panel box.
    vodi::scrollAreaDeinit(scroll);
    vodi::boxDeinit(box);
}

void applySidebarOutputs(AppState& app, const SidebarModel& m) {
    // The action may hold an index into the lists as they were copied for this frame, so it is
    // applied before the saved-search removal below can shift their entries.
    if (m.view_action) applyViewAction(app, *m.view_action);
    // This change, the shared request and the tag operation are only stored in the application
    // state here; the view action and the saved-search removal are calls made at once.
    if (m.favorite_change) app.favorite_change = *m.favorite_change;
    if (m.shared_requested) app.shared_requested = true;
    if (m.tag_request) {
        closeModalOf(app, ModalKind::operation);
        // The full name: it is what the operation acts on. The modal cuts
        // its copy for the name field, not this one.
        app.op_request = OpRequest{m.tag_request->kind, m.tag_request->name};
    }
    // The query comes from the model's own copy, so the reference stays valid when the
    // application's list loses that entry.
    if (m.saved_search_removal) savedSearchToggle(app, *m.saved_search_removal, true);
}

// ---- Pieces of a row --------------------------------------------------------------------

void sidebarHeader(std::uint64_t id_extra, std::string_view text, const Palette& palette, bool first_section,
                   vodi::CallSite site) {
    vodi::Options o;
    o.id_extra = id_extra;
    o.expand = vodi::Expand::horizontal;
    o.margin = vodi::Rect{14, first_section ? 10.0f : 18.0f, 14, 6};
    vodi::BoxWidget& heading = layoutBox(site, vodi::Direction::horizontal, o);
    vodi::Options t;
    t.font = themeFont(FontRole::heading, kNameTextSize);
    t.color_text = palette.colors[7];
    t.gravity_y = 0.5f;
    t.padding = vodi::Rect{0, 0, 0, 0};
    plainLabel(std::source_location::current(), text, t);
    // The line beside the heading is an empty box one unit high that expands over the width the
    // text leaves.
    vodi::Options rule;
    rule.expand = vodi::Expand::horizontal;
    rule.min_size_content = vodi::Size{0, 1};
    rule.margin = vodi::Rect{10, 0, 0, 0};
    rule.gravity_y = 0.5f;
    rule.background = true;
    rule.color_fill = palette.colors[4];
    vodi::BoxWidget& line = layoutBox(std::source_location::current(), vodi::Direction::horizontal, rule);
    vodi::boxDeinit(line);
    vodi::boxDeinit(heading);
}

vodi::Options sidebarRowOptions(vodi::WidgetId row_id, std::uint64_t id_extra, bool selected, vodi::Color normal_fill,
                                vodi::Color hover_fill) {
    vodi::Options o;
    o.id_extra = id_extra;
    o.expand = vodi::Expand::horizontal;
    o.min_size_content = vodi::Size{0, 28};
    o.margin = vodi::Rect{6, 0, 6, 0};
    o.padding = vodi::Rect{8, 0, 8, 0};
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 8, 8});
    o.background = true;
    if (selected) {
        // A selected row takes the full hover colour at once and does not ask for its hover
        // fraction.
        o.color_fill = hover_fill;
    } else {
        // A row drawn for the first time has no flag yet and counts as not hovered. The flag only
        // sets the target, 0 or 1; hoverIntensity supplies the fraction, where 0 gives the normal
        // fill and 1 the hover fill.
        const bool hovered = vodi::dataGetDefault<bool>(row_id, kRowHoverKey, false);
        o.color_fill = vodi::colorLerp(normal_fill, hover_fill, hoverIntensity(row_id, hovered ? 1.0f : 0.0f));
    }
    return o;
}

bool sidebarHovered(vodi::WidgetId row_id, vodi::BoxWidget& row) {
    bool hovered = false;
    vodi::ClickOptions click;
    click.hovered = &hovered;
    const bool clicked = vodi::clickedEx(row.wd, click);
    // Storing and refreshing only on a change matters: a refresh on every call would keep asking
    // for new frames while nothing moves.
    if (vodi::dataGetDefault<bool>(row_id, kRowHoverKey, false) != hovered) {
        vodi::dataSet(row_id, kRowHoverKey, hovered);
        vodi::refresh(nullptr, std::source_location::current(), row_id);
    }
    return clicked;
}

namespace {

// sidebarCount pads with this and sidebarCountWidth adds it, so the room set aside for a count
// agrees with what it takes.
constexpr float kCountGap = 8;

struct CountDigits {
    // The largest 64-bit count, 18446744073709551615, has 20 digits, so to_chars cannot run out of
    // room and its error code needs no check.
    std::array<char, 20> digits{};
    std::size_t size = 0;
    // The view points into this object and is not null-terminated; it must not outlive the object.
    std::string_view text() const { return std::string_view(digits.data(), size); }
};

CountDigits countDigits(std::uint64_t count) {
    CountDigits d;
    d.size = static_cast<std::size_t>(std::to_chars(d.digits.data(), d.digits.data() + d.digits.size(), count).ptr -
                                      d.digits.data());
    return d;
}

}  // namespace

void sidebarCount(std::uint64_t count, vodi::Color color) {
    if (count == 0) return;
    const CountDigits digits = countDigits(count);
    vodi::Options o;
    o.font = themeFont(FontRole::body, kNameTextSize);
    o.color_text = color;
    o.gravity_x = 1.0f;
    o.gravity_y = 0.5f;
    o.padding = vodi::Rect{kCountGap, 0, 0, 0};
    plainLabel(std::source_location::current(), digits.text(), o);
}

float sidebarCountWidth(std::uint64_t count) {
    if (count == 0) return 0;
    // Font and size must stay those of sidebarCount, or a tag's name would be fitted to the wrong
    // width.
    return vodi::fontMeasureText(themeFont(FontRole::body, kNameTextSize), countDigits(count).text()).w + kCountGap;
}

void sidebarLeadingIcon(std::string_view name, std::span<const std::uint8_t> icon, vodi::Color tint,
                        vodi::CallSite site) {
    vodi::Options o;
    o.min_size_content = vodi::Size{16, 16};
    o.padding = vodi::Rect{0, 0, 8, 0};
    o.gravity_y = 0.5f;
    o.color_text = tint;
    vodi::showIcon(name, icon, o, site);
}

void favNameLabel(vodi::BoxWidget& row, std::string_view text, std::optional<vodi::Color> color) {
    vodi::Options o;
    o.font = themeFont(FontRole::body, kNameTextSize);
    o.expand = vodi::Expand::horizontal;
    o.gravity_y = 0.5f;
    o.padding = vodi::Rect{0, 0, 0, 0};
    o.color_text = color;
    // Measured with the very font the label is drawn in, so the options' font has to be set before
    // this line.
    const std::string shown = fitWithEllipsis(text, *o.font, kFavNameWidth);
    plainLabel(std::source_location::current(), shown, o);
    if (shown.size() != text.size()) {
        vodi::FloatingTooltipInitOptions tip;
        tip.active_rect = vodi::borderScaledRect(row.wd).r;
        vodi::tooltip(std::source_location::current(), tip, text);
    }
}

void fittedRowLabel(vodi::BoxWidget& row, std::string_view text, std::optional<vodi::Color> color, float width) {
    // rowLabel draws in the default label font, so the fit is measured with the theme's body font
    // and not with the smaller one of favNameLabel.
    const std::string shown = fitWithEllipsis(text, vodi::currentWindow().theme.font_body, width);
    rowLabel(shown, color);
    if (shown.size() != text.size()) {
        vodi::FloatingTooltipInitOptions tip;
        tip.active_rect = vodi::borderScaledRect(row.wd).r;
        vodi::tooltip(std::source_location::current(), tip, text);
    }
}

bool favoriteRemoveClicked(vodi::BoxWidget& row, std::uint64_t id_extra) {
    static constexpr std::array<std::string_view, 1> kItems = {"Remove from favorites"};
    // With a single item, any choice at all means removal, so the index is not looked at. A second
    // item would need it checked.
    return rowMenu(row, id_extra, kItems).has_value();
}

// ---- Entry kinds ------------------------------------------------------------------------

void sidebarRow(SidebarModel& m, std::uint64_t id_extra, std::span<const std::uint8_t> icon, std::string_view label,
                bool selected, const ViewAction& action, std::uint64_t count, vodi::CallSite site) {
    SidebarRowBox row = rowBegin(m, site, id_extra, selected);
    sidebarLeadingIcon(label, icon, iconTint(m.palette, selected, 8));
    rowLabel(label, labelTint(m.palette, selected));
    sidebarCount(count, iconTint(m.palette, selected, 8));
    // rowEnd also closes the box, so it has to run whether or not the row was clicked.
    if (rowEnd(row)) m.view_action = action;
}

bool sidebarActionRow(SidebarModel& m, std::uint64_t id_extra, std::span<const std::uint8_t> icon,
                      std::string_view label, vodi::CallSite site) {
    SidebarRowBox row = rowBegin(m, site, id_extra, false);
    sidebarLeadingIcon(label, icon, m.palette.colors[8]);
    rowLabel(label, std::nullopt);
    return rowEnd(row);
}

void sidebarFavorite(SidebarModel& m, std::uint64_t index, vodi::CallSite site) {
    const std::string& path = m.favorite_folders[index];
    // An exact comparison of two vault-relative paths: a subfolder of a favourite does not
    // highlight it.
    const bool selected = m.source == BrowserSource::folder && m.current_folder == path;
    SidebarRowBox row = rowBegin(m, site, index, selected);
    sidebarLeadingIcon("favorite folder", kIconFavoriteFolder, iconTint(m.palette, selected, 17));
    favNameLabel(*row.box, lastComponent(path), labelTint(m.palette, selected));
    if (m.favorites_removable && favoriteRemoveClicked(*row.box, index))
        m.favorite_change = FavoriteChange{FavoriteChangeKind::remove_folder, index, {}};
    if (rowEnd(row)) m.view_action = ViewAction{ViewActionKind::favorite_folder, index, {}};
}

void sidebarFavFile(SidebarModel& m, std::uint64_t index, vodi::CallSite site) {
    // Apart from the folders' ids, which count from 0 under the same parent.
    const std::uint64_t id_extra = index + 100000;
    SidebarRowBox row = rowBegin(m, site, id_extra, false);
    sidebarLeadingIcon("favorite file", kIconFavoriteFile, m.palette.colors[8]);
    favNameLabel(*row.box, lastComponent(m.favorite_files[index]), std::nullopt);
    if (m.favorites_removable && favoriteRemoveClicked(*row.box, id_extra))
        m.favorite_change = FavoriteChange{FavoriteChangeKind::remove_file, index, {}};
    // Requests use the plain position in favorite_files, not the shifted id: the third file has
    // row id 100002 but asks for index 2.
    if (rowEnd(row)) m.view_action = ViewAction{ViewActionKind::favorite_file, index, {}};
}

void sidebarSavedSearch(SidebarModel& m, std::uint64_t index, vodi::CallSite site) {
    const std::string& query = m.saved_searches[index];
    // Only the search that shows: another query typed leaves it behind.
    const bool selected = m.source == BrowserSource::search && m.active_query == query;
    SidebarRowBox row = rowBegin(m, site, index, selected);
    sidebarLeadingIcon("saved search", kIconSavedSearch, iconTint(m.palette, selected, 8));
    favNameLabel(*row.box, query, labelTint(m.palette, selected));
    if (m.saved_searches_editable) {
        static constexpr std::array<std::string_view, 1> kItems = {"Remove saved search"};
        // The removal names the query by its text rather than by its position, so it holds even if
        // the list has changed by the time it is applied.
        if (rowMenu(*row.box, index, kItems)) m.saved_search_removal = query;
    }
    if (rowEnd(row)) m.view_action = ViewAction{ViewActionKind::saved_search, index, {}};
}

void sidebarTagRow(SidebarModel& m, std::uint64_t index, vodi::CallSite site) {
    const std::string& name = m.tags[index];
    // With no current tag the optional is empty and equals no index, so no row is selected.
    const bool selected = m.source == BrowserSource::tag && m.current_tag == index;
    SidebarRowBox row = rowBegin(m, site, index, selected);
    sidebarLeadingIcon("tag", kIconTag, iconTint(m.palette, selected, 8));
    // The counts may be fewer than the tags; a tag past their end gets 0, which draws no number
    // and leaves its name the full 148. A count whose digits measure 20 takes 28 with its gap and
    // leaves 120.
    const std::uint64_t count = index < m.tag_counts.size() ? m.tag_counts[index] : 0;
    // A long tag name ends in "…" beside its count, as a favourite's does:
    // it would otherwise widen the sidebar and push the main pane, search
    // box and all, out of a small window.
    fittedRowLabel(*row.box, name, labelTint(m.palette, selected), kFavNameWidth - sidebarCountWidth(count));
    sidebarCount(count, iconTint(m.palette, selected, 8));
    if (m.tags_editable) {
        // The order is tied to the test below: position 0 means rename and anything else means
        // delete, so a new or moved item needs that test changed as well.
        static constexpr std::array<std::string_view, 2> kItems = {"Rename tag…", "Delete tag"};
        if (std::optional<std::size_t> chosen = rowMenu(*row.box, index, kItems))
            m.tag_request = TagRequest{name, *chosen == 0 ? OpKind::rename_tag : OpKind::delete_tag};
    }
    if (rowEnd(row)) m.view_action = ViewAction{ViewActionKind::tag, index, {}};
}

}  // namespace ridaz
