// A widget's options as record-literal text, and the debug window's copy of
// it to the clipboard.
//
// The literal opens with ".{ ", writes every field that is set as
// ".name = value, " in the record's declaration order, and closes with "}";
// sub-records are written the same way with all their fields. Fields that
// refer to other records (theme, images, the data_out pointer) have no
// literal form and are never written. Texts are written between double
// quotes exactly as stored, so a text holding a quote gives a literal that
// does not parse; that is the format, not an error.
//
// Every writer appends to a growing text and fails only when the text cannot
// grow (OutOfMemory); it then stops at once, and what was written so far
// stays.
#pragma once

#include <string>

#include "core/foundation/Error.hpp"
#include "vodi/core/Geometry.hpp"
#include "vodi/core/Options.hpp"

namespace ridaz::vodi {

Status formatOptionsLiteral(const Options& options, std::string& out);

// The sub-record writers, every field always.
Status formatRectLiteral(const Rect& rect, std::string& out);
Status formatColorLiteral(const Color& color, std::string& out);
Status formatCornersLiteral(const Corners& corners, std::string& out);
Status formatCornerLiteral(const Corner& corner, std::string& out);

// "Copy Options" and "Copy Option Override": puts the literal of `options` on
// the clipboard and raises the toast "Options copied to clipboard" for five
// seconds; a second copy from the same place replaces the toast and starts
// its time anew. `id` names the widget in the error line of a literal that
// could not be written whole; what was written is copied all the same.
// Failures are logged, none reaches the caller. GUI thread, inside a frame.
void copyOptionsToClipboard(WidgetId id, Options options);

// The tooltip both copy buttons show while the pointer rests within the
// button's border rectangle (`trigger`, physical pixels).
void copyOptionsTooltip(CallSite src, RectPhysical trigger);

}  // namespace ridaz::vodi
