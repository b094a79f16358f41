/*
 * Carries a widget's record through its frame: it derives the id and place from the current
 * parent, fixes the screen rectangle, updates the window's shared state and stores the minimum
 * size for the next layout. Children reach their parent through its table of operations, and the
 * window ends the chain as root. The `min_sizes` map serves two ends: its values feed the next
 * placement, and its used marks reveal ids that have already ended in this frame. Init,
 * registration and the recording of the minimum size must therefore run in that order, with the
 * parent restored last.
 */
#include "vodi/core/WidgetData.hpp"

#include <algorithm>
#include <cmath>
#include <new>
#include <string>

#include "vodi/core/Theme.hpp"
#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

// An unset margin, border or padding counts as zero width.
Rect side(const std::optional<Rect>& r) { return r.value_or(Rect{}); }

std::string fileName(const char* path) {
    std::string_view file = path ? path : "";
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return std::string(file);
}

std::string nameOf(const Options& o) { return std::string(o.name.value_or("???")); }

// The screen rectangle of a record in the parent chain, for outlining.
ScaledRect chainRect(Window& win, const WidgetData& r) {
    // A registered record answers with its stored rectangle. A floating one is scaled straight
    // from window coordinates, because its parent's mapping does not apply to it; the others ask
    // their parent.
    if (r.rect_scale) return *r.rect_scale;
    if (r.floating)
        return ScaledRect{RectPhysical{win.rect_pixels.x + r.rect.x * win.natural_scale,
                                       win.rect_pixels.y + r.rect.y * win.natural_scale, r.rect.w * win.natural_scale,
                                       r.rect.h * win.natural_scale},
                          win.natural_scale};
    return r.parent.ops->scaledRectFor(r.parent.self, r.rect);
}

// The layers a box removes, outermost first.
enum class Box { border = 1, fill = 2, content = 3 };

// The value of `box` is the number of layers to strip. With margin 4, border 1 and padding 6 on
// every side, a width of 100 and Box::content, `left` becomes 11 and `w` 78; at scale 2 with the
// outer box at x 50, the result starts at 72 and is 156 wide. Insets are summed in natural units
// and scaled once at the end.
ScaledRect insetScaled(const WidgetData& wd, Box box) {
    ScaledRect o = outerScaledRect(wd);
    const std::optional<Rect>* layers[] = {&wd.options.margin, &wd.options.border, &wd.options.padding};
    float left = 0, top = 0, w = wd.rect.w, h = wd.rect.h;
    for (int i = 0; i < static_cast<int>(box); ++i) {
        Rect l = side(*layers[i]);
        left += l.x;
        top += l.y;
        w = std::max(w - l.x - l.w, 0.0f);
        h = std::max(h - l.y - l.h, 0.0f);
    }
    return ScaledRect{RectPhysical{o.r.x + left * o.s, o.r.y + top * o.s, w * o.s, h * o.s}, o.s};
}

Rect insetNatural(const WidgetData& wd, Box box) {
    const std::optional<Rect>* layers[] = {&wd.options.margin, &wd.options.border, &wd.options.padding};
    Rect r = wd.rect;
    for (int i = 0; i < static_cast<int>(box); ++i) r = rectInset(r, side(*layers[i]));
    return r;
}

void logDuplicateId(Window& win, const WidgetData& wd) {
    logVodi(LogLevel::error, fileName(wd.src.file) + ":" + std::to_string(wd.src.line) + " duplicate widget id " +
                                 hexId(wd.id) + " (widget \"" + nameOf(wd.options) +
                                 "\" highlighted in red); you may need to pass .{.id_extra=<loop index>} as widget "
                                 "options\n");
    debugHighlightRect(win, outerScaledRect(wd));
}

