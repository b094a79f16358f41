/*
 * Runs a clickable container and builds three ready-made buttons on it: text, text with icon, and
 * icon alone. Each of the three goes through the same steps: init registers the widget and makes
 * it the current parent, the click test fills in the hover state, the background is painted, the
 * content is drawn in the state's colours, and deinit reports the size and restores the parent.
 * The click test has to come before the drawing, because the colours and images depend on the
 * hover flag and press capture. The hover fraction is stored under the widget's id between frames
 * and cached in the record within one.
 */
#include "vodi/widgets/ButtonWidget.hpp"

#include <algorithm>
#include <cmath>

#include "vodi/core/Animation.hpp"
#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options button = [] {
    Options o = optionsNamed("Button");
    o.margin = Rect{4, 4, 4, 4};
    o.padding = Rect{6, 6, 6, 6};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::control;
    o.role = AccessibilityRole::button;
    o.background = true;
    return o;
}();
}  // namespace defaults
namespace {

static_assert(kWidgetDataFirst<ButtonWidget>);

const Theme& themeOf(const Window& win, const Options& o) { return o.theme ? *o.theme : win.theme; }

Color themeColor(const Window& win, const Options& o, ColorKind kind) {
    return themeStyleColor(themeOf(win, o), o.style.value_or(StyleKind::content), kind);
}

Color meanColor(Color a, Color b) {
    // The sum is taken as int, so it can't wrap at 255: 255 and 100 give 177.
    auto m = [](std::uint8_t x, std::uint8_t y) { return static_cast<std::uint8_t>((x + y) / 2); };
    return Color{m(a.r, b.r), m(a.g, b.g), m(a.b, b.b), m(a.a, b.a)};
}

// The content's options taken from the button: its look, without its own
// margin, border, padding, corners, images and background.
Options contentOptions(const Options& b) {
    Options o = optionsLook(b);
    o.rotation = b.rotation;
    o.margin = Rect{};
    o.border = Rect{};
    o.padding = Rect{};
    o.corners = Corners{};
    o.ninepatch_fill = NinepatchRef::none();
    o.ninepatch_hover = NinepatchRef::none();
    o.ninepatch_press = NinepatchRef::none();
    o.background = false;
    return o;
}

// Called after the content in the button functions below, so the ring is drawn over it.
void focusRingIfFocused(ButtonWidget& b) {
    if (b.init_opts.draw_focus && widgetIsFocused(currentWindow(), b.wd.id)) widgetDataDrawFocusRing(b.wd);
}

}  // namespace

void buttonInit(ButtonWidget& b, CallSite src, ButtonInitOptions init, const Options& options) {
    Window& win = currentWindow();
    Options o = optionsMergeOver(defaults::button, options);
    // Mixed before the widget data is built, so the dimmed colour is what later style lookups find
    // in the widget's options.
    if (init.dim_text)
        o.color_text = meanColor(optionsResolveColor(o, ColorKind::text, win.theme),
                                 optionsResolveColor(o, ColorKind::fill, win.theme));
    b.wd = widgetDataInit(src, false, o);
    b.init_opts = init;
    b.hovered = false;
    b.clicked = false;
    // A record used again must not keep the previous frame's fraction, or the fade would stop
    // stepping.
    b.fade.reset();
    widgetDataRegister(b.wd);
    widgetProbe(win, b.wd);
    win.current_parent = widgetOf(b, kDefaultWidgetOps);
    tabIndexSetEx(b.wd.id, b.wd.options.tab_index, b.wd.rect_scale);
}

bool buttonClick(ButtonWidget& b) {
    ClickOptions click;
    // The click test writes the hover flag straight into the record, where the fade and the image
    // choice read it.
    click.hovered = &b.hovered;
    click.hover_cursor = Cursor::hand;
    click.keep_on_touch_drag = b.init_opts.keep_touch_press != 0;
    b.clicked = clickedEx(b.wd, click);
    return b.clicked;
}

