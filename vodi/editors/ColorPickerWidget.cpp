#include "vodi/editors/ColorPickerWidget.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

#include "vodi/core/Click.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/render/Texture.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/editors/NumberText.hpp"

namespace ridaz::vodi {

namespace defaults {
Options color_picker = [] {
    Options o = optionsNamed("Color Picker");
    o.label = AccessibleLabel{std::string_view("Color Picker")};
    o.role = AccessibilityRole::group;
    return o;
}();
Options hue_slider = [] {
    Options o = optionsNamed("Hue Slider");
    o.label = AccessibleLabel{std::string_view("Hue")};
    o.role = AccessibilityRole::slider;
    o.margin = Rect{2, 2, 2, 2};
    o.min_size_content = Size{20, 20};
    return o;
}();
}  // namespace defaults

namespace {

// ---- The colour ----------------------------------------------------------------

// The remainder that takes the sign of the divisor, so hues below 0 wrap.
float flooredMod(float x, float m) {
    float r = std::fmod(x, m);
    return r < 0 ? r + m : r;
}

std::uint8_t channelByte(float unit, const char* what) {
    const float b = std::round(unit * 255.0f);  // halves away from zero
    require(b >= 0 && b <= 255, what);  // NaN fails too
    return static_cast<std::uint8_t>(b);
}

// ---- Gradient textures ------------------------------------------------------------

// Seeds of the two kinds of cache key, apart from each other and from the
// FNV offset that image, font and icon keys start from.
constexpr std::uint64_t kSquareKeySeed = 0x5a7e'5e1e'c70b'0001ull;
constexpr std::uint64_t kStripKeySeed = 0x4ee5'11de'8000'0002ull;

constexpr PixelRgba kRed{255, 0, 0, 255};
constexpr std::array<PixelRgba, 7> kStripPixels{
    kRed, PixelRgba{255, 255, 0, 255}, PixelRgba{0, 255, 0, 255}, PixelRgba{0, 255, 255, 255},
    PixelRgba{0, 0, 255, 255}, PixelRgba{255, 0, 255, 255}, kRed,
};

// The square's texture follows the hue to four decimals.
std::uint64_t squareKey(float hue) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(hue * 10000.0f);
    const std::array<std::uint8_t, 4> bytes{static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                            static_cast<std::uint8_t>(bits >> 16),
                                            static_cast<std::uint8_t>(bits >> 24)};
    return fnv1aBytes(kSquareKeySeed, bytes);
}

std::uint64_t stripKey(Direction dir) {
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(dir)};
    return fnv1aBytes(kStripKeySeed, byte);
}

// The cached texture under `key`, made from `pixels` (opaque, so already
// premultiplied) with linear filtering on a miss.
Result<Texture> gradientTexture(Window& win, std::uint64_t key, std::span<const PixelRgba> pixels, std::uint32_t width,
                                std::uint32_t height) {
    if (std::optional<Texture> cached = textureGetCached(win, key)) return *cached;
    win.render_stats.textures_created += 1;
    const TextureDescription d{width, height, 0, TextureInterpolation::linear, false, false};
    Texture t = RIDAZ_TRY(win.backend.textureCreate(win.backend.context, pixels, d));
    textureAddToCache(win, key, t);
    return t;
}

// ---- Input shared by the square and the strip ---------------------------------------

// A press captures the pointer; while captured, motion keeps reaching the part
// outside its rectangle too. `onPointer` sets the part's value from a point
// (false when it cannot: a part squeezed to nothing has no fraction),
// `onKey` answers whether a key moved it, `onText` sees typed text.
template <class OnPointer, class OnKey, class OnText>
bool partEvents(Window& win, BoxWidget& part, RectPhysical hit, OnPointer onPointer, OnKey onKey, OnText onText) {
    bool changed = false;
    const EventTargetOptions target{part.wd.id, std::nullopt, std::nullopt, hit, false};
    for (Event& e : win.events) {
        if (!eventTargetsWidget(win, e, target)) continue;
        if (const MouseEvent* m = e.mouse()) {
            if (pointerControlEvent(win, part.wd, e) == PointerControl::set && onPointer(m->point)) changed = true;
        } else if (const KeyEvent* k = e.key()) {
            if (k->action == KeyAction::up || !onKey(k->code)) continue;
            eventMarkHandled(e);
            changed = true;
        } else if (const auto* t = std::get_if<TextEvent>(&e.evt)) {
            onText(t->text);
        }
    }
    return changed;
}

