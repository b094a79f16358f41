#include "vodi/widgets/FloatingTooltipWidget.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Layout.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options tooltip = [] {
    Options o = optionsNamed("Tooltip");
    o.border = Rect{1, 1, 1, 1};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::content;
    o.background = true;
    return o;
}();
Options floating_tooltip = optionsNamed("FloatingTooltip");
}  // namespace defaults

namespace {

constexpr std::string_view kStickyPointKey = "_sticky_pt";
// Kept while a press on the trigger holds the tooltip back.
constexpr std::string_view kPressedKey = "_pressed";

// Whether a press of any button landed on the trigger this frame. The
// trigger's own widget has taken the press by the time its tooltip is built,
// so handled presses count too.
bool triggerPressed(const Window& win, const RectPhysical& trigger) {
    for (const Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (!m || m->action != MouseAction::press || m->hit_subwindow != win.current_subwindow) continue;
        if (rectContains(trigger, m->point) && rectContains(win.clip_rect, m->point)) return true;
    }
    return false;
}

// Whether a key went down this frame: what it does (a window it opens, a
// view it changes) is not to sit under a hint about where the pointer
// rests.
bool keyPressed(const Window& win) {
    for (const Event& e : win.events)
        if (const KeyEvent* k = e.key(); k && k->action == KeyAction::down) return true;
    return false;
}

// The innermost tooltip being built: each keeps the one around it and puts it
// back at its end.
FloatingTooltipWidget* current_tooltip = nullptr;

WidgetData& tooltipData(void* self) { return static_cast<FloatingTooltipWidget*>(self)->wd; }
Rect tooltipRectFor(void* self, WidgetId, Size min_size, Expand expand, Point gravity) {
    return widgetDefaultRectFor(tooltipData(self), min_size, expand, gravity);
}
ScaledRect tooltipScaledRectFor(void* self, Rect rect) { return widgetDefaultScaledRectFor(tooltipData(self), rect); }
void tooltipMinSizeFromChild(void* self, Size child_min) { widgetDefaultMinSizeFromChild(tooltipData(self), child_min); }
constexpr WidgetOps kTooltipOps{tooltipData, tooltipRectFor, tooltipScaledRectFor, tooltipMinSizeFromChild};

Rect toNatural(const Window& win, RectPhysical r) {
    const float ns = win.natural_scale;
    return Rect{(r.x - win.rect_pixels.x) / ns, (r.y - win.rect_pixels.y) / ns, r.w / ns, r.h / ns};
}

// Sticky: above and right of the pointer, pushed back inside the window.
Rect stickyRect(const Window& win, Point p, Size size) {
    const Rect w = win.wd.rect;
    Rect r{p.x + 10, p.y - (size.h + 10), size.w, size.h};
    if (r.x + r.w > w.x + w.w) r.x -= r.x + r.w - (w.x + w.w);
    if (r.y + r.h > w.y + w.h) r.y -= r.y + r.h - (w.y + w.h);
    r.x = std::max(r.x, w.x);
    r.y = std::max(r.y, w.y);
    if (r.x + r.w > w.x + w.w) r.w = std::max(w.x + w.w - r.x, 24.0f);
    if (r.y + r.h > w.y + w.h) r.h = std::max(w.y + w.h - r.y, 24.0f);
    return r;
}

}  // namespace

FloatingTooltipWidget* currentTooltip() { return current_tooltip; }

void floatingTooltipInit(FloatingTooltipWidget& tt, CallSite src, const FloatingTooltipInitOptions& init,
                         const Options& options) {
    Window& win = currentWindow();
    const bool in_arena = tt.in_arena;
    widgetRecordReset(tt);
    tt.in_arena = in_arena;
    Options outer;
    outer.rect = options.rect.value_or(Rect{});
    tt.wd = widgetDataInit(src, true, optionsMergeOver(defaults::floating_tooltip, outer));
    const Widget parent = win.current_parent;
    tt.scale = init.scale.value_or(parent.ops->scaledRectFor(parent.self, Rect{}).s / win.natural_scale);
    Options content = options;
    content.rect.reset();
    tt.content_options = optionsMergeOver(defaults::tooltip, content);
    if (tt.content_options.min_size_content)
        tt.content_options.min_size_content =
            Size{tt.content_options.min_size_content->w * tt.scale, tt.content_options.min_size_content->h * tt.scale};
    tt.init_opts = init;
    tt.showing = dataGet<bool>(tt.wd.id, kTooltipShowingKey).value_or(false);
}

