// "Frame Times": how long each of the last 400 frames took from its start
// to the debug pass of Window end, as a line chart. Drawn whenever its flag
// is set, whether or not the debug window is open, ahead of that window, so
// its own widgets can be picked while the debug window's cannot.
//
// The history lives in the data store: a frame without the window drops it,
// and reopening starts from 400 zeros.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ridaz::vodi {

struct Window;

inline constexpr std::size_t kFrameTimesKept = 400;

// Whole microseconds from the frame's start to `now_ns`: 0 when the clock
// reads earlier than the start, the largest count when the frame ran longer
// than 32 bits of microseconds hold (about 71.6 minutes).
std::uint32_t frameTimeMicros(std::int64_t frame_start_ns, std::int64_t now_ns);

// The window, while `Debug.frame_times_open` is set: measures this frame and
// draws the history.
void debugShowFrameTimes(Window& win);

}  // namespace ridaz::vodi
