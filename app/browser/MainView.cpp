#include "app/browser/MainView.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "app/browser/AllFilesView.hpp"
#include "app/browser/BrowserActions.hpp"
#include "app/browser/BrowserListing.hpp"
#include "app/browser/BrowserTable.hpp"
#include "app/browser/SidebarIcons.hpp"
#include "app/browser/TableGrid.hpp"
#include "app/browser/TableCells.hpp"
#include "app/browser/TableRow.hpp"
#include "app/browser/ViewIcons.hpp"
#include "app/shell/AppJobs.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/TextFit.hpp"
#include "core/foundation/Error.hpp"
#include "core/index/MetadataEdits.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/storage/FileSystem.hpp"
#include "vodi/core/Animation.hpp"
#include "vodi/core/WidgetData.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz {

namespace {

constexpr float kTitleTextSize = 11;
constexpr float kSearchTextSize = 10;
constexpr std::size_t kStarOff = 7;     // palette: secondary text
constexpr std::size_t kWarmAccent = 17; // palette: favourites
constexpr std::size_t kSaveSearchOff = 8;

// The main table's columns; All files adds the location.
constexpr std::array<ColumnKind, 4> kMainLayout{ColumnKind::name, ColumnKind::date, ColumnKind::size,
                                                ColumnKind::type};

// What the pane reads once before it draws (steps 2 and 3).
struct PaneState {
    BrowserSource source = BrowserSource::folder;
    std::string_view rel_folder;                     // empty at the vault folder itself
    std::optional<std::uint64_t> favorite_folder;    // rel_folder's place in favorite_folders
    std::string_view tag_name;
    std::string_view query;
    bool session = false;
    bool query_saved = false;                        // the search source's query is a saved search
};

// What the toolbar recorded for the pane to carry out once it is drawn.
struct ToolbarRequests {
    std::optional<ViewAction> view_action;
    std::optional<FavoriteChange> favorite_change;
    std::optional<std::string> submitted;  // the search box's text when its pause ran out
    bool save_search_clicked = false;
    bool import_clicked = false;
};

ViewAction viewAction(ViewActionKind kind) {
    ViewAction action;
    action.kind = kind;
    return action;
}

FavoriteChange favoriteChange(FavoriteChangeKind kind, std::uint64_t index = 0) {
    FavoriteChange change;
    change.kind = kind;
    change.index = index;
    return change;
}

std::optional<std::uint64_t> positionOf(std::span<const std::string> list, std::string_view item) {
    const auto found = std::ranges::find(list, item);
    if (found == list.end()) return std::nullopt;
    return static_cast<std::uint64_t>(found - list.begin());
}

PaneState readPaneState(const AppState& app) {
    const BrowserListing& b = app.browser;
    PaneState s;
    s.source = b.source;
    s.rel_folder = relativeToVault(app.vault.vaultPath, app.current_folder);
    if (!s.rel_folder.empty()) s.favorite_folder = positionOf(app.favorite_folders, s.rel_folder);
    if (b.current_tag && *b.current_tag < b.tag_list.size()) s.tag_name = b.tag_list[*b.current_tag];
    s.query = b.active_query;
    s.session = sessionOpen(app);
    if (s.source == BrowserSource::search) s.query_saved = positionOf(b.saved_searches, s.query).has_value();
    return s;
}

// Blanks, tabs, carriage returns and line feeds off both ends.
std::string_view trimSearchText(std::string_view text) {
    constexpr std::string_view kBlank = " \t\r\n";
    const std::size_t first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// An icon before a toolbar title (search, all files), in the title's colour.
void titleIcon(std::string_view name, std::span<const std::uint8_t> tvg, vodi::CallSite src) {
    vodi::Options o;
    o.gravity_y = 0.5f;
    vodi::showIcon(name, tvg, o, src);
}

void titleText(vodi::CallSite src, std::string_view text, std::uint64_t idExtra = 0) {
    vodi::Options o;
    o.gravity_y = 0.5f;
    o.id_extra = idExtra;
    textLine(src, text, FontRole::body, kTitleTextSize, std::nullopt, o);
}

// What the star and the search box keep beside the crumbs, at the least.
constexpr float kToolbarRestMinWidth = 200;
// The star and the save-search button: an icon, its padding and the room to
// its right; their width with that room (the icon style has no border).
constexpr float kToolbarIconSize = 18;
constexpr float kToolbarIconPadding = 4;
constexpr float kToolbarIconMargin = 8;
constexpr float kToolbarIconButtonWidth = kToolbarIconSize + 2 * kToolbarIconPadding + kToolbarIconMargin;

// The look of a plain button: its font and what it adds around its text.
struct PlainButtonLook {
    vodi::Font font;
    float chrome = 0;  // margins, border and padding, left and right
};

PlainButtonLook plainButtonLook() {
    const vodi::Options o =
        vodi::optionsMergeOver(vodi::defaults::button, buttonOptions(palette_current, ButtonStyle::plain));
    PlainButtonLook look{o.font ? *o.font : vodi::currentWindow().theme.font_body, 0};
    for (const std::optional<vodi::Rect>& r : {o.margin, o.border, o.padding})
        if (r) look.chrome += r->x + r->w;
    return look;
}

// How wide a plain button showing `text` is, its margins included.
float plainButtonWidth(std::string_view text) {
    const PlainButtonLook look = plainButtonLook();
    return vodi::fontMeasureText(look.font, text).w + look.chrome;
}

// The least room the current folder's crumb keeps for its name, so that a
// small window still shows its start.
constexpr float kLastCrumbMinText = 48;

// The Up button and the crumbs of the current folder (B3). A path longer
// than the toolbar's room leaves its first crumbs out, behind one that
// lists the last folder left out, so the star and the search box keep
// their place.
void renderCrumbs(const AppState& app, ToolbarRequests& r, const vodi::BoxWidget& bar) {
    if (styledButton(std::source_location::current(), "Up", ButtonStyle::plain))
        r.view_action = viewAction(ViewActionKind::up);
    const std::vector<PathCrumb>& crumbs = app.browser.crumbs;
    const float room = bar.remaining.w - kToolbarRestMinWidth;
    const float slash = vodi::fontMeasureText(themeFont(FontRole::body, kTitleTextSize), "/").w;
    const float gap = plainButtonWidth("\u2026");
    // The current folder always shows; a name longer than the room ends in
    // "…" rather than pushing the search box out of the window.
    std::string last;
    if (!crumbs.empty()) {
        const PlainButtonLook look = plainButtonLook();
        const float slash_before = crumbs.size() > 1 ? slash : 0;
        last = fitWithEllipsis(crumbs.back().name, look.font,
                               std::max(room - slash_before - look.chrome, kLastCrumbMinText));
    }
    auto shown = [&](std::size_t i) { return i + 1 == crumbs.size() ? std::string_view(last) : crumbs[i].name; };
    std::size_t first = crumbs.size();
    float used = 0;
    for (; first > 0; --first) {
        const float w = plainButtonWidth(shown(first - 1)) + (first - 1 > 0 ? slash : 0);
        if (first < crumbs.size() && used + w + (first - 1 > 0 ? gap : 0) > room) break;
        used += w;
    }
    // The button for the folders left out, where it fits beside the current
    // one (Up leads there too).
    const bool gap_shown = first > 0 && used + gap <= room;
    auto go = [&](std::size_t i) {
        require(crumbs[i].end <= app.current_folder.size(), "renderMain: a crumb ends past the current folder");
        ViewAction action = viewAction(ViewActionKind::folder);
        action.path = std::string_view(app.current_folder).substr(0, crumbs[i].end);
        r.view_action = action;  // the last click of the frame wins
    };
    if (gap_shown) {
        vodi::Options o;
        o.gravity_y = 0.5f;
        if (styledButton(std::source_location::current(), "\u2026", ButtonStyle::plain, o)) go(first - 1);
    }
    for (std::size_t i = first; i < crumbs.size(); ++i) {
        vodi::Options o;
        o.id_extra = i;  // equal names in one path stay apart
        o.gravity_y = 0.5f;
        if (i > 0 && (i > first || gap_shown)) titleText(std::source_location::current(), "/", i);
        if (styledButton(std::source_location::current(), shown(i), ButtonStyle::plain, o)) go(i);
    }
}

// A title that leaves the search box its room beside it, as the crumbs do:
// a long tag name or query ends in "…" rather than pushing the search box
// out of the window.
// `beside` is what else stands with the search box (the save-search button).
void fittedTitleText(vodi::CallSite src, std::string_view text, const vodi::BoxWidget& bar, float beside = 0) {
    const float room =
        bar.remaining.w - kToolbarRestMinWidth - beside - vodi::optionsPads(vodi::defaults::label).w;
    titleText(src, fitWithEllipsis(text, themeFont(FontRole::body, kTitleTextSize), room));
}

// The source's title (B2), or Up and the crumbs for a folder (B3).
void renderSourceTitle(const AppState& app, const PaneState& s, ToolbarRequests& r, const vodi::BoxWidget& bar) {
    switch (s.source) {
        case BrowserSource::folder: renderCrumbs(app, r, bar); return;
        case BrowserSource::tag:
            fittedTitleText(std::source_location::current(), "Tag: " + std::string(s.tag_name), bar);
            return;
        case BrowserSource::search:
            titleIcon("search", kIconSavedSearch, std::source_location::current());
            fittedTitleText(std::source_location::current(), "Search: " + std::string(s.query), bar,
                            s.session && !s.query.empty() ? kToolbarIconButtonWidth : 0);
            return;
        case BrowserSource::all_files:
            titleIcon("all files", kIconAllFiles, std::source_location::current());
            titleText(std::source_location::current(), "All files");
            return;
    }
    fatal("renderMain: source outside the set");
}

// The star and the save-search button share one look: an icon button of
// 18 by 18 with room to its right.
bool toolbarIconButton(vodi::CallSite src, std::string_view name, std::span<const std::uint8_t> tvg,
                       std::size_t paletteEntry) {
    vodi::Options o = buttonOptions(palette_current, ButtonStyle::icon);
    o.padding = sides(kToolbarIconPadding);
    o.min_size_content = vodi::Size{kToolbarIconSize, kToolbarIconSize};
    o.margin = vodi::Rect{0, 0, kToolbarIconMargin, 0};
    o.gravity_y = 0.5f;
    o.color_text = palette_current.colors[paletteEntry];
    return vodi::buttonIcon(src, name, tvg, o);
}

constexpr std::string_view kSearchHint = "Search your vault…";

// The search box (B7) and its pause (B8): the text is submitted in the frame
// in which 150 ms have passed since its last change.
std::optional<std::string> renderSearchBox(AppState& app) {
    vodi::Options boxOptions;
    boxOptions.expand = vodi::Expand::horizontal;
    boxOptions.gravity_y = 0.5f;
    vodi::BoxWidget& holder = layoutBox(std::source_location::current(), vodi::Direction::horizontal, boxOptions);
    vodi::Options o;
    o.expand = vodi::Expand::horizontal;
    o.font = themeFont(FontRole::body, kSearchTextSize);
    o.padding = vodi::Rect{12, 6, 12, 6};
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 1000, 1000});
    // In a small window the box may be narrower than its hint: the hint
    // then ends in "…" inside it rather than running under its edge.
    const vodi::Options entry_look = vodi::optionsMergeOver(vodi::defaults::text_entry, o);
    const float hint_room = vodi::contentRect(holder.wd).w - vodi::optionsPads(entry_look).w;
    const std::string hint = hint_room > 0 ? fitWithEllipsis(kSearchHint, *o.font, hint_room) : std::string(kSearchHint);
    // One byte short of the field, so the text always ends at a zero byte.
    const std::span<char> field(app.search_text.data(), app.search_text.size() - 1);
    const FieldEntry entry = fieldEntry(std::source_location::current(), field, false, o, hint);
    vodi::boxDeinit(holder);

