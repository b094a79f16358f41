// How long the sync engine waits for a file or a folder to settle, and how
// long any such hold may last.
#pragma once

#include <cstdint>

namespace ridaz {

// A new or changed file younger than this waits for a later auto-sync pass,
// as it may still be being written; so does a removal or a move whose folder
// changed that recently, as a save that deletes and rewrites the file may be
// under way.
inline constexpr std::int64_t kSettleMs = 3000;

// Whether a folder changed at `changed` may be in the middle of such a save
// at `now` (both in ms since 1970). A time further ahead than the settle
// time is the clock's doing (a folder brought from another machine, a clock
// set back), not a save under way: holding back for it would hold for as
// long as the skew lasts.
inline bool changedWithinSettle(std::int64_t changed, std::int64_t now) {
    return changed >= now - kSettleMs && changed <= now + kSettleMs;
}

// A hold for a save under way ends once it has lasted this long, counted
// from the first pass that held: a save that deletes and writes a file
// again takes well under a second, while a folder in which a program
// rewrites a file every second or two never settles for kSettleMs, and
// holding for it would keep another device's document from this one and this
// device's delete from the server for good. Ten settle times cover a slow
// save of a large file.
inline constexpr std::int64_t kHoldLimitMs = 10 * kSettleMs;

// A pull's hold of a document ends only once this many pulls have found
// its place in the middle of a save, however long ago the first was: two
// saves far apart, each seen by one pull, are not one folder that never
// settles, and a version written into the second one's gap would be
// written over by it unseen. With passes a minute apart, the third pass
// that finds the folder busy ends the hold. A pass's hold of a removal or
// a move counts the passes that found its folder busy alike: the removal
// a second save's gap shows is no more final than the first's was.
inline constexpr int kHoldPulls = 3;

// Whether a hold that began at `since` is over at `now`. A clock set back
// behind its start ends it too: the hold would last as long as the skew.
// Written so that no start read from a damaged record overflows.
inline bool holdOver(std::int64_t since, std::int64_t now) { return since <= now - kHoldLimitMs || since > now; }

}  // namespace ridaz
