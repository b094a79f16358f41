// "VODI Debug": the inspector's window, drawn at the end of every frame while
// it is open. Its own widgets register while the mode is none, so pointing
// at the window during a pick never picks it.
#include <array>
#include <charconv>
#include <mutex>
#include <string>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/debug/Debug.hpp"
#include "vodi/debug/DebugText.hpp"
#include "vodi/debug/FrameTimes.hpp"
#include "vodi/debug/PlainLabel.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"
#include "vodi/widgets/WindowHeader.hpp"

namespace ridaz::vodi {

namespace {

std::string_view wheelDeviceName(WheelPrecision p) {
    switch (p) {
        case WheelPrecision::undetermined: return "unknown";
        case WheelPrecision::discrete: return "mouse";
        case WheelPrecision::precise: return "trackpad";
    }
    fatal("wheelDeviceName: value outside the wheel devices");
}

// A check box whose bool is shared with other threads: read and written
// under the lock, never held while drawing.
void lockedCheckbox(bool& flag, std::string_view label, const Options& options,
                    CallSite src = std::source_location::current()) {
    bool value = false;
    {
        std::lock_guard guard(debugLock());
        value = flag;
    }
    if (checkboxEx(src, &value, label, options)) {
        std::lock_guard guard(debugLock());
        flag = value;
    }
}

// A check box with a tooltip over its row, in a box of its own so that the
// two have ids of their own wherever the pair is placed.
void checkboxWithTooltip(bool& flag, std::string_view label, std::string_view tip,
                         CallSite src = std::source_location::current()) {
    BoxWidget& pair = box(src, BoxInitOptions{}, Options{});
    WidgetData row;
    Options o;
    o.data_out = &row;
    checkboxEx(std::source_location::current(), &flag, label, o);
    FloatingTooltipInitOptions ti;
    ti.active_rect = borderScaledRect(row).r;
    tooltip(std::source_location::current(), ti, tip);
    boxDeinit(pair);
}

// Per channel, the sum halved: between text and fill, so the buttons look
// disabled while no widget is chosen (they still react).
Color dimmedText(const Theme& theme) {
    Color t = themeStyleColor(theme, StyleKind::content, ColorKind::text);
    Color f = themeStyleColor(theme, StyleKind::content, ColorKind::fill);
    auto mid = [](std::uint8_t a, std::uint8_t b) { return static_cast<std::uint8_t>((a + b) / 2); };
    return Color{mid(t.r, f.r), mid(t.g, f.g), mid(t.b, f.b), mid(t.a, f.a)};
}

void disabledDialog(std::string_view message) {
    DialogOptions o;
    o.title = "Disabled";
    o.message = message;
    dialogAdd(o);
}

void widgetIdRow(Debug& d, DebugMode& mode) {
    Options ro;
    BoxWidget& row = box(std::source_location::current(), BoxInitOptions{}, ro);
    Options centred;
    centred.gravity_y = 0.5f;
    plainLabel("Widget Id:", centred);

    // Refilled every frame: the entry shows the chosen id, and what is typed
    // chooses the next one, so a character that is not a digit clears it.
    std::array<char, 20> buf{};
    if (d.widget_id != 0) {
        auto res = std::to_chars(buf.data(), buf.data() + buf.size(), d.widget_id, 16);
        (void)res;  // 16 hex digits always fit
    }
    TextEntryInitOptions ti;
    ti.text = TextStorage::ofFixed(buf);
    TextEntryWidget& te = textEntry(std::source_location::current(), ti);
    d.widget_id = parseHexId(std::string_view(buf.data(), te.len)).value_or(0);
    textEntryDeinit(te);

    bool follow = mode == DebugMode::follow_focus;
    if (checkboxEx(std::source_location::current(), &follow, "Follow Focus", centred))
        mode = mode == DebugMode::follow_focus ? DebugMode::none : DebugMode::follow_focus;
    boxDeinit(row);
}

// The summary with the two buttons at its right. The buttons sit beside the
// text layout rather than in its corner: a text layout takes the presses
// over its corner children for its own selection before they see them.
void chosenWidgetSection(Window& win, Debug& d) {
    Options so;
    so.expand = Expand::horizontal;
    BoxWidget& section = box(std::source_location::current(), BoxInitOptions{}, so);
    Options lo;
    lo.expand = Expand::horizontal;
    TextLayoutWidget& tl = newTextLayout(std::source_location::current(), lo);
    if (d.widget_data) textLayoutAddText(tl, debugSummaryText(*d.widget_data));
    textLayoutDeinit(tl);

    Options bo;
    bo.gravity_x = 1;
    bo.margin = Rect{8, 8, 8, 8};
    BoxWidget& buttons = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical}, bo);
    Options button_options;
    button_options.gravity_x = 1;
    if (d.widget_id == 0) button_options.color_text = dimmedText(win.theme);
    if (button(std::source_location::current(), "Edit Options", button_options)) {
        if (d.widget_id != 0) d.options_editor_open = true;
        else disabledDialog("Need valid widget Id to edit options");
    }
    d.panic_requested = false;
    if (button(std::source_location::current(), "Panic", button_options)) {
        if (d.widget_id != 0) d.panic_requested = true;
        else disabledDialog("Need valid widget Id to panic");
    }
    boxDeinit(buttons);
    boxDeinit(section);
}

