/*
 * Turns one axis of a ScrollInfo into a thumb, and turns pointer events on the bar back into an
 * offset on that axis. scrollBarForFrame lays out the thumb first and then tests events against
 * it, so a new offset shows in the thumb a frame later, for which setOffset asks. Painting is
 * split off: scrollBarThumbPaint works out rectangle and colour while the record is live, and
 * scrollBarFillThumb needs only that result. Between frames the state lives in the shared
 * ScrollInfo and in the window's capture and drag.
 */
#include "vodi/widgets/ScrollBarWidget.hpp"

#include <algorithm>
#include <cmath>

#include "vodi/core/Click.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi {

namespace defaults {
Options scroll_bar = [] {
    Options o = optionsNamed("ScrollBar");
    o.min_size_content = Size{10, 10};
    o.role = AccessibilityRole::scroll_bar;
    return o;
}();
}  // namespace defaults

namespace {

constexpr float kThumbInset = 2;
constexpr float kThumbAlpha = 0.5f;
constexpr float kThumbAlphaActive = 0.3f;  // hovered or dragged
constexpr float kThumbRadius = 100;        // the path builder caps it: round ends

// The bar's axis of the scroll state.
struct BarAxis {
    float visible;
    float offset;
    float max;    // how far the offset may go
    float total;  // the content, stretched by any over-scroll
    float frac;   // where the offset stands in 0..1
};

// Reads the live offset, which may lie outside 0..max during over-scroll. With 100 visible of 300,
// max is 200 and an offset of 50 gives frac 0.25. At an offset of -20 the total grows to 320 and
// frac stays 0, so the thumb shrinks against its end instead of leaving the track.
BarAxis barAxis(const ScrollBarWidget& bar) {
    ScrollAxis a = scrollAxis(*bar.si, bar.vertical);
    BarAxis b;
    b.visible = *a.visible;
    b.offset = *a.offset;
    b.max = scrollMax(*bar.si, bar.vertical);
    b.total = std::max(b.visible, *a.content);
    if (b.offset < 0) b.total -= b.offset;
    if (b.offset > b.max) b.total += b.offset - b.max;
    const float room = std::max(b.total - b.visible, 0.0f);
    b.frac = b.visible == 0 || room == 0 ? 0 : std::clamp(b.offset / room, 0.0f, 1.0f);
    return b;
}

float& along(Rect& r, bool vertical) { return vertical ? r.y : r.x; }
float& length(Rect& r, bool vertical) { return vertical ? r.h : r.w; }
float alongOf(Point p, bool vertical) { return vertical ? p.y : p.x; }
float startOf(const RectPhysical& r, bool vertical) { return vertical ? r.y : r.x; }
float lengthOf(const RectPhysical& r, bool vertical) { return vertical ? r.h : r.w; }

// Length is the visible share of the track, and frac spreads the remaining travel. On a track of
// 200 with 100 visible of 400 the thumb is 50 long, and at frac 0.5 it starts at 75. A share of 2
// is raised to 20, but a track of 15 caps it at 15. With nothing visible the thumb fills the
// track.
void layoutThumb(ScrollBarWidget& bar) {
    const BarAxis b = barAxis(bar);
    Rect track = contentRect(bar.wd);
    const float track_len = length(track, bar.vertical);
    const float fraction = b.visible == 0 ? 1 : b.visible / b.total;
    const float len = std::min(track_len, std::max(fraction * track_len, kThumbMinLength));
    bar.thumb = track;
    along(bar.thumb, bar.vertical) += (track_len - len) * b.frac;
    length(bar.thumb, bar.vertical) = len;
}

ScaledRect thumbOnScreen(const ScrollBarWidget& bar, Rect r) {
    return bar.wd.parent.ops->scaledRectFor(bar.wd.parent.self, r);
}

void setOffset(Window& win, ScrollBarWidget& bar, float offset) {
    *scrollAxis(*bar.si, bar.vertical).offset = offset;
    refreshFrame(win);
}

void processEvents(Window& win, ScrollBarWidget& bar) {
    const RectPhysical border = borderScaledRect(bar.wd).r;
    // Taken once for the whole loop, so all events of a frame meet the same thumb, while barAxis
    // is asked again per event and lets several wheel steps add up.
    const RectPhysical thumb = thumbOnScreen(bar, bar.thumb).r;
    const bool v = bar.vertical;
    const float thumb_len = lengthOf(thumb, v);
    // These limits bound the thumb's centre, not its start: a bar of 200 from 0 with a thumb of 50
    // gives 25 and 175.
    const float start_limit = startOf(border, v) + thumb_len / 2;
    const float end_limit = startOf(border, v) + lengthOf(border, v) - thumb_len / 2;
    EventTargetOptions target{bar.wd.id, std::nullopt, std::nullopt, border, false};
    for (Event& e : win.events) {
        if (!eventTargetsWidget(win, e, target)) continue;
        MouseEvent* m = e.mouse();
        if (!m) continue;
        const bool click_button = m->button == MouseButton::left || buttonIsTouch(m->button);
        switch (m->action) {
            case MouseAction::position:
                cursorSet(win, Cursor::arrow);
                bar.hovered = true;
                break;
            case MouseAction::motion: {
                if (!captured(win, bar.wd.id)) break;
                eventMarkHandled(e);
                // The motion is consumed as soon as the bar holds the capture, but the offset
                // waits until the pointer has moved enough to count as a drag.
                if (!dragging(m->point)) break;
                const float span = end_limit - start_limit;
                // Taking off the grip distance saved at the press gives the wanted centre. With
                // limits 25 and 175, a grip of 5 and the pointer at 105, the centre is 100 and the
                // fraction 0.5. A thumb that fills the bar leaves no span and yields 0.
                const float at = alongOf(m->point, v) - alongOf(win.drag.offset, v);
                const float frac = span > 0 ? (at - start_limit) / span : 0;
                setOffset(win, bar, std::clamp(frac, 0.0f, 1.0f) * barAxis(bar).max);
                break;
            }
            case MouseAction::wheel_x:
                // A vertical bar leaves sideways wheels unhandled for others.
                if (v) break;
                [[fallthrough]];
            case MouseAction::wheel_y: {
                // Along the bar's own axis: a vertical wheel over a horizontal bar scrolls sideways.
                eventMarkHandled(e);
                const BarAxis b = barAxis(bar);
                // A positive wheel moves toward the start. The event is consumed even at an end,
                // unlike in the container's handleWheel.
                setOffset(win, bar, std::clamp(b.offset - m->wheel, 0.0f, b.max));
                break;
            }
            case MouseAction::release:
                if (!click_button) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
                break;
            case MouseAction::press: {
                if (!click_button) break;
                eventMarkHandled(e);
                if (rectContains(thumb, m->point)) {
                    mouseCaptureSet(win, &bar.wd, e.num);
                    // Keeping the distance from the centre stops the thumb from jumping to the
                    // pointer when the drag begins.
                    const float centre = startOf(thumb, v) + thumb_len / 2;
                    Point offset = v ? Point{0, m->point.y - centre} : Point{m->point.x - centre, 0};
                    dragPrepare(m->point, m->button, std::nullopt, Cursor::arrow, offset);
                    break;
                }
                // Page toward the pointer.
                const BarAxis b = barAxis(bar);
                const float room = b.total - b.visible;
                // A page is one view as a fraction of the room. With 100 visible of 500 it is
                // 0.25, so from frac 0.5 a press after the thumb leads to 0.75 and an offset of
                // 300. Infinity, used when nothing is visible or there is no room, clamps to one
                // of the ends.
                const float page = b.visible == 0 || room <= 0 ? INFINITY : b.visible / room;
                const float dir = alongOf(m->point, v) < startOf(thumb, v) ? -1.0f : 1.0f;
                setOffset(win, bar, std::clamp(b.frac + dir * page, 0.0f, 1.0f) * b.max);
                break;
            }
            case MouseAction::focus:
                if (!bar.focus_target) break;
                eventMarkHandled(e);
                setFocusedWidget(win, *bar.focus_target, std::nullopt, e.num);
                break;
        }
    }
}

}  // namespace

