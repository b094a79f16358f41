#include "vodi/debug/LayoutPage.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <source_location>
#include <string_view>
#include <type_traits>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/debug/PlainLabel.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/widgets/DropdownWidget.hpp"
#include "vodi/editors/NumberEntryWidget.hpp"
#include "vodi/editors/NumberText.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/editors/SliderWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi {

namespace {

using Here = std::source_location;

// A slider entry of the page: the field's name (its checkbox label), the
// label format and the range it edits within.
struct SliderRow {
    std::string_view name;
    SliderEntryFormat format;
    float min;
    float max;
    float interval;
};

constexpr float kTwoPi = 6.2831855f;
constexpr SliderRow kRotationRow{"rotation", "rotation: {d:0.2}", -kTwoPi, kTwoPi, 0.15915494f};
constexpr SliderRow kMarginRow{"margin", "margin: {d:0.0}", 0, 32, 1};
constexpr SliderRow kBorderRow{"border", "border: {d:0.0}", 0, 32, 1};
constexpr SliderRow kPaddingRow{"padding", "padding: {d:0.0}", 0, 32, 1};
constexpr SliderRow kRadiusRow{"corner_radius", "corner_radius: {d}", 0, 32, 1};
constexpr SliderRow kWidthRow{"width", "width: {d:0.0}", 0, 400, 1};
constexpr SliderRow kHeightRow{"height", "height: {d:0.0}", 0, 400, 1};

constexpr std::array<std::string_view, 5> kExpandLabels{"none", "horizontal", "vertical", "both", "ratio"};

// Remembers which tab index the entry's text last agreed with.
constexpr std::string_view kTabIndexShownKey = "tab_index_shown";

constexpr Size kMinSizeStart{100, 100};
constexpr Size kMaxSizeStart{400, 400};
// Wide enough for the longest slider label, and never wider, so the diagram's
// columns line up.
constexpr float kRowWidth = 160;

bool rowSliderEntry(CallSite src, const SliderRow& row, float& value, const Options& options = {}) {
    return sliderEntry(src, row.format, SliderEntryInitOptions{&value, std::nullopt, row.min, row.max, row.interval},
                       options);
}

BoxWidget& row(CallSite src, const Options& options = {}) { return box(src, BoxInitOptions{}, options); }

// A row exactly as wide as the widest slider label.
BoxWidget& fixedWidthRow(CallSite src, std::uint64_t id_extra = 0) {
    Options o;
    o.id_extra = id_extra;
    o.min_size_content = Size{kRowWidth, 0};
    o.max_size_content = Size{kRowWidth, kMaxSizeContentUnset};
    return row(src, o);
}

// The box of one diagram cell: a one-unit frame.
Options cellOptions() {
    Options o;
    o.border = Rect{1, 1, 1, 1};
    return o;
}

// The checkbox that switches an optional field on and off: named while the
// field is off, bare while the slider entry beside it shows the name.
bool fieldSwitch(bool& set, std::string_view name, CallSite src = Here::current()) {
    Options o;
    o.gravity_y = 0.5f;
    o.padding = Rect{6, 6, 0, 6};
    return checkboxEx(src, &set, set ? std::string_view() : name, o);
}

// ---- Sides, rotation and corners ------------------------------------------------------

// One optional field: the rotation, or one side of margin, border or padding
// (`side` then picks it; for the rotation it is not used). While `link` is
// on, a side's edit goes to all four sides.
template <class T>
bool debugSliderRectOptionalWithInitOpts(std::optional<T>& field, const SliderRow& slider_row, const bool* link,
                                         float Rect::*side, const T& start) {
    bool set = field.has_value();
    const bool switched = fieldSwitch(set, slider_row.name);
    if (switched) {
        if (!set) {
            field.reset();
            return true;
        }
        field = start;
    }
    if (!field) return false;
    float* number = nullptr;
    if constexpr (std::is_same_v<T, Rect>)
        number = &(*field.*side);
    else
        number = &*field;
    const bool edited = rowSliderEntry(Here::current(), slider_row, *number);
    if constexpr (std::is_same_v<T, Rect>) {
        if (edited && link && *link) {
            const float v = *number;
            *field = Rect{v, v, v, v};
        }
    }
    return switched || edited;
}

// One corner's radius; while `link` is on, an edit rounds all four corners alike.
bool debugSliderCornerOptional(std::optional<Corners>& corners, Corner Corners::*corner, const bool& link,
                               const Corners& start) {
    bool set = corners.has_value();
    const bool switched = fieldSwitch(set, kRadiusRow.name);
    if (switched) corners = set ? std::optional<Corners>(start) : std::nullopt;
    if (!corners) return switched;
    float& rx = (*corners.*corner).rx;
    const bool edited = rowSliderEntry(Here::current(), kRadiusRow, rx);
    if (edited && link) {
        const float v = rx;
        corners = cornersAll(Corner{CornerKind::round, v, v});
    }
    return switched || edited;
}

// The start of a switched-on field: the widget's own when it has one.
template <class T>
T ownOr(const std::optional<T>& own, const T& otherwise) {
    return own ? *own : otherwise;
}

// The widget's flags of the four links, fetched every frame so that they
// live while the page is shown.
struct Links {
    bool* margin;
    bool* border;
    bool* padding;
    bool* radius;
};

Links fetchLinks(WidgetId id) {
    return Links{dataGetPtrDefault(id, kLinkMarginKey, true), dataGetPtrDefault(id, kLinkBorderKey, true),
                 dataGetPtrDefault(id, kLinkPaddingKey, true), dataGetPtrDefault(id, kLinkRadiusKey, true)};
}

// ---- First row: expand and tab index ------------------------------------------------------

// The label of the "null" choice: the content text, dimmed.
Options nullChoiceOptions(const Options& look) {
    Options o = look;
    o.gravity_y = 0.5f;
    o.margin = o.border = o.padding = Rect{};
    o.background = false;
    Color c = themeStyleColor(currentWindow().theme, StyleKind::content, ColorKind::text);
    c.a = static_cast<std::uint8_t>(std::clamp(c.a * 0.65f, 0.0f, 255.0f));
    o.color_text = c;
    return o;
}

// "null" and the names of Expand; true when an entry was chosen.
bool dropdownEnum(CallSite src, std::optional<Expand>& field, const Options& options) {
    DropdownInitOptions init;
    if (field) {
        const auto index = static_cast<std::size_t>(*field);
        init.label = kExpandLabels.at(index);
        init.selected = index + 1;
    } else {
        init.placeholder = "null";
    }
    DropdownWidget& dd = widgetArenaCreate<DropdownWidget>();
    dropdownInit(dd, src, init, options);
    bool chosen = false;
    if (dropdownDropped(dd)) {
        MenuItemWidget& item = dropdownAddChoice(dd);
        plainLabel("null", nullChoiceOptions(menuItemContentOptions(item)));
        if (menuItemActivatedRect(item)) {
            menuClose(dd.menu);
            field.reset();
            chosen = true;
        }
        menuItemDeinit(item);
        for (std::size_t i = 0; i < kExpandLabels.size(); ++i) {
            if (dropdownAddChoiceLabel(dd, kExpandLabels[i])) {
                field = static_cast<Expand>(i);
                chosen = true;
            }
        }
    }
    dropdownDeinit(dd);
    widgetArenaRelease(dd);
    return chosen;
}

// The entry keeps only its own text, so it is refilled from the record
// whenever the record's tab index is not the one it last agreed with (the
// first frame, another widget chosen). An entry nobody typed in then agrees
// with the record, and the page reports a change only when typing gave
// another tab index: viewing the page must neither clear nor store one.
bool tabIndexEntry(std::optional<std::uint16_t>& tab_index, WidgetId page_id) {
    const std::optional<std::optional<std::uint16_t>> shown =
        dataGet<std::optional<std::uint16_t>>(page_id, kTabIndexShownKey);
    NumberTextEntryOptions<std::uint16_t> init;
    init.placeholder = "null";
    std::array<char, 8> digits{};
    if (!shown || *shown != tab_index)
        init.text = tab_index ? printUnsigned(*tab_index, digits).value_or("") : std::string_view();
    const NumberTextEntryResult<std::uint16_t> r = numberTextEntry(Here::current(), init);
    std::optional<std::uint16_t> typed;
    if (r.status == NumberEntryStatus::valid) typed = r.value;
    const bool changed = typed != tab_index;
    tab_index = typed;
    dataSet(page_id, kTabIndexShownKey, tab_index);
    return changed;
}

bool firstRow(Options& w, WidgetId page_id) {
    BoxWidget& b = row(Here::current());
    Options lo;
    lo.gravity_y = 0.5f;
    plainLabel("expand", lo);
    Options eo;
    eo.gravity_y = 0.5f;
    eo.min_size_content = Size{110, 0};
    eo.expand = Expand::horizontal;
    bool changed = dropdownEnum(Here::current(), w.expand, eo);
    Options so;
    so.min_size_content = Size{15, 0};
    spacer(Here::current(), so);
    Options to;
    to.margin = Rect{0, 4, 0, 0};
    plainLabel("tab_index ", to);
    changed |= tabIndexEntry(w.tab_index, page_id);
    boxDeinit(b);
    return changed;
}

// ---- Size limits ---------------------------------------------------------------------

bool sizeRow(std::optional<Size>& field, std::string_view name, Size start, const Options& entry_options,
             CallSite src = Here::current()) {
    BoxWidget& b = row(src);
    bool set = field.has_value();
    Options co;
    co.gravity_y = 0.5f;
    co.min_size_content = Size{90, 0};
    bool changed = checkboxEx(Here::current(), &set, name, co);
    if (changed) field = set ? std::optional<Size>(start) : std::nullopt;
    if (field) {
        // A dragged size is an edit like any other, or it would never reach the override.
        changed |= rowSliderEntry(Here::current(), kWidthRow, field->w, entry_options);
        changed |= rowSliderEntry(Here::current(), kHeightRow, field->h, entry_options);
    }
    boxDeinit(b);
    return changed;
}

// ---- The box-model diagram ----------------------------------------------------------------

struct Diagram {
    Options& w;
    const Options& own;  // the chosen widget's options
    const Links& links;
};

bool cornerCell(Diagram& d, Corner Corners::*corner, CallSite src = Here::current()) {
    Options co = cellOptions();
    co.expand = Expand::vertical;
    BoxWidget& cell = box(src, BoxInitOptions{std::nullopt, Direction::vertical}, co);
    Options ro;
    ro.min_size_content = Size{kRowWidth, 80};
    ro.max_size_content = Size{kRowWidth, kMaxSizeContentUnset};
    BoxWidget& r = row(Here::current(), ro);
    const Corners start = ownOr(d.own.corners, cornersAll(Corner{CornerKind::theme, 0, 0}));
    const bool changed = debugSliderCornerOptional(d.w.corners, corner, *d.links.radius, start);
    boxDeinit(r);
    boxDeinit(cell);
    return changed;
}

bool sideCell(Diagram& d, float Rect::*side, CallSite src = Here::current()) {
    BoxWidget& cell = box(src, BoxInitOptions{std::nullopt, Direction::vertical}, cellOptions());
    struct SideRow {
        std::optional<Rect> Options::*field;
        const SliderRow& slider_row;
        const bool* link;
    };
    const std::array<SideRow, 3> rows{{
        {&Options::margin, kMarginRow, d.links.margin},
        {&Options::border, kBorderRow, d.links.border},
        {&Options::padding, kPaddingRow, d.links.padding},
    }};
    bool changed = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        BoxWidget& r = fixedWidthRow(Here::current(), i);
        const SideRow& s = rows[i];
        changed |= debugSliderRectOptionalWithInitOpts(d.w.*s.field, s.slider_row, s.link, side,
                                                       ownOr(d.own.*s.field, Rect{}));
        boxDeinit(r);
    }
    boxDeinit(cell);
    return changed;
}

