/*
 * Keeps the import dialog's state, draws it, and copies chosen files and folders into the vault.
 * Drops and picker answers pass through importAddItem into app.import_state. Drawing changes no
 * list; it only sets flags in app.import_requests, which takeImportRequests acts on afterwards, so
 * nothing is erased or closed while widgets still refer to it. runImport then copies each item,
 * queues its tags and description, closes the dialog and reports what was skipped or failed. Files
 * are written under a temporary name and moved into place without replacing anything.
 */
#include "app/modals/ImportDialog.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <source_location>
#include <span>
#include <variant>

#include "app/browser/BrowserListing.hpp"
#include "app/browser/TableCells.hpp"
#include "app/browser/TableIcons.hpp"
#include "app/modals/MovePicker.hpp"
#include "app/shell/AppState.hpp"
#include "app/shell/FormWidgets.hpp"
#include "app/shell/GuiSettings.hpp"
#include "app/shell/Palette.hpp"
#include "app/shell/TextFit.hpp"
#include "core/foundation/Log.hpp"
#include "core/index/MetadataWorkers.hpp"
#include "core/storage/FileSystem.hpp"
#include "vodi/core/DialogToast.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/core/WidgetData.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz {

namespace {

constexpr std::size_t kMutedText = 8;
// An index into palette_current.colors, used for the drop overlay's border and icon.
constexpr std::size_t kAccent = 9;
constexpr std::size_t kErrorText = 23;
// Bytes asked for per read. A larger file goes through the same buffer again and again, so memory
// use does not grow with file size.
constexpr std::size_t kCopyChunk = 65'536;
// Counted in bytes, and the limit itself is already too long: a text of 159 bytes is shown, one of
// 160 is replaced by a general sentence.
constexpr std::size_t kResultTextLimit = 160;

constexpr std::string_view kNothingSelected = "Nothing selected.";

// Trailing slashes go first, so "/home/docs/" gives "docs" and not an empty name. The size test
// keeps a lone "/", for which the result is empty. The view points into the caller's text.
std::string_view lastPathComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/v/a.txt" gives "/v", "/a" gives "/", and a bare "a" gives ".". Trailing slashes are not
// removed here, so "/v/a/" would give "/v/a"; callers pass joined paths that end in a name.
std::string_view parentPath(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

bool importOpen(const AppState& app) { return app.import_state && app.import_state->open; }

// Must be called straight after the failing system call, before another call can overwrite errno.
Error errnoError() { return errorFromErrno(errno); }

// Writes all of `bytes`, going on after short writes and interruptions.
Status writeAll(int fd, const char* bytes, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, bytes, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoError());
        }
        // After a short write the rest is still owed: if 40,000 of 65,536 bytes were taken, the
        // pointer moves on by 40,000 and 25,536 remain.
        bytes += n;
        size -= static_cast<std::size_t>(n);
    }
    return {};
}

// Copies from the current offsets until read reports the end. On an error the output keeps what
// was written so far, so the caller has to discard it.
Status copyBytes(int from, int to) {
    std::vector<char> chunk(kCopyChunk);
    for (;;) {
        const ssize_t n = ::read(from, chunk.data(), chunk.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errnoError());
        }
        // Zero from read is the end of the file, not an error; an empty source succeeds here on
        // the first pass.
        if (n == 0) return {};
        if (auto written = writeAll(to, chunk.data(), static_cast<std::size_t>(n)); !written) return written;
    }
}

// Puts the finished temporary file at `target` unless something is there
// already, also a link that leads nowhere. Filesystems without the
// no-replace rename get a hard link, which refuses an existing name too.
Status placeWithoutReplacing(const std::string& temp, const std::string& target) {
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return {};
    // Only these two codes mean that the rename flag is not supported. Any other, such as EEXIST
    // for an occupied name, is the final answer and must not fall through to the link.
    if (errno != EINVAL && errno != ENOSYS) return fail(errnoError());
    // After a successful link the file has two names, so the temporary one is removed next. When
    // the link fails the temporary file stays, and copyImportFile removes it.
    if (::link(temp.c_str(), target.c_str()) != 0) return fail(errnoError());
    (void)::unlink(temp.c_str());
    return {};
}

