// The "STATUS" box in the corner of the browsing layout: one line each for
// the index job, the sync job and the favourite edits, following their slots
// frame by frame. The sync slot keeps its last status, so the sync line keeps
// showing the last sync's outcome until the next one starts.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "app/shell/AppState.hpp"
#include "vodi/core/Color.hpp"

namespace ridaz {

// Which status line a widget id belongs to.
enum class StatusLineId : std::uint64_t { index = 0, sync = 1, favorite = 2, waiting = 3 };

// A composed line is kept in a buffer of this size; a line that does not
// fit shows its short form ("Sync failed" alone) instead of a cut sentence.
inline constexpr std::size_t kStatusLineBytes = 96;
using StatusLineBuffer = std::array<char, kStatusLineBytes>;

// What one line says and whether it reports a failure (drawn in the error
// colour). An empty text draws no line.
struct StatusLineText {
    std::string_view text;
    bool failure = false;
};

// The three lines as the slots stand now; the texts lie in the buffers or in
// constant storage.
StatusLineText indexStatusText(const AppState& app, StatusLineBuffer& buf);
StatusLineText syncStatusText(const AppState& app, StatusLineBuffer& buf);
StatusLineText favoriteStatusText(const AppState& app, StatusLineBuffer& buf);
// "{d} change(s) waiting to be filed": what the last auto-sync pass left
// for a later one (files still being written, rows that failed), until the
// next pass or an apply.
StatusLineText waitingStatusText(const AppState& app, StatusLineBuffer& buf);

// Draws the box, bottom left over the browsing layout, while a session is
// open; nothing while the vault is locked. Keeps the box's height in
// `status_box_height` for the sidebar.
void renderStatusOverlay(AppState& app);

// One wrapping line at text size 9 in `color`; `id` keeps the lines' widget
// ids apart.
void statusLine(StatusLineId id, std::string_view text, vodi::Color color);

}  // namespace ridaz
