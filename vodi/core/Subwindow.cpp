/*
 * Keeps the layers in one vector whose order is the stacking order, searched from the back so that
 * the topmost match wins. Adding a layer sets its used mark and the sweep removes unmarked layers,
 * then clears the marks, so two sweeps with no adds between them empty the list.
 */
#include "vodi/core/Subwindow.hpp"

#include <new>

#include "vodi/core/ToolkitLog.hpp"

namespace ridaz::vodi {

// The pointer goes stale as soon as a layer is inserted or swept, since both can move the vector's
// elements.
Subwindow* subwindowFind(SubwindowList& list, WidgetId id) {
    for (auto it = list.rbegin(); it != list.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

Status subwindowAdd(SubwindowList& list, WidgetId id, Rect rect, RectPhysical rect_pixels, bool modal,
                    std::optional<WidgetId> stay_above, bool mouse_events) {
    if (Subwindow* sw = subwindowFind(list, id)) {
        if (!sw->render_cmds.empty() || !sw->render_cmds_after.empty())
            logVodi(LogLevel::warning, "subwindowAdd " + hexId(id) +
                                           " is clearing some drawing commands (did you try to draw between "
                                           "subwindowCurrentSet and subwindowAdd?)\n");
        // The focus fields are left out of this update on purpose of continuity: focused_widget,
        // focus_candidate and focus_group carry over from the previous frame.
        sw->used = true;
        sw->rect = rect;
        sw->rect_pixels = rect_pixels;
        sw->modal = modal;
        sw->stay_above = stay_above;
        sw->mouse_events = mouse_events;
        sw->takes_focus = true;
        sw->render_cmds.clear();
        sw->render_cmds_after.clear();
        return {};
    }
    // Top of the stack, which also serves when the stay-above parent is not in the list.
    std::size_t at = list.size();
    if (stay_above) {
        for (std::size_t i = 0; i < list.size(); ++i) {
            if (list[i].id != *stay_above) continue;
            // Skips the parent's existing children so a newer one lands above them. With main, A,
            // A1 (above A) and B, a new child of A starts at 2, passes A1 and is inserted at 3,
            // below B.
            at = i + 1;
            while (at < list.size() && list[at].stay_above == stay_above) ++at;
            break;
        }
    }
    Subwindow sw;
    sw.id = id;
    sw.rect = rect;
    sw.rect_pixels = rect_pixels;
    sw.modal = modal;
    sw.stay_above = stay_above;
    sw.mouse_events = mouse_events;
    sw.used = true;
    try {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), std::move(sw));
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    return {};
}

void subwindowsSweep(SubwindowList& list) {
    std::erase_if(list, [](Subwindow& sw) {
        if (!sw.used) return true;
        sw.used = false;
        return false;
    });
}

std::optional<WidgetId> subwindowHitTest(const SubwindowList& list, Point p) {
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        // Layers without mouse events let the pointer through to whatever lies below, even when
        // modal.
        if (!it->mouse_events) continue;
        // A modal layer takes the pointer wherever it is only while it is
        // drawn: one its last frame left out has gone from the screen.
        if ((it->modal && it->used) || rectContains(it->rect_pixels, p)) return it->id;
    }
    return std::nullopt;
}

}  // namespace ridaz::vodi