// Checked while either gravity is set. The vertical slider stands as high as
// the gravity puts the widget, so it edits 1 - gravity_y.
bool gravityCell(Options& w) {
    Options co = cellOptions();
    co.expand = Expand::both;
    BoxWidget& cell = row(Here::current(), co);
    bool checked = w.gravity_x || w.gravity_y;
    float fx = w.gravity_x.value_or(0);
    float gy = w.gravity_y.value_or(0);
    bool changed = false;
    if (checked) {
        float fy = 1 - gy;
        Options vo;
        vo.expand = Expand::vertical;
        if (slider(Here::current(), SliderInitOptions{&fy, Direction::vertical, std::nullopt}, vo)) {
            // Kept as given until the slider moves, so viewing never nudges it by a rounding.
            gy = 1 - fy;
            changed = true;
        }
    }
    Options bo;
    bo.expand = Expand::both;
    BoxWidget& column = box(Here::current(), BoxInitOptions{std::nullopt, Direction::vertical}, bo);
    Options cbo;
    cbo.gravity_y = 0.5f;
    changed |= checkboxEx(Here::current(), &checked, "gravity", cbo);
    if (checked) {
        Options ho;
        ho.gravity_y = 1.0f;
        ho.expand = Expand::horizontal;
        changed |= slider(Here::current(), SliderInitOptions{&fx, Direction::horizontal, std::nullopt}, ho);
    }
    boxDeinit(column);
    boxDeinit(cell);
    if (checked) {
        w.gravity_x = fx;
        w.gravity_y = gy;
    } else {
        w.gravity_x.reset();
        w.gravity_y.reset();
    }
    return changed;
}

