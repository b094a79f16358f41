/*
 * Draws a one-line number entry and ties its text to a variable of the caller. Each call fetches
 * the text bytes kept from the frame before, refills them if the variable no longer matches the
 * value remembered beside them, runs the text entry over them, then filters, parses and checks
 * what is left. NumberKind supplies what depends on the type, so one template body serves all
 * three. Text and remembered value lie under the same data id, and a write to the variable has to
 * update the remembered value too, or the next frame would print over the user's typing.
 */
#include "vodi/editors/NumberEntryWidget.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/BorderAndFill.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/editors/NumberText.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options number_entry = [] {
    Options o;
    o.role = AccessibilityRole::number_input;
    return o;
}();
}  // namespace defaults

namespace {

constexpr std::string_view kLastShownKey = "_last_shown";

// What differs between the number types: the data id's type name, the
// characters let through, the parser and the printer.
template <class T>
struct NumberKind;

template <>
struct NumberKind<float> {
    static constexpr std::string_view name = "f32";
    // Only the small e is let through, although the parser also reads a capital one.
    static constexpr std::string_view allowed = "1234567890+-.e";
    static std::optional<float> parse(std::string_view t) { return parseF32(t); }
    // Plain decimals, or the exponent form when those do not fit.
    static std::optional<std::string_view> print(float v, std::span<char> out, std::size_t room) {
        auto plain = printShortest(v, out);
        // 1e30 takes 31 characters in plain form, one more than a 30-byte buffer holds, so it is
        // shown as "1e+30".
        if (plain && plain->size() <= room) return plain;
        return printShortestExponent(v, out);
    }
};

template <class T>
struct UnsignedKind {
    static constexpr std::string_view allowed = "1234567890+";
    static std::optional<T> parse(std::string_view t) {
        // The parser gets the type's own maximum, so the cast below cannot lose bits. "256" in a
        // byte entry is therefore a parse error, not a number that is too big.
        auto v = parseUnsigned(t, std::numeric_limits<T>::max());
        if (!v) return std::nullopt;
        return static_cast<T>(*v);
    }
    static std::optional<std::string_view> print(T v, std::span<char> out, std::size_t) {
        return printUnsigned(v, out);
    }
};

template <>
struct NumberKind<std::uint8_t> : UnsignedKind<std::uint8_t> {
    static constexpr std::string_view name = "u8";
};

template <>
struct NumberKind<std::uint16_t> : UnsignedKind<std::uint16_t> {
    static constexpr std::string_view name = "u16";
};

// A text of at most N bytes; what does not fit is cut off.
template <std::size_t N>
struct FixedText {
    std::array<char, N> bytes{};
    std::size_t size = 0;

    void add(std::string_view s) {
        // `size` never passes N, so the subtraction cannot wrap around; once the text is full,
        // further pieces add nothing.
        const std::size_t n = std::min(s.size(), N - size);
        std::memcpy(bytes.data() + size, s.data(), n);
        size += n;
    }
    std::string_view view() const { return std::string_view(bytes.data(), size); }
};

// The view points into `scratch`, which must outlive it; a number that cannot be printed gives an
// empty text.
template <class T>
std::string_view printNumber(T v, std::span<char> scratch, std::size_t room) {
    return NumberKind<T>::print(v, scratch, room).value_or(std::string_view());
}

// "(min: 4, max: 100)", in exponent form when plain decimals do not fit.
template <class T, std::size_t N>
void limitsPlaceholder(FixedText<N>& out, const NumberTextEntryOptions<T>& init, std::size_t room) {
    std::array<char, 64> a{}, b{};
    if (init.min && init.max) {
        out.add("(min: ");
        out.add(printNumber(*init.min, a, room));
        out.add(", max: ");
        out.add(printNumber(*init.max, b, room));
        out.add(")");
    } else if (init.min) {
        out.add("(min: ");
        out.add(printNumber(*init.min, a, room));
        out.add(")");
    } else if (init.max) {
        out.add("(max: ");
        out.add(printNumber(*init.max, a, room));
        out.add(")");
    }
}

// Compares bytes rather than values because a NaN is unequal to itself: with == a variable holding
// NaN would look changed, and the text would be refilled, every frame. It also tells -0 from 0.
template <class T>
bool sameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The empty text is tested first because it does not parse either and would otherwise count as an
// error. Both limits are inclusive: with min 4 and max 100, 4 and 100 are valid.
template <class T>
NumberEntryStatus statusOf(std::string_view text, std::optional<T> parsed, const NumberTextEntryOptions<T>& init) {
    if (text.empty()) return NumberEntryStatus::empty;
    if (!parsed) return NumberEntryStatus::parse_error;
    if (init.min && *parsed < *init.min) return NumberEntryStatus::too_small;
    if (init.max && *parsed > *init.max) return NumberEntryStatus::too_big;
    return NumberEntryStatus::valid;
}

}  // namespace

