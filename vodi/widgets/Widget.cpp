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

namespace defaults {
namespace {

Options named(std::string_view name) {
    Options o;
    o.name = name;
    return o;
}

Rect all(float v) { return Rect{v, v, v, v}; }

Options smallCorners(std::string_view name, AccessibilityRole role) {
    Options o = named(name);
    o.padding = all(6);
    o.corners = cornersAll(Corner{CornerKind::theme, 2, 2});
    o.role = role;
    return o;
}

Options makeExpander() {
    Options o = named("Expander");
    o.padding = all(4);
    o.role = AccessibilityRole::group;
    return o;
}

Options makeLabel() {
    Options o = named("Label");
    o.padding = all(6);
    o.role = AccessibilityRole::label;
    return o;
}

Options makeButton() {
    Options o = named("Button");
    o.margin = all(4);
    o.padding = all(6);
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::control;
    o.role = AccessibilityRole::button;
    o.background = true;
    return o;
}

}  // namespace

const Options label = makeLabel();
const Options button = makeButton();

const Options box = named("Box");
const Options flex_box = named("FlexBox");
const Options overlay = named("Overlay");
const Options scale = named("Scale");
const Options animate = named("Animate");
const Options checkbox = smallCorners("Checkbox", AccessibilityRole::check_box);
const Options radio = smallCorners("Radio", AccessibilityRole::radio_button);
const Options expander = makeExpander();
const Options spacer = named("Spacer");

}  // namespace defaults

void widgetReportMinSize(WidgetData& wd) {
    minSizeSetAndRefresh(wd);
    if (!wd.options.rect) wd.parent.ops->minSizeFromChild(wd.parent.self, wd.min_size);
}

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
    for (const Subwindow& sw : win.subwindows)
        if (sw.id == win.focused_subwindow) return sw.focused_widget == id;
    return false;
}

}  // namespace ridaz::vodi