    vodi::Window& win = vodi::currentWindow();
    if (entry.text_changed) {
        if (Status started = vodi::timerStart(win, entry.id, kSearchDebounceUs); !started)
            vodi::logTimerFailed(started.error(), entry.id);
        return std::nullopt;
    }
    if (!vodi::timerDone(win, entry.id)) return std::nullopt;
    try {
        return std::string(fieldView(app.search_text));
    } catch (const std::bad_alloc&) {
        return std::nullopt;  // this pause's search is dropped
    }
}

// B1 to B8: draws the toolbar and returns what it recorded.
ToolbarRequests renderToolbar(AppState& app, const PaneState& s) {
    ToolbarRequests r;
    vodi::Options barOptions;
    barOptions.padding = sides(4);
    barOptions.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& bar = layoutBox(std::source_location::current(), vodi::Direction::horizontal, barOptions);

    vodi::ButtonLabelAndIconArgs import;
    import.label = " Import";  // the blank keeps the label off the icon
    import.tvg = kIconImport;
    import.name = "import";
    import.icon_first = true;
    r.import_clicked = vodi::buttonLabelAndIcon(std::source_location::current(), import,
                                                buttonOptions(palette_current, ButtonStyle::secondary));

    renderSourceTitle(app, s, r, bar);

    vodi::Options restOptions;
    restOptions.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& rest = layoutBox(std::source_location::current(), vodi::Direction::horizontal, restOptions);
    if (s.source == BrowserSource::folder && !s.rel_folder.empty()) {
        if (!s.favorite_folder) {
            if (toolbarIconButton(std::source_location::current(), "star", kIconStarOutline, kStarOff))
                r.favorite_change = favoriteChange(FavoriteChangeKind::add_current_folder);
        } else if (toolbarIconButton(std::source_location::current(), "unstar", kIconStarFilled, kWarmAccent)) {
            r.favorite_change = favoriteChange(FavoriteChangeKind::remove_folder, *s.favorite_folder);
        }
    }
    if (s.session && s.source == BrowserSource::search && !s.query.empty())
        r.save_search_clicked = toolbarIconButton(std::source_location::current(), "save search", kIconSaveSearch,
                                                  s.query_saved ? kWarmAccent : kSaveSearchOff);
    r.submitted = renderSearchBox(app);
    vodi::boxDeinit(rest);
    vodi::boxDeinit(bar);
    return r;
}

