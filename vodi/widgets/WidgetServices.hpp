// What the widgets layer lends the core, which cannot call upward: the
// default dialog and toast displays with the toasts' column, and scrolling
// a newly focused widget into view. The backend installs them right after
// the window is made; tests install them on their own windows.
#pragma once

namespace ridaz::vodi {

struct Window;

void widgetServicesInstall(Window& win);

}  // namespace ridaz::vodi
