#include "vodi/widgets/FloatingMenuWidget.hpp"

namespace ridaz::vodi {

FloatingMenuWidget* currentFloatingMenu = nullptr;

}  // namespace ridaz::vodi
