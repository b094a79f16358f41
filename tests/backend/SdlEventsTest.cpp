// SDL events in, toolkit events out: kinds, buttons, points, modifiers,
// amounts, and the order of focus and press.
#include <gtest/gtest.h>

#include "backend/SdlBackend.hpp"
#include "backend/SdlEvents.hpp"
#include "tests/backend/SdlFixture.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/testing/TestBackend.hpp"

namespace ridaz::vodi {
namespace {

// An SDL window of 800 x 600 with its renderer, and a toolkit window that
// collects the events (its sizes come from the scripted backend).
struct EventFixture : test_sdl::OffscreenSdl {
    SDLBackend backend;
    TestBackend scripted;
    Window win;

    void SetUp() override {
        // SDL has to be running on the offscreen driver, with its hints set, before a window or
        // renderer can be created.
        test_sdl::OffscreenSdl::SetUp();
        backend.window = SDL_CreateWindow("events", 800, 600, 0);
        ASSERT_NE(backend.window, nullptr) << SDL_GetError();
        backend.renderer = SDL_CreateRenderer(backend.window, nullptr);
        ASSERT_NE(backend.renderer, nullptr) << SDL_GetError();
        backend.owns_window = true;
        ASSERT_TRUE(windowInit(win, WindowInit{testBackendOps(scripted), recordingRenderOps()}));
        // Runs one whole frame before any test adds events. add() subtracts one from the event
        // count, so the list must not be empty by then.
        ASSERT_TRUE(windowBegin(win, 1'000'000));
        ASSERT_TRUE(windowEnd(win, WindowEndOptions{false, false}));
    }
    // Takes things down in reverse order: the toolkit window, then the SDL backend, and SDL itself
    // last, because SDL_Quit would pull the window and renderer from under the backend.
    void TearDown() override {
        windowDeinit(win);
        sdlBackendDeinit(backend);
        test_sdl::OffscreenSdl::TearDown();
    }

    // The events the translation appended, without the trailing position event.
    std::vector<Event> add(const SDL_Event& e) {
        // The last event in the list is the position event, so new ones start at its old index.
        // With 3 events before, `before` is 2; if a press adds two, the list has 5 and the copy
        // takes indices 2 and 3. Events pile up in the window over a test, and this is what keeps
        // earlier ones out of the result.
        std::size_t before = win.events.size() - 1;
        EXPECT_TRUE(addEvent(backend, win, e));
        std::vector<Event> out(win.events.begin() + static_cast<std::ptrdiff_t>(before), win.events.end() - 1);
        return out;
    }
};

// The default mouse id only has to differ from SDL_TOUCH_MOUSEID, which marks events that SDL made
// from touches.
SDL_Event mouseButton(Uint32 type, Uint8 button, SDL_MouseID which = 1) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.which = which;
    e.button.down = type == SDL_EVENT_MOUSE_BUTTON_DOWN;
    return e;
}

SDL_Event key(Uint32 type, SDL_Keycode code, SDL_Keymod mod, bool repeat = false) {
    SDL_Event e{};
    e.type = type;
    e.key.key = code;
    e.key.mod = mod;
    e.key.repeat = repeat;
    e.key.down = type == SDL_EVENT_KEY_DOWN;
    return e;
}

SDL_Event wheel(float x, float y) {
    SDL_Event e{};
    e.type = SDL_EVENT_MOUSE_WHEEL;
    e.wheel.x = x;
    e.wheel.y = y;
    return e;
}

// SDL gives finger positions as fractions of the window, 0 to 1, not as pixels.
SDL_Event finger(Uint32 type, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.x = x;
    e.tfinger.y = y;
    return e;
}

// A left press yields two events, focus before press, with rising numbers, so that the focus can
// move before the press is handled. A right press leaves the focus alone.
TEST_F(EventFixture, LeftPressIsFocusThenPressRightPressOnlyPress) {
    auto left = add(mouseButton(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT));
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].mouse()->action, MouseAction::focus);
    EXPECT_EQ(left[1].mouse()->action, MouseAction::press);
    EXPECT_EQ(left[1].mouse()->button, MouseButton::left);
    EXPECT_LT(left[0].num, left[1].num);
    auto right = add(mouseButton(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_RIGHT));
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].mouse()->action, MouseAction::press);
    EXPECT_EQ(right[0].mouse()->button, MouseButton::right);
    auto up = add(mouseButton(SDL_EVENT_MOUSE_BUTTON_UP, SDL_BUTTON_X2));
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].mouse()->action, MouseAction::release);
    EXPECT_EQ(up[0].mouse()->button, MouseButton::five);
}

