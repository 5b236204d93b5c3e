/*
 * Looks a port name up by a linear scan of the Ports class, listed afresh on each call.
 */
#include "serial/win32_device_identity.h"

#include "serial/win32_port_discovery.h"

namespace verup::serial {

std::optional<std::string> Win32PortInstance(const std::string& port_name) {
  for (const Win32PortDevice& device : PortsClassDevices(SystemSetupApi())) {
    // An entry without an ID is passed over, so an empty string never serves as an identity.
    if (device.port_name == port_name && !device.instance_id.empty()) return device.instance_id;
  }
  return std::nullopt;
}

}  // namespace verup::serial
