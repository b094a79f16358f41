/*
 * Keeps animations and timers in the window's map, under a key hashed from widget id and name.
 * Times are microseconds counted from the current frame: animationsAdvance lowers both ends by the
 * frame's length, so a start at or below 0 has begun and an end at or below 0 is over.
 * animationsNextWake reads the same numbers to tell how long the loop may wait. Overloads without
 * a window need an open frame.
 */
#include "vodi/core/Animation.hpp"

#include <algorithm>
#include <limits>
#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {

bool reduce_motion = false;

float easingLinear(float t) { return t; }
// Stays at 0 until t passes 0.8, then rises evenly to 1; 0.9 gives 0.5.
float easingLateStep(float t) { return std::max((t - 0.8f) / 0.2f, 0.0f); }

float animationValue(const Animation& a) {
    if (a.start_time >= 0) return a.start_val;
    if (a.end_time <= 0) return a.end_val;
    // Widening to 64 bits keeps the negation and the difference from overflowing.
    float t = static_cast<float>(-static_cast<std::int64_t>(a.start_time)) /
              static_cast<float>(static_cast<std::int64_t>(a.end_time) - a.start_time);
    t = std::clamp(t, 0.0f, 1.0f);
    return a.start_val + (a.end_val - a.start_val) * a.easing(t);
}

Status storeAnimation(Window& win, std::uint64_t key, const Animation& a) {
    try {
        trackingPut(win.animations, key, a);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return {};
}

void animation(WidgetId id, std::string_view key, Animation a) {
    Window& win = currentWindow();
    // Keeps any delay but cuts the run to 1 microsecond, so the value jumps to its end.
    if (reduce_motion) a.end_time = a.start_time + 1;
    if (!storeAnimation(win, widgetKey(id, key), a))
        logVodi(LogLevel::error, "animation got error.OutOfMemory for id " + hexId(id) + " key " + std::string(key) + "\n");
}

std::optional<Animation> findAnimation(Window& win, WidgetId id, std::string_view key) {
    if (const Animation* a = trackingGet(win.animations, widgetKey(id, key))) return *a;
    return std::nullopt;
}

std::optional<Animation> findAnimation(WidgetId id, std::string_view key) {
    return findAnimation(currentWindow(), id, key);
}

Status timerStart(Window& win, WidgetId id, std::int32_t micros) {
    // Start equals end, so a timer never counts as running, and the loop can sleep until it is
    // due.
    return storeAnimation(win, widgetKey(id, kTimerKey), Animation{easingLinear, 0, 1, micros, micros});
}

void logTimerFailed(Error e, WidgetId id) {
    logCallSiteError("timer", e, "Could not add timer for " + hexId(id));
}

bool timerDone(Window& win, WidgetId id) {
    auto t = findAnimation(win, id, kTimerKey);
    return t && animationDone(*t);
}

void animationsAdvance(AnimationMap& map, std::uint32_t micros_since_last) {
    auto dt = static_cast<std::int32_t>(std::min<std::uint32_t>(micros_since_last, 2147483647u));
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    for (auto& [key, entry] : map.entries) {
        if (!entry.used) continue;
        Animation& a = entry.value;
        // An entry that ended in the last advance was findable as done for one frame; now it is
        // dropped.
        if (a.end_time >= 1) {
            // The start keeps falling while a long animation runs, so it is held at the lowest
            // 32-bit value.
            a.start_time = static_cast<std::int32_t>(std::max<std::int64_t>(std::int64_t{a.start_time} - dt, lo));
            a.end_time -= dt;  // at least 1 - (2^31 - 1): cannot leave the range
        } else {
            entry.used = false;
        }
    }
    trackingSweep(map);
}

std::optional<std::uint32_t> animationsNextWake(const AnimationMap& map) {
    std::optional<std::uint32_t> next;
    for (const auto& [key, entry] : map.entries) {
        if (!entry.used) continue;
        const Animation& a = entry.value;
        // A running animation needs a frame at once. Otherwise the shortest delay wins: 5000 and
        // 2000 give 2000.
        if (a.start_time <= 0 && a.end_time > 0) return 0;
        if (a.start_time > 0) next = std::min(next.value_or(UINT32_MAX), static_cast<std::uint32_t>(a.start_time));
    }
    return next;
}

}  // namespace ridaz::vodi