// Where `at` lies along a stretch, clamped to 0..1; none for a stretch of no
// length, where the division would give a NaN that hsvToColor refuses.
std::optional<float> fractionAlong(float at, float start, float length) {
    if (!(length > 0)) return std::nullopt;
    return std::clamp((at - start) / length, 0.0f, 1.0f);
}

// A round marker box placed by `rect` inside the current parent.
Options markerOptions(Rect rect, Color fill) {
    Options o;
    o.rect = rect;
    o.color_fill = fill;
    o.background = true;
    o.border = Rect{1, 1, 1, 1};
    o.margin = Rect{};
    o.padding = Rect{};
    o.corners = cornersAll(Corner{CornerKind::theme, 100, 100});
    return o;
}

void drawMarker(Window& win, CallSite src, const WidgetData& part, Rect rect, Color fill) {
    BoxWidget& marker = box(src, BoxInitOptions{}, markerOptions(rect, fill));
    if (widgetIsFocused(win, part.id)) widgetDataDrawFocusRing(marker.wd);
    boxDeinit(marker);
}

Size contentSize(const WidgetData& wd) {
    const Rect c = contentRect(wd);
    return Size{c.w, c.h};
}

constexpr float kKeyStep = 0.05f;
constexpr float kReach = 5;       // natural units a press may land outside a part
constexpr float kMarkerSide = 10;
// The strip's top hue: 360 itself is magenta to hsvToColor.
constexpr float kHueTop = 359.99f;

}  // namespace

// ---- The colour ----------------------------------------------------------------

Color hsvToColor(HsvColor hsv) {
    const float hh = hsv.h / 60.0f;
    require(hh > -129.0f && hh < 128.0f, "hsvToColor: hue outside the sector range");
    const float c = hsv.s * hsv.v;
    const float x = c * (1.0f - std::fabs(flooredMod(hh, 2.0f) - 1.0f));
    const float m = hsv.v - c;
    float r = 0, g = 0, b = 0;
    switch (static_cast<std::int8_t>(hh)) {
        case 0: r = c, g = x; break;
        case 1: r = x, g = c; break;
        case 2: g = c, b = x; break;
        case 3: g = x, b = c; break;
        case 4: r = x, b = c; break;
        case 5: r = c, b = x; break;
        default: return Color{255, 0, 255, 255};
    }
    const char* what = "hsvToColor: saturation, value or alpha outside 0..1";
    return Color{channelByte(m + r, what), channelByte(m + g, what), channelByte(m + b, what),
                 channelByte(hsv.a, what)};
}

HsvColor hsvFromColor(Color color) {
    const float r = color.r / 255.0f, g = color.g / 255.0f, b = color.b / 255.0f;
    const float hi = std::max({r, g, b});
    const float d = hi - std::min({r, g, b});
    HsvColor out;
    if (d == 0) out.h = 0;
    else if (hi == r) out.h = 60.0f * flooredMod((g - b) / d, 6.0f);
    else if (hi == g) out.h = 60.0f * ((b - r) / d + 2.0f);
    else out.h = 60.0f * ((r - g) / d + 4.0f);
    out.s = hi == 0 ? 0 : d / hi;
    out.v = hi;
    out.a = color.a / 255.0f;
    return out;
}

// ---- The widget -----------------------------------------------------------------

