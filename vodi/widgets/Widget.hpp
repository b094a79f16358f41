// What every widget kind shares: the default operations of the widget
// interface, the start of every kind's defaults record, the widget arena helpers and
// the steps that end a widget.
//
// A widget's frame: merge the caller's options over its kind's defaults,
// `widgetDataInit`, read what it kept last frame, `widgetDataRegister`, become
// the current parent if it takes children, record its tab stop if focusable,
// paint, handle its events, draw; then at its end store what the next frame
// needs, `minSizeSetAndRefresh`, report its minimum size to its parent
// (`widgetReportMinSize`), give the parent back (`restoreParentWidget`) and,
// for an arena record, leave the widget stack and arena.
//
// Sections: directions, default operations, defaults records, arena records,
// the end of a widget, the frame probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string_view>
#include <type_traits>

#include "vodi/core/Options.hpp"
#include "vodi/core/TrackingMap.hpp"
#include "vodi/core/WidgetData.hpp"
#include "vodi/core/Window.hpp"
#include "vodi/render/BorderAndFill.hpp"

namespace ridaz::vodi {

// ---- Directions ------------------------------------------------------------------

// Along which axis a container packs its children or a group moves focus.
enum class Direction : std::uint8_t { horizontal = 0, vertical = 1 };

// ---- Default operations ------------------------------------------------------------

// The record itself: its WidgetData is its first member.
WidgetData& defaultWidgetData(void* self);
// The child goes into the whole content box by its expand and gravity.
Rect defaultRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
// Through the content box on screen.
ScaledRect defaultScaledRectFor(void* self, Rect rect);
// The larger of the own minimum and the child's plus margin, border and padding.
void defaultMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kDefaultWidgetOps{defaultWidgetData, defaultRectFor, defaultScaledRectFor,
                                             defaultMinSizeFromChild};

// The last member of every container record: a parent's children and the
// window hold the record's address while it is the parent, so it can be
// neither copied nor moved. Init starts it afresh in place.
struct Pinned {
    Pinned() = default;
    Pinned(const Pinned&) = delete;
    Pinned& operator=(const Pinned&) = delete;
};

// Starts a pinned record afresh where it is.
template <class T>
void widgetRecordReset(T& record) {
    static_assert(std::is_trivially_destructible_v<T>, "only a record that owns nothing is started afresh in place");
    new (&record) T{};
}

// A record may use defaultWidgetData only when its WidgetData starts it.
template <class T>
constexpr bool kWidgetDataFirst = std::is_standard_layout_v<T> && offsetof(T, wd) == 0;

// The record as a parent: its pointer and its table.
template <class T>
Widget widgetOf(T& record, const WidgetOps& ops) {
    return Widget{&record, &ops};
}

// ---- Defaults records ----------------------------------------------------------------

// The theme's default corner: a theme corner whose radii are the theme's.
inline constexpr Corner kThemeCorner{CornerKind::theme, -1, -1};

// Each widget kind's defaults record sits with the kind, in namespace
// `defaults`; this starts one with the kind's debug name. The records are the
// application's to change, from the GUI thread only (every widget reads them
// there, unlocked); a change shows from the next widget made. Texts put in
// one must outlive the windows that use it.
Options optionsNamed(std::string_view name);

// ---- Arena records ---------------------------------------------------------------------

// A container record handed back to its caller: bump-allocated in the
// window's widget arena and pushed on the widget stack. A record that owns
// memory is destroyed when released, or at the frame's end at the latest.
template <class T>
T& widgetArenaCreate() {
    Window& win = currentWindow();
    void* p = widgetArenaAlloc(win.widget_arena, sizeof(T), alignof(T));
    T* record = new (p) T{};
    if constexpr (!std::is_trivially_destructible_v<T>)
        widgetArenaAddFinalizer(win.widget_arena, record, [](void* r) { static_cast<T*>(r)->~T(); });
    widgetStackPush(win.widget_arena, record);
    return *record;
}

// The record leaves the stack when it is the top entry, and its bytes go back
// when it is the newest allocation; otherwise both wait for the frame's end.
// The record must not be used afterwards.
template <class T>
void widgetArenaRelease(T& record) {
    Window& win = currentWindow();
    widgetStackPop(win.widget_arena, &record);
    if constexpr (!std::is_trivially_destructible_v<T>) widgetArenaFinalize(win.widget_arena, &record);
    widgetArenaFree(win.widget_arena, &record);
}

// ---- The end of a widget -----------------------------------------------------------------

// Records the minimum size for the next frame and, unless the widget was
// placed by its `rect` option, folds it into the parent's.
void widgetReportMinSize(WidgetData& wd);

// The look a widget hands on to the content it draws: theme, font, style and
// the seven colours.
Options optionsLook(const Options& options);

// Paints shadow, border, background and nine-patch as the options say, with
// a state's fill colour or image in place of the options' own.
void widgetPaintBorderAndFill(const WidgetData& wd, const BorderAndFillOverrides& overrides = {});

// The focused widget of the focused subwindow is this one.
bool widgetIsFocused(const Window& win, WidgetId id);

// ---- Drawings without a widget ---------------------------------------------------

// Where a drawing of `size` (natural units) goes in the current parent, on
// screen: the parent places it, and counts it into its own minimum size, as
// it would a child widget of that minimum size and `gravity`, but no widget
// is made and nothing is kept for the next frame. For the many small shapes
// and texts of long tables, whose widgets would cost more than their
// drawing; `id` is the drawing's for parents that place by id.
ScaledRect placeDrawing(Size size, Point gravity, WidgetId id = 0);

// ---- Frame probe -------------------------------------------------------------------------

// Reports a registered widget with the text it shows to the window's probe.
inline void widgetProbe(Window& win, const WidgetData& wd, std::string_view text = {}) {
    if (!win.probe) return;
    const Size* asked = trackingPeek(win.min_sizes, wd.id);
    const float scale = wd.rect_scale ? wd.rect_scale->s : 1.0f;
    probeWidget(win, ProbeWidget{std::string(wd.options.name.value_or("")), wd.id, std::string(text),
                                 wd.rect_scale ? wd.rect_scale->r : RectPhysical{}, true, win.clip_rect,
                                 asked ? asked->w * scale : 0.0f});
}

// What the widget reported this frame, the latest report first; none
// without a probe or a report.
inline ProbeWidget* widgetProbeFound(Window& win, WidgetId id) {
    if (!win.probe || win.probe->frames.empty()) return nullptr;
    std::vector<ProbeWidget>& frame = win.probe->frames.back();
    for (auto it = frame.rbegin(); it != frame.rend(); ++it)
        if (it->id == id) return &*it;
    return nullptr;
}

// Adds a run of text to what the widget reported this frame: a text layout
// registers first and is given its text afterwards.
inline void widgetProbeAddText(Window& win, WidgetId id, std::string_view text) {
    if (ProbeWidget* w = widgetProbeFound(win, id)) w->text += text;
}

// Marks what the widget reported this frame as disabled: shown, but not
// something the user can act on now.
inline void widgetProbeDisabled(Window& win, WidgetId id) {
    if (ProbeWidget* w = widgetProbeFound(win, id)) w->enabled = false;
}

}  // namespace ridaz::vodi
