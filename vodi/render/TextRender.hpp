// Drawing one run of text: every glyph a textured quad cut from the font's
// glyph atlas, the quads of a run one mesh, with background, selection,
// underline and strike-through drawn under it.
//
// Glyph positions follow measuring's rules exactly (TextMeasure.hpp), so
// measured and drawn text agree, carriage returns and bytes that are not
// UTF-8 included: the text is decoded leniently in place, so selection and
// kerning offsets keep counting the bytes given.
#pragma once

#include "core/foundation/Error.hpp"
#include "vodi/core/RenderCommands.hpp"
#include "vodi/render/RenderTypes.hpp"

namespace ridaz::vodi {

struct Window;

// Draws the run now, or while drawing is deferred records it with copies of
// its text and kerning gate. Nothing is drawn for empty text, a zero scale or
// a target outside the clip. When the atlas texture cannot be made the
// target is filled magenta (logged) and no error returned. OutOfMemory, a
// font error, or the submission's error.
Status renderText(Window& win, const RenderTextOptions& options);

// The window's table of drawing operations with text: the rendering layer's
// operations and `renderText`.
RenderOps renderOpsWithText();

}  // namespace ridaz::vodi
