/*
 * Shows the current choice as a button and, once that is activated, a popup list placed so that
 * the selected choice lies over the button. Each frame runs dropdownInit, then dropdownDropped,
 * then one add call per choice if it returned true, then dropdownDeinit. The choices are measured
 * as they are added, and the height above the selected one is stored for a later frame's
 * dropdownInit, which hands it to the popup's placement. The two dropdown functions at the end
 * wrap this whole sequence for a plain list of texts.
 */
#include "vodi/widgets/DropdownWidget.hpp"

#include <algorithm>
#include <cmath>

#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/ToolkitIcons.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/IconWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"

namespace ridaz::vodi {

namespace defaults {
Options dropdown = [] {
    Options o = optionsNamed("Dropdown");
    o.margin = Rect{4, 4, 4, 4};
    o.padding = Rect{6, 6, 6, 6};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::control;
    o.background = true;
    return o;
}();
}  // namespace defaults
namespace {

constexpr std::string_view kDropAdjustKey = "drop_adjust";
constexpr std::string_view kEatMouseUpKey = "eat_mouse_up";
constexpr std::string_view kDragScrollKey = "drag_scroll";

// The text colour at 65 % of its opacity, for what stands for no choice.
Color dimmedText(const Options& o) {
    Color c = optionsResolveColor(o, ColorKind::text);
    // Only the opacity changes: 255 becomes 165.75, rounded to 166. The clamp keeps the value in
    // range for the 8-bit cast.
    c.a = static_cast<std::uint8_t>(std::clamp(std::round(c.a * 0.65f), 0.0f, 255.0f));
    return c;
}

void buttonContent(DropdownWidget& dd) {
    const DropdownInitOptions& init = dd.init_opts;
    // A selection wins over the placeholder. With neither text to show, the button stays empty,
    // without its triangle too.
    const bool placeholder = !init.selected && init.placeholder;
    const std::optional<std::string_view> text = placeholder ? init.placeholder : init.label;
    if (!text) return;
    const Options look = menuItemContentOptions(dd.item);
    Options row = optionsLook(look);
    row.expand = Expand::both;
    BoxWidget& b = box(std::source_location::current(), BoxInitOptions{}, row);
    Options lo = optionsLook(look);
    lo.gravity_y = 0.5f;
    if (placeholder) lo.color_text = dimmedText(look);
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), *text, {}, lo);
    labelDraw(label);
    labelDeinit(label);
    Options gap;
    // Keeps the text and the triangle apart when the button is no wider than its content.
    gap.min_size_content = Size{6, 0};
    spacer(std::source_location::current(), gap);
    Options io = optionsLook(look);
    io.gravity_x = 1.0f;
    io.gravity_y = 0.5f;
    showIcon("dropdown_triangle", kIconDropdownTriangle, io, std::source_location::current());
    boxDeinit(b);
}

// While the button is held past the list's top or bottom edge, within its
// width, the list scrolls toward the pointer.
void dragScroll(FloatingMenuWidget& popup, const MouseEvent& m) {
    if (buttonIsTouch(m.button)) return;
    const RectPhysical c = contentScaledRect(popup.wd).r;
    if (m.point.x < c.x || m.point.x > c.x + c.w) return;
    // Inside the list's height there is nothing to scroll; only a pointer above or below it gets
    // further.
    if (m.point.y > c.y && m.point.y < c.y + c.h) return;
    // Only a motion scrolls. A position event asks for another frame instead, so the list is
    // looked at again while the pointer stays outside.
    if (m.action == MouseAction::motion)
        processScrollDrag(ScrollDragOptions{m.point, RectPhysical{m.point.x, m.point.y, 0, 0}});
    else
        refresh(nullptr, std::source_location::current(), popup.wd.id);
}

}  // namespace

void dropdownInit(DropdownWidget& dd, CallSite src, const DropdownInitOptions& init, const Options& options) {
    dd.options = optionsMergeOver(defaults::dropdown, options);
    dd.init_opts = init;
    dd.popup = nullptr;
    dd.count = 0;
    dd.offset = 0;
    dd.has_prev_choice = false;
    // True until a choice without a known size is met; the first choice has none above it to
    // measure.
    dd.heights_known = true;
    dd.first_drop_frame = false;

    // The menu takes the dropdown's place; the button takes its look.
    Options mo = dd.options;
    // What is cleared here is left to the item below, which keeps the tab stop, spacing and
    // background. Leaving it on both would apply the spacing twice and make two tab stops.
    mo.tab_index.reset();
    mo.role.reset();
    mo.margin = mo.border = mo.padding = Rect{};
    mo.background = false;
    mo.box_shadow.reset();
    menuInit(dd.menu, src, MenuInitOptions{std::nullopt, Direction::horizontal, true}, mo);
    Options io = dd.options;
    // The menu has used these to place and identify the dropdown; the item sits inside it and must
    // not be placed by them again.
    io.name.reset();
    io.rect.reset();
    io.gravity_x.reset();
    io.gravity_y.reset();
    io.id_extra.reset();
    io.role = AccessibilityRole::combo_box;
    menuItemInit(dd.item, std::source_location::current(), MenuItemInitOptions{true, false, true}, io);
    menuItemProcessEvents(dd.item);
    menuItemDrawBackground(dd.item);
    // Stored under the menu's id, so it can be read only after menuInit. Zero, before any
    // measurement, puts the first choice over the button.
    dd.drop_adjust = dataGet<float>(dd.menu.wd.id, kDropAdjustKey).value_or(0);
    buttonContent(dd);
}