// B11: a submitted search text becomes the active query, or, emptied while
// a search shows, takes the browser back to the vault folder.
void takeSubmittedSearch(AppState& app, BrowserSource source, std::string_view submitted) {
    BrowserListing& b = app.browser;
    const std::string_view text = trimSearchText(submitted);
    if (text.empty()) {
        if (source != BrowserSource::search) return;
        b.active_query.clear();
        applyViewAction(app, viewAction(ViewActionKind::browse));
        return;
    }
    if (source == BrowserSource::search && text == b.active_query) return;
    try {
        b.active_query.assign(text);
    } catch (const std::bad_alloc&) {
        return;  // the old query stays
    }
    applyViewAction(app, viewAction(ViewActionKind::search));
}

// B9 to B13, in that order, once the toolbar is drawn. `s` was read before
// the toolbar drew, so the save-search button removes what it showed saved.
void carryOut(AppState& app, const PaneState& s, ToolbarRequests& r) {
    if (r.view_action) applyViewAction(app, *r.view_action);
    if (r.favorite_change) app.favorite_change = std::move(*r.favorite_change);
    if (r.submitted) takeSubmittedSearch(app, s.source, *r.submitted);
    if (r.save_search_clicked) {
        // A copy: removing the saved entry must not pull the query from under the call.
        const std::string query = app.browser.active_query;
        savedSearchToggle(app, query, s.query_saved);
    }
    if (r.import_clicked) app.import_requested = true;
}