TEST_F(EventFixture, ButtonsMapped) {
    struct Case {
        Uint8 sdl;
        MouseButton want;
    };
    // Buttons past the fifth have no name of their own and share `other`.
    for (Case c : {Case{1, MouseButton::left}, Case{2, MouseButton::middle}, Case{3, MouseButton::right},
                   Case{4, MouseButton::four}, Case{5, MouseButton::five}, Case{6, MouseButton::other},
                   Case{200, MouseButton::other}})
        EXPECT_EQ(sdlButtonToButton(c.sdl), c.want) << int(c.sdl);
}

// SDL reports a touch both as finger events and as imitated mouse events; passing on both would
// handle one tap twice.
TEST_F(EventFixture, MouseEventsMadeFromTouchAreDropped) {
    EXPECT_TRUE(add(mouseButton(SDL_EVENT_MOUSE_BUTTON_DOWN, SDL_BUTTON_LEFT, SDL_TOUCH_MOUSEID)).empty());
    SDL_Event m{};
    m.type = SDL_EVENT_MOUSE_MOTION;
    m.motion.which = SDL_TOUCH_MOUSEID;
    EXPECT_TRUE(add(m).empty());
}

TEST_F(EventFixture, MotionInWindowCoordinatesBecomesPixels) {
    SDL_Event m{};
    m.type = SDL_EVENT_MOUSE_MOTION;
    m.motion.which = 1;
    m.motion.x = 100;
    m.motion.y = 50;
    auto out = add(m);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].mouse()->action, MouseAction::motion);
    EXPECT_EQ(out[0].mouse()->point, (Point{100, 50}));  // 800 x 600 window rendered 1:1
    // A window 800 points wide rendered 1600 pixels wide doubles coordinates;
    // a window width of 0 leaves them unchanged.
    EXPECT_EQ(pointScaled(800, 1600, Point{100, 50}), (Point{200, 100}));
    EXPECT_EQ(pointScaled(0, 1600, Point{100, 50}), (Point{100, 50}));
}

TEST_F(EventFixture, KeysAndModifiers) {
    auto down = add(key(SDL_EVENT_KEY_DOWN, SDLK_A, SDL_KMOD_LSHIFT | SDL_KMOD_RCTRL | SDL_KMOD_CAPS | SDL_KMOD_NUM));
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].key()->code, Key::a);
    EXPECT_EQ(down[0].key()->action, KeyAction::down);
    EXPECT_EQ(down[0].key()->mod, mods::lshift | mods::rcontrol);  // the lock keys are no modifiers
    // The repeat flag alone separates a held key from a first press; the SDL event type is the
    // same.
    EXPECT_EQ(add(key(SDL_EVENT_KEY_DOWN, SDLK_A, 0, true))[0].key()->action, KeyAction::repeat);
    EXPECT_EQ(add(key(SDL_EVENT_KEY_UP, SDLK_A, 0))[0].key()->action, KeyAction::up);

    // Left and right stay apart for each modifier, and the mode and scroll lock bits passed in
    // leave no trace in the result.
    EXPECT_EQ(sdlModToMod(SDL_KMOD_LALT | SDL_KMOD_RALT | SDL_KMOD_LGUI | SDL_KMOD_RGUI | SDL_KMOD_RSHIFT |
                          SDL_KMOD_LCTRL | SDL_KMOD_MODE | SDL_KMOD_SCROLL),
              mods::lalt | mods::ralt | mods::lcommand | mods::rcommand | mods::rshift | mods::lcontrol);
    struct Case {
        SDL_Keycode sdl;
        Key want;
    };
    // SDL numbers the keypad's 0 after its 9, so an offset counted from 0 would go wrong; the rows
    // check 0, 1 and 9. F13 and the at sign have no toolkit key and become unknown.
    for (Case c : {Case{SDLK_Z, Key::z}, Case{SDLK_0, Key::zero}, Case{SDLK_9, Key::nine}, Case{SDLK_F1, Key::f1},
                   Case{SDLK_F12, Key::f12}, Case{SDLK_KP_0, Key::kp_0}, Case{SDLK_KP_1, Key::kp_1},
                   Case{SDLK_KP_9, Key::kp_9}, Case{SDLK_KP_PERIOD, Key::kp_decimal},
                   Case{SDLK_KP_ENTER, Key::kp_enter}, Case{SDLK_KP_MINUS, Key::kp_subtract},
                   Case{SDLK_RETURN, Key::enter}, Case{SDLK_DELETE, Key::del}, Case{SDLK_RGUI, Key::right_command},
                   Case{SDLK_PAGEDOWN, Key::page_down}, Case{SDLK_UP, Key::up}, Case{SDLK_GRAVE, Key::grave},
                   Case{SDLK_F13, Key::unknown}, Case{SDLK_AT, Key::unknown}})
        EXPECT_EQ(sdlKeyToKey(c.sdl), c.want) << c.sdl;
}

