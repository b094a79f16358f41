// An XY line chart: an optional title, a y and an x axis with names, tick
// marks, tick labels and grid lines, a plotting area with one line series,
// an optional outline, and a label with the data point under the pointer.
//
// An axis is a plain record the caller may keep from frame to frame; the
// widget that owns an axis keeps it whole in the data store, so every field
// is trivially copyable (texts and lists are views of the caller's storage).
// An axis whose bounds are open takes them from the data drawn, one frame
// late: the first frame of a plot has no ticks and puts every point on the
// left or bottom edge.
//
// Usual use, all in one go: `linePlot`. Its phases are plotInit, the series,
// plotDeinit (which ends with plotHoverLabel).
//
// Sections: the axis record, ticks, texts, screen mapping and tick lines,
// the widget.
#pragma once

#include <cstdint>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/Color.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/widgets/BoxWidget.hpp"

namespace ridaz::vodi {

// ---- The axis record -----------------------------------------------------------

enum class PlotScaleKind : std::uint8_t { linear = 0, log = 1 };

// How values map to positions along an axis; `base` counts only for log.
struct PlotScale {
    PlotScaleKind kind = PlotScaleKind::linear;
    double base = 10;
};

// Where major ticks go: none at all, nice numbers near a suggested count, or
// the caller's own values.
struct TicksNone {};
struct TicksAuto {
    std::uint32_t suggested_count = 5;
    std::uint32_t max_count = 20;
};
struct TicksCustom {
    std::span<const double> values;  // the caller's, not copied
};
using TickLocations = std::variant<TicksNone, TicksAuto, TicksCustom>;

// The text of a tick value.
struct TickDecimal {
    std::uint8_t precision = 2;
};
struct TickScientific {
    std::uint8_t precision = 4;
};
struct TickCustom {
    Result<std::string> (*text)(const void* context, double value) = nullptr;
    const void* context = nullptr;
};
using TickFormat = std::variant<TickDecimal, TickScientific, TickCustom>;

// Which edges of the plotting area carry tick marks: the y axis uses the
// left and right edges, the x axis the bottom and top edges.
enum class TickLines : std::uint8_t { none = 0, left_bottom = 1, right_top = 2, both = 3 };

struct PlotAxis {
    std::optional<std::string_view> name;  // without one the axis shows no ticks
    std::optional<double> min;
    std::optional<double> max;
    PlotScale scale;
    TickLocations ticks = TicksAuto{};
    std::optional<TickFormat> tick_format;  // unset: decimal 2 (linear), scientific 4 (log)
    TickLines tick_lines = TickLines::both;
    bool subticks = false;                  // minor ticks too
    std::optional<Color> grid_color;        // a grid line through every major tick
    std::optional<Color> subgrid_color;     // the same for minor ticks
};

// ---- Ticks ---------------------------------------------------------------------------

// Major and minor tick values. `major` views either `owned_major` or the
// caller's custom list.
struct PlotTicks {
    std::vector<double> owned_major;
    std::span<const double> major;
    std::vector<double> minor;
};

// The tick values of an axis. Automatic ticks need both bounds with min
// below max (and both above 0 on a log axis); otherwise there are none.
// OutOfMemory.
Result<PlotTicks> plotTicks(const PlotAxis& axis);

// ---- Texts ------------------------------------------------------------------------------

// The tick value by the axis' format, or by its scale's default. A custom
// format's failure is passed on; OutOfMemory.
Result<std::string> plotTickText(const PlotAxis& axis, double value);

// "{x}, {y}" of a data point; OutOfMemory.
Result<std::string> allocPrintPointLabel(double x, double y);
// "{x0} to {x1}, {y0} to {y1}" of a span; OutOfMemory.
Result<std::string> allocPrintRangeLabel(double x0, double x1, double y0, double y1);

// The error lines of a tick label that could not be made, naming the call
// site of the plot's set-up.
void logPlotTickTextFailed(Error error, double value, bool x_axis,
                           std::source_location where = std::source_location::current());

// ---- Screen mapping and tick lines ------------------------------------------------------

// Where along an axis a value lies, 0 at min and 1 at max; 0 when the axis
// lacks a bound.
double plotAxisFraction(const PlotAxis& axis, double value);

// The physical point of a data point in the plotting area; larger y values go up.
Point plotDataToScreen(const PlotAxis& x_axis, const PlotAxis& y_axis, const RectPhysical& area, double x, double y);

struct TickLineArgs {
    bool y_axis = false;
    Point point;      // physical pixels, on the edge of the plotting area
    float length = 5; // physical pixels
    Color color;
    TickLines tick_lines = TickLines::both;
    std::optional<Color> grid_color;
};

// A grid line across the plotting area (when a colour is given), then the
// tick marks inside it against the chosen edges; nothing when the point lies
// outside the area (edges count as inside). Strokes are 1 physical pixel.
void plotTickLine(const RectPhysical& area, const TickLineArgs& args);

// ---- The widget ------------------------------------------------------------------------

struct PlotInitOptions {
    std::optional<std::string_view> title;  // centred above; also the plotting area's accessible label
    PlotAxis* x_axis = nullptr;             // the caller's; none: the widget keeps its own
    PlotAxis* y_axis = nullptr;
    std::optional<float> border_thick;      // outline of the plotting area, natural units; none or <= 0: none
    std::optional<Color> axis_color;        // tick marks and outline; none: the text colour
    bool mouse_hover = false;               // label the data point under the pointer
};

// A data point, in the axes' units.
struct PlotDataPoint {
    double x = 0;
    double y = 0;
};

struct PlotWidget {
    CallSite src;
    Options options;  // the caller's over padding 0
    PlotInitOptions init_options;
    BoxWidget box;    // the whole chart, a vertical box; its WidgetData is the plot's
    PlotAxis* x_axis = nullptr;  // in use this frame: the caller's or the own one below
    PlotAxis* y_axis = nullptr;
    PlotAxis x_axis_store;
    PlotAxis y_axis_store;
    PlotDataPoint data_min;  // running bounds of the points drawn
    PlotDataPoint data_max;
    ScaledRect data_rs;      // the plotting area
    RectPhysical old_clip;   // the clip before the series was drawn
    std::optional<Point> mouse_point;  // the pointer over the plotting area, physical pixels
    std::optional<PlotDataPoint> hover;  // the data point under it
    Pinned pinned;
};

namespace defaults {
// Accessible label "Plot", role group, style content, padding 6, minimum
// content 20 by 20, background.
extern Options plot;
}  // namespace defaults

// The own axes kept for the next frame under the plot box's id.
inline constexpr std::string_view kPlotXAxisKey = "_x_axis";
inline constexpr std::string_view kPlotYAxisKey = "_y_axis";

// The whole chart for this frame: plotInit, the series, plotDeinit. `xs` and
// `ys` must be of the same length; `thick` is in natural units; without a
// colour the line takes the highlight style's fill.
void linePlot(CallSite src, const PlotInitOptions& init, std::span<const double> xs, std::span<const double> ys,
              float thick, std::optional<Color> color, const Options& options = {});

// Opens the chart: title, axes with their ticks and labels, the plotting
// area, and the clip to it for the series. The record lives in the widget
// arena until plotDeinit.
PlotWidget& plotInit(CallSite src, const PlotInitOptions& init, const Options& options = {});

// Gives the clip back, keeps the bounds the data asked for, shows the hover
// label and ends the chart. The record must not be used afterwards.
void plotDeinit(PlotWidget& plot);

// The label "x, y" centred above the pointer, its lower edge 6 natural units
// above it; nothing without a hovered point.
void plotHoverLabel(PlotWidget& plot);

}  // namespace ridaz::vodi
