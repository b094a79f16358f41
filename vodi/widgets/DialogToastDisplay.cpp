#include "vodi/widgets/DialogToastDisplay.hpp"

#include <algorithm>

#include "vodi/core/DialogToast.hpp"
#include "vodi/core/Focus.hpp"
#include "vodi/widgets/AnimateWidget.hpp"
#include "vodi/widgets/BoxWidget.hpp"
#include "vodi/widgets/ButtonWidget.hpp"
#include "vodi/widgets/FloatingWindowWidget.hpp"
#include "vodi/widgets/LabelWidget.hpp"
#include "vodi/widgets/ScrollAreaWidget.hpp"
#include "vodi/widgets/TextLayoutWidget.hpp"
#include "vodi/widgets/WindowHeader.hpp"

namespace ridaz::vodi {
namespace {

constexpr float kPillRadius = 1000;  // a fully rounded box with round theme corners
// Where the toast column sits in the free room of its rectangle.
constexpr Point kToastPlace{0.5f, 0.7f};

// A button of the dialog's row; its record is kept so that it can be focused.
bool dialogButton(std::string_view label, WidgetData& out, CallSite src) {
    Options o;
    o.data_out = &out;
    return button(src, label, o);
}

struct ToastColumn {
    FloatingWindowWidget window;  // first: its end releases the column's arena record
    BoxWidget* box = nullptr;
    Rect place;  // the window's rectangle, written back at its end
};

}  // namespace

Status dialogDisplay(WidgetId id) {
    Window& win = currentWindow();
    std::optional<DialogData> d = dialogDataGet(id);
    if (!d) return {};

    FloatingWindowInitOptions fi;
    fi.center_on = d->center_on;
    fi.modal = d->modal;
    fi.avoid_overlap = AvoidOverlap::cascade;
    Options fo;
    fo.id_extra = id;
    fo.role = AccessibilityRole::dialog;
    fo.max_size_content = d->max_size;
    FloatingWindowWidget& fw = newFloatingWindow(std::source_location::current(), fi, fo);

    bool open = true;
    // Only the header moves a dialog.
    fw.move_area = windowHeader(d->title, "", &open);
    if (!open) {
        dialogAnswer(id, *d, false);
        floatingWindowDeinit(fw);
        return {};
    }

    Options ro;
    ro.gravity_x = 1;
    ro.gravity_y = 1;
    ro.margin = Rect{4, 4, 4, 4};
    BoxWidget& row = box(std::source_location::current(), BoxInitOptions{}, ro);
    const bool first_frame = trackingPeek(win.min_sizes, row.wd.id) == nullptr;
    auto answer = [&](bool ok) {
        dialogAnswer(id, *d, ok);
        boxDeinit(row);
        floatingWindowDeinit(fw);
        return Status{};
    };
    if (d->cancel_label) {
        WidgetData cancel;
        if (dialogButton(*d->cancel_label, cancel, std::source_location::current())) return answer(false);
        if (d->default_button == DialogButton::cancel && first_frame)
            setFocusedWidget(win, cancel.id, std::nullopt, std::nullopt);
    }
    WidgetData ok;
    if (dialogButton(d->ok_label, ok, std::source_location::current())) return answer(true);
    if (d->default_button == DialogButton::ok && first_frame) setFocusedWidget(win, ok.id, std::nullopt, std::nullopt);
    boxDeinit(row);

    // The message fills the rest above the buttons, wrapped at the dialog's
    // width; a message taller than the room scrolls.
    Options so;
    so.expand = Expand::both;
    ScrollAreaWidget& area = newScrollArea(std::source_location::current(), ScrollAreaInitOptions{}, so);
    Options to;
    to.expand = Expand::horizontal;
    to.background = false;
    // Clear of the window's borders, as the header's title is.
    to.padding = Rect{8, 6, 8, 6};
    TextLayoutWidget& message = newTextLayout(std::source_location::current(), to);
    textLayoutAddText(message, d->message);
    textLayoutDeinit(message);
    scrollAreaDeinit(area);
    floatingWindowDeinit(fw);
    return {};
}

Status toastDisplay(WidgetId id) {
    Window& win = currentWindow();
    const CallSite site = std::source_location::current();
    const AnimateInitOptions fade{nullptr, kToastFadeUs, AnimateKind::alpha};
    // The container's id, known before it exists: the fade runs under it.
    const WidgetId fade_id = widgetIdHash(win.current_parent.data().id, site, id);
    std::optional<ToastFrame> f = toastFrame(id, fade_id, fade.duration, fade.easing);
    if (!f) return {};

    AnimateWidget& anim = widgetArenaCreate<AnimateWidget>();
    Options ao;
    ao.id_extra = id;
    ao.gravity_x = 0.5f;
    animateInit(anim, site, fade, ao);
    if (f->last && anim.applied) {
        // The fade has ended: the box is not drawn in its last frame.
        anim.value = 0;
        win.alpha = 0;
    }
    Options lo;
    lo.padding = Rect{16, 8, 16, 8};
    lo.corners = cornersAll(Corner{CornerKind::theme, kPillRadius, kPillRadius});
    lo.background = true;
    LabelWidget label;
    labelInitNoFmt(label, std::source_location::current(), f->message, {}, lo);
    labelDraw(label);
    labelDeinit(label);
    animateDeinit(anim);
    widgetArenaRelease(anim);
    return {};
}

void* toastColumnOpen(Window& win, std::optional<WidgetId> subwindow, Rect rect) {
    ToastColumn& col = widgetArenaCreate<ToastColumn>();
    const CallSite site = std::source_location::current();
    Options o;
    o.id_extra = subwindow.value_or(0);
    o.name = "ToastColumn";
    o.margin = Rect{};
    o.border = Rect{};
    o.background = false;
    // Its size from last frame, no larger than the room; then placed in the room.
    const WidgetId id = widgetIdHash(win.current_parent.data().id, site, *o.id_extra);
    const Size* last = trackingPeek(win.min_sizes, id);
    const Size s{std::min(last ? last->w : 0.0f, rect.w), std::min(last ? last->h : 0.0f, rect.h)};
    col.place = Rect{rect.x + (rect.w - s.w) * kToastPlace.x, rect.y + (rect.h - s.h) * kToastPlace.y, s.w, s.h};

    FloatingWindowInitOptions fi;
    fi.rect = &col.place;
    fi.resize = false;
    fi.handle_events_after = false;
    // A toast must not take the keyboard from what the user is typing into,
    // neither when it appears nor when the layer that had it goes.
    fi.takes_focus = false;
    floatingWindowInit(col.window, site, fi, o);
    floatingWindowDrawBackground(col.window);
    Options bo;
    bo.expand = Expand::both;
    col.box = &box(std::source_location::current(), BoxInitOptions{std::nullopt, Direction::vertical, false}, bo);
    return &col;
}

void toastColumnClose(Window&, void* column) {
    auto& col = *static_cast<ToastColumn*>(column);
    boxDeinit(*col.box);
    floatingWindowDeinit(col.window);
}

}  // namespace ridaz::vodi