// Whether `inner` is `outer` or lies below it, both resolved on disk.
bool insideResolved(const std::string& outer, const std::string& inner) {
    char outer_real[PATH_MAX];
    char inner_real[PATH_MAX];
    if (!::realpath(outer.c_str(), outer_real) || !::realpath(inner.c_str(), inner_real)) return false;
    const std::string_view o(outer_real);
    const std::string_view i(inner_real);
    // The root already ends in a slash, so the test below would look one character too far: for
    // "/home" it would find "h" where it expects "/".
    if (o == "/") return true;
    // The slash test keeps siblings apart: "/a/bc" starts with "/a/b" but is not below it. The
    // index is in range because an equal path was accepted just before, so here the inner one is
    // longer.
    return i == o || (i.starts_with(o) && i[o.size()] == '/');
}

// The destination as an absolute folder, or none when it does not name one
// inside the vault.
std::optional<std::string> destinationFolder(const AppState& app, std::string_view destination) {
    // An empty destination is valid and means the vault folder itself. This only builds the path;
    // runImport creates the folder.
    if (!importDestinationValid(destination)) return std::nullopt;
    return destination.empty() ? app.vault.vaultPath : pathJoin(app.vault.vaultPath, destination);
}

void logCopyFailure(const std::string& source, Error error) {
    logError("import: could not copy " + source + ": " + std::string(errorName(error)));
}

}  // namespace

// ---- The record ---------------------------------------------------------------------------

void openImportState(AppState& app) {
    // The old dialog is closed first, which discards its list and any picker answers still queued
    // for it. pickerDialogOpened then gives the new dialog its own serial.
    resetImportState(app);
    app.import_state.emplace();
    pickerDialogOpened(app.picker);
}

void resetImportState(AppState& app) {
    // Makes a second call harmless, which takeImportRequests relies on when an import and a cancel
    // fall in the same frame. References into the state are dead after the reset below.
    if (!app.import_state) return;
    app.import_state.reset();
    pickerDialogClosed(app.picker);
}

void importAddItem(AppState& app, std::string_view path, bool is_dir) {
    if (!importOpen(app)) return;
    std::vector<ImportItem>& items = app.import_state->items;
    // Paths are compared as exact text, so "/a" and "/a/" count as two items. A repeat returns
    // silently; callers notice an addition by comparing the list's size before and after.
    for (const ImportItem& item : items)
        if (item.path == path) return;
    try {
        items.push_back(ImportItem{std::string(path), is_dir});
    } catch (const std::bad_alloc&) {
        // The item is dropped; the list stays as it was.
    }
}

// ---- Destinations -------------------------------------------------------------------------

