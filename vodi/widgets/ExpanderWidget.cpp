/*
 * Builds a header row as a horizontal box, settles this frame's open state, then draws the
 * background, arrow and label from it. The click is handled before any drawing, so the arrow and
 * the returned value already agree with a toggle made in the same frame. The section's content is
 * not built here; the caller acts on the result.
 */
#include "vodi/widgets/ExpanderWidget.hpp"

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options expander = [] {
    Options o = optionsNamed("Expander");
    o.padding = Rect{4, 4, 4, 4};
    o.role = AccessibilityRole::group;
    return o;
}();
}  // namespace defaults

bool expander(CallSite src, std::string_view text, bool* expanded, bool default_expanded) {
    Window& win = currentWindow();
    Options o = defaults::expander;
    o.font = win.theme.font_heading;
    o.expand = Expand::horizontal;
    BoxWidget& row = box(src, BoxInitOptions{{}, Direction::horizontal, false}, o);
    WidgetData& wd = row.wd;
    tabIndexSetEx(wd.id, wd.options.tab_index, wd.rect_scale);
    bool state = expanded ? *expanded : dataGet<bool>(wd.id, kExpandedKey).value_or(default_expanded);

    ClickOptions click;
    bool hovered = false;
    click.hovered = &hovered;
    click.hover_cursor = Cursor::hand;
    if (clickedEx(wd, click)) {
        state = !state;
        if (expanded) *expanded = state;
    }
    widgetPaintBorderAndFill(wd);
    if (widgetIsFocused(win, wd.id)) widgetDataDrawFocusRing(wd);

    Options io;
    io.gravity_y = 0.5f;
    io.role = AccessibilityRole::none;
    if (state)
        showIcon("down_arrow", kIconDownArrow, io, std::source_location::current());
    else
        showIcon("right_arrow", kIconRightArrow, io, std::source_location::current());

    // The row has already applied its own margin, border, padding and fill, so the label clears
    // them rather than adding them a second time.
    Options lo = optionsLook(wd.options);
    lo.margin = Rect{};
    lo.border = Rect{};
    lo.padding = Rect{};
    lo.background = false;
    lo.label = AccessibleLabel{LabelForId{wd.id}};
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), text, LabelInitOptions{{}, {}, Point{0, 0}, true, {}}, lo);
    labelDraw(label);
    labelDeinit(label);

    // Stored even when the caller owns the flag, so a later call without one continues from this
    // state, not from default_expanded. wd lives inside row, hence the write before boxDeinit.
    dataSet(wd.id, kExpandedKey, state);
    boxDeinit(row);
    return state;
}

}  // namespace ridaz::vodi
