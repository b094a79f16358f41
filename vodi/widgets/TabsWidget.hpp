// A strip of tab buttons in a row or a column. It scrolls along its
// direction when the tabs do not fit, is one stop in the tab order (the
// arrow keys of its direction move between the tabs), and draws a baseline
// one physical pixel thick along the side that faces the content. The
// selected tab is drawn in the window style, bold, and reaches over the
// baseline; the others stand one unit off it.
//
// The caller keeps the selected index: per frame `tabs`, then for each tab
// tabsAddTab with its content and buttonDeinit (or tabsAddTabLabel), then
// tabsDeinit.
#pragma once

#include <cstdint>
#include <string_view>

#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FocusGroupWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"

namespace ridaz::vodi {

struct TabsInitOptions {
    Direction dir = Direction::horizontal;
    bool draw_focus = true;  // the tab-shaped focus outline on the focused tab
};

struct TabsWidget {
    ScrollAreaWidget scroll;  // its outer box's WidgetData is the strip's
    FocusGroupWidget group;
    BoxWidget box;                // lays the tabs out
    std::uint64_t tab_count = 0;  // tabs added so far this frame
    ButtonWidget tab;             // the tab being built, reused for each
    TabsInitOptions init_opts;
    Pinned pinned;
};

namespace defaults {
// Role tab_list.
extern Options tabs;
}  // namespace defaults

// Creates the strip in the widget arena; the inner box is then the current parent.
TabsWidget& tabs(CallSite src, TabsInitOptions init = {}, const Options& options = {});
void tabsInit(TabsWidget& tabs, CallSite src, TabsInitOptions init, const Options& options = {});

// The tab's button, begun, click-tested and with its background drawn; the
// caller adds the content and ends it with buttonDeinit. Its `clicked` tells
// whether it was clicked this frame.
ButtonWidget& tabsAddTab(TabsWidget& tabs, bool selected, const Options& options = {});

// A tab showing a text; true when it was clicked.
bool tabsAddTabLabel(TabsWidget& tabs, bool selected, std::string_view text);

void tabsDeinit(TabsWidget& tabs);

}  // namespace ridaz::vodi
