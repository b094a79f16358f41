/*
 * Translates one SDL event at a time into toolkit events. addEvent picks the case by event type,
 * lets the small converters turn keys, modifiers, buttons and positions into toolkit values, and
 * hands the result to the window. Wheel steps go through a helper, because their size depends on
 * the display's refresh rate and their precision on the scroll hook or the window's own judgement.
 * Mouse and drop positions are scaled from window coordinates to pixels with the backend's current
 * sizes. Show, move and resize events add nothing to the window and just refresh the geometry kept
 * for saving.
 */
#include "backend/SdlEvents.hpp"

#include "backend/SdlBackend.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// One SDL wheel event can move both axes, so this adds up to two toolkit events, horizontal first.
// The result is true when either axis reports true.
Result<bool> wheel(SDLBackend& b, Window& win, const SDL_MouseWheelEvent& e) {
    float s = wheelRateFactor(b.window);
    WheelPrecision precision = WheelPrecision::undetermined;
    int hook = vodi_macos_monitor_last_scroll_precise();
    // A negative answer leaves the precision undetermined, and the axes below then ask
    // wheelStepPrecision. An answer of 0 or more settles it for both axes.
    if (hook >= 0) precision = hook != 0 ? WheelPrecision::precise : WheelPrecision::discrete;
    bool other = false;
    if (e.x != 0) {
        if (precision == WheelPrecision::undetermined) precision = wheelStepPrecision(win, 0, e.x);
        // The horizontal sign is flipped, the vertical one is not. With e.x = 1 on a 120 Hz
        // display s is 0.5 and the event carries -20.
        other = RIDAZ_TRY(addEventMouseWheel(win, 0, precision, true, -40.0f * e.x * s));
    }
    if (e.y != 0) {
        // A precision found for the horizontal axis carries over; the vertical step is judged just
        // when it is still undetermined.
        if (precision == WheelPrecision::undetermined) precision = wheelStepPrecision(win, 1, e.y);
        // The call stands left of the || so that it runs even when the horizontal step has already
        // set other to true.
        other = RIDAZ_TRY(addEventMouseWheel(win, 1, precision, true, 40.0f * e.y * s)) || other;
    }
    return other;
}

// A finger's position is a fraction of the window.
Point fingerPoint(const Window& win, float x, float y) {
    // For a window 800 wide in natural units at a natural scale of 2, x = 0.25 gives 0.25 * 800 *
    // 2 = 400 pixels.
    return Point{x * win.wd.rect.w * win.natural_scale, y * win.wd.rect.h * win.natural_scale};
}

}  // namespace

void vodi_macos_monitor_install() {}
int vodi_macos_monitor_last_scroll_precise() { return -1; }

// The four ranges are mapped by offset, so Key must list a to z, zero to nine, f1 to f12 and kp_1
// to kp_9 without gaps and in SDL's order; SDLK_C becomes Key::a + 2. Anything without a match
// becomes Key::unknown, and the event is still sent.
Key sdlKeyToKey(SDL_Keycode code) {
    if (code >= SDLK_A && code <= SDLK_Z) return static_cast<Key>(static_cast<int>(Key::a) + (code - SDLK_A));
    if (code >= SDLK_0 && code <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::zero) + (code - SDLK_0));
    if (code >= SDLK_F1 && code <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::f1) + (code - SDLK_F1));
    if (code >= SDLK_KP_1 && code <= SDLK_KP_9) return static_cast<Key>(static_cast<int>(Key::kp_1) + (code - SDLK_KP_1));
    switch (code) {
        case SDLK_KP_DIVIDE: return Key::kp_divide;
        case SDLK_KP_MULTIPLY: return Key::kp_multiply;
        case SDLK_KP_MINUS: return Key::kp_subtract;
        case SDLK_KP_PLUS: return Key::kp_add;
        case SDLK_KP_ENTER: return Key::kp_enter;
        // SDL numbers keypad 0 after keypad 9, so it cannot join the range above, which starts at
        // 1.
        case SDLK_KP_0: return Key::kp_0;
        case SDLK_KP_PERIOD: return Key::kp_decimal;
        case SDLK_RETURN: return Key::enter;
        case SDLK_ESCAPE: return Key::escape;
        case SDLK_TAB: return Key::tab;
        case SDLK_BACKSPACE: return Key::backspace;
        case SDLK_SPACE: return Key::space;
        case SDLK_DELETE: return Key::del;
        case SDLK_LSHIFT: return Key::left_shift;
        case SDLK_RSHIFT: return Key::right_shift;
        case SDLK_LCTRL: return Key::left_control;
        case SDLK_RCTRL: return Key::right_control;
        case SDLK_LALT: return Key::left_alt;
        case SDLK_RALT: return Key::right_alt;
        case SDLK_LGUI: return Key::left_command;
        case SDLK_RGUI: return Key::right_command;
        case SDLK_MENU: return Key::menu;
        case SDLK_NUMLOCKCLEAR: return Key::num_lock;
        case SDLK_CAPSLOCK: return Key::caps_lock;
        case SDLK_PRINTSCREEN: return Key::print;
        case SDLK_SCROLLLOCK: return Key::scroll_lock;
        case SDLK_PAUSE: return Key::pause;
        case SDLK_INSERT: return Key::insert;
        case SDLK_HOME: return Key::home;
        case SDLK_PAGEUP: return Key::page_up;
        case SDLK_END: return Key::end;
        case SDLK_PAGEDOWN: return Key::page_down;
        case SDLK_RIGHT: return Key::right;
        case SDLK_LEFT: return Key::left;
        case SDLK_DOWN: return Key::down;
        case SDLK_UP: return Key::up;
        case SDLK_MINUS: return Key::minus;
        case SDLK_EQUALS: return Key::equal;
        case SDLK_LEFTBRACKET: return Key::left_bracket;
        case SDLK_RIGHTBRACKET: return Key::right_bracket;
        case SDLK_BACKSLASH: return Key::backslash;
        case SDLK_SEMICOLON: return Key::semicolon;
        case SDLK_APOSTROPHE: return Key::apostrophe;
        case SDLK_COMMA: return Key::comma;
        case SDLK_PERIOD: return Key::period;
        case SDLK_SLASH: return Key::slash;
        case SDLK_GRAVE: return Key::grave;
        default: return Key::unknown;
    }
}

