#include "vodi/debug/Debug.hpp"

#include <algorithm>
#include <new>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

Debug& debugState() {
    // One per process, as the toolkit has one inspector for all its windows.
    static Debug state;
    return state;
}

std::mutex& debugLock() { return refreshMutex(); }

namespace {

// ---- Frame capture -------------------------------------------------------------------

void startFrameCapture(Window& win) {
    Debug& d = debugState();
    if (d.frame_capture_left == 0) {
        d.frame_capturing = false;
        return;
    }
    --d.frame_capture_left;
    const std::size_t most = std::max<std::uint32_t>(d.frame_capture_max, 1);
    if (d.frame_captures.size() >= most)
        d.frame_captures.erase(d.frame_captures.begin(),
                               d.frame_captures.begin() + static_cast<std::ptrdiff_t>(d.frame_captures.size() - most + 1));
    ++d.frame_capture_sequence;
    try {
        d.frame_captures.push_back(FrameCapture{win.frame_time_ns, d.frame_capture_sequence, {}});
    } catch (const std::bad_alloc&) {
        logVodi(LogLevel::error, "Debug.startFrameCapture could not append frame");
        d.frame_capture_left = 0;
        d.frame_capturing = false;
        return;
    }
    d.frame_capturing = true;
}

void captureWidget(Window& win, const WidgetData& wd) {
    Debug& d = debugState();
    if (d.frame_captures.empty()) return;
    const Theme& theme = wd.options.theme ? *wd.options.theme : win.theme;
    try {
        WidgetCapture c;
        c.id = wd.id;
        c.parent_id = wd.parent.ops ? wd.parent.data().id : 0;
        c.name = std::string(wd.options.name.value_or(""));
        c.src = wd.src;
        c.subwindow = win.current_subwindow;
        c.border_rect = borderScaledRect(wd).r;
        c.content_rect = contentScaledRect(wd).r;
        c.fill_rect = fillScaledRect(wd).r;
        c.expand = wd.options.expand.value_or(Expand::none);
        c.gravity = Point{wd.options.gravity_x.value_or(0), wd.options.gravity_y.value_or(0)};
        c.font = wd.options.font.value_or(theme.font_body);
        c.color_text = optionsResolveColor(wd.options, ColorKind::text, win.theme);
        c.color_fill = optionsResolveColor(wd.options, ColorKind::fill, win.theme);
        c.color_border = optionsResolveColor(wd.options, ColorKind::border, win.theme);
        d.frame_captures.back().widgets.push_back(std::move(c));
    } catch (const std::bad_alloc&) {
        logCallSiteError("captureWidget", Error::OutOfMemory, "Debug.captureWidget could not append");
    }
}

// ---- Hooks -----------------------------------------------------------------------------

void frameBegin(Window& win) {
    Debug& d = debugState();
    if (debugModeCaptures(d.mode)) d.under_mouse.clear();
    d.widget_data.reset();
    startFrameCapture(win);
}

// Toasts and dialogs are not part of the captured frame.
void frameEnd(Window&) { debugState().frame_capturing = false; }

// The point lies where the widget is seen: in its rectangle, inside the clip,
// and on the topmost layer under the mouse, as mouse events are targeted.
bool underMouse(const Window& win, const WidgetData& wd) {
    const Point m = win.mouse_pt;
    return rectContains(wd.rect_scale->r, m) && rectContains(win.clip_rect, m) &&
           subwindowHitTest(win.subwindows, m) == win.current_subwindow;
}

void widgetRegistered(Window& win, WidgetData& wd) {
    Debug& d = debugState();
    if (d.frame_capturing) captureWidget(win, wd);
    if (d.mode == DebugMode::follow_focus && widgetIsFocused(win, wd.id)) d.widget_id = wd.id;
    if (debugModeCaptures(d.mode) && underMouse(win, wd)) {
        try {
            UnderMouseEntry entry{wd.id, {}};
            try {
                entry.name = std::string(wd.options.name.value_or(""));
            } catch (const std::bad_alloc&) {
                entry.name.clear();  // the entry goes in without its name
            }
            d.under_mouse.push_back(std::move(entry));
        } catch (const std::bad_alloc&) {
            logCallSiteError("widgetRegistered", Error::OutOfMemory,
                             "Could not add debug info for widgets under mouse position. Widget " + hexId(wd.id) +
                                 " " + std::string(wd.options.name.value_or("???")));
        }
        d.widget_id = wd.id;
    }
    if (d.widget_id == 0 || wd.id != d.widget_id) return;
    // Stopping here leaves the call stack that registered the widget.
    if (d.panic_requested) fatal("Debug Window Panic");
    d.widget_data = wd;
    d.widget_data->parent = Widget{};  // never followed: the parent is gone by the time it is read
    debugHighlightRect(win, *wd.rect_scale);
}

const Options* optionsOverride(Window&, WidgetId id) {
    const OptionsOverrideMap& map = debugState().options_overrides;
    auto it = map.find(id);
    return it == map.end() ? nullptr : &it->second.options;
}

// A click that ends a pick is the pick's, not the program's.
bool mouseButtonAdded(Window&, MouseAction action, MouseButton& button) {
    Debug& d = debugState();
    if (d.mode == DebugMode::until_click && action == MouseAction::press &&
        (button == MouseButton::left || buttonIsTouch(button))) {
        d.mode = DebugMode::stopping;
        return false;
    }
    if (d.touch_simulate && button == MouseButton::left) {
        button = MouseButton::touch0;
        d.touch_simulate_down = action == MouseAction::press;
    }
    return true;
}

bool keyAdded(Window&, const KeyEvent& key) {
    Debug& d = debugState();
    if (d.mode == DebugMode::until_esc && key.code == Key::escape && key.action == KeyAction::down) {
        d.mode = DebugMode::stopping;
        return false;
    }
    return true;
}

// A finger's own motion keeps its finger; the mouse moves as touch 0 while
// the simulated touch is down.
MouseButton motionButton(Window&, MouseButton button) {
    const Debug& d = debugState();
    return d.touch_simulate && d.touch_simulate_down ? MouseButton::touch0 : button;
}

void deinit(Window&) {
    Debug& d = debugState();
    d.under_mouse = {};
    d.options_overrides.clear();
    d.frame_captures = {};
    d.widget_data.reset();
}

}  // namespace

void debugInstall(Window& win) {
    win.debug_hooks = DebugHooks{optionsOverride, widgetRegistered, frameBegin, frameEnd, debugShow,
                                 deinit,          keyAdded,         mouseButtonAdded, motionButton};
}

}  // namespace ridaz::vodi
