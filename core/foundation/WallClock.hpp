// The real-time clock behind time stamps and document ids: the system's in
// the program, a clock a test sets by hand elsewhere, so rules that depend on
// the time of day can be tested without waiting.
#pragma once

#include <cstdint>

#include "core/foundation/Error.hpp"

namespace ridaz {

// Milliseconds since 1970-01-01 UTC.
struct WallClock {
    void* context = nullptr;  // passed back to `nowMs`
    std::int64_t (*nowMs)(void* context) = nullptr;
};

// The system's real-time clock: nanoseconds divided by 1,000,000, the
// remainder dropped.
WallClock systemWallClock();

inline std::int64_t wallClockMs(const WallClock& clock) {
    require(clock.nowMs != nullptr, "wallClockMs: clock without a reading operation");
    return clock.nowMs(clock.context);
}

}  // namespace ridaz
