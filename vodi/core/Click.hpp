// Clicking and dragging: the one routine through which clickable widgets turn
// the frame's events into "clicked this frame", and the drag state any widget
// may use to turn a press into a drag once the pointer has moved more than 3
// natural units.
//
// A click is press, capture, release inside. A finger that starts to move
// gives its capture up instead, so that an enclosing scroll area can take the
// touch over.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "vodi/core/Backend.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Geometry.hpp"

namespace ridaz::vodi {

struct Window;
struct WidgetData;

struct ClickOptions {
    bool* hovered = nullptr;            // set when the pointer is over the widget
    std::optional<RectPhysical> rect;   // the clickable area; default the border box
    std::optional<Cursor> hover_cursor;
    bool any_button = false;            // not only left and touch
    bool keep_on_touch_drag = false;    // a moving finger keeps the click
};

enum class DragState : std::uint8_t { none = 0, prestart = 1, dragging = 2 };

struct Drag {
    std::optional<std::string> name;  // while set, only widgets naming it get mouse events
    Point point;    // the press, then the last point `dragging` reported
    Point offset;   // the starting widget's own value
    DragState state = DragState::none;
    MouseButton button = MouseButton::none;  // none: any button
    std::optional<Cursor> cursor;            // shown while dragging
};

// Whether the widget was clicked or activated by key during this frame.
bool clickedEx(WidgetData& wd, const ClickOptions& options = {});

// The pointer rests over the widget's border box this frame, as the frame's
// position event sees it: not while a floating window, menu or modal above
// the widget's own layer takes the pointer, nor where the clip hides it.
bool pointerOver(const WidgetData& wd);

// The same for `rect` on screen, as if a widget `id` stood there: for
// drawings without a widget of their own that still light up under the
// pointer.
bool pointerOverRect(WidgetId id, const RectPhysical& rect);

void dragPrepare(Point point, MouseButton button, std::optional<std::string_view> name = {},
                 std::optional<Cursor> cursor = {}, Point offset = {});
// The movement to report for a motion to `point`, once the drag has started.
std::optional<Point> dragging(Point point);
void dragStop();

// Sets the frame's cursor unless a widget drawn earlier set one.
void cursorSet(Window& win, Cursor cursor);

// What one mouse event did to a control that follows the pointer while it is
// pressed (a slider, a colour square).
enum class PointerControl : std::uint8_t {
    ignored,  // not its business: wheels, other buttons, motion without the capture
    handled,  // focus taken or the press released
    hovered,  // the pointer is over it (the position event, left unhandled)
    set,      // the control takes its value from the event's point
};

// The mouse side of such a control for an event `eventTargetsWidget` gave
// it: the focus event focuses it; a left or finger press captures the mouse
// and sets; motion while captured sets, also outside it; the release lets go
// and ends any drag; over it, the arrow cursor.
PointerControl pointerControlEvent(Window& win, const WidgetData& wd, Event& e);

}  // namespace ridaz::vodi