// R1 to R4: one row per listing entry, in listing order.
void buildMainRows(AppState& app) {
    std::vector<TableRow>& rows = app.main_rows;
    rows.clear();
    try {
        rows.reserve(app.browser.listing.size());
    } catch (const std::bad_alloc&) {
        // appendRow grows the list as far as memory allows.
    }
    for (const MirrorEntry& entry : app.browser.listing) appendRow(rows, tableRowFor(app, entry));
}

void renderListingTable(AppState& app, bool session) {
    buildMainRows(app);
    TableView view;
    view.rows = app.main_rows;
    view.source = app.browser.source;
    if (app.browser.listing_error) view.listing_error = *app.browser.listing_error;
    view.hint = kListingHint;
    view.layout = kMainLayout;
    view.widths = &app.main_widths;
    view.widths_marker = &app.main_widths_marker;
    view.palette = &palette_current;
    view.allow_favorites = true;
    view.allow_folder_tags = session;
    view.allow_changes = true;
    renderTable(app, view);
    app.main_rows.clear();  // they borrow from the listing, which may change before the next frame
}

// ---- The action tail's steps ------------------------------------------------------------------

// The parent of `folder` (trailing separators ignored), or none when it has
// no separator.
std::optional<std::string_view> parentFolder(std::string_view folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    if (slash == 0) return folder.substr(0, 1);
    return folder.substr(0, slash);
}

