// One vertical or horizontal scroll bar bound to a ScrollInfo: a thumb whose
// length and place show the visible part of the content, dragged by the
// pointer, a track that pages when pressed, the wheel over the bar, and a
// click that hands keyboard focus to a chosen widget.
//
// The bar paints only its own background; the scroll area paints the thumb
// from what the bar worked out (ScrollBarWidget.thumbPaint), at once or after
// the content when the bar floats over it. The record lives one frame in the
// caller's storage: scrollBarForFrame, thumbPaint, scrollBarDeinit.
#pragma once

#include <optional>

#include "vodi/widgets/ScrollContainerWidget.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct ScrollBarInitOptions {
    ScrollInfo* scroll_info = nullptr;
    std::optional<WidgetId> focus_target;  // focused when the bar is clicked
    bool vertical = true;
};

struct ScrollBarWidget {
    WidgetData wd;
    ScrollInfo* si = nullptr;
    std::optional<WidgetId> focus_target;
    Rect thumb;  // in the parent's child coordinates
    bool vertical = true;
    bool hovered = false;  // the pointer was over the bar this frame
};

// The thumb as the scroll area fills it.
struct ThumbPaint {
    ScaledRect rect;
    Color color;
};

namespace defaults {
// Minimum content 10 by 10, role scroll_bar: the bar is 10 units thick.
extern Options scroll_bar;
}  // namespace defaults

// The thumb is never shorter than this, unless the track is.
inline constexpr float kThumbMinLength = 20;

// Lays out the thumb for this frame and handles the bar's events.
void scrollBarForFrame(ScrollBarWidget& bar, CallSite src, const ScrollBarInitOptions& init,
                       const Options& options = {});

ThumbPaint scrollBarThumbPaint(const ScrollBarWidget& bar);
void scrollBarFillThumb(const ThumbPaint& paint);

// Records the bar's minimum size and reports it to the parent.
void scrollBarDeinit(ScrollBarWidget& bar);

}  // namespace ridaz::vodi
