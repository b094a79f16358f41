// Three layout tools: stacking children along one direction, keeping a
// floating rectangle on screen beside what spawned it, and lining up a column
// of rows across frames.
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/core/Geometry.hpp"
#include "vodi/core/Options.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct WidgetData;

// One container's placement state for one frame.
struct StackLayout {
    float total = 0;       // natural units used so far along the direction
    Size min_size;         // the children's minimum sizes, as the container folds them
    bool vertical = true;  // top to bottom; false: left to right
    bool seen_expanded = false;  // a child expanding along the direction was placed
};

// Places the next child inside `content`; a child after one that took all
// the room along the direction is logged and outlined, and still placed.
Rect layoutRectFor(StackLayout& state, Rect content, WidgetId id, Expand expand, Size min, Point gravity);

// The size and position of one child alone in `avail` (steps shared with
// layoutRectFor, without advancing anything).
Rect layoutPlaceIn(Rect avail, Expand expand, Size min, Point gravity);

// How keepRectOnScreen treats the spawning rectangle.
enum class Avoid : std::uint8_t { none = 0, horizontal = 1, vertical = 2 };

// Moves and trims `r` to stay inside `screen`, and beside `spawner` along the
// avoided axis.
Rect keepRectOnScreen(Rect screen, Rect spawner, Avoid avoid, Rect r);

// Lines up where each row's aligned part starts, one frame late.
struct AlignScope {
    WidgetId id = 0;
    float scale = 1;                   // physical pixels per natural unit of the parent
    std::optional<float> previous_max;  // screen x, physical pixels
    float max = -1'000'000;
};

AlignScope alignScopeInit(CallSite site = std::source_location::current(), std::uint64_t id_extra = 0);
// Adds a spacer to the current parent that pads this row to the common start.
void alignScopeMargin(AlignScope& scope, CallSite site = std::source_location::current());
// Records where a laid-out widget starts.
void alignScopeRecord(AlignScope& scope, WidgetId id, const WidgetData& wd);
void alignScopeDeinit(AlignScope& scope);

}  // namespace ridaz::vodi