bool importDestinationValid(std::string_view rel) {
    if (rel.empty()) return true;
    // The destination is joined to the vault path, so an absolute one is refused. A zero byte is
    // refused because system calls would end the path there.
    if (rel.front() == '/' || rel.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    // The comparison includes the end so that a trailing slash is caught. In "a/b/" the start
    // reaches 4, equal to the size, and the empty last segment is refused; in "a/b" it reaches 4
    // with size 3 and the loop ends.
    while (start <= rel.size()) {
        std::size_t end = rel.find('/', start);
        if (end == std::string_view::npos) end = rel.size();
        const std::string_view segment = rel.substr(start, end - start);
        // Refusing ".." keeps the path from climbing out of the vault by its text. Empty segments,
        // as in "a//b", and "." are refused too, so a folder has one spelling.
        if (segment.empty() || segment == "." || segment == "..") return false;
        start = end + 1;
    }
    return true;
}

// A refused destination leaves the previous one in place. NotFound means that no dialog is open,
// InvalidData that the path breaks the rules above.
Status importSetDestination(AppState& app, std::string_view rel) {
    if (!importOpen(app)) return fail(Error::NotFound);
    if (!importDestinationValid(rel)) return fail(Error::InvalidData);
    app.import_state->destination.assign(rel);
    return {};
}

// ---- Items coming in ----------------------------------------------------------------------------

void consumeFileDrops(AppState& app) {
    bool added = false;
    // Picker answers are taken before the screen check below, so they reach an open dialog even
    // when drops are being ignored.
    if (importOpen(app)) {
        for (const PickedItem& item : takePickedItems(app)) {
            const std::size_t before = app.import_state->items.size();
            importAddItem(app, item.path, item.is_dir);
            added = added || app.import_state->items.size() > before;
        }
    }
    // Over the lock screen, the registration screens or a modal the overlay
    // would promise an import that cannot happen.
    if (!sessionOpen(app) || app.screen != Screen::browsing || app.modal || !app.window) {
        // Cleared here because the events that would end the hover are not read on this path, and
        // the overlay would otherwise stay up.
        app.drop_hover = false;
        if (added) vodi::refresh(app.window);
        return;
    }
    for (vodi::Event& e : app.window->events) {
        auto* drop = std::get_if<vodi::DropEvent>(&e.evt);
        if (!drop) continue;
        switch (drop->action) {
            case vodi::DropAction::begin:
            case vodi::DropAction::position: app.drop_hover = true; break;
            case vodi::DropAction::complete: app.drop_hover = false; break;
            case vodi::DropAction::data: {
                app.drop_hover = false;
                // Dropped text, relative paths and events already taken by something else are
                // passed over. The hover has ended by this point all the same.
                if (e.handled || drop->is_text || !drop->bytes.starts_with('/')) break;
                // A drop without an open dialog opens one. Later paths find it open and join the
                // same list.
                if (!importOpen(app)) openImportState(app);
                const std::size_t before = app.import_state->items.size();
                importAddItem(app, drop->bytes, opensAsFolder(drop->bytes));
                added = added || app.import_state->items.size() > before;
                // Marked even when the path was a repeat and added nothing: the drop has still
                // been dealt with.
                vodi::eventMarkHandled(e);
                break;
            }
        }
    }
    if (added) vodi::refresh(app.window);
}

// ---- Drawing ------------------------------------------------------------------------------

namespace {

// Draws one item. A click on "Remove" only notes the index, since erasing here would shift the
// list under the loop that is drawing it.
void renderItemRow(AppState& app, const ImportItem& item, std::size_t at) {
    vodi::Options ro;
    // The rows all come from the same source line, so the index is what tells their widgets apart.
    ro.id_extra = at;
    ro.expand = vodi::Expand::horizontal;
    ro.padding = vodi::Rect{4, 2, 4, 2};
    vodi::BoxWidget& row = layoutBox(std::source_location::current(), vodi::Direction::horizontal, ro);
    // "Remove" keeps its room at the row's end; a long name takes what is
    // left, over as many lines as it needs.
    if (styledButton(std::source_location::current(), "Remove", ButtonStyle::plain, atRowEnd()))
        app.import_requests.remove = at;
    // Beside the "Remove" button the row is taller than the name: the tile
    // stands level with the name, not at the row's top.
    thumbTile(palette_current, item.is_dir, 0.5f);
    vodi::Options name;
    name.gravity_y = 0.5f;
    wrappedLines(std::source_location::current(), lastPathComponent(item.path), FontRole::body, 10, std::nullopt,
                 name);
    vodi::boxDeinit(row);
}

// Takes the caller's source location because rows created from a location inside this helper would
// all share one. The caller must close the box with boxDeinit.
vodi::BoxWidget& rowBox(vodi::CallSite src, float top) {
    vodi::Options o;
    o.expand = vodi::Expand::horizontal;
    o.padding = vodi::Rect{0, top, 0, 0};
    return layoutBox(src, vodi::Direction::horizontal, o);
}

}  // namespace

void renderImportDialog(AppState& app) {
    if (!importOpen(app)) return;
    ImportState& state = *app.import_state;
    ImportRequests& req = app.import_requests;

    // From here on each box is closed in the reverse order of opening, so an early return would
    // leave containers open.
    vodi::Options wo;
    wo.min_size_content = vodi::Size{440, 0};
    vodi::FloatingWindowWidget& fw = vodi::newFloatingWindow(std::source_location::current(), modalWindowInit(app), wo);
    vodi::Options bo;
    bo.padding = sides(12);
    bo.expand = vodi::Expand::both;
    vodi::BoxWidget& body = layoutBox(std::source_location::current(), vodi::Direction::vertical, bo);

    vodi::BoxWidget& header = rowBox(std::source_location::current(), 0);
    textLine(std::source_location::current(), "Import", FontRole::heading, 12);
    vodi::Options fill;
    // An expanding spacer takes the free width and pushes the button after it to the right edge.
    // The bottom row uses the same options.
    fill.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(std::source_location::current(), fill);
    if (styledButton(std::source_location::current(), "Cancel", ButtonStyle::plain)) req.cancel = true;
    vodi::boxDeinit(header);

    vodi::Options so;
    so.expand = vodi::Expand::both;
    so.min_size_content = vodi::Size{420, 160};
    // Capped, so that a long list scrolls here instead of pushing the tags
    // entry and "Import" out of the window.
    so.max_size_content = vodi::Size{vodi::kMaxSizeContentUnset, 280};
    so.margin = vodi::Rect{0, 8, 0, 8};
    vodi::ScrollAreaWidget& area = vodi::newScrollArea(std::source_location::current(), {}, so);
    // Not an early exit: the scroll area still has to be closed below, and the loop simply has
    // nothing to draw.
    if (state.items.empty()) {
        vodi::Options eo;
        eo.padding = sides(6);
        textLine(std::source_location::current(), "No items selected.", FontRole::body, 10, kMutedText, eo);
    }
    for (std::size_t i = 0; i < state.items.size(); ++i) renderItemRow(app, state.items[i], i);
    vodi::scrollAreaDeinit(area);

    // One system dialog picks files or folders, not both: two ways in.
    vodi::BoxWidget& adds = rowBox(std::source_location::current(), 0);
    if (styledButton(std::source_location::current(), "Add Files…", ButtonStyle::secondary)) req.add = PickKind::files;
    if (styledButton(std::source_location::current(), "Add Folder…", ButtonStyle::secondary))
        req.add = PickKind::folders;
    vodi::boxDeinit(adds);

    vodi::BoxWidget& location = rowBox(std::source_location::current(), 8);
    vodi::Options centred;
    centred.gravity_y = 0.5f;
    textLine(std::source_location::current(), "Location:", FontRole::body, 10, std::nullopt, centred);
    // The placeholder is for display only; the stored destination stays empty for the vault root.
    const std::string_view destination =
        state.destination.empty() ? std::string_view("(vault root)") : std::string_view(state.destination);
    // A folder too long for the room beside "Location:" and the hint ends
    // in "…", so the hint stays in the window. The room is unknown in the
    // window's first frame: the folder is then fitted to the first width
    // a wrapping text takes.
    constexpr std::string_view kChangeHint = "(click to change)";
    const vodi::Options button_options = buttonOptions(palette_current, ButtonStyle::plain);
    const float row_room = vodi::contentRect(location.wd).w;
    // What is left for the folder name once the label, the hint and the button's own padding are
    // taken off. With a row of 400, 60 used by "Location:", 110 for the hint and 12 of padding,
    // 218 remain. It has to be worked out after the label is laid and before the button is.
    const float room =
        (row_room > 0 ? row_room : kFirstWrapWidth) - location.total_along - labelWidth(kChangeHint, FontRole::body, 9) -
        vodi::optionsPads(vodi::optionsMergeOver(vodi::defaults::button, button_options)).w;
    // The name must be measured in the font the button draws with, or the fitted text could still
    // be too wide.
    const vodi::Font button_font = button_options.font.value_or(vodi::currentWindow().theme.font_body);
    const std::string shown = fitWithEllipsis(destination, button_font, room);
    if (styledButton(std::source_location::current(), shown, ButtonStyle::plain)) req.location = true;
    textLine(std::source_location::current(), kChangeHint, FontRole::body, 9, kMutedText, centred);
    vodi::boxDeinit(location);

    vodi::Options label;
    label.padding = vodi::Rect{0, 8, 0, 2};
    vodi::Options entry;
    entry.expand = vodi::Expand::horizontal;
    textLine(std::source_location::current(), "Tags (comma-separated):", FontRole::body, 10, std::nullopt, label);
    (void)fieldEntry(std::source_location::current(), std::span<char>(state.tags), false, entry);
    // The same condition as single_file in runImport. Text typed here stays in the state when a
    // second item joins the list, but is then neither shown nor used.
    if (state.items.size() == 1 && !state.items.front().is_dir) {
        textLine(std::source_location::current(), "Description:", FontRole::body, 10, std::nullopt, label);
        (void)fieldEntry(std::source_location::current(), std::span<char>(state.description), false, entry);
    }
    // Set by runImport when it is asked to import an empty list.
    if (!state.message.empty()) textLine(std::source_location::current(), state.message, FontRole::body, 10, kErrorText, label);

    vodi::BoxWidget& bottom = rowBox(std::source_location::current(), 12);
    (void)vodi::spacer(std::source_location::current(), fill);
    if (styledButton(std::source_location::current(), "Import", ButtonStyle::primary)) req.run = true;
    vodi::boxDeinit(bottom);
    if (modalTakeEscape(fw)) req.cancel = true;

    vodi::boxDeinit(body);
    vodi::floatingWindowDeinit(fw);
}

void renderDropOverlay(AppState& app) {
    // The flag is kept by consumeFileDrops, which runs over the window's events and clears it when
    // a drop ends or cannot be taken.
    if (!app.drop_hover) return;
    const auto& p = palette_current.colors;
    vodi::FloatingWindowInitOptions init;
    init.resize = false;
    vodi::Options wo;
    wo.padding = sides(24);
    wo.border = sides(2);
    wo.color_border = p[kAccent];
    wo.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 12, 12});
    vodi::FloatingWindowWidget& fw = vodi::newFloatingWindow(std::source_location::current(), init, wo);
    vodi::Options bo;
    bo.gravity_x = 0.5f;
    vodi::BoxWidget& body = layoutBox(std::source_location::current(), vodi::Direction::vertical, bo);
    vodi::Options icon;
    icon.min_size_content = vodi::Size{40, 40};
    icon.gravity_x = 0.5f;
    icon.color_text = p[kAccent];
    vodi::showIcon("drop", kIconDrop, icon);
    vodi::Options centred;
    centred.gravity_x = 0.5f;
    centred.padding = vodi::Rect{0, 8, 0, 0};
    textLine(std::source_location::current(), "Drop files to upload", FontRole::heading, 12, std::nullopt, centred);
    textLine(std::source_location::current(), "They'll be added to Incoming/", FontRole::body, 10, kMutedText, centred);
    vodi::boxDeinit(body);
    vodi::floatingWindowDeinit(fw);
}

