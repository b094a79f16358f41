/*
 * Turns a request recorded by a view into either an opened document or a command left in AppState
 * for later; no folder is listed and no search is run here.
 */
#include "app/browser/BrowserActions.hpp"

#include "app/shell/AppState.hpp"
#include "app/browser/OpenWithSystem.hpp"
#include "core/foundation/Error.hpp"

namespace ridaz {

namespace {

BrowserCommandKind commandFor(ViewActionKind kind) {
    switch (kind) {
        // Both kinds become the folder command and differ only in the path applyViewAction sets:
        // the vault folder for browse, the action's own path for folder.
        case ViewActionKind::browse:
        case ViewActionKind::folder: return BrowserCommandKind::folder;
        case ViewActionKind::all_files: return BrowserCommandKind::all_files;
        case ViewActionKind::up: return BrowserCommandKind::up;
        case ViewActionKind::refresh: return BrowserCommandKind::refresh;
        case ViewActionKind::search: return BrowserCommandKind::search;
        case ViewActionKind::tag: return BrowserCommandKind::tag;
        case ViewActionKind::favorite_folder: return BrowserCommandKind::favorite_folder;
        case ViewActionKind::favorite_file: return BrowserCommandKind::favorite_file;
        case ViewActionKind::saved_search: return BrowserCommandKind::saved_search;
        // applyViewAction returns before calling here for open_file, so reaching this case, or a
        // value outside the enum, ends in fatal.
        case ViewActionKind::open_file: break;
    }
    fatal("applyViewAction: view action outside the set");
}

}  // namespace

void applyViewAction(AppState& app, const ViewAction& action) {
    if (action.kind == ViewActionKind::open_file) {
        openDocument(app, action.path);
        return;
    }
    BrowserCommand command;
    command.kind = commandFor(action.kind);
    // Copied for every kind, while the path is set only for browse and folder.
    command.index = action.index;
    if (action.kind == ViewActionKind::browse)
        command.path = app.vault.vaultPath;
    else if (action.kind == ViewActionKind::folder)
        command.path = action.path;
    app.browser_command = std::move(command);
}

void openDocument(AppState& app, std::string_view path) {
    if (app.opener) {
        app.opener(path);
        return;
    }
    openWithSystem(path);
}

}  // namespace ridaz
