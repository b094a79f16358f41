/*
 * Draws the pieces that the app's forms, cards and modal windows are built from, in immediate
 * mode: a call adds widgets to the current vodi window for this frame. Fonts come from the
 * window's theme and colours from the shared `palette_current`, both read at draw time. Functions
 * that return a box or a modal frame leave it open, so what the caller draws next lands inside
 * until the caller closes it. A modal goes through openModalFrame, the header's widgets,
 * endModalHeader, the body, then closeModalFrame. Between frames the code itself keeps just one
 * small record per form message, in vodi's data store.
 */
#include "app/shell/FormWidgets.hpp"

#include <algorithm>
#include <functional>

#include "app/shell/AppState.hpp"
#include "app/shell/TextFit.hpp"
#include "core/foundation/Error.hpp"
#include "core/foundation/Secret.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Event.hpp"
#include "vodi/core/TrackingMap.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/TextMeasure.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/ScrollContainerWidget.hpp"
#include "vodi/widgets/SpacerWidget.hpp"
#include "vodi/widgets/TextEntryWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"

namespace ridaz {

// Starts from the body font, so a role the switch does not name still gets a usable one. The
// theme's own size is always replaced by `size`.
vodi::Font themeFont(FontRole role, float size) {
    const vodi::Theme& theme = vodi::currentWindow().theme;
    vodi::Font font = theme.font_body;
    switch (role) {
        case FontRole::body: break;
        case FontRole::heading: font = theme.font_heading; break;
        case FontRole::mono: font = theme.font_mono; break;
    }
    font.size = size;
    return font;
}

vodi::Rect sides(float all) { return vodi::Rect{all, all, all, all}; }

// The box comes back open: the caller draws its children and then calls boxDeinit on it, as
// wrappedLines does.
vodi::BoxWidget& layoutBox(vodi::CallSite src, vodi::Direction dir, const vodi::Options& options, bool equal_space) {
    vodi::BoxInitOptions init;
    init.dir = dir;
    init.equal_space = equal_space;
    return vodi::box(src, init, options);
}

// The font in `options` is always overwritten. Its text colour is replaced only when a palette
// entry is given, so without one the caller's own colour stands.
void textLine(vodi::CallSite src, std::string_view text, FontRole role, float size,
              std::optional<std::size_t> paletteEntry, vodi::Options options) {
    options.font = themeFont(role, size);
    if (paletteEntry) {
        require(*paletteEntry < kPaletteSize, "textLine: palette entry outside the palette");
        options.color_text = palette_current.colors[*paletteEntry];
    }
    plainLabel(src, text, options);
}

namespace {

// What a form message last brought into view: its text and where it stood
// in its column, so that it comes into view again only when one of them
// changes (a layout still settling moves it).
struct MessageShown {
    // A hash instead of the text, so the stored record borrows nothing from a message string that
    // may be gone by the next frame.
    std::uint64_t text_hash = 0;
    vodi::Rect rect;
    friend bool operator==(const MessageShown&, const MessageShown&) = default;
};

// Lays the text out and returns the widget's data, which formMessage needs for the id and
// position. Background, expansion and `data_out` are set here whatever the caller passed; font and
// colour go on the span, not on the layout.
vodi::WidgetData wrappedTextData(vodi::CallSite src, std::string_view text, FontRole role, float size,
                                 std::optional<std::size_t> paletteEntry, vodi::Options options) {
    vodi::WidgetData shown;
    options.background = false;
    options.expand = vodi::Expand::horizontal;
    options.data_out = &shown;
    vodi::TextLayoutWidget& layout = vodi::newTextLayout(src, options);
    vodi::Options span;
    span.font = themeFont(role, size);
    if (paletteEntry) {
        require(*paletteEntry < kPaletteSize, "wrappedText: palette entry outside the palette");
        span.color_text = palette_current.colors[*paletteEntry];
    }
    vodi::textLayoutAddText(layout, text, span);
    vodi::textLayoutDeinit(layout);
    return shown;
}

}  // namespace

void wrappedText(vodi::CallSite src, std::string_view text, FontRole role, float size,
                 std::optional<std::size_t> paletteEntry, vodi::Options options) {
    (void)wrappedTextData(src, text, role, size, paletteEntry, options);
}

void formMessage(vodi::CallSite src, std::string_view text, std::size_t paletteEntry, vodi::Options options) {
    const vodi::WidgetData wd = wrappedTextData(src, text, FontRole::body, 10, paletteEntry, options);
    const MessageShown now{std::hash<std::string_view>{}(text), wd.rect};
    constexpr std::string_view kShownKey = "_message_shown";
    // On the first showing nothing equal is stored, so the message scrolls into view. The same
    // text at the same place returns here, which leaves the user free to scroll away; if the
    // layout moves it from y 40 to y 44, it is brought into view again.
    if (vodi::dataGet<MessageShown>(wd.id, kShownKey) == now) return;
    vodi::dataSet<MessageShown>(wd.id, kShownKey, now);
    if (wd.rect_scale) vodi::scrollIntoView(wd.rect_scale->r, false);
}

void wrappedLines(vodi::CallSite src, std::string_view text, FontRole role, float size,
                  std::optional<std::size_t> paletteEntry, vodi::Options options) {
    // The label's padding: its top and bottom go round the lines, its sides
    // go with each line, so one line stands where a label would.
    // The lines are drawings, not widgets: a plan of hundreds of rows
    // draws them every frame.
    const vodi::Rect pad = options.padding.value_or(*vodi::defaults::label.padding);
    // Only identity and placement are taken over from `options`; its other settings do not reach
    // the column or the lines.
    vodi::Options bo;
    bo.id_extra = options.id_extra;
    bo.gravity_x = options.gravity_x;
    bo.gravity_y = options.gravity_y;
    bo.margin = options.margin;
    bo.padding = pad;
    bo.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& column = layoutBox(src, vodi::Direction::vertical, bo);
    const float room = vodi::contentRect(column.wd).w;
    vodi::TextLineOptions lo;
    lo.font = themeFont(role, size);
    if (paletteEntry) {
        require(*paletteEntry < kPaletteSize, "wrappedLines: palette entry outside the palette");
        lo.color = palette_current.colors[*paletteEntry];
    }
    // Half a unit of slack: a line laid out in its own width last frame
    // must fit that width again, whatever the measure rounds.
    const std::vector<std::string_view> lines = wrapLines(lo.font, text, room > 0 ? room + 0.5f : kFirstWrapWidth);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Every line is drawn from the same call site, so the index is what tells them apart.
        lo.id_extra = i;
        vodi::drawTextLine(std::source_location::current(), lines[i], lo);
    }
    vodi::boxDeinit(column);
}