BoxWidget& diagramRow(CallSite src = Here::current()) {
    return box(src, BoxInitOptions{std::nullopt, Direction::horizontal, true});
}

bool diagram(Diagram& d) {
    bool changed = false;
    BoxWidget& top = diagramRow();
    changed |= cornerCell(d, &Corners::tl);
    changed |= sideCell(d, &Rect::y);
    changed |= cornerCell(d, &Corners::tr);
    boxDeinit(top);
    BoxWidget& middle = diagramRow();
    changed |= sideCell(d, &Rect::x);
    changed |= gravityCell(d.w);
    changed |= sideCell(d, &Rect::w);
    boxDeinit(middle);
    BoxWidget& bottom = diagramRow();
    changed |= cornerCell(d, &Corners::bl);
    changed |= sideCell(d, &Rect::h);
    changed |= cornerCell(d, &Corners::br);
    boxDeinit(bottom);
    return changed;
}

// ---- Links --------------------------------------------------------------------------------

// A click on a link, on or off, evens out a set option from its left side.
bool rectLink(bool& link, std::string_view label, std::optional<Rect>& field, CallSite src = Here::current()) {
    if (!checkboxEx(src, &link, label) || !field) return false;
    const float v = field->x;
    *field = Rect{v, v, v, v};
    return true;
}

