// Content in a subwindow of its own, above the subwindow it is created in,
// optionally hung from a point on screen and kept inside the window. The
// content is scaled so that it looks as large as the place it came from.
// Text layouts use it for the touch-editing menu and the selection handles.
//
// What every floating kind shares (this widget, the floating window, the
// floating menu) is here too: the widget table, which places each child
// alone in the whole content box, and entering and leaving an own layer
// (subwindow, drawing scope, clip, the scroll container behind it).
//
// Usual use: floatingWidgetInit, the content, floatingWidgetDeinit; the
// record lives one frame in the caller's storage.
#pragma once

#include <optional>

#include "vodi/core/RenderCommands.hpp"
#include "vodi/widgets/ScaleWidget.hpp"
#include "vodi/widgets/ScrollContainerWidget.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

// ---- What the floating kinds share ------------------------------------------------------

// Each child is placed on its own in the whole content box, and the kind
// sizes itself to its largest child: the default operations. A floating
// record keeps its WidgetData first.
inline constexpr WidgetOps kFloatingWidgetOps{defaultWidgetData, defaultRectFor, defaultScaledRectFor,
                                              defaultMinSizeFromChild};

// What a floating kind changes in the window while it is built, to put back
// at its end. The drawing scope keeps only the saved state: the floating
// layer's drawing goes to its own subwindow's lists, never to the scope's.
struct FloatingLayer {
    bool saved_render_directly = false;
    RenderCommandList* saved_target = nullptr;
    RenderCommandList* saved_after_target = nullptr;
    WidgetId saved_subwindow = 0;
    Rect saved_subwindow_rect;
    ScrollContainerWidget* saved_scroll = nullptr;
    RectPhysical saved_clip;
};

// Opens the drawing scope, makes the widget's id the current subwindow and
// adds it (a failure is logged), renews a capture the widget holds, clips to
// the whole window, and hides the scroll containers behind it.
void floatingLayerEnter(Window& win, FloatingLayer& layer, const WidgetData& wd, bool modal, bool stay_above_parent,
                        bool hit_testable);
// Puts back what floatingLayerEnter changed.
void floatingLayerLeave(Window& win, FloatingLayer& layer);

// ---- The floating widget ------------------------------------------------------------------

struct FloatingInitOptions {
    std::optional<Point> spawn_point;  // screen pixels
    Point spawn_side{0.5f, 0.5f};      // the share of the widget right of and below the point
    bool hit_testable = true;          // takes part in the window's mouse hit test
};

struct FloatingWidget {
    WidgetData wd;
    FloatingLayer layer;
    ScaleWidget scale_widget;  // holds the content
    FloatingInitOptions init_opts;
    float scale = 1;  // the spawning place's scale over the window's natural scale
    Pinned pinned;
};

namespace defaults {
// The name only.
extern Options floating;
}  // namespace defaults

void floatingWidgetInit(FloatingWidget& fw, CallSite src, const FloatingInitOptions& init, const Options& options = {});
void floatingWidgetDeinit(FloatingWidget& fw);

}  // namespace ridaz::vodi
