// Between two frames: how long the event loop may block, and the time stamp
// of the next frame. The loop plans to wake `wake_slop_us` before a timed
// target and learns that lead from how late it actually wakes, so frames
// paced by a frame-rate cap or a timer land on their target.
#include <algorithm>

#include "vodi/core/Window.hpp"

namespace ridaz::vodi {

std::uint32_t windowIdleWaitMicros(Window& win, std::optional<std::uint32_t> end_micros) {
    std::int64_t min_frame = 0;
    if (win.max_fps) {
        require(*win.max_fps > 0, "windowIdleWaitMicros: max_fps must be positive");
        min_frame = static_cast<std::int64_t>(1'000'000.0f / *win.max_fps);
    }
    std::int64_t extra = end_micros ? std::max<std::int64_t>(std::int64_t{*end_micros} - min_frame, 0) : 0;
    win.wait_target_ns.reset();
    win.wait_interruptible = false;

    std::int64_t now = windowClockNow(win);
    std::int64_t elapsed = std::min<std::int64_t>((std::max(now, win.frame_time_ns) - win.frame_time_ns) / 1000,
                                                  4294967295);
    std::int64_t frame_rest = min_frame - std::min(elapsed, min_frame);
    std::int64_t over = elapsed - std::min(elapsed, min_frame);
    std::int64_t wait_rest = extra - std::min(over, extra);

    // The slop is taken off the frame-rate rest first, then off the wait; a
    // negative slop lengthens them.
    std::int64_t slop = win.wake_slop_us;
    std::int64_t k = std::min(slop, frame_rest);
    frame_rest -= k;
    std::int64_t k2 = std::min(slop - k, wait_rest);
    wait_rest -= k2;

    if (frame_rest > 0) {
        win.backend.sleepNs(win.backend.context, frame_rest * 1000);
        win.wait_target_ns = win.frame_time_ns + min_frame * 1000;
    }
    if (!end_micros) {
        win.wait_target_ns.reset();
        return kWaitForEvent;
    }
    if (wait_rest <= 0) return 0;
    win.wait_target_ns = win.frame_time_ns + (min_frame + extra) * 1000;
    win.wait_interruptible = true;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(wait_rest, kWaitForEvent - 1));
}

std::int64_t windowPacedFrameTime(Window& win) {
    auto now = [&] { return std::max(windowClockNow(win), win.frame_time_ns); };
    std::int64_t t = now();
    // A refresh from another thread ends the wait like an input event does;
    // either way the loop woke because something happened, not because the
    // planned time came, so it says nothing about how late waking runs.
    bool refreshed = win.woken_by_refresh.exchange(false, std::memory_order_acquire);
    if (!win.wait_target_ns) return t;
    if (win.wait_interruptible && (refreshed || win.backend.eventArrived(win.backend.context))) return t;
    std::int64_t target = *win.wait_target_ns;
    if (target < t) {
        win.wake_slop_step_us = std::clamp(2 * win.wake_slop_step_us, 1, 1000);
        win.wake_slop_us += win.wake_slop_step_us;
    } else if (t < target) {
        win.wake_slop_step_us = std::clamp(2 * win.wake_slop_step_us, -1000, -1);
        win.wake_slop_us += win.wake_slop_step_us;
        if (target - 1'000'000 < t) {
            while (t < target) {
                win.backend.sleepNs(win.backend.context, 0);
                t = now();
            }
        }
    }
    win.wake_slop_us = std::clamp(win.wake_slop_us, -1000, 100000);
    return t;
}

}  // namespace ridaz::vodi
