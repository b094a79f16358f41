// Makes its children one stop in the tab order: inside the group the arrow
// keys move the focus, and when the focus comes back to the group it returns
// to the child focused last. The group has no layout of its own: its parent
// lays the children out as if they were its own, and from the second frame
// the group's rectangle is the union of its children's.
//
// While it is installed the group is its subwindow's focus group, so the tab
// stops its children register go into its member list (core's FocusGroup).
#pragma once

#include <optional>
#include <span>

#include "vodi/core/Focus.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct FocusGroupInitOptions {
    bool wrap = false;                      // past the last stop continue at the first, and back
    Direction nav_dir = Direction::horizontal;
    bool nav_dir_only = false;              // only the two arrow keys of nav_dir move the focus
};

struct FocusGroupWidget {
    WidgetData wd;
    std::optional<WidgetId> focused_at_init;  // the last-focused widget when the group began
    std::optional<WidgetId> remember;         // the child focused last
    std::span<const TabStop> prev_tabs;       // last frame's members, in the data store
    FocusGroup tabs;                          // this frame's members
    std::uint64_t group_tag = 0;
    Rect children_rect;  // union of the children's rectangles, parent's child coordinates
    bool children_rect_valid = false;
    FocusGroupInitOptions init_opts;
    bool active = false;  // installed as the subwindow's focus group
    Pinned pinned;
};

void focusGroupInit(FocusGroupWidget& group, CallSite src, FocusGroupInitOptions init, const Options& options = {});

Rect focusGroupRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
ScaledRect focusGroupScaledRectFor(void* self, Rect rect);
void focusGroupMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kFocusGroupWidgetOps{defaultWidgetData, focusGroupRectFor, focusGroupScaledRectFor,
                                                focusGroupMinSizeFromChild};

void focusGroupDeinit(FocusGroupWidget& group);

}  // namespace ridaz::vodi
