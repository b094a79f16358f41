// Keyboard focus and tab order.
//
// The window has one focused subwindow and every subwindow remembers its own
// focused widget, so closing a floating window gives the keyboard back to
// what was focused beneath it. Focusable widgets register a tab stop each
// frame; the tab key moves through the stops of the previous frame, which is
// complete, in tab-index order. Focus changes in the middle of a frame
// retarget the key and text events still to come in it.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "vodi/core/Geometry.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;

inline constexpr std::uint16_t kTabIndexNone = 65535;  // after every numbered stop

struct TabStop {
    WidgetId subwindow = 0;  // current when the stop was registered
    WidgetId widget = 0;
    Point position;          // the widget's top-left corner on screen
    std::uint16_t tab_index = kTabIndexNone;
    bool in_group = false;   // belongs to a focus group; window-wide moves skip it
};

// The focus group installed in a subwindow: its members this frame and its
// own tab index. The focus group widget keeps the record.
struct FocusGroup {
    std::optional<std::uint16_t> tab_index;
    std::vector<TabStop> members;
};

// Makes `subwindow` (none: the current one) the focused subwindow; key and
// text events numbered above `num` follow it.
void setFocusedSubwindow(Window& win, std::optional<WidgetId> subwindow, std::optional<std::uint16_t> num);

// Gives `widget` (none: nobody) the focus of `subwindow` (none: the current
// one); key and text events numbered above `num` follow it.
void setFocusedWidget(Window& win, std::optional<WidgetId> widget, std::optional<WidgetId> subwindow,
                      std::optional<std::uint16_t> num);
void setFocusedWidget(std::optional<WidgetId> widget, std::optional<WidgetId> subwindow = {},
                      std::optional<std::uint16_t> num = {});

std::optional<WidgetId> focusedWidgetIdInCurrentSubwindow();

// Registers a tab stop for this frame; a tab index of 0 registers none.
void tabIndexSetEx(WidgetId widget, std::optional<std::uint16_t> tab_index, std::optional<ScaledRect> rect);

// Moves focus to the next or previous stop of `list` in the focused
// subwindow; past the last stop focus is cleared, and the move after that
// starts again at the first.
void focusNextInTabOrder(Window& win, std::optional<std::uint16_t> num, std::span<const TabStop> list,
                         bool skip_candidate);
void focusPrevInTabOrder(Window& win, std::optional<std::uint16_t> num, std::span<const TabStop> list,
                         bool skip_candidate);
// focusPrevInTabOrder over the window's previous-frame stops.
void focusPrevInWindow(std::optional<std::uint16_t> num);

}  // namespace ridaz::vodi
