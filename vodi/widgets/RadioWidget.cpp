/*
 * Paints a round indicator between choiceRowBegin and choiceRowEnd, which open the row and close
 * it with the label. No selection is stored: it comes in as `active`, and the click goes out as
 * the result.
 */
#include "vodi/widgets/RadioWidget.hpp"

#include <algorithm>

#include "vodi/core/Theme.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options radio = [] {
    Options o = optionsNamed("Radio");
    o.padding = Rect{6, 6, 6, 6};
    o.corners = cornersAll(Corner{CornerKind::theme, 2, 2});
    o.role = AccessibilityRole::radio_button;
    return o;
}();
}  // namespace defaults
namespace {

// Width and height stop at 0: a side of 3 inset by 2 becomes 0, not -1.
RectPhysical inset(RectPhysical r, float d) {
    return RectPhysical{r.x + d, r.y + d, std::max(r.w - 2 * d, 0.0f), std::max(r.h - 2 * d, 0.0f)};
}

// Radii far beyond the side: clamped to half of it, a circle.
constexpr Corners kCircle = cornersAll(Corner{CornerKind::round, 1000, 1000});

}  // namespace

bool radio(CallSite src, bool active, std::optional<std::string_view> label, const Options& options) {
    Window& win = currentWindow();
    ChoiceRow c = choiceRowBegin(src, optionsMergeOver(defaults::radio, options));

    // Without a rectangle only the painting is skipped; the row still ends and the click is
    // returned. A click counts as active because the caller can update its flag only after the
    // return. At scale 2, a 20 pixel indicator gets a selected fill of 18 and a centre stroke 3
    // thick, or an unselected fill of 16.
    if (std::optional<ScaledRect> r = choiceIndicator(c)) {
        const Options& o = c.row->wd.options;
        const float s = r->s;
        ColorKind kind = choiceIndicatorFrame(c, *r, kCircle);
        if (active || c.clicked) {
            Options hl = o;
            hl.style = StyleKind::highlight;
            RectPhysical in = inset(r->r, 0.5f * s);
            rectFillRounded(in, kCircle, FillConvexOptions{optionsResolveColor(hl, kind, win.theme), 1, {}});
            Point dot[] = {{in.x + in.w / 2, in.y + in.h / 2}};
            pathStroke(Path{dot}, StrokeOptions{false, std::max(in.w / 6, 1.0f),
                                                optionsResolveColor(hl, ColorKind::text, win.theme), false,
                                                EndcapStyle::none});
        } else {
            rectFillRounded(inset(r->r, s), kCircle, FillConvexOptions{optionsResolveColor(o, kind, win.theme), 1, {}});
        }
    }
    choiceRowEnd(c, label);
    return c.clicked;
}

}  // namespace ridaz::vodi
