// The plot's axes and the helpers the plot widget draws them with: nice-number
// tick values, tick texts, the mapping of data points to the screen, tick
// marks and grid lines, and the hover label texts.
//
// An axis is a plain record the caller may keep from frame to frame; the
// widget that owns an axis keeps it whole in the data store, so every field
// is trivially copyable (texts and lists are views of the caller's storage).
//
// Sections: the axis record, ticks, texts, screen mapping and tick lines.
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

}  // namespace ridaz::vodi
