// The application's per-frame function: called once per frame by the
// backend between the toolkit's frame begin and end, on the GUI thread.
//
// Order of one frame: the theme; quit; adoption of a freshly loaded index;
// the screen the state calls for and the open modal; then the action tail,
// which takes each request recorded during the frame in a fixed order
// (clearing it first, so a refused request is simply dropped), collects and
// starts worker jobs, triggers auto-sync, and asks for one more frame when
// something changed that the user should see at once.
//
// `frame` keeps nothing between frames: everything lives in AppState.
#pragma once

#include <cstdint>
#include <optional>

#include "app/shell/AppState.hpp"

namespace ridaz {

// One frame. False when the application must quit (a quit was requested
// before the frame began); nothing else of the frame runs then.
bool frame(AppState& app);

// Whether the dark look applies: the preference, or for "system" the
// desktop's answer (light when it gives none). A preference outside the set
// stops the program.
bool themeIsDark(ThemePref pref);

// Whether auto-sync may start a pass at frame time `now_ns` (the toolkit's
// frame clock): on, a session open, the last sync's end taken, no sync,
// apply, metadata or tag job running, no favourite edit running or queued,
// no modal but the settings open, and more than the interval since the
// last attempt.
bool autoSyncDue(const AppState& app, std::int64_t now_ns);

// The timed work of the action tail, between frames at time `now_ns` of the
// frame clock: a token refresh, a failed index load's retry, auto-sync, the
// listing's refresh and the end of a pass. It draws nothing. Jobs it starts
// wake the loop without asking for a frame; it asks for one (refresh) only
// when the listing changed, a loaded index waits to be taken, or, with none
// of those jobs at work, the status box's lines differ from those last
// drawn. Returns when it is next due on the frame clock; none when nothing
// is due before the next frame or wake-up.
std::optional<std::int64_t> idleWork(AppState& app, std::int64_t now_ns);

}  // namespace ridaz