vodi::Options atRowEnd(vodi::Options options) {
    options.gravity_x = 1;
    return options;
}

// Text width plus the default label's horizontal pads: 40 of text and 12 of pads give 52. It fits
// only labels drawn with that default spacing.
float labelWidth(std::string_view text, FontRole role, float size) {
    return vodi::fontMeasureText(themeFont(role, size), text).w + vodi::optionsPads(vodi::defaults::label).w;
}

void plainLabel(vodi::CallSite src, std::string_view text, const vodi::Options& options) {
    vodi::LabelWidget label;
    vodi::labelInitNoFmt(label, src, text, {}, options);
    vodi::labelDraw(label);
    vodi::labelDeinit(label);
}

// Edits the caller's buffer in place. Everything reported back is copied out of the entry before
// textEntryDeinit, after which `te` must not be read.
FieldEntry fieldEntry(vodi::CallSite src, std::span<char> field, bool masked, vodi::Options options,
                      std::optional<std::string_view> placeholder) {
    vodi::TextEntryInitOptions init;
    init.text = vodi::TextStorage::ofFixed(field);
    init.placeholder = placeholder;
    if (masked) init.password_mask = "*";
    vodi::TextEntryWidget& te = vodi::textEntry(src, init, options);
    FieldEntry shown;
    shown.enter_pressed = te.enter_pressed;
    shown.text_changed = te.text_changed;
    shown.id = te.wd.id;
    // No minimum size recorded under this id is taken to mean the entry is being shown for the
    // first time.
    shown.first_frame = vodi::trackingPeek(vodi::currentWindow().min_sizes, te.wd.id) == nullptr;
    const std::size_t len = std::min<std::size_t>(te.len, field.size());
    vodi::textEntryDeinit(te);
    // Deleting characters could leave old ones behind the text, which matters for passphrases, and
    // fieldView ends at the first zero byte. With 9 characters in a 256-byte field, the 247 bytes
    // from offset 9 are zeroed. A full field has no tail and no zero byte, which fieldView
    // accepts.
    if (len < field.size()) secureZero(field.data() + len, field.size() - len);
    return shown;
}

