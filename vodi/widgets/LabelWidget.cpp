/*
 * Measures, places and paints text, either as a label widget or as a single drawn line. For a
 * label, labelInit or labelInitNoFmt settles which bytes are shown and who owns them, and
 * labelInitInstall measures them, registers the widget and paints its background. labelDraw then
 * paints line by line from the stored size and options, and labelDeinit comes last, because it
 * frees the text and reports the minimum size. drawTextLine does the whole job in one call and
 * keeps no label. Both drawing paths narrow the window's clip rectangle and must put it back.
 */
#include "vodi/widgets/LabelWidget.hpp"

#include <algorithm>
#include <cmath>

#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/TextRender.hpp"

namespace ridaz::vodi {

namespace defaults {
Options label = [] {
    Options o = optionsNamed("Label");
    o.padding = Rect{6, 6, 6, 6};
    o.role = AccessibilityRole::label;
    return o;
}();
}  // namespace defaults
namespace {

constexpr std::string_view kEllipsis = "...";

const Theme& themeOf(const Window& win, const Options& o) { return o.theme ? *o.theme : win.theme; }

// The widget's own font wins, then the body font of its own theme, then that of the window's
// theme.
Font fontOf(const Window& win, const Options& o) { return o.font ? *o.font : themeOf(win, o).font_body; }

// The box the rectangle (0, 0, w, h) covers once rotated about its corner.
Size rotatedBounds(Size s, float angle) {
    // The arrays hold the four turned corners, and their extremes give the box. A 100 by 20 text
    // turned a quarter (c 0, n 1) has x from -20 to 0 and y from 0 to 100, so it needs 20 by 100.
    float c = std::cos(angle), n = std::sin(angle);
    float xs[] = {0, s.w * c, -s.h * n, s.w * c - s.h * n};
    float ys[] = {0, s.w * n, s.h * c, s.w * n + s.h * c};
    return Size{*std::max_element(xs, xs + 4) - *std::min_element(xs, xs + 4),
                *std::max_element(ys, ys + 4) - *std::min_element(ys, ys + 4)};
}

void logCleanFailed(WidgetId id, Error e) {
    logCallSiteError("label", e, "Label " + hexId(id) + " could not allocate valid utf8 slice");
}

// Works out the id from the current parent, for messages logged before the label has its widget
// data.
WidgetId labelIdFor(CallSite src, const Options& options) {
    return widgetIdHash(currentWindow().current_parent.data().id, src, options.id_extra.value_or(0));
}

// Turns an offset into the whole text into one into the line that begins at `start`, with earlier
// offsets held at 0. For a line starting at 5, a selection from 3 to 8 becomes 0 to 3.
std::optional<std::size_t> relative(std::optional<std::size_t> index, std::size_t start) {
    if (!index) return std::nullopt;
    return *index > start ? *index - start : 0;
}

}  // namespace


// Borrows the caller's bytes where it can, so they must stay alive until the label is drawn. Only
// text that had to be repaired is copied into the label; if the repair itself fails, the raw text
// is shown.
void labelInitNoFmt(LabelWidget& label, CallSite src, std::string_view text, LabelInitOptions init,
                    const Options& options) {
    std::string copy;
    Result<std::string_view> clean = sanitizeUtf8(text, copy);
    if (!clean) {
        logCleanFailed(labelIdFor(src, options), clean.error());
        labelInitInstall(label, src, text, {}, init, options);
    } else if (clean->data() == text.data()) {
        // The same address back means that nothing was changed and no copy is needed.
        labelInitInstall(label, src, text, {}, init, options);
    } else {
        labelInitInstall(label, src, {}, std::move(copy), init, options);
    }
}

// Copies the text first, so the caller's bytes need not outlive this call.
void labelInit(LabelWidget& label, CallSite src, std::string_view text, LabelInitOptions init,
               const Options& options) {
    std::string printed;
    try {
        printed.assign(text);
    } catch (const std::bad_alloc&) {
        logCallSiteError("label", Error::OutOfMemory,
                         "Label " + hexId(labelIdFor(src, options)) + " could not print its content");
        // With no memory for the copy, the label shows this literal, which needs no storage of its
        // own.
        labelInitInstall(label, src, "{s}", {}, init, options);
        return;
    }
    std::string copy;
    Result<std::string_view> clean = sanitizeUtf8(printed, copy);
    if (!clean) logCleanFailed(labelIdFor(src, options), clean.error());
    // The addresses are compared before either string is moved. `printed` is kept when it was
    // already valid or could not be repaired.
    if (!clean || clean->data() == printed.data())
        labelInitInstall(label, src, {}, std::move(printed), init, options);
    else
        labelInitInstall(label, src, {}, std::move(copy), init, options);
}

void labelInitInstall(LabelWidget& label, CallSite src, std::string_view text, std::string owned,
                      LabelInitOptions init, const Options& options) {
    Window& win = currentWindow();
    Options o = optionsMergeOver(defaults::label, options);
    // The text may be a view into this member, so from here on the label object must not be moved
    // or copied while its text is in use.
    label.owned = std::move(owned);
    // An empty view with an owned copy means the copy is the text.
    label.text = text.data() ? text : std::string_view(label.owned);
    // Shown as the display hook turns it (right-to-left lines in visual
    // order); a selected range is given in the caller's offsets, so such a
    // label keeps the caller's bytes.
    if (!init.sel_start && !init.sel_end) {
        if (std::optional<std::string> shown = text_display_hook(label.text)) {
            label.owned = std::move(*shown);
            label.text = label.owned;
        }
    }
    Font font = fontOf(win, o);
    // An empty label takes only the room its options ask for.
    label.size = label.text.empty() ? Size{} : fontMeasureText(font, label.text);
    // Only the room asked of the layout follows the rotation; `label.size` stays unrotated, as
    // labelDraw needs it to place the lines.
    Size layout = label.size;
    if (o.rotation && *o.rotation != 0) layout = rotatedBounds(label.size, *o.rotation);
    Size asked = o.min_size_content.value_or(Size{});
    // The larger value wins on each axis: text of 80 by 16 with 100 by 10 asked gives 100 by 16.
    o.min_size_content = Size{std::max(layout.w, asked.w), std::max(layout.h, asked.h)};

    label.wd = widgetDataInit(src, false, o);
    label.init_opts = init;
    // labelDraw sets this when it cuts a line, so it means something only after drawing.
    label.ellipsized = false;
    widgetDataRegister(label.wd);
    widgetProbe(win, label.wd, label.text);
    widgetPaintBorderAndFill(label.wd);
}

void labelDraw(LabelWidget& label) {
    Window& win = currentWindow();
    const WidgetData& wd = label.wd;
    const Options& o = wd.options;
    if (label.text.empty()) return;
    const Font font = fontOf(win, o);
    const Color color = optionsResolveColor(o, ColorKind::text, win.theme);
    const float angle = o.rotation.value_or(0);
    const Point align = label.init_opts.align;
    const Rect content = contentRect(wd);
    const Size c{content.w, content.h};
    const Size want = o.min_size_content.value_or(Size{});
    const Widget parent = wd.parent;
    auto toScreen = [&](Rect r) { return parent.ops->scaledRectFor(parent.self, r); };

    // The block is the measured or asked size, capped to the content box, and `align` shares out
    // what is left: 80 in a width of 200 at 0.5 starts 60 in.
    const Size block{std::min(want.w, c.w), std::min(want.h, c.h)};
    const ScaledRect R = toScreen(
        Rect{content.x + align.x * (c.w - block.w), content.y + align.y * (c.h - block.h), block.w, block.h});
    const float s = R.s;
    const RectPhysical saved_clip = win.clip_rect;
    // Rotated text keeps the clip already in force, since its lines do not follow this upright
    // box.
    if (angle == 0) win.clip_rect = rectIntersect(win.clip_rect, R.r);

    // Measured only when a second line needs it: most labels are one line.
    std::optional<float> gap;
    float y = R.r.y;
    std::size_t start = 0;
    // Runs once per line. Text that ends in a newline gives a last, empty line.
    for (bool first = true;; first = false) {
        std::size_t nl = label.text.find('\n', start);
        std::string_view line = label.text.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
        if (!first) {
            // Lines one "M" line tall sit one font line height apart, as
            // fontMeasureText laid them out; a taller line pushes on the next.
            if (!gap) gap = s * (fontLineHeight(font) - fontMeasureTextEx(font, "M").h);
            // With a scale of 1, a line height of 20 and an M 18 tall, the gap is 2, so the line
            // after an 18 tall one starts 20 below it.
            y += *gap;
        }
        // A line as long as the whole text is the only line, and its size is already known.
        Size line_size = line.size() == label.text.size() ? label.size : fontMeasureTextEx(font, line);
        // Aligns each line by its own width. Upright lines take only x, width and height from this
        // box; their vertical place is the running `y`.
        auto boxOf = [&](Size sz) {
            Size l{std::min(sz.w, c.w), std::min(sz.h, c.h)};
            return Rect{content.x + align.x * (c.w - l.w), content.y + align.y * (c.h - l.h), l.w, l.h};
        };
        Rect box = boxOf(line_size);
        std::string_view drawn = line;
        Size drawn_size = line_size;
        bool cut = false;
        // The small tolerance keeps a line whole when it is too wide by a rounding error only.
        if (angle == 0 && label.init_opts.ellipsize && line_size.w > c.w + 0.001f) {
            label.ellipsized = true;
            cut = true;
            float dots = fontMeasureTextEx(font, kEllipsis).w;
            std::size_t end = 0;
            TextMeasureOptions mo;
            mo.end_idx = &end;
            // Leaves room for the dots: 100 wide with dots of 12 gives the text 88. The floor of 0
            // covers a box narrower than the dots.
            mo.max_width = std::max(c.w - dots, 0.0f);
            drawn_size = fontMeasureTextEx(font, line, mo);
            drawn = line.substr(0, end);
            box = boxOf(drawn_size);
        }

        RenderTextOptions ro;
        ro.text = drawn;
        ro.font = font;
        ro.color = color;
        ro.rotation = angle;
        ro.sel_start = relative(label.init_opts.sel_start, start);
        ro.sel_end = relative(label.init_opts.sel_end, start);
        ro.sel_color = label.init_opts.sel_color;
        if (angle == 0) {
            ro.rs = ScaledRect{RectPhysical{toScreen(box).r.x, y, box.w * s, box.h * s}, s};
        } else {
            // The unrotated text box sits centred on R; each line turns about that centre.
            Point centre{R.r.x + R.r.w / 2, R.r.y + R.r.h / 2};
            Point off{-label.size.w * s / 2 + align.x * (label.size.w - line_size.w) * s,
                      -label.size.h * s / 2 + (y - R.r.y)};
            float cs = std::cos(angle), sn = std::sin(angle);
            Point p{centre.x + off.x * cs - off.y * sn, centre.y + off.y * cs + off.x * sn};
            ro.rs = ScaledRect{RectPhysical{p.x, p.y, line_size.w * s, line_size.h * s}, s};
        }
        if (Status st = renderText(win, ro); !st)
            logCallSiteError("labelDraw", st.error(), "Failed to render text: " + std::string(drawn));
        if (cut) {
            RenderTextOptions dots = ro;
            dots.text = kEllipsis;
            // The selection offsets count bytes of the line, not of the dots.
            dots.sel_start.reset();
            dots.sel_end.reset();
            dots.rs.r.x = ro.rs.r.x + drawn_size.w * s;
            dots.rs.r.w = fontMeasureTextEx(font, kEllipsis).w * s;
            if (Status st = renderText(win, dots); !st)
                logCallSiteError("labelDraw", st.error(),
                                 "Failed to render ellipses after text: " + std::string(drawn));
        }
        // Advances by the line's full height, even where its box was capped to the content.
        y += s * line_size.h;
        if (nl == std::string_view::npos) break;
        start = nl + 1;
    }
    // Nothing between the narrowing and here may return early, or later drawing would stay clipped
    // to this label.
    win.clip_rect = saved_clip;
}

void labelDeinit(LabelWidget& label) {
    // `label.text` may view this string, so it must not be read after this call.
    label.owned.clear();
    label.owned.shrink_to_fit();
    widgetReportMinSize(label.wd);
}

void drawTextLine(CallSite src, std::string_view text, const TextLineOptions& options) {
    Window& win = currentWindow();
    const Widget parent = win.current_parent;
    const WidgetId id = widgetIdHash(parent.data().id, src, options.id_extra);
    // Declared out here because `shown` may view it until the end of the call.
    std::string copy;
    std::string_view shown = text;
    bool as_measured = true;  // `shown` is the text the caller measured
    if (Result<std::string_view> clean = sanitizeUtf8(text, copy); !clean) {
        logCleanFailed(id, clean.error());
    } else if (clean->data() != text.data()) {
        shown = *clean;
        as_measured = false;
    }
    if (std::optional<std::string> turned = text_display_hook(shown)) {
        copy = std::move(*turned);
        shown = copy;
        as_measured = false;
    }
    Size measured;
    // The caller's measurement holds only for the caller's own bytes; repaired or turned text is
    // measured again.
    if (as_measured && options.measured) measured = *options.measured;
    else if (!shown.empty()) measured = fontMeasureText(options.font, shown);
    ScaledRect at;
    if (options.room) {
        const ScaledRect& room = *options.room;
        // The room is in screen pixels, so the size is scaled before it is capped. Gravity shares
        // out the rest: text 60 wide in a room of 100 at gravity 1 starts 40 in.
        const float w = std::min(measured.w * room.s, room.r.w), h = std::min(measured.h * room.s, room.r.h);
        at = ScaledRect{RectPhysical{room.r.x + options.gravity.x * (room.r.w - w),
                                     room.r.y + options.gravity.y * (room.r.h - h), w, h},
                        room.s};
    } else {
        at = placeDrawing(measured, options.gravity, id);
    }
    // The check avoids building the strings when nothing is probing. Empty text is still placed
    // and reported, just not drawn.
    if (win.probe)
        probeWidget(win, ProbeWidget{"Label", id, std::string(shown), at.r, true, win.clip_rect, measured.w * at.s});
    if (!shown.empty()) {
        RenderTextOptions ro;
        ro.text = shown;
        ro.font = options.font;
        ro.color = options.color.value_or(themeStyleColor(win.theme, StyleKind::content, ColorKind::text));
        ro.rs = at;
        const RectPhysical saved_clip = win.clip_rect;
        win.clip_rect = rectIntersect(win.clip_rect, at.r);
        if (Status st = renderText(win, ro); !st)
            logCallSiteError("drawTextLine", st.error(), "Failed to render text: " + std::string(shown));
        win.clip_rect = saved_clip;
    }
}

}  // namespace ridaz::vodi