void registerTag(Window& win, const WidgetData& wd, std::string_view tag) {
    RectPhysical border = borderScaledRect(wd).r;
    // Visibility is judged by the border box, so a widget whose margin alone reaches into the clip
    // counts as hidden. The rectangle stored in the entry still includes the margin.
    bool visible = !rectEmpty(rectIntersect(border, win.clip_rect));
    TagEntry entry{wd.id, outerScaledRect(wd).r, visible};
    auto it = win.tags.entries.find(std::string(tag));
    if (it != win.tags.entries.end()) {
        // A mark that is still set is taken as a second widget claiming the name in this frame.
        // The later widget replaces the earlier one after the message.
        if (it->second.used) {
            logVodi(LogLevel::error, "duplicate tag name \"" + std::string(tag) + "\" id " + hexId(wd.id) +
                                         " (highlighted in red); you may need to pass .{.id_extra=<loop index>} as "
                                         "widget options\n");
            debugHighlightRect(win, outerScaledRect(wd));
        }
        it->second.value = entry;
        it->second.used = true;
        return;
    }
    std::string copy;
    try {
        copy = std::string(tag);
    } catch (const std::bad_alloc&) {
        logVodi(LogLevel::error, "tag() got error.OutOfMemory for name " + std::string(tag) + "\n");
        return;
    }
    try {
        trackingPut(win.tags, copy, entry);
    } catch (const std::bad_alloc&) {
        logVodi(LogLevel::error, "tag() \"" + copy + "\" got error.OutOfMemory for id " + hexId(wd.id) + "\n");
    }
}

}  // namespace

// ---- Life of a widget -----------------------------------------------------------

// The capture follows its widget: renewed while the widget is drawn in the
// topmost layer that takes the mouse, dropped when a modal layer covers it.
void widgetCaptureRenew(Window& win, const WidgetData& wd) {
    // Walks from the topmost subwindow down. With a modal dialog above the main window and the
    // main window current, the dialog is met first and the capture is dropped along with any drag.
    // The id test precedes the modal test so that a widget inside the modal layer itself keeps its
    // capture. The caller must make sure that a capture exists, since it is dereferenced here.
    for (auto it = win.subwindows.rbegin(); it != win.subwindows.rend(); ++it) {
        if (it->id == win.current_subwindow) {
            win.capture->rect = borderScaledRect(wd).r;
            win.capture_renewed = true;
            return;
        }
        if (it->modal) {
            mouseCaptureSet(win, nullptr, 0);
            win.drag.state = DragState::none;
            win.drag.name.reset();
            return;
        }
    }
}

// In these rectangles x and y are the left and top widths, w and h the right and bottom ones.
// Margin 4, border 1 and padding 6 on every side add up to 22 in each direction.
Size optionsPads(const Options& o) {
    Size s;
    for (const std::optional<Rect>* l : {&o.padding, &o.border, &o.margin}) {
        Rect r = side(*l);
        s.w += r.x + r.w;
        s.h += r.y + r.h;
    }
    return s;
}

Rect rectInset(Rect rect, Rect insets) {
    return Rect{rect.x + insets.x, rect.y + insets.y, std::max(rect.w - insets.x - insets.w, 0.0f),
                std::max(rect.h - insets.y - insets.h, 0.0f)};
}

