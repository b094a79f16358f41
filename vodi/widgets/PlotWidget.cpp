/*
 * Draws a line chart in one pass and works out its ticks and their texts. plotInit picks the axes,
 * lays out the boxes, draws ticks and labels and narrows the clip to the plotting area; plotSeries
 * maps the points through the axes while collecting their bounds and the hovered point; plotDeinit
 * restores the clip, hands the bounds to the axes and draws the hover label. Bounds become known
 * only after drawing, so an axis the chart keeps itself is scaled by the data of the previous
 * frame, carried over in the data store.
 */
#include "vodi/widgets/PlotWidget.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <limits>
#include <new>
#include <numbers>

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/DecimalText.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/render/TextRender.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi {
namespace {

// The dedicated functions matter for exact powers: log(1000) / log(10) comes out just below 3 in
// double arithmetic, and the floor in logTicks would then lose the tick at 1000.
double logBase(double base, double v) {
    if (base == 2) return std::log2(v);
    if (base == 10) return std::log10(v);
    if (base == std::numbers::e) return std::log(v);
    return std::log(v) / std::log(base);
}

// Bounds the automatic ticks can be worked out from. Equal bounds, inverted
// ones, or a log axis reaching 0 or below would give an infinite or undefined
// tick count, which no integer can hold: such an axis has no ticks.
bool autoBoundsUsable(const PlotAxis& axis) {
    if (!axis.min || !axis.max) return false;
    const double lo = *axis.min, hi = *axis.max;
    if (!std::isfinite(lo) || !std::isfinite(hi) || !(lo < hi)) return false;
    if (axis.scale.kind == PlotScaleKind::log) {
        const double b = axis.scale.base;
        // In base 1 the logarithm divides by log(1), which is 0.
        if (!(lo > 0) || !std::isfinite(b) || !(b > 0) || b == 1) return false;
    }
    return true;
}

// A count from a finite double, 0 when it is not above 0, at most `cap`.
std::size_t countOf(double n, std::uint32_t cap) {
    // Written as a negation so that NaN also gives 0. The cap is compared before the cast, because
    // converting a double too large for the integer type is undefined.
    if (!(n > 0)) return 0;
    return n >= cap ? cap : static_cast<std::size_t>(n);
}

// Chooses a round step near the range divided by the suggested count, then lays ticks on multiples
// of that step. The caller has already ruled out a zero count and unusable bounds.
void linearTicks(const PlotAxis& axis, const TicksAuto& a, PlotTicks& out) {
    const double lo = *axis.min, hi = *axis.max;
    const double step0 = (hi - lo) / a.suggested_count;
    const double m = std::pow(10.0, std::floor(std::log10(step0)));
    const double r = step0 / m;
    // For bounds 3 to 47 and 5 suggested ticks, step0 is 8.8, m is 1 and r is 8.8, so the step is
    // 10. The first multiple inside is 10, and the count ceil(37 / 10) = 4 gives 10, 20, 30 and
    // 40.
    const double step = m * (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10);
    const double first = std::ceil(lo / step) * step;
    const std::size_t count = countOf(std::ceil((hi - first) / step), a.max_count);
    out.owned_major.reserve(count);
    // Each tick is computed from the first one; adding the step repeatedly would pile up rounding
    // errors.
    for (std::size_t i = 0; i < count; ++i) out.owned_major.push_back(first + static_cast<double>(i) * step);
    if (!axis.subticks || count == 0) return;
    // Three in the interval before the first major tick and after each one.
    out.minor.reserve(3 * (count + 1));
    for (std::size_t i = 0; i <= count; ++i) {
        // Starts one step early to cover the stretch before the first major tick. In the example
        // above that gives 2.5, 5 and 7.5; 2.5 lies below the lower bound, and plotTickLine drops
        // marks outside the area.
        const double start = first + (static_cast<double>(i) - 1) * step;
        for (double q : {0.25, 0.5, 0.75}) out.minor.push_back(start + q * step);
    }
}

// Places ticks on whole powers of the base. Base 10 from 1 to 1000 with 4 suggested has exponents
// 0 to 3 and gives 1, 10, 100 and 1000. From 2 to 9 the lower exponent is 1 and the upper 0, so
// the count is 0 and no tick appears.
void logTicks(const PlotAxis& axis, const TicksAuto& a, PlotTicks& out) {
    const double b = axis.scale.base;
    const double lo = std::ceil(logBase(b, *axis.min));
    const double hi = std::floor(logBase(b, *axis.max));
    const std::size_t count = countOf(hi - lo + 1, a.max_count);
    const double e = std::max(std::round((hi - lo) / a.suggested_count), 1.0);
    out.owned_major.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.owned_major.push_back(std::pow(b, lo + e * static_cast<double>(i)));
    if (!axis.subticks) return;
    // In base 10 a tick at 100 gets minor ticks at 200 to 900. Base 2 gets none, as no whole
    // multiple lies between two neighbouring powers.
    for (double t : out.owned_major)
        for (double k = 2; k <= b - 1; ++k) out.minor.push_back(t * k);
}

// The "{d}" text of a value: shortest round-trip decimal, never an exponent.
std::string numberText(double v) { return decimalShortest(v); }
// A tick value by its format and precision.
std::string numberText(double v, std::chars_format format, int precision) {
    char buf[600];  // the largest double in fixed notation with the largest precision
    auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    require(r.ec == std::errc{}, "numberText: a tick value longer than its buffer");
    return std::string(buf, r.ptr);
}

}  // namespace

// Custom values are passed on as a view of the caller's numbers, so they must outlive the result;
// automatic ones are stored in the result itself. An axis without usable bounds gives an empty
// result, not an error.
Result<PlotTicks> plotTicks(const PlotAxis& axis) {
    PlotTicks out;
    if (const auto* custom = std::get_if<TicksCustom>(&axis.ticks)) {
        out.major = custom->values;
        return out;
    }
    const auto* a = std::get_if<TicksAuto>(&axis.ticks);
    // A suggested count of 0 has to stop here, since both tick functions divide by it.
    if (!a || a->suggested_count == 0 || a->max_count == 0 || !autoBoundsUsable(axis)) return out;
    try {
        if (axis.scale.kind == PlotScaleKind::log)
            logTicks(axis, *a, out);
        else
            linearTicks(axis, *a, out);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    // The view is taken once the vector is complete, because growth could move the numbers it
    // refers to.
    out.major = out.owned_major;
    return out;
}

// Without a format of its own, a log axis is printed in scientific notation and a linear one in
// decimal. A custom function's result is returned as it is, errors included.
Result<std::string> plotTickText(const PlotAxis& axis, double value) {
    TickFormat format = axis.scale.kind == PlotScaleKind::log ? TickFormat{TickScientific{}} : TickFormat{TickDecimal{}};
    if (axis.tick_format) format = *axis.tick_format;
    if (const auto* custom = std::get_if<TickCustom>(&format)) {
        require(custom->text != nullptr, "plotTickText: a custom tick format without its function");
        return custom->text(custom->context, value);
    }
    try {
        if (const auto* d = std::get_if<TickDecimal>(&format))
            return numberText(value, std::chars_format::fixed, d->precision);
        return numberText(value, std::chars_format::scientific, std::get<TickScientific>(format).precision);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

// The text of the hover label: 1.5 and 2.25 give "1.5, 2.25".
Result<std::string> allocPrintPointLabel(double x, double y) {
    try {
        return numberText(x) + ", " + numberText(y);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

Result<std::string> allocPrintRangeLabel(double x0, double x1, double y0, double y1) {
    try {
        return numberText(x0) + " to " + numberText(x1) + ", " + numberText(y0) + " to " + numberText(y1);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

void logPlotTickTextFailed(Error error, double value, bool x_axis, std::source_location where) {
    logCallSiteError("init", error, std::string(x_axis ? "x" : "y") + " axis tick text for " + numberText(value), where);
}

// Position along the axis, 0 at the minimum and 1 at the maximum; values outside fall below 0 or
// above 1 and are not clamped. On a base 10 axis from 1 to 1000 the value 10 lies at 1/3. While a
// bound is absent every value maps to 0.
double plotAxisFraction(const PlotAxis& axis, double v) {
    if (!axis.min || !axis.max) return 0;
    if (axis.scale.kind == PlotScaleKind::log) {
        const double b = axis.scale.base;
        const double lmin = logBase(b, *axis.min);
        return (logBase(b, v) - lmin) / (logBase(b, *axis.max) - lmin);
    }
    return (v - *axis.min) / (*axis.max - *axis.min);
}

// Screen y grows downwards, so the y fraction is reversed: in an area starting at 100 with height
// 200, a fraction of 0.25 lands at 250.
Point plotDataToScreen(const PlotAxis& x_axis, const PlotAxis& y_axis, const RectPhysical& area, double x, double y) {
    const double tx = plotAxisFraction(x_axis, x);
    const double ty = plotAxisFraction(y_axis, y);
    return Point{static_cast<float>(area.x + tx * area.w), static_cast<float>(area.y + (1 - ty) * area.h)};
}

void plotTickLine(const RectPhysical& area, const TickLineArgs& a) {
    const Point p = a.point;
    // A tick outside the area is dropped together with its grid line. Minor ticks rely on this, as
    // they are generated past both ends of the axis.
    if (!rectContains(area, p)) return;
    auto line = [](Point from, Point to, Color color) {
        PathBuilder b;
        pathAppendPoint(b, from);
        pathAppendPoint(b, to);
        pathStroke(pathBuild(b), StrokeOptions{false, 1, color, false, EndcapStyle::none});
    };
    const float right = area.x + area.w, bottom = area.y + area.h;
    // The grid line goes first, so the tick marks lie on top of it.
    if (a.grid_color) {
        if (a.y_axis)
            line(Point{area.x, p.y}, Point{right, p.y}, *a.grid_color);
        else
            line(Point{p.x, area.y}, Point{p.x, bottom}, *a.grid_color);
    }
    const bool first = a.tick_lines == TickLines::left_bottom || a.tick_lines == TickLines::both;
    const bool second = a.tick_lines == TickLines::right_top || a.tick_lines == TickLines::both;
    if (a.y_axis) {
        if (first) line(Point{area.x, p.y}, Point{area.x + a.length, p.y}, a.color);
        if (second) line(Point{right - a.length, p.y}, Point{right, p.y}, a.color);
    } else {
        // Marks point into the area, so the one on the bottom edge runs upwards, towards smaller
        // y.
        if (first) line(Point{p.x, bottom}, Point{p.x, bottom - a.length}, a.color);
        if (second) line(Point{p.x, area.y}, Point{p.x, area.y + a.length}, a.color);
    }
}

// ---- The widget ------------------------------------------------------------------------

namespace defaults {
Options plot = [] {
    Options o = optionsNamed("Plot");
    o.label = AccessibleLabel{std::string_view("Plot")};
    o.role = AccessibilityRole::group;
    o.style = StyleKind::content;
    o.padding = Rect{6, 6, 6, 6};
    o.min_size_content = Size{20, 20};
    o.background = true;
    return o;
}();
}  // namespace defaults

static_assert(std::is_trivially_copyable_v<PlotAxis>, "an own axis is kept whole in the data store");
static_assert(std::is_trivially_destructible_v<PlotWidget>, "the record lives in the widget arena without a finalizer");

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kLowest = std::numeric_limits<double>::lowest();

// A failed tick computation (out of memory) shows as no ticks.
PlotTicks ticksOrNone(const PlotAxis& axis) {
    Result<PlotTicks> t = plotTicks(axis);
    return t ? std::move(*t) : PlotTicks{};
}

// A tick label whose text cannot be made is drawn empty, without a log line.
std::string tickTextOrEmpty(const PlotAxis& axis, double value) {
    Result<std::string> t = plotTickText(axis, value);
    return t ? std::move(*t) : std::string();
}

bool named(const PlotAxis& axis) { return axis.name.has_value(); }
bool namedNonEmpty(const PlotAxis& axis) { return axis.name && !axis.name->empty(); }

// What the axes and their labels are drawn with, fixed once per chart.
struct PlotLook {
    Font tick_font;    // the theme's default font, 3 smaller
    Color text;
    Color axis;
};

// Completes a label within the current parent. The record can live on the stack because nothing
// refers to it after labelDeinit.
void plainLabel(CallSite src, std::string_view name, const Options& options) {
    LabelWidget l;
    labelInitNoFmt(l, src, name, {}, options);
    labelDraw(l);
    labelDeinit(l);
}

// The label's top-left corner at `at`; failures to draw are logged and
// drawing goes on.
void drawTickText(Window& win, const PlotLook& look, std::string_view text, Point at, Size size, float s, double value,
                  bool x_axis) {
    RenderTextOptions ro;
    ro.text = text;
    ro.font = look.tick_font;
    ro.color = look.text;
    // The size was measured unscaled while the position is already in screen pixels, so only the
    // size is multiplied.
    ro.rs = ScaledRect{RectPhysical{at.x, at.y, size.w * s, size.h * s}, s};
    if (Status st = renderText(win, ro); !st) logPlotTickTextFailed(st.error(), value, x_axis);
}

BoxWidget& rowBox(CallSite src, const Options& options) {
    return box(src, BoxInitOptions{{}, Direction::horizontal, false}, options);
}
Options expanding(Expand expand) {
    Options o;
    o.expand = expand;
    return o;
}
// A column of a fixed width that takes the row's height.
Options columnOf(float width) {
    Options o = expanding(Expand::vertical);
    o.min_size_content = Size{width, 0};
    return o;
}

// Row one: the y column, the room for half the last x label at the right,
// and the plotting area, where the pointer is tracked. The width the y column
// was laid out with.
float plotRowOne(Window& win, PlotWidget& p, float y_label_width, float x_half_width) {
    // Layout needs the label widths beforehand, since the area gets what the side columns leave.
    // Nothing is plotted yet; the row's purpose is to fix data_rs, through which the ticks and the
    // series are placed.
    BoxWidget& row = rowBox(std::source_location::current(), expanding(Expand::both));

    Options col_o = columnOf(y_label_width);
    // The right padding keeps the tick labels' room clear of the axis name. Those labels are drawn
    // straight onto the screen by plotAxisTicks, so the layout would not otherwise know of them.
    col_o.padding = Rect{0, 0, y_label_width, 0};
    BoxWidget& col = rowBox(std::source_location::current(), col_o);
    if (namedNonEmpty(*p.y_axis)) {
        Options lo;
        lo.rotation = 3 * std::numbers::pi_v<float> / 2;
        lo.gravity_y = 0.5f;
        plainLabel(std::source_location::current(), *p.y_axis->name, lo);
    }
    // The width actually laid out, which can differ from the one asked for. Row two repeats it to
    // line the x axis' name up with the area.
    const float col_width = col.wd.rect.w;
    boxDeinit(col);

    if (named(*p.x_axis)) {
        Options right_o = columnOf(x_half_width);
        right_o.gravity_x = 1.0f;
        boxDeinit(rowBox(std::source_location::current(), right_o));
    }

    Options area_o = expanding(Expand::both);
    area_o.role = AccessibilityRole::image;
    area_o.label = AccessibleLabel{p.init_options.title.value_or(std::string_view(""))};
    BoxWidget& area = rowBox(std::source_location::current(), area_o);
    if (p.init_options.mouse_hover) {
        const EventTargetOptions match{area.wd.id, std::nullopt, std::nullopt, borderScaledRect(area.wd).r, false};
        for (Event& e : win.events) {
            if (!eventTargetsWidget(win, e, match)) continue;
            const MouseEvent* m = e.mouse();
            // Positions are noted without marking the event handled, and the last one in the frame
            // wins. With tracking off or the pointer elsewhere, mouse_point stays empty and no
            // hover label appears.
            if (!m || m->action != MouseAction::position) continue;
            cursorSet(win, Cursor::arrow);
            p.mouse_point = m->point;
        }
    }
    // Taken while the area box is still open, as its record is not to be used after boxDeinit.
    p.data_rs = contentScaledRect(area.wd);
    boxDeinit(area);
    boxDeinit(row);
    return col_width;
}

// Row two: under the y column a spacer as wide, the x axis' name at the
// bottom of the rest, and the room for half the last x label.
void plotRowTwo(const PlotWidget& p, const PlotLook& look, float col_width, float x_half_width) {
    BoxWidget& row = rowBox(std::source_location::current(), expanding(Expand::horizontal));
    spacer(std::source_location::current(), columnOf(col_width));

    const PlotAxis& x = *p.x_axis;
    Options axis_o = expanding(Expand::horizontal);
    axis_o.gravity_y = 1.0f;
    const bool room = named(x) && (x.min || x.max);
    // Three lines of text height hold the tick labels at the top and the name at the bottom. An
    // axis without bounds has no automatic ticks and asks for no such room.
    axis_o.min_size_content = Size{0, room ? 3 * fontSizeOfM(look.tick_font, 1).h : 0};
    BoxWidget& axis = box(std::source_location::current(), BoxInitOptions{{}, Direction::vertical, false}, axis_o);
    if (namedNonEmpty(x)) {
        Options lo;
        lo.gravity_x = 0.5f;
        lo.gravity_y = 1.0f;
        plainLabel(std::source_location::current(), *x.name, lo);
    }
    boxDeinit(axis);

    spacer(std::source_location::current(), columnOf(x_half_width));
    boxDeinit(row);
}

// Tick marks, grid lines and labels of one axis, when it has a name.
void plotAxisTicks(Window& win, const PlotWidget& p, const PlotLook& look, const PlotTicks& ticks, bool x_axis) {
    const PlotAxis& axis = x_axis ? *p.x_axis : *p.y_axis;
    if (!named(axis)) return;
    const RectPhysical& area = p.data_rs.r;
    const float s = p.data_rs.s;
    // Ticks sit on the left edge (y) or the bottom edge (x): the other axis' minimum.
    auto pointOf = [&](double v) {
        // If the other axis lacks its minimum, the 0 put in is harmless: plotAxisFraction returns
        // 0 for such an axis and the tick still sits on the edge.
        return x_axis ? plotDataToScreen(*p.x_axis, *p.y_axis, area, v, p.y_axis->min.value_or(0))
                      : plotDataToScreen(*p.x_axis, *p.y_axis, area, p.x_axis->min.value_or(0), v);
    };
    for (double v : ticks.major) {
        const Point at = pointOf(v);
        // Major marks are 5 long and carry a label; the minor ones below are 3 long, unlabelled,
        // and use the subgrid colour.
        plotTickLine(area, TickLineArgs{!x_axis, at, 5, look.axis, axis.tick_lines, axis.grid_color});
        const std::string text = tickTextOrEmpty(axis, v);
        // Measured unscaled, hence the factor s below. With s at 2, a label 40 wide under an x
        // tick at 300 covers 80 pixels and starts at 260.
        const Size size = fontMeasureText(look.tick_font, text);
        // Right end 2 units left of the area, centred on the tick (y); centred
        // under the tick, 2 units below the area (x).
        const Point corner = x_axis ? Point{at.x - size.w * s / 2, at.y + 2 * s}
                                    : Point{at.x - (size.w + 2) * s, at.y - size.h * s / 2};
        drawTickText(win, look, text, corner, size, s, v, x_axis);
    }
    for (double v : ticks.minor)
        plotTickLine(area, TickLineArgs{!x_axis, pointOf(v), 3, look.axis, axis.tick_lines, axis.subgrid_color});
}

// Uses the caller's axis, or the own one as the last frame kept it.
PlotAxis* axisInUse(PlotAxis* callers, PlotAxis& own, WidgetId id, std::string_view key) {
    // The caller's axis is used in place, so keepBounds can write into it later. An own axis seen
    // for the first time has no stored copy and thus no bounds yet.
    if (callers) return callers;
    if (auto kept = dataGet<PlotAxis>(id, key)) own = *kept;
    return &own;
}

// An own axis spans the data and is kept for the next frame; a caller's axis
// gets only a missing bound filled.
void keepBounds(PlotAxis* axis, PlotAxis& own, WidgetId id, std::string_view key, double lo, double hi) {
    // Comparing addresses tells the two cases apart. An own axis is overwritten each frame and so
    // shrinks as well as grows with the data; a bound filled into a caller's axis is kept in later
    // frames for as long as the caller keeps that axis.
    if (axis == &own) {
        own.min = lo;
        own.max = hi;
        dataSet(id, key, own);
        return;
    }
    if (!axis->min) axis->min = lo;
    if (!axis->max) axis->max = hi;
}

// The series: its running bounds, the point under the pointer, and one open
// line through every point in order.
void plotSeries(Window& win, PlotWidget& p, std::span<const double> xs, std::span<const double> ys, float thick,
                std::optional<Color> color) {
    // The loop indexes both spans by the length of xs, so a shorter ys would be read past its end.
    require(xs.size() == ys.size(), "linePlot: xs and ys differ in length");
    PathBuilder path;
    for (std::size_t i = 0; i < xs.size(); ++i) {
        // The running bound is the first argument on purpose: std::min and std::max return the
        // first when the comparison is false, so a NaN in the data leaves the bounds unchanged.
        p.data_min = PlotDataPoint{std::min(p.data_min.x, xs[i]), std::min(p.data_min.y, ys[i])};
        p.data_max = PlotDataPoint{std::max(p.data_max.x, xs[i]), std::max(p.data_max.y, ys[i])};
        const Point at = plotDataToScreen(*p.x_axis, *p.y_axis, p.data_rs.r, xs[i], ys[i]);
        // The pointer must be within 3 natural units in each direction, a square around the point.
        // At a natural scale of 2 that is 6 pixels.
        if (p.mouse_point && std::abs(p.mouse_point->x - at.x) / win.natural_scale <= 3 &&
            std::abs(p.mouse_point->y - at.y) / win.natural_scale <= 3)
            p.hover = PlotDataPoint{xs[i], ys[i]};  // a later point wins
        pathAppendPoint(path, at);
    }
    const Color line = color.value_or(themeStyleColor(win.theme, StyleKind::highlight, ColorKind::fill));
    // The area's clip is still in force here, which cuts off the parts of the line beyond the axis
    // bounds.
    pathStroke(pathBuild(path), StrokeOptions{false, thick * p.data_rs.s, line, false, EndcapStyle::none});
}

}  // namespace

// Opens the chart and draws all but the series. The returned record lives in the arena until
// plotDeinit, which must follow in the same frame because the window's clip stays narrowed in
// between.
PlotWidget& plotInit(CallSite src, const PlotInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    PlotWidget& p = widgetArenaCreate<PlotWidget>();
    p.src = src;
    Options no_padding;
    // Laid beneath the caller's options, this zero takes the place of the default padding of 6,
    // while a padding the caller sets still wins.
    no_padding.padding = Rect{};
    p.options = optionsMergeOver(no_padding, options);
    p.init_options = init;
    // Inverted extremes, so the first point replaces both; if they survive to plotDeinit, no point
    // was drawn.
    p.data_min = PlotDataPoint{kLargest, kLargest};
    p.data_max = PlotDataPoint{kLowest, kLowest};

    boxInit(p.box, src, BoxInitOptions{{}, Direction::vertical, false}, optionsMergeOver(defaults::plot, p.options));
    const Theme& theme = p.options.theme ? *p.options.theme : win.theme;
    PlotLook look;
    look.tick_font = theme.font_body;
    look.tick_font.size -= 3;
    look.text = optionsResolveColor(p.box.wd.options, ColorKind::text, win.theme);
    look.axis = init.axis_color.value_or(look.text);

    const WidgetId id = p.box.wd.id;
    // Needs the box to exist already, because a kept axis is looked up under the box's id.
    p.x_axis = axisInUse(init.x_axis, p.x_axis_store, id, kPlotXAxisKey);
    p.y_axis = axisInUse(init.y_axis, p.y_axis_store, id, kPlotYAxisKey);
    widgetPaintBorderAndFill(p.box.wd);

    if (init.title) {
        Options lo;
        lo.gravity_x = 0.5f;
        lo.font = theme.font_heading;
        plainLabel(std::source_location::current(), *init.title, lo);
    }

    // Ticks come before the layout, as their label widths decide how wide the y column is.
    const PlotTicks y_ticks = ticksOrNone(*p.y_axis);
    const PlotTicks x_ticks = ticksOrNone(*p.x_axis);
    float y_label_width = 0;
    if (named(*p.y_axis))
        for (double v : y_ticks.major)
            y_label_width = std::max(y_label_width, fontMeasureText(look.tick_font, tickTextOrEmpty(*p.y_axis, v)).w);
    // The last x label reaches past the area by half its width, estimated in M's.
    float x_half_width = 0;
    if (!x_ticks.major.empty()) {
        const std::string last = tickTextOrEmpty(*p.x_axis, x_ticks.major.back());
        // The length of the text stands for the number of M's: a text of three characters gets
        // half the width of three M's.
        x_half_width = fontSizeOfM(look.tick_font, static_cast<float>(last.size())).w / 2;
    }

    const float col_width = plotRowOne(win, p, y_label_width, x_half_width);
    plotRowTwo(p, look, col_width, x_half_width);
    // Ticks can be drawn only now that row one has set data_rs.
    plotAxisTicks(win, p, look, y_ticks, false);
    plotAxisTicks(win, p, look, x_ticks, true);

    if (init.border_thick && *init.border_thick > 0)
        rectStrokeRounded(p.data_rs.r, Corners{},
                          StrokeOptions{false, *init.border_thick * p.data_rs.s, look.axis, true, EndcapStyle::none});

    p.old_clip = win.clip_rect;
    // Narrowed last, because tick labels lie outside the area and half the border's stroke does
    // too. Intersecting keeps a tighter clip from outside in force.
    win.clip_rect = rectIntersect(win.clip_rect, p.data_rs.r);
    return p;
}

void plotDeinit(PlotWidget& p) {
    Window& win = currentWindow();
    // Restored before the hover label is drawn, as that label may reach past the plotting area.
    win.clip_rect = p.old_clip;
    PlotDataPoint lo = p.data_min, hi = p.data_max;
    // A single distinct value has no extent, and plotAxisFraction would divide by zero; if every x
    // is 5, the axis runs from 4 to 6.
    if (lo.x == hi.x) {
        lo.x -= 1;
        hi.x += 1;
    }
    if (lo.y == hi.y) {
        lo.y -= 1;
        hi.y += 1;
    }
    // With no points the bounds are still the two opposite extremes, so the equality tests above
    // left them alone and this comparison still recognises them. Such an axis runs from 0 to 10.
    if (lo.x == kLargest) {  // no points at all
        lo = PlotDataPoint{0, 0};
        hi = PlotDataPoint{10, 10};
    }
    const WidgetId id = p.box.wd.id;
    keepBounds(p.x_axis, p.x_axis_store, id, kPlotXAxisKey, lo.x, hi.x);
    keepBounds(p.y_axis, p.y_axis_store, id, kPlotYAxisKey, lo.y, hi.y);
    // The label becomes a child of the chart's box, so it has to come before boxDeinit.
    plotHoverLabel(p);
    boxDeinit(p.box);
    widgetArenaRelease(p);
}

// Shows the values of the point found by plotSeries beside the pointer; without such a point it
// does nothing.
void plotHoverLabel(PlotWidget& p) {
    if (!p.hover || !p.mouse_point) return;
    Window& win = currentWindow();
    const ScaledRect r = contentScaledRect(p.box.wd);
    std::string text;
    if (Result<std::string> printed = allocPrintPointLabel(p.hover->x, p.hover->y)) {
        text = std::move(*printed);
    } else {
        logCallSiteError("hoverLabel", printed.error(), "Plot " + hexId(p.box.wd.id) + " could not print its hover label");
        text = "{d}, {d}";
    }
    const Size size = fontMeasureText(win.theme.font_body, text);
    const Rect pad = defaults::label.padding.value_or(Rect{});
    Options lo;
    // The pointer is converted to the box's content units and the text centred on it. For a text
    // 14 high with padding of 6 above and below, the label starts 34 units above the pointer,
    // leaving a gap of 8.
    lo.rect = Rect{(p.mouse_point->x - r.r.x) / r.s - size.w / 2,
                   (p.mouse_point->y - r.r.y) / r.s - (size.h + pad.y + pad.h + 8), 0, 0};
    lo.margin = Rect{};
    lo.border = Rect{1, 1, 1, 1};
    lo.background = true;
    plainLabel(std::source_location::current(), text, lo);
}

// The whole chart in one call. plotSeries must run between the other two: it needs the area and
// axes from plotInit, and plotDeinit needs the bounds and hovered point it collects.
void linePlot(CallSite src, const PlotInitOptions& init, std::span<const double> xs, std::span<const double> ys,
              float thick, std::optional<Color> color, const Options& options) {
    PlotWidget& p = plotInit(src, init, options);
    plotSeries(currentWindow(), p, xs, ys, thick, color);
    plotDeinit(p);
}

}  // namespace ridaz::vodi
