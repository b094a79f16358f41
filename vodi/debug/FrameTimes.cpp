#include "vodi/debug/FrameTimes.hpp"

#include <algorithm>
#include <limits>
#include <span>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/WidgetArena.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/debug/Debug.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/PlotWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz::vodi {

std::uint32_t frameTimeMicros(std::int64_t frame_start_ns, std::int64_t now_ns) {
    const std::int64_t elapsed_ns = std::max(now_ns, frame_start_ns) - frame_start_ns;
    const std::int64_t micros = elapsed_ns / 1000;
    // A frame stopped in a debugger for hours reads as the longest one that
    // fits rather than as a short one wrapped around.
    constexpr std::int64_t kMost = std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(std::min(micros, kMost));
}

namespace {

// The history of this window, oldest first, made as 400 zeros when the store
// has none; it must exist, so a store that cannot make it stops the process.
std::span<double> frameTimesHistory(WidgetId id) {
    constexpr std::string_view kKey = "data";
    auto history = dataGetSliceOf<double>(id, kKey);
    if (!history || history->size() != kFrameTimesKept) {
        dataSetSliceCopies<double>(id, kKey, 0.0, kFrameTimesKept);
        history = dataGetSliceOf<double>(id, kKey);
    }
    require(history && history->size() == kFrameTimesKept, "Frame Times: no history could be stored");
    return *history;
}

PlotAxis frameTimesAxis() {
    PlotAxis y;
    y.name = "ms";
    y.min = 0;
    y.max = 50;
    y.ticks = TicksAuto{5, 20};
    y.tick_lines = TickLines::both;
    return y;
}

}  // namespace

void debugShowFrameTimes(Window& win) {
    Debug& d = debugState();
    Options wo;
    wo.min_size_content = Size{600, 0};
    FloatingWindowWidget& fw = debugFloatingWindow("Frame Times", d.frame_times_open, wo);

    Options bo;
    bo.expand = Expand::horizontal;
    bo.gravity_y = 1.0f;
    BoxWidget& about = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical}, bo);
    Options lo;
    lo.expand = Expand::both;
    TextLayoutWidget& tl = newTextLayout(std::source_location::current(), lo);
    textLayoutAddText(tl, "Shows time (ms) between Window.begin/end for last 400 frames.");
    textLayoutDeinit(tl);
    boxDeinit(about);

    const WidgetId history_id = widgetIdHash(win.current_parent.data().id, std::source_location::current(), 0);
    std::span<double> history = frameTimesHistory(history_id);

    // Measured before the chart is built: what it shows is the frame's own
    // widgets and the end of the frame up to here, not its own drawing.
    const std::uint32_t micros = frameTimeMicros(win.frame_time_ns, windowClockNow(win));
    std::shift_left(history.begin(), history.end(), 1);
    history.back() = static_cast<double>(micros) / 1000;

    auto* xs = static_cast<double*>(widgetArenaAlloc(win.widget_arena, sizeof(double) * history.size(), alignof(double)));
    for (std::size_t i = 0; i < history.size(); ++i) xs[i] = static_cast<double>(i);

    PlotAxis y_axis = frameTimesAxis();
    PlotInitOptions init;
    init.y_axis = &y_axis;
    Options po;
    po.expand = Expand::both;
    po.padding = Rect{0, 10, 0, 10};
    po.min_size_content = Size{0, 50};
    linePlot(std::source_location::current(), init, std::span<const double>(xs, history.size()), history, 1.0f,
             std::nullopt, po);

    widgetArenaFree(win.widget_arena, xs);
    floatingWindowDeinit(fw);
}

}  // namespace ridaz::vodi
