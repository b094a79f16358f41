// What the browser's views ask for while they draw, and how a request
// reaches the frame's action tail.
//
// The views (main pane, table, sidebar, All files) never list a folder,
// run a search or start a job while they draw: they record a ViewAction,
// a FavoriteChange or a RowOperation, and these are applied after the view
// that recorded them has closed. A view action becomes the pending
// BrowserCommand at once (or opens a document); the frame's action tail
// takes the command and the favourite change later in the same frame.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/browser/TableCells.hpp"
#include "app/shell/records/BrowserRequests.hpp"
#include "vodi/widgets/GridWidget.hpp"

namespace ridaz {

struct AppState;

// Applies one view action: open_file opens the document at once (through
// `openDocument`); every other kind becomes the pending browser command,
// replacing one still pending, so the last request of a frame wins.
void applyViewAction(AppState& app, const ViewAction& action);

// Opens a document with the system's default application, or with the
// application's injected opener when one is set (tests record the paths).
void openDocument(AppState& app, std::string_view path);

}  // namespace ridaz