WidgetData widgetDataInit(const CallSite& src, bool floating, const Options& options) {
    Window& win = currentWindow();
    Widget parent = win.current_parent;
    const WidgetData& pd = parent.data();
    WidgetData wd;
    // The id is hashed before a debug override is applied, so the override is looked up by the id
    // of the original call and its own `id_extra` does not change it. Calls from one site under
    // one parent, as in a loop, differ only by `id_extra`.
    wd.id = widgetIdHash(pd.id, src, options.id_extra.value_or(0));
    wd.parent = parent;
    wd.src = src;
    wd.floating = floating;
    wd.options = options;
    if (win.debug_enabled && win.debug_hooks.optionsOverride) {
        if (const Options* o = win.debug_hooks.optionsOverride(win, wd.id)) {
            // Where this call wants its record copied is this call's: the
            // override's would point into a frame long gone.
            WidgetData* data_out = options.data_out;
            wd.options = *o;
            wd.options.data_out = data_out;
        }
    }
    // Chosen after the override, so a theme set there also decides how the corners are resolved.
    const Theme& theme = wd.options.theme ? *wd.options.theme : win.theme;
    if (wd.options.corners) wd.options.corners = cornersResolve(*wd.options.corners, theme);
    if (wd.options.box_shadow && wd.options.box_shadow->corners)
        wd.options.box_shadow->corners = cornersResolve(*wd.options.box_shadow->corners, theme);

    Size pads = optionsPads(wd.options);
    Size content = wd.options.min_size_content.value_or(Size{});
    Size most = wd.options.max_size_content.value_or(Size{kMaxSizeContentUnset, kMaxSizeContentUnset});
    // The maximum limits the content alone and the pads come on top: content 200 with maximum 150
    // and pads 22 gives 172.
    wd.min_size = Size{std::min(content.w, most.w) + pads.w, std::min(content.h, most.h) + pads.h};

    // Last frame's minimum, looked at without marking it: only the put at the
    // widget's end marks it, so a mark means "already ended this frame".
    Size asked = wd.min_size;
    // The recorded size raises `asked` but not `wd.min_size`, which starts from the options each
    // frame. Otherwise a widget could never shrink after its content did.
    if (const Size* recorded = trackingPeek(win.min_sizes, wd.id))
        asked = Size{std::max(asked.w, recorded->w), std::max(asked.h, recorded->h)};

    Expand expand = wd.options.expand.value_or(Expand::none);
    // An explicit rectangle bypasses the parent's placement. Its position is kept, an expanded
    // direction takes the parent's content size, and a size of 0 means the asked one: {10, 20, 0,
    // 30} without expand and with 80 x 25 asked becomes {10, 20, 80, 30}.
    if (wd.options.rect) {
        const Rect& r = *wd.options.rect;
        Rect pc = insetNatural(pd, Box::content);
        bool wide = expand == Expand::horizontal || expand == Expand::both;
        bool tall = expand == Expand::vertical || expand == Expand::both;
        wd.rect = Rect{r.x, r.y, wide ? pc.w : (r.w == 0 ? asked.w : r.w), tall ? pc.h : (r.h == 0 ? asked.h : r.h)};
    } else {
        Point gravity{wd.options.gravity_x.value_or(0), wd.options.gravity_y.value_or(0)};
        wd.rect = parent.ops->rectFor(parent.self, wd.id, asked, expand, gravity);
    }
    return wd;
}

void widgetDataRegister(WidgetData& wd) {
    Window& win = currentWindow();
    // outerScaledRect returns the stored rectangle when there is one, so it must be cleared for a
    // fresh value to be computed.
    wd.rect_scale.reset();
    wd.rect_scale = outerScaledRect(wd);
    if (wd.options.theme) windowAddEmbeddedFonts(win, wd.options.theme->embedded_fonts);
    // Copied after the screen rectangle is set, so the caller's copy has it. Later changes, such
    // as a minimum size raised by children, do not reach that copy.
    if (wd.options.data_out) *wd.options.data_out = wd;
    if (!wd.floating && win.capture && win.capture->id == wd.id) widgetCaptureRenew(win, wd);
    if (wd.options.tag) registerTag(win, wd, *wd.options.tag);
    win.last_registered_widget = wd.id;
    // The first widget registered after the flag was raised stamps the time; clearing the flag
    // keeps later ones from overwriting it.
    if (win.frame_open) {
        win.frame_open = false;
        win.first_widget_ns = windowClockNow(win);
    }

    // Each subwindow remembers its own focused widget, so the focused subwindow and the current
    // one are checked separately. `focus_moved` is cleared on first use, which makes the view
    // scroll once per move and leaves the user free to scroll away afterwards.
    if (Subwindow* focused = subwindowFind(win.subwindows, win.focused_subwindow);
        focused && focused->focused_widget == wd.id) {
        win.focused_widget_seen = wd.id;
        if (win.focus_moved) {
            win.focus_moved = false;
            if (win.scroll_into_view) win.scroll_into_view(win, wd.rect_scale->r, false);
        }
    }
    if (Subwindow* cur = subwindowFind(win.subwindows, win.current_subwindow); cur && cur->focused_widget == wd.id)
        win.focused_widget_in_current_seen = wd.id;

    // The mark is set when a widget records its minimum size at its end. Finding it at
    // registration means that another widget with this id has already ended in this frame.
    auto seen = win.min_sizes.entries.find(wd.id);
    if (seen != win.min_sizes.entries.end() && seen->second.used) logDuplicateId(win, wd);

    if (win.debug_enabled && win.debug_hooks.widgetRegistered) win.debug_hooks.widgetRegistered(win, wd);
}

