/*
 * Turns a widget's options and theme into one resolved look, then paints it from back to front:
 * shadow, border, fill, nine-patch. paintBorderAndFill gathers the window and the two boxes, has
 * borderAndFillLook settle colours and images, and hands it all to paintBorderAndFillBoxes, which
 * multiplies the look's natural lengths by the border box's scale. The order of painting matters,
 * since a later layer covers what lies under it.
 */
#include "vodi/render/BorderAndFill.hpp"

#include <algorithm>

#include "vodi/core/WidgetData.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/Texture.hpp"

namespace ridaz::vodi {

BorderAndFillLook borderAndFillLook(const Options& o, const Theme& window_theme,
                                    const BorderAndFillOverrides& overrides) {
    // This choice serves only the nine-patch lookup below; optionsResolveColor gets the options
    // and the window's theme and resolves the colours itself.
    const Theme& theme = o.theme ? *o.theme : window_theme;
    const StyleKind style = o.style.value_or(StyleKind::content);
    BorderAndFillLook look;
    look.box_shadow = o.box_shadow;
    look.border = o.border;
    look.corners = o.corners;
    look.background = o.background.value_or(false);
    look.fill_color = overrides.fill_color ? *overrides.fill_color : optionsResolveColor(o, ColorKind::fill, window_theme);
    look.border_color = optionsResolveColor(o, ColorKind::border, window_theme);
    if (overrides.ninepatch)
        look.ninepatch = overrides.ninepatch;
    else if (o.ninepatch_fill.isSet())
        look.ninepatch = o.ninepatch_fill.image;  // null when explicitly none
    else
        look.ninepatch = theme.ninepatches[static_cast<std::size_t>(style)].fill;
    return look;
}

Corners cornersScaled(const Corners& corners, float s) {
    Corners c = corners;
    for (Corner* k : {&c.tl, &c.tr, &c.br, &c.bl}) {
        k->rx *= s;
        k->y *= s;
    }
    return c;
}

void paintBorderAndFillBoxes(Window& win, const ScaledRect& border_box, const ScaledRect& fill_box,
                             const BorderAndFillLook& look) {
    if (rectEmpty(rectIntersect(border_box.r, win.clip_rect))) return;
    const float s = border_box.s;
    const RectPhysical& bb = border_box.r;
    const Corners corners = cornersScaled(look.corners.value_or(Corners{}), s);
    // A soft edge hides the pixel grid at low densities; from twice the
    // natural density on, edges are sharp enough without one.
    const float soft = win.natural_scale < 2 ? 1.0f : 0.0f;

    if (look.box_shadow) {
        const BoxShadow& sh = *look.box_shadow;
        // With shrink 2, offset 3 and s 2, a box at x 100 and 50 wide gives a shadow at 100 + 4 +
        // 6 = 110, 50 - 8 = 42 wide. A shrink beyond half the box stops at width 0 instead of
        // going negative.
        RectPhysical r{bb.x + sh.shrink * s + sh.offset.x * s, bb.y + sh.shrink * s + sh.offset.y * s,
                       std::max(bb.w - 2 * sh.shrink * s, 0.0f), std::max(bb.h - 2 * sh.shrink * s, 0.0f)};
        Corners c = cornersScaled(sh.corners ? *sh.corners : look.corners.value_or(Corners{}), s);
        rectFillRounded(r, c, FillConvexOptions{colorWithWindowAlpha(sh.color, sh.alpha), sh.fade * s, std::nullopt});
    }

    // A copy, because a border with uneven sides has to force the fill on: without it the whole
    // box would stay in the border colour.
    bool background = look.background;
    if (look.border && (look.border->x != 0 || look.border->y != 0 || look.border->w != 0 || look.border->h != 0)) {
        const Rect& bw = *look.border;
        if (bw.x == bw.y && bw.x == bw.w && bw.x == bw.h) {
            // One stroke along the middle of the band.
            RectPhysical r{bb.x + bw.x / 2 * s, bb.y + bw.x / 2 * s, std::max(bb.w - bw.x * s, 0.0f),
                           std::max(bb.h - bw.x * s, 0.0f)};
            // The stroke spreads half its width to either side of its path. A border of 4 at s 2
            // on a box at x 100 puts the path at 104 and the stroke from 100 to 108, flush with
            // the box.
            rectStrokeRounded(r, corners, StrokeOptions{false, bw.x * s, look.border_color, true, EndcapStyle::none});
        } else {
            // Sides of different widths: the whole box in the border colour,
            // then the fill over all but the band.
            background = true;
            if (bb.w != 0 && bb.h != 0) {
                RectPhysical r = bb;
                if (soft == 1) {
                    // A soft edge on a side without border would show as a
                    // faint line of border colour there.
                    if (bw.x == 0) {
                        // The width loses the same half pixel, so the right edge stays: x 100 and
                        // width 50 become 100.5 and 49.5, still ending at 150.
                        r.x += 0.5f;
                        r.w = std::max(r.w - 0.5f, 0.0f);
                    }
                    if (bw.y == 0) {
                        r.y += 0.5f;
                        r.h = std::max(r.h - 0.5f, 0.0f);
                    }
                    if (bw.w == 0) r.w = std::max(r.w - 0.5f, 0.0f);
                    if (bw.h == 0) r.h = std::max(r.h - 0.5f, 0.0f);
                }
                rectFillRounded(r, corners, FillConvexOptions{look.border_color, soft, std::nullopt});
            }
        }
    }

    if (background && fill_box.r.w != 0 && fill_box.r.h != 0) {
        float fade = look.ninepatch ? 0.0f : soft;
        rectFillRounded(fill_box.r, corners, FillConvexOptions{look.fill_color, fade, std::nullopt});
    }

    // Painted even without a background; where the image is transparent, whatever was painted
    // before shows through.
    if (look.ninepatch) renderNinepatch(*look.ninepatch, fill_box);
}

void paintBorderAndFill(const WidgetData& wd, const BorderAndFillOverrides& overrides) {
    Window& win = currentWindow();
    paintBorderAndFillBoxes(win, borderScaledRect(wd), fillScaledRect(wd),
                            borderAndFillLook(wd.options, win.theme, overrides));
}

}  // namespace ridaz::vodi
