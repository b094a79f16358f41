/*
 * Plays an enter or leave animation on a container by changing either the window's alpha or the
 * container's own size. Init picks the running animation, applies its value to the rect or the
 * alpha, and becomes the current parent; children then stack through the layout callbacks. Deinit
 * scales the minimum size it reports, or restores the alpha, and hands the parent back. Init and
 * deinit must therefore pair up around the children.
 */
#include "vodi/widgets/AnimateWidget.hpp"

#include <algorithm>

namespace ridaz::vodi {

namespace defaults {
Options animate = optionsNamed("Animate");
}  // namespace defaults

void animateInit(AnimateWidget& a, CallSite src, AnimateInitOptions init, const Options& options) {
    Window& win = currentWindow();
    widgetRecordReset(a);
    a.wd = widgetDataInit(src, false, optionsMergeOver(defaults::animate, options));
    a.init_opts = init;
    a.layout.vertical = true;

    if (init.kind != AnimateKind::none) {
        const Size* recorded = trackingPeek(win.min_sizes, a.wd.id);
        // Only a widget that did not exist last frame animates in.
        if (!recorded)
            animation(a.wd.id, kAnimateStartKey,
                      Animation{init.easing ? init.easing : easingLinear, 0.0f, 1.0f, 0, init.duration});
        // A leave animation wins over an enter one still running under the same id.
        std::optional<Animation> anim = findAnimation(a.wd.id, kAnimateEndKey);
        if (!anim) anim = findAnimation(a.wd.id, kAnimateStartKey);
        if (anim) {
            a.value = animationValue(*anim);
            a.applied = true;
            Rect& r = a.wd.rect;
            switch (init.kind) {
                case AnimateKind::alpha:
                    a.saved_alpha = win.alpha;
                    win.alpha = std::clamp(a.value * a.saved_alpha, 0.0f, 1.0f);
                    break;
                case AnimateKind::vertical:
                    // Deinit already reports a scaled minimum, so a rect no larger than that is
                    // left alone; scaling it again would apply the value twice. With 80 given, 40
                    // recorded and a value of 0.25, the height becomes 20, and gravity 0.5 moves
                    // it down by 30.
                    if (recorded && r.h > recorded->h + 0.001f) {
                        float h = std::max(a.value, 0.0f) * r.h;
                        r.y += (r.h - h) * a.wd.options.gravity_y.value_or(0);
                        r.h = h;
                    }
                    break;
                case AnimateKind::horizontal:
                    if (recorded && r.w > recorded->w + 0.001f) {
                        float w = std::max(a.value, 0.0f) * r.w;
                        r.x += (r.w - w) * a.wd.options.gravity_x.value_or(0);
                        r.w = w;
                    }
                    break;
                case AnimateKind::none: break;
            }
        }
    }
    win.current_parent = Widget{&a, &kAnimateWidgetOps};
    widgetDataRegister(a.wd);
    widgetProbe(win, a.wd);
    widgetPaintBorderAndFill(a.wd);
}

Rect animateRectFor(void* self, WidgetId child, Size min, Expand expand, Point gravity) {
    AnimateWidget& a = *static_cast<AnimateWidget*>(self);
    Rect c = contentRect(a.wd);
    return layoutRectFor(a.layout, Rect{0, 0, c.w, c.h}, child, expand, min, gravity);
}

void animateMinSizeFromChild(void* self, Size child) {
    AnimateWidget& a = *static_cast<AnimateWidget*>(self);
    Size& m = a.layout.min_size;
    // Heights add up and widths take the largest: children of 30x10 and 20x15 give 30x25.
    m.h += child.h;
    m.w = std::max(m.w, child.w);
    widgetDefaultMinSizeFromChild(a.wd, m);
}

void animateDeinit(AnimateWidget& a) {
    Window& win = currentWindow();
    if (a.applied) {
        switch (a.init_opts.kind) {
            // Must precede the report below, so the parent sees the scaled size: 100 at 0.25
            // reports 25.
            case AnimateKind::vertical: a.wd.min_size.h *= std::max(a.value, 0.0f); break;
            case AnimateKind::horizontal: a.wd.min_size.w *= std::max(a.value, 0.0f); break;
            case AnimateKind::alpha: win.alpha = std::clamp(a.saved_alpha, 0.0f, 1.0f); break;
            case AnimateKind::none: break;
        }
    }
    widgetReportMinSize(a.wd);
    restoreParentWidget(win, a.wd.id, a.wd.parent);
}

}  // namespace ridaz::vodi
