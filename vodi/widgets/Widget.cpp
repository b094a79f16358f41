/*
 * Carries out the default widget operations and the small steps that widget kinds share. The
 * operations receive an untyped record, recover its WidgetData and pass it to the core's layout
 * functions. Placement and size reports go through the parent's table of operations, so a parent
 * with its own layout rules is served by the same code.
 */
#include "vodi/widgets/Widget.hpp"

#include "vodi/core/Subwindow.hpp"

namespace ridaz::vodi {

WidgetData& defaultWidgetData(void* self) { return *static_cast<WidgetData*>(self); }

Rect defaultRectFor(void* self, WidgetId, Size min_size, Expand expand, Point gravity) {
    return widgetDefaultRectFor(defaultWidgetData(self), min_size, expand, gravity);
}

ScaledRect defaultScaledRectFor(void* self, Rect rect) {
    return widgetDefaultScaledRectFor(defaultWidgetData(self), rect);
}

void defaultMinSizeFromChild(void* self, Size child_min) {
    widgetDefaultMinSizeFromChild(defaultWidgetData(self), child_min);
}

Options optionsNamed(std::string_view name) {
    Options o;
    o.name = name;
    return o;
}

void widgetReportMinSize(WidgetData& wd) {
    minSizeSetAndRefresh(wd);
    if (!wd.options.rect) wd.parent.ops->minSizeFromChild(wd.parent.self, wd.min_size);
}

ScaledRect placeDrawing(Size size, Point gravity, WidgetId id) {
    const Widget parent = currentWindow().current_parent;
    // The parent answers in its own coordinates, so its scaledRectFor has to convert the result
    // before it can be drawn.
    const ScaledRect at = parent.ops->scaledRectFor(parent.self, parent.ops->rectFor(parent.self, id, size, Expand::none, gravity));
    parent.ops->minSizeFromChild(parent.self, size);
    return at;
}

// Starts from fresh options: name, margin, padding and placement are left behind and do not apply
// a second time to the content.
Options optionsLook(const Options& o) {
    Options look;
    look.theme = o.theme;
    look.font = o.font;
    look.style = o.style;
    look.color_fill = o.color_fill;
    look.color_fill_hover = o.color_fill_hover;
    look.color_fill_press = o.color_fill_press;
    look.color_text = o.color_text;
    look.color_text_hover = o.color_text_hover;
    look.color_text_press = o.color_text_press;
    look.color_border = o.color_border;
    return look;
}

void widgetPaintBorderAndFill(const WidgetData& wd, const BorderAndFillOverrides& overrides) {
    Window& win = currentWindow();
    paintBorderAndFillBoxes(win, borderScaledRect(wd), fillScaledRect(wd),
                            borderAndFillLook(wd.options, win.theme, overrides));
}

bool widgetIsFocused(const Window& win, WidgetId id) {
    // Each subwindow keeps its own focused widget, so a match in an unfocused one does not count.
    for (const Subwindow& sw : win.subwindows)
        if (sw.id == win.focused_subwindow) return sw.focused_widget == id;
    return false;
}

}  // namespace ridaz::vodi
