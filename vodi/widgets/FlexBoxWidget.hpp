// Places its children left to right at their minimum sizes and starts a new
// row when the next child does not fit; rows of tag pills and thumbnails.
// Children are never stretched. The content is clipped to the box.
//
// The caller allocates the record (widgetArenaCreate<FlexBoxWidget>()), then
// flexBoxInit, the children, flexBoxDeinit.
#pragma once

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct FlexBoxWidget {
    WidgetData wd;
    float overlap_neighbour = 0;  // subtracted between neighbours in a row
    float overlap_row = 0;        // subtracted between rows
    bool center_rows = false;     // centre each row on last frame's widest row
    RectPhysical saved_clip;
    float row_x = 0;       // where the next child goes in this row
    float row_y = 0;       // top of this row
    float min_row_x = 0;   // width of this row as counted for the minimum size
    float row_h = 0;       // tallest child of this row
    float widest_row = 0;  // this frame
    float prev_widest_row = 0;
    float one_row_w = 0;   // width all children would take on one row
    Pinned pinned;
};

namespace defaults {
// The name only.
extern Options flex_box;
}  // namespace defaults

void flexBoxInit(FlexBoxWidget& flex, CallSite src, const Options& options = {});

Rect flexBoxRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
void flexBoxMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kFlexBoxWidgetOps{defaultWidgetData, flexBoxRectFor, defaultScaledRectFor,
                                             flexBoxMinSizeFromChild};

void flexBoxDeinit(FlexBoxWidget& flex);

}  // namespace ridaz::vodi
