/*
 * Builds content in a layer of its own and puts the window back as it was afterwards. Entering a
 * layer swaps the window's current subwindow, clip, scroll container and drawing scope for the
 * layer's and keeps the old ones in the record, so enters and leaves must pair up and nest. The
 * widget settles its scale and place first, then becomes the current parent, enters its layer and
 * opens a scale container for the content; the end undoes this from the inside out. A size
 * measured in one frame places the widget in the next.
 */
#include "vodi/widgets/FloatingWidget.hpp"

#include <algorithm>

#include "vodi/core/Layout.hpp"
#include "vodi/core/ToolkitLog.hpp"

namespace ridaz::vodi {

namespace defaults {
Options floating = optionsNamed("Floating");
}  // namespace defaults

static_assert(kWidgetDataFirst<FloatingWidget>);

void floatingLayerEnter(Window& win, FloatingLayer& l, const WidgetData& wd, bool modal, bool stay_above_parent,
                        bool hit_testable) {
    RenderFrontToBack scope = renderFrontToBackStart(win);
    l.saved_render_directly = scope.saved_render_directly;
    l.saved_target = scope.saved_target;
    l.saved_after_target = scope.saved_after_target;

    l.saved_subwindow = win.current_subwindow;
    l.saved_subwindow_rect = win.current_subwindow_rect;
    win.current_subwindow = wd.id;
    win.current_subwindow_rect = wd.rect;
    const RectPhysical px = outerScaledRect(wd).r;
    // The saved id, because the current subwindow is already this layer and would put it above
    // itself.
    std::optional<WidgetId> above = stay_above_parent ? std::optional<WidgetId>(l.saved_subwindow) : std::nullopt;
    if (Status st = subwindowAdd(win.subwindows, wd.id, wd.rect, px, modal, above, hit_testable); !st)
        logCallSiteError("subwindowAdd", st.error(),
                         "Could not insert " + hexId(wd.id) + " " + rectFormat(px) +
                             " into subwindow list, events in this or other subwindows might not work properly");
    if (captured(win, wd.id)) widgetCaptureRenew(win, wd);

    l.saved_clip = win.clip_rect;
    win.clip_rect = win.rect_pixels;
    // Scroll requests from the content must not reach a scroll area behind it.
    l.saved_scroll = currentScrollContainer();
    currentScrollContainerSet(nullptr);
}

void floatingLayerLeave(Window& win, FloatingLayer& l) {
    currentScrollContainerSet(l.saved_scroll);
    win.current_subwindow = l.saved_subwindow;
    win.current_subwindow_rect = l.saved_subwindow_rect;
    win.clip_rect = l.saved_clip;
    // The scope opened on entry is rebuilt from the three fields kept in the record.
    RenderFrontToBack scope;
    scope.saved_render_directly = l.saved_render_directly;
    scope.saved_target = l.saved_target;
    scope.saved_after_target = l.saved_after_target;
    renderFrontToBackEnd(win, scope);
}

void floatingWidgetInit(FloatingWidget& fw, CallSite src, const FloatingInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    widgetRecordReset(fw);
    const Widget parent = win.current_parent;
    // An empty rect suffices, as only the scale is read: a parent at 3 in a window at 2 gives 1.5.
    fw.scale = parent.ops->scaledRectFor(parent.self, Rect{}).s / win.natural_scale;
    fw.init_opts = init;

    Options o = options;
    // The minimum is given in content units but applies outside the scale container: 100 wide at
    // scale 1.5 becomes 150.
    if (o.min_size_content) o.min_size_content = Size{o.min_size_content->w * fw.scale, o.min_size_content->h * fw.scale};
    fw.wd = widgetDataInit(src, true, optionsMergeOver(defaults::floating, o));

    // Hung from the spawn point once last frame's size is known.
    if (init.spawn_point) {
        if (const Size* prev = trackingPeek(win.min_sizes, fw.wd.id)) {
            const Size want = optionsOuterMinSize(fw.wd.options);
            const Size size{std::max(prev->w, want.w), std::max(prev->h, want.h)};
            const float ns = win.natural_scale;
            // With natural scale 2, a point 400 pixels into the window lies at 200; a side of 0.5
            // and a width of 100 start the widget at 150, a side of 1 at 200.
            const Point origin{(init.spawn_point->x - win.rect_pixels.x) / ns - (1 - init.spawn_side.x) * size.w,
                               (init.spawn_point->y - win.rect_pixels.y) / ns - (1 - init.spawn_side.y) * size.h};
            fw.wd.rect = keepRectOnScreen(win.wd.rect, Rect{}, Avoid::none, Rect{origin.x, origin.y, size.w, size.h});
        } else {
            // No size is known yet, so another frame is requested to do the placing.
            refreshFrame(win);
        }
    }

    widgetDataRegister(fw.wd);
    widgetProbe(win, fw.wd);
    win.current_parent = widgetOf(fw, kFloatingWidgetOps);
    floatingLayerEnter(win, fw.layer, fw.wd, false, true, init.hit_testable);
    widgetPaintBorderAndFill(fw.wd);
    Options so;
    so.expand = Expand::both;
    // The scale is passed by address, so the record must stay in place while the content is built.
    scaleInit(fw.scale_widget, std::source_location::current(), ScaleInitOptions{&fw.scale}, so);
}

void floatingWidgetDeinit(FloatingWidget& fw) {
    Window& win = currentWindow();
    // Closed first, so that the content's size has reached this widget before its minimum is
    // stored.
    scaleDeinit(fw.scale_widget);
    // Floating: the minimum size is kept for the next frame, not reported.
    minSizeSetAndRefresh(fw.wd);
    restoreParentWidget(win, fw.wd.id, fw.wd.parent);
    floatingLayerLeave(win, fw.layer);
}

}  // namespace ridaz::vodi
