/*
 * Keeps a window's dialogs and toasts in two mutex-guarded lists, with their texts and options in
 * the data store under the same id. Adding goes through dialogToastListAdd, and the lock it
 * returns stays held until the store writes are done. dialogsShow and toastsShow then walk a list
 * with dialogToastIterNext, and a display reads its entry back through dialogDataGet or
 * toastFrame. Removal erases just the list entry and asks for a refresh. Reading and removing work
 * on currentWindow(), so they need a current window, while the add calls can be given one.
 */
#include "vodi/core/DialogToast.hpp"

#include <algorithm>
#include <new>
#include <string>

#include "vodi/core/ToolkitLog.hpp"
#include "vodi/core/Window.hpp"

namespace ridaz::vodi {
namespace {

std::string siteName(const CallSite& src) {
    std::string_view file = src.file ? src.file : "";
    if (auto slash = file.rfind('/'); slash != std::string_view::npos) file.remove_prefix(slash + 1);
    return std::string(file) + ":" + std::to_string(src.line);
}

// The seed of an id made inside a frame: the current parent, or the window
// itself before its first frame.
WidgetId parentSeed(Window& win) { return win.current_parent.ops ? win.current_parent.data().id : win.id; }

// Two absent subwindows compare equal, and an absent one never equals a given id, so main-window
// entries and subwindow entries do not mix.
bool matches(const DialogToast& e, const std::optional<WidgetId>& subwindow) { return e.subwindow == subwindow; }

}  // namespace

// ---- The lists ---------------------------------------------------------------------

Result<std::unique_lock<std::mutex>> dialogToastListAdd(DialogToastList& list, const DialogToast& entry) {
    std::unique_lock lock(list.mutex);
    auto it = std::find_if(list.entries.begin(), list.entries.end(),
                           [&](const DialogToast& e) { return e.id == entry.id; });
    // Replacing in place keeps the entry's position in the list and cannot fail for memory.
    if (it != list.entries.end()) {
        *it = entry;
        return lock;
    }
    try {
        list.entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        // Leaving here destroys the local lock, so the mutex is free again and a caller may lock
        // it itself.
        return fail(Error::OutOfMemory);
    }
    return lock;
}

void dialogToastListRemove(DialogToastList& list, WidgetId id) {
    std::lock_guard lock(list.mutex);
    auto it = std::find_if(list.entries.begin(), list.entries.end(), [&](const DialogToast& e) { return e.id == id; });
    if (it != list.entries.end()) list.entries.erase(it);
}

// Returns a copy, because the list may change as soon as the lock is released on return.
std::optional<DialogToast> dialogToastIterNext(DialogToastIter& it) {
    std::lock_guard lock(it.list->mutex);
    auto& entries = it.list->entries;
    // The index still rests on the entry returned last. It steps on only if that entry is still
    // there: with A, B, C and A removed by its display, B has slid to index 0, its id differs from
    // A's, and it is returned next instead of being skipped.
    if (it.last_id && it.index < entries.size() && entries[it.index].id == *it.last_id) ++it.index;
    for (; it.index < entries.size(); ++it.index) {
        if (!matches(entries[it.index], it.subwindow)) continue;
        it.last_id = entries[it.index].id;
        return entries[it.index];
    }
    return std::nullopt;
}

// ---- Dialogs ------------------------------------------------------------------------

WidgetId dialogAdd(const DialogOptions& o, CallSite src) {
    Window* win = o.window ? o.window : currentWindowOrNull();
    if (!win)
        fatal(siteName(src) +
              " dialogAdd current_window was null, pass a *Window as first parameter if calling from other thread or "
              "outside window.begin()/end()");
    // From another thread nothing of the GUI thread's may be read: no parent
    // seed and no centring rectangle (the display then centres on the
    // subwindow it is drawn in).
    // Nor the installed display: an entry without its own takes the one
    // installed when it is shown.
    WidgetId id = o.window ? widgetIdHash(std::nullopt, src, o.id_extra) : widgetIdHash(parentSeed(*win), src, o.id_extra);
    // A missing display is caught here, at the call that caused it, when the dialog is added
    // inside a frame; otherwise dialogsShow checks it.
    if (!o.window)
        require(o.display || win->dialog_toast_displays.dialog,
                "dialogAdd: no display function given and none installed");

    // Declared outside the branch so that it covers every store write down to the return.
    std::unique_lock<std::mutex> lock;
    if (auto added = dialogToastListAdd(win->dialogs, DialogToast{id, std::nullopt, o.display})) {
        lock = std::move(*added);
    } else {
        logCallSiteError("dialogAdd", added.error(), "failed to add dialog");
        // The failed add has already let go of the mutex, so taking it here does not deadlock.
        lock = std::unique_lock(win->dialogs.mutex);
        id = 0;  // what is written below belongs to no dialog and is swept away
    }
    if (o.window)
        refresh(win);
    else
        refreshFrame(*win);

    dataSet<std::uint8_t>(*win, id, kDialogModalKey, o.modal ? 1 : 0);
    dataSetSlice(*win, id, "_title", o.title);
    dataSetSlice(*win, id, "_message", o.message);
    dataSetSlice(*win, id, "_ok_label", o.ok_label);
    // Left out when a window was passed; dialogDataGet then falls back to the current subwindow's
    // rectangle.
    if (!o.window) dataSet<Rect>(*win, id, kDialogCenterOnKey, win->current_subwindow_rect);
    if (o.cancel_label) dataSetSlice(*win, id, "_cancel_label", *o.cancel_label);
    if (o.default_button) dataSet<std::uint8_t>(*win, id, kDialogDefaultKey, static_cast<std::uint8_t>(*o.default_button));
    if (o.max_size) dataSet<Size>(*win, id, kDialogMaxSizeKey, *o.max_size);
    if (o.callafter) dataSet<DialogCallafter>(*win, id, kDialogCallafterKey, o.callafter);
    return id;
}

std::optional<DialogData> dialogDataGet(WidgetId id) {
    Window& win = currentWindow();
    auto modal = dataGet<std::uint8_t>(id, kDialogModalKey);
    auto title = dataGetSlice(id, "_title");
    auto message = dataGetSlice(id, "_message");
    auto ok_label = dataGetSlice(id, "_ok_label");
    // These four are written for every dialog, so a missing one means lost data; the values read
    // further down are optional and have defaults.
    if (!modal || !title || !message || !ok_label) {
        logVodi(LogLevel::error, "dialogDisplay lost data for dialog " + hexId(id));
        dialogRemove(id);
        return std::nullopt;
    }
    DialogData d;
    d.modal = *modal != 0;
    d.title = *title;
    d.message = *message;
    d.ok_label = *ok_label;
    d.center_on = dataGet<Rect>(id, kDialogCenterOnKey).value_or(win.current_subwindow_rect);
    d.cancel_label = dataGetSlice(id, "_cancel_label");
    auto def = dataGet<std::uint8_t>(id, kDialogDefaultKey);
    // Only a stored 0 selects Cancel; an absent value means OK.
    d.default_button = def && *def == 0 ? DialogButton::cancel : DialogButton::ok;
    d.callafter = dataGet<DialogCallafter>(id, kDialogCallafterKey).value_or(nullptr);
    d.max_size = dataGet<Size>(id, kDialogMaxSizeKey);
    return d;
}

void dialogAnswer(WidgetId id, const DialogData& data, bool ok) {
    // Removed before the callback runs, so the callback runs at most once.
    dialogRemove(id);
    if (data.callafter) data.callafter(id, ok);
}

void dialogRemove(WidgetId id) {
    Window& win = currentWindow();
    dialogToastListRemove(win.dialogs, id);
    refreshFrame(win);
}

// The iterator carries no subwindow, which matches every dialog because dialogAdd stores none.
void dialogsShow(Window& win) {
    DialogToastIter it{&win.dialogs, std::nullopt, 0, std::nullopt};
    while (auto d = dialogToastIterNext(it)) {
        // Resolved on each frame, so a dialog queued before a display was installed can still be
        // shown.
        DisplayFn display = d->display ? d->display : win.dialog_toast_displays.dialog;
        require(display != nullptr, "dialogsShow: no display function given and none installed");
        // A failing display is logged and the walk goes on, so one bad dialog does not hide the
        // others.
        if (auto st = display(d->id); !st) logCallSiteError("endRendering", st.error(), "Dialog " + hexId(d->id));
    }
}

// ---- Toasts ----------------------------------------------------------------------------

WidgetId toastAdd(const ToastOptions& o, CallSite src) {
    Window* win = o.window ? o.window : currentWindowOrNull();
    if (!win)
        fatal(siteName(src) +
              " toastAdd current_window was null, pass a *Window as first parameter if calling from other thread or "
              "outside window.begin()/end()");
    WidgetId id = widgetIdHash(parentSeed(*win), src, o.id_extra);
    // Unlike a dialog's, a toast's display is fixed when it is added, so one must be given or
    // installed by now.
    DisplayFn display = o.display ? o.display : win->dialog_toast_displays.toast;
    require(display != nullptr, "toastAdd: no display function given and none installed");

    std::unique_lock<std::mutex> lock;
    if (auto added = dialogToastListAdd(win->toasts, DialogToast{id, o.subwindow, display})) {
        lock = std::move(*added);
    } else {
        logCallSiteError("toastAdd", added.error(), "failed to add toast");
        lock = std::unique_lock(win->toasts.mutex);
        id = 0;
    }
    // The lock is still held here and through the timer and message writes below.
    if (currentWindowOrNull() == win)
        refreshFrame(*win);
    else
        refresh(win);
    // Re-adding a toast restarts its time.
    if (auto st = storeAnimation(*win, widgetKey(id, kTimerKey),
                                 Animation{easingLinear, 0, 1, o.timeout_us, o.timeout_us});
        !st)
        logTimerFailed(st.error(), id);
    dataSetSlice(*win, id, "_message", o.message);
    return id;
}

void toastRemove(WidgetId id) {
    Window& win = currentWindow();
    dialogToastListRemove(win.toasts, id);
    refreshFrame(win);
}

std::optional<ToastFrame> toastFrame(WidgetId toast_id, WidgetId fade_id, std::int32_t fade_us, Easing easing) {
    Window& win = currentWindow();
    auto message = dataGetSlice(toast_id, "_message");
    if (!message) {
        logVodi(LogLevel::error, "toastDisplay lost data for toast " + hexId(toast_id));
        toastRemove(toast_id);
        return std::nullopt;
    }
    ToastFrame f{*message, 1, false};
    // A fired timer is dropped at the next begin, so the fade starts once.
    if (timerDone(win, toast_id))
        animation(fade_id, "_end", Animation{easing ? easing : easingLinear, 1, 0, 0, fade_us});
    // Before the fade exists the frame keeps its value of 1. A linear fade that is halfway through
    // gives 0.5.
    if (auto end = findAnimation(win, fade_id, "_end")) {
        f.value = animationValue(*end);
        if (animationDone(*end)) {
            // Only the list entry goes; the message stays usable for this last draw.
            toastRemove(toast_id);
            f.value = 0;
            f.last = true;
        }
    }
    return f;
}

void toastsShow(Window& win, std::optional<WidgetId> subwindow, Rect rect) {
    {
        // The scope frees the mutex before the walk, which locks it again for each step; holding
        // it across the walk would deadlock. Returning early also avoids opening a column with
        // nothing to put in it.
        std::lock_guard lock(win.toasts.mutex);
        if (std::none_of(win.toasts.entries.begin(), win.toasts.entries.end(),
                         [&](const DialogToast& e) { return matches(e, subwindow); }))
            return;
    }
    const DialogToastDisplays& d = win.dialog_toast_displays;
    void* column = d.toast_column_open ? d.toast_column_open(win, subwindow, rect) : nullptr;
    DialogToastIter it{&win.toasts, subwindow, 0, std::nullopt};
    while (auto t = dialogToastIterNext(it)) {
        if (auto st = t->display(t->id); !st) logCallSiteError("toastsShow", st.error(), "Toast " + hexId(t->id));
    }
    // Close runs only when an open function was installed, and it receives whatever open returned,
    // even null.
    if (d.toast_column_open && d.toast_column_close) d.toast_column_close(win, column);
}

}  // namespace ridaz::vodi
