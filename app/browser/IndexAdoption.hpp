// The browser takes a freshly loaded index: the frame's step that hands the
// index job's snapshot to the browser's listing and its views.
#pragma once

#include "app/shell/AppState.hpp"

namespace ridaz {

// Step 5 of a frame: when the index job is done and its index not yet
// adopted, copies the snapshot into the browser state, takes the search
// index the job loaded with it, rebuilds the index views and the favourite
// lists and resets the retry back-off. Whether it adopted (the
// caller refreshes the listing then).
bool adoptLoadedIndex(AppState& app);

}  // namespace ridaz