bool styledButton(vodi::CallSite src, std::string_view text, ButtonStyle style, vodi::Options options) {
    return vodi::button(src, text, vodi::optionsMergeOver(buttonOptions(palette_current, style), options));
}

vodi::BoxWidget& wellBox(vodi::CallSite src) {
    vodi::Options o;
    o.background = true;
    o.color_fill = palette_current.colors[kPaletteBackground];
    o.expand = vodi::Expand::horizontal;
    o.padding = sides(12);
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 12, 12});
    return layoutBox(src, vodi::Direction::vertical, o);
}

// The spacer takes the free width first, so buttons the caller adds afterwards stand at the right
// end. The caller closes the row.
vodi::BoxWidget& rightButtonRow(vodi::CallSite src) {
    vodi::Options ro;
    ro.padding = vodi::Rect{0, 12, 0, 0};
    ro.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& row = layoutBox(src, vodi::Direction::horizontal, ro);
    vodi::Options fill;
    fill.expand = vodi::Expand::horizontal;
    (void)vodi::spacer(std::source_location::current(), fill);
    return row;
}

namespace {

// Indices into `palette_current.colors`; they must follow any reordering of the palette.
constexpr std::size_t kSurface = 1;
constexpr std::size_t kSecondaryText = 8;
constexpr std::size_t kErrorText = 23;

}  // namespace

vodi::Options centredCardOptions(float minWidth) {
    vodi::Options o;
    o.gravity_x = 0.5f;
    o.gravity_y = 0.5f;
    o.background = true;
    o.color_fill = palette_current.colors[kSurface];
    o.padding = sides(24);
    o.corners = vodi::cornersAll(vodi::Corner{vodi::CornerKind::round, 12, 12});
    o.min_size_content = vodi::Size{minWidth, 0};
    // The maximum never falls below the minimum: a card asking for more than kCardMaxWidth raises
    // its own limit. Height is left to the content.
    o.max_size_content = vodi::Size{std::max(minWidth, kCardMaxWidth), vodi::kMaxSizeContentUnset};
    vodi::BoxShadow shadow;
    shadow.color = vodi::Color{0, 0, 0, 255};
    shadow.offset = vodi::Point{0, 2};
    shadow.fade = 10;
    shadow.alpha = 0.1f;
    o.box_shadow = shadow;
    return o;
}

void cardExplanation(vodi::CallSite src, std::string_view text) {
    wrappedText(src, text, FontRole::body, 10, kSecondaryText);
}

// An empty message draws nothing and takes no room. Otherwise formMessage also brings it into
// view.
void cardMessage(vodi::CallSite src, std::string_view message) {
    if (message.empty()) return;
    vodi::Options mo;
    mo.padding = vodi::Rect{0, 6, 0, 0};
    formMessage(src, message, kErrorText, mo);
}

void cardHeading(vodi::CallSite src, std::string_view text, float size) {
    textLine(src, text, FontRole::heading, size);
}

