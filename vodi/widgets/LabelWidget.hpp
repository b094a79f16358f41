// A text, possibly of several lines, in the widget's content box: measured at
// init so that the parent can place it, drawn line by line with its own text
// gravity, optionally rotated, optionally cut with "..." where a line is
// wider than its room, optionally with a selected range marked. Without a
// selected range the text passes through the text display hook first.
//
// Usual use, all in one go: labelInitNoFmt (or labelInit), labelDraw,
// labelDeinit. A label holds no children and never becomes the parent. The
// record lives in the caller's storage; it owns the text when it had to
// print or clean it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

struct LabelInitOptions {
    std::optional<std::size_t> sel_start;  // byte index into the text
    std::optional<std::size_t> sel_end;
    Point align;             // text gravity in the content box: 0 left/top, 1 right/bottom
    bool ellipsize = false;  // a line wider than the content is cut and followed by "..."
    std::optional<Color> sel_color;  // the theme's focus colour when absent
};

struct LabelWidget {
    WidgetData wd;
    std::string_view text;  // valid UTF-8
    std::string owned;      // the printed or cleaned copy when `text` is it
    LabelInitOptions init_opts;
    Size size;              // the whole text measured, unrotated
    bool ellipsized = false;  // draw cut a line
    Pinned pinned;  // `text` may point into `owned`
};

namespace defaults {
// Padding 6, role label.
extern Options label;
}  // namespace defaults

// Shows a plain text; the caller's text must outlive labelDeinit.
void labelInitNoFmt(LabelWidget& label, CallSite src, std::string_view text, LabelInitOptions init = {},
                    const Options& options = {});

// Installs a label whose text is already valid; `owned` is the label's copy
// when `text` points into it.
void labelInitInstall(LabelWidget& label, CallSite src, std::string_view text, std::string owned,
                      LabelInitOptions init, const Options& options);

// Prints the text into a copy the label owns (the toolkit's one format,
// "{s}" of one string); when the copy cannot be made the failure is logged
// and the label shows "{s}".
void labelInit(LabelWidget& label, CallSite src, std::string_view text, LabelInitOptions init = {},
               const Options& options = {});

void labelDraw(LabelWidget& label);

void labelDeinit(LabelWidget& label);

// One line of text placed in the current parent where a label without
// padding would go (see placeDrawing), or in `room` by its gravity (then
// counted into no parent's minimum size), and drawn as that label would be,
// but with no widget of its own: nothing is kept between frames, no options
// are merged, and the text is measured once (not at all when the caller's
// measure comes with it). For the plain cells of long tables, where a
// widget per cell costs more than its text. The line passes through the
// text display hook and is reported to the probe as a "Label".
struct TextLineOptions {
    Font font;
    std::optional<Color> color;      // the theme's content text colour when absent
    Point gravity;                   // 0 left/top, 1 right/bottom, in the room it is given
    std::uint64_t id_extra = 0;      // tells apart lines of one call site in one parent
    std::optional<Size> measured;    // the caller's fontMeasureText of `text` in `font`
    std::optional<ScaledRect> room;  // where on screen, rather than from the current parent
};
void drawTextLine(CallSite src, std::string_view text, const TextLineOptions& options);

}  // namespace ridaz::vodi
