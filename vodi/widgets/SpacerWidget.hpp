// An empty widget: it takes up its margin, border, padding and minimum size,
// and with `expand` the free room of its parent (pushing what follows it in
// a horizontal box to the right). It paints its border and background when
// its options ask for them.
#pragma once

#include "vodi/widgets/Widget.hpp"

namespace ridaz::vodi {

namespace defaults {
// The name only.
extern Options spacer;
}  // namespace defaults

WidgetData spacer(CallSite src, const Options& options = {});

}  // namespace ridaz::vodi