// Label and entry share one call site, so `id_extra` 0 and 1 keep their ids apart. Returns whether
// the text changed in this frame; a press of Enter is not passed on.
bool cardInputRow(vodi::CallSite src, std::string_view label, std::span<char> field, bool masked) {
    vodi::Options lo;
    lo.id_extra = 0;
    lo.padding = vodi::Rect{0, 10, 0, 2};
    textLine(src, label, FontRole::body, 10, std::nullopt, lo);
    vodi::Options eo;
    eo.id_extra = 1;
    eo.expand = vodi::Expand::horizontal;
    return fieldEntry(src, field, masked, eo).text_changed;
}

bool cardButton(vodi::CallSite src, std::string_view text, ButtonStyle style, float topMargin) {
    vodi::Options o;
    o.expand = vodi::Expand::horizontal;
    // A `topMargin` of 16 gives 16 above and 4 on the other sides. Zero or less sets no margin
    // here, leaving the button's usual one.
    if (topMargin > 0) o.margin = vodi::Rect{4, topMargin, 4, 4};
    return styledButton(src, text, style, o);
}

// Asks the floating window first, then sweeps the main window's events for Escape presses still
// unhandled. Each one found is marked handled, so code later in the frame that honours the mark
// does not act on the same press.
bool modalTakeEscape(vodi::FloatingWindowWidget& fw) {
    bool taken = vodi::floatingWindowTakeEscape(fw);
    vodi::Window& win = vodi::currentWindow();
    for (vodi::Event& e : win.events) {
        const vodi::KeyEvent* k = e.key();
        if (e.handled || !k || k->code != vodi::Key::escape || k->action != vodi::KeyAction::down) continue;
        // An event without a target window counts as ours; one aimed at another window is left
        // alone.
        if (e.target_window && *e.target_window != win.id) continue;
        vodi::eventMarkHandled(e);
        taken = true;
    }
    return taken;
}

// The modal is centred on and kept within `modal_room`. Before the menu bar is first drawn that is
// empty, and so are both limits.
vodi::FloatingWindowInitOptions modalWindowInit(const AppState& app, vodi::Rect* placed) {
    vodi::FloatingWindowInitOptions init;
    init.rect = placed;
    init.modal = true;
    init.center_on = app.modal_room;
    init.within = app.modal_room;
    return init;
}

// Opens window, column and header, nested in that order, and returns with the header innermost.
// Escape is taken before any content is drawn, and the caller decides what it does through the
// returned flag.
ModalFrame openModalFrame(const AppState& app, vodi::CallSite src, vodi::Size minContent, vodi::Rect* placed) {
    vodi::Options wo;
    wo.min_size_content = minContent;
    vodi::FloatingWindowWidget& window = vodi::newFloatingWindow(src, modalWindowInit(app, placed), wo);
    const bool escape = modalTakeEscape(window);
    vodi::Options co;
    co.expand = vodi::Expand::both;
    vodi::BoxWidget& column = layoutBox(std::source_location::current(), vodi::Direction::vertical, co);
    vodi::Options ho;
    ho.padding = sides(8);
    ho.expand = vodi::Expand::horizontal;
    vodi::BoxWidget& header = layoutBox(std::source_location::current(), vodi::Direction::horizontal, ho);
    return ModalFrame{window, column, header, escape};
}

void modalTitle(vodi::CallSite src, std::string_view text) {
    vodi::Options o;
    o.gravity_y = 0.5f;
    wrappedLines(src, text, FontRole::heading, 12, std::nullopt, o);
}

// From here on, what the caller draws goes into the column below the header. Call it once, before
// closeModalFrame.
void endModalHeader(ModalFrame& frame) { vodi::boxDeinit(frame.header); }

// Closes in the reverse order of opening; the header must already be closed by endModalHeader.
void closeModalFrame(ModalFrame& frame) {
    vodi::boxDeinit(frame.column);
    vodi::floatingWindowDeinit(frame.window);
}

}  // namespace ridaz
