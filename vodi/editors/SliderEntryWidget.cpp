/*
 * Runs one frame of a control for a single float that works either as a slider or as a text field.
 * sliderEntry opens the box, loads the mode and the start of a drag from the data store into an
 * EntryFrame, and passes that to sliderMode or textMode. Both take the window's events before they
 * draw, so the frame already shows the new value. The mode is picked before any event is read, so
 * a switch made by an event takes effect in the next frame. Changes reach the caller's float
 * through write. sliderEntryByte wraps it all around a byte.
 */
#include "vodi/editors/SliderEntryWidget.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <new>
#include <string>

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/editors/NumberText.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options slider_entry = [] {
    Options o = optionsNamed("SliderEntry");
    o.margin = Rect{4, 4, 4, 4};
    o.padding = Rect{2, 2, 2, 2};
    // An outline: where the control's fill is the fill around it, the field
    // would show only its knob until the pointer lit it.
    o.border = Rect{1, 1, 1, 1};
    o.corners = cornersAll(Corner{CornerKind::theme, 2, 2});
    o.style = StyleKind::control;
    o.role = AccessibilityRole::slider;
    o.background = true;
    return o;
}();
}  // namespace defaults

namespace detail {
void badSliderEntryFormat(std::string_view format) {
    fatal("sliderEntry: the label format \"" + std::string(format) +
          "\" has no {d}, {d:0}, {d:.N} or {d:0.N} with N at most 20");
}
}  // namespace detail

