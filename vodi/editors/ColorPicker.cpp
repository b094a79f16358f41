#include "vodi/editors/ColorPicker.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options text_entry_color = optionsNamed("textEntryColor");
}  // namespace defaults

namespace {

constexpr std::string_view kHexAllowed = "0123456789abcdefABCDEF#";
constexpr std::size_t kHexBufferSize = 9;

// ---- Hex text ---------------------------------------------------------------------------

enum class HexStatus : std::uint8_t { empty, valid, invalid };

struct HexParse {
    HexStatus status = HexStatus::invalid;
    Color color;
};

int hexDigit(char ch) {
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// 3 or 4 digits: one per channel, in the byte's high half (#fff is 240s);
// 6 or 8: a pair per channel. Without alpha digits the colour keeps
// `kept_alpha`, so that an entry hiding alpha never changes it; with them
// while they are hidden, only an opaque alpha is accepted.
HexParse parseHex(std::string_view text, bool alpha_shown, std::uint8_t kept_alpha) {
    if (text.empty()) return HexParse{HexStatus::empty, {}};
    if (text.front() == '#') text.remove_prefix(1);
    const std::size_t n = text.size();
    if (n != 3 && n != 4 && n != 6 && n != 8) return {};
    std::array<int, 4> ch{0, 0, 0, kept_alpha};
    const std::size_t per = n <= 4 ? 1 : 2;
    for (std::size_t i = 0; i * per < n; ++i) {
        const int hi = hexDigit(text[i * per]);
        const int lo = per == 2 ? hexDigit(text[i * per + 1]) : 0;
        if (hi < 0 || lo < 0) return {};
        ch[i] = hi * 16 + lo;
    }
    const bool has_alpha = n == 4 || n == 8;
    if (has_alpha && !alpha_shown && ch[3] != 255) return {};
    return HexParse{HexStatus::valid, Color{static_cast<std::uint8_t>(ch[0]), static_cast<std::uint8_t>(ch[1]),
                                            static_cast<std::uint8_t>(ch[2]), static_cast<std::uint8_t>(ch[3])}};
}

// "#rrggbb", and "aa" when alpha is shown and not opaque; the text's length.
std::size_t writeHex(std::span<char> buffer, Color c, bool alpha_shown) {
    constexpr std::string_view digits = "0123456789abcdef";
    std::fill(buffer.begin(), buffer.end(), char{0});
    const std::uint8_t channels[] = {c.r, c.g, c.b, c.a};
    const std::size_t count = alpha_shown && c.a != 255 ? 4 : 3;
    std::size_t at = 0;
    buffer[at++] = '#';
    for (std::size_t i = 0; i < count; ++i) {
        buffer[at++] = digits[channels[i] >> 4];
        buffer[at++] = digits[channels[i] & 15];
    }
    return at;
}

}  // namespace

std::optional<Color> textEntryColor(CallSite src, Color c, bool alpha, const Options& options) {
    Window& win = currentWindow();
    Options wide;
    wide.expand = Expand::horizontal;
    Options o = optionsMergeOver(defaults::text_entry_color, wide);
    o = optionsMergeOver(o, options);
    // Sized for the longest text, not the current one.
    if (!o.min_size_content) o.min_size_content = fontMeasureText(win.theme.font_body, alpha ? "#DDDDDDDD" : "#DDDDDDD");

    const WidgetId id = widgetIdHash(win.current_parent.data().id, src, o.id_extra.value_or(0));
    const std::span<char> buffer = getSliceDefault(id, kHexBufferKey, std::string_view("\0\0\0\0\0\0\0\0\0", kHexBufferSize));

    // Refilled for display only: not an edit, so it never reads back as one.
    const std::optional<Color> shown = dataGet<Color>(id, kHexValueKey);
    const bool refill = !shown || *shown != c;
    if (refill) {
        dataSet(id, kHexValueKey, c);
        writeHex(buffer, c, alpha);
    }

    TextEntryInitOptions ti;
    ti.text = TextStorage::ofFixed(buffer);
    ti.placeholder = "#ff00ff";
    TextEntryWidget te;
    textEntryInit(te, src, ti, o);
    if (refill) *te.layout.sel = Selection{te.len, te.len, te.len, true};

    for (Event& e : win.events)
        if (textEntryMatchEvent(te, e)) textEntryProcessEvent(te, e);
    textEntryFilterIn(te, kHexAllowed);

    const HexParse parsed = parseHex(std::string_view(te.text.data(), te.len), alpha, c.a);
    std::optional<Color> out;
    if (parsed.status == HexStatus::valid && (te.enter_pressed || te.text_changed) && parsed.color != c) {
        dataSet(id, kHexValueKey, parsed.color);
        out = parsed.color;
    }
    // Emptied and left: the next frame shows the colour again. While
    // focused, an emptied text stays empty.
    if (parsed.status == HexStatus::empty && !widgetIsFocused(win, te.wd.id)) {
        dataRemove(id, kHexValueKey);
        refresh(nullptr, std::source_location::current(), id);
    }

    textEntryDraw(te);
    if (parsed.status != HexStatus::valid) textEntryStrokeErrorOutline(te, true);
    textEntryDeinit(te);
    return out;
}

bool colorPicker(CallSite src, ColorPickerInitOptions init, const Options& options) {
    require(init.hsv != nullptr, "colorPicker: no colour given");
    ColorPickerWidget picker;
    colorPickerWidgetInit(picker, src, ColorPickerWidgetInitOptions{init.hsv, init.dir}, options);
    bool changed = picker.value_changed;
    const Color c = hsvToColor(*init.hsv);

    BoxWidget& column = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical, false});
    Options row;
    row.expand = Expand::horizontal;
    if (init.slider_mode == ColorPickerSliderMode::hsv) {
        HsvColor& hsv = *init.hsv;
        // A row snaps to its interval, which can pass its maximum (359.5
        // snaps to 360, magenta to hsvToColor): the value is held to it.
        auto hsvRow = [&](CallSite site, const SliderEntryFormat& format, float* value, float max, float interval) {
            if (!sliderEntry(site, format, SliderEntryInitOptions{value, std::nullopt, 0.0f, max, interval}, row)) return;
            *value = std::min(*value, max);
            changed = true;
        };
        hsvRow(std::source_location::current(), "H: {d:0.0}", &hsv.h, 359.99f, 1);
        hsvRow(std::source_location::current(), "S: {d:0.2}", &hsv.s, 1, 0.01f);
        hsvRow(std::source_location::current(), "V: {d:0.2}", &hsv.v, 1, 0.01f);
        if (init.alpha) hsvRow(std::source_location::current(), "A: {d:0.2}", &hsv.a, 1, 0.01f);
    } else {
        // The rows edit the working colour's bytes; hue and saturation are
        // then recomputed from them, so a grey gets hue 0.
        std::array<std::uint8_t, 4> bytes{c.r, c.g, c.b, c.a};
        bool any = false;
        auto byteRow = [&](CallSite site, const SliderEntryFormat& format, std::uint8_t* value) {
            any |= sliderEntryByte(site, format, SliderEntryByteOptions{value, std::nullopt, {}, {}, 1.0f}, row);
        };
        byteRow(std::source_location::current(), "R: {d:0.0}", &bytes[0]);
        byteRow(std::source_location::current(), "G: {d:0.0}", &bytes[1]);
        byteRow(std::source_location::current(), "B: {d:0.0}", &bytes[2]);
        if (init.alpha) byteRow(std::source_location::current(), "A: {d:0.0}", &bytes[3]);
        if (any) {
            *init.hsv = hsvFromColor(Color{bytes[0], bytes[1], bytes[2], bytes[3]});
            changed = true;
        }
    }

    if (init.hex_entry) {
        if (std::optional<Color> typed = textEntryColor(std::source_location::current(), c, init.alpha)) {
            *init.hsv = hsvFromColor(*typed);
            changed = true;
        }
    }
    boxDeinit(column);
    colorPickerWidgetDeinit(picker);
    return changed;
}

}  // namespace ridaz::vodi
