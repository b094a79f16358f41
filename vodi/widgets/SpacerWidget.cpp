/*
 * Takes up room in its parent as a widget without children that registers, paints and reports its
 * minimum size in one call.
 */
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options spacer = optionsNamed("Spacer");
}  // namespace defaults

WidgetData spacer(CallSite src, const Options& options) {
    Window& win = currentWindow();
    WidgetData wd = widgetDataInit(src, false, optionsMergeOver(defaults::spacer, options));
    widgetDataRegister(wd);
    widgetProbe(win, wd);
    widgetPaintBorderAndFill(wd);
    widgetReportMinSize(wd);
    return wd;
}

}  // namespace ridaz::vodi
