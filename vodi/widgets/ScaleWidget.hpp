// Draws its children scaled by a factor, stacked top to bottom: floating
// menus, floating widgets and tooltips use it. The factor is the caller's
// when given, else kept under the widget's id ("_scale", starting at 1).
#pragma once

#include "vodi/core/Layout.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct ScaleInitOptions {
    float* scale = nullptr;  // the caller's factor; none: the widget keeps its own
};

struct ScaleWidget {
    WidgetData wd;
    ScaleInitOptions init_opts;
    float* scale = nullptr;  // the factor in use
    StackLayout layout;      // min_size.w: widest child, min_size.h: stacked height, scaled
    Pinned pinned;
};

namespace defaults {
// The name only.
extern Options scale;
}  // namespace defaults

void scaleInit(ScaleWidget& scale, CallSite src, ScaleInitOptions init, const Options& options = {});

Rect scaleRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
ScaledRect scaleScaledRectFor(void* self, Rect rect);
void scaleMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kScaleWidgetOps{defaultWidgetData, scaleRectFor, scaleScaledRectFor, scaleMinSizeFromChild};

void scaleDeinit(ScaleWidget& scale);

}  // namespace ridaz::vodi
