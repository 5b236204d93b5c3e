#include "gui/port_device.h"

#include "serial/port_name.h"

namespace verup::gui {

std::string DeviceOfPort(const std::string& port) {
  const std::string device = serial::ResolvePortDevice(port).value_or("");
  return device == port ? std::string() : device;
}

}  // namespace verup::gui