template <class T>
const T* at(const std::vector<T>& list, std::uint64_t index) {
    return index < list.size() ? &list[index] : nullptr;
}

void runUp(AppState& app) {
    // Up never leaves the vault: at its top, or in a folder that is not
    // below it, there is nothing to go up to.
    if (app.browser.source != BrowserSource::folder) return;
    if (relativeToVault(app.vault.vaultPath, app.current_folder).empty()) return;
    const std::optional<std::string_view> parent = parentFolder(app.current_folder);
    listFolder(app, parent ? *parent : std::string_view(app.vault.vaultPath));
}

void runSavedSearch(AppState& app, std::uint64_t index) {
    const std::string* query = at(app.browser.saved_searches, index);
    if (query == nullptr) return;
    try {
        std::string copy = *query;
        fieldSet(app.search_text, copy);
        app.browser.active_query = std::move(copy);
    } catch (const std::bad_alloc&) {
        return;
    }
    runSearch(app);
}

// The folder or document of a favourite list as an absolute path; none when
// the index is outside the list.
std::optional<std::string> favoritePath(const AppState& app, const std::vector<std::string>& list,
                                        std::uint64_t index) {
    const std::string* rel = at(list, index);
    if (rel == nullptr) return std::nullopt;
    return pathJoin(app.vault.vaultPath, *rel);
}

// ---- Favourite changes ------------------------------------------------------------------------

FavEdit favEdit(FavKind kind, std::string path, bool favorited) {
    FavEdit edit;
    edit.present = true;
    edit.kind = kind;
    edit.path = std::move(path);
    edit.favorited = favorited;
    return edit;
}

// Sets a folder's favourite flag in the adopted index and the browser's
// views, keeping its tags; queues the edit, which changes only the flag on
// the server.
void setFolderFavorite(AppState& app, const std::string& rel, bool favorited) {
    FolderEntry* entry = app.adopted_index->folders.find(rel);
    if (entry == nullptr) entry = &app.adopted_index->folders.put(rel, FolderEntry{});
    entry->favorited = favorited;
    FavEdit edit = favEdit(FavKind::folder_favorite, rel, favorited);
    if (FolderMeta* meta = app.browser.folder_meta.find(rel))
        meta->favorited = favorited;
    else
        app.browser.folder_meta.put(rel, FolderMeta{entry->tags, favorited});
    rebuildFavoriteLists(app);
    app.fav_queue.push_back(std::move(edit));
}

// The same for a document, found by its vault-relative path.
void setDocFavorite(AppState& app, const std::string& rel, bool favorited) {
    const auto [folder, filename] = splitVaultPath(rel);
    if (std::optional<std::string> id = findDocByPath(*app.adopted_index, folder, filename))
        if (DocEntry* doc = app.adopted_index->docs.find(*id)) doc->favorited = favorited;
    if (DocMeta* meta = app.browser.doc_meta.find(rel)) meta->favorited = favorited;
    rebuildFavoriteLists(app);
    app.fav_queue.push_back(favEdit(FavKind::file_favorite, rel, favorited));
}

}  // namespace