// ---- The action tail ------------------------------------------------------------------------

void takeImportRequests(AppState& app) {
    ImportRequests& req = app.import_requests;
    // Worked out before the handlers run, because they clear these flags. It decides whether
    // another frame is needed to show the result.
    const bool any = app.import_requested || req.add || req.remove || req.location || req.run || req.cancel ||
                     app.import_location_chosen;
    if (app.import_requested) {
        app.import_requested = false;
        // The import fills the vault of an open session; without one there is nowhere to put it.
        if (sessionOpen(app)) {
            // The dialog has to be open before the picker is asked, since pickImportItems does
            // nothing without one. An earlier list is discarded.
            openImportState(app);
            pickImportItems(app, PickKind::files);
        }
    }
    if (req.add) {
        const PickKind kind = *req.add;
        req.add.reset();
        pickImportItems(app, kind);
    }
    if (req.remove) {
        const std::size_t at = *req.remove;
        req.remove.reset();
        // The index was noted while drawing, and a new import request handled above may have
        // emptied the list since, so it is checked again.
        if (importOpen(app) && at < app.import_state->items.size())
            app.import_state->items.erase(app.import_state->items.begin() + static_cast<std::ptrdiff_t>(at));
    }
    if (req.location) {
        req.location = false;
        // The move picker in its import mode, at the destination, or at the
        // vault folder when the destination does not open as a folder; its
        // choice comes back as import_location_chosen.
        if (importOpen(app) && !openImportLocationPicker(app, app.import_state->destination))
            (void)openImportLocationPicker(app, "");
    }
    if (app.import_location_chosen) {
        // Moved into a local before the optional is cleared. importSetDestination checks it again
        // and keeps the old folder if it is refused.
        const std::string chosen = std::move(*app.import_location_chosen);
        app.import_location_chosen.reset();
        (void)importSetDestination(app, chosen);
    }
    // Runs after removals and a new destination are applied, so the import sees them. If Cancel
    // came in the same frame, the import still runs first.
    if (req.run) (void)runImport(app);
    if (req.cancel) {
        req.cancel = false;
        resetImportState(app);
    }
    if (any) vodi::refresh(app.window);
}