void colorPickerWidgetInit(ColorPickerWidget& p, CallSite src, ColorPickerWidgetInitOptions init,
                           const Options& options) {
    require(init.hsv != nullptr, "colorPickerWidgetInit: no colour given");
    boxInit(p.box, src, BoxInitOptions{std::nullopt, init.dir, false},
            optionsMergeOver(defaults::color_picker, options));
    widgetPaintBorderAndFill(p.box.wd);
    p.hsv = init.hsv;
    p.dir = init.dir;
    p.value_changed = valueSaturationBox(std::source_location::current(), p.hsv);

    const bool across_vertical = init.dir == Direction::horizontal;
    Options strip;
    strip.expand = across_vertical ? Expand::vertical : Expand::horizontal;
    if (hueSlider(std::source_location::current(), across_vertical ? Direction::vertical : Direction::horizontal,
                  &p.hsv->h, strip))
        p.value_changed = true;
}

void colorPickerWidgetDeinit(ColorPickerWidget& p) { boxDeinit(p.box); }

// ---- The square ---------------------------------------------------------------------

bool valueSaturationBox(CallSite src, HsvColor* hsv) {
    Window& win = currentWindow();
    Options o = optionsNamed("Saturation Selector");
    o.label = AccessibleLabel{std::string_view("Saturation Selector")};
    o.role = AccessibilityRole::group;
    o.expand = Expand::ratio;  // keeps the square square
    o.margin = Rect{2, 2, 2, 2};
    o.min_size_content = Size{100, 100};
    BoxWidget& sq = box(src, BoxInitOptions{}, o);
    tabIndexSetEx(sq.wd.id, sq.wd.options.tab_index, sq.wd.rect_scale);
    const ScaledRect rs = contentScaledRect(sq.wd);

    const std::array<PixelRgba, 4> pixels{
        PixelRgba{255, 255, 255, 255},
        [&] {
            const Color c = hsvToColor(HsvColor{hsv->h, 1, 1, 1});
            return PixelRgba{c.r, c.g, c.b, 255};
        }(),
        PixelRgba{0, 0, 0, 255},
        PixelRgba{0, 0, 0, 255},
    };
    if (Result<Texture> t = gradientTexture(win, squareKey(hsv->h), pixels, 2, 2); !t) {
        logCallSiteError("valueSaturationBox", t.error(), "Could not get value saturation texture");
    } else {
        // From the centre of the first texel to the centre of the last: white
        // top left, the pure hue top right, black along the bottom.
        TextureQuadOptions quad;
        quad.uv = Rect{0.25f, 0.25f, 0.5f, 0.5f};
        if (Status st = drawTextureQuad(win, *t, rs, quad); !st)
            logCallSiteError("valueSaturationBox", st.error(), "Could not render value saturation texture");
    }

    // Presses a little outside still reach the extreme values.
    const float reach = kReach * rs.s;
    const RectPhysical hit{rs.r.x - reach, rs.r.y - reach, rs.r.w + 2 * reach, rs.r.h + 2 * reach};
    const bool changed = partEvents(
        win, sq, hit,
        [&](Point p) {
            const std::optional<float> across = fractionAlong(p.x, rs.r.x, rs.r.w);
            const std::optional<float> down = fractionAlong(p.y, rs.r.y, rs.r.h);
            if (!across || !down) return false;
            hsv->s = *across;
            hsv->v = 1.0f - *down;
            return true;
        },
        [&](Key k) {
            switch (k) {
                case Key::left: hsv->s = std::clamp(hsv->s - kKeyStep, 0.0f, 1.0f); return true;
                case Key::right: hsv->s = std::clamp(hsv->s + kKeyStep, 0.0f, 1.0f); return true;
                case Key::up: hsv->v = std::clamp(hsv->v + kKeyStep, 0.0f, 1.0f); return true;
                case Key::down: hsv->v = std::clamp(hsv->v - kKeyStep, 0.0f, 1.0f); return true;
                default: return false;
            }
        },
        [](std::string_view) {});

    // Everything drawn from here on shows the new values: no refresh needed.
    const Size size = contentSize(sq.wd);
    const float half = kMarkerSide / 2;
    drawMarker(win, std::source_location::current(), sq.wd,
               Rect{hsv->s * size.w - half, (1 - hsv->v) * size.h - half, kMarkerSide, kMarkerSide},
               hsvToColor(*hsv));
    boxDeinit(sq);
    return changed;
}

