/*
 * Stacks children vertically and shows them enlarged or shrunk by one factor. Layout divides the
 * available room by the factor, while screen mapping and minimum sizes multiply by it. Children
 * belong between scaleInit, which makes the record the current parent, and scaleDeinit.
 */
#include "vodi/widgets/ScaleWidget.hpp"

#include <algorithm>

#include "vodi/core/DataStore.hpp"

namespace ridaz::vodi {

namespace defaults {
Options scale = optionsNamed("Scale");
}  // namespace defaults
namespace {

constexpr std::string_view kScaleKey = "_scale";
// With no usable factor the children get all but unlimited room.
constexpr float kUnscaledRoom = 1'000'000;

}  // namespace

// The factor is read through its pointer until scaleDeinit, so a caller's float, like the record
// itself, must stay in place that long.
void scaleInit(ScaleWidget& sw, CallSite src, ScaleInitOptions init, const Options& options) {
    Window& win = currentWindow();
    widgetRecordReset(sw);
    sw.wd = widgetDataInit(src, false, optionsMergeOver(defaults::scale, options));
    sw.init_opts = init;
    sw.scale = init.scale ? init.scale : dataGetPtrDefault<float>(sw.wd.id, kScaleKey, 1.0f);
    sw.layout = StackLayout{};
    sw.layout.vertical = true;
    win.current_parent = Widget{&sw, &kScaleWidgetOps};
    widgetDataRegister(sw.wd);
    widgetProbe(win, sw.wd);
    widgetPaintBorderAndFill(sw.wd);
}

// At factor 2, content of 200 by 100 offers children 100 by 50.
Rect scaleRectFor(void* self, WidgetId child, Size min, Expand expand, Point gravity) {
    ScaleWidget& sw = *static_cast<ScaleWidget*>(self);
    float k = *sw.scale > 0 ? 1 / *sw.scale : kUnscaledRoom;
    Rect c = contentRect(sw.wd);
    return layoutRectFor(sw.layout, Rect{0, 0, c.w * k, c.h * k}, child, expand, min, gravity);
}

// Scales multiply, so nested factors compound: 1.5 outside and 2 here give 3.
ScaledRect scaleScaledRectFor(void* self, Rect r) {
    ScaleWidget& sw = *static_cast<ScaleWidget*>(self);
    ScaledRect c = contentScaledRect(sw.wd);
    float s = c.s * *sw.scale;
    return ScaledRect{RectPhysical{c.r.x + r.x * s, c.r.y + r.y * s, r.w * s, r.h * s}, s};
}

// Heights add up and the widest child sets the width: at factor 0.5, children of 100 by 40 and 60
// by 20 need 50 by 30.
void scaleMinSizeFromChild(void* self, Size child) {
    ScaleWidget& sw = *static_cast<ScaleWidget*>(self);
    Size& m = sw.layout.min_size;
    m.h += child.h * *sw.scale;
    m.w = std::max(m.w, child.w * *sw.scale);
    widgetDefaultMinSizeFromChild(sw.wd, m);
}

// Storing even a caller's factor lets a later frame without one continue from it.
void scaleDeinit(ScaleWidget& sw) {
    dataSet(sw.wd.id, kScaleKey, *sw.scale);
    widgetReportMinSize(sw.wd);
    restoreParentWidget(currentWindow(), sw.wd.id, sw.wd.parent);
}

}  // namespace ridaz::vodi