// Returns nothing when no import was attempted: no dialog, no items or an invalid destination.
// Otherwise the outcome counts the items, even if each one failed.
std::optional<ImportOutcome> runImport(AppState& app) {
    // Cleared before the early returns, so a refused import is not tried again every frame.
    app.import_requests.run = false;
    if (!importOpen(app)) return std::nullopt;
    ImportState& state = *app.import_state;
    if (state.items.empty()) {
        state.message = kNothingSelected;
        return std::nullopt;
    }
    const std::optional<std::string> folder = destinationFolder(app, state.destination);
    if (!folder) return std::nullopt;
    // A failure here shows as every item failing.
    (void)makeDirectories(*folder, 0700);

    const std::vector<std::string> tags = parseTagList(fieldView(state.tags));
    const bool single_file = state.items.size() == 1 && !state.items.front().is_dir;
    // A view into the state's buffer, so it may be used only until resetImportState below.
    const std::string_view description = single_file ? fieldView(state.description) : std::string_view();
    const bool keeps_meta = !tags.empty() || !description.empty();

    ImportOutcome outcome;
    bool meta_added = false;
    for (const ImportItem& item : state.items) {
        const std::string_view name = lastPathComponent(item.path);
        const std::string target = pathJoin(*folder, name);
        Status copied;
        if (item.is_dir) {
            // An existing folder is never merged into: the whole item is skipped. lstat also
            // counts a link that leads nowhere as occupying the name.
            struct stat st {};
            copied = ::lstat(target.c_str(), &st) == 0 ? fail(Error::AlreadyExists)
                                                      : copyImportDir(item.path, target, outcome.failed);
        } else {
            copied = copyImportFile(item.path, target);
        }
        if (!copied) {
            // An occupied name is an expected result and is only counted; other errors are logged
            // and listed. Neither stops the remaining items.
            if (copied.error() == Error::AlreadyExists) {
                ++outcome.occupied;
            } else {
                logCopyFailure(item.path, copied.error());
                outcome.failed.push_back(item.path);
            }
            continue;
        }
        // A folder counts as one item, and also when files inside it failed. A folder of ten files
        // with one unreadable gives imported 1 and one entry in failed.
        ++outcome.imported;
        if (!keeps_meta) continue;
        // Metadata is keyed by the path inside the vault: "a.txt" imported to "docs" becomes
        // "docs/a.txt", and in the vault root just "a.txt".
        const std::string rel = state.destination.empty() ? std::string(name) : pathJoin(state.destination, name);
        try {
            app.pending_meta.push_back(makePendingMeta(rel, item.is_dir, item.is_dir ? "" : description, tags));
            meta_added = true;
        } catch (const std::bad_alloc&) {
            // This item's metadata is lost; the file is in place.
        }
    }
    // Once for the whole import: a large import would otherwise rewrite
    // the file once per item, each time longer.
    if (meta_added) saveGuiSettings(app);

    // Frees the items and text buffers, so the state reference and the description must not be
    // used below. The outcome and the folder path are separate copies.
    resetImportState(app);
    const std::string text = importResultText(outcome);
    if (!text.empty()) {
        vodi::DialogOptions dialog;
        dialog.window = app.window;
        dialog.title = "Import";
        dialog.message = text;
        (void)vodi::dialogAdd(dialog);
    }
    listFolder(app, *folder);
    app.last_auto_sync_ns = 0;
    closeModalOf(app, ModalKind::plan);
    return outcome;
}

