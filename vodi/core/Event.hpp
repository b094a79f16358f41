// Input as the toolkit sees it: every key, text, mouse, window, app and drop
// event of a frame sits in the window's event list, numbered in arrival order.
//
// The backend calls the add operations; widgets walk the list, ask
// `eventTargetsWidget` whether an event is theirs and mark what they consume;
// `windowEnd` handles what is left (tab moves, close, mouse leave) and empties
// the list. The list always ends with one synthetic `position` event, so
// hover is re-evaluated every frame even without input.
//
// Focus and capture changes in the middle of a frame retarget the events
// numbered after the change, so the rest of the frame's input follows them.
//
// Sections: key codes and modifiers, the event record, add operations, the
// widget side, wheel precision, the end-of-frame pass.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/foundation/Error.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;
struct WidgetData;

// ---- Key codes and modifiers ------------------------------------------------

// 7-bit key codes. The gaps (48-60, 76) are codes no platform key maps to.
enum class Key : std::uint8_t {
    a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
    zero, one, two, three, four, five, six, seven, eight, nine,
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
    kp_divide = 61, kp_multiply, kp_subtract, kp_add,
    kp_0, kp_1, kp_2, kp_3, kp_4, kp_5, kp_6, kp_7, kp_8, kp_9,
    kp_decimal = 75, kp_enter = 77,
    enter = 78, escape, tab,
    left_shift, right_shift, left_control, right_control, left_alt, right_alt, left_command, right_command,
    menu, num_lock, caps_lock, print, scroll_lock, pause,
    del, home, end, page_up, page_down, insert,  // `del` is code 95, the delete key
    left, right, up, down,
    backspace, space,
    minus, equal, left_bracket, right_bracket, backslash, semicolon, apostrophe, comma, period, slash, grave,
    unknown = 118,  // every key without a code
};

// The modifier word: a modifier is held when either of its two bits is set.
using Mod = std::uint16_t;
namespace mods {
inline constexpr Mod lshift = 0x1, rshift = 0x2, lcontrol = 0x4, rcontrol = 0x8;
inline constexpr Mod lalt = 0x10, ralt = 0x20, lcommand = 0x40, rcommand = 0x80;
inline constexpr Mod shift = 0x3, control = 0xC, alt = 0x30, command = 0xC0;
}  // namespace mods

enum class KeyAction : std::uint8_t { down = 0, repeat = 1, up = 2 };

// ---- The event record -----------------------------------------------------------

enum class EventKind : std::uint8_t { mouse = 0, key = 1, text = 2, window = 3, app = 4, drop = 5 };
std::string_view eventKindName(EventKind kind);

enum class MouseAction : std::uint8_t {
    focus = 0, press = 1, release = 2, wheel_x = 3, wheel_y = 4, motion = 5, position = 6,
};

// 7 and 8 are never produced.
enum class MouseButton : std::uint8_t {
    none = 0, left = 1, right = 2, middle = 3, four = 4, five = 5, other = 6,
    touch0 = 9, touch1, touch2, touch3, touch4, touch5, touch6, touch7, touch8, touch9,
};
constexpr bool buttonIsTouch(MouseButton b) { return b >= MouseButton::touch0 && b <= MouseButton::touch9; }

struct MouseEvent {
    WidgetId hit_subwindow = 0;  // topmost subwindow under the pointer, 0 when none
    Point motion;                // motion: movement since the last point, physical pixels
    float wheel = 0;             // wheel_x, wheel_y: the amount
    MouseAction action = MouseAction::position;
    Point point;  // physical pixels
    Mod mod = 0;  // the modifiers of the latest key event
    MouseButton button = MouseButton::none;
};

struct KeyEvent {
    Mod mod = 0;
    Key code = Key::unknown;
    KeyAction action = KeyAction::down;
};

struct TextEvent {
    std::string text;       // UTF-8, owned for the frame
    bool selected = false;  // input-method composition still being edited
};

enum class WindowAction : std::uint8_t { close = 0, mouse_leave = 1 };
struct WindowEvent {
    WindowAction action = WindowAction::close;
};

enum class AppAction : std::uint8_t { quit = 0 };
struct AppEvent {
    AppAction action = AppAction::quit;
};

enum class DropAction : std::uint8_t { begin = 0, position = 1, complete = 2, data = 3 };
struct DropEvent {
    DropAction action = DropAction::begin;
    std::string bytes;    // with `data`: the dropped text or file path
    bool is_text = false; // with `data`: text rather than a file path
    Point point;          // physical pixels
};