namespace {

// How fast a drag towards a side without a bound grows, per natural unit:
// 50 units take the value e - 1 steps from where it started.
constexpr float kDragGrowth = 0.02f;
// How far a finger may move, in natural units, and still tap.
constexpr float kTapSlop = 3;
// An arrow key without an interval moves the value by this share of its magnitude.
constexpr float kKeyShare = 0.05f;

// The entry's frame: what it read from the store and what it did.
struct EntryFrame {
    Window& win;
    const WidgetData& wd;
    const SliderEntryInitOptions& init;
    bool text_mode = false;  // as it stands: read at the start, stored at the end
    // Ends up as sliderEntry's result and makes it ask for another frame.
    bool written = false;
    bool hovered = false;
    std::optional<float> start_x;  // physical pixels
    // The value when the pointer went down. A drag without bounds is worked out from it each time,
    // not from the current value, so moving back to the start gives the old value again.
    std::optional<float> start_v;
};

// Raised to min, then lowered to max; a NaN becomes whichever bound is given.
float clampToBounds(float v, const SliderEntryInitOptions& init) {
    // fmax and fmin return the other operand when one is a NaN, which is how a bound replaces it;
    // with neither bound given, a NaN passes through.
    if (init.min) v = std::fmax(v, *init.min);
    if (init.max) v = std::fmin(v, *init.max);
    return v;
}

void write(EntryFrame& f, float v) {
    *f.init.value = v;
    f.written = true;
}

// A round of the interval from `base`; halves away from zero.
float snapFrom(float base, float v, float interval) { return base + interval * std::round((v - base) / interval); }

// ---- Slider mode ----------------------------------------------------------------------

// Where the knob's centre travels on screen.
struct Travel {
    float left = 0;
    float right = 0;
    float scale = 1;
    float knob = 0;    // natural units
    float length = 0;  // natural units
};

// The knob is a square on the content's shorter side, and its centre starts half a knob in.
// Content of 100 by 20 at scale 2 gives a knob of 20, a length of 80, and a travel from 20 to 180
// pixels right of the content's left edge. Content no wider than it is high leaves no travel.
Travel travelOf(const WidgetData& wd) {
    const Rect c = contentRect(wd);
    const ScaledRect cs = contentScaledRect(wd);
    Travel t;
    t.knob = std::min(c.w, c.h);
    t.length = c.w - t.knob;
    t.scale = cs.s;
    t.left = cs.r.x + t.knob / 2 * cs.s;
    t.right = t.left + t.length * cs.s;
    return t;
}

// Turns a pointer position in physical pixels into a value, by the bounds given: linear between
// two, exponential away from a single one, exponential both ways from the drag's start with none.
// Each call works from the position alone and not from the last result, so rounding does not add
// up over a drag.
void applyPointer(EntryFrame& f, const Travel& t, float p) {
    // Also keeps the division by the travel's length below from meeting 0.
    if (t.right <= t.left) return;
    const SliderEntryInitOptions& in = f.init;
    float v = 0;
    if (in.min && in.max) {
        // Past the right end the value is max itself, without snapping. From 0 to 10 with an
        // interval of 3, the end of the travel snaps to 9, and only a pointer beyond it gives 10.
        if (p > t.right) {
            v = *in.max;
        } else {
            const float frac = std::clamp((p - t.left) / (t.right - t.left), 0.0f, 1.0f);
            v = *in.min + (*in.max - *in.min) * frac;
            if (in.interval) v = snapFrom(*in.min, v, *in.interval);
        }
    } else if (in.min) {
        if (p < t.left) {
            v = *in.min;
        } else {
            const float d = (p - t.left) / t.scale;
            // At the left end the exponential is 1 and the value is min. With a min of 0 the step
            // is 0.1, so 50 units further give about 0.17 and 100 units about 0.64.
            v = *in.min + sliderEntryStep(*in.min) * (std::exp(kDragGrowth * d) - 1);
            if (in.interval) v = snapFrom(*in.min, v, *in.interval);
        }
    } else if (in.max) {
        if (p > t.right) {
            v = *in.max;
        } else {
            const float d = std::max(t.right - p, 0.0f) / t.scale;
            v = *in.max - sliderEntryStep(*in.max) * (std::exp(kDragGrowth * d) - 1);
            // The grid is counted down from max, so that max stays on it: a max of 10 and an
            // interval of 3 give 10, 7, 4 and so on.
            if (in.interval) v = *in.max - *in.interval * std::round((*in.max - v) / *in.interval);
        }
    } else {
        // Without the start of the drag there is nothing to grow from.
        if (!f.start_x || !f.start_v) {
            f.written = true;
            return;
        }
        // From a start of 50 the step is about 1, so a pointer 50 units to the right gives about
        // 51.7 and one as far to the left about 48.3. An interval is also counted from the start
        // value: from 5.3 with an interval of 1 the drag passes 6.3 and 7.3, not whole numbers.
        const float a = *f.start_v;
        const float d = (p - *f.start_x) / t.scale;
        const float m = std::exp(kDragGrowth * std::fabs(d)) - 1;
        v = d >= 0 ? a + m * sliderEntryStep(a) : a - m * sliderEntryStep(a);
        if (in.interval) v = snapFrom(a, v, *in.interval);
    }
    write(f, v);
}

// The start has to outlive this frame, as EntryFrame is built anew each time, so it goes into the
// store. It is read back from there, so this frame works with what the store really holds.
void storeStart(EntryFrame& f, float x) {
    dataSet(f.wd.id, kSliderEntryStartXKey, x);
    dataSet(f.wd.id, kSliderEntryStartValueKey, *f.init.value);
    f.start_x = dataGet<float>(f.wd.id, kSliderEntryStartXKey);
    f.start_v = dataGet<float>(f.wd.id, kSliderEntryStartValueKey);
}

void dropStart(EntryFrame& f) {
    dataRemove(f.wd.id, kSliderEntryStartXKey);
    dataRemove(f.wd.id, kSliderEntryStartValueKey);
    f.start_x.reset();
    f.start_v.reset();
}

// The switch shows in the next frame, which is asked for now.
void textModeNextFrame(EntryFrame& f) {
    f.text_mode = true;
    refresh(nullptr, std::source_location::current(), f.wd.id);
}

// A finger lifted before its drag started is a tap.
bool fingerTapped(const Window& win, Point p) {
    const Drag& d = win.drag;
    if (d.state == DragState::none) return true;
    if (d.state != DragState::prestart) return false;
    // The distance is taken in natural units and for each axis on its own: at a scale of 2 the
    // finger may stray 6 pixels across and 6 down.
    const float s = win.natural_scale;
    return std::fabs(p.x - d.point.x) / s <= kTapSlop && std::fabs(p.y - d.point.y) / s <= kTapSlop;
}

// A left press or a touch takes the capture and records the start, motion moves the value while
// the capture lasts, and the release gives up both. Presses and releases of other buttons stay
// unhandled.
void sliderMouse(EntryFrame& f, const Travel& t, Event& e, MouseEvent& m) {
    Window& win = f.win;
    const bool click_button = m.button == MouseButton::left || buttonIsTouch(m.button);
    switch (m.action) {
        case MouseAction::position:
            cursorSet(win, Cursor::arrow);
            f.hovered = true;
            break;
        case MouseAction::focus:
            eventMarkHandled(e);
            setFocusedWidget(win, f.wd.id, std::nullopt, e.num);
            break;
        case MouseAction::press:
            if (!click_button) break;
            eventMarkHandled(e);
            if (isCtrlCmd(m.mod)) {
                // Leaves before the capture and the start are taken, so this press does not begin
                // a drag.
                textModeNextFrame(f);
                break;
            }
            mouseCaptureSet(win, &f.wd, e.num);
            // Must come before applyPointer, which may overwrite the value recorded here. Without
            // bounds the press then measures a distance of 0 and writes the same value back; with
            // a bound the value jumps to the pointer.
            storeStart(f, m.point.x);
            // A touch may still turn out to be a tap, so it leaves the value alone for now.
            if (buttonIsTouch(m.button)) dragPrepare(m.point, m.button);
            else applyPointer(f, t, m.point.x);
            break;
        case MouseAction::release:
            if (!click_button) break;
            // Asked before dragStop, since the answer comes from the window's drag state.
            if (buttonIsTouch(m.button) && fingerTapped(win, m.point)) textModeNextFrame(f);
            eventMarkHandled(e);
            mouseCaptureSet(win, nullptr, e.num);
            dragStop();
            dropStart(f);
            break;
        case MouseAction::motion:
            // Without the capture there was no press on this entry, and a pointer merely passing
            // over must not move the value.
            if (!captured(win, f.wd.id)) break;
            eventMarkHandled(e);
            // A finger moves the value only once it has moved far enough to drag.
            if (buttonIsTouch(m.button) && !dragging(m.point)) break;
            applyPointer(f, t, m.point.x);
            break;
        case MouseAction::wheel_x:
        case MouseAction::wheel_y:
            break;
    }
}

void sliderKey(EntryFrame& f, Event& e, const KeyEvent& k) {
    if (k.code == Key::enter && k.action == KeyAction::down) {
        // Left for the widgets after the entry too.
        textModeNextFrame(f);
        return;
    }
    if (k.action == KeyAction::up || (k.code != Key::left && k.code != Key::right)) return;
    eventMarkHandled(e);
    const float v = *f.init.value;
    // An interval of 0.5 takes 2 to 2.5; without one, 200 moves by 10 to 210. The step is added to
    // the value as it stands, with no rounding to the grid that drags snap to, and the bounds
    // limit the result.
    const float delta = f.init.interval ? *f.init.interval : std::fabs(v) * kKeyShare;
    write(f, clampToBounds(k.code == Key::left ? v - delta : v + delta, f.init));
}

void sliderEvents(EntryFrame& f, const Travel& t) {
    Window& win = f.win;
    const EventTargetOptions target{f.wd.id, std::nullopt, std::nullopt, contentScaledRect(f.wd).r, false};
    for (Event& e : win.events) {
        if (!eventTargetsWidget(win, e, target)) continue;
        if (MouseEvent* m = e.mouse()) {
            sliderMouse(f, t, e, *m);
        } else if (const KeyEvent* k = e.key()) {
            sliderKey(f, e, *k);
        } else if (const TextEvent* text = std::get_if<TextEvent>(&e.evt)) {
            eventMarkHandled(e);
            // Text that does not parse still counts as a change and gives min, or 0 without one.
            // With bounds of 2 and 8, a typed 9 gives 8 and a typed 1 gives 2.
            const float typed = parseF32(text->text).value_or(f.init.min.value_or(0));
            write(f, clampToBounds(typed, f.init));
        }
    }
}

// The look the label and the text field take from the entry: its colours,
// font and style, none of its frame.
Options contentOptions(const Options& o) {
    Options c = optionsLook(o);
    c.rotation = o.rotation;
    c.margin = Rect{};
    c.border = Rect{};
    c.padding = Rect{};
    c.corners = cornersAll(Corner{CornerKind::theme, 0, 0});
    c.ninepatch_fill = NinepatchRef::none();
    c.ninepatch_hover = NinepatchRef::none();
    c.ninepatch_press = NinepatchRef::none();
    // The entry has painted its own fill and knob by the time its label is drawn; a background
    // here would cover them.
    c.background = false;
    return c;
}

void drawKnob(EntryFrame& f, const Travel& t) {
    const SliderEntryInitOptions& in = f.init;
    // A position for the knob needs both ends of the range, so with one bound or none the label
    // alone shows the value.
    if (!in.min || !in.max) return;
    if (rectEmpty(rectIntersect(borderScaledRect(f.wd).r, f.win.clip_rect))) return;
    // A value outside the bounds puts the knob at the nearer end and is not changed by it. When
    // min and max are equal and the value matches them, 0 / 0 is a NaN, which fmin turns into 1,
    // the right end.
    const float frac = std::fmax(std::fmin((*in.value - *in.min) / (*in.max - *in.min), 1.0f), 0.0f);
    const ScaledRect cs = contentScaledRect(f.wd);
    // The fraction places the knob's left edge, not its centre: with a length of 80, a fraction of
    // 0.25 puts it 20 units from the content's left edge.
    const RectPhysical knob{cs.r.x + t.length * frac * cs.s, cs.r.y, t.knob * cs.s, t.knob * cs.s};
    const Corners corners =
        cornersScaled(f.wd.options.corners.value_or(cornersAll(Corner{CornerKind::theme, 0, 0})), cs.s);
    rectFillRounded(knob, corners,
                    FillConvexOptions{optionsResolveColor(f.wd.options, ColorKind::fill_press, f.win.theme), 1.0f,
                                      std::nullopt});
}

// Draws the caller's label as given, or else the value printed between the format's two texts. If
// printing fails, the error is logged and the whole format text stands in, so the entry still
// shows something.
void showLabel(EntryFrame& f, const SliderEntryFormat& format) {
    Options lo = contentOptions(f.wd.options);
    lo.gravity_x = 0.5f;
    lo.gravity_y = 0.5f;
    LabelWidget label;
    if (f.init.label) {
        labelInitNoFmt(label, std::source_location::current(), *f.init.label, {}, lo);
    } else {
        // The largest float has 39 digits before the point; with a sign, the point and 20 more
        // digits that makes 61 characters in plain notation.
        std::array<char, 96> digits{};
        const float v = *f.init.value;
        const auto number = format.digits ? printFixed(v, *format.digits, digits) : printShortest(v, digits);
        std::string text;
        std::optional<Error> failed;
        if (!number) {
            failed = Error::NoSpaceLeft;
        } else {
            // Running out of memory here costs only the number on the label, so it is caught and
            // does not end the frame.
            try {
                text.reserve(format.before.size() + number->size() + format.after.size());
                text.append(format.before).append(*number).append(format.after);
            } catch (const std::bad_alloc&) {
                failed = Error::OutOfMemory;
            }
        }
        if (failed)
            logCallSiteError("label", *failed,
                             "Label " + hexId(f.wd.id) + " could not print its content: " +
                                 std::string(errorName(*failed)));
        labelInit(label, std::source_location::current(), failed ? format.text : std::string_view(text), {}, lo);
    }
    labelDraw(label);
    labelDeinit(label);
}

// The order matters: the events set the hover flag that picks the fill, and the fill has to lie
// under the knob, and the knob under the label.
void sliderMode(EntryFrame& f, const SliderEntryFormat& format) {
    const Travel t = travelOf(f.wd);
    sliderEvents(f, t);
    const ColorKind fill = f.hovered ? ColorKind::fill_hover : ColorKind::fill;
    const Color background = optionsResolveColor(f.wd.options, fill, f.win.theme);
    widgetPaintBorderAndFill(f.wd, BorderAndFillOverrides{nullptr, background});
    drawKnob(f, t);
    showLabel(f, format);
}

// ---- Text mode ----------------------------------------------------------------------------

using TextBuffer = std::array<char, 20>;

// The span points into the store's own memory, so characters typed into it are still there in the
// next frame. A slice of any other size than the buffer's is not taken for typed text.
std::optional<std::span<char>> storedText(WidgetId id) {
    auto bytes = dataLookupCurrent(id, kEntrySliceKey);
    if (!bytes || bytes->size() != sizeof(TextBuffer)) return std::nullopt;
    return std::span<char>(reinterpret_cast<char*>(bytes->data()), bytes->size());
}

// The buffer typed into: kept in the store, started from the value with
// three decimals (or its exponent form when that is too long). When the
// store cannot keep it, `spare` serves this frame and the next starts afresh.
std::span<char> textBuffer(EntryFrame& f, TextBuffer& spare) {
    if (auto kept = storedText(f.wd.id)) return *kept;
    spare.fill(0);
    if (!bufPrintFloat(*f.init.value, spare)) {
        // Clears what the failed print may have left. Leaving out the last character keeps a zero
        // at the end of the text.
        spare.fill(0);
        (void)printShortestExponent(*f.init.value, std::span<char>(spare).first(spare.size() - 1));
    }
    dataSetSlice(f.wd.id, spare);
    if (auto kept = storedText(f.wd.id)) return *kept;
    return spare;
}

// Shows the text field inside the entry's box and passes it the events. The mode ends on Enter, on
// Escape or when the entry no longer has the focus; the field is still drawn in that last frame,
// and the slider comes back in the next.
void textMode(EntryFrame& f) {
    Window& win = f.win;
    const WidgetId id = f.wd.id;
    TextBuffer spare{};
    const std::span<char> buffer = textBuffer(f, spare);

    Options to = contentOptions(f.wd.options);
    to.expand = Expand::both;
    // The field fills the room the entry has and asks for none itself, so switching modes does not
    // resize the entry.
    to.min_size_content = Size{0, 0};
    to.tab_index = 0;
    const CallSite te_site = std::source_location::current();
    // A recorded size means the field was already shown. This has to be asked before textEntryInit
    // and with the same call site, since the id is derived from it.
    const bool existed = trackingPeek(win.min_sizes, widgetIdHash(id, te_site, 0)) != nullptr;
    TextEntryInitOptions ti;
    ti.text = TextStorage::ofFixed(buffer);
    TextEntryWidget te;
    textEntryInit(te, te_site, ti, to);
    // Typing replaces the whole number shown at first.
    if (!existed) *te.layout.sel = Selection{0, 0, std::numeric_limits<std::uint64_t>::max(), true};

    const EventTargetOptions target{id, std::nullopt, std::nullopt, contentScaledRect(f.wd).r, false};
    std::optional<float> parsed;
    bool stopped = false;
    for (Event& e : win.events) {
        if (e.handled) continue;
        const bool ours = eventTargetsWidget(win, e, target);
        const bool its = textEntryMatchEvent(te, e);
        if (!ours && !its) continue;
        const KeyEvent* k = e.key();
        if (k && k->action == KeyAction::down && (k->code == Key::enter || k->code == Key::escape)) {
            eventMarkHandled(e);
            // Text that does not parse leaves parsed empty: the mode still ends, but the value
            // stays.
            if (k->code == Key::enter) parsed = parseF32(std::string_view(te.text.data(), te.len));
            stopped = true;
            // Events after the closing key are left unhandled, for others to take.
            break;
        }
        if (const MouseEvent* m = e.mouse(); m && m->action == MouseAction::focus) {
            // The focus stays with the entry, never with its text field.
            eventMarkHandled(e);
            setFocusedWidget(win, id, std::nullopt, e.num);
            continue;
        }
        textEntryProcessEvent(te, e);
    }

    // Looked up after the loop, as the events just handled can move the focus.
    const bool focused = focusedWidgetIdInCurrentSubwindow() == id;
    if (focused && !stopped) {
        const RectPhysical r = borderScaledRect(f.wd).r;
        const float ns = win.natural_scale;
        win.text_input_rect = Rect{r.x / ns, r.y / ns, r.w / ns, r.h / ns};
    } else {
        // Escape also sets stopped, so its text is not parsed here and the value stays as it was.
        if (!focused && !stopped) parsed = parseF32(std::string_view(te.text.data(), te.len));
        refresh(nullptr, std::source_location::current(), id);
        f.text_mode = false;
        // A typed number is held to the bounds but not snapped to the interval, so values between
        // a drag's steps can be entered.
        if (parsed) write(f, clampToBounds(*parsed, f.init));
    }

    textEntryDraw(te);
    textEntryDrawCursor(te);
    textEntryDeinit(te);
}

}  // namespace