template <class T>
NumberTextEntryResult<T> numberTextEntry(CallSite src, const NumberTextEntryOptions<T>& init, const Options& options) {
    using Kind = NumberKind<T>;
    Window& win = currentWindow();
    NumberTextEntryResult<T> result;

    const WidgetId id = widgetIdHash(win.current_parent.data().id, src, options.id_extra.value_or(0));
    // Continuing the id over the type's name keeps the stored text of a float entry apart from
    // that of a byte entry with the same widget id.
    const WidgetId data_id = fnv1aContinue(id, Kind::name);
    static constexpr std::array<char, kNumberEntryBufferSize> kZeros{};
    const std::span<char> stored =
        getSliceDefault(data_id, kNumberEntryBufferKey, std::string_view(kZeros.data(), kZeros.size()));
    const std::size_t room =
        std::min<std::size_t>(init.char_limit.value_or(kNumberEntryBufferSize), kNumberEntryBufferSize);
    const std::span<char> text = stored.first(std::min(room, stored.size()));

    // The variable changed since the text was filled from it or written to it: show it afresh.
    if (init.value) {
        const std::optional<T> last = dataGet<T>(data_id, kLastShownKey);
        // Nothing is remembered on the first call, so the text is filled then too. While the user
        // types something invalid the variable stays put, the bits match and the typing is left
        // alone.
        if (!last || !sameBits(*last, *init.value)) {
            dataSet(data_id, kLastShownKey, *init.value);
            // Without clearing, "7" written over "12345" would leave "72345" in the bytes.
            std::fill(text.begin(), text.end(), char{0});
            std::array<char, 64> scratch{};
            const std::string_view shown = printNumber(*init.value, scratch, text.size());
            std::memcpy(text.data(), shown.data(), std::min(shown.size(), text.size()));
        }
    }

    FixedText<64> placeholder;
    if (init.placeholder) {
        placeholder.add(*init.placeholder);
    } else if (init.show_min_max) {
        FixedText<160> limits;
        limitsPlaceholder(limits, init, 64);
        // For the full float range the plain form takes 14 characters of wording plus 40 and 39 of
        // digits, 93 in all, which is over 64. A room of 0 then forces the exponent form, at most
        // 14 + 2 * 15 = 44 characters, so the closing bracket is not cut off.
        if (limits.size > placeholder.bytes.size()) {
            limits.size = 0;
            limitsPlaceholder(limits, init, 0);
        }
        placeholder.add(limits.view());
    }

    Options mid;
    if (init.char_limit) {
        // The width depends on the font, so the font is worked out before the final merge: the one
        // set in the options, else that of their theme, else that of the window's theme.
        const Options merged = optionsMergeOver(defaults::number_entry, options);
        const Font font = merged.font ? *merged.font : (merged.theme ? *merged.theme : win.theme).font_body;
        mid.min_size_content = fontSizeOfM(font, *init.char_limit);
    }
    // The width from the character limit overrides the defaults, but a minimum size given by the
    // caller still wins over it.
    const Options o = optionsMergeOver(optionsMergeOver(defaults::number_entry, mid), options);

    TextEntryInitOptions ti;
    ti.text = TextStorage::ofFixed(text);
    if (init.placeholder || init.show_min_max) ti.placeholder = placeholder.view();
    TextEntryWidget te;
    textEntryInit(te, src, ti, o);
    // Selecting everything first makes the given text replace the old one instead of being
    // inserted. It happens before the events, so keys of this frame act on the new text.
    if (init.text) {
        *te.layout.sel = Selection{0, 0, std::numeric_limits<std::uint64_t>::max(), true};
        textEntryTextTyped(te, *init.text, false);
    }
    for (Event& e : win.events)
        if (textEntryMatchEvent(te, e)) textEntryProcessEvent(te, e);
    // Has to follow the events and precede the parse, so that characters which came in this frame
    // are gone before the text is read.
    textEntryFilterIn(te, Kind::allowed);
    result.enter_pressed = te.enter_pressed;

    const std::string_view typed(te.text.data(), te.len);
    const std::optional<T> parsed = Kind::parse(typed);
    // Set for a number outside the limits as well; only `status` tells whether it may be used.
    if (parsed) result.value = *parsed;
    result.status = statusOf(typed, parsed, init);
    // Needs an act of the user, so merely drawing the entry does not write to the variable.
    // Retyping the same number, say "1.0" for "1", changes the text but reports no change.
    if (result.status == NumberEntryStatus::valid && init.value && (te.enter_pressed || te.text_changed) &&
        *parsed != *init.value) {
        // Remembered first, so that the user's own text (a trailing point) stays.
        dataSet(data_id, kLastShownKey, *parsed);
        *init.value = *parsed;
        result.changed = true;
    }

    textEntryDraw(te);
    // An empty text is outlined only when a variable is bound, since the variable then holds a
    // number that the text does not show.
    const bool reports_only_empty = result.status == NumberEntryStatus::empty && !init.value;
    if (result.status != NumberEntryStatus::valid && !reports_only_empty) textEntryStrokeErrorOutline(te, false);
    textEntryDeinit(te);
    return result;
}

// The template's body is visible only here, so these are the types callers can link against.
// Another type needs a NumberKind, an instantiation here and its extern twin in the header.
template NumberTextEntryResult<float> numberTextEntry(CallSite, const NumberTextEntryOptions<float>&, const Options&);
template NumberTextEntryResult<std::uint8_t> numberTextEntry(CallSite, const NumberTextEntryOptions<std::uint8_t>&,
                                                             const Options&);
template NumberTextEntryResult<std::uint16_t> numberTextEntry(CallSite, const NumberTextEntryOptions<std::uint16_t>&,
                                                              const Options&);

}  // namespace ridaz::vodi
