#include "vodi/widgets/FloatingWindowWidget.hpp"

#include <algorithm>
#include <cmath>

#include "vodi/core/Click.hpp"
#include "vodi/core/DataStore.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/core/KeyBind.hpp"
#include "vodi/core/Theme.hpp"
#include "vodi/render/Path.hpp"

namespace ridaz::vodi {

namespace defaults {
Options floating_window = [] {
    Options o = optionsNamed("FloatingWindow");
    o.margin = Rect{2, 2, 2, 2};
    o.border = Rect{1, 1, 1, 1};
    o.corners = cornersAll(kThemeCorner);
    o.style = StyleKind::window;
    o.role = AccessibilityRole::dialog;
    o.background = true;
    return o;
}();
}  // namespace defaults

namespace {

static_assert(kWidgetDataFirst<FloatingWindowWidget>);

constexpr std::string_view kRectKey = "_rect";
constexpr std::string_view kAutoSizeKey = "_auto_size";
constexpr std::string_view kAutoPosKey = "_auto_pos";
constexpr std::string_view kDragPartKey = "_drag_part";
constexpr std::string_view kContentMinKey = "_content_min";
constexpr std::string_view kScreenKey = "_screen";

constexpr float kStepOff = 24;       // how far a window steps off a taken place
constexpr float kGrip = 15;          // the bottom-right grip and the corners, natural units
constexpr float kGripTouch = 30;
constexpr float kEdge = 4;           // the edges
constexpr float kEdgeTouch = 16;
constexpr float kMinTrimmed = 24;    // keeping on screen never trims a window below this
constexpr std::uint8_t kDimAlpha = 80;
constexpr std::uint8_t kDimAlphaDark = 60;

RectPhysical onScreen(const Window& win, Rect r) {
    const float s = win.natural_scale;
    return RectPhysical{win.rect_pixels.x + r.x * s, win.rect_pixels.y + r.y * s, r.w * s, r.h * s};
}

Point inWindow(const Window& win, Point p) {
    return Point{(p.x - win.rect_pixels.x) / win.natural_scale, (p.y - win.rect_pixels.y) / win.natural_scale};
}

void keepRect(FloatingWindowWidget& fw) {
    dataSet<Rect>(fw.wd.id, kRectKey, fw.wd.rect);
    if (fw.init_opts.rect) *fw.init_opts.rect = fw.wd.rect;
}

// At least 48 units of the width and the top 24 units stay inside the
// toolkit window, and the top edge never goes above it.
void keepOnScreen(Rect screen, Rect& r) {
    const float far_x = screen.x + screen.w - kWindowKeptOnScreen.w;
    const float far_y = screen.y + screen.h - kWindowKeptOnScreen.h;
    r.x = std::max(std::min(r.x, far_x), screen.x - (r.w - kWindowKeptOnScreen.w));
    r.y = std::max(std::min(r.y, far_y), screen.y);
    if (r.x > far_x) r.w = std::max(far_x - r.x, kMinTrimmed);
    if (r.y > far_y) r.h = std::max(far_y - r.y, kMinTrimmed);
}

// Where a window of r's size stands centred in `ref`, on whole pixels when
// the window snaps to them.
Point centredAt(const Window& win, Rect ref, Rect r) {
    Point at{ref.x + (ref.w - r.w) / 2, ref.y + (ref.h - r.h) / 2};
    if (win.pixel_snap) {
        at.x = std::round(at.x * win.natural_scale) / win.natural_scale;
        at.y = std::round(at.y * win.natural_scale) / win.natural_scale;
    }
    return at;
}

// A window that grew past an edge of the toolkit window moves back inside.
void moveBackInside(Rect screen, Rect& r) {
    r.x = std::max(std::min(r.x, screen.x + screen.w - r.w), screen.x);
    r.y = std::max(std::min(r.y, screen.y + screen.h - r.h), screen.y);
}

// The toolkit window shrank below a window it held: the window moves and
// shrinks to stay wholly inside, as it would have opened at this size, so
// that none of its buttons is left out of reach. A window the user dragged
// partly out while the toolkit window kept its size is left where it is.
void refitToShrunkScreen(Rect screen, Size was, Rect& r) {
    if (screen.w >= was.w && screen.h >= was.h) return;
    r.w = std::min(r.w, screen.w);
    r.h = std::min(r.h, screen.h);
    moveBackInside(screen, r);
}

// Content that needs more room than it did: the window grows with it, up to
// the toolkit window, and is moved back inside where it grew past an edge.
// A window the user made smaller stays so until its content grows again.
void growWithContent(Rect screen, Size was, Size now, Rect& r) {
    bool grew = false;
    if (now.w > was.w && r.w < now.w) {
        r.w = std::max(r.w, std::min(now.w, screen.w));
        grew = true;
    }
    if (now.h > was.h && r.h < now.h) {
        r.h = std::max(r.h, std::min(now.h, screen.h));
        grew = true;
    }
    if (grew) moveBackInside(screen, r);
}

void avoidOverlap(const Window& win, WidgetId self, AvoidOverlap mode, Rect ref, Rect& r) {
    if (mode == AvoidOverlap::none) return;
    if (r.x == ref.x && r.y == ref.y) {
        r.x += kStepOff;
        r.y += kStepOff;
    }
    if (mode != AvoidOverlap::cascade) return;
    auto taken = [&] {
        for (std::size_t i = 1; i < win.subwindows.size(); ++i) {
            const Subwindow& sw = win.subwindows[i];
            if (sw.id != self && sw.rect.x == r.x && sw.rect.y == r.y) return true;
        }
        return false;
    };
    while (taken()) {
        r.x += kStepOff;
        r.y += kStepOff;
    }
}

// The part under the pointer: corners before edges, then the move area.
std::optional<WindowDragPart> partAt(const FloatingWindowWidget& fw, Point p, bool touch) {
    const ScaledRect sr = *fw.wd.rect_scale;
    const float l = sr.r.x, t = sr.r.y, r = sr.r.x + sr.r.w, b = sr.r.y + sr.r.h;
    const float I = (touch ? kGripTouch : kGrip) * sr.s;
    const float J = (touch ? kEdgeTouch : kEdge) * sr.s;
    if (fw.init_opts.resize) {
        if (p.y > b - I && p.x > r - I) return WindowDragPart::bottom_right;
        if (p.y < t + I && p.x < l + I) return WindowDragPart::top_left;
        if (p.y > b - I && p.x < l + I) return WindowDragPart::bottom_left;
        if (p.x > r - I && p.y < t + I) return WindowDragPart::top_right;
        if (p.y > b - J) return WindowDragPart::bottom;
        if (p.y < t + J) return WindowDragPart::top;
        if (p.x < l + J) return WindowDragPart::left;
        if (p.x > r - J) return WindowDragPart::right;
    }
    if (rectContains(fw.move_area, p)) return WindowDragPart::move;
    return std::nullopt;
}

// A motion while the window holds the capture: once past the drag threshold
// (at once for the grip), the part follows the pointer.
void dragMotion(Window& win, FloatingWindowWidget& fw, const MouseEvent& m) {
    std::optional<Point> d = dragging(m.point);
    if (!d || !fw.drag_part) return;
    const Point p{m.point.x + win.drag.offset.x, m.point.y + win.drag.offset.y};
    floatingWindowApplyDrag(fw, *fw.drag_part, inWindow(win, p),
                            Point{d->x / win.natural_scale, d->y / win.natural_scale});
    fw.wd.rect_scale = ScaledRect{onScreen(win, fw.wd.rect), win.natural_scale};
}

bool clickButton(MouseButton b) { return b == MouseButton::left || buttonIsTouch(b); }

// Before the children: focus follows a press into the window, a drag in
// progress goes on, and the bottom-right grip wins over children under it.
void processEventsBefore(Window& win, FloatingWindowWidget& fw) {
    EventTargetOptions target{fw.wd.id, std::nullopt, std::nullopt, fw.wd.rect_scale->r, false};
    for (Event& e : win.events) {
        MouseEvent* m = e.mouse();
        if (!m || !eventTargetsWidget(win, e, target)) continue;
        if (m->action == MouseAction::focus) {
            if (fw.init_opts.takes_focus) setFocusedSubwindow(win, fw.wd.id, e.num);
            continue;
        }
        if (captured(win, fw.wd.id)) {
            if (m->action == MouseAction::release && clickButton(m->button)) {
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
            } else if (m->action == MouseAction::motion) {
                eventMarkHandled(e);
                dragMotion(win, fw, *m);
            }
            continue;
        }
        if (!fw.init_opts.resize) continue;
        const ScaledRect sr = *fw.wd.rect_scale;
        const float I = (buttonIsTouch(m->button) ? kGripTouch : kGrip) * sr.s;
        const Point corner{sr.r.x + sr.r.w, sr.r.y + sr.r.h};
        if (!rectContains(RectPhysical{corner.x - I, corner.y - I, I, I}, m->point)) continue;
        if (m->action == MouseAction::position) {
            cursorSet(win, Cursor::arrow_nw_se);
            eventMarkHandled(e);
        } else if (m->action == MouseAction::press && clickButton(m->button)) {
            eventMarkHandled(e);
            mouseCaptureSet(win, &fw.wd, e.num);
            fw.drag_part = WindowDragPart::bottom_right;
            // No threshold: the grip resizes from the first motion.
            dragPrepare(m->point, m->button, std::nullopt, Cursor::arrow_nw_se,
                        Point{corner.x - m->point.x, corner.y - m->point.y});
            win.drag.state = DragState::dragging;
        }
    }
}

// After the children: tab moves within the window, a click on its empty
// background clears the keyboard focus, and presses on its parts start drags.
void processEventsAfter(Window& win, FloatingWindowWidget& fw) {
    EventTargetOptions target{fw.wd.id, std::nullopt, std::nullopt, fw.wd.rect_scale->r, true};
    for (std::size_t i = 0; i < win.events.size(); ++i) {
        Event& e = win.events[i];
        if (!eventTargetsWidget(win, e, target)) continue;
        if (const KeyEvent* k = e.key()) {
            if (k->action == KeyAction::up) continue;
            if (keyBindMatches(win.keybinds, *k, "next_widget")) {
                eventMarkHandled(e);
                focusNextInTabOrder(win, e.num, win.tab_index_prev, false);
            } else if (keyBindMatches(win.keybinds, *k, "prev_widget")) {
                eventMarkHandled(e);
                focusPrevInTabOrder(win, e.num, win.tab_index_prev, false);
            }
            continue;
        }
        MouseEvent* m = e.mouse();
        if (!m) continue;
        const std::optional<WindowDragPart> part = partAt(fw, m->point, buttonIsTouch(m->button));
        switch (m->action) {
            case MouseAction::focus:
                eventMarkHandled(e);
                setFocusedWidget(win, std::nullopt, std::nullopt, e.num);
                break;
            case MouseAction::press:
                if (!clickButton(m->button) || !part) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, &fw.wd, e.num);
                fw.drag_part = part;
                dragPrepare(m->point, m->button, std::nullopt, windowDragPartCursor(*part));
                break;
            case MouseAction::release:
                if (!clickButton(m->button) || !captured(win, fw.wd.id)) break;
                eventMarkHandled(e);
                mouseCaptureSet(win, nullptr, e.num);
                dragStop();
                break;
            case MouseAction::motion:
                if (!captured(win, fw.wd.id)) break;
                dragMotion(win, fw, *m);
                eventMarkHandled(e);
                refreshFrame(win);
                break;
            case MouseAction::position:
                if (part) cursorSet(win, windowDragPartCursor(*part));
                break;
            case MouseAction::wheel_x:
            case MouseAction::wheel_y:
                break;
        }
    }
}

std::optional<bool> storedFlag(WidgetId id, std::string_view key) {
    std::optional<std::uint8_t> v = dataGet<std::uint8_t>(id, key);
    return v ? std::optional<bool>(*v != 0) : std::nullopt;
}

}  // namespace

