// On Windows a COM name is the device's own name.
#include "gui/port_device.h"

namespace verup::gui {

std::string DeviceOfPort(const std::string&) {
  return {};
}

bool IsPseudoTerminal(const std::string&) {
  return false;
}

}  // namespace verup::gui
