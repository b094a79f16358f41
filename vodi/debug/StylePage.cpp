#include "vodi/debug/StylePage.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <source_location>
#include <string_view>
#include <vector>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Layout.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/debug/PlainLabel.hpp"
#include "vodi/editors/RecordEditors.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/CheckboxWidget.hpp"
#include "vodi/editors/ColorPicker.hpp"
#include "vodi/widgets/DropdownWidget.hpp"
#include "vodi/widgets/ExpanderWidget.hpp"
#include "vodi/widgets/OverlayWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/editors/SliderEntryWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"
#include "vodi/widgets/TabsWidget.hpp"

namespace ridaz::vodi {

namespace {

using Here = std::source_location;

constexpr std::string_view kChosenColourKey = "style_colour_tab";

// The colour tabs: label, field and the kind the widget falls back to.
struct ColourTab {
    std::string_view label;
    std::optional<Color> Options::*field;
    ColorKind kind;
};

constexpr std::array<ColourTab, 7> kColourTabs{{
    {"fill", &Options::color_fill, ColorKind::fill},
    {"fill_hover", &Options::color_fill_hover, ColorKind::fill_hover},
    {"fill_press", &Options::color_fill_press, ColorKind::fill_press},
    {"text", &Options::color_text, ColorKind::text},
    {"text_hover", &Options::color_text_hover, ColorKind::text_hover},
    {"text_press", &Options::color_text_press, ColorKind::text_press},
    {"border", &Options::color_border, ColorKind::border},
}};

// ---- Background ------------------------------------------------------------------------

// Unchecking clears the field rather than setting false: false is the
// default of every widget that has no background, so it would only freeze it.
bool backgroundRow(Options& w) {
    Options ro;
    ro.expand = Expand::horizontal;
    BoxWidget& row = box(Here::current(), BoxInitOptions{}, ro);
    bool on = w.background.value_or(false);
    Options co;
    co.gravity_y = 0.5f;
    const bool toggled = checkboxEx(Here::current(), &on, "background", co);
    if (toggled) w.background = on ? std::optional<bool>(true) : std::nullopt;
    boxDeinit(row);
    return toggled;
}

// ---- Colours ---------------------------------------------------------------------------

// One tab: a round swatch of the colour ("?" when unset), then its label
// pushed past the swatch; true when it was clicked.
bool colourTab(TabsWidget& strip, const Options& w, std::size_t index, bool selected) {
    const ColourTab& tab = kColourTabs[index];
    Options to;
    to.id_extra = index;
    to.expand = Expand::horizontal;
    to.padding = Rect{2, 2, 2, 2};
    ButtonWidget& button = tabsAddTab(strip, selected, to);

    const std::optional<Color>& colour = w.*tab.field;
    Options so;
    so.expand = Expand::ratio;
    so.min_size_content = Size{10, 10};
    so.corners = cornersAll(Corner{CornerKind::theme, 100, 100});
    so.border = Rect{1, 1, 1, 1};
    so.background = true;
    so.color_fill = colour;
    OverlayWidget& swatch = overlay(Here::current(), so);
    if (!colour) {
        Options qo;
        qo.gravity_x = 0.5f;
        qo.gravity_y = 0.5f;
        qo.expand = Expand::ratio;
        plainLabel("?", qo);
    }
    // A tab lays every child over its whole content, so the label is moved
    // past the swatch by its width on screen.
    const float swatch_width = outerScaledRect(swatch.wd).r.w;
    overlayDeinit(swatch);
    Options lo;
    lo.margin = Rect{swatch_width, 0, 0, 0};
    plainLabel(tab.label, lo);
    const bool clicked = button.clicked;
    buttonDeinit(button);
    return clicked;
}

// The picker edits the chosen tab's colour, or shows the colour the widget
// falls back to until it is moved.
bool colourEditor(Options& w, const ColourTab& tab) {
    BoxWidget& column = box(Here::current(), BoxInitOptions{std::nullopt, Direction::vertical});
    std::optional<Color>& field = w.*tab.field;
    const Color shown = field ? *field : optionsResolveColor(w, tab.kind);
    HsvColor hsv = hsvFromColor(shown);
    bool changed = false;
    if (colorPicker(Here::current(), ColorPickerInitOptions{&hsv, Direction::horizontal, ColorPickerSliderMode::rgb,
                                                            false, true})) {
        field = hsvToColor(hsv);
        changed = true;
    }
    if (field && button(Here::current(), "Set to null")) {
        field.reset();
        changed = true;
    }
    boxDeinit(column);
    return changed;
}

bool colourRow(Options& w, WidgetId colour_id) {
    Options ro;
    ro.expand = Expand::horizontal;
    ro.margin = Rect{0, 5, 0, 0};
    BoxWidget& row = box(Here::current(), BoxInitOptions{}, ro);
    std::uint8_t& chosen = *dataGetPtrDefault<std::uint8_t>(colour_id, kChosenColourKey, 0);
    Options so;
    so.expand = Expand::vertical;
    TabsWidget& strip = tabs(Here::current(), TabsInitOptions{Direction::vertical, true}, so);
    for (std::size_t i = 0; i < kColourTabs.size(); ++i)
        if (colourTab(strip, w, i, chosen == i)) chosen = static_cast<std::uint8_t>(i);
    tabsDeinit(strip);
    const bool changed = colourEditor(w, kColourTabs.at(chosen));
    boxDeinit(row);
    return changed;
}

// ---- Sections --------------------------------------------------------------------------

// The header of the font or box-shadow section; whether it is open. The
// expander is handed the field's own state as its flag rather than keeping
// one of its own: a kept flag would outlast the choice of another widget and
// then clear or set that widget's field merely because it was looked at. So
// only a click on the header opens or closes the section.
bool sectionHeader(CallSite src, bool set, std::string_view set_label, std::string_view unset_label) {
    bool open = set;
    return expander(src, set ? set_label : unset_label, &open);
}

// ---- Font ------------------------------------------------------------------------------

// The box the open font and box-shadow sections draw their controls in.
Options sectionBoxOptions() {
    Options o;
    o.margin = Rect{12, 0, 12, 0};
    o.border = Rect{1, 0, 0, 0};
    o.padding = Rect{6, 6, 6, 6};
    o.background = true;
    o.expand = Expand::horizontal;
    return o;
}

std::string_view fontFamilyOf(const Font& font) {
    return std::string_view(font.family.data(), ::strnlen(font.family.data(), font.family.size()));
}

// "Family", then " Bold" and " Italic" as the face has them. The buffer
// holds the longest family with both.
using FaceNameBuffer = std::array<char, 64>;
std::string_view faceName(const Font& face, FaceNameBuffer& out) {
    std::size_t n = 0;
    auto add = [&](std::string_view s) {
        const std::size_t k = std::min(s.size(), out.size() - n);
        std::memcpy(out.data() + n, s.data(), k);
        n += k;
    };
    add(fontFamilyOf(face));
    if (face.weight == FontWeight::bold) add(" Bold");
    if (face.style == FontStyle::italic) add(" Italic");
    return std::string_view(out.data(), n);
}

// A picked face gives its family, weight and style; size, line height and
// the lines stay.
bool faceDropdown(Font& f) {
    const std::vector<EmbeddedFontFile>& faces = currentWindow().font_database;
    std::optional<std::size_t> match;
    for (std::size_t i = 0; i < faces.size(); ++i)
        if (fontFamilyOf(faces[i].font) == fontFamilyOf(f)) match = i;
    DropdownInitOptions init;
    init.label = match ? fontFamilyOf(f) : std::string_view("Unknown");
    init.selected = match;
    DropdownWidget& dd = widgetArenaCreate<DropdownWidget>();
    dropdownInit(dd, Here::current(), init);
    bool picked = false;
    if (dropdownDropped(dd)) {
        for (const EmbeddedFontFile& face : faces) {
            FaceNameBuffer name;
            if (!dropdownAddChoiceLabel(dd, faceName(face.font, name))) continue;
            const std::string_view family = fontFamilyOf(face.font);
            f.family = {};
            std::memcpy(f.family.data(), family.data(), family.size());
            f.weight = face.font.weight;
            f.style = face.font.style;
            picked = true;
        }
    }
    dropdownDeinit(dd);
    widgetArenaRelease(dd);
    return picked;
}

// ---- Box shadow ------------------------------------------------------------------------

template <std::size_t N>
std::array<FieldOptions, N> sliderEntryFields(double min, double max) {
    std::array<FieldOptions, N> fields;
    fields.fill(NumberFieldOptions{std::nullopt, min, max, FieldDisplay::editable, NumberWidget::slider_entry});
    return fields;
}

bool boxShadowSection(Options& w) {
    const std::optional<BoxShadow> before = w.box_shadow;
    if (!sectionHeader(Here::current(), before.has_value(), "box_shadow", "box_shadow not set")) {
        w.box_shadow.reset();
        return before.has_value();
    }
    BoxWidget& section = box(Here::current(), BoxInitOptions{std::nullopt, Direction::vertical}, sectionBoxOptions());
    AlignScope scope = alignScopeInit(Here::current(), 0);
    BoxShadow s = before.value_or(kBoxShadowStart);
    const FieldOptions standard = StandardFieldOptions{};
    displayStruct(Here::current(), "color", &s.color, standard, sliderEntryFields<4>(0, 255));
    displayStruct(Here::current(), "offset", &s.offset, standard, sliderEntryFields<2>(0, 30));
    numberFieldWidget(Here::current(), "fade", &s.fade, standard, scope);
    numberFieldWidget(Here::current(), "alpha", &s.alpha, standard, scope);
    numberFieldWidget(Here::current(), "shrink", &s.shrink, standard, scope);
    optionalFieldWidget(Here::current(), "corner_radius", &s.corners, standard, scope);
    alignScopeDeinit(scope);
    boxDeinit(section);
    w.box_shadow = s;
    return w.box_shadow != before;
}

void sectionGap(CallSite src = Here::current()) {
    Options o;
    o.expand = Expand::horizontal;
    o.margin = Rect{6, 6, 6, 6};
    spacer(src, o);
}

}  // namespace

// A closed section clears the font, but reports it only when there was one
// to clear: reporting every frame would store the widget's whole options as
// an override just because the page was looked at.
bool debugFontChanger(Options& working) {
    const bool was_set = working.font.has_value();
    if (!sectionHeader(Here::current(), was_set, "font", "font not set")) {
        working.font.reset();
        return was_set;
    }
    const Theme& theme = working.theme ? *working.theme : currentWindow().theme;
    Font f = was_set ? *working.font : theme.font_body;
    bool changed = !was_set;
    BoxWidget& section = box(Here::current(), BoxInitOptions{std::nullopt, Direction::vertical}, sectionBoxOptions());
    changed |= faceDropdown(f);
    changed |= sliderEntry(Here::current(), "Size: {d:0}", SliderEntryInitOptions{&f.size, std::nullopt, 4, 100, 1});
    changed |= sliderEntry(Here::current(), "Line height: {d:0.1}",
                           SliderEntryInitOptions{&f.line_height_factor, std::nullopt, 0, 10, 0.1f});
    if (changed) working.font = f;
    boxDeinit(section);
    return changed;
}

bool debugStylePage(Options& working, WidgetId colour_id) {
    Options ao;
    ao.expand = Expand::both;
    ScrollAreaWidget& area = newScrollArea(Here::current(), ScrollAreaInitOptions{}, ao);
    bool changed = backgroundRow(working);
    changed |= colourRow(working, colour_id);
    sectionGap();
    changed |= debugFontChanger(working);
    sectionGap();
    changed |= boxShadowSection(working);
    scrollAreaDeinit(area);
    return changed;
}

}  // namespace ridaz::vodi