float sliderEntryStep(float x) {
    // The logarithm of 0 is minus infinity, which would make the step 0, and a drag starting from
    // 0 would stay there.
    if (x == 0) return 0.1f;
    // Raises e to n times the natural logarithm of 10, which is 10 to the n. For 250, n is 2 and
    // the step about 10; for 0.03, n is -2 and the step about 0.001.
    return std::exp(std::floor(std::log10(std::fabs(x))) * 2.302585f) * 0.1f;
}

bool sliderEntry(CallSite src, const SliderEntryFormat& format, SliderEntryInitOptions init, const Options& options) {
    require(init.value != nullptr, "sliderEntry: no value given");
    // Snapping divides by the interval. A NaN fails this comparison too.
    require(!init.interval || *init.interval > 0, "sliderEntry: the interval must be above 0");
    Window& win = currentWindow();

    // Ten M's of the defaults' font wide, one line high, whatever font the caller asks for.
    const Options& d = defaults::slider_entry;
    Options sized;
    sized.min_size_content = fontSizeOfM(d.font ? *d.font : (d.theme ? *d.theme : win.theme).font_body, 10);
    // Later options win: the measured size replaces the one in the defaults, and a size from the
    // caller replaces both.
    const Options o = optionsMergeOver(optionsMergeOver(d, sized), options);

    BoxWidget b;
    boxInit(b, src, BoxInitOptions{}, o);
    const WidgetId id = b.wd.id;
    tabIndexSetEx(id, b.wd.options.tab_index, b.wd.rect_scale);

    EntryFrame f{win,
                 b.wd,
                 init,
                 dataGet<bool>(id, kSliderEntryTextModeKey).value_or(false),
                 false,
                 false,
                 dataGet<float>(id, kSliderEntryStartXKey),
                 dataGet<float>(id, kSliderEntryStartValueKey)};
    if (f.text_mode) textMode(f);
    else sliderMode(f, format);

    if (focusedWidgetIdInCurrentSubwindow() == id) widgetDataDrawFocusRing(b.wd);
    // Stored after the mode has run, since either one may have changed it.
    dataSet(id, kSliderEntryTextModeKey, f.text_mode);
    if (f.written) refresh(nullptr, std::source_location::current(), id);
    boxDeinit(b);
    return f.written;
}

bool sliderEntryByte(CallSite src, const SliderEntryFormat& format, SliderEntryByteOptions init,
                     const Options& options) {
    require(init.value != nullptr, "sliderEntryByte: no value given");
    const std::uint8_t lo = init.min.value_or(0);
    const std::uint8_t hi = init.max.value_or(255);
    require(lo <= hi, "sliderEntryByte: the lower limit lies above the upper one");
    // The entry works on floats, so it gets a local copy that has to last just for this call.
    float v = *init.value;
    SliderEntryInitOptions in;
    in.value = &v;
    in.label = init.label;
    in.min = static_cast<float>(lo);
    in.max = static_cast<float>(hi);
    in.interval = init.interval;
    // The byte is written only after a change. With limits of 0 and 255, a drag to the middle
    // gives 127.5, which is stored as 127.
    if (!sliderEntry(src, format, in, options)) return false;
    // An interval may snap past the limits; a NaN typed in becomes the lower one.
    const float clamped = std::fmin(std::fmax(v, static_cast<float>(lo)), static_cast<float>(hi));
    *init.value = static_cast<std::uint8_t>(clamped);
    return true;
}

}  // namespace ridaz::vodi
