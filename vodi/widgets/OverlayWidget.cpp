/*
 * Opens a container that paints itself and becomes the current parent; overlayDeinit reports its
 * size, restores the previous parent and returns the record to the arena, so the two calls must
 * enclose the children and the reference ends there.
 */
#include "vodi/widgets/OverlayWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options overlay = optionsNamed("Overlay");
}  // namespace defaults

static_assert(kWidgetDataFirst<OverlayWidget>);

OverlayWidget& overlay(CallSite src, const Options& options) {
    Window& win = currentWindow();
    OverlayWidget& o = widgetArenaCreate<OverlayWidget>();
    o.wd = widgetDataInit(src, false, optionsMergeOver(defaults::overlay, options));
    win.current_parent = widgetOf(o, kDefaultWidgetOps);
    widgetDataRegister(o.wd);
    widgetProbe(win, o.wd);
    widgetPaintBorderAndFill(o.wd);
    return o;
}

void overlayDeinit(OverlayWidget& o) {
    widgetReportMinSize(o.wd);
    restoreParentWidget(currentWindow(), o.wd.id, o.wd.parent);
    widgetArenaRelease(o);
}

}  // namespace ridaz::vodi
