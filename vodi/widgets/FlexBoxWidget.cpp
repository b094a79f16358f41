/*
 * Flows children into rows with two running positions: flexBoxRectFor places each child, and
 * flexBoxMinSizeFromChild adds up the sizes they report. The row break is decided only during
 * placement, which also restarts the measured row, so a child must be placed before its size is
 * reported. The widest row is stored at the end for centring in the next frame.
 */
#include "vodi/widgets/FlexBoxWidget.hpp"

#include <algorithm>

#include "vodi/core/DataStore.hpp"

namespace ridaz::vodi {

namespace defaults {
Options flex_box = optionsNamed("FlexBox");
}  // namespace defaults
namespace {

constexpr std::string_view kWidestRowKey = "_widest_row";
// The wrap width of a box that has not been given a width yet.
constexpr float kUnsizedWidth = 500;

static_assert(kWidgetDataFirst<FlexBoxWidget>);

}  // namespace

void flexBoxInit(FlexBoxWidget& f, CallSite src, const Options& options) {
    Window& win = currentWindow();
    widgetRecordReset(f);
    f.wd = widgetDataInit(src, false, optionsMergeOver(defaults::flex_box, options));
    f.prev_widest_row = dataGet<float>(f.wd.id, kWidestRowKey).value_or(0);
    widgetDataRegister(f.wd);
    widgetProbe(win, f.wd);
    win.current_parent = widgetOf(f, kFlexBoxWidgetOps);

    f.saved_clip = win.clip_rect;
    widgetPaintBorderAndFill(f.wd);
    // Narrowed only after the border and fill are painted, since those lie outside the content
    // rectangle and would be cut off.
    win.clip_rect = rectIntersect(win.clip_rect, contentScaledRect(f.wd).r);
}

Rect flexBoxRectFor(void* self, WidgetId, Size min, Expand, Point) {
    FlexBoxWidget& f = *static_cast<FlexBoxWidget*>(self);
    float width = contentRect(f.wd).w;
    if (width == 0) {
        float asked = f.wd.options.min_size_content ? f.wd.options.min_size_content->w : 0;
        width = asked != 0 ? asked : kUnsizedWidth;
    }
    // A row's first child never wraps, even when wider than the box. With width 100 and no
    // overlap, children 60 and 50 wide give 60 + 50 > 100, so the second starts a new row.
    if (f.row_x > 0 && f.row_x + min.w > width) {
        f.row_x = 0;
        f.row_y += f.row_h - f.overlap_row;
        f.min_row_x = 0;
        f.row_h = min.h;
    } else {
        f.row_h = std::max(f.row_h, min.h);
    }
    // Every row shifts by the same amount: width 300 with a widest row of 200 starts them all at
    // 50.
    float x = f.center_rows ? f.row_x + (width - f.prev_widest_row) * 0.5f : f.row_x;
    f.row_x += min.w - f.overlap_neighbour;
    return Rect{x, f.row_y, min.w, min.h};
}

void flexBoxMinSizeFromChild(void* self, Size s) {
    FlexBoxWidget& f = *static_cast<FlexBoxWidget*>(self);
    f.min_row_x += f.min_row_x != 0 ? s.w - f.overlap_neighbour : s.w;
    f.widest_row = std::max(f.widest_row, f.min_row_x);
    // The overlap counts only from the second child on: widths 40 and 30 with overlap 5 give 40 +
    // 25 = 65.
    f.one_row_w += f.one_row_w != 0 ? s.w - f.overlap_neighbour : s.w;
    // Asks for a single row's width and the height of the rows at the current width.
    Size pads = optionsPads(f.wd.options);
    f.wd.min_size = Size{f.one_row_w + pads.w, f.row_y + f.row_h + pads.h};
}

void flexBoxDeinit(FlexBoxWidget& f) {
    Window& win = currentWindow();
    dataSet(f.wd.id, kWidestRowKey, f.widest_row);
    win.clip_rect = f.saved_clip;
    widgetReportMinSize(f.wd);
    restoreParentWidget(win, f.wd.id, f.wd.parent);
    widgetArenaRelease(f);
}

}  // namespace ridaz::vodi
