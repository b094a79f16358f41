/*
 * Draws a line as a widget without children, begun and ended in one call, so the caller has
 * nothing to close.
 */
#include "vodi/widgets/SeparatorWidget.hpp"

namespace ridaz::vodi {

WidgetData separator(CallSite src, const Options& options) {
    Window& win = currentWindow();
    Options defaults;
    defaults.name = "Separator";
    defaults.min_size_content = Size{1, 1};
    // A theme in the options wins over the window's.
    defaults.color_fill = (options.theme ? *options.theme : win.theme).separator;
    defaults.background = true;
    WidgetData wd = widgetDataInit(src, false, optionsMergeOver(defaults, options));
    widgetDataRegister(wd);
    widgetProbe(win, wd);
    widgetPaintBorderAndFill(wd);
    widgetReportMinSize(wd);
    return wd;
}

}  // namespace ridaz::vodi