Cursor windowDragPartCursor(WindowDragPart part) {
    switch (part) {
        case WindowDragPart::move: return Cursor::arrow_all;
        case WindowDragPart::top:
        case WindowDragPart::bottom: return Cursor::arrow_n_s;
        case WindowDragPart::left:
        case WindowDragPart::right: return Cursor::arrow_w_e;
        case WindowDragPart::top_left:
        case WindowDragPart::bottom_right: return Cursor::arrow_nw_se;
        case WindowDragPart::top_right:
        case WindowDragPart::bottom_left: return Cursor::arrow_ne_sw;
    }
    fatal("windowDragPartCursor: value outside the drag parts");
}

FloatingWindowWidget& newFloatingWindow(CallSite src, const FloatingWindowInitOptions& init, const Options& options) {
    Window& win = currentWindow();
    FloatingWindowWidget& fw = widgetArenaCreate<FloatingWindowWidget>();
    floatingWindowInit(fw, src, init, options);
    processEventsBefore(win, fw);
    floatingWindowDrawBackground(fw);
    return fw;
}

void floatingWindowInit(FloatingWindowWidget& fw, CallSite src, const FloatingWindowInitOptions& init,
                        const Options& options) {
    Window& win = currentWindow();
    widgetRecordReset(fw);
    fw.init_opts = init;
    const Options merged = optionsMergeOver(defaults::floating_window, options);
    fw.box_options = merged;
    fw.box_options.id_extra.reset();
    fw.box_options.label.reset();
    fw.box_options.rect.reset();
    fw.box_options.role.reset();
    Options identity;
    identity.id_extra = merged.id_extra;
    identity.name = merged.name;
    identity.role = merged.role;
    identity.label = merged.label;
    identity.rect = Rect{};  // placed below, never by the parent
    fw.wd = widgetDataInit(src, true, identity);
    const WidgetId id = fw.wd.id;

    const Size* prev_min = trackingPeek(win.min_sizes, id);
    fw.laid_out_before = prev_min != nullptr;
    Rect r = dataGet<Rect>(id, kRectKey).value_or(Rect{});
    if (init.rect) r = *init.rect;
    if (!fw.laid_out_before && options.rect) r = *options.rect;
    fw.auto_size = storedFlag(id, kAutoSizeKey).value_or(r.w == 0 && r.h == 0);
    fw.auto_pos = storedFlag(id, kAutoPosKey).value_or(r.x == 0 && r.y == 0);

    // Where the window is kept: the toolkit window, or the part of it the
    // caller names (what a strip of its own above every window leaves).
    const Rect screen = init.within.value_or(win.wd.rect);
    if (fw.laid_out_before) {
        if (fw.auto_size) {
            // Auto size lasts while the content keeps asking for frames:
            // the request flag is watched from here to the end.
            fw.saved_refresh = win.refresh_frames;
            win.refresh_frames = 0;
            const Size want = optionsOuterMinSize(merged);
            const Rect was = r;
            r.w = std::min(std::max(prev_min->w, want.w), screen.w);
            r.h = std::min(std::max(prev_min->h, want.h), screen.h);
            // Content still settling after the window was centred (a long
            // name wrapping anew): a window still where centring put it is
            // centred again at its new size, and none reaches past the right
            // or bottom edge.
            if (!fw.auto_pos && (r.w > was.w || r.h > was.h)) {
                const Rect ref = init.center_on.value_or(win.current_subwindow_rect);
                const Point before = centredAt(win, ref, was);
                if (std::abs(was.x - before.x) <= 1 && std::abs(was.y - before.y) <= 1) {
                    const Point at = centredAt(win, ref, r);
                    r.x = at.x;
                    r.y = at.y;
                }
                moveBackInside(screen, r);
            }
        } else if (!captured(win, id)) {
            if (std::optional<Size> was = dataGet<Size>(id, kContentMinKey))
                growWithContent(screen, *was, *prev_min, r);
        }
        dataSet<Size>(id, kContentMinKey, *prev_min);
        if (std::optional<Size> was = dataGet<Size>(id, kScreenKey)) refitToShrunkScreen(screen, *was, r);
        dataSet<Size>(id, kScreenKey, Size{screen.w, screen.h});
        if (fw.auto_pos) {
            fw.auto_pos = false;
            const Rect ref = init.center_on.value_or(win.current_subwindow_rect);
            const Point at = centredAt(win, ref, r);
            r.x = at.x;
            r.y = at.y;
            avoidOverlap(win, id, init.avoid_overlap, ref, r);
        }
        keepOnScreen(screen, r);
    }
    fw.wd.rect = r;
    widgetDataRegister(fw.wd);
    widgetProbe(win, fw.wd);

    if (!fw.laid_out_before) {
        if (init.takes_focus) setFocusedSubwindow(win, id, std::nullopt);
        keepRect(fw);
        refreshFrame(win);
        // Nothing shows before the size is known.
        fw.wd.rect.w = 0;
        fw.wd.rect.h = 0;
    }
    if (captured(win, id)) {
        if (std::optional<std::uint8_t> part = dataGet<std::uint8_t>(id, kDragPartKey); part && (*part & 0xF) <= 8)
            fw.drag_part = static_cast<WindowDragPart>(*part & 0xF);
    }
    win.current_parent = widgetOf(fw, kFloatingWidgetOps);
    fw.wd.rect_scale = ScaledRect{onScreen(win, fw.wd.rect), win.natural_scale};
    floatingLayerEnter(win, fw.layer, fw.wd, init.modal, init.stay_above_parent, true);
    if (!init.takes_focus) {
        if (Subwindow* sw = subwindowFind(win.subwindows, id)) sw->takes_focus = false;
    }
    fw.saved_focused_seen = win.focused_widget_seen;
    fw.move_area = fw.wd.rect_scale->r;
    toastsShow(win, id, fw.wd.rect);
}

