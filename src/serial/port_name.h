// Which device a port name of the main window ("COM1" .. "COM9") opens on this system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verup::serial {

// "COMn" opens the device named by the environment variable VERUP_COMn when it is set, else
// /dev/ttyS(n-1). Any other name has no device.
std::optional<std::string> ResolvePortDevice(std::string_view name);

}  // namespace verup::serial