TEST_F(EventFixture, WheelAmountsByAxisRateAndShift) {
    auto both = add(wheel(1, 1));
    ASSERT_EQ(both.size(), 2u);
    // Taken from the test's own window, so the expected amounts hold whatever refresh rate the
    // display reports.
    float s = wheelRateFactor(backend.window);
    EXPECT_EQ(both[0].mouse()->action, MouseAction::wheel_x);  // horizontal first
    EXPECT_FLOAT_EQ(both[0].mouse()->wheel, -40 * s);        // to the right is negative
    EXPECT_EQ(both[1].mouse()->action, MouseAction::wheel_y);
    EXPECT_FLOAT_EQ(both[1].mouse()->wheel, 40 * s);
    EXPECT_TRUE(add(wheel(0, 0)).empty());

    // The factor falls as the refresh rate rises: 120 halves the 40 to 20, 60 leaves it, and a
    // rate of 0 counts like 60.
    EXPECT_FLOAT_EQ(40 * wheelRateFactorFor(120), 20);
    EXPECT_FLOAT_EQ(40 * wheelRateFactorFor(60), 40);
    EXPECT_FLOAT_EQ(40 * wheelRateFactorFor(0), 40);

    // The SDL wheel event carries no modifiers here, so the window must remember them from the key
    // events. Shift alone turns a vertical step horizontal; shift with control leaves it vertical.
    add(key(SDL_EVENT_KEY_DOWN, SDLK_LSHIFT, SDL_KMOD_LSHIFT));
    EXPECT_EQ(add(wheel(0, 1))[0].mouse()->action, MouseAction::wheel_x);
    add(key(SDL_EVENT_KEY_DOWN, SDLK_LCTRL, SDL_KMOD_LSHIFT | SDL_KMOD_LCTRL));
    EXPECT_EQ(add(wheel(0, 1))[0].mouse()->action, MouseAction::wheel_y);
}

// A step of 1 looks like a notched wheel, and one of 0.3 marks the burst as precise. The next step
// of 1 stays precise because the 0.3 is still recent, and only after a pause does a step of 1
// count as discrete again.
TEST_F(EventFixture, WheelPrecisionFromTheSmallestRecentStep) {
    EXPECT_EQ(vodi_macos_monitor_last_scroll_precise(), -1);
    add(wheel(0, 1));
    EXPECT_EQ(win.wheel.last, WheelPrecision::discrete);
    add(wheel(0, 0.3f));
    EXPECT_EQ(win.wheel.last, WheelPrecision::precise);
    add(wheel(0, 1));
    EXPECT_EQ(win.wheel.last, WheelPrecision::precise);  // same burst
    // One nanosecond more than a second on the scripted clock, which puts the 0.3 step out of the
    // recent ones.
    testAdvance(scripted, 1'000'000'001);
    add(wheel(0, 1));
    EXPECT_EQ(win.wheel.last, WheelPrecision::discrete);
}

TEST_F(EventFixture, FingersAreTouch0AndACancelReleases) {
    auto down = add(finger(SDL_EVENT_FINGER_DOWN, 0.5f, 0.25f));
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].mouse()->action, MouseAction::focus);
    EXPECT_EQ(down[1].mouse()->action, MouseAction::press);
    EXPECT_EQ(down[1].mouse()->button, MouseButton::touch0);
    // The fractions times the 800 x 600 window: 0.5 * 800 = 400 and 0.25 * 600 = 150.
    EXPECT_EQ(down[1].mouse()->point, (Point{400, 150}));
    auto move = add(finger(SDL_EVENT_FINGER_MOTION, 0.25f, 0.5f));
    ASSERT_EQ(move.size(), 1u);
    EXPECT_EQ(move[0].mouse()->button, MouseButton::touch0);
    EXPECT_EQ(move[0].mouse()->point, (Point{200, 300}));
    // A cancelled touch must still end as a release, or the press before it would stay open.
    auto cancel = add(finger(SDL_EVENT_FINGER_CANCELED, 0.25f, 0.5f));
    ASSERT_EQ(cancel.size(), 1u);
    EXPECT_EQ(cancel[0].mouse()->action, MouseAction::release);
    EXPECT_EQ(cancel[0].mouse()->button, MouseButton::touch0);
}