// ---- The strip ------------------------------------------------------------------------

bool hueSlider(CallSite src, Direction dir, float* hue, const Options& options) {
    Window& win = currentWindow();
    const bool vertical = dir == Direction::vertical;
    BoxWidget& strip = box(src, BoxInitOptions{std::nullopt, dir, false}, optionsMergeOver(defaults::hue_slider, options));
    tabIndexSetEx(strip.wd.id, strip.wd.options.tab_index, strip.wd.rect_scale);
    float t = std::clamp(*hue / 360.0f, 0.0f, 1.0f);
    const ScaledRect rs = contentScaledRect(strip.wd);
    const Size size = contentSize(strip.wd);
    const float half = kMarkerSide / 2;

    const Rect track = vertical ? Rect{size.w / 2 - half, 0, kMarkerSide, size.h}
                                : Rect{0, size.h / 2 - half, size.w, kMarkerSide};
    const RectPhysical track_px{rs.r.x + track.x * rs.s, rs.r.y + track.y * rs.s, track.w * rs.s, track.h * rs.s};

    // Grown only at the two ends, where the extreme hues are.
    const float reach = kReach * rs.s;
    const RectPhysical hit = vertical ? RectPhysical{rs.r.x, rs.r.y - reach, rs.r.w, rs.r.h + 2 * reach}
                                      : RectPhysical{rs.r.x - reach, rs.r.y, rs.r.w + 2 * reach, rs.r.h};
    const bool changed = partEvents(
        win, strip, hit,
        [&](Point p) {
            const std::optional<float> f = vertical ? fractionAlong(p.y, track_px.y, track_px.h)
                                                    : fractionAlong(p.x, track_px.x, track_px.w);
            if (f) t = *f;
            return f.has_value();
        },
        [&](Key k) {
            switch (k) {
                case Key::left:
                case Key::up: t = std::clamp(t - kKeyStep, 0.0f, 1.0f); return true;
                case Key::right:
                case Key::down: t = std::clamp(t + kKeyStep, 0.0f, 1.0f); return true;
                default: return false;
            }
        },
        [&](std::string_view text) {
            // Typed hues take effect but are not reported as a change.
            if (std::optional<float> v = parseF32(text); v && *v >= 0 && *v < 360) *hue = *v;
        });
    if (changed) {
        *hue = t * kHueTop;
        // The square was drawn before with the old hue.
        refresh(nullptr, std::source_location::current(), strip.wd.id);
    }

    if (Result<Texture> tex = gradientTexture(win, stripKey(dir), kStripPixels, vertical ? 1 : 7, vertical ? 7 : 1);
        !tex) {
        logCallSiteError("hueSlider", tex.error(), "Could not get hue selector texture");
    } else {
        // From the centre of the first texel to the centre of the last, so
        // position t shows the hue t * 360.
        TextureQuadOptions quad;
        if (strip.wd.options.corners) quad.corners = *strip.wd.options.corners;
        quad.uv = vertical ? Rect{0, 1.0f / 14, 1, 12.0f / 14} : Rect{1.0f / 14, 0, 12.0f / 14, 1};
        if (Status st = drawTextureQuad(win, *tex, ScaledRect{track_px, rs.s}, quad); !st)
            logCallSiteError("hueSlider", st.error(), "Could not render hue selector texture");
    }

    drawMarker(win, std::source_location::current(), strip.wd,
               vertical ? Rect{0, size.h * t - half, size.w, kMarkerSide} : Rect{size.w * t - half, 0, kMarkerSide, size.h},
               hsvToColor(HsvColor{*hue, 1, 1, 1}));
    boxDeinit(strip);
    return changed;
}

}  // namespace ridaz::vodi
