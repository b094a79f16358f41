/*
 * Runs one frame of a slider that edits a fraction from 0 to 1, lying or standing. slider checks
 * the fraction, opens the box and works out a SliderTrack, the geometry that both the pointer
 * handling and the drawing use, so the knob lands where the pointer is. Events come first and
 * write straight into the caller's float; the track and knob are then drawn from the result.
 * Nothing is stored here between frames: the fraction belongs to the caller and the pointer
 * capture to the window.
 */
#include "vodi/editors/SliderWidget.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "vodi/core/Click.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/editors/NumberText.hpp"

namespace ridaz::vodi {

namespace defaults {
Options slider = [] {
    Options o = optionsNamed("Slider");
    o.role = AccessibilityRole::slider;
    o.style = StyleKind::control;
    o.padding = Rect{2, 2, 2, 2};
    o.min_size_content = Size{20, 20};
    return o;
}();
}  // namespace defaults
namespace {

// A NaN gives the upper end: fmin passes the other operand over a NaN.
float clampUnit(float v) { return std::fmax(std::fmin(v, 1.0f), 0.0f); }

// Where the knob's centre may go, in natural units of the content box, and
// the same on screen, where the pointer is measured.
struct SliderTrack {
    Size content;
    float knob = 0;   // the knob's side: the content's shorter side
    Rect track;       // natural units, from the content box's corner
    RectPhysical on_screen;
};

// The track is 4 units thick and starts and ends half a knob inside the content, so the knob never
// sticks out. Lying content of 200 by 20 gives a knob of 20 and a track at x 10, y 8, 180 long; at
// scale 2 that is 360 pixels, starting 20 pixels in.
SliderTrack sliderTrack(const WidgetData& wd, Direction dir) {
    SliderTrack t;
    const Rect c = contentRect(wd);
    t.content = Size{c.w, c.h};
    t.knob = std::min(c.w, c.h);
    if (dir == Direction::horizontal)
        t.track = Rect{t.knob / 2, c.h / 2 - 2, c.w - t.knob, 4};
    else
        t.track = Rect{c.w / 2 - 2, t.knob / 2, 4, c.h - t.knob};
    const ScaledRect cs = contentScaledRect(wd);
    t.on_screen = RectPhysical{cs.r.x + t.track.x * cs.s, cs.r.y + t.track.y * cs.s, t.track.w * cs.s,
                               t.track.h * cs.s};
    return t;
}

// The fraction under the pointer; none on a track of no length.
std::optional<float> fractionAt(const SliderTrack& t, Direction dir, Point p) {
    // On a lying track from x 10 to 190, a pointer at 55 gives 45 / 180 = 0.25. On a standing one
    // from y 10 to 190, a pointer at 55 is 135 above the bottom and gives 0.75.
    const RectPhysical& r = t.on_screen;
    float v = 0, lo = 0, hi = 0;
    if (dir == Direction::horizontal) {
        v = p.x;
        lo = r.x;
        hi = r.x + r.w;
    } else {
        // The bottom end is 0.
        v = (r.y + r.h) - p.y;
        hi = r.h;
    }
    // Guards the division. Put as a negation, it also turns away ends that are NaN.
    if (!(hi > lo)) return std::nullopt;
    return clampUnit((v - lo) / (hi - lo));
}

struct SliderFrame {
    bool hovered = false;
    bool changed = false;
};

void sliderEvents(Window& win, const WidgetData& wd, const SliderInitOptions& init, const SliderTrack& t,
                  SliderFrame& s) {
    float& fraction = *init.fraction;
    // On a track of no length the fraction stays and no change is reported.
    auto fromPointer = [&](Point p) {
        if (auto f = fractionAt(t, init.dir, p)) {
            fraction = *f;
            s.changed = true;
        }
    };
    const EventTargetOptions target{wd.id, std::nullopt, std::nullopt, contentScaledRect(wd).r, false};
    for (Event& e : win.events) {
        if (!eventTargetsWidget(win, e, target)) continue;
        if (MouseEvent* m = e.mouse()) {
            // pointerControlEvent sorts out what the event means for the slider; a set is the one
            // answer that moves the value.
            switch (pointerControlEvent(win, wd, e)) {
                case PointerControl::set: fromPointer(m->point); break;
                case PointerControl::hovered: s.hovered = true; break;
                case PointerControl::handled:
                case PointerControl::ignored: break;
            }
        } else if (const KeyEvent* k = e.key()) {
            if (k->action == KeyAction::up) continue;
            float step = 0;
            // The same keys work for both directions: Left and Down lower the value, Right and Up
            // raise it. Other keys leave the loop body before being marked handled, so they stay
            // free for others.
            if (k->code == Key::left || k->code == Key::down) step = -kSliderKeyStep;
            else if (k->code == Key::right || k->code == Key::up) step = kSliderKeyStep;
            else continue;
            eventMarkHandled(e);
            // At either end the value stays where it is, yet the key still counts as a change.
            fraction = clampUnit(fraction + step);
            s.changed = true;
        } else if (const TextEvent* text = std::get_if<TextEvent>(&e.evt)) {
            // Typed text sets the value quietly: neither a change nor a new frame.
            eventMarkHandled(e);
            // A typed 5 gives 1, and text that does not parse leaves the fraction alone.
            if (auto v = parseF32(text->text)) fraction = clampUnit(*v);
        }
    }
}

void drawTrack(Window& win, const WidgetData& wd, const SliderInitOptions& init, const SliderTrack& t, float f) {
    if (rectEmpty(rectIntersect(borderScaledRect(wd).r, win.clip_rect))) return;
    const float s = contentScaledRect(wd).s;
    const Corners corners = cornersScaled(wd.options.corners.value_or(Corners{}), s);
    const RectPhysical& r = t.on_screen;
    RectPhysical value_part, rest;
    // The two parts meet under the knob's centre: at 0.25, a track of 180 splits into 45 in the
    // bar's colour and 135 of rest.
    if (init.dir == Direction::horizontal) {
        value_part = RectPhysical{r.x, r.y, r.w * f, r.h};
        rest = RectPhysical{r.x + r.w * f, r.y, r.w - r.w * f, r.h};
    } else {
        // A standing slider fills from the bottom, so the empty part lies on top: at 0.25 the
        // upper 135 of 180 are empty.
        const float empty = r.h * (1 - f);
        value_part = RectPhysical{r.x, r.y + empty, r.w, r.h - empty};
        rest = RectPhysical{r.x, r.y, r.w, empty};
    }
    // The window's highlight, whatever theme the options name.
    const Color bar = init.color_bar ? *init.color_bar
                                     : themeStyleColor(win.theme, StyleKind::highlight, ColorKind::fill);
    rectFillRounded(value_part, corners, FillConvexOptions{bar, 1.0f, std::nullopt});
    rectFillRounded(rest, corners,
                    FillConvexOptions{optionsResolveColor(wd.options, ColorKind::fill, win.theme), 1.0f, std::nullopt});
}

void drawKnob(Window& win, const WidgetData& wd, const SliderInitOptions& init, const SliderTrack& t, float f,
              bool hovered) {
    // The capture is asked first, so the knob keeps its pressed look when a drag leaves the
    // slider.
    const ColorKind kind = captured(win, wd.id) ? ColorKind::fill_press
                           : hovered            ? ColorKind::fill_hover
                                                : ColorKind::fill;
    const float k = t.knob;
    Options o;
    // This is the knob's corner, not its centre. With content 200 wide, a knob of 20 and a
    // fraction of 0.25, it lies at 45 and the centre at 55, which is 45 along a track that starts
    // at 10.
    o.rect = init.dir == Direction::horizontal ? Rect{(t.content.w - k) * f, 0, k, k}
                                               : Rect{0, (t.content.h - k) * (1 - f), k, k};
    o.margin = Rect{};
    o.padding = Rect{};
    o.border = Rect{1, 1, 1, 1};
    o.corners = cornersAll(Corner{CornerKind::theme, 100, 100});
    o.background = true;
    o.color_fill = optionsResolveColor(wd.options, kind, win.theme);
    BoxWidget knob;
    boxInit(knob, std::source_location::current(), BoxInitOptions{}, o);
    widgetPaintBorderAndFill(knob.wd);
    // The focus belongs to the slider, but its ring is drawn around the knob.
    if (widgetIsFocused(win, wd.id)) widgetDataDrawFocusRing(knob.wd);
    boxDeinit(knob);
}

}  // namespace

bool slider(CallSite src, SliderInitOptions init, const Options& options) {
    require(init.fraction != nullptr, "slider: no fraction given");
    const float given = *init.fraction;
    // Written as a negation so that a NaN is refused as well. The caller must bring the value into
    // range beforehand; it is not clamped for them.
    if (!(given >= 0 && given <= 1))
        fatal("slider: the fraction " + std::to_string(given) + " lies outside [0, 1]");
    Window& win = currentWindow();
    const Options merged = optionsMergeOver(defaults::slider, options);
    BoxWidget& b = box(src, BoxInitOptions{std::nullopt, init.dir, false}, merged);
    tabIndexSetEx(b.wd.id, merged.tab_index, b.wd.rect_scale);

    const SliderTrack t = sliderTrack(b.wd, init.dir);
    SliderFrame s;
    sliderEvents(win, b.wd, init, t, s);

    // Read again after the events, so the drawing shows this frame's value and not the one given.
    const float f = clampUnit(*init.fraction);
    drawTrack(win, b.wd, init, t, f);
    drawKnob(win, b.wd, init, t, f, s.hovered);

    if (s.changed) refresh(nullptr, std::source_location::current(), b.wd.id);
    // Closed last, because the knob's box is opened and closed inside this one.
    boxDeinit(b);
    return s.changed;
}

}  // namespace ridaz::vodi