bool dropdownDropped(DropdownWidget& dd) {
    // A second call in the same frame finds the popup open and does not build another.
    if (dd.popup) return true;
    const std::optional<Rect> r = menuItemActivatedRect(dd.item);
    if (!r) return false;
    Window& win = currentWindow();
    const Widget parent = dd.item.wd.parent;
    // The parent's scale relative to the window's: 3 in a window of natural scale 2 gives 1.5.
    const float s = parent.ops->scaledRectFor(parent.self, Rect{}).s / win.natural_scale;
    // Both are dereferenced, so the floating menu defaults must keep a border and a padding set.
    const Rect& b = *defaults::floating_menu.border;
    const Rect& p = *defaults::floating_menu.padding;
    FloatingMenuInitOptions init;
    // Moved back by the popup's border and padding, so that its content and not its frame meets
    // the button, and up by the choices above the selected one. With s 1, border 1, padding 4,
    // drop_adjust 40 and a button at (100, 200), the popup starts at (95, 155).
    init.from = Rect{r->x - s * (b.x + p.x), r->y - s * (b.y + p.y) - s * dd.drop_adjust, r->w, r->h};
    init.avoid = Avoid::none;
    Options po;
    po.min_size_content = Size{r->w, r->h};
    FloatingMenuWidget& popup = newFloatingMenu(std::source_location::current(), init, po);
    dd.popup = &popup;
    const WidgetId id = popup.wd.id;
    // No recorded size means the popup was not there before; the selected choice takes the focus
    // only in that case.
    dd.first_drop_frame = trackingPeek(win.min_sizes, id) == nullptr;
    // Hovering a choice focuses it at once.
    popup.menu.submenu_active = true;

    // Both flags are kept under the popup's id, and the fallbacks describe a list that has just
    // opened: swallow the next release, do not scroll yet.
    bool eat_mouse_up = dataGet<bool>(id, kEatMouseUpKey).value_or(true);
    bool drag_scroll = dataGet<bool>(id, kDragScrollKey).value_or(false);
    const EventTargetOptions target{id, std::nullopt, std::nullopt, borderScaledRect(popup.wd).r, false};
    for (Event& e : win.events) {
        const MouseEvent* m = e.mouse();
        if (!m) continue;
        // Runs before the target test, because the pointer it cares about is outside the popup's
        // rectangle.
        if (drag_scroll && (m->action == MouseAction::motion || m->action == MouseAction::position))
            dragScroll(popup, *m);
        if (!eventTargetsWidget(win, e, target)) continue;
        const bool left_or_touch = m->button == MouseButton::left || buttonIsTouch(m->button);
        // A press or motion over the list shows that the pointer is in use there, so the next
        // release may choose. This lets one press, drag and release pick a choice.
        if ((m->action == MouseAction::press && left_or_touch) || m->action == MouseAction::motion) {
            eat_mouse_up = false;
            dataSet(id, kEatMouseUpKey, false);
            if (!drag_scroll) {
                drag_scroll = true;
                dataSet(id, kDragScrollKey, true);
            }
        } else if (m->action == MouseAction::release && left_or_touch && eat_mouse_up) {
            // The release of the click that opened the list chooses nothing.
            eventMarkHandled(e);
            eat_mouse_up = false;
            dataSet(id, kEatMouseUpKey, false);
        }
    }
    return true;
}

