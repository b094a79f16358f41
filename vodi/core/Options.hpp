// The options record through which a caller tells a widget how to look and
// where to go, merged field by field over the widget kind's defaults.
//
// Every field is optional and "unset" always means "take the default", never
// zero. Sections: enumerations, the records fields use, the options record,
// and the operations (merge, outer minimum size, corner resolution).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "vodi/core/Color.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/WidgetId.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Theme;
struct WidgetData;

// ---- Enumerations ---------------------------------------------------------

// How a widget takes spare space; ratio keeps its minimum size's aspect.
enum class Expand : std::uint8_t { none = 0, horizontal = 1, vertical = 2, both = 3, ratio = 4 };

// Which colour style of the theme a widget uses.
enum class StyleKind : std::uint8_t { content = 0, window = 1, control = 2, highlight = 3, err = 4, app1 = 5, app2 = 6, app3 = 7 };

// Which colour a widget asks for.
enum class ColorKind : std::uint8_t { text = 0, text_hover = 1, text_press = 2, fill = 3, fill_hover = 4, fill_press = 5, border = 6 };

// Accessibility roles, carried for the debug window and printed by name; the
// core itself never reads them.
#define VODI_ACCESSIBILITY_ROLES(X) \
    X(none) X(unknown) X(text_run) X(cell) X(label) X(image) X(link) X(row) X(list_item) \
    X(list_marker) X(tree_item) X(list_box_option) X(menu_item) X(menu_list_option) \
    X(paragraph) X(generic_container) X(check_box) X(radio_button) X(text_input) X(button) \
    X(default_button) X(pane) X(row_header) X(column_header) X(row_group) X(list) X(table) \
    X(layout_table_cell) X(layout_table_row) X(layout_table) X(ak_switch) X(menu) \
    X(multiline_text_input) X(search_input) X(date_input) X(date_time_input) X(week_input) \
    X(month_input) X(time_input) X(email_input) X(number_input) X(password_input) \
    X(phone_number_input) X(url_input) X(abbr) X(alert) X(alert_dialog) X(application) \
    X(article) X(audio) X(banner) X(blockquote) X(canvas) X(caption) X(caret) X(code) \
    X(color_well) X(combo_box) X(editable_combo_box) X(complementary) X(comment) \
    X(content_deletion) X(content_insertion) X(content_info) X(definition) \
    X(description_list) X(details) X(dialog) X(disclosure_triangle) X(document) \
    X(embedded_object) X(emphasis) X(feed) X(figure_caption) X(figure) X(footer) X(form) \
    X(grid) X(grid_cell) X(group) X(header) X(heading) X(iframe) X(iframe_presentational) \
    X(ime_candidate) X(keyboard) X(legend) X(line_break) X(list_box) X(log) X(main) X(mark) \
    X(marquee) X(math) X(menu_bar) X(menu_item_check_box) X(menu_item_radio) \
    X(menu_list_popup) X(meter) X(navigation) X(note) X(plugin_object) X(progress_indicator) \
    X(radio_group) X(region) X(root_web_area) X(ruby) X(ruby_annotation) X(scroll_bar) \
    X(scroll_view) X(search) X(section) X(section_footer) X(section_header) X(slider) \
    X(spin_button) X(splitter) X(status) X(strong) X(suggestion) X(svg_root) X(tab) \
    X(tab_list) X(tab_panel) X(term) X(time) X(timer) X(title_bar) X(toolbar) X(tooltip) \
    X(tree) X(tree_grid) X(video) X(web_view) X(window) X(pdf_actionable_highlight) \
    X(pdf_root) X(graphics_document) X(graphics_object) X(graphics_symbol) X(doc_abstract) \
    X(doc_acknowledgements) X(doc_afterword) X(doc_appendix) X(doc_back_link) \
    X(doc_biblio_entry) X(doc_bibliography) X(doc_biblio_ref) X(doc_chapter) X(doc_colophon) \
    X(doc_conclusion) X(doc_cover) X(doc_credit) X(doc_credits) X(doc_dedication) \
    X(doc_endnote) X(doc_endnotes) X(doc_epigraph) X(doc_epilogue) X(doc_errata) \
    X(doc_example) X(doc_footnote) X(doc_foreword) X(doc_glossary) X(doc_gloss_ref) \
    X(doc_index) X(doc_introduction) X(doc_note_ref) X(doc_notice) X(doc_page_break) \
    X(doc_page_footer) X(doc_page_header) X(doc_page_list) X(doc_part) X(doc_preface) \
    X(doc_prologue) X(doc_pullquote) X(doc_qna) X(doc_subtitle) X(doc_tip) X(doc_toc) \
    X(list_grid) X(terminal)

