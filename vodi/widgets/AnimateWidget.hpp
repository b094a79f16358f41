// Fades its content in or out, or grows and shrinks it in height or width,
// driven by an animation under its id: "_start" runs from 0 to 1 in the
// first frame the widget exists; a caller starts "_end" to take the content
// out. Children are stacked top to bottom.
#pragma once

#include <cstdint>
#include <optional>

#include "vodi/core/Animation.hpp"
#include "vodi/core/Layout.hpp"
#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

enum class AnimateKind : std::uint8_t { none = 0, alpha = 1, vertical = 2, horizontal = 3 };

struct AnimateInitOptions {
    Easing easing = nullptr;        // none: linear
    std::int32_t duration = 0;      // µs
    AnimateKind kind = AnimateKind::none;
};

inline constexpr std::string_view kAnimateStartKey = "_start";
inline constexpr std::string_view kAnimateEndKey = "_end";

struct AnimateWidget {
    WidgetData wd;
    AnimateInitOptions init_opts;
    float value = 0;
    bool applied = false;     // the value changes the content this frame
    float saved_alpha = 1.0f;  // the window's alpha before the content
    StackLayout layout;
    Pinned pinned;
};

namespace defaults {
// The name only.
extern Options animate;
}  // namespace defaults

void animateInit(AnimateWidget& anim, CallSite src, AnimateInitOptions init, const Options& options = {});

Rect animateRectFor(void* self, WidgetId child, Size min_size, Expand expand, Point gravity);
void animateMinSizeFromChild(void* self, Size child_min);

inline constexpr WidgetOps kAnimateWidgetOps{defaultWidgetData, animateRectFor, defaultScaledRectFor,
                                             animateMinSizeFromChild};

void animateDeinit(AnimateWidget& anim);

}  // namespace ridaz::vodi