void floatingWindowDrawBackground(FloatingWindowWidget& fw) {
    Window& win = currentWindow();
    const Options& o = fw.box_options;
    if (fw.init_opts.modal && fw.laid_out_before) {
        const Theme& theme = o.theme ? *o.theme : win.theme;
        Color dim = o.color_fill ? *o.color_fill : themeStyleColor(theme, o.style.value_or(StyleKind::window), ColorKind::fill);
        dim.a = fw.init_opts.modal_dim_alpha.value_or(theme.dark ? kDimAlphaDark : kDimAlpha);
        FillConvexOptions fill;
        fill.color = dim;
        rectFillRounded(win.rect_pixels, cornersAll(Corner{CornerKind::square, 0, 0}), fill);
    }
    Options bo = o;
    bo.name = "Box";
    bo.expand = Expand::both;
    boxInit(fw.inner, std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical, false}, bo);
    fw.inner_open = true;
    widgetPaintBorderAndFill(fw.inner.wd);
    // The layer starts from the whole window's clip: the content, scroll
    // areas' clips included, stays inside the frame it is drawn in.
    win.clip_rect = rectIntersect(win.clip_rect, fillScaledRect(fw.inner.wd).r);
}

void floatingWindowCenterIfNew(FloatingWindowWidget& fw) {
    if (!fw.laid_out_before) fw.auto_pos = true;
}

