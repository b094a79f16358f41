// Dialogs and toasts: requests the application makes from anywhere, drawn by
// the window at the end of every frame until they are answered or expire.
//
// Adding one only records it: an entry in the window's dialog or toast list
// and its texts in the data store under its id, written while the list's
// lock is held so that a display never sees half of them. `windowEnd` walks
// the lists and calls each entry's display function, which draws it and
// removes it when it is done; the walk holds no lock while a display runs,
// so a display may add or remove entries.
//
// The default display functions are the widgets layer's: it installs them in
// the window's `DialogToastDisplays`, together with the floating column the
// toasts are drawn in.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/Animation.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;

// Draws one entry for one frame.
using DisplayFn = Status (*)(WidgetId id);

// One dialog or toast.
struct DialogToast {
    WidgetId id = 0;
    std::optional<WidgetId> subwindow;  // the subwindow that shows it; none: the main window
    DisplayFn display = nullptr;  // a dialog's may be none: the window's installed one when shown
};

struct DialogToastList {
    std::mutex mutex;
    std::vector<DialogToast> entries;  // insertion order, one entry per id
};

// What the widgets layer provides: the default displays, and the floating
// column toasts are drawn in (opened in `rect`, natural units; closed after).
struct DialogToastDisplays {
    DisplayFn dialog = nullptr;
    DisplayFn toast = nullptr;
    void* (*toast_column_open)(Window& win, std::optional<WidgetId> subwindow, Rect rect) = nullptr;
    void (*toast_column_close)(Window& win, void* column) = nullptr;
};

// Add or replace by id; on success the list's lock is held by the result.
Result<std::unique_lock<std::mutex>> dialogToastListAdd(DialogToastList& list, const DialogToast& entry);
// Removes the first entry with this id, keeping the others' order.
void dialogToastListRemove(DialogToastList& list, WidgetId id);

// Walks the entries of one subwindow; an entry removed by its own display
// does not make the walk skip the next one.
struct DialogToastIter {
    DialogToastList* list = nullptr;
    std::optional<WidgetId> subwindow;
    std::size_t index = 0;
    std::optional<WidgetId> last_id;
};
std::optional<DialogToast> dialogToastIterNext(DialogToastIter& it);

// ---- Dialogs ------------------------------------------------------------------

enum class DialogButton : std::uint8_t { cancel = 0, ok = 1 };

struct DialogOptions {
    std::uint64_t id_extra = 0;
    Window* window = nullptr;  // required outside the GUI thread's frame
    std::string_view title;
    std::string_view message;
    std::string_view ok_label = "Ok";
    std::optional<std::string_view> cancel_label;  // no Cancel button when absent
    DisplayFn display = nullptr;  // default: the dialog display installed when it is shown
    void (*callafter)(WidgetId id, bool ok) = nullptr;  // once: true for OK
    std::optional<Size> max_size;
    bool modal = true;
    std::optional<DialogButton> default_button;  // focused in the first frame; ok when unset
};

// Keys of a dialog's stored data that are not texts.
inline constexpr std::string_view kDialogModalKey = "_modal";
inline constexpr std::string_view kDialogCenterOnKey = "_center_on";
inline constexpr std::string_view kDialogDefaultKey = "_default";
inline constexpr std::string_view kDialogMaxSizeKey = "_max_size";
inline constexpr std::string_view kDialogCallafterKey = "_callafter";

using DialogCallafter = void (*)(WidgetId id, bool ok);

// Queues or replaces a dialog; any thread when `window` is given. The id.
WidgetId dialogAdd(const DialogOptions& options, CallSite src = std::source_location::current());
void dialogRemove(WidgetId id);

// What a display reads of its dialog (views into the data store, valid for
// the frame).
struct DialogData {
    bool modal = true;
    std::string_view title;
    std::string_view message;
    std::string_view ok_label;
    Rect center_on;  // default: the current subwindow's rectangle
    std::optional<std::string_view> cancel_label;
    DialogButton default_button = DialogButton::ok;
    DialogCallafter callafter = nullptr;
    std::optional<Size> max_size;
};

// The dialog's data, touched so it stays; none (logged, and the dialog
// removed without its callback) when the store lost any of it.
std::optional<DialogData> dialogDataGet(WidgetId id);

// Removes the dialog, then reports the answer to its callback.
void dialogAnswer(WidgetId id, const DialogData& data, bool ok);

// ---- Toasts -------------------------------------------------------------------

struct ToastOptions {
    Window* window = nullptr;  // default: the current window (GUI thread only)
    std::uint64_t id_extra = 0;
    std::optional<WidgetId> subwindow;
    std::string_view message;
    DisplayFn display = nullptr;  // default: the window's installed toast display
    std::int32_t timeout_us = 5'000'000;
};

// Queues or replaces a toast and (re)starts its timer. The id.
WidgetId toastAdd(const ToastOptions& options, CallSite src = std::source_location::current());
void toastRemove(WidgetId id);

// One frame of a toast's life, as its display runs it.
struct ToastFrame {
    std::string_view message;
    float value = 1;    // how much of the toast shows: 1, falling to 0 during the fade
    bool last = false;  // the fade ended: this frame draws it at 0 and it is gone after
};

// The toast's message and where its life stands: once its timer fires, the
// fade `fade_id` runs from 1 to 0 over `fade_us` and the toast is removed in
// the frame the fade ends. None (logged, the toast removed) when the message
// was lost.
std::optional<ToastFrame> toastFrame(WidgetId toast_id, WidgetId fade_id, std::int32_t fade_us, Easing easing = nullptr);

// Draws the toasts of one subwindow (none: the main window) inside `rect`.
void toastsShow(Window& win, std::optional<WidgetId> subwindow, Rect rect);

// The end-of-frame walk over the main window's dialogs.
void dialogsShow(Window& win);

}  // namespace ridaz::vodi