// The Mod bits must match this packed layout. Left shift with left control is 0x0041 in SDL:
// 0x0041 & 0x3 gives 0x01, 0x0041 >> 4 gives 0x04, together 0x05.
Mod sdlModToMod(SDL_Keymod m) {
    // Shift stays in bits 0-1; control, alt and GUI move from bits 6-11 to
    // bits 2-7; the lock keys and every other bit go.
    return static_cast<Mod>((m & 0x3u) | ((m >> 4) & 0xFCu));
}

MouseButton sdlButtonToButton(Uint8 button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MouseButton::left;
        case SDL_BUTTON_MIDDLE: return MouseButton::middle;
        case SDL_BUTTON_RIGHT: return MouseButton::right;
        case SDL_BUTTON_X1: return MouseButton::four;
        case SDL_BUTTON_X2: return MouseButton::five;
        default: return MouseButton::other;
    }
}

// Both sizes are asked from SDL anew, which also updates the copies held in the backend. A window
// width of 0 returns the point unscaled and skips the second query.
Point windowPointToPixels(SDLBackend& b, float x, float y) {
    Size ws = sdlWindowSize(b);
    if (ws.w == 0) return Point{x, y};
    return pointScaled(ws.w, sdlPixelSize(b).w, Point{x, y});
}

Point pointScaled(float window_width, float pixel_width, Point p) {
    // A window 800 wide with 1600 pixels gives a scale of 2, so (10, 20) becomes (20, 40). Width 0
    // would divide by zero and counts as scale 1.
    float scale = window_width == 0 ? 1.0f : pixel_width / window_width;
    return Point{p.x * scale, p.y * scale};
}

// 120 Hz gives 0.5 and 30 Hz gives 2. Zero, negative and NaN rates all fail the comparison and
// give 1.
float wheelRateFactorFor(float refresh_rate) { return refresh_rate > 0 ? 60.0f / refresh_rate : 1.0f; }

// A null window, a window without a display and a display without a mode all end as rate 0, which
// wheelRateFactorFor turns into 1.
float wheelRateFactor(SDL_Window* window) {
    SDL_DisplayID display = window ? SDL_GetDisplayForWindow(window) : 0;
    const SDL_DisplayMode* mode = display ? SDL_GetCurrentDisplayMode(display) : nullptr;
    return wheelRateFactorFor(mode ? mode->refresh_rate : 0.0f);
}

