/*
 * Shows a vector icon as a widget, or paints it straight into a given box. showIcon settles the
 * size, registers the widget data, paints the background, draws the mesh and last reports the
 * minimum size to the parent; iconDrawAt does the drawing alone. Both get their mesh already
 * tinted and culled against the window's clip rectangle, then give it up on submission. The
 * keyboard focus outline of widgets is drawn here too.
 */
#include "vodi/widgets/IconWidget.hpp"

#include <cmath>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/BorderAndFill.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/Triangles.hpp"

namespace ridaz::vodi {
namespace {

const Theme& themeOf(const Options& o, const Window& win) { return o.theme ? *o.theme : win.theme; }

}  // namespace

namespace {

// The icon's mesh in `cr`, tinted; none where nothing of it shows.
std::optional<Triangles> iconMeshAt(Window& win, std::string_view name, std::span<const std::uint8_t> bytes,
                                    const ScaledRect& cr, const IconRenderOptions& options, Color color) {
    // The negated comparison also drops a NaN height; a height of 0.2 rounds up to 1 and is kept.
    if (cr.s == 0 || rectEmpty(rectIntersect(cr.r, win.clip_rect)) || !(std::ceil(cr.r.h) > 0)) return std::nullopt;
    // The tint is the same per vertex wherever the vertex goes, so the
    // placed copy comes tinted.
    return renderIcon(win, name, bytes, cr.r, options, colorWithWindowAlpha(color, win.alpha));
}

void submitIcon(Window& win, Triangles&& mesh) {
    // A failed submission is logged and the frame goes on without this icon.
    if (Status st = submitTrianglesTaking(win, std::move(mesh), std::nullopt); !st)
        logCallSiteError("draw", st.error(), "Could not render icon");
}

}  // namespace

void iconWidgetDraw(IconWidget& icon) {
    Window& win = currentWindow();
    const ScaledRect cr = contentScaledRect(icon.wd);
    const Options& o = icon.wd.options;
    std::optional<Triangles> mesh =
        iconMeshAt(win, icon.name, icon.bytes, cr, icon.render_options, optionsResolveColor(o, ColorKind::text, win.theme));
    if (!mesh) return;
    // The mesh is already placed on screen, so it turns about the middle of the content box: x 10
    // and width 20 put the pivot at x 20.
    if (o.rotation && *o.rotation != 0)
        rotatePoints(*mesh, Point{cr.r.x + cr.r.w / 2, cr.r.y + cr.r.h / 2}, *o.rotation);
    submitIcon(win, std::move(*mesh));
}

void iconDrawAt(std::string_view name, std::span<const std::uint8_t> bytes, const ScaledRect& content, Color color) {
    Window& win = currentWindow();
    if (std::optional<Triangles> mesh = iconMeshAt(win, name, bytes, content, {}, color)) submitIcon(win, std::move(*mesh));
}

void showIcon(std::string_view name, std::span<const std::uint8_t> bytes, const Options& options, CallSite site) {
    Window& win = currentWindow();
    float w = 0, h = 0;
    if (options.min_size_content) {
        // The asked height stands and the width grows to the drawing's: asked 10 by 20, an icon
        // twice as wide as tall gets 40 by 20. If its width cannot be found, the asked width
        // stays.
        h = options.min_size_content->h;
        auto iw = iconWidth(name, bytes, h);
        w = iw ? std::max(options.min_size_content->w, *iw) : options.min_size_content->w;
    } else {
        const Font font = options.font.value_or(themeOf(options, win).font_body);
        h = fontSizeOfM(font, 1).h;
        w = iconWidth(name, bytes, h).value_or(h);
    }

    Options defaults;
    defaults.name = "Icon";
    defaults.role = AccessibilityRole::image;
    defaults.label = AccessibleLabel{name};
    Options merged = optionsMergeOver(defaults, options);
    // Set after the merge, so that the computed size replaces the caller's minimum.
    merged.min_size_content = Size{w, h};

    IconWidget icon{widgetDataInit(site, false, merged), name, bytes, {}};
    widgetDataRegister(icon.wd);
    paintBorderAndFillBoxes(win, borderScaledRect(icon.wd), fillScaledRect(icon.wd),
                            borderAndFillLook(icon.wd.options, win.theme));
    probeWidget(win, ProbeWidget{"Icon", icon.wd.id, std::string(name), borderScaledRect(icon.wd).r, true,
                                 win.clip_rect, 0});
    iconWidgetDraw(icon);
    minSizeSetAndRefresh(icon.wd);
    // An icon placed by its own rect does not add to the parent's minimum size.
    if (!icon.wd.options.rect) icon.wd.parent.ops->minSizeFromChild(icon.wd.parent.self, icon.wd.min_size);
}

void widgetDataDrawFocusRing(const WidgetData& wd) {
    Window& win = currentWindow();
    const ScaledRect r = borderScaledRect(wd);
    if (rectEmpty(rectIntersect(r.r, win.clip_rect))) return;
    const Corners corners = wd.options.corners ? cornersScaled(*wd.options.corners, r.s)
                                               : cornersAll(Corner{CornerKind::theme, 0, 0});
    StrokeOptions so;
    // Two natural units, so 3 pixels at a scale of 1.5.
    so.thickness = 2 * r.s;
    so.after = true;
    so.color = themeOf(wd.options, win).focus;
    so.endcap_style = EndcapStyle::none;
    rectStrokeRounded(r.r, corners, so);
}

}  // namespace ridaz::vodi
