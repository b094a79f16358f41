// Minimal widgets for driving the core in tests: a box that stacks its
// children, a leaf, and a button on the core's click routine. They follow a
// widget's frame as the real widgets do (init, register, children, min size,
// parent's fold, restore).
#pragma once

#include <algorithm>
#include <optional>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi::test {

// Options with a content size, and optionally an expand and an id extra.
inline Options sized(float w, float h, std::optional<Expand> expand = {}, std::optional<std::uint64_t> id_extra = {}) {
    Options o;
    o.min_size_content = Size{w, h};
    o.expand = expand;
    o.id_extra = id_extra;
    return o;
}

struct TestBox {
    WidgetData wd;
    StackLayout layout;
};

inline WidgetData& testBoxData(void* self) { return static_cast<TestBox*>(self)->wd; }

inline Rect testBoxRectFor(void* self, WidgetId id, Size min, Expand expand, Point gravity) {
    auto& box = *static_cast<TestBox*>(self);
    Rect c = contentRect(box.wd);
    return layoutRectFor(box.layout, Rect{0, 0, c.w, c.h}, id, expand, min, gravity);
}

inline ScaledRect testBoxScaledRectFor(void* self, Rect r) {
    return widgetDefaultScaledRectFor(static_cast<TestBox*>(self)->wd, r);
}

// Stacking: the sum along the direction, the largest across.
inline void testBoxMinSizeFromChild(void* self, Size child) {
    auto& box = *static_cast<TestBox*>(self);
    Size& m = box.layout.min_size;
    if (box.layout.vertical) {
        m.w = std::max(m.w, child.w);
        m.h += child.h;
    } else {
        m.w += child.w;
        m.h = std::max(m.h, child.h);
    }
    widgetDefaultMinSizeFromChild(box.wd, m);
}

inline constexpr WidgetOps kTestBoxOps{testBoxData, testBoxRectFor, testBoxScaledRectFor, testBoxMinSizeFromChild};

inline void boxBegin(TestBox& box, Options options = {}, bool vertical = true,
                     CallSite site = std::source_location::current()) {
    if (!options.name) options.name = "Box";
    box.layout.vertical = vertical;
    box.wd = widgetDataInit(site, false, options);
    widgetDataRegister(box.wd);
    currentWindow().current_parent = Widget{&box, &kTestBoxOps};
}

inline void boxEnd(TestBox& box) {
    Window& win = currentWindow();
    minSizeSetAndRefresh(box.wd);
    if (!box.wd.options.rect) box.wd.parent.ops->minSizeFromChild(box.wd.parent.self, box.wd.min_size);
    restoreParentWidget(win, box.wd.id, box.wd.parent);
}

// A widget without children: its whole frame at once.
inline WidgetData leaf(Options options = {}, CallSite site = std::source_location::current()) {
    if (!options.name) options.name = "Leaf";
    WidgetData wd = widgetDataInit(site, false, options);
    widgetDataRegister(wd);
    minSizeSetAndRefresh(wd);
    if (!wd.options.rect) wd.parent.ops->minSizeFromChild(wd.parent.self, wd.min_size);
    return wd;
}

// A 100 x 20 button whose click goes through clickedEx; registers a tab stop.
inline bool button(Options options = {}, ClickOptions click = {}, CallSite site = std::source_location::current()) {
    if (!options.name) options.name = "Button";
    if (!options.min_size_content) options.min_size_content = Size{100, 20};
    WidgetData wd = widgetDataInit(site, false, options);
    widgetDataRegister(wd);
    tabIndexSetEx(wd.id, wd.options.tab_index, borderScaledRect(wd));
    bool clicked = clickedEx(wd, click);
    minSizeSetAndRefresh(wd);
    if (!wd.options.rect) wd.parent.ops->minSizeFromChild(wd.parent.self, wd.min_size);
    return clicked;
}

// The id a widget created at `site` directly under the window gets.
inline WidgetId topLevelId(Window& win, CallSite site, std::uint64_t extra = 0) {
    return widgetIdHash(win.id, site, extra);
}

}  // namespace ridaz::vodi::test
