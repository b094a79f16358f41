// Questions tests ask of a frame probe: what the last frame showed.
#pragma once

#include <algorithm>
#include <string_view>
#include <vector>

#include "core/foundation/Error.hpp"
#include "vodi/core/FrameProbe.hpp"

namespace ridaz::vodi {

inline const std::vector<ProbeWidget>& probeLastFrame(const FrameProbe& probe) {
    require(!probe.frames.empty(), "probeLastFrame: no frame was probed");
    return probe.frames.back();
}

// The first widget of the last frame of that kind showing that text (any
// text when `text` is empty); null when there is none.
inline const ProbeWidget* probeFind(const FrameProbe& probe, std::string_view kind, std::string_view text = {}) {
    for (const ProbeWidget& w : probeLastFrame(probe))
        if (w.kind == kind && (text.empty() || w.text == text)) return &w;
    return nullptr;
}

// How many widgets of that kind the last frame showed.
inline std::size_t probeCount(const FrameProbe& probe, std::string_view kind) {
    std::size_t n = 0;
    for (const ProbeWidget& w : probeLastFrame(probe)) n += w.kind == kind;
    return n;
}

// Whether a widget's text is cut across: the widget shows (at least a row of
// it lies in its clip), but the part of it inside the clip is narrower than
// the width it asked for. A row scrolled half out of a list is not cut; a
// sentence running past the right edge of its column or window is.
inline bool probeCutAcross(const ProbeWidget& w, float slack = 0.5f) {
    if (w.needed_w <= 0 || w.text.empty()) return false;
    const float top = std::max(w.rect.y, w.clip.y);
    const float bottom = std::min(w.rect.y + w.rect.h, w.clip.y + w.clip.h);
    if (bottom <= top) return false;  // not in view at all
    const float left = std::max(w.rect.x, w.clip.x);
    const float right = std::min(w.rect.x + w.rect.w, w.clip.x + w.clip.w);
    return right - left + slack < w.needed_w;
}

// Whether the widget lies whole inside `area` (window pixels), with `slack`.
inline bool probeInside(const ProbeWidget& w, RectPhysical area, float slack = 0.5f) {
    return w.rect.x + slack >= area.x && w.rect.y + slack >= area.y &&
           w.rect.x + w.rect.w <= area.x + area.w + slack && w.rect.y + w.rect.h <= area.y + area.h + slack;
}

// Whether the widget lies whole inside the clip it was drawn under: it can
// be seen in full (a button half under a window's edge cannot).
inline bool probeSeenWhole(const ProbeWidget& w, float slack = 0.5f) { return probeInside(w, w.clip, slack); }

}  // namespace ridaz::vodi