void floatingWindowAutoSizeFirstFrame(FloatingWindowWidget& fw) {
    if (fw.laid_out_before) return;
    fw.auto_pos = true;
    fw.auto_size = true;
}

bool floatingWindowTakeEscape(FloatingWindowWidget& fw) {
    Window& win = currentWindow();
    const EventTargetOptions target{fw.wd.id, std::nullopt, std::nullopt, fw.wd.rect_scale->r, true};
    bool taken = false;
    for (Event& e : win.events) {
        const KeyEvent* k = e.key();
        if (!k || k->code != Key::escape || k->action != KeyAction::down) continue;
        if (!eventTargetsWidget(win, e, target)) continue;
        eventMarkHandled(e);
        taken = true;
    }
    return taken;
}

void floatingWindowApplyDrag(FloatingWindowWidget& fw, WindowDragPart part, Point p, Point d) {
    Rect& r = fw.wd.rect;
    if (part == WindowDragPart::move) {
        r.x += d.x;
        r.y += d.y;
        return;
    }
    const float right = r.x + r.w;
    const float bottom = r.y + r.h;
    // Which edges the part moves; the opposite ones stay where they are.
    const bool left = part == WindowDragPart::left || part == WindowDragPart::top_left ||
                      part == WindowDragPart::bottom_left;
    const bool rightward = part == WindowDragPart::right || part == WindowDragPart::bottom_right ||
                           part == WindowDragPart::top_right;
    const bool top = part == WindowDragPart::top || part == WindowDragPart::top_left ||
                     part == WindowDragPart::top_right;
    const bool down = part == WindowDragPart::bottom || part == WindowDragPart::bottom_right ||
                      part == WindowDragPart::bottom_left;
    if (left) {
        r.w = std::max(right - p.x, kWindowMinSize.w);
        r.x = right - r.w;
    } else if (rightward) {
        r.w = std::max(p.x - r.x, kWindowMinSize.w);
    }
    if (top) {
        r.h = std::max(bottom - p.y, kWindowMinSize.h);
        r.y = bottom - r.h;
    } else if (down) {
        r.h = std::max(p.y - r.y, kWindowMinSize.h);
    }
}