void minSizeSetAndRefresh(WidgetData& wd) {
    Window& win = currentWindow();
    Size pads = optionsPads(wd.options);
    Size most = wd.options.max_size_content.value_or(Size{kMaxSizeContentUnset, kMaxSizeContentUnset});
    // The maximum is given for the content, so the pads are added before comparing: maximum 150
    // and pads 22 allow 172.
    wd.min_size = Size{std::min(wd.min_size.w, most.w + pads.w), std::min(wd.min_size.h, most.h + pads.h)};
    // Must be read before the put below overwrites it. A widget laid out 80 wide with 80 recorded
    // and 95 needed now asks for another frame; one stretched to 300 does not, as its width did
    // not come from the minimum. Without a record the widget was placed before its size was known,
    // so another frame is always asked for.
    if (const Size* recorded = trackingPeek(win.min_sizes, wd.id)) {
        // Laid out at exactly its old minimum: a changed minimum moves it.
        if ((wd.rect.w == recorded->w && recorded->w != wd.min_size.w) ||
            (wd.rect.h == recorded->h && recorded->h != wd.min_size.h))
            refreshFrame(win);
    } else {
        refreshFrame(win);
    }
    try {
        // Also sets the mark that registration reads as "already ended", so it belongs at the
        // widget's end and not earlier.
        trackingPut(win.min_sizes, wd.id, wd.min_size);
    } catch (const std::bad_alloc&) {
        logVodi(LogLevel::error, "minSizeSetAndRefresh got error.OutOfMemory when trying to set min size of widget " +
                                     hexId(wd.id) + "\n");
    }
}

// ---- Rectangles ----------------------------------------------------------------------

ScaledRect outerScaledRect(const WidgetData& wd) {
    // Once registered, the stored value wins: changing `wd.rect` afterwards does not move the
    // boxes on screen.
    if (wd.rect_scale) return *wd.rect_scale;
    if (wd.floating) return chainRect(currentWindow(), wd);
    return wd.parent.ops->scaledRectFor(wd.parent.self, wd.rect);
}

ScaledRect borderScaledRect(const WidgetData& wd) { return insetScaled(wd, Box::border); }
ScaledRect fillScaledRect(const WidgetData& wd) { return insetScaled(wd, Box::fill); }
ScaledRect contentScaledRect(const WidgetData& wd) { return insetScaled(wd, Box::content); }

Rect borderRect(const WidgetData& wd) { return insetNatural(wd, Box::border); }
Rect fillRect(const WidgetData& wd) { return insetNatural(wd, Box::fill); }
Rect contentRect(const WidgetData& wd) { return insetNatural(wd, Box::content); }

// ---- Default operations ------------------------------------------------------------------

Rect widgetDefaultRectFor(WidgetData& wd, Size min_size, Expand expand, Point gravity) {
    // Placed in a box starting at 0,0 because child coordinates begin at the content corner; the
    // offset is added when mapping to the screen.
    Rect c = contentRect(wd);
    return layoutPlaceIn(Rect{0, 0, c.w, c.h}, expand, min_size, gravity);
}

ScaledRect widgetDefaultScaledRectFor(const WidgetData& wd, Rect r) {
    ScaledRect c = contentScaledRect(wd);
    // With the content box at x 72 and scale 2, a child at x 10 and 30 wide lands at x 92 and is
    // 60 wide.
    return ScaledRect{RectPhysical{c.r.x + r.x * c.s, c.r.y + r.y * c.s, r.w * c.s, r.h * c.s}, c.s};
}