void scrollBarForFrame(ScrollBarWidget& bar, CallSite src, const ScrollBarInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    require(init.scroll_info != nullptr, "scrollBarForFrame: no ScrollInfo given");
    bar.si = init.scroll_info;
    bar.focus_target = init.focus_target;
    bar.vertical = init.vertical;
    bar.wd = widgetDataInit(src, false, optionsMergeOver(defaults::scroll_bar, options));
    bar.thumb = Rect{};
    bar.hovered = false;
    widgetDataRegister(bar.wd);
    widgetProbe(win, bar.wd);
    widgetPaintBorderAndFill(bar.wd);
    // Must come before processEvents, which tests presses against the thumb.
    layoutThumb(bar);
    processEvents(win, bar);
}

// Call it after scrollBarForFrame, since it reads the thumb and the hover flag set there. An
// explicit fill colour wins over the theme's.
ThumbPaint scrollBarThumbPaint(const ScrollBarWidget& bar) {
    Window& win = currentWindow();
    const Options& o = bar.wd.options;
    const Theme& theme = o.theme ? *o.theme : win.theme;
    Color c = o.color_fill ? *o.color_fill : themeStyleColor(theme, o.style.value_or(StyleKind::content), ColorKind::fill);
    const float k = captured(win, bar.wd.id) || bar.hovered ? kThumbAlphaActive : kThumbAlpha;
    c.a = static_cast<std::uint8_t>(std::clamp(k * static_cast<float>(c.a), 0.0f, 255.0f));
    // Only the painted thumb is inset. Presses are tested against the full one, so the margin
    // around the drawing still grabs it.
    Rect r = rectInset(bar.thumb, Rect{kThumbInset, kThumbInset, kThumbInset, kThumbInset});
    return ThumbPaint{thumbOnScreen(bar, r), c};
}

void scrollBarFillThumb(const ThumbPaint& paint) {
    Corners corners = cornersResolve(cornersAll(Corner{CornerKind::theme, kThumbRadius, kThumbRadius}), nullptr);
    FillConvexOptions fill;
    fill.color = paint.color;
    fill.fade = 1;
    rectFillRounded(paint.rect.r, cornersScaled(corners, paint.rect.s), fill);
}

void scrollBarDeinit(ScrollBarWidget& bar) { widgetReportMinSize(bar.wd); }

}  // namespace ridaz::vodi
