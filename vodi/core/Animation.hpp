// Animations and timers: a value moving between two numbers over a time span,
// kept in the window under a key derived from a widget's id.
//
// Times are microseconds relative to the current frame; every Window begin
// moves them forward by the frame's length. A timer is an animation under the
// key "_timer" whose start and end are the same moment: it has fired when its
// end is no longer in the future. An animation nobody asks for during a frame
// is gone at the next begin, so it dies with the widget that drew it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "core/foundation/Error.hpp"
#include "vodi/core/TrackingMap.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;

using Easing = float (*)(float t);

float easingLinear(float t);
float easingLateStep(float t);  // still for the first 80 %, then a linear run to 1

struct Animation {
    Easing easing = easingLinear;
    float start_val = 0;
    float end_val = 1;
    std::int32_t start_time = 0;  // µs until the start; negative once passed
    std::int32_t end_time = 0;    // µs until the end
};

using AnimationMap = TrackingMap<std::uint64_t, Animation>;

inline constexpr std::string_view kTimerKey = "_timer";

// The value at this frame: start_val before the start, end_val once ended,
// eased in between.
float animationValue(const Animation& a);
inline bool animationDone(const Animation& a) { return a.end_time <= 0; }

// A debug switch: every animation started with `animation` ends 1 µs after it
// starts. Timers are not affected.
extern bool reduce_motion;

// Starts or replaces the animation under (id, key) in the current window; a
// failure is logged and the widget behaves as if none was started.
void animation(WidgetId id, std::string_view key, Animation a);

// The animation under (id, key) in the current window, marked used.
std::optional<Animation> findAnimation(WidgetId id, std::string_view key);
std::optional<Animation> findAnimation(Window& win, WidgetId id, std::string_view key);

// Inserts or replaces as given, marked used. OutOfMemory.
Status storeAnimation(Window& win, std::uint64_t key, const Animation& a);

// Starts a timer under (id, "_timer") that fires after `micros`.
Status timerStart(Window& win, WidgetId id, std::int32_t micros);
// The error line of a timer that could not be stored: "Could not add timer for " and the id.
void logTimerFailed(Error e, WidgetId id);

// Whether the timer under (id, "_timer") exists and has fired.
bool timerDone(Window& win, WidgetId id);

// Window begin: ages the used animations by the frame's length and drops the
// ones nobody used since the last sweep.
void animationsAdvance(AnimationMap& map, std::uint32_t micros_since_last);

// Window end: 0 when an animation is running, else the µs until the first one
// starts, none when nothing is waiting.
std::optional<std::uint32_t> animationsNextWake(const AnimationMap& map);

}  // namespace ridaz::vodi