// Returns the one item record that all choices share: the caller must end it with menuItemDeinit
// before adding the next choice.
MenuItemWidget& dropdownAddChoice(DropdownWidget& dd) {
    Window& win = currentWindow();
    // Adds the previous choice's height, so offset is the top of the choice about to be added:
    // with heights of 20, the third one starts at 40.
    if (dd.has_prev_choice) {
        const Size* h = trackingPeek(win.min_sizes, dd.prev_choice);
        if (h)
            dd.offset += h->h;
        else
            dd.heights_known = false;
    }
    Options co = optionsLook(dd.options);
    // All choices come from the same source location below; the running number keeps their ids
    // apart.
    co.id_extra = dd.count;
    co.expand = Expand::horizontal;
    menuItemInit(dd.choice_item, std::source_location::current(), MenuItemInitOptions{}, co);
    dd.prev_choice = dd.choice_item.wd.id;
    dd.has_prev_choice = true;
    menuItemProcessEvents(dd.choice_item);
    menuItemDrawBackground(dd.choice_item);

    // Without a selection the first choice stands in for it: it gets the focus and its offset is
    // 0.
    const std::size_t selected = dd.init_opts.selected.value_or(0);
    if (dd.count == selected && dd.popup) {
        if (dd.first_drop_frame) setFocusedWidget(win, dd.choice_item.wd.id, std::nullopt, std::nullopt);
        // Measured whenever the heights of the choices above it are known,
        // not only in the list's first frame: a list opened again right after
        // it closed still has its size then, and a stale offset from the last
        // selection would put another choice over the button.
        if (dd.heights_known && dd.offset != dd.drop_adjust) {
            dataSet(dd.menu.wd.id, kDropAdjustKey, dd.offset);
            refresh(nullptr, std::source_location::current(), dd.popup->wd.id);
        }
    }
    dd.count += 1;
    return dd.choice_item;
}

bool dropdownAddChoiceLabel(DropdownWidget& dd, std::string_view text, const Options& label_options) {
    MenuItemWidget& it = dropdownAddChoice(dd);
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), text, {},
                   optionsMergeOver(menuItemContentOptions(it), label_options));
    labelDraw(label);
    labelDeinit(label);
    // Read before the item ends. The item is ended whether or not it was chosen, as the next
    // choice reuses it.
    const bool chosen = menuItemActivatedRect(it).has_value();
    if (chosen) menuClose(dd.menu);
    menuItemDeinit(it);
    return chosen;
}

// Ends the parts in the reverse of the order they began: popup, item, menu.
void dropdownDeinit(DropdownWidget& dd) {
    if (dd.popup) {
        floatingMenuDeinit(*dd.popup);
        dd.popup = nullptr;
    }
    menuItemDeinit(dd.item);
    menuDeinit(dd.menu);
}

namespace {

// The one-call form over texts: `selected` counts the clearing entry when
// there is one. The chosen list index, if any.
std::optional<std::size_t> dropdownOver(CallSite src, std::span<const std::string_view> entries,
                                        const DropdownInitOptions& init, bool clearing_entry, const Options& options) {
    DropdownWidget& dd = widgetArenaCreate<DropdownWidget>();
    dropdownInit(dd, src, init, options);
    std::optional<std::size_t> chosen;
    if (dropdownDropped(dd)) {
        if (clearing_entry) {
            Options dim;
            dim.color_text = dimmedText(dd.options);
            if (dropdownAddChoiceLabel(dd, kSelectPlaceholder, dim)) chosen = 0;
        }
        // Rows are numbered with the clearing entry as 0, so entry 2 is then row 3. The loop runs
        // on after a hit, and the list is still built in full.
        const std::size_t first = clearing_entry ? 1 : 0;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (dropdownAddChoiceLabel(dd, entries[i])) chosen = i + first;
    }
    dropdownDeinit(dd);
    widgetArenaRelease(dd);
    return chosen;
}

}  // namespace

bool dropdown(CallSite src, std::span<const std::string_view> entries, std::size_t& choice, const Options& options) {
    // An empty list fails here too, since no index is below zero entries.
    require(choice < entries.size(), "dropdown: the choice is not one of the entries");
    DropdownInitOptions init;
    init.label = entries[choice];
    init.selected = choice;
    const std::optional<std::size_t> chosen = dropdownOver(src, entries, init, false, options);
    // On false, choice is untouched. Picking the entry already selected still returns true.
    if (!chosen) return false;
    choice = *chosen;
    return true;
}

bool dropdown(CallSite src, std::span<const std::string_view> entries, std::optional<std::size_t>& choice,
              const Options& options) {
    require(!choice || *choice < entries.size(), "dropdown: the choice is not one of the entries");
    DropdownInitOptions init;
    if (choice) {
        init.label = entries[*choice];
        // Shifted by one for the clearing entry, which is row 0; the result is shifted back below.
        init.selected = *choice + 1;
    } else {
        init.placeholder = kSelectPlaceholder;
    }
    const std::optional<std::size_t> chosen = dropdownOver(src, entries, init, true, options);
    if (!chosen) return false;
    // Row 0 clears the choice; row 3 becomes entry 2.
    choice = *chosen == 0 ? std::nullopt : std::optional<std::size_t>(*chosen - 1);
    return true;
}

}  // namespace ridaz::vodi