void widgetDefaultMinSizeFromChild(WidgetData& wd, Size child) {
    Size pads = optionsPads(wd.options);
    // Takes the largest child, not the sum: children 60 and 40 wide with pads 22 lead to 82. A
    // widget that lines its children up needs its own operation.
    wd.min_size = Size{std::max(wd.min_size.w, child.w + pads.w), std::max(wd.min_size.h, child.h + pads.h)};
}

// ---- The parent chain ------------------------------------------------------------------------

void restoreParentWidget(Window& win, WidgetId expected, Widget parent) {
    // Compares ids rather than addresses; a difference means that some child is still the current
    // parent.
    if (win.current_parent.data().id != expected) {
        logVodi(LogLevel::error, "widget is not closed within its parent. did you forget to call `.deinit()`?");
        const WidgetData* r = &win.current_parent.data();
        for (;;) {
            const WidgetData* p = &r->parent.data();
            logVodi(LogLevel::error, "  " + fileName(r->src.file) + ":" + std::to_string(r->src.line) + " " +
                                         nameOf(r->options) + " " + hexId(r->id));
            debugHighlightRect(win, chainRect(win, *r));
            // The walk ends at a record whose parent has the same id, so the window's record has
            // to name the window itself as its parent.
            if (p->id == r->id) break;
            r = p;
        }
    }
    win.current_parent = parent;
}

namespace {

WidgetData& rootData(void* self) { return static_cast<Window*>(self)->wd; }

// Unlike the default operation, this uses the layout state kept in the window and the window's
// whole rectangle, without taking off any pads.
Rect rootRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity) {
    Window& win = *static_cast<Window*>(self);
    return layoutRectFor(win.layout, win.wd.rect, child, expand, min_size, gravity);
}

// The start of every mapping to the screen: natural units are scaled and moved by the window's
// pixel origin.
ScaledRect rootScaledRectFor(void* self, Rect r) {
    Window& win = *static_cast<Window*>(self);
    float s = win.natural_scale;
    return ScaledRect{RectPhysical{win.rect_pixels.x + r.x * s, win.rect_pixels.y + r.y * s, r.w * s, r.h * s}, s};
}

// The window's size does not follow its content.
void rootMinSizeFromChild(void*, Size) {}

// The entries are matched by position and must follow the field order of WidgetOps.
constexpr WidgetOps root_ops{rootData, rootRectFor, rootScaledRectFor, rootMinSizeFromChild};

}  // namespace

Widget windowWidget(Window& win) { return Widget{&win, &root_ops}; }

// The outline is cut to the clip in force, but the clip is opened to the whole window while the
// stroke is added, so that its lines are not trimmed at the edge, and put back at the end for the
// drawing that follows. A rectangle from 50 to 150 under a clip from 80 to 120 is outlined at x 80
// with width 40.
void debugHighlightRect(Window& win, ScaledRect rect) {
    RectPhysical clip = win.clip_rect;
    win.clip_rect = win.rect_pixels;
    float x = std::max(rect.r.x, clip.x);
    float y = std::max(rect.r.y, clip.y);
    // At least one pixel remains, so a widget that is clipped away entirely still leaves a mark.
    float w = std::max(std::min(rect.r.x + rect.r.w, clip.x + clip.w) - x, 1.0f);
    float h = std::max(std::min(rect.r.y + rect.r.h, clip.y + clip.h) - y, 1.0f);
    if (win.pixel_snap) {
        // Moves the line to a pixel centre, 12.3 to 12.5 and 12 to 11.5, so that a line one pixel
        // thick fills one row or column instead of blurring over two.
        x = std::ceil(x) - 0.5f;
        y = std::ceil(y) - 0.5f;
    }
    StrokeCommand stroke;
    stroke.points = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    stroke.options.after = true;
    stroke.options.thickness = win.natural_scale;
    stroke.options.color = Color{255, 0, 0, 255};
    stroke.options.closed = true;
    addRenderCommand(win, std::move(stroke), true);
    win.clip_rect = clip;
}

}  // namespace ridaz::vodi