bool floatingTooltipInstall(FloatingTooltipWidget& tt) {
    if (tt.installed) return true;
    Window& win = currentWindow();
    const EventTargetOptions trigger{tt.wd.id, std::nullopt, std::nullopt, tt.init_opts.active_rect, false};
    bool over = false;
    for (const Event& e : win.events)
        if (const MouseEvent* m = e.mouse(); m && m->action == MouseAction::position && eventTargetsWidget(win, e, trigger))
            over = true;
    // A click on the trigger, or a key, ends its tooltip, and the tooltip
    // stays away until the pointer leaves the trigger: what the click or the
    // key opens, a menu or a modal window, is not to be covered by a hint
    // about what it was. The pointer's place decides, not the hover: the
    // trigger's capture of the press hides the hover in the frame of the
    // release.
    if (tt.init_opts.press_ends && rectContains(tt.init_opts.active_rect, win.mouse_pt) &&
        (triggerPressed(win, tt.init_opts.active_rect) || keyPressed(win) ||
         dataGet<bool>(tt.wd.id, kPressedKey).value_or(false))) {
        dataSet(tt.wd.id, kPressedKey, true);
        if (tt.showing) dataRemove(tt.wd.id, kTooltipShowingKey);
        tt.showing = false;
        return false;
    }
    // Off the trigger the press is forgotten, so the tooltip shows again
    // when the pointer returns.
    dataRemove(tt.wd.id, kPressedKey);
    if (over) tt.hovered = tt.showing = true;
    if (!tt.showing) return false;

    const Rect active = toNatural(win, tt.init_opts.active_rect);
    switch (tt.init_opts.position) {
        case TooltipPosition::horizontal:
        case TooltipPosition::vertical: {
            const Rect t{active.x, active.y, tt.wd.rect.w, tt.wd.rect.h};
            const bool beside = tt.init_opts.position == TooltipPosition::horizontal;
            const Rect placed = keepRectOnScreen(win.wd.rect, active, beside ? Avoid::horizontal : Avoid::vertical, t);
            // With no room for it whole on either side, it goes on the
            // other axis (under or over a wide trigger), moved inward,
            // rather than squeezed into a column of short lines against the
            // window's edge; squeezed only when that is no better.
            const auto whole = [&](const Rect& r) { return r.w >= t.w && r.h >= t.h; };
            tt.wd.rect = placed;
            if (!whole(placed)) {
                const Rect other = keepRectOnScreen(win.wd.rect, active, beside ? Avoid::vertical : Avoid::horizontal, t);
                if (whole(other) || other.w * other.h > placed.w * placed.h) tt.wd.rect = other;
            }
            break;
        }
        case TooltipPosition::sticky:
            if (const Size* prev = trackingPeek(win.min_sizes, tt.wd.id)) {
                const Point p = dataGet<Point>(tt.wd.id, kStickyPointKey).value_or(Point{});
                dataSet(tt.wd.id, kStickyPointKey, p);  // kept while it shows
                tt.wd.rect = stickyRect(win, p, *prev);
            } else {
                const float ns = win.natural_scale;
                dataSet(tt.wd.id, kStickyPointKey,
                        Point{(win.mouse_pt.x - win.rect_pixels.x) / ns, (win.mouse_pt.y - win.rect_pixels.y) / ns});
            }
            break;
        case TooltipPosition::absolute:
            break;
    }

    tt.installed = true;
    widgetDataRegister(tt.wd);
    widgetProbe(win, tt.wd);
    win.current_parent = Widget{&tt, &kTooltipOps};
    // A tooltip that only tells takes no pointer: one lying over the
    // trigger's neighbour would take the press meant for it.
    floatingLayerEnter(win, tt.layer, tt.wd, false, false, tt.init_opts.interactive);
    tt.outer = current_tooltip;
    current_tooltip = &tt;

    if (tt.init_opts.fade_in) {
        tt.animating = true;
        animateInit(tt.animate, std::source_location::current(),
                    AnimateInitOptions{easingLateStep, *tt.init_opts.fade_in, AnimateKind::alpha});
    }
    Options so = tt.content_options;
    so.expand = Expand::both;
    // The scale container paints the tooltip's border and fill itself.
    scaleInit(tt.scale_widget, std::source_location::current(), ScaleInitOptions{&tt.scale}, so);

    if (tt.init_opts.interactive) {
        const EventTargetOptions own{tt.wd.id, std::nullopt, std::nullopt, borderScaledRect(tt.wd).r, false};
        for (const Event& e : win.events)
            if (const MouseEvent* m = e.mouse(); m && m->action == MouseAction::position && eventTargetsWidget(win, e, own))
                tt.hovered = true;
    }
    return true;
}

void floatingTooltipDeinit(FloatingTooltipWidget& tt) {
    Window& win = currentWindow();
    if (tt.installed) {
        if (tt.hovered || (tt.init_opts.interactive && tt.child_hovered)) {
            dataSet(tt.wd.id, kTooltipShowingKey, true);
            for (FloatingTooltipWidget* o = tt.outer; o; o = o->outer) o->child_hovered = true;
        } else {
            // Shown this frame for the last time; the next frame is without it.
            dataRemove(tt.wd.id, kTooltipShowingKey);
            refreshFrame(win);
        }
        scaleDeinit(tt.scale_widget);
        if (tt.animating) animateDeinit(tt.animate);
        minSizeSetAndRefresh(tt.wd);
        current_tooltip = tt.outer;
        restoreParentWidget(win, tt.wd.id, tt.wd.parent);
        floatingLayerLeave(win, tt.layer);
    }
    if (tt.in_arena) widgetArenaRelease(tt);
}

void tooltip(CallSite src, const FloatingTooltipInitOptions& init, std::string_view text, const Options& options) {
    Options o = options;
    o.padding = Rect{6, 6, 6, 6};
    o.role = AccessibilityRole::tooltip;
    FloatingTooltipWidget tt;
    floatingTooltipInit(tt, src, init, o);
    if (floatingTooltipInstall(tt)) {
        const Options& c = tt.content_options;
        Options lo = optionsLook(c);
        lo.margin = Rect{};
        lo.border = Rect{};
        lo.padding = Rect{};
        lo.corners = Corners{};
        lo.ninepatch_fill = NinepatchRef::none();
        lo.background = false;
        TextLayoutWidget& tl = newTextLayout(std::source_location::current(), lo);
        std::string printed;
        try {
            printed.assign(text);
        } catch (const std::bad_alloc&) {
            logCallSiteError("tooltip", Error::OutOfMemory, "Failed to print");
            printed.clear();
        }
        textLayoutAddText(tl, printed.empty() && !text.empty() ? std::string_view("{s}") : std::string_view(printed));
        textLayoutDeinit(tl);
    }
    floatingTooltipDeinit(tt);
}

}  // namespace ridaz::vodi