enum class AccessibilityRole : std::uint8_t {
#define VODI_ROLE_ENUMERATOR(name) name,
    VODI_ACCESSIBILITY_ROLES(VODI_ROLE_ENUMERATOR)
#undef VODI_ROLE_ENUMERATOR
};

inline constexpr std::size_t kAccessibilityRoleCount = 183;

// The role's name as listed, from a constant table; a byte outside the
// enumeration stops the process with "invalid enum value".
std::string_view roleName(AccessibilityRole role);

// ---- Records used by fields -----------------------------------------------

// A drop shadow under the widget; lengths in natural units.
struct BoxShadow {
    Color color;
    std::optional<Corners> corners;  // the widget's corners when unset
    float shrink = 0;
    Point offset;
    float fade = 0;
    float alpha = 1;  // at most 1 scales the colour's alpha; above 1 leaves it
    friend bool operator==(const BoxShadow&, const BoxShadow&) = default;
};

// The accessible label: by another widget's id, for another widget, the
// label widget before or after, or a text.
enum class LabelSibling : std::uint8_t { prev = 0, next = 1 };
struct LabelById {
    std::optional<WidgetId> id;
    friend bool operator==(const LabelById&, const LabelById&) = default;
};
struct LabelForId {
    std::optional<WidgetId> id;
    friend bool operator==(const LabelForId&, const LabelForId&) = default;
};
using AccessibleLabel = std::variant<LabelById, LabelForId, LabelSibling, std::string_view>;

// A ninepatch option has three states, so that a caller can switch off a
// default image: unset (keep the default), explicitly none, or an image.
struct NinepatchRef {
    enum class State : std::uint8_t { unset, none, set };
    State state = State::unset;
    const Ninepatch* image = nullptr;

    static NinepatchRef none() { return {State::none, nullptr}; }
    static NinepatchRef of(const Ninepatch& n) { return {State::set, &n}; }
    bool isSet() const { return state != State::unset; }
    friend bool operator==(const NinepatchRef&, const NinepatchRef&) = default;
};

// ---- The options record ---------------------------------------------------

// Texts are views: options live for one frame and callers pass constants or
// texts that outlive the frame.
struct Options {
    std::optional<std::uint64_t> id_extra;
    std::optional<std::string_view> tag;
    std::optional<std::string_view> name;
    std::optional<AccessibilityRole> role;
    std::optional<AccessibleLabel> label;
    std::optional<Rect> rect;
    std::optional<Expand> expand;
    std::optional<float> gravity_x;
    std::optional<float> gravity_y;
    std::optional<std::uint16_t> tab_index;
    std::optional<Color> color_fill;
    std::optional<Color> color_fill_hover;
    std::optional<Color> color_fill_press;
    std::optional<Color> color_text;
    std::optional<Color> color_text_hover;
    std::optional<Color> color_text_press;
    std::optional<Color> color_border;
    std::optional<StyleKind> style;
    std::optional<Font> font;
    std::optional<float> rotation;
    std::optional<Rect> margin;   // left, top, right, bottom
    std::optional<Rect> border;
    std::optional<Rect> padding;
    std::optional<Corners> corners;
    std::optional<Size> min_size_content;
    std::optional<Size> max_size_content;
    std::optional<bool> background;
    std::optional<BoxShadow> box_shadow;

    // References, left out of the printed record literal.
    const Theme* theme = nullptr;
    NinepatchRef ninepatch_fill;
    NinepatchRef ninepatch_hover;
    NinepatchRef ninepatch_press;
    WidgetData* data_out = nullptr;
};

inline constexpr float kMaxSizeContentUnset = 2'000'000;

// ---- Operations -----------------------------------------------------------

// Every field the caller set replaces the default's; compound fields are
// replaced whole, never combined.
Options optionsMergeOver(const Options& defaults, const Options& caller);

// min_size_content plus padding, border and margin on both sides.
Size optionsOuterMinSize(const Options& options);

// Theme corners take the theme's default corner kind, and each radius that is
// exactly -1 the theme's radius; other corners are left as they are.
Corners cornersResolve(const Corners& corners, const Theme& theme);
// The same with the options' theme when given, else the current window's.
Corners cornersResolve(const Corners& corners, const Theme* theme);

}  // namespace ridaz::vodi
