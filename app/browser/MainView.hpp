// The main pane of the browsing layout: the toolbar (Import, the source's
// title or the folder's Up button and crumbs, the favourite star or the
// save-search button, the search box) over the browser table of the current
// listing.
//
// The pane only records what the user asks for; the frame's action tail
// carries it out later in the same frame through the two steps below, so a
// click never lists a folder or runs a search while the view draws.
#pragma once

#include <cstdint>
#include <string_view>

namespace ridaz {

struct AppState;

// How long the search box waits after the last change before it searches.
inline constexpr std::int32_t kSearchDebounceUs = 150'000;

// Draws the pane for this frame and records its requests in `app`.
void renderMain(AppState& app);

// Adds `query` to the saved searches (remove false) or takes its first
// equal entry out (remove true), and queues the matching index edit for the
// favourites job. Only while a session is open; an empty query or one that
// is already saved is not added again.
void savedSearchToggle(AppState& app, std::string_view query, bool remove);

// Action tail: takes the pending browser command, clears it and runs it. An
// index outside its list, or Up where there is nothing above, does nothing.
void runBrowserCommand(AppState& app);

// Action tail: takes the pending favourite change, clears it and, while a
// session is open and the change still applies, records it in the adopted
// index and its views at once and queues the index edit for the favourites
// job.
void runFavoriteChange(AppState& app);

}  // namespace ridaz
