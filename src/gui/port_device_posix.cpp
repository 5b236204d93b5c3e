/*
 * Finds the device path behind a port name, and tells a pseudo-terminal by where its path really
 * leads.
 */
#include "gui/port_device.h"

#include <filesystem>
#include <system_error>

#include "serial/port_name.h"

namespace verup::gui {

std::string DeviceOfPort(const std::string& port) {
  const std::string device = serial::ResolvePortDevice(port).value_or("");
  return device == port ? std::string() : device;
}

bool IsPseudoTerminal(const std::string& device) {
  std::error_code error;
  // Links are followed, so a link to /dev/pts/3 counts; a path that cannot be resolved sets the
  // error and gives false.
  const std::filesystem::path path = std::filesystem::canonical(device, error);
  return !error && path.parent_path() == "/dev/pts";
}

}  // namespace verup::gui