// Key, text, mouse, wheel and finger cases pass on the answer of the function that adds the event.
// Quit, window and drop cases answer false themselves, as do events that are skipped.
Result<bool> addEvent(SDLBackend& b, Window& win, const SDL_Event& e) {
    switch (e.type) {
        case SDL_EVENT_QUIT:
            RIDAZ_TRY(addEventApp(win, AppAction::quit));
            return false;
        case SDL_EVENT_WINDOW_SHOWN:
        case SDL_EVENT_WINDOW_MOVED:
        case SDL_EVENT_WINDOW_RESIZED:
            // The geometry has to be captured while the window is visible, since
            // windowGeometryRefresh ignores a hidden or minimized window.
            windowGeometryRefresh(b);
            return false;
        case SDL_EVENT_WINDOW_MOUSE_LEAVE:
            RIDAZ_TRY(addEventWindow(win, WindowAction::mouse_leave));
            return false;
        case SDL_EVENT_WINDOW_CLOSE_REQUESTED:
            RIDAZ_TRY(addEventWindow(win, WindowAction::close));
            return false;
        case SDL_EVENT_KEY_DOWN:
        case SDL_EVENT_KEY_UP: {
            // The repeat flag counts for key-down events alone; a key-up is tested first.
            KeyAction action = e.type == SDL_EVENT_KEY_UP ? KeyAction::up
                               : e.key.repeat              ? KeyAction::repeat
                                                           : KeyAction::down;
            return addEventKey(win, KeyEvent{sdlModToMod(e.key.mod), sdlKeyToKey(e.key.key), action});
        }
        case SDL_EVENT_TEXT_EDITING:
            // The whole composition, however long: cutting it would show the
            // user a different text from the one the input method holds.
            return addEventText(win, e.edit.text ? e.edit.text : "", std::nullopt, true);
        case SDL_EVENT_TEXT_INPUT:
            return addEventText(win, e.text.text ? e.text.text : "", std::nullopt, false);
        case SDL_EVENT_MOUSE_MOTION:
            // Touch arrives through the finger events; SDL's copies of them
            // as mouse events would count every tap twice.
            if (e.motion.which == SDL_TOUCH_MOUSEID) return false;
            return addEventMouseMotion(win, std::nullopt, windowPointToPixels(b, e.motion.x, e.motion.y));
        case SDL_EVENT_MOUSE_BUTTON_DOWN:
        case SDL_EVENT_MOUSE_BUTTON_UP:
            // Buttons need the same filter as motion, or a tap would press once as a finger and
            // once as a mouse.
            if (e.button.which == SDL_TOUCH_MOUSEID) return false;
            return addEventMouseButton(win, std::nullopt,
                                       e.type == SDL_EVENT_MOUSE_BUTTON_DOWN ? MouseAction::press : MouseAction::release,
                                       sdlButtonToButton(e.button.button));
        case SDL_EVENT_MOUSE_WHEEL:
            return wheel(b, win, e.wheel);
        case SDL_EVENT_FINGER_DOWN:
            // The finger's id is not looked at, so every finger acts as touch0. The point is
            // handed over as SDL's fractions, while finger motion is converted to pixels first.
            return addEventMouseButton(win, std::nullopt, MouseAction::press, MouseButton::touch0,
                                       Point{e.tfinger.x, e.tfinger.y});
        case SDL_EVENT_FINGER_UP:
        // A cancelled touch ends like a lifted finger: without the release the
        // press would stay open and the widget that took the capture keep it.
        case SDL_EVENT_FINGER_CANCELED:
            return addEventMouseButton(win, std::nullopt, MouseAction::release, MouseButton::touch0,
                                       Point{e.tfinger.x, e.tfinger.y});
        case SDL_EVENT_FINGER_MOTION:
            return addEventMouseMotion(win, std::nullopt, fingerPoint(win, e.tfinger.x, e.tfinger.y),
                                       MouseButton::touch0);
        case SDL_EVENT_DROP_BEGIN:
        case SDL_EVENT_DROP_POSITION:
        case SDL_EVENT_DROP_COMPLETE: {
            DropAction action = e.type == SDL_EVENT_DROP_BEGIN      ? DropAction::begin
                                : e.type == SDL_EVENT_DROP_POSITION ? DropAction::position
                                                                    : DropAction::complete;
            RIDAZ_TRY(addEventDrop(win, action, {}, false, windowPointToPixels(b, e.drop.x, e.drop.y)));
            return false;
        }
        case SDL_EVENT_DROP_FILE:
        case SDL_EVENT_DROP_TEXT:
            // A drop without data adds nothing; the check must come before the pointer is used as
            // text.
            if (!e.drop.data) return false;
            RIDAZ_TRY(addEventDrop(win, DropAction::data, e.drop.data, e.type == SDL_EVENT_DROP_TEXT,
                                   windowPointToPixels(b, e.drop.x, e.drop.y)));
            return false;
        default:
            return false;
    }
}

}  // namespace ridaz::vodi
