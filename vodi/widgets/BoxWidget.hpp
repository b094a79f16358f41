// The main layout container: packs its children one after another along one
// direction and shares the space left over among those that expand along it,
// or gives every child an equal slot.
//
// The share is worked out from the previous frame's packing summary (how many
// children, how many expanded, their total length), so a box whose children
// changed asks for one more frame.
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct BoxInitOptions {
    std::optional<std::uint32_t> num_packed_expanded;  // in place of last frame's count of expanding children
    Direction dir = Direction::horizontal;
    bool equal_space = false;  // every child gets an equal slot along the direction
};

// Last frame's packing, kept under the box's id.
struct BoxPacking {
    float count = 0;     // children packed
    float expanded = 0;  // children that expanded along the direction
    float total = 0;     // sum of their minimum sizes along the direction
    friend bool operator==(const BoxPacking&, const BoxPacking&) = default;
};

struct BoxWidget {
    WidgetData wd;
    BoxInitOptions init_opts;
    float max_along = 0;   // largest child minimum along the direction (ratio extra included)
    float max_across = 0;  // largest child minimum across it
    std::optional<BoxPacking> prev;
    float total_along = 0;
    float count = 0;
    float expanded_count = 0;
    Point pos;        // where the next child packed from the start goes
    Size remaining;   // space not yet given out
    float ratio_extra = 0;  // how much the last ratio child grew along the direction
    float share = 0;        // extra per expanding child, or the slot with equal_space
    bool first_pending = true;
    bool free_child = false;  // the child being placed floats over the whole box
    bool squeezed = false;    // some child got less than its minimum along the direction
    Pinned pinned;
};

namespace defaults {
// The name only.
extern Options box;
}  // namespace defaults

// Creates the box in the widget arena, makes it the current parent and paints
// its shadow, background and border. End it with boxDeinit.
BoxWidget& box(CallSite src, BoxInitOptions init, const Options& options = {});

// The same for a record the caller holds; paints nothing.
void boxInit(BoxWidget& box, CallSite src, BoxInitOptions init, const Options& options);

Rect boxRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
void boxMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kBoxWidgetOps{defaultWidgetData, boxRectFor, defaultScaledRectFor, boxMinSizeFromChild};

void boxDeinit(BoxWidget& box);

}  // namespace ridaz::vodi