std::string importResultText(const ImportOutcome& outcome) {
    // An empty text tells runImport to show no dialog, so an import without skips or failures ends
    // quietly.
    if (outcome.occupied == 0 && outcome.failed.empty()) return {};
    std::string text = "Imported " + std::to_string(outcome.imported) + " item(s).";
    if (outcome.occupied > 0)
        text += " " + std::to_string(outcome.occupied) +
                " skipped (an item with that name already exists at the destination).";
    if (!outcome.failed.empty()) {
        text += " " + std::to_string(outcome.failed.size()) + " file(s) could not be copied";
        // The name is given only for a single failure. Files inside imported folders are counted
        // here too, so this number can exceed the number of items chosen.
        if (outcome.failed.size() == 1) text += ": " + std::string(lastPathComponent(outcome.failed.front()));
        text += ".";
    }
    // A long file name can push the text over the limit; the counts are then given up along with
    // the name.
    if (text.size() >= kResultTextLimit) return "Some items could not be imported.";
    return text;
}

// ---- The copy -------------------------------------------------------------------------------

Status copyImportFile(const std::string& source, const std::string& target) {
    // Without O_NONBLOCK, opening a FIFO would wait for a writer before the type check below could
    // refuse it. O_NOCTTY keeps a terminal device from becoming the controlling one. A link is
    // followed, so its target's content is copied.
    UniqueFd from(::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (from.fd < 0) return fail(errnoError());
    struct stat st {};
    // Asked of the open descriptor and not the path, so the type checked belongs to the very file
    // that is read.
    if (::fstat(from.fd, &st) != 0) return fail(errnoError());
    if (S_ISDIR(st.st_mode)) return fail(Error::IsDir);
    if (!S_ISREG(st.st_mode)) return fail(Error::InvalidData);  // a FIFO or device would block or never end
    // Known before a byte is copied: an occupied name costs no copy.
    struct stat there {};
    if (::lstat(target.c_str(), &there) == 0) return fail(Error::AlreadyExists);
    // Only ENOENT says the name is free. The name may still be taken during the copy, which is why
    // the final step refuses to replace as well.
    if (errno != ENOENT) return fail(errnoError());

    // In the target's own folder because neither rename nor link works across filesystems.
    // mkostemp writes the generated name over the X's, so temp holds the real path afterwards.
    std::string temp = pathJoin(parentPath(target), ".import-XXXXXX");
    UniqueFd to(::mkostemp(temp.data(), O_CLOEXEC));  // mode 0600, created afresh
    if (to.fd < 0) return fail(errnoError());
    Status done = copyBytes(from.fd, to.fd);
    // Closed by hand because a delayed write error may only show up at close. The descriptor is
    // set to -1 first, so it is not closed a second time. The file gets its final name only after
    // this succeeded.
    if (done && ::close(std::exchange(to.fd, -1)) != 0) done = fail(errnoError());
    if (done) done = placeWithoutReplacing(temp, target);
    if (!done) (void)::unlink(temp.c_str());
    return done;
}

Status copyImportDir(const std::string& source, const std::string& target, std::vector<std::string>& failed) {
    // Stops a folder from being copied into itself: "/v/a" to "/v/a/b" is refused because the
    // parent "/v/a" is the source. The parent is tested since the target need not exist yet.
    if (insideResolved(source, std::string(parentPath(target)))) return fail(Error::InvalidData);
    if (auto made = makeDirectories(target, 0700); !made) return made;
    DIR* dir = ::opendir(source.c_str());
    if (!dir) return fail(errnoError());
    // Listed whole before anything is copied: what the copy adds is never walked.
    struct Entry {
        // A copy, because the next readdir may overwrite the name it returned.
        std::string name;
        bool is_dir = false;
    };
    std::vector<Entry> entries;
    for (;;) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) break;  // the end, or a read error that ends this folder early
        const std::string_view name(d->d_name);
        if (name == "." || name == "..") continue;
        unsigned char type = d->d_type;
        // Some filesystems do not report a type, so it is looked up. Links are not followed here
        // and keep the unknown type.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(::dirfd(dir), d->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        // Links, sockets, FIFOs and devices inside a folder are left out without being reported as
        // failures. Not following links also keeps the walk from going round in circles.
        if (type == DT_DIR || type == DT_REG) entries.push_back(Entry{std::string(name), type == DT_DIR});
    }
    ::closedir(dir);
    // The folder is closed by now, so the recursion does not hold one open descriptor per level.
    for (const Entry& entry : entries) {
        const std::string from = pathJoin(source, entry.name);
        const std::string to = pathJoin(target, entry.name);
        // A subfolder that cannot be copied is reported like a file, and the rest go on.
        if (entry.is_dir) {
            // The subfolder adds its own failed files to the same list. Only a subfolder that
            // could not be made or opened at all is added here, so a failure is listed once.
            if (auto sub = copyImportDir(from, to, failed); !sub) {
                logCopyFailure(from, sub.error());
                failed.push_back(from);
            }
        } else if (auto copied = copyImportFile(from, to); !copied) {
            logCopyFailure(from, copied.error());
            failed.push_back(from);
        }
    }
    // Success means that the folder was created and read; files that did not arrive are found only
    // in failed.
    return {};
}

}  // namespace ridaz
