// Questions tests ask of a frame probe: what the last frame showed.
#pragma once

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

}  // namespace ridaz::vodi
