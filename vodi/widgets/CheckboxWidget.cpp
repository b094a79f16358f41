/*
 * Draws a toggling check square with an optional label, out of row steps that can be called
 * separately. checkboxEx opens the row, which yields the click, flips the caller's bool, paints
 * the square and tick from the new value, then adds the label and ends the row. ChoiceRow carries
 * the box and its hover and click state from step to step, so choiceRowBegin has to come first and
 * choiceRowEnd last.
 */
#include "vodi/widgets/CheckboxWidget.hpp"

#include <algorithm>

#include "vodi/core/Click.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options checkbox = [] {
    Options o = optionsNamed("Checkbox");
    o.padding = Rect{6, 6, 6, 6};
    o.corners = cornersAll(Corner{CornerKind::theme, 2, 2});
    o.role = AccessibilityRole::check_box;
    return o;
}();
}  // namespace defaults
namespace {

constexpr float kChoiceLabelGap = 6;

// A side shorter than 2 * d becomes zero, not negative: width 3 with d 2 gives 0.
RectPhysical inset(RectPhysical r, float d) {
    return RectPhysical{r.x + d, r.y + d, std::max(r.w - 2 * d, 0.0f), std::max(r.h - 2 * d, 0.0f)};
}

}  // namespace

ChoiceRow choiceRowBegin(CallSite src, const Options& options) {
    ChoiceRow c;
    c.row = &box(src, BoxInitOptions{{}, Direction::horizontal, false}, options);
    WidgetData& wd = c.row->wd;
    tabIndexSetEx(wd.id, wd.options.tab_index, wd.rect_scale);
    ClickOptions click;
    click.hovered = &c.hovered;
    click.hover_cursor = Cursor::hand;
    c.clicked = clickedEx(wd, click);
    return c;
}

std::optional<ScaledRect> choiceIndicator(ChoiceRow& c) {
    Window& win = currentWindow();
    const Options& o = c.row->wd.options;
    Font font = o.font ? *o.font : (o.theme ? *o.theme : win.theme).font_body;
    // The square follows the row's own font, or else the body font of its theme, so it grows with
    // the label text.
    float side = fontSizeOfM(font, 1).h;
    Options so;
    so.min_size_content = Size{side, side};
    so.gravity_y = 0.5f;
    WidgetData square = spacer(std::source_location::current(), so);
    ScaledRect r = borderScaledRect(square);
    // The spacer exists by now, so a square scrolled out of view keeps its room in the row and
    // only its drawing is skipped.
    if (rectEmpty(rectIntersect(r.r, win.clip_rect))) return std::nullopt;
    return r;
}

ColorKind choiceIndicatorFrame(ChoiceRow& c, const ScaledRect& r, const Corners& corners) {
    Window& win = currentWindow();
    const Options& o = c.row->wd.options;
    rectFillRounded(r.r, corners, FillConvexOptions{optionsResolveColor(o, ColorKind::border, win.theme), 1, {}});
    if (widgetIsFocused(win, c.row->wd.id))
        rectStrokeRounded(r.r, corners, StrokeOptions{false, 2 * r.s, (o.theme ? *o.theme : win.theme).focus, true,
                                                      EndcapStyle::none});
    // Capture is tested before hover, so a row being pressed shows the press colour even with the
    // pointer over it.
    if (captured(win, c.row->wd.id)) return ColorKind::fill_press;
    return c.hovered ? ColorKind::fill_hover : ColorKind::fill;
}

void choiceRowEnd(ChoiceRow& c, std::optional<std::string_view> text) {
    if (text) {
        Options lo = optionsLook(c.row->wd.options);
        // Set off from the square or circle as far as the row is padded:
        // text against the mark reads as one shape.
        lo.margin = Rect{kChoiceLabelGap, 0, 0, 0};
        // The frame and fill belong to the row box; they are cleared here so that the label does
        // not repeat them around its text.
        lo.border = Rect{};
        lo.padding = Rect{};
        lo.corners = Corners{};
        lo.ninepatch_fill = NinepatchRef::none();
        lo.ninepatch_hover = NinepatchRef::none();
        lo.ninepatch_press = NinepatchRef::none();
        lo.background = false;
        lo.gravity_y = 0.5f;
        LabelWidget label;
        labelInitNoFmt(label, std::source_location::current(), *text, LabelInitOptions{{}, {}, Point{0, 0}, true, {}},
                       lo);
        labelDraw(label);
        labelDeinit(label);
    }
    boxDeinit(*c.row);
}

bool checkboxEx(CallSite src, bool* value, std::optional<std::string_view> label, const Options& options) {
    Window& win = currentWindow();
    ChoiceRow c = choiceRowBegin(src, optionsMergeOver(defaults::checkbox, options));
    // Flipped before anything is drawn, so the square shows the new state in this same frame. The
    // pointer must not be null.
    if (c.clicked) *value = !*value;

    if (std::optional<ScaledRect> r = choiceIndicator(c)) {
        const Options& o = c.row->wd.options;
        const float s = r->s;
        Corners corners = cornersScaled(o.corners.value_or(Corners{}), s);
        ColorKind kind = choiceIndicatorFrame(c, *r, corners);
        if (*value) {
            Options hl = o;
            hl.style = StyleKind::highlight;
            // Half a unit of the border fill stays visible around the highlight; the unchecked
            // square below leaves a whole unit.
            RectPhysical in = inset(r->r, 0.5f * s);
            rectFillRounded(in, corners, FillConvexOptions{optionsResolveColor(hl, kind, win.theme), 1, {}});
            // The tick: a short stroke down to the bottom point, a long one up to the right.
            float w = in.w;
            // With w = 18, q is 3, t 3.6, S 10.2 and U 3.4: the stroke runs from (3.9, 9) through
            // (7.3, 12.4) to (14.1, 5.6), measured from the corner of the inset square, and is 2.4
            // thick.
            float q = std::max(w / 6, 1.0f), t = std::max(w / 5, 1.0f);
            float S = w - t * 0.5f - 2 * q, U = S / 3;
            float V = in.x + q + t * 0.25f + U, Y = in.y + q + t * 0.25f + S - U * 0.5f;
            Point tick[] = {{V - U, Y - U}, {V, Y}, {V + 2 * U, Y - 2 * U}};
            pathStroke(Path{tick}, StrokeOptions{false, t / 1.5f, optionsResolveColor(hl, ColorKind::text, win.theme),
                                                 false, EndcapStyle::square});
        } else {
            rectFillRounded(inset(r->r, s), corners,
                            FillConvexOptions{optionsResolveColor(o, kind, win.theme), 1, {}});
        }
    }
    choiceRowEnd(c, label);
    return c.clicked;
}

}  // namespace ridaz::vodi