void floatingWindowDeinit(FloatingWindowWidget& fw) {
    Window& win = currentWindow();
    const WidgetId id = fw.wd.id;
    if (fw.inner_open) {
        boxDeinit(fw.inner);
        // Back to the layer's clip: presses on the frame's edges reach the window.
        win.clip_rect = win.rect_pixels;
    }
    if (fw.saved_refresh) {
        if (win.refresh_frames == 0) fw.auto_size = false;
        win.refresh_frames = std::max(*fw.saved_refresh, win.refresh_frames);
    }
    if (fw.init_opts.handle_events_after) processEventsAfter(win, fw);
    if (fw.laid_out_before) keepRect(fw);
    if (captured(win, id) && fw.drag_part) dataSet<std::uint8_t>(id, kDragPartKey, static_cast<std::uint8_t>(*fw.drag_part));
    dataSet<std::uint8_t>(id, kAutoPosKey, fw.auto_pos ? 1 : 0);
    dataSet<std::uint8_t>(id, kAutoSizeKey, fw.auto_size ? 1 : 0);
    // A floating window's size is its own: kept for the next frame, not reported.
    minSizeSetAndRefresh(fw.wd);
    restoreParentWidget(win, id, fw.wd.parent);
    win.focused_widget_seen = fw.saved_focused_seen;
    floatingLayerLeave(win, fw.layer);
    widgetArenaRelease(fw);
}

}  // namespace ridaz::vodi
