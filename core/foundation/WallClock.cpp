/*
 * Reads CLOCK_REALTIME as whole milliseconds for a WallClock that needs no context; readings can
 * jump backwards when the system time is set.
 */
#include "core/foundation/WallClock.hpp"

#include <time.h>

namespace ridaz {

namespace {

std::int64_t systemNowMs(void*) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nanoseconds = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return nanoseconds / 1000000;
}

}  // namespace

WallClock systemWallClock() {
    WallClock clock;
    clock.nowMs = systemNowMs;
    return clock;
}

}  // namespace ridaz
