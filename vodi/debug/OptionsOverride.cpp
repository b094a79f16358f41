#include "vodi/debug/OptionsOverride.hpp"

#include <array>
#include <new>
#include <optional>
#include <utility>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/debug/Debug.hpp"
#include "vodi/debug/InfoPage.hpp"
#include "vodi/debug/LayoutPage.hpp"
#include "vodi/debug/OptionsLiteral.hpp"
#include "vodi/debug/StylePage.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingTooltipWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/MenuWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/TabsWidget.hpp"

namespace ridaz::vodi {

// ---- Storing ------------------------------------------------------------------------

namespace {

// Copies the texts first: `options` may point into the override it replaces,
// and a copy that fails leaves the override as it was.
void overrideAssign(OptionsOverride& o, const Options& options, const CallSite& src) {
    std::optional<std::string> name = options.name ? std::optional<std::string>(*options.name) : std::nullopt;
    std::optional<std::string> tag = options.tag ? std::optional<std::string>(*options.tag) : std::nullopt;
    const auto* label_text = options.label ? std::get_if<std::string_view>(&*options.label) : nullptr;
    std::optional<std::string> label = label_text ? std::optional<std::string>(*label_text) : std::nullopt;
    o.options = options;
    o.options.data_out = nullptr;  // the call that asked for the copy is over
    o.src = src;
    // Moves from here on: nothing below can fail half way.
    o.name = name ? std::move(*name) : std::string();
    o.tag = tag ? std::move(*tag) : std::string();
    o.label_text = label ? std::move(*label) : std::string();
    if (name) o.options.name = o.name;
    if (tag) o.options.tag = o.tag;
    if (label) o.options.label = AccessibleLabel(std::string_view(o.label_text));
}

}  // namespace

void optionsOverrideStore(OptionsOverrideMap& map, WidgetId id, const Options& options, const CallSite& src) {
    try {
        overrideAssign(map.try_emplace(id).first->second, options, src);
    } catch (const std::bad_alloc&) {
        // A half-made entry would replace the widget's options with nothing.
        if (auto it = map.find(id); it != map.end() && it->second.src.line == 0) map.erase(it);
        logCallSiteError("optionsEditor", Error::OutOfMemory,
                         "Could not add the override options for " + hexId(id) + " " +
                             std::string(options.name.value_or("???")));
    }
}

std::string allocPrintWidgetLine(WidgetId id, std::string_view name, std::uint64_t id_extra) {
    return hexId(id) + " " + std::string(name) + " (+" + std::to_string(id_extra) + ")";
}

// ---- The options editor ---------------------------------------------------------------

namespace {

// The editor's pages in tab order. A page edits the working options in place
// and returns true when it changed them; the page index in the data store is
// the place in this table.
struct DebugPage {
    std::string_view label;
    bool (*draw)(Options& working, WidgetId editor_box, const WidgetData& chosen);
};

// Shows what the widget registered with, never the working copy, and changes nothing.
bool infoPage(Options&, WidgetId, const WidgetData& chosen) {
    debugInfoPage(chosen);
    return false;
}

// Style keeps its colour tab under the editor box; it has no use for the
// registered record, which only the Layout page's switches start from.
bool stylePage(Options& working, WidgetId editor_box, const WidgetData&) {
    return debugStylePage(working, editor_box);
}

constexpr std::array<DebugPage, 3> kPages{{
    {"Layout", debugLayoutPage},
    {"Style", stylePage},
    {"Info", infoPage},
}};

// The copy icon with its tooltip; true when clicked.
bool copyButton(std::string_view name, Options options, CallSite src = std::source_location::current()) {
    WidgetData wd;
    options.data_out = &wd;
    const bool clicked = buttonIcon(src, name, kIconCopy, options);
    copyOptionsTooltip(std::source_location::current(), borderScaledRect(wd).r);
    return clicked;
}

}  // namespace

void debugOptionsEditor(Window&, const WidgetData& chosen) {
    Debug& d = debugState();
    auto stored = d.options_overrides.find(chosen.id);
    Options working = stored != d.options_overrides.end() ? stored->second.options : chosen.options;

    const std::string_view name = chosen.options.name.value_or("???");
    std::string header;
    try {
        header = allocPrintWidgetLine(chosen.id, name, chosen.options.id_extra.value_or(0));
    } catch (const std::bad_alloc&) {
        header.clear();
    }
    FloatingWindowWidget& fw =
        debugFloatingWindow(header.empty() ? name : std::string_view(header), d.options_editor_open, Options{});

    Options bo;
    bo.name = "Editor Box";
    bo.expand = Expand::both;
    BoxWidget& editor = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical}, bo);
    std::uint8_t& page = *dataGetPtrDefault<std::uint8_t>(editor.wd.id, "Tab", 0);

    Options to;
    to.expand = Expand::horizontal;
    TabsWidget& strip = tabs(std::source_location::current(), TabsInitOptions{}, to);
    Options co;
    co.gravity_x = 1;
    if (copyButton("Copy Options", co)) copyOptionsToClipboard(chosen.id, working);
    for (std::size_t i = 0; i < kPages.size(); ++i)
        if (tabsAddTabLabel(strip, page == i, kPages[i].label)) page = static_cast<std::uint8_t>(i);
    tabsDeinit(strip);

    bool changed = false;
    if (page < kPages.size()) changed = kPages[page].draw(working, editor.wd.id, chosen);
    boxDeinit(editor);
    if (changed) optionsOverrideStore(d.options_overrides, chosen.id, working, chosen.src);
    floatingWindowDeinit(fw);
}

