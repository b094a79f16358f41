// Subwindows: the layers of the window, bottom to top. The main window is the
// first; floating windows, menus and tooltips come above it.
//
// The list order decides the order in which the layers' recorded drawing is
// replayed, which layer a mouse event belongs to, and which layer gets the
// focus when the focused one goes. A layer lives only while its widget adds
// it every frame.
#pragma once

#include <optional>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/RenderCommand.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Subwindow {
    WidgetId id = 0;
    // Focus data: kept while the layer is added again frame after frame.
    std::optional<WidgetId> focused_widget;
    std::optional<WidgetId> focus_candidate;
    void* focus_group = nullptr;  // the installed focus group, if any

    RenderCommandList render_cmds;
    RenderCommandList render_cmds_after;  // drawn after the rest (focus rings)

    std::optional<WidgetId> stay_above;  // the layer this one stays directly above
    Rect rect;
    RectPhysical rect_pixels;
    bool used = false;          // added during this frame
    bool modal = false;         // takes every mouse event while topmost
    bool mouse_events = true;   // takes part in hit testing
    bool takes_focus = true;    // may be handed the keyboard when the focused layer goes
};

using SubwindowList = std::vector<Subwindow>;

// Adds the layer, or updates it in place when it is already there (dropping
// what was recorded for it with a warning). Either way it takes focus until
// its widget says otherwise for the frame. A new layer goes on top, or
// directly above its stay-above parent and that parent's other children.
// OutOfMemory leaves the list unchanged.
Status subwindowAdd(SubwindowList& list, WidgetId id, Rect rect, RectPhysical rect_pixels, bool modal,
                    std::optional<WidgetId> stay_above, bool mouse_events);

// Window begin: layers not added in the last frame go; the others' marks clear.
void subwindowsSweep(SubwindowList& list);

// The layer a pointer at `p` (physical pixels) belongs to: from the top, the
// first hit-testable layer that is modal or contains the point.
std::optional<WidgetId> subwindowHitTest(const SubwindowList& list, Point p);

// The layer with this id, searching from the top; null when absent.
Subwindow* subwindowFind(SubwindowList& list, WidgetId id);

}  // namespace ridaz::vodi
