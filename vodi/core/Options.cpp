/*
 * Combines a caller's options with a widget kind's defaults and derives values from the result:
 * the outer minimum size and the final corners. Merging goes through a set of `over` overloads
 * that decide what counts as set for each sort of field. The role names are built from the same
 * list as the enumeration.
 */
#include "vodi/core/Options.hpp"

#include <iterator>

#include "core/foundation/Error.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {

namespace {
// The list is expanded in the enumeration's order, so a role's value is its index here.
constexpr std::string_view kRoleNames[] = {
#define VODI_ROLE_NAME(name) #name,
    VODI_ACCESSIBILITY_ROLES(VODI_ROLE_NAME)
#undef VODI_ROLE_NAME
};
// A role added to the list also needs kAccessibilityRoleCount raised, or the build stops here.
static_assert(std::size(kRoleNames) == kAccessibilityRoleCount);
}  // namespace

std::string_view roleName(AccessibilityRole role) {
    const auto i = static_cast<std::size_t>(role);
    require(i < std::size(kRoleNames), "invalid enum value");
    return kRoleNames[i];
}

namespace {
// What matters is whether a value is present, not what it is: a caller's false or 0 replaces the
// default.
template <class T>
void over(std::optional<T>& field, const std::optional<T>& caller) {
    if (caller) field = caller;
}
// An explicit none counts as set and so removes a default image.
void over(NinepatchRef& field, const NinepatchRef& caller) {
    if (caller.isSet()) field = caller;
}
// Null means unset, so a caller cannot clear a default pointer by passing null.
template <class T>
void over(T*& field, T* caller) {
    if (caller) field = caller;
}
}  // namespace

Options optionsMergeOver(const Options& defaults, const Options& caller) {
    // Starts from the defaults, so a field added to Options needs its own line below, or the
    // caller's value for it is lost.
    Options o = defaults;
    over(o.id_extra, caller.id_extra);
    over(o.tag, caller.tag);
    over(o.name, caller.name);
    over(o.role, caller.role);
    over(o.label, caller.label);
    over(o.rect, caller.rect);
    over(o.expand, caller.expand);
    over(o.gravity_x, caller.gravity_x);
    over(o.gravity_y, caller.gravity_y);
    over(o.tab_index, caller.tab_index);
    over(o.color_fill, caller.color_fill);
    over(o.color_fill_hover, caller.color_fill_hover);
    over(o.color_fill_press, caller.color_fill_press);
    over(o.color_text, caller.color_text);
    over(o.color_text_hover, caller.color_text_hover);
    over(o.color_text_press, caller.color_text_press);
    over(o.color_border, caller.color_border);
    over(o.style, caller.style);
    over(o.font, caller.font);
    over(o.rotation, caller.rotation);
    over(o.margin, caller.margin);
    over(o.border, caller.border);
    over(o.padding, caller.padding);
    over(o.corners, caller.corners);
    over(o.min_size_content, caller.min_size_content);
    over(o.max_size_content, caller.max_size_content);
    over(o.background, caller.background);
    over(o.box_shadow, caller.box_shadow);
    over(o.theme, caller.theme);
    over(o.ninepatch_fill, caller.ninepatch_fill);
    over(o.ninepatch_hover, caller.ninepatch_hover);
    over(o.ninepatch_press, caller.ninepatch_press);
    over(o.data_out, caller.data_out);
    return o;
}

Size optionsOuterMinSize(const Options& options) {
    Size s = options.min_size_content.value_or(Size{});
    // Unset sides add nothing. Content of 100 x 20 with 5 of padding, 1 of border and 2 of margin
    // on each side gives 116 x 36.
    for (const std::optional<Rect>* side : {&options.padding, &options.border, &options.margin}) {
        if (!*side) continue;
        s.w += (*side)->x + (*side)->w;
        s.h += (*side)->y + (*side)->h;
    }
    return s;
}

Corners cornersResolve(const Corners& corners, const Theme& theme) {
    auto one = [&](Corner c) {
        // One pass only: the theme's kind is taken as it is. With default radii of 6, a theme
        // corner with rx -1 and y 4 ends up with 6 and 4.
        if (c.kind != CornerKind::theme) return c;
        const Corner& d = theme.default_corner;
        c.kind = d.kind;
        if (c.rx == -1.0f) c.rx = d.rx;
        if (c.y == -1.0f) c.y = d.y;
        return c;
    };
    return Corners{one(corners.tl), one(corners.tr), one(corners.br), one(corners.bl)};
}

Corners cornersResolve(const Corners& corners, const Theme* theme) {
    // The current window is asked for only when no theme was given.
    return cornersResolve(corners, theme ? *theme : currentWindow().theme);
}

}  // namespace ridaz::vodi
