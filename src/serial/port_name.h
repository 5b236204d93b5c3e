// Which device a port name of the main window opens on this system: "COM1" .. "COM9", or the
// path of a device the window found (a USB adapter).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace verup::serial {

// "COMn" opens the device named by the environment variable VERUP_COMn when it is set, else
// /dev/ttyS(n-1). An absolute path names its device as it stands. Any other name has no device.
std::optional<std::string> ResolvePortDevice(std::string_view name);

}  // namespace verup::serial