TEST_F(EventFixture, TextWindowAppAndDropEvents) {
    SDL_Event text{};
    text.type = SDL_EVENT_TEXT_INPUT;
    // The last letter is two bytes in UTF-8, and both must arrive unchanged.
    text.text.text = "h\xC3\xA9";
    auto t = add(text);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(std::get<TextEvent>(t[0].evt).text, "h\xC3\xA9");
    EXPECT_FALSE(std::get<TextEvent>(t[0].evt).selected);
    SDL_Event edit{};
    edit.type = SDL_EVENT_TEXT_EDITING;
    edit.edit.text = "ka";
    // Text still being composed by an input method is marked selected, unlike the finished text
    // above.
    EXPECT_TRUE(std::get<TextEvent>(add(edit)[0].evt).selected);

    SDL_Event close{};
    close.type = SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    EXPECT_EQ(std::get<WindowEvent>(add(close)[0].evt).action, WindowAction::close);
    SDL_Event leave{};
    leave.type = SDL_EVENT_WINDOW_MOUSE_LEAVE;
    EXPECT_EQ(std::get<WindowEvent>(add(leave)[0].evt).action, WindowAction::mouse_leave);
    SDL_Event quit{};
    quit.type = SDL_EVENT_QUIT;
    EXPECT_EQ(add(quit)[0].kind(), EventKind::app);
    SDL_Event focus{};
    focus.type = SDL_EVENT_WINDOW_FOCUS_GAINED;
    // Accepted by the translation, yet it adds no toolkit event.
    EXPECT_TRUE(add(focus).empty());

    SDL_Event drop{};
    drop.type = SDL_EVENT_DROP_FILE;
    drop.drop.x = 10;
    drop.drop.y = 20;
    EXPECT_TRUE(add(drop).empty());  // no path, nothing
    drop.drop.data = "/tmp/a.pdf";
    auto d = add(drop);
    ASSERT_EQ(d.size(), 1u);
    const auto& de = std::get<DropEvent>(d[0].evt);
    EXPECT_EQ(de.action, DropAction::data);
    EXPECT_EQ(de.bytes, "/tmp/a.pdf");
    EXPECT_FALSE(de.is_text);
    EXPECT_EQ(de.point, (Point{10, 20}));
    drop.type = SDL_EVENT_DROP_TEXT;
    drop.drop.data = "words";
    EXPECT_TRUE(std::get<DropEvent>(add(drop)[0].evt).is_text);
    drop.type = SDL_EVENT_DROP_BEGIN;
    EXPECT_EQ(std::get<DropEvent>(add(drop)[0].evt).action, DropAction::begin);
}

// The event's own size fields are left at zero, so the expected 640 x 480 can only come from
// asking the SDL window.
TEST_F(EventFixture, MovesAndResizesRefreshTheSavedPlacement) {
    SDL_SetWindowSize(backend.window, 640, 480);
    SDL_Event resized{};
    resized.type = SDL_EVENT_WINDOW_RESIZED;
    EXPECT_TRUE(add(resized).empty());
    EXPECT_EQ(backend.geometry.w, 640);
    EXPECT_EQ(backend.geometry.h, 480);
}

}  // namespace
}  // namespace ridaz::vodi
