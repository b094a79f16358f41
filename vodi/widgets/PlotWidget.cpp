#include "vodi/widgets/PlotWidget.hpp"

#include <algorithm>
#include <cmath>
#include <charconv>
#include <new>
#include <numbers>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi {
namespace {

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
        if (!(lo > 0) || !std::isfinite(b) || !(b > 0) || b == 1) return false;
    }
    return true;
}

// A count from a finite double, 0 when it is not above 0, at most `cap`.
std::size_t countOf(double n, std::uint32_t cap) {
    if (!(n > 0)) return 0;
    return n >= cap ? cap : static_cast<std::size_t>(n);
}

void linearTicks(const PlotAxis& axis, const TicksAuto& a, PlotTicks& out) {
    const double lo = *axis.min, hi = *axis.max;
    const double step0 = (hi - lo) / a.suggested_count;
    const double m = std::pow(10.0, std::floor(std::log10(step0)));
    const double r = step0 / m;
    const double step = m * (r < 1.5 ? 1 : r < 3 ? 2 : r < 7 ? 5 : 10);
    const double first = std::ceil(lo / step) * step;
    const std::size_t count = countOf(std::ceil((hi - first) / step), a.max_count);
    out.owned_major.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.owned_major.push_back(first + static_cast<double>(i) * step);
    if (!axis.subticks || count == 0) return;
    // Three in the interval before the first major tick and after each one.
    out.minor.reserve(3 * (count + 1));
    for (std::size_t i = 0; i <= count; ++i) {
        const double start = first + (static_cast<double>(i) - 1) * step;
        for (double q : {0.25, 0.5, 0.75}) out.minor.push_back(start + q * step);
    }
}

void logTicks(const PlotAxis& axis, const TicksAuto& a, PlotTicks& out) {
    const double b = axis.scale.base;
    const double lo = std::ceil(logBase(b, *axis.min));
    const double hi = std::floor(logBase(b, *axis.max));
    const std::size_t count = countOf(hi - lo + 1, a.max_count);
    const double e = std::max(std::round((hi - lo) / a.suggested_count), 1.0);
    out.owned_major.reserve(count);
    for (std::size_t i = 0; i < count; ++i) out.owned_major.push_back(std::pow(b, lo + e * static_cast<double>(i)));
    if (!axis.subticks) return;
    for (double t : out.owned_major)
        for (double k = 2; k <= b - 1; ++k) out.minor.push_back(t * k);
}

// Shortest round-trip text without a format, or with one and its precision.
std::string numberText(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}
std::string numberText(double v, std::chars_format format, int precision) {
    char buf[600];  // the largest double in fixed notation with the largest precision
    auto r = std::to_chars(buf, buf + sizeof buf, v, format, precision);
    require(r.ec == std::errc{}, "numberText: a tick value longer than its buffer");
    return std::string(buf, r.ptr);
}

}  // namespace

Result<PlotTicks> plotTicks(const PlotAxis& axis) {
    PlotTicks out;
    if (const auto* custom = std::get_if<TicksCustom>(&axis.ticks)) {
        out.major = custom->values;
        return out;
    }
    const auto* a = std::get_if<TicksAuto>(&axis.ticks);
    if (!a || a->suggested_count == 0 || a->max_count == 0 || !autoBoundsUsable(axis)) return out;
    try {
        if (axis.scale.kind == PlotScaleKind::log)
            logTicks(axis, *a, out);
        else
            linearTicks(axis, *a, out);
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
    out.major = out.owned_major;
    return out;
}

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

double plotAxisFraction(const PlotAxis& axis, double v) {
    if (!axis.min || !axis.max) return 0;
    if (axis.scale.kind == PlotScaleKind::log) {
        const double b = axis.scale.base;
        const double lmin = logBase(b, *axis.min);
        return (logBase(b, v) - lmin) / (logBase(b, *axis.max) - lmin);
    }
    return (v - *axis.min) / (*axis.max - *axis.min);
}

Point plotDataToScreen(const PlotAxis& x_axis, const PlotAxis& y_axis, const RectPhysical& area, double x, double y) {
    const double tx = plotAxisFraction(x_axis, x);
    const double ty = plotAxisFraction(y_axis, y);
    return Point{static_cast<float>(area.x + tx * area.w), static_cast<float>(area.y + (1 - ty) * area.h)};
}

void plotTickLine(const RectPhysical& area, const TickLineArgs& a) {
    const Point p = a.point;
    if (!rectContains(area, p)) return;
    auto line = [](Point from, Point to, Color color) {
        PathBuilder b;
        pathAppendPoint(b, from);
        pathAppendPoint(b, to);
        pathStroke(pathBuild(b), StrokeOptions{false, 1, color, false, EndcapStyle::none});
    };
    const float right = area.x + area.w, bottom = area.y + area.h;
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
        if (first) line(Point{p.x, bottom}, Point{p.x, bottom - a.length}, a.color);
        if (second) line(Point{p.x, area.y}, Point{p.x, area.y + a.length}, a.color);
    }
}

}  // namespace ridaz::vodi
