/*
 * Writes options records and their parts as nested text literals, and puts the literal of a whole
 * Options record on the clipboard. Small writers append to one string passed by reference; larger
 * ones are composed from them through record and field, which alone decide braces, names and
 * commas, except for the label union. Optional fields that are not set leave no trace in the text.
 * The inner writers report a lack of memory by throwing, so outside callers go through the format
 * functions, which return a Status.
 */
#include "vodi/debug/OptionsLiteral.hpp"

#include <cstring>
#include <initializer_list>
#include <utility>
#include <new>
#include <string_view>

#include "vodi/core/DecimalText.hpp"
#include "vodi/core/DialogToast.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/widgets/DialogToastDisplay.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"

namespace ridaz::vodi {
namespace {

// Enumeration names by value.
constexpr std::string_view kExpandNames[] = {"none", "horizontal", "vertical", "both", "ratio"};
// As in the other name tables here, a name's position is its enumerator's value. A new or moved
// enumerator needs the same change in its table, or the literal carries the wrong name.
constexpr std::string_view kStyleNames[] = {"content", "window", "control", "highlight",
                                            "err",     "app1",   "app2",    "app3"};
// Six names, so value 5 is written as "angular" and value 6 fails the check in nameOf.
constexpr std::string_view kCornerKindNames[] = {"theme", "square", "round", "chamfer", "nudge", "angular"};
constexpr std::string_view kFontWeightNames[] = {"normal", "bold"};
constexpr std::string_view kFontStyleNames[] = {"normal", "italic"};
constexpr std::string_view kLabelSiblingNames[] = {"prev", "next"};

// Only members can stand in an options record; any other byte is a broken invariant.
template <class E, std::size_t N>
std::string_view nameOf(E value, const std::string_view (&names)[N]) {
    // The bound N is taken from the table itself, so it follows the table when names are added. A
    // negative value turns into a huge index and fails the same check.
    const auto i = static_cast<std::size_t>(value);
    require(i < N, "invalid enum value");
    return names[i];
}

// The writing itself throws std::bad_alloc when the text cannot grow; the
// public writers turn that into the error. std::string appends either
// whole or not at all, so what was written before stays.
void text(std::string& out, std::string_view value) {
    out += '"';
    out += value;
    out += '"';
}
void enumerator(std::string& out, std::string_view name) {
    out += '.';
    out += name;
}
// The two overloads take exactly std::uint64_t or float. A narrower integer converts equally well
// to either, which makes the call ambiguous, so callers widen it first.
void number(std::string& out, std::uint64_t value) { out += std::to_string(value); }
void number(std::string& out, float value) { out += decimalShortest(value); }

// ".name = " value ", "
template <class WriteValue>
void field(std::string& out, std::string_view name, WriteValue&& value) {
    // The value callback appends straight to the same string between the name and the comma, so a
    // nested record needs no temporary text. The comma follows the last field too, which spares
    // the writers from knowing which field is last.
    out += '.';
    out += name;
    out += " = ";
    value();
    out += ", ";
}
template <class WriteFields>
void record(std::string& out, WriteFields&& fields) {
    // With no fields the result is ".{ }". With fields, the last one's ", " stands before the
    // brace.
    out += ".{ ";
    fields();
    out += '}';
}

// A record whose fields are all numbers of one kind.
template <class N>
void numberRecord(std::string& out, std::initializer_list<std::pair<std::string_view, N>> fields) {
    // Callers name N explicitly, since it cannot be deduced from nested braces. The list lives
    // only for the call, which is enough because the fields are written before it returns.
    record(out, [&] {
        for (const auto& [name, value] : fields) field(out, name, [&] { number(out, value); });
    });
}

void rect(std::string& out, const Rect& r) { numberRecord<float>(out, {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}); }

void color(std::string& out, const Color& c) {
    // Naming std::uint64_t widens the channels, so they print as numbers and not as characters.
    // Opaque red, 255, 0, 0, 255, gives ".{ .r = 255, .g = 0, .b = 0, .a = 255, }".
    numberRecord<std::uint64_t>(out, {{"r", c.r}, {"g", c.g}, {"b", c.b}, {"a", c.a}});
}

void corner(std::string& out, const Corner& c) {
    record(out, [&] {
        field(out, "kind", [&] { enumerator(out, nameOf(c.kind, kCornerKindNames)); });
        field(out, "rx", [&] { number(out, c.rx); });
        field(out, "y", [&] { number(out, c.y); });
    });
}

void corners(std::string& out, const Corners& c) {
    record(out, [&] {
        field(out, "tl", [&] { corner(out, c.tl); });
        field(out, "tr", [&] { corner(out, c.tr); });
        field(out, "br", [&] { corner(out, c.br); });
        field(out, "bl", [&] { corner(out, c.bl); });
    });
}

void size(std::string& out, const Size& s) { numberRecord<float>(out, {{"w", s.w}, {"h", s.h}}); }
void point(std::string& out, const Point& p) { numberRecord<float>(out, {{"x", p.x}, {"y", p.y}}); }
void fontLine(std::string& out, const FontLine& l) { numberRecord<float>(out, {{"thick", l.thick}}); }

// The family ends at its first zero byte, within the name's 50 bytes.
std::string_view familyOf(const Font& f) { return std::string_view(f.family.data(), strnlen(f.family.data(), 50)); }

void font(std::string& out, const Font& f) {
    record(out, [&] {
        field(out, "family", [&] { text(out, familyOf(f)); });
        field(out, "size", [&] { number(out, f.size); });
        field(out, "weight", [&] { enumerator(out, nameOf(f.weight, kFontWeightNames)); });
        field(out, "style", [&] { enumerator(out, nameOf(f.style, kFontStyleNames)); });
        field(out, "line_height_factor", [&] { number(out, f.line_height_factor); });
        // Underline and strike are optional inside the font, so each is written only when set,
        // unlike the fields above.
        if (f.underline) field(out, "underline", [&] { fontLine(out, *f.underline); });
        if (f.strike) field(out, "strike", [&] { fontLine(out, *f.strike); });
    });
}

void boxShadow(std::string& out, const BoxShadow& b) {
    record(out, [&] {
        field(out, "color", [&] { color(out, b.color); });
        // The only optional part of a shadow; the other fields are written even when they hold
        // zero.
        if (b.corners) field(out, "corners", [&] { corners(out, *b.corners); });
        field(out, "shrink", [&] { number(out, b.shrink); });
        field(out, "offset", [&] { point(out, b.offset); });
        field(out, "fade", [&] { number(out, b.fade); });
        field(out, "alpha", [&] { number(out, b.alpha); });
    });
}

// The two named ids by name; any other id has no name, so its number is
// written (and an absent one as null), which reads back as plain data.
void widgetId(std::string& out, const std::optional<WidgetId>& id) {
    // The absent id must be handled before the comparisons and the number, which all read the
    // value.
    if (!id) out += "null";
    else if (*id == kWidgetIdZero) enumerator(out, "zero");
    else if (*id == kWidgetIdUndef) enumerator(out, "undef");
    else number(out, *id);
}

// A union with one member set: ".{ .member = value }", no comma.
void label(std::string& out, const AccessibleLabel& l) {
    // Written by hand instead of through record and field, because those would leave a comma after
    // the member. A sibling label for prev gives ".{ .label_widget = .prev }".
    out += ".{ .";
    if (const auto* by = std::get_if<LabelById>(&l)) {
        out += "by_id = ";
        widgetId(out, by->id);
    } else if (const auto* fo = std::get_if<LabelForId>(&l)) {
        out += "for_id = ";
        widgetId(out, fo->id);
    } else if (const auto* sib = std::get_if<LabelSibling>(&l)) {
        out += "label_widget = ";
        enumerator(out, nameOf(*sib, kLabelSiblingNames));
    } else {
        out += "text = ";
        // Text is the one kind left at this point. If another kind is added to the union without
        // its own branch, std::get throws here, and guarded does not catch that exception.
        text(out, std::get<std::string_view>(l));
    }
    out += " }";
}

template <class T, class WriteValue>
void optionalField(std::string& out, std::string_view name, const std::optional<T>& value, WriteValue&& write) {
    // The test is whether a value is present, not what it is: a set 0 or false is still written.
    if (value) field(out, name, [&] { write(*value); });
}

void options(std::string& out, const Options& o) {
    // The fields come out in the fixed order of these lines, whatever order they were set in. A
    // record with nothing set becomes ".{ }".
    record(out, [&] {
        optionalField(out, "id_extra", o.id_extra, [&](std::uint64_t v) { number(out, v); });
        optionalField(out, "tag", o.tag, [&](std::string_view v) { text(out, v); });
        optionalField(out, "name", o.name, [&](std::string_view v) { text(out, v); });
        // Role names come from roleName, so there is no table for them in this file.
        optionalField(out, "role", o.role, [&](AccessibilityRole v) { enumerator(out, roleName(v)); });
        optionalField(out, "label", o.label, [&](const AccessibleLabel& v) { label(out, v); });
        optionalField(out, "rect", o.rect, [&](const Rect& v) { rect(out, v); });
        optionalField(out, "expand", o.expand, [&](Expand v) { enumerator(out, nameOf(v, kExpandNames)); });
        optionalField(out, "gravity_x", o.gravity_x, [&](float v) { number(out, v); });
        optionalField(out, "gravity_y", o.gravity_y, [&](float v) { number(out, v); });
        // Widened with braces to pick the integer overload of number; a plain std::uint16_t would
        // be ambiguous.
        optionalField(out, "tab_index", o.tab_index, [&](std::uint16_t v) { number(out, std::uint64_t{v}); });
        auto writeColor = [&](const Color& v) { color(out, v); };
        optionalField(out, "color_fill", o.color_fill, writeColor);
        optionalField(out, "color_fill_hover", o.color_fill_hover, writeColor);
        optionalField(out, "color_fill_press", o.color_fill_press, writeColor);
        optionalField(out, "color_text", o.color_text, writeColor);
        optionalField(out, "color_text_hover", o.color_text_hover, writeColor);
        optionalField(out, "color_text_press", o.color_text_press, writeColor);
        optionalField(out, "color_border", o.color_border, writeColor);
        optionalField(out, "style", o.style, [&](StyleKind v) { enumerator(out, nameOf(v, kStyleNames)); });
        optionalField(out, "font", o.font, [&](const Font& v) { font(out, v); });
        optionalField(out, "rotation", o.rotation, [&](float v) { number(out, v); });
        auto writeRect = [&](const Rect& v) { rect(out, v); };
        optionalField(out, "margin", o.margin, writeRect);
        optionalField(out, "border", o.border, writeRect);
        optionalField(out, "padding", o.padding, writeRect);
        optionalField(out, "corners", o.corners, [&](const Corners& v) { corners(out, v); });
        optionalField(out, "min_size_content", o.min_size_content, [&](const Size& v) { size(out, v); });
        optionalField(out, "max_size_content", o.max_size_content, [&](const Size& v) { size(out, v); });
        // An explicit false is written as ".background = false, ", which keeps it distinct from a
        // background that was never set.
        optionalField(out, "background", o.background, [&](bool v) { out += v ? "true" : "false"; });
        optionalField(out, "box_shadow", o.box_shadow, [&](const BoxShadow& v) { boxShadow(out, v); });
    });
}

template <class Write>
Status guarded(Write&& write) {
    // Turns only a failed allocation into an error; any other exception passes on to the caller.
    // Text appended before the failure stays in the string, as nothing is rolled back.
    try {
        write();
        return {};
    } catch (const std::bad_alloc&) {
        return fail(Error::OutOfMemory);
    }
}

}  // namespace

// Appends to `out` without clearing it, as the other format functions do, so a literal can be
// added to text already there. A caller who wants the literal alone passes an empty string.
Status formatOptionsLiteral(const Options& o, std::string& out) {
    return guarded([&] { options(out, o); });
}
Status formatRectLiteral(const Rect& r, std::string& out) {
    return guarded([&] { rect(out, r); });
}
Status formatColorLiteral(const Color& c, std::string& out) {
    return guarded([&] { color(out, c); });
}
Status formatCornersLiteral(const Corners& c, std::string& out) {
    return guarded([&] { corners(out, c); });
}
Status formatCornerLiteral(const Corner& c, std::string& out) {
    return guarded([&] { corner(out, c); });
}

void copyOptionsToClipboard(WidgetId id, Options options) {
    // Queued first, with its message stored under the toast list's lock, so
    // the toast is never listed without it.
    ToastOptions toast;
    toast.message = "Options copied to clipboard";
    toast.display = toastDisplay;
    // Five seconds, counted in microseconds.
    toast.timeout_us = 5'000'000;
    toastAdd(toast);

    // Starts empty because the formatter appends, so the clipboard gets nothing ahead of this
    // literal.
    std::string literal;
    if (Status st = formatOptionsLiteral(options, literal); !st)
        logCallSiteError("copyOptionsToClipboard", st.error(),
                         "Could not write Options struct for " + hexId(id) + " " +
                             std::string(options.name.value_or("???")));
    clipboardTextSet(literal);
}

// Passes on the caller's source location instead of its own, so uses in different places do not
// all report this one line.
void copyOptionsTooltip(CallSite src, RectPhysical trigger) {
    FloatingTooltipInitOptions init;
    init.active_rect = trigger;
    tooltip(src, init, "Copy Options struct to clipboard");
}

}  // namespace ridaz::vodi