// The alternatives are in EventKind order.
using EventPayload = std::variant<MouseEvent, KeyEvent, TextEvent, WindowEvent, AppEvent, DropEvent>;

struct Event {
    std::uint16_t num = 0;  // 1 for the first event of the list; unique within it
    bool handled = false;
    std::optional<WidgetId> target_window;
    std::optional<WidgetId> target_widget;
    EventPayload evt;

    EventKind kind() const { return static_cast<EventKind>(evt.index()); }
    MouseEvent* mouse() { return std::get_if<MouseEvent>(&evt); }
    const MouseEvent* mouse() const { return std::get_if<MouseEvent>(&evt); }
    KeyEvent* key() { return std::get_if<KeyEvent>(&evt); }
    const KeyEvent* key() const { return std::get_if<KeyEvent>(&evt); }
};

// The mouse capture: the widget that receives every mouse event wherever the
// pointer goes, until it releases it or stops renewing it.
struct MouseCapture {
    WidgetId id = 0;
    WidgetId subwindow = 0;
    RectPhysical rect;  // the capturing widget's border box
};

// How precise the last wheel device was.
enum class WheelPrecision : std::uint8_t { undetermined = 0, discrete = 1, precise = 2 };

// Tells notched wheels from trackpads for backends whose platform cannot.
struct WheelTracker {
    WheelPrecision last = WheelPrecision::undetermined;
    std::optional<std::int64_t> last_step_ns;  // window clock of the last step
    float smallest[2] = {100000.0f, 100000.0f};  // per axis, horizontal first
};

// ---- Add operations (the backend, GUI thread) ---------------------------------------
// Each returns whether the event concerns a subwindow other than the main one.
// Past the last event number a frame can hold, further events are dropped
// with one warning per frame and reported as concerning the main window.

Result<bool> addEventKey(Window& win, KeyEvent key);
Result<bool> addEventText(Window& win, std::string_view text, std::optional<WidgetId> target = {},
                          bool selected = false);
// `button` is `none` for a mouse and the finger for touch motion, so that a
// moving finger can cancel a click and scroll.
Result<bool> addEventMouseMotion(Window& win, std::optional<WidgetId> target, Point point,
                                 MouseButton button = MouseButton::none);
// `point`, when given, is a finger position in 0-1 window coordinates.
Result<bool> addEventMouseButton(Window& win, std::optional<WidgetId> target, MouseAction action,
                                 MouseButton button, std::optional<Point> point = {});
// `axis` 0 horizontal, 1 vertical.
Result<bool> addEventMouseWheel(Window& win, int axis, WheelPrecision precision, bool record_precision,
                                float amount);
Status addEventWindow(Window& win, WindowAction action);
Status addEventApp(Window& win, AppAction action);
Status addEventDrop(Window& win, DropAction action, std::string_view bytes, bool is_text, Point point);

// The two halves of keeping the synthetic position event last.
Status addMousePositionEvent(Window& win);
void positionMouseEventRemove(Window& win);

// ---- The widget side -------------------------------------------------------------------

// The question a widget asks about one event.
struct EventTargetOptions {
    WidgetId id = 0;
    std::optional<WidgetId> also_id;       // also counts as focused for key and text
    std::optional<std::string_view> drag_name;
    RectPhysical rect;                     // the widget on screen
    bool subwindow_scope = false;          // key and text: by target subwindow alone
};

bool eventTargetsWidget(const Window& win, const Event& e, const EventTargetOptions& o);

void eventMarkHandled(Event& e);

// Takes the capture for `wd` (none releases it); mouse events numbered above
// `num` follow the change.
void mouseCaptureSet(Window& win, const WidgetData* wd, std::uint16_t num);

// Whether `id` holds the capture.
bool captured(const Window& win, WidgetId id);

// ---- Wheel precision ------------------------------------------------------------------

// The precision of one wheel step of `axis`: a smallest recent step of
// exactly 1 is a notched wheel. Steps more than a second apart start afresh.
WheelPrecision wheelStepPrecision(Window& win, int axis, float step);

// ---- The end-of-frame pass ---------------------------------------------------------------

// Default handling of what the frame's widgets left: drag end on a release,
// click in empty space, tab moves, mouse leave, close and quit.
void eventsEndOfFrame(Window& win);

// Empties the list for the next frame: a position event numbered 1, then a
// motion event when one was asked for. OutOfMemory.
Status eventsReset(Window& win);

}  // namespace ridaz::vodi
