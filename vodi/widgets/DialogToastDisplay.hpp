// The default displays of dialogs and toasts, which the core's lists call at
// the end of every frame (vodi/core/DialogToast.hpp), and the floating column
// the toasts of one subwindow are drawn in.
//
// A dialog is a floating window with a header (its close button answers
// Cancel), the message in a scroll area, and its Cancel and OK buttons at the
// bottom right. A toast is a rounded label that fades in, stays five seconds
// and fades out, in a column centred horizontally with 70 % of the free
// height above it.
#pragma once

#include <optional>

#include "core/foundation/Error.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/WidgetId.hpp"

namespace ridaz::vodi {

struct Window;

// One frame of the dialog `id`; removes it and calls its callback once answered.
Status dialogDisplay(WidgetId id);

// One frame of the toast `id`.
Status toastDisplay(WidgetId id);

inline constexpr std::int32_t kToastFadeUs = 500'000;

// The column the toasts of `subwindow` are drawn in, placed in `rect`
// (natural units); the result is handed back to toastColumnClose.
void* toastColumnOpen(Window& win, std::optional<WidgetId> subwindow, Rect rect);
void toastColumnClose(Window& win, void* column);

}  // namespace ridaz::vodi
