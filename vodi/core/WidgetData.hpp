// The record every widget begins with, the interface through which a widget
// talks to its parent, and the rectangles a widget occupies.
//
// A widget's frame, in order: merge its options over its kind's defaults;
// `widgetDataInit` (id, parent, placement); `widgetDataRegister` (screen
// rectangle, capture, tags, focus, duplicate ids); if it takes children it
// becomes the window's current parent; it paints and handles events; its
// children run; at its end `minSizeSetAndRefresh`, then the parent's
// `minSizeFromChild`, then `restoreParentWidget`.
//
// Sizes are learnt one frame late: a widget is placed with the minimum size
// it reported last frame, and asks for another frame when a changed minimum
// changes its place.
//
// Sections: the widget interface, the record, its life, rectangles, the
// parent chain and the red outline.
#pragma once

#include <optional>

#include "vodi/core/Geometry.hpp"
#include "vodi/core/Options.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;
struct WidgetData;

// ---- The widget interface ---------------------------------------------------

// The four operations a parent answers for its children, in this order.
struct WidgetOps {
    // The widget's own record (its id is the children's seed).
    WidgetData& (*widgetData)(void* self) = nullptr;
    // Where a child with this minimum size, expand and gravity goes, in this
    // widget's child coordinates.
    Rect (*rectFor)(void* self, WidgetId child, Size min_size, Expand expand, Point gravity) = nullptr;
    // A rectangle in child coordinates on screen.
    ScaledRect (*scaledRectFor)(void* self, Rect rect) = nullptr;
    // Folds a child's minimum size into this widget's own.
    void (*minSizeFromChild)(void* self, Size child_min) = nullptr;
};

// A widget reference with its table of operations.
struct Widget {
    void* self = nullptr;
    const WidgetOps* ops = nullptr;

    WidgetData& data() const { return ops->widgetData(self); }
};

// ---- The record -------------------------------------------------------------

struct WidgetData {
    WidgetId id = 0;
    Widget parent;
    Options options;  // merged over the kind's defaults, corners resolved
    CallSite src;     // the call that created the widget
    Rect rect;        // in the parent's child coordinates, natural units
    Size min_size;    // margin, border and padding included
    std::optional<ScaledRect> rect_scale;  // the whole rectangle on screen, once registered
    bool floating = false;  // root of its own subwindow: placed in window coordinates
};

// ---- Life of a widget ---------------------------------------------------------

// Fills the record from the current parent, the call site and the options.
// Stops the process without an open frame.
WidgetData widgetDataInit(const CallSite& src, bool floating, const Options& options);

// Stores the screen rectangle and does the window's per-widget bookkeeping.
// Once per widget per frame, after init and before painting.
void widgetDataRegister(WidgetData& wd);

// Renews the capture `wd` holds from the current subwindow: its rectangle
// follows the widget while no modal layer lies above that subwindow, and a
// modal layer above it drops the capture. Registration does it for ordinary
// widgets; a floating widget calls it once its own subwindow is current.
void widgetCaptureRenew(Window& win, const WidgetData& wd);

// Clamps the minimum size and records it for the next frame; asks for another
// frame when the change moves the layout.
void minSizeSetAndRefresh(WidgetData& wd);

// ---- Rectangles ------------------------------------------------------------------
// The whole rectangle (margin box), less the margin (border box: hit tests,
// focus outlines, the capture), less the border too (fill box: the
// background), less the padding too (content box: text and children).

ScaledRect outerScaledRect(const WidgetData& wd);
ScaledRect borderScaledRect(const WidgetData& wd);
ScaledRect fillScaledRect(const WidgetData& wd);
ScaledRect contentScaledRect(const WidgetData& wd);

// The same boxes in natural units, in the parent's child coordinates.
Rect borderRect(const WidgetData& wd);
Rect fillRect(const WidgetData& wd);
Rect contentRect(const WidgetData& wd);

// The sum of the left and right (w) and top and bottom (h) widths of margin,
// border and padding.
Size optionsPads(const Options& options);

// `rect` less the insets (left x, top y, right w, bottom h); widths and
// heights stop at 0 while positions move by the full insets.
Rect rectInset(Rect rect, Rect insets);

// ---- Default operations for widgets that take children ----------------------------

// The child goes into the content box, sized and aligned by its expand and
// gravity; child coordinates start at the content box's corner.
Rect widgetDefaultRectFor(WidgetData& wd, Size min_size, Expand expand, Point gravity);
// Maps through the content box.
ScaledRect widgetDefaultScaledRectFor(const WidgetData& wd, Rect rect);
// The larger of the widget's own minimum and the child's plus its own pads.
void widgetDefaultMinSizeFromChild(WidgetData& wd, Size child_min);

// ---- The parent chain ---------------------------------------------------------------

// Ends a widget that made itself the current parent: `parent` becomes current.
// When the current parent is not `expected` (a child was left open), every
// open widget up to the window is logged and outlined in red, and the frame
// goes on with `parent`.
void restoreParentWidget(Window& win, WidgetId expected, Widget parent);

// The window as the root of the widget tree.
Widget windowWidget(Window& win);

// Outlines a screen rectangle in red above the current subwindow's drawing.
void debugHighlightRect(Window& win, ScaledRect rect);

}  // namespace ridaz::vodi
