/*
 * Builds a strip of tab buttons from a scroll area, a focus group and a box, nested in that order
 * and closed in reverse by tabsDeinit. The baseline is stroked during tabsInit, before the first
 * button, so a selected tab paints over it. One ButtonWidget inside TabsWidget serves for each tab
 * in turn, so a tab has to be ended with buttonDeinit before the next is added. Which tab is
 * selected is not stored here: the caller passes it for each tab and acts on the returned click.
 */
#include "vodi/widgets/TabsWidget.hpp"

#include <cmath>

#include "vodi/core/Event.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/Path.hpp"
#include "vodi/widgets/LabelWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options tabs = [] {
    Options o = optionsNamed("Tabs");
    o.role = AccessibilityRole::tab_list;
    return o;
}();
}  // namespace defaults
namespace {

const Theme& themeOf(const Window& win, const Options& o) { return o.theme ? *o.theme : win.theme; }

// The baseline along the side that faces the content, under the tabs.
void drawBaseline(TabsWidget& t) {
    Window& win = currentWindow();
    const bool horizontal = t.init_opts.dir == Direction::horizontal;
    // The line runs along the bottom of a horizontal strip or the right side of a vertical one.
    // With y = 10.3 and a height of 30, snapping moves y to 9.5 and puts the line at 39.5, the
    // middle of a pixel row.
    RectPhysical r = contentScaledRect(t.scroll.hbox.wd).r;
    if (win.pixel_snap) {
        // Half-pixel positions keep the one-pixel line on one pixel row.
        if (horizontal) {
            r.x += 0.5f;
            r.w -= 1;
            r.y = std::floor(r.y) - 0.5f;
        } else {
            r.y += 0.5f;
            r.h -= 1;
            r.x = std::floor(r.x) - 0.5f;
        }
    }
    PathBuilder b;
    if (horizontal) {
        pathAppendPoint(b, Point{r.x, r.y + r.h});
        pathAppendPoint(b, Point{r.x + r.w, r.y + r.h});
    } else {
        pathAppendPoint(b, Point{r.x + r.w, r.y});
        pathAppendPoint(b, Point{r.x + r.w, r.y + r.h});
    }
    const Options& o = t.scroll.hbox.wd.options;
    const Color color = o.color_border ? *o.color_border
                                       : themeStyleColor(themeOf(win, o), o.style.value_or(StyleKind::content),
                                                         ColorKind::border);
    pathStroke(pathBuild(b), StrokeOptions{false, 1.0f, color, false, EndcapStyle::none});
}

Options tabOptions(const TabsWidget& t, bool selected) {
    const Window& win = currentWindow();
    const bool horizontal = t.init_opts.dir == Direction::horizontal;
    const Corner round{CornerKind::theme, 5, 5};
    const Corner flat{CornerKind::theme, 0, 0};
    Options o;
    // Every tab is created from the same source line in tabsAddTab, so the running count is what
    // tells their ids apart.
    o.id_extra = t.tab_count;
    o.role = AccessibilityRole::tab;
    o.label = LabelSibling::next;
    o.background = true;
    if (horizontal) {
        o.corners = Corners{round, round, flat, flat};
        o.margin = Rect{2, 0, 2, selected ? 0.0f : 1.0f};
        o.gravity_y = 1.0f;
    } else {
        o.corners = Corners{round, flat, flat, round};
        o.margin = Rect{0, 2, selected ? 0.0f : 1.0f, 2};
        o.gravity_x = 1.0f;
    }
    if (selected) {
        o.style = StyleKind::window;
        Font bold = themeOf(win, t.scroll.hbox.wd.options).font_body;
        bold.weight = FontWeight::bold;
        o.font = bold;
        // The border is left out on the content side, so no edge separates the selected tab from
        // its content.
        o.border = horizontal ? Rect{1, 1, 1, 0} : Rect{1, 1, 0, 1};
    }
    return o;
}

// The outline along the tab's three outer sides, open towards the content.
void drawTabFocus(const TabsWidget& t, const ButtonWidget& tab) {
    Window& win = currentWindow();
    const RectPhysical r = borderScaledRect(tab.wd).r;
    // A tab scrolled out of view shows no outline, so its path is not built.
    if (rectEmpty(rectIntersect(r, win.clip_rect))) return;
    const Corners corners =
        cornersScaled(tab.wd.options.corners.value_or(cornersAll(Corner{CornerKind::square, 0, 0})), win.natural_scale);
    const CornerAmounts tl = pathCornerAmounts(corners.tl, r);
    PathBuilder b;
    if (t.init_opts.dir == Direction::horizontal) {
        const CornerAmounts tr = pathCornerAmounts(corners.tr, r);
        // The path starts at the bottom right and goes round the top to the bottom left. It is
        // stroked unclosed, since closing it would draw the side that faces the content.
        pathAppendPoint(b, Point{r.x + r.w, r.y + r.h});
        pathAddCornerTopRight(b, corners.tr.kind, r, tr.rx, tr.ry, tr.rx);
        pathAddCornerTopLeft(b, corners.tl.kind, r, tl.rx, tl.ry, tl.ry);
        pathAppendPoint(b, Point{r.x, r.y + r.h});
    } else {
        const CornerAmounts bl = pathCornerAmounts(corners.bl, r);
        pathAppendPoint(b, Point{r.x + r.w, r.y});
        pathAddCornerTopLeft(b, corners.tl.kind, r, tl.rx, tl.ry, tl.ry);
        pathAddCornerBottomLeft(b, corners.bl.kind, r, bl.rx, bl.ry, bl.rx);
        pathAppendPoint(b, Point{r.x + r.w, r.y + r.h});
    }
    pathStroke(pathBuild(b), StrokeOptions{true, 2 * borderScaledRect(tab.wd).s,
                                           themeOf(win, tab.wd.options).focus, false, EndcapStyle::none});
}

}  // namespace