void renderMain(AppState& app) {
    vodi::Options paneOptions;
    paneOptions.expand = vodi::Expand::both;
    vodi::BoxWidget& pane = layoutBox(std::source_location::current(), vodi::Direction::vertical, paneOptions);
    const PaneState s = readPaneState(app);
    ToolbarRequests requests = renderToolbar(app, s);
    carryOut(app, s, requests);
    // All files draws its own view with its own rows; none are built here.
    if (s.source == BrowserSource::all_files) renderAllFiles(app);
    else renderListingTable(app, s.session);
    vodi::boxDeinit(pane);
}

void savedSearchToggle(AppState& app, std::string_view query, bool remove) {
    if (!sessionOpen(app)) return;
    std::vector<std::string>& saved = app.browser.saved_searches;
    const auto found = std::ranges::find(saved, query);
    try {
        if (remove) {
            if (found == saved.end()) return;
            FavEdit edit = favEdit(FavKind::remove_saved_search, {}, false);
            edit.query = *found;
            saved.erase(found);
            app.fav_queue.push_back(std::move(edit));
            return;
        }
        if (query.empty() || found != saved.end()) return;
        saved.emplace_back(query);
        FavEdit edit = favEdit(FavKind::add_saved_search, {}, false);
        edit.query.assign(query);
        app.fav_queue.push_back(std::move(edit));
    } catch (const std::bad_alloc&) {
        // What was done before stays done; the request ends here.
    }
}

// The search box holds the search on screen: once a folder, a tag or All
// files shows instead, text left in it would read as what filters them.
void clearSearchBoxUnlessSearching(AppState& app) {
    if (app.browser.source != BrowserSource::search) fieldSet(app.search_text, "");
}

void runBrowserCommand(AppState& app) {
    if (!app.browser_command) return;
    BrowserCommand command = std::move(*app.browser_command);
    app.browser_command.reset();
    switch (command.kind) {
        case BrowserCommandKind::up: runUp(app); break;
        case BrowserCommandKind::refresh: refreshListing(app); return;
        case BrowserCommandKind::all_files:
            clearSelection(app);
            app.table.sort_direction = vodi::SortDirection::unsorted;
            listAllFiles(app);
            break;
        case BrowserCommandKind::search: runSearch(app); return;
        case BrowserCommandKind::saved_search: runSavedSearch(app, command.index); return;
        case BrowserCommandKind::tag: listTagDocs(app, command.index); break;
        case BrowserCommandKind::folder: listFolder(app, command.path); break;
        case BrowserCommandKind::favorite_folder:
            if (auto path = favoritePath(app, app.favorite_folders, command.index)) listFolder(app, *path);
            break;
        case BrowserCommandKind::favorite_file:
            if (auto path = favoritePath(app, app.favorite_docs, command.index)) openDocument(app, *path);
            return;
        default: fatal("runBrowserCommand: command outside the set");
    }
    clearSearchBoxUnlessSearching(app);
}

void runFavoriteChange(AppState& app) {
    if (!app.favorite_change) return;
    FavoriteChange change = std::move(*app.favorite_change);
    app.favorite_change.reset();
    // The favourite lists and the flags shown come from the index's copy.
    if (!sessionOpen(app) || !app.adopted_index) return;
    switch (change.kind) {
        case FavoriteChangeKind::add_current_folder: {
            if (app.browser.source != BrowserSource::folder) return;
            const std::string rel(relativeToVault(app.vault.vaultPath, app.current_folder));
            if (rel.empty() || positionOf(app.favorite_folders, rel)) return;
            setFolderFavorite(app, rel, true);
            return;
        }
        case FavoriteChangeKind::remove_folder: {
            const std::string* rel = at(app.favorite_folders, change.index);
            if (rel == nullptr) return;
            setFolderFavorite(app, std::string(*rel), false);  // the list is rebuilt meanwhile
            return;
        }
        case FavoriteChangeKind::add_file: {
            const DocMeta* meta = app.browser.doc_meta.find(change.path);
            if (meta == nullptr || meta->favorited) return;
            setDocFavorite(app, change.path, true);
            return;
        }
        case FavoriteChangeKind::remove_file: {
            const std::string* rel = at(app.favorite_docs, change.index);
            if (rel == nullptr) return;
            setDocFavorite(app, std::string(*rel), false);
            return;
        }
    }
    fatal("runFavoriteChange: change outside the set");
}

}  // namespace ridaz