// The frame-rate cap: 60 and above is no cap at all.
void maxFpsEntry(Window& win) {
    float fps = win.max_fps.value_or(60);
    SliderEntryInitOptions si;
    si.value = &fps;
    if (!win.max_fps) si.label = "max fps: unlimited";
    si.min = 1;
    si.max = 60;
    si.interval = 1;
    Options o;
    o.gravity_y = 0.5f;
    o.min_size_content = Size{200, 0};
    if (sliderEntry(std::source_location::current(), "max fps: {d:0.0}", si, o)) {
        if (fps >= 60) win.max_fps.reset();
        else win.max_fps = fps;
    }
}

// A button that starts a pick in `pick`, or stops it when it runs.
void pickButton(DebugMode& mode, DebugMode pick, std::string_view start, std::string_view stop,
                CallSite src = std::source_location::current()) {
    if (button(src, mode == pick ? stop : start)) mode = mode == pick ? DebugMode::none : pick;
}

void underMouseList(Debug& d) {
    Options so;
    so.expand = Expand::both;
    so.min_size_content = Size{0, 200};
    so.background = false;
    ScrollAreaWidget& area = newScrollArea(std::source_location::current(), ScrollAreaInitOptions{}, so);
    for (std::size_t i = 0; i < d.under_mouse.size(); ++i) {
        const UnderMouseEntry& e = d.under_mouse[i];
        Options ro;
        ro.id_extra = i;
        BoxWidget& row = box(std::source_location::current(), BoxInitOptions{}, ro);
        if (buttonIcon(std::source_location::current(), "find", kIconFind)) d.widget_id = e.id;
        Options lo;
        lo.gravity_y = 0.5f;
        plainLabel(hexId(e.id) + " " + e.name, lo);
        boxDeinit(row);
    }
    scrollAreaDeinit(area);
}

}  // namespace

FloatingWindowWidget& debugFloatingWindow(std::string_view title, bool& open, const Options& options, CallSite src) {
    FloatingWindowWidget& fw = newFloatingWindow(src, FloatingWindowInitOptions{}, options);
    fw.move_area = windowHeader(title, "", &open);
    return fw;
}

void debugShow(Window& win) {
    Debug& d = debugState();
    // Ahead of the mode reset below, and whether or not the debug window is
    // open: the frame-time window can be picked like any program window.
    if (d.frame_times_open) debugShowFrameTimes(win);
    if (!d.open) return;
    // The window's own widgets are never picked or followed: the mode is
    // none while they register, and goes back at the end.
    DebugMode mode = d.mode == DebugMode::stopping ? DebugMode::none : d.mode;
    d.mode = DebugMode::none;

    Options wo;
    wo.min_size_content = Size{300, 600};
    FloatingWindowWidget& fw = debugFloatingWindow("VODI Debug", d.open, wo);

    Options centred;
    centred.gravity_y = 0.5f;
    BoxWidget& row1 = box(std::source_location::current(), BoxInitOptions{}, Options{});
    lockedCheckbox(d.log_refresh, "Refresh Logging", centred);
    maxFpsEntry(win);
    if (button(std::source_location::current(), "Frame Times")) d.frame_times_open = !d.frame_times_open;
    boxDeinit(row1);

    BoxWidget& row2 = box(std::source_location::current(), BoxInitOptions{}, Options{});
    lockedCheckbox(d.log_events, "Event Logging", Options{});
    checkboxWithTooltip(d.touch_simulate, "Simulate Touch",
                        "mouse drag will scroll\ntext layout/entry have draggables and menu");
    checkboxWithTooltip(reduce_motion, "Reduce Motion", "animations expire in one frame\ntimers not affected");
    boxDeinit(row2);

    Options gap;
    gap.min_size_content = Size{4, 4};
    spacer(std::source_location::current(), gap);

    widgetIdRow(d, mode);
    chosenWidgetSection(win, d);

    if (d.widget_data && d.options_editor_open) debugOptionsEditor(win, *d.widget_data);
    else if (!d.widget_data) d.options_editor_open = false;

    Options mo;
    mo.expand = Expand::horizontal;
    BoxWidget& mouse_row = box(std::source_location::current(), BoxInitOptions{}, mo);
    Options right;
    right.gravity_x = 1;
    plainLabel("Mouse ." + std::string(wheelDeviceName(win.wheel.last)), right);
    pickButton(mode, DebugMode::until_click, "Debug Under Mouse (until click)", "Stop (Or Left Click)");
    boxDeinit(mouse_row);
    pickButton(mode, DebugMode::until_esc, "Debug Under Mouse (until esc)", "Stop (Or Press Esc)");

    if (button(std::source_location::current(), "Show all option overrides")) d.overrides_open = true;
    if (d.overrides_open) debugOverridesWindow(win);

    underMouseList(d);
    floatingWindowDeinit(fw);
    d.mode = mode;
}

}  // namespace ridaz::vodi