void tabsInit(TabsWidget& t, CallSite src, TabsInitOptions init, const Options& options) {
    t.init_opts = init;
    t.tab_count = 0;
    const bool horizontal = init.dir == Direction::horizontal;
    ScrollAreaInitOptions area;
    if (horizontal) {
        // The strip scrolls along its own direction with the bar hidden, so no bar takes room from
        // the tabs.
        area.vertical_mode = ScrollMode::off;
        area.vertical_bar = ScrollBarShow::when_needed;
        area.horizontal_mode = ScrollMode::from_children;
        area.horizontal_bar = ScrollBarShow::never;
    } else {
        area.vertical_mode = ScrollMode::from_children;
        area.vertical_bar = ScrollBarShow::never;
        area.horizontal_bar = ScrollBarShow::when_needed;
    }
    scrollAreaInit(t.scroll, src, area, optionsMergeOver(defaults::tabs, options));

    Options group;
    group.tab_index = options.tab_index;
    focusGroupInit(t.group, std::source_location::current(), FocusGroupInitOptions{false, init.dir, true}, group);

    Options bo;
    bo.expand = Expand::both;
    bo.margin = horizontal ? Rect{0, 2, 0, 0} : Rect{2, 0, 0, 0};
    boxInit(t.box, std::source_location::current(), BoxInitOptions{{}, init.dir, false}, bo);
    drawBaseline(t);
}

TabsWidget& tabs(CallSite src, TabsInitOptions init, const Options& options) {
    TabsWidget& t = widgetArenaCreate<TabsWidget>();
    tabsInit(t, src, init, options);
    return t;
}

ButtonWidget& tabsAddTab(TabsWidget& t, bool selected, const Options& options) {
    const Options o = optionsMergeOver(tabOptions(t, selected), options);
    // Raised only after tabOptions has read it, so the first tab gets 0.
    t.tab_count += 1;
    buttonInit(t.tab, std::source_location::current(), ButtonInitOptions{true, false, 0}, o);
    buttonClick(t.tab);
    buttonDrawBackground(t.tab);
    if (t.init_opts.draw_focus && widgetIsFocused(currentWindow(), t.tab.wd.id)) drawTabFocus(t, t.tab);
    return t.tab;
}

bool tabsAddTabLabel(TabsWidget& t, bool selected, std::string_view text) {
    Window& win = currentWindow();
    ButtonWidget& tab = tabsAddTab(t, selected);
    const Options& b = tab.wd.options;
    // The label takes over the button's look but not its box: margin, border, padding and
    // background belong to the button already and would otherwise apply twice. While the button
    // holds the mouse capture, the text takes the pressed colour.
    Options lo = optionsLook(b);
    lo.rotation = b.rotation;
    lo.margin = lo.border = lo.padding = Rect{};
    lo.corners = Corners{};
    lo.background = false;
    if (captured(win, tab.wd.id))
        lo.color_text = b.color_text_press ? *b.color_text_press
                        : b.color_text     ? *b.color_text
                                           : themeStyleColor(themeOf(win, b), b.style.value_or(StyleKind::content),
                                                             ColorKind::text_press);
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), text, {}, lo);
    labelDraw(label);
    labelDeinit(label);
    const bool clicked = tab.clicked;
    buttonDeinit(tab);
    return clicked;
}

void tabsDeinit(TabsWidget& t) {
    boxDeinit(t.box);
    focusGroupDeinit(t.group);
    scrollAreaDeinit(t.scroll);
    widgetArenaRelease(t);
}

}  // namespace ridaz::vodi