// With reduced motion the fraction jumps to 0 or 1 and the stored value isn't touched. Otherwise
// the first call in a frame steps the stored value and later calls return the cached one, so the
// background and the content get the same colour.
float hoverFade(ButtonWidget& b) {
    if (reduce_motion) return b.hovered ? 1.0f : 0.0f;
    if (b.fade) return *b.fade;
    Window& win = currentWindow();
    float* f = dataGetPtrDefault<float>(b.wd.id, kHoverFadeKey, 0.0f);
    float target = b.hovered ? 1.0f : 0.0f;
    // The step is clamped to the target, so the value lands on it exactly and this test ends the
    // fade. A frame of 0.03 s moves it by 0.25, so a full fade takes four such frames.
    if (*f != target) {
        // A step per frame by the frame's length: 0.12 s whatever the frame rate.
        float step = win.secs_since_last / kHoverFadeSeconds;
        *f = *f < target ? std::min(target, *f + step) : std::max(target, *f - step);
        // Asks for another frame, since without input nothing else here would carry the fade on.
        refresh(nullptr, std::source_location::current(), b.wd.id);
    }
    b.fade = *f;
    return *f;
}

Color colorLerp(Color a, Color b, float t) {
    if (t <= 0) return a;
    if (t >= 1) return b;
    auto ch = [t](std::uint8_t x, std::uint8_t y) {
        float fx = x / 255.0f, fy = y / 255.0f;
        // Truncation with a factor of 255.99 still maps 1.0 to 255, and the small excess keeps
        // float error from dropping a channel by one. Halfway from 0 to 255 is 127.995, stored as
        // 127.
        return static_cast<std::uint8_t>(std::trunc((fx + (fy - fx) * t) * 255.99f));
    };
    return Color{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// Picks colours in the order pressed, hovered or fading, idle. The hover and press colours are
// copied along unchanged, while fill and text are replaced by the current state's.
Options buttonStyle(ButtonWidget& b) {
    Window& win = currentWindow();
    const Options& o = b.wd.options;
    Options s;
    s.theme = o.theme;
    s.font = o.font;
    s.style = o.style;
    s.color_fill_hover = o.color_fill_hover;
    s.color_fill_press = o.color_fill_press;
    s.color_text_hover = o.color_text_hover;
    s.color_text_press = o.color_text_press;
    s.color_border = o.color_border;
    if (captured(win, b.wd.id)) {
        s.color_fill = optionsResolveColor(o, ColorKind::fill_press, win.theme);
        // The caller's plain text colour comes before the theme's press colour, so a button given
        // only a text colour keeps it while pressed.
        s.color_text = o.color_text_press  ? *o.color_text_press
                       : o.color_text      ? *o.color_text
                                           : themeColor(win, o, ColorKind::text_press);
        return s;
    }
    // Tests the fraction, not the hover flag, so the colours still blend back after the pointer
    // has left.
    if (float f = hoverFade(b); f > 0) {
        Color base_fill = o.color_fill ? *o.color_fill : themeColor(win, o, ColorKind::fill);
        s.color_fill = colorLerp(base_fill, optionsResolveColor(o, ColorKind::fill_hover, win.theme), f);
        Color base_text = o.color_text ? *o.color_text : themeColor(win, o, ColorKind::text);
        Color hover_text = o.color_text_hover ? *o.color_text_hover
                           : o.color_text     ? *o.color_text
                                              : themeColor(win, o, ColorKind::text_hover);
        s.color_text = colorLerp(base_text, hover_text, f);
        return s;
    }
    // At rest the caller's colours pass through as they are, unset ones included.
    s.color_fill = o.color_fill;
    s.color_text = o.color_text;
    return s;
}

void buttonDrawBackground(ButtonWidget& b) {
    Window& win = currentWindow();
    const Options& o = b.wd.options;
    const StyleNinepatches& theme_images =
        themeOf(win, o).ninepatches[static_cast<std::size_t>(o.style.value_or(StyleKind::content))];
    BorderAndFillOverrides over;
    // The state's own image comes first, then the caller's fill image, then the theme's image for
    // that state. At rest no override is made.
    auto pick = [&](const NinepatchRef& state, const Ninepatch* theme_image) -> const Ninepatch* {
        if (state.isSet()) return state.image;
        if (o.ninepatch_fill.isSet()) return o.ninepatch_fill.image;
        return theme_image;
    };
    // Capture is tested first, so a pressed button shows its press image even while hovered.
    // Images switch at once; only the colours fade.
    if (captured(win, b.wd.id))
        over.ninepatch = pick(o.ninepatch_press, theme_images.press);
    else if (b.hovered)
        over.ninepatch = pick(o.ninepatch_hover, theme_images.hover);
    over.fill_color = buttonStyle(b).color_fill;
    widgetPaintBorderAndFill(b.wd, over);
}

// Call it after the children are done, as their sizes must be in before the minimum is reported.
void buttonDeinit(ButtonWidget& b) {
    widgetReportMinSize(b.wd);
    restoreParentWidget(currentWindow(), b.wd.id, b.wd.parent);
}

bool button(CallSite src, std::string_view text, const Options& options) {
    ButtonWidget b;
    buttonInit(b, src, ButtonInitOptions{true, false, 0}, options);
    buttonClick(b);
    buttonDrawBackground(b);

    // The state's colours are merged last so that they replace the button's plain ones in the
    // label.
    Options lo = optionsMergeOver(contentOptions(b.wd.options), buttonStyle(b));
    lo.gravity_x = 0.5f;
    lo.gravity_y = 0.5f;
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), text, LabelInitOptions{{}, {}, Point{0.5f, 0.5f}, true, {}},
                   lo);
    labelDraw(label);
    labelDeinit(label);

    focusRingIfFocused(b);
    buttonDeinit(b);
    return b.clicked;
}

