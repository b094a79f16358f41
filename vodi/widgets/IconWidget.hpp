// The icon widget: a TinyVG drawing shown at the height of a line of text
// (or the caller's minimum size), in the widget's text colour.
//
// The drawing is tessellated once per size in white (RenderTvg.hpp) and
// tinted here every frame, so one cached mesh serves every colour.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "vodi/core/WidgetData.hpp"
#include "vodi/render/RenderTvg.hpp"

namespace ridaz::vodi {

// Lives for one showIcon call; never a parent.
struct IconWidget {
    WidgetData wd;
    std::string_view name;  // accessible label and reports
    std::span<const std::uint8_t> bytes;  // constant for the window's life: the cache keys on the address
    IconRenderOptions render_options;
};

// Shows the icon for this frame. Its id comes from the call site and the
// options' id_extra.
void showIcon(std::string_view name, std::span<const std::uint8_t> bytes, const Options& options = {},
              CallSite site = std::source_location::current());

// Draws the icon into the widget's content box.
void iconWidgetDraw(IconWidget& icon);

// Draws an icon into `content` on screen in `color`, with no widget: what an
// icon widget draws there, for icons that take no input.
void iconDrawAt(std::string_view name, std::span<const std::uint8_t> bytes, const ScaledRect& content, Color color);

// The keyboard-focus outline around a widget's border box, drawn after the
// rest of its subwindow.
void widgetDataDrawFocusRing(const WidgetData& wd);

}  // namespace ridaz::vodi