// ---- The list of overrides ---------------------------------------------------------------

namespace {

// The override's widget line and where it was made; the row's button picks it.
void overrideRowButton(Window& win, Debug& d, WidgetId id, const OptionsOverride& o) {
    ButtonWidget b;
    Options bo;
    bo.expand = Expand::horizontal;
    buttonInit(b, std::source_location::current(), ButtonInitOptions{}, bo);
    buttonClick(b);
    buttonDrawBackground(b);

    Options vo;
    vo.expand = Expand::both;
    if (captured(win, b.wd.id)) {
        vo.background = true;
        vo.color_fill = themeStyleColor(win.theme, StyleKind::content, ColorKind::fill_press);
    }
    BoxWidget& lines = box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical}, vo);
    Options lo;
    lo.padding = Rect{1, 1, 1, 1};
    const std::string first =
        allocPrintWidgetLine(id, o.options.name.value_or("???"), o.options.id_extra.value_or(0));
    LabelWidget l1;
    labelInitNoFmt(l1, std::source_location::current(), first, {}, lo);
    labelDraw(l1);
    labelDeinit(l1);
    Font small = win.theme.font_body;
    small.size -= 3;
    lo.font = small;
    const std::string second = std::string(o.src.file) + ":" + std::to_string(o.src.line);
    LabelWidget l2;
    labelInitNoFmt(l2, std::source_location::current(), second, {}, lo);
    labelDraw(l2);
    labelDeinit(l2);
    boxDeinit(lines);

    if (b.clicked) d.widget_id = id;
    buttonDeinit(b);
}

}  // namespace

void debugOverridesWindow(Window& win) {
    Debug& d = debugState();
    Options wo;
    wo.min_size_content = Size{300, 200};
    FloatingWindowWidget& fw = debugFloatingWindow("Options overrides", d.overrides_open, wo);

    Options so;
    so.expand = Expand::both;
    so.min_size_content = Size{0, 200};
    ScrollAreaWidget& area = newScrollArea(std::source_location::current(), ScrollAreaInitOptions{}, so);
    MenuWidget menu;
    Options mo;
    mo.expand = Expand::horizontal;
    menuInit(menu, std::source_location::current(), MenuInitOptions{{}, Direction::vertical}, mo);

    // Removed after the walk: the rows read the map while they draw.
    std::optional<WidgetId> remove;
    for (const auto& [id, o] : d.options_overrides) {
        Options ro;
        ro.id_extra = id;
        ro.expand = Expand::horizontal;
        BoxWidget& row = box(std::source_location::current(), BoxInitOptions{}, ro);
        WidgetData reset_wd;
        Options io;
        io.gravity_y = 0.5f;
        io.data_out = &reset_wd;
        if (buttonIcon(std::source_location::current(), "Reset Option Override", kIconReset, io)) remove = id;
        FloatingTooltipInitOptions ti;
        ti.active_rect = borderScaledRect(reset_wd).r;
        tooltip(std::source_location::current(), ti, "Remove the override");
        Options co;
        co.gravity_y = 0.5f;
        if (copyButton("Copy Option Override", co)) copyOptionsToClipboard(id, o.options);
        overrideRowButton(win, d, id, o);
        boxDeinit(row);
    }
    if (remove) d.options_overrides.erase(*remove);

    menuDeinit(menu);
    scrollAreaDeinit(area);
    floatingWindowDeinit(fw);
}

}  // namespace ridaz::vodi