bool buttonLabelAndIcon(CallSite src, const ButtonLabelAndIconArgs& args, const Options& options) {
    ButtonWidget b;
    buttonInit(b, src, args.init, options);
    buttonClick(b);
    buttonDrawBackground(b);

    Options row;
    row.expand = Expand::horizontal;
    BoxWidget& bx = box(std::source_location::current(), BoxInitOptions{}, row);
    Options io = optionsMergeOver(contentOptions(b.wd.options), buttonStyle(b));
    // Gravity 1 packs the icon against the row's end, and the label added after it is placed
    // before it. That puts the icon on the right without changing the order of the calls.
    io.gravity_x = args.icon_first ? 0.0f : 1.0f;
    showIcon(args.name.empty() ? args.label : args.name, args.tvg, io, std::source_location::current());
    Options lo = io;
    // The label takes the width the icon leaves, and its text is centred in that space.
    lo.expand = Expand::both;
    LabelWidget label;
    labelInit(label, std::source_location::current(), args.label, LabelInitOptions{{}, {}, Point{0.5f, 0}, true, {}},
              lo);
    labelDraw(label);
    labelDeinit(label);
    // The row must end before the button does: it reports its size to the button and makes the
    // button the current parent again.
    boxDeinit(bx);

    focusRingIfFocused(b);
    buttonDeinit(b);
    return b.clicked;
}

bool buttonIcon(CallSite src, std::string_view name, std::span<const std::uint8_t> tvg, const Options& options) {
    Options icon_defaults;
    icon_defaults.label = AccessibleLabel{name};
    icon_defaults.padding = Rect{4, 4, 4, 4};
    ButtonWidget b;
    // The label and the padding of 4 are only defaults here; the caller's options are merged over
    // them.
    buttonInit(b, src, ButtonInitOptions{true, false, 0}, optionsMergeOver(icon_defaults, options));
    buttonClick(b);
    buttonDrawBackground(b);

    // The caller's look, then the state's colours so the icon follows hover
    // and press, then what the caller insists on.
    Options io = contentOptions(options);
    io.corners = Corners{};
    io = optionsMergeOver(io, buttonStyle(b));
    if (options.min_size_content) io.min_size_content = options.min_size_content;
    // Put back over the state's colour, so an icon given a text colour keeps it through hover and
    // press.
    if (options.color_text) io.color_text = options.color_text;
    io.expand = Expand::ratio;
    io.gravity_x = 0.5f;
    io.gravity_y = 0.5f;
    // The button already carries the role and the accessible label, so the icon takes no role of
    // its own.
    io.role = AccessibilityRole::none;
    showIcon(name, tvg, io, std::source_location::current());

    focusRingIfFocused(b);
    buttonDeinit(b);
    return b.clicked;
}

}  // namespace ridaz::vodi