bool linkRow(Options& w, const Links& links) {
    BoxWidget& b = row(Here::current());
    plainLabel("Link: ");
    bool changed = rectLink(*links.margin, "margin", w.margin);
    changed |= rectLink(*links.border, "border", w.border);
    changed |= rectLink(*links.padding, "padding", w.padding);
    if (checkboxEx(Here::current(), links.radius, "corner_radius") && w.corners) {
        const float v = w.corners->tl.rx;
        w.corners = cornersAll(Corner{CornerKind::theme, v, v});
        changed = true;
    }
    boxDeinit(b);
    return changed;
}

}  // namespace

bool debugLayoutPage(Options& working, WidgetId link_id, const WidgetData& chosen) {
    const Links links = fetchLinks(link_id);
    const Options& own = chosen.options;
    bool changed = firstRow(working, link_id);

    BoxWidget& rotation = fixedWidthRow(Here::current());
    changed |= debugSliderRectOptionalWithInitOpts(working.rotation, kRotationRow, nullptr, nullptr,
                                                   own.rotation.value_or(0.0f));
    boxDeinit(rotation);

    Options min_entries;
    min_entries.gravity_y = 0.5f;
    changed |= sizeRow(working.min_size_content, "min_size_content", kMinSizeStart, min_entries);
    changed |= sizeRow(working.max_size_content, "max_size_content", kMaxSizeStart, Options{});

    Diagram d{working, own, links};
    changed |= diagram(d);
    changed |= linkRow(working, links);
    return changed;
}

}  // namespace ridaz::vodi
